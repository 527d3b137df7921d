/*
 * Renders the application's pictures in code instead of loading artwork. The central table pairs a
 * relative path with a pixel size and a callable that paints at that size, so building the table
 * paints nothing and rendering happens when a callable is run. The painters share one pattern:
 * create a canvas, set up a painter, paint from back to front and return the image. The spinner
 * frames and the splash picture stand outside the table. The window figure finds its parts in the
 * table by path and lays them out at fixed positions, so a path renamed in the table has to be
 * renamed there too.
 */
#include "pictures.h"

#include "paint.h"

#include <QLinearGradient>
#include <QRadialGradient>
#include <QtMath>

using namespace paint;

namespace {

// ---------------------------------------------------------------- helpers

QFont fitted(const QString &s, qreal maxWidth, qreal pixelSize, int weight, qreal spacing = 100)
{
    // Shrinks the font until the text fits maxWidth. The weight is part of the measured font, so a
    // bold label may end up smaller than the same label in normal weight.
    QFont f = uiFont(pixelSize, weight);
    // Spacing has to be set before the loop measures, because it widens the advance. 100 percent
    // is the normal spacing, so nothing needs setting for it.
    if (spacing != 100)
        f.setLetterSpacing(QFont::PercentageSpacing, spacing);
    // Stops at 6 px even when the text is still too wide, so a very long string can overrun
    // maxWidth.
    while (pixelSize > 6 && QFontMetricsF(f).horizontalAdvance(s) > maxWidth) {
        // The size falls in half steps but the font takes whole pixels, so from a whole start
        // every second step changes it: from 15, the first pass gives 14.5, which rounds back to
        // 15, and the next gives 14.
        pixelSize -= 0.5;
        f.setPixelSize(qRound(pixelSize));
    }
    return f;
}

// Picks the symbol for both the light and the dark round buttons. Refresh also gets a smaller
// margin there, so it is drawn larger than the other two.
enum class Glyph { Close, Minimise, Refresh };

// Keeps the choice of symbol in one place for both button styles. The switch has no default label,
// which lets a compiler warn when a new Glyph value is not handled.
void drawGlyph(QPainter &p, Glyph g, const QRectF &r, const QColor &c, qreal width)
{
    switch (g) {
    case Glyph::Close:
        glyphClose(p, r, c, width);
        break;
    case Glyph::Minimise:
        glyphMinimise(p, r, c, width);
        break;
    case Glyph::Refresh:
        glyphRefresh(p, r, c, width);
        break;
    }
}

// Round window buttons on the light title area and on the dialogs.
QImage lightWindowButton(int w, int h, Glyph g, bool pressed)
{
    // The margin below is taken from the width and used on both axes, so the symbol is centred
    // vertically only when w equals h, as in the 23 x 23 entries of the table.
    QImage img = canvas(w, h);
    QPainter p(&img);
    prepare(p);
    // The half-pixel inset keeps a 1 px outline inside the picture: at 23 px the circle runs from
    // 0.5 to 22.5 and its pen covers 0 to 23.
    const QRectF circle(0.5, 0.5, w - 1, h - 1);
    QColor glyph;
    if (pressed) {
        p.setPen(Qt::NoPen);
        // A pressed Close button turns red, while the other symbols turn the brand blue. The
        // symbol becomes white to stand out on either fill.
        p.setBrush(g == Glyph::Close ? kBad : kBrand);
        glyph = Qt::white;
    } else {
        p.setPen(QPen(QColor(0xC2, 0xD1, 0xEC), 1.0));
        p.setBrush(QColor(0xEA, 0xF0, 0xFB));
        glyph = kBrand;
    }
    p.drawEllipse(circle);
    // At 23 px the refresh margin is 6.44, leaving a symbol box of 10.12 px. The other symbols get
    // a margin of 7.59 and a box of 7.82 px.
    const qreal m = g == Glyph::Refresh ? w * 0.28 : w * 0.33;
    drawGlyph(p, g, QRectF(m, m, w - 2 * m, h - 2 * m), glyph, 1.8);
    return img;
}

// Window buttons for the navy title band of the S.M.A.R.T. window.
QImage darkWindowButton(int w, int h, Glyph g, bool pressed)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    prepare(p);
    // Translucent white lets the band under the button show through. Pressing changes no hue, it
    // raises the outline alpha from 90 to 150 and the fill alpha from 28 to 80.
    p.setPen(QPen(QColor(255, 255, 255, pressed ? 150 : 90), 1.0));
    p.setBrush(QColor(255, 255, 255, pressed ? 80 : 28));
    p.drawEllipse(QRectF(0.5, 0.5, w - 1, h - 1));
    const qreal m = g == Glyph::Refresh ? w * 0.28 : w * 0.33;
    drawGlyph(p, g, QRectF(m, m, w - 2 * m, h - 2 * m), Qt::white, 1.8);
    return img;
}

// Draws a one-character badge. The symbol is sized from the height, 14.4 px for a 20 px badge, and
// its box is half a pixel shorter than the picture, which lifts the centred text by a quarter
// pixel.
QImage roundBadge(int w, int h, const QColor &fill, const QString &symbol)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    prepare(p);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(QRectF(0.5, 0.5, w - 1, h - 1));
    text(p, QRectF(0, 0, w, h - 0.5), symbol, uiFont(h * 0.72, QFont::Bold), Qt::white);
    return img;
}

QImage chevron(int w, int h, bool down, const QColor &c)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    prepare(p);
    // The stroke grows with the height but never gets thinner than 1.4 px: a height of 8 gives
    // 2.08 and a height of 6 gives 1.56.
    const qreal pw = qMax(1.4, h * 0.26);
    // The inset is half the stroke plus half a pixel, so the thick line ends stay within the
    // picture. At 14 x 8 this leaves a box of 10.92 x 4.92.
    const QRectF r(pw / 2 + 0.5, pw / 2 + 0.5, w - pw - 1, h - pw - 1);
    if (down)
        glyphChevronDown(p, r, c, pw);
    else
        glyphChevronUp(p, r, c, pw);
    return img;
}

QImage warningTriangle(int w, int h)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    prepare(p);
    QPainterPath tri;
    // The corners sit 1.5 px inside the picture, which leaves room for the 0.8 px that the edge
    // pen reaches outwards.
    tri.moveTo(w / 2.0, 1.5);
    tri.lineTo(w - 1.5, h - 1.5);
    tri.lineTo(1.5, h - 1.5);
    tri.closeSubpath();
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0.0, QColor(0xFF, 0xC4, 0x4A));
    g.setColorAt(1.0, QColor(0xF0, 0x8A, 0x12));
    QPen edge(QColor(0xE0, 0x7A, 0x05), 1.6);
    // Round joins keep the stroke within half a pen width of each corner. Mitred joins would push
    // sharp points outwards beyond the 1.5 px inset.
    edge.setJoinStyle(Qt::RoundJoin);
    p.setPen(edge);
    p.setBrush(g);
    p.drawPath(tri);
    // The exclamation mark scales with the picture: at 30 x 26 the bar is 3 px wide and runs from
    // y 8.84 to 16.12, and the dot is centred at y 20.28 with a radius of 1.8.
    QPen mark(Qt::white, w * 0.1);
    mark.setCapStyle(Qt::RoundCap);
    p.setPen(mark);
    p.drawLine(QPointF(w / 2.0, h * 0.34), QPointF(w / 2.0, h * 0.62));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(w / 2.0, h * 0.78), w * 0.06, w * 0.06);
    return img;
}

QImage okBadge(int w, int h)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    prepare(p);
    // The circle takes its diameter from the shorter side and is centred on both axes, so a
    // picture that is not square still gets a true circle. At 32 x 31 the diameter is 30, placed
    // at (1, 0.5).
    const qreal d = qMin(w, h) - 1;
    const QRectF c((w - d) / 2, (h - d) / 2, d, d);
    QLinearGradient g(c.topLeft(), c.bottomLeft());
    g.setColorAt(0.0, QColor(0x3D, 0xCB, 0x8C));
    g.setColorAt(1.0, kGood);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(c);
    // The tick box is centred in the circle: 27 percent is left free on each side of its 46
    // percent width, and 32 percent above and below its 36 percent height.
    glyphCheck(p, QRectF(c.left() + d * 0.27, c.top() + d * 0.32, d * 0.46, d * 0.36), Qt::white, d * 0.1);
    return img;
}

QImage legendSquare(int w, int h, bool used)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    prepare(p);
    // The 2.5 px inset turns a 20 px picture into a 15 px square with an even border. Its
    // half-pixel edges place the 1 px outline of the unused square on whole pixels.
    const QRectF r(2.5, 2.5, w - 5, h - 5);
    if (used) {
        p.setPen(Qt::NoPen);
        p.setBrush(kBrand);
    } else {
        p.setPen(QPen(QColor(0xA6, 0xBA, 0xE0), 1.0));
        p.setBrush(kTrack);
    }
    p.drawRoundedRect(r, 3, 3);
    return img;
}

QImage scrollHandle(int w, int h)
{
    // Rows are identical, so the tile repeats seamlessly down a long handle.
    QImage img = canvas(w, h);
    // The painter is used without prepare(), since a single fill of whole pixels has no slanted or
    // curved edges to smooth.
    QPainter p(&img);
    // Start and end share the same y, so colour changes across the handle only. Any vertical part
    // in this gradient would show as seams when the picture is repeated.
    QLinearGradient g(0, 0, w, 0);
    g.setColorAt(0.0, QColor(0x8A, 0xA3, 0xD6));
    g.setColorAt(0.5, QColor(0xA9, 0xBE, 0xE6));
    g.setColorAt(1.0, QColor(0x8A, 0xA3, 0xD6));
    p.fillRect(QRect(0, 0, w, h), g);
    return img;
}

QImage checkBox(int w, int h, bool checked)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    prepare(p);
    // Both states use this one rectangle and corner radius, so the box does not shift or change
    // size when it is toggled.
    const QRectF r(0.5, 0.5, w - 1, h - 1);
    if (checked) {
        p.setPen(QPen(kBrand, 1.0));
        p.setBrush(kBrand);
        p.drawRoundedRect(r, 2.5, 2.5);
        glyphCheck(p, QRectF(w * 0.22, h * 0.28, w * 0.56, h * 0.42), Qt::white, 1.8);
    } else {
        p.setPen(QPen(kMuted, 1.0));
        p.setBrush(Qt::white);
        p.drawRoundedRect(r, 2.5, 2.5);
    }
    return img;
}

QImage toggleSwitch(int w, int h, bool on)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    prepare(p);
    // At 46 x 24 the track is 44 x 20 at (1, 2), which makes its end radius 10 and its ends full
    // half circles.
    const QRectF track(1, 2, w - 2, h - 4);
    const qreal rad = track.height() / 2;
    if (on) {
        QLinearGradient g(track.topLeft(), track.topRight());
        g.setColorAt(0.0, kBlue);
        g.setColorAt(1.0, kBrand);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
    } else {
        p.setPen(QPen(QColor(0xB3, 0xBF, 0xD3), 1.0));
        p.setBrush(QColor(0xD3, 0xDB, 0xE8));
    }
    p.drawRoundedRect(track, rad, rad);
    // The knob is 2 px smaller in radius than the track's end, which leaves an even rim around it.
    const qreal kr = rad - 2;
    // The knob's centre lies on the centre of the track's end cap. At 46 x 24 that is x 35 when on
    // and x 11 when off, both at y 12.
    const QPointF c(on ? track.right() - rad : track.left() + rad, track.center().y());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    // The knob's shadow is the same circle moved down 1 px and drawn first. With the 2 px rim it
    // still ends inside the track.
    p.drawEllipse(c + QPointF(0, 1), kr, kr);
    p.setBrush(Qt::white);
    p.drawEllipse(c, kr, kr);
    return img;
}

// The caller passes the body rectangle separately from the picture size, so the 24 x 28 and 20 x
// 20 entries can each place the drive on their own pixel grid. The pale fill goes down first and
// the glyph is drawn over it.
QImage ssdIcon(int w, int h, const QRectF &body, qreal pen)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    prepare(p);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE2, 0xEB, 0xFA));
    p.drawRoundedRect(body, body.width() * 0.14, body.width() * 0.14);
    glyphSsd(p, body, kBrand, pen);
    return img;
}

QImage shieldIcon(int w, int h)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    prepare(p);
    // The 14 percent margins on both sides of the 72 percent width centre the shield horizontally.
    const QRectF r(w * 0.14, h * 0.06, w * 0.72, h * 0.86);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0.0, kBlue);
    g.setColorAt(1.0, kBrand);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(shieldPath(r));
    // The tick box is placed as fractions of the shield rather than of the picture, so it follows
    // when the shield's rectangle is changed.
    glyphCheck(p, QRectF(r.left() + r.width() * 0.26, r.top() + r.height() * 0.36, r.width() * 0.48,
                         r.height() * 0.26),
               Qt::white, 2.2);
    return img;
}

QImage heartIcon(int w, int h)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    prepare(p);
    const QRectF r(w * 0.1, h * 0.16, w * 0.8, h * 0.7);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0.0, kBlue);
    g.setColorAt(1.0, kBrand);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(heartPath(r));
    // A pulse line across the heart.
    QPen pen(Qt::white, 1.8);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    // The pulse is laid out in fractions of the heart's rectangle. In a 32 px picture the base
    // line is at y 15.2, the peak at about 10.3 and the dip at about 19.7.
    const qreal y = r.top() + r.height() * 0.45;
    QPainterPath pulse;
    pulse.moveTo(r.left() + r.width() * 0.16, y);
    pulse.lineTo(r.left() + r.width() * 0.38, y);
    pulse.lineTo(r.left() + r.width() * 0.46, y - r.height() * 0.22);
    pulse.lineTo(r.left() + r.width() * 0.56, y + r.height() * 0.2);
    pulse.lineTo(r.left() + r.width() * 0.63, y);
    pulse.lineTo(r.left() + r.width() * 0.84, y);
    // The heart's gradient brush is still set here, and drawPath would use it to fill the area
    // enclosed by the open pulse line.
    p.setBrush(Qt::NoBrush);
    p.drawPath(pulse);
    return img;
}

QImage thermometerIcon(int w, int h)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    prepare(p);
    // The axis sits left of the middle to leave room for the scale marks on the right. In a 32 px
    // picture it is at x 14.08 and the marks reach to x 24.28.
    const qreal cx = w * 0.44;
    const qreal bulbR = w * 0.17;
    const QPointF bulb(cx, h * 0.75);
    const qreal stemW = w * 0.2;
    const QRectF stem(cx - stemW / 2, h * 0.08, stemW, h * 0.6);
    QPainterPath outline;
    outline.addRoundedRect(stem, stemW / 2, stemW / 2);
    outline.addEllipse(bulb, bulbR, bulbR);
    // The stem and the bulb overlap. Merging them into one outline removes the parts of each edge
    // that lie inside the other, which the pen would otherwise draw across the thermometer.
    outline = outline.simplified();
    p.setPen(QPen(kBrand, 1.8));
    p.setBrush(Qt::white);
    p.drawPath(outline);
    // The column of the liquid.
    p.setPen(Qt::NoPen);
    p.setBrush(kBrand);
    p.drawEllipse(bulb, bulbR - 2.6, bulbR - 2.6);
    // The column ends at 74 percent of the height, inside the smaller filled disc around 75
    // percent, so the two join without a gap.
    p.drawRoundedRect(QRectF(cx - 1.6, h * 0.34, 3.2, h * 0.4), 1.6, 1.6);
    // Scale marks.
    p.setPen(QPen(kBrand, 1.4, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 3; ++i) {
        // The marks stand at 18, 30 and 42 percent of the height. Their lengths are 4, 2 and 4 px,
        // because the middle one loses 2 px through the i % 2 term.
        const qreal y = h * (0.18 + 0.12 * i);
        p.drawLine(QPointF(cx + stemW / 2 + 3, y), QPointF(cx + stemW / 2 + 7 - (i % 2) * 2, y));
    }
    return img;
}

QImage computerIcon(int w, int h)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    prepare(p);
    const QRectF body(1.5, 1.5, w - 3, h - 3);
    QLinearGradient g(body.topLeft(), body.bottomLeft());
    g.setColorAt(0.0, QColor(0xF1, 0xF5, 0xFD));
    g.setColorAt(1.0, QColor(0xDC, 0xE6, 0xF8));
    p.setPen(QPen(kBrand, 1.6));
    p.setBrush(g);
    p.drawRoundedRect(body, 2.5, 2.5);
    p.setPen(QPen(kBrand, 1.4, Qt::SolidLine, Qt::RoundCap));
    // The lines, like the lamp further down, use fixed pixel distances suited to the 21 x 32
    // entry. They do not scale, so a different size in the table needs new values here.
    p.drawLine(QPointF(5, 7), QPointF(w - 5, 7));
    p.drawLine(QPointF(5, 11), QPointF(w - 5, 11));
    p.setPen(Qt::NoPen);
    p.setBrush(kSky);
    p.drawEllipse(QPointF(w / 2.0, h - 8), 2.6, 2.6);
    return img;
}

// The colours come from the caller, so the green, orange and red hearts share one shape and can be
// swapped for each other at the same position.
QImage centreHeart(int w, int h, const QColor &top, const QColor &bottom)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    prepare(p);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0.0, top);
    g.setColorAt(1.0, bottom);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(heartPath(QRectF(1, 1, w - 2, h - 2)));
    return img;
}

QImage centreDisc(int w, int h, const QColor &top, const QColor &bottom)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    prepare(p);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0.0, top);
    g.setColorAt(1.0, bottom);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(QRectF(1, 1, w - 2, h - 2));
    // Without clearing the brush the ring below would fill its inside with the gradient once more
    // instead of drawing just a line.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 90), 1.5));
    p.drawEllipse(QRectF(4, 4, w - 8, h - 8));
    return img;
}

// Selects both the colours and the central mark of a health badge. The table stores the Caution
// badge under the name health_normal.png.
enum class Health { Good, Caution, Bad };

QImage healthBadge(int w, int h, Health state)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    prepare(p);
    // Both colours are set by the switch alone. A new Health value needs a case here and another
    // one in the mark switch below, or its badge is painted with unset colours and no mark.
    QColor light, dark;
    switch (state) {
    case Health::Good:
        light = QColor(0x4C, 0xD6, 0x98);
        dark = kGood;
        break;
    case Health::Caution:
        light = QColor(0xFF, 0xC1, 0x4D);
        dark = kCaution;
        break;
    case Health::Bad:
        light = QColor(0xF2, 0x6A, 0x6A);
        dark = kBad;
        break;
    }
    const QPointF c(w / 2.0, h / 2.0);
    const qreal outer = w / 2.0 - 1;
    // Halo.
    QRadialGradient halo(c, outer);
    // Both halo stops use the state's own colour and differ in alpha alone, so the glow fades out
    // without changing hue.
    QColor h0 = dark;
    h0.setAlpha(70);
    QColor h1 = dark;
    h1.setAlpha(0);
    // The fade begins at 78 percent of the outer radius, under the disc, which reaches 84 percent.
    // At 137 px that is 52.65 against 56.7, so no gap shows between disc and halo.
    halo.setColorAt(0.78, h0);
    halo.setColorAt(1.0, h1);
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(c, outer, outer);
    // Disc with a soft top light.
    const qreal r = outer * 0.84;
    QLinearGradient g(0, c.y() - r, 0, c.y() + r);
    g.setColorAt(0.0, light);
    g.setColorAt(1.0, dark);
    p.setBrush(g);
    p.drawEllipse(c, r, r);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 110), 3));
    p.drawEllipse(c, r * 0.86, r * 0.86);
    // Status mark.
    const qreal s = r * 0.9;
    // A square centred on the disc, with sides of 0.9 times its radius. The three marks are placed
    // relative to it, so they scale together with the badge.
    const QRectF mark(c.x() - s / 2, c.y() - s / 2, s, s);
    switch (state) {
    case Health::Good:
        // The tick is wider than it is high: the insets leave 86 percent of the square's width and
        // 64 percent of its height.
        glyphCheck(p, mark.adjusted(s * 0.08, s * 0.2, -s * 0.06, -s * 0.16), Qt::white, r * 0.16);
        break;
    case Health::Caution: {
        // This local pen is the reason for the braces around the case: without them the jump to
        // the next label would skip its initialisation, which C++ rejects.
        QPen pen(Qt::white, r * 0.17);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.drawLine(QPointF(c.x(), mark.top() + s * 0.08), QPointF(c.x(), mark.top() + s * 0.6));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(c.x(), mark.top() + s * 0.86), r * 0.1, r * 0.1);
        break;
    }
    case Health::Bad:
        glyphClose(p, mark.adjusted(s * 0.2, s * 0.2, -s * 0.2, -s * 0.2), Qt::white, r * 0.16);
        break;
    }
    return img;
}

// ------------------------------------------------------ main window parts

enum Page { PageDrive, PageMigration, PageUpdate, PageErase, PageSettings };

// Indexed by Page and used as the middle part of the page button file names. The order must match
// the enum and both label arrays in pageLabel, and mainWindowFigure builds the same names from it.
const char *const kPageWords[] = {"drive", "migra", "updat", "erase", "setts"};

// The page number is used as an array index without a check, so it has to be in the range 0 to 4.
QString pageLabel(int page, bool chinese)
{
    static const char *const en[] = {"Drive Info", "Data Migration", "Firmware Update", "Secure Erase",
                                     "Settings"};
    static const char *const zh[] = {"硬盘信息", "数据迁移", "固件升级", "安全擦除", "系统设置"};
    // Decodes the literals as UTF-8, so the Chinese labels come out right as long as the source
    // and the compiled strings are kept in that encoding.
    return QString::fromUtf8(chinese ? zh[page] : en[page]);
}

// The drive and erase symbols are drawn in a narrower box than the others: of a 26 px square they
// keep 19.76 and 20.8 px of width. A page number outside the enum draws nothing.
void pageGlyph(QPainter &p, int page, const QRectF &r, const QColor &c)
{
    const qreal pen = 2.0;
    switch (page) {
    case PageDrive:
        glyphSsd(p, r.adjusted(r.width() * 0.12, 0, -r.width() * 0.12, 0), c, pen);
        break;
    case PageMigration:
        glyphMigration(p, r, c, pen);
        break;
    case PageUpdate:
        glyphFirmware(p, r, c, pen);
        break;
    case PageErase:
        glyphErase(p, r.adjusted(r.width() * 0.1, 0, -r.width() * 0.1, 0), c, pen);
        break;
    case PageSettings:
        glyphGear(p, r, c, pen);
        break;
    }
}

// The content of a page button, drawn at the normal button's origin.
void pageButtonFace(QPainter &p, const QPointF &origin, int page, bool chinese, bool selected)
{
    const QColor iconColour = selected ? kBrand : QColor(255, 255, 255, 225);
    const QColor textColour = selected ? kBrand : QColor(0xD6, 0xE3, 0xFF);
    // 73 is the middle of the 146 px wide normal button and 13 is half the icon, so the icon spans
    // x 60 to 86. The label box below, from x 4 to 142, has the same middle.
    const QRectF icon(origin.x() + 73 - 13, origin.y() + 11, 26, 26);
    pageGlyph(p, page, icon, iconColour);
    const QString label = pageLabel(page, chinese);
    const int weight = selected ? QFont::Bold : QFont::Normal;
    // The label is fitted to 132 px although its box is 138 px wide, which keeps 3 px free at each
    // end. The fit is done per weight, so the selected label is measured in bold.
    const QFont f = fitted(label, 132, chinese ? 15 : 14, weight);
    text(p, QRectF(origin.x() + 4, origin.y() + 44, 138, 24), label, f, textColour);
}

QImage pageButton(int w, int h, int page, bool chinese, bool selected)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    prepare(p);
    if (!selected) {
        // The unselected picture holds just the icon and label in light colours and paints no
        // background, as it is meant to lie on the navy column.
        pageButtonFace(p, QPointF(0, 0), page, chinese, false);
        return img;
    }
    // The selected picture sits 2 px left and 19 px above the normal one
    // and runs into the page area, like a tab.
    const QPointF origin(2, 19);
    // For the 152 px wide picture the tab spans x 8 to 164. The 12 px beyond the right edge are
    // cut off, so no edge or shadow shows where the tab meets the page area. Vertically it fills y
    // 20 to 94 of 108, leaving room for the shadow.
    const QRectF tab(8, origin.y() + 1, w - 8 + 12, 74);
    // Stacks six shadow shapes from the largest to the smallest. The alpha rises from 10 to 25 and
    // the layers overlap, so the shadow darkens towards the tab. The widest layer starts at x 2
    // and ends at y 100, still inside the picture.
    for (int i = 6; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 10 + (6 - i) * 3));
        p.drawPath(roundedLeft(tab.adjusted(-i, -i + 1, 0, i), 11 + i));
    }
    p.setBrush(kPage);
    p.drawPath(roundedLeft(tab, 11));
    p.save();
    // The accent is a plain 4 px wide rectangle, so without this clip it would stick out at the
    // rounded corners. The restore afterwards frees the icon and label from the clip.
    p.setClipPath(roundedLeft(tab, 11));
    QLinearGradient accent(0, tab.top(), 0, tab.bottom());
    accent.setColorAt(0.0, kCyan);
    accent.setColorAt(1.0, kBlue);
    p.fillRect(QRectF(tab.left(), tab.top(), 4, tab.height()), accent);
    p.restore();
    pageButtonFace(p, origin, page, chinese, true);
    return img;
}

// Used for the separate column picture and for the column inside the main background, so the two
// match when one is laid over the other.
void leftColumn(QPainter &p, const QRectF &r)
{
    const QPainterPath shape = roundedLeft(r, 15);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0.0, QColor(0x0E, 0x3C, 0x93));
    g.setColorAt(0.55, kNavy);
    g.setColorAt(1.0, kNavyDeep);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(shape);
    p.save();
    // This replaces any clip the caller has set. The save and restore around it bring the caller's
    // clip back, which mainBackground relies on.
    p.setClipPath(shape);
    // A wide, faint light streak from the top left.
    QLinearGradient streak(r.topLeft(), QPointF(r.right(), r.top() + 260));
    streak.setColorAt(0.0, QColor(255, 255, 255, 26));
    streak.setColorAt(0.5, QColor(255, 255, 255, 6));
    streak.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.fillRect(r, streak);
    // Circuit traces near the bottom, barely visible.
    QPen trace(QColor(255, 255, 255, 20), 1.2);
    trace.setCapStyle(Qt::RoundCap);
    p.setPen(trace);
    p.setBrush(Qt::NoBrush);
    // The traces start 24 px apart and rise to three different heights through i % 3. In a 602 px
    // high column the first one starts at x 18, bends at y 594 and ends in a small ring at (30,
    // 582).
    for (int i = 0; i < 5; ++i) {
        const qreal x = r.left() + 18 + i * 24;
        const qreal y = r.bottom() - 8 - (i % 3) * 12;
        QPainterPath path;
        path.moveTo(x, r.bottom());
        path.lineTo(x, y);
        path.lineTo(x + 12, y - 12);
        p.drawPath(path);
        p.drawEllipse(QPointF(x + 12, y - 12), 2.2, 2.2);
    }
    p.restore();
    p.setPen(QPen(QColor(255, 255, 255, 30), 1.0));
    // The half-pixel offset puts the 1 px separator exactly on the last pixel column, x 146 for a
    // width of 147.
    p.drawLine(QPointF(r.right() - 0.5, r.top()), QPointF(r.right() - 0.5, r.bottom()));
}

QImage leftWidget(int w, int h)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    prepare(p);
    leftColumn(p, QRectF(0, 0, w, h));
    return img;
}

QImage mainBackground(int w, int h)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    prepare(p);
    // Inset by half a pixel so that the 1 px outline drawn at the end lies on whole pixels within
    // the picture.
    const QRectF all(0.5, 0.5, w - 1, h - 1);
    const QPainterPath shape = rounded(all, 15);
    p.setPen(Qt::NoPen);
    p.setBrush(kPage);
    p.drawPath(shape);
    p.save();
    p.setClipPath(shape);
    // The header is 94 px high. mainWindowFigure starts its page content at y 94 and x 147, so
    // these two measures have to change together with that layout.
    QLinearGradient head(0, 0, 0, 94);
    head.setColorAt(0.0, QColor(0xFF, 0xFF, 0xFF));
    head.setColorAt(1.0, QColor(0xF6, 0xF9, 0xFE));
    p.fillRect(QRectF(0, 0, w, 94), head);
    p.setPen(QPen(QColor(0xDD, 0xE5, 0xF3), 1.0));
    // At y 93.5 the 1 px rule covers the last row of the header and starts where the left column
    // ends.
    p.drawLine(QPointF(147, 93.5), QPointF(w, 93.5));
    leftColumn(p, QRectF(0, 0, 147, h));
    p.restore();
    // The outline comes last and outside the clip, so neither the header nor the left column
    // covers it.
    p.setPen(QPen(QColor(0xB9, 0xC8, 0xE6), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
    return img;
}

QImage logo(int w, int h)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    prepare(p);
    // The emblem is a square with 4 px free above and below: 24 px in the 32 px high logo. The
    // wordmark then starts at x 31 and has 56 px of the 88 px width.
    const qreal e = h - 8;
    emblem(p, QRectF(1, 4, e, e));
    const qreal x = e + 7;
    QFont f = fitted(QStringLiteral("KAVRO"), w - x - 1, 19, QFont::Bold, 108);
    QFontMetricsF fm(f);
    // Text is positioned by its baseline, so half the capital height is added to the emblem's
    // middle to centre the letters on it.
    const qreal baseline = 4 + e / 2 + fm.capHeight() / 2;
    // The fitted font serves to find the size and the capital height; of it, just the pixel size
    // is passed on.
    wordmark(p, QPointF(x, baseline), f.pixelSize(), Qt::white);
    return img;
}

QImage titlePicture(int w, int h)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    prepare(p);
    const QString a = QStringLiteral("KAVRO");
    const QString b = QStringLiteral("Pelorin");
    QFont fa = uiFont(19, QFont::Bold);
    fa.setLetterSpacing(QFont::PercentageSpacing, 106);
    QFont fb = uiFont(19, QFont::Medium);
    QFontMetricsF ma(fa), mb(fb);
    const qreal gap = 12;
    // The gap is part of the total, since the separator line is drawn within it.
    qreal total = ma.horizontalAdvance(a) + gap + mb.horizontalAdvance(b);
    if (total > w - 2) {
        // One factor scales both words, so they stay equal in size, and rounding down favours a
        // fit. If the total is 200 in a 176 px picture, the factor is 174 / 200 = 0.87 and 19 px
        // becomes 16. The gap itself stays at 12 px.
        const qreal k = (w - 2) / total;
        fa.setPixelSize(qFloor(19 * k));
        fb.setPixelSize(qFloor(19 * k));
        // Font metrics keep describing the font they were built from, so they have to be made
        // again after the size changes. The baseline and the position of the second word depend on
        // them.
        ma = QFontMetricsF(fa);
        mb = QFontMetricsF(fb);
    }
    const qreal baseline = h / 2.0 + ma.capHeight() / 2;
    p.setFont(fa);
    p.setPen(kBrand);
    p.drawText(QPointF(1, baseline), a);
    // The separator sits in the middle of the gap, 6 px after the first word and 6 px before the
    // second.
    const qreal x = 1 + ma.horizontalAdvance(a) + gap / 2;
    p.setPen(QPen(QColor(0xB4, 0xC5, 0xE6), 1.2));
    p.drawLine(QPointF(x, h * 0.18), QPointF(x, h * 0.86));
    p.setFont(fb);
    p.setPen(kBlue);
    p.drawText(QPointF(x + gap / 2, baseline), b);
    return img;
}

QImage aboutHelpIcon(int w, int h, const QString &symbol)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    prepare(p);
    p.setPen(Qt::NoPen);
    p.setBrush(kSky);
    p.drawEllipse(QRectF(0.5, 0.5, w - 1, h - 1));
    text(p, QRectF(0, 0, w, h), symbol, uiFont(h * 0.7, QFont::Bold), Qt::white);
    return img;
}

// ------------------------------------------------------------ page panels

// The details panel of the drive page: drawn into 655 x 242 and stretched
// by the widget to 654 x 268, so the card keeps clear of the health panels
// that overlap its lower edge.
QImage drivePanel(int w, int h)
{
    // The bottom margin is meant as 14 px at the displayed height of 268. For the 242 px picture
    // it becomes 12.6, rounded to 13, and stretching brings it back to about 14.
    const int bottom = qRound(14.0 * h / 268.0);
    QImage img = panelBackground(w, h, 3, 3, bottom);
    QPainter p(&img);
    prepare(p);
    // The line positions below are written for a height of 242 and scaled from there: the rule at
    // y 46 moves to about 50.9 in the 268 px version. The same function therefore serves both
    // table entries.
    const qreal sy = h / 242.0;
    QPen line(QColor(0xDC, 0xE4, 0xF3), 1.0);
    p.setPen(line);
    p.drawLine(QPointF(30, 46 * sy), QPointF(w - 30, 46 * sy));
    p.drawLine(QPointF(w * 380.0 / 655, 56 * sy), QPointF(w * 380.0 / 655, 160 * sy));
    return img;
}

QImage migrationPanel(int w, int h, int step)
{
    QImage img = panelBackground(w, h, 3, 6, 6);
    QPainter p(&img);
    prepare(p);
    // Repeats the margins given to panelBackground, 3 at the sides and 6 above and below. If one
    // is changed without the other, the accent stripe no longer lines up with the card.
    const QRectF r(3, 6, w - 6, h - 12);
    p.save();
    // The clip is 1 px smaller than the card and its radius is 9 instead of the default 10, so the
    // stripe follows the corner and leaves the card outline visible.
    p.setClipPath(rounded(r.adjusted(1, 1, -1, -1), 9));
    QLinearGradient accent(0, r.top(), 0, r.bottom());
    accent.setColorAt(0.0, kCyan);
    accent.setColorAt(1.0, kBlue);
    p.fillRect(QRectF(r.left(), r.top(), 4, r.height()), accent);
    p.restore();
    // Step number in the top-right corner, which no widget uses.
    const QRectF badge(w - 44, 16, 26, 26);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE6, 0xEE, 0xFC));
    p.drawEllipse(badge);
    text(p, badge, QString::number(step), uiFont(15, QFont::Bold), kBrand);
    return img;
}

QImage notesPanel(int w, int h)
{
    QImage img = panelBackground(w, h, 4, 4, 4, 12);
    QPainter p(&img);
    prepare(p);
    // A faint warning shield above the first note.
    p.setOpacity(0.12);
    // Placed from the right edge: in the 590 px wide picture the shield spans x 516 to 556.
    const QRectF s(w - 74, 18, 40, 46);
    p.setPen(Qt::NoPen);
    p.setBrush(kCaution);
    p.drawPath(shieldPath(s));
    p.setOpacity(1.0);
    return img;
}

QImage smartBackground(int w, int h)
{
    // Serves as the card's margin and as the shadow's spread, so the shadow is given just the room
    // left around the card.
    const int m = 2;
    QImage img = canvas(w, h);
    QPainter p(&img);
    prepare(p);
    const QRectF r(m, m, w - 2 * m, h - 2 * m);
    const qreal radius = 10;
    softShadow(p, r, radius, m, 50);
    card(p, r, radius);
    p.save();
    // Gives the square-cornered title band the rounded top corners of the card.
    p.setClipPath(rounded(r.adjusted(0.5, 0.5, -0.5, -0.5), radius));
    QLinearGradient band(r.topLeft(), r.topRight());
    band.setColorAt(0.0, kNavy);
    band.setColorAt(1.0, kBlue);
    // The band starts at y 2 and is 48 px high, so it ends at y 50, the same height at which the
    // sheen below has faded to nothing.
    p.fillRect(QRectF(r.left(), r.top(), r.width(), 50 - m), band);
    QLinearGradient sheen(0, r.top(), 0, 50);
    sheen.setColorAt(0.0, QColor(255, 255, 255, 36));
    sheen.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.fillRect(QRectF(r.left(), r.top(), r.width(), 50 - m), sheen);
    p.restore();
    // The emblem before the title line.
    emblem(p, QRectF(26, 14, 22, 22));
    // Column header row and its rule.
    p.setPen(QPen(QColor(0xC9, 0xD6, 0xEE), 1.0));
    p.drawLine(QPointF(28, 99.5), QPointF(w - 30, 99.5));
    return img;
}

// ---------------------------------------------------------------- helpers

using Draw = std::function<QImage(int, int)>;

// The state is captured by value because the returned callable lives on in the table and runs long
// after this function has returned.
Draw buttonDraw(ButtonState s)
{
    return [s](int w, int h) { return button(w, h, s); };
}

// Appends the normal, pressed and, unless switched off, hover pictures under one path prefix. The
// prefix image/erase/btn with a width of 80, for example, yields btn_nor.png, btn_pre.png and
// btn_hor.png of equal size.
void addButtonSet(QVector<Picture> &list, const QString &prefix, int w, int h, bool hover = true)
{
    list.append({prefix + QStringLiteral("_nor.png"), w, h, buttonDraw(ButtonState::Normal)});
    list.append({prefix + QStringLiteral("_pre.png"), w, h, buttonDraw(ButtonState::Pressed)});
    if (hover)
        list.append({prefix + QStringLiteral("_hor.png"), w, h, buttonDraw(ButtonState::Hover)});
}

}  // namespace

// Builds a fresh table on each call. The paths act as keys for mainWindowFigure, where a path
// without an entry gives an empty image instead of an error.
QVector<Picture> pictures()
{
    QVector<Picture> list;
    // Holds the list by reference, which is fine as the lambda is not used beyond this function.
    // The callable arrives by value and is moved into the entry.
    const auto add = [&list](const char *path, int w, int h, Draw draw) {
        list.append({QString::fromUtf8(path), w, h, std::move(draw)});
    };
    // dialogBackground also takes a margin with a default value. Defaults are not part of a
    // function's type, so a wrapper is needed to give it the two-argument form the table stores.
    const auto dialog = [](int w, int h) { return dialogBackground(w, h); };
    const auto track = [](int w, int h) { return progressTrack(w, h); };
    const auto combo = [](int w, int h) { return comboBox(w, h); };

    // main
    add("image/main/bkg_Pelorin.png", 851, 602, mainBackground);
    // The size equals the column area of the main background, 147 x 602, so it covers that area
    // exactly when drawn at the origin.
    add("image/main/LeftWidget.png", 147, 602, leftWidget);
    add("image/main/KavroLogo.png", 88, 32, logo);
    add("image/main/kavro_pelorin.png", 176, 23, titlePicture);
    add("image/main/btnCloseNor23.png", 23, 23, [](int w, int h) { return lightWindowButton(w, h, Glyph::Close, false); });
    add("image/main/btnClosePre23.png", 23, 23, [](int w, int h) { return lightWindowButton(w, h, Glyph::Close, true); });
    add("image/main/btnMiniNor23.png", 23, 23, [](int w, int h) { return lightWindowButton(w, h, Glyph::Minimise, false); });
    add("image/main/btnMiniPre23.png", 23, 23, [](int w, int h) { return lightWindowButton(w, h, Glyph::Minimise, true); });
    add("image/main/btnFreshNor23.png", 23, 23, [](int w, int h) { return lightWindowButton(w, h, Glyph::Refresh, false); });
    add("image/main/btnFreshPre23.png", 23, 23, [](int w, int h) { return lightWindowButton(w, h, Glyph::Refresh, true); });
    add("image/main/btn_about_nor.png", 18, 18, [](int w, int h) { return aboutHelpIcon(w, h, QStringLiteral("i")); });
    add("image/main/btn_help_nor.png", 18, 18, [](int w, int h) { return aboutHelpIcon(w, h, QStringLiteral("?")); });
    add("image/main/downArrowNor.png", 14, 8, [](int w, int h) { return chevron(w, h, true, kBrand); });
    // Adds twenty entries: five pages, two languages and two states. Page 0 with cn set to 1, for
    // instance, gives image/main/main_drive_nor_cn.png and image/main/main_drive_pre_cn.png.
    for (int page = 0; page < 5; ++page) {
        for (int cn = 0; cn < 2; ++cn) {
            const QString base = QStringLiteral("image/main/main_%1").arg(QLatin1String(kPageWords[page]));
            const QString tail = cn ? QStringLiteral("_cn.png") : QStringLiteral(".png");
            // Page and language are captured by value, since both loop variables are gone by the
            // time the picture is drawn.
            list.append({base + QStringLiteral("_nor") + tail, 146, 76,
                         [page, cn](int w, int h) { return pageButton(w, h, page, cn, false); }});
            // The selected picture is larger than the normal one, 152 x 108 against 146 x 76, to
            // hold the tab and its shadow.
            list.append({base + QStringLiteral("_pre") + tail, 152, 108,
                         [page, cn](int w, int h) { return pageButton(w, h, page, cn, true); }});
        }
    }

    // drive
    add("image/drive/ssd_Logo.png", 24, 28, [](int w, int h) { return ssdIcon(w, h, QRectF(3.5, 2.5, 17, 23), 1.7); });
    add("image/drive/bgk_combobox.png", 255, 29, combo);
    // The same painter makes this 242 px high version, which is meant to be stretched, and the 268
    // px version in the next entry.
    add("image/drive/bkgDrive.png", 655, 242, drivePanel);
    add("image/drive/bkg_drive.png", 654, 268, drivePanel);
    add("image/drive/bgkProgressBar.png", 287, 18, track);
    add("image/drive/usedRect20.png", 20, 20, [](int w, int h) { return legendSquare(w, h, true); });
    add("image/drive/avaiRect20.png", 20, 20, [](int w, int h) { return legendSquare(w, h, false); });
    addButtonSet(list, QStringLiteral("image/drive/btn_smart"), 121, 29);
    add("image/drive/bgkSubWidget.png", 215, 227, [](int w, int h) { return panelBackground(w, h, 5, 12, 8, 10, true); });
    add("image/drive/bgk_subwidget.png", 214, 194, [](int w, int h) { return panelBackground(w, h, 4, 18, 6); });
    add("image/drive/Shield32.png", 32, 32, shieldIcon);
    add("image/drive/health_good.png", 137, 137, [](int w, int h) { return healthBadge(w, h, Health::Good); });
    // The file name says normal, but the picture shows the caution colours and the exclamation
    // mark.
    add("image/drive/health_normal.png", 137, 137, [](int w, int h) { return healthBadge(w, h, Health::Caution); });
    add("image/drive/health_bad.png", 137, 137, [](int w, int h) { return healthBadge(w, h, Health::Bad); });
    add("image/drive/heart.png", 45, 39, [](int w, int h) { return centreHeart(w, h, QColor(0x4C, 0xC9, 0x92), QColor(0x1E, 0x9E, 0x68)); });
    add("image/drive/yellowHeart.png", 45, 39, [](int w, int h) { return centreHeart(w, h, QColor(0xFF, 0x9A, 0x3C), QColor(0xE8, 0x6A, 0x0A)); });
    add("image/drive/redHeart.png", 45, 39, [](int w, int h) { return centreHeart(w, h, QColor(0xF0, 0x3C, 0x3C), QColor(0xC4, 0x10, 0x10)); });
    add("image/drive/heart32.png", 32, 32, heartIcon);
    add("image/drive/round.png", 54, 54, [](int w, int h) { return centreDisc(w, h, QColor(0x4D, 0xB4, 0xFF), QColor(0x1E, 0x7F, 0xD8)); });
    add("image/drive/yellowRound.png", 54, 54, [](int w, int h) { return centreDisc(w, h, QColor(0xFF, 0x9A, 0x3C), QColor(0xE8, 0x6A, 0x0A)); });
    add("image/drive/temper32.png", 32, 32, thermometerIcon);
    add("image/drive/bkg_smart.png", 611, 408, smartBackground);
    add("image/drive/btnCloseNor.png", 23, 23, [](int w, int h) { return darkWindowButton(w, h, Glyph::Close, false); });
    add("image/drive/btnClosePre.png", 23, 23, [](int w, int h) { return darkWindowButton(w, h, Glyph::Close, true); });
    add("image/drive/btnFlashNor.png", 23, 23, [](int w, int h) { return darkWindowButton(w, h, Glyph::Refresh, false); });
    add("image/drive/btnFlashPre.png", 23, 23, [](int w, int h) { return darkWindowButton(w, h, Glyph::Refresh, true); });
    add("image/drive/handle_nor.png", 10, 20, scrollHandle);
    add("image/drive/downArrow24.png", 10, 6, [](int w, int h) { return chevron(w, h, true, kBrand); });
    add("image/drive/upArrow.png", 10, 6, [](int w, int h) { return chevron(w, h, false, kBrand); });
    add("image/drive/down_arrow.png", 10, 6, [](int w, int h) { return chevron(w, h, true, kMuted); });

    // child
    add("image/child/ssdLogo20.png", 20, 20, [](int w, int h) { return ssdIcon(w, h, QRectF(3.5, 1.5, 13, 17), 1.5); });

    // erase
    add("image/erase/bkgEraseWidget.png", 460, 299, dialog);
    add("image/erase/bkgNotesWidget.png", 590, 415, notesPanel);
    add("image/erase/bkg_erase_work_dialog.png", 460, 257, dialog);
    add("image/erase/bkg_prgressbar.png", 369, 25, track);
    addButtonSet(list, QStringLiteral("image/erase/btn_erases"), 121, 29);
    addButtonSet(list, QStringLiteral("image/erase/btn"), 80, 29);
    add("image/erase/warning.png", 30, 26, warningTriangle);
    add("image/erase/label_ok.png", 32, 31, okBadge);
    add("image/erase/bgkCheckBoxUnchecked.png", 14, 14, [](int w, int h) { return checkBox(w, h, false); });
    add("image/erase/bgkCheckBoxChecked.png", 14, 14, [](int w, int h) { return checkBox(w, h, true); });

    // migration
    add("image/migration/bkg_migration_1.png", 644, 162, [](int w, int h) { return migrationPanel(w, h, 1); });
    add("image/migration/bkg_migration_2.png", 644, 161, [](int w, int h) { return migrationPanel(w, h, 2); });
    add("image/migration/bkg_migration_3.png", 644, 162, [](int w, int h) { return migrationPanel(w, h, 3); });
    add("image/migration/bgkProgressBar.png", 492, 25, track);
    add("image/migration/bkg_migr_dialog.png", 535, 377, dialog);
    add("image/migration/btnBegNor.png", 121, 29, buttonDraw(ButtonState::Normal));
    addButtonSet(list, QStringLiteral("image/migration/btn"), 121, 29);

    // settings
    add("image/settings/bkgMsg.png", 460, 287, dialog);
    add("image/settings/bgk_combobox.png", 121, 29, combo);
    addButtonSet(list, QStringLiteral("image/settings/btn_export"), 121, 29);
    // The last argument leaves out the hover picture, so this set has no btn_ok_hor.png.
    addButtonSet(list, QStringLiteral("image/settings/btn_ok"), 80, 29, false);
    add("image/settings/computer.png", 21, 32, computerIcon);
    add("image/settings/switchFalseSmall.png", 46, 24, [](int w, int h) { return toggleSwitch(w, h, false); });
    add("image/settings/switchTrueSmall.png", 46, 24, [](int w, int h) { return toggleSwitch(w, h, true); });

    // update
    add("image/update/bkgDriveInfo.png", 644, 162, [](int w, int h) { return panelBackground(w, h, 3, 3, 3); });
    add("image/update/bkg_checkdialog.png", 460, 287, dialog);
    add("image/update/bkg_upgrade_fw.png", 460, 300, dialog);
    add("image/update/btn_close_nor.png", 79, 29, buttonDraw(ButtonState::Normal));
    add("image/update/warning_logo.png", 31, 27, warningTriangle);
    add("image/update/warning_logo2.png", 20, 20, [](int w, int h) { return roundBadge(w, h, QColor(0xFF, 0x25, 0x25), QStringLiteral("!")); });

    // about
    add("image/about/bkg_about.png", 436, 287, dialog);
    addButtonSet(list, QStringLiteral("image/about/btn_check"), 164, 29);

    return list;
}

// ------------------------------------------------------------ animations

QVector<QImage> spinnerFrames(int size)
{
    // Twelve dots on a ring; the bright head moves one dot per frame and
    // the tail fades towards the pale blue of the panels.
    const int dots = 12;
    // One frame is made per dot position. The frame after the last would equal the first, so the
    // sequence can repeat without a jump.
    QVector<QImage> frames;
    const QPointF c(size / 2.0, size / 2.0);
    // The ring radius and the largest dot add up to 43.8 percent of the size, less than half, so
    // the dots stay inside the frame.
    const qreal ring = size * 0.36;
    const qreal dot = size * 0.078;
    const QColor head = kBrand;
    const QColor tail(0xC8, 0xD6, 0xF1);
    for (int f = 0; f < dots; ++f) {
        QImage img = canvas(size, size);
        QPainter p(&img);
        prepare(p);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < dots; ++i) {
            // Adding dots keeps the left side positive, because % in C++ gives a negative result
            // for a negative operand. In frame 0, dot 0 has age 0, dot 11 has age 1 and dot 1 has
            // age 11, so the tail follows behind the head.
            const int age = (f - i + dots) % dots;  // 0 = head
            // Dividing by dots - 1 lets the fade run over the full range, with 0 at the head and
            // exactly 1 at the oldest dot.
            const qreal t = age / qreal(dots - 1);
            const QColor col(int(head.red() + (tail.red() - head.red()) * t),
                             int(head.green() + (tail.green() - head.green()) * t),
                             int(head.blue() + (tail.blue() - head.blue()) * t));
            // Starting at minus a quarter turn puts dot 0 at the top. As y grows downwards, rising
            // angles run clockwise, so dot 3 is on the right.
            const qreal a = -M_PI / 2 + 2 * M_PI * i / dots;
            // The dots also shrink along the tail, down to 70 percent of the head's radius.
            const qreal r = dot * (1.0 - 0.3 * t);
            p.setBrush(col);
            p.drawEllipse(QPointF(c.x() + ring * qCos(a), c.y() + ring * qSin(a)), r, r);
        }
        frames.append(img);
    }
    return frames;
}

QImage splashPicture()
{
    const int w = 640, h = 400;
    // This format has no transparency and the new image's pixels start out undefined, so the
    // gradient fill below has to cover the whole area before anything else is painted.
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    prepare(p);
    // Background: deep navy with a soft light pool behind the drive.
    QLinearGradient bg(0, 0, w, h);
    bg.setColorAt(0.0, QColor(0x05, 0x14, 0x3A));
    bg.setColorAt(0.6, QColor(0x0A, 0x2A, 0x70));
    bg.setColorAt(1.0, QColor(0x06, 0x1C, 0x50));
    p.fillRect(img.rect(), bg);
    // The light fades to nothing 230 px from its centre, which lies 5 px below the middle of the
    // drive.
    QRadialGradient pool(QPointF(215, 210), 230);
    pool.setColorAt(0.0, QColor(0x3F, 0x8F, 0xF0, 120));
    pool.setColorAt(1.0, QColor(0x3F, 0x8F, 0xF0, 0));
    p.fillRect(img.rect(), pool);
    // Fine diagonal light lines on the right.
    p.setPen(QPen(QColor(255, 255, 255, 10), 1.0));
    for (int i = 0; i < 14; ++i)
        p.drawLine(QPointF(380 + i * 22, h - 15), QPointF(520 + i * 22, 40));

    // The drive, slightly tilted.
    p.save();
    // Moving the origin before rotating makes the drive, whose body is centred on (0, 0), turn
    // about its own middle. The negative angle tilts it anticlockwise.
    p.translate(215, 205);
    p.rotate(-8);
    const QRectF body(-150, -95, 300, 190);
    // Shadow under the drive.
    for (int i = 14; i >= 1; --i) {
        // Fourteen faint layers shrink towards the body, offset 6 px right and 12 px down. Their
        // overlap makes the shadow densest near the drive, and the corner radius grows along with
        // the layer.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 9));
        p.drawRoundedRect(body.translated(6, 12).adjusted(-i, -i, i, i), 14 + i, 14 + i);
    }
    QLinearGradient shell(body.topLeft(), body.bottomRight());
    shell.setColorAt(0.0, QColor(0x3A, 0x40, 0x4E));
    shell.setColorAt(0.5, QColor(0x1C, 0x20, 0x29));
    shell.setColorAt(1.0, QColor(0x11, 0x14, 0x1A));
    p.setBrush(shell);
    p.setPen(QPen(QColor(0x5A, 0x62, 0x74), 1.5));
    p.drawRoundedRect(body, 14, 14);
    // Label plate.
    const QRectF plate = body.adjusted(22, 22, -22, -44);
    QLinearGradient label(plate.topLeft(), plate.bottomLeft());
    label.setColorAt(0.0, QColor(0x12, 0x4B, 0xC4));
    label.setColorAt(1.0, QColor(0x06, 0x2A, 0x80));
    p.setPen(Qt::NoPen);
    p.setBrush(label);
    p.drawRoundedRect(plate, 8, 8);
    emblem(p, QRectF(plate.left() + 18, plate.top() + 20, 34, 34));
    wordmark(p, QPointF(plate.left() + 62, plate.top() + 48), 30, Qt::white);
    text(p, QRectF(plate.left() + 18, plate.top() + 66, plate.width() - 36, 20), QStringLiteral("SOLID STATE DRIVE"),
         uiFont(13, QFont::Bold), QColor(0xBF, 0xD6, 0xFF), Qt::AlignLeft | Qt::AlignVCenter);
    p.setPen(QPen(QColor(0x3F, 0xC8, 0xF4), 2.0));
    p.drawLine(QPointF(plate.left() + 18, plate.bottom() - 18), QPointF(plate.left() + 110, plate.bottom() - 18));
    // Connector edge.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x0B, 0x0D, 0x12));
    // The strip spans x -110 to 20 in the drive's own coordinates. The fourteen contacts below run
    // from -104 to 12.2, so they stay inside it.
    p.drawRoundedRect(QRectF(body.left() + 40, body.bottom() - 14, 130, 10), 2, 2);
    p.setBrush(QColor(0xC9, 0xA2, 0x4A));
    for (int i = 0; i < 14; ++i)
        p.drawRect(QRectF(body.left() + 46 + i * 8.6, body.bottom() - 12, 4.4, 6));
    // Sheen across the top of the shell.
    QLinearGradient sheen(body.topLeft(), QPointF(body.left(), body.top() + 60));
    sheen.setColorAt(0.0, QColor(255, 255, 255, 40));
    sheen.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.setBrush(sheen);
    // The sheen has faded out 60 px below the top of the shell, while this shape ends at 70 px, so
    // its lower edge cannot be seen.
    p.drawRoundedRect(body.adjusted(2, 2, -2, -120), 12, 12);
    // Removes the shift and tilt, so the text that follows is upright and uses picture coordinates
    // again.
    p.restore();

    // Product line on the right.
    wordmark(p, QPointF(410, 178), 40, Qt::white);
    text(p, QRectF(410, 190, 220, 26), QStringLiteral("SSD"), uiFont(22, QFont::Bold), QColor(0x3F, 0xC8, 0xF4),
         Qt::AlignLeft | Qt::AlignVCenter);
    p.setPen(QPen(QColor(255, 255, 255, 60), 1.0));
    p.drawLine(QPointF(410, 226), QPointF(600, 226));
    text(p, QRectF(410, 234, 220, 22), QStringLiteral("Fast. Durable. Dependable."), uiFont(14),
         QColor(0xC5, 0xD7, 0xF7), Qt::AlignLeft | Qt::AlignVCenter);
    // The bottom strip stays dark and plain for the progress bar.
    p.fillRect(QRectF(0, h - 15, w, 15), QColor(0x04, 0x10, 0x2E));
    return img;
}

// ----------------------------------------------------------- guide figure

QImage mainWindowFigure(bool chinese, int selectedPage)
{
    // selectedPage indexes arrays without a check and must be 0 to 4. The table is built once
    // here, and each lookup searches it and renders the picture anew.
    const QVector<Picture> all = pictures();
    const auto find = [&all](const QString &path) {
        for (const Picture &pic : all)
            if (pic.path == path)
                return pic.draw(pic.width, pic.height);
        // An unknown path gives a null image, which leaves a blank spot when drawn. For the first
        // lookup that would be fatal to the whole figure, since the painter cannot start on a null
        // image.
        return QImage();
    };
    QImage img = find(QStringLiteral("image/main/bkg_Pelorin.png"));
    QPainter p(&img);
    prepare(p);
    p.drawImage(0, 0, find(QStringLiteral("image/main/LeftWidget.png")));
    p.drawImage(30, 25, find(QStringLiteral("image/main/KavroLogo.png")));
    // Top edges of the normal page buttons, in the order of the Page enum.
    const int normalY[] = {103, 195, 286, 377, 468};
    const QString tail = chinese ? QStringLiteral("_cn.png") : QStringLiteral(".png");
    p.save();
    // Limits the buttons to the left column. The selected picture is drawn from x -2 and is 152 px
    // wide, so without the clip its last 3 px would spill into the page area.
    p.setClipRect(0, 0, 147, 602);
    for (int i = 0; i < 5; ++i) {
        // The selected button is left out here and drawn after the loop, so that its tab and
        // shadow lie over its neighbours. With page 1 selected, its picture starts at y 176 while
        // the button above reaches down to 179.
        if (i == selectedPage)
            continue;
        p.drawImage(0, normalY[i],
                    find(QStringLiteral("image/main/main_%1_nor%2").arg(QLatin1String(kPageWords[i]), tail)));
    }
    // The offsets of -2 and -19 cancel the origin used inside the selected picture, so icon and
    // label stay in the place they have in the normal button.
    p.drawImage(-2, normalY[selectedPage] - 19,
                find(QStringLiteral("image/main/main_%1_pre%2").arg(QLatin1String(kPageWords[selectedPage]), tail)));
    p.restore();
    p.drawImage(179, 34, find(QStringLiteral("image/main/kavro_pelorin.png")));
    p.drawImage(810, 18, find(QStringLiteral("image/main/btnCloseNor23.png")));
    p.drawImage(768, 17, find(QStringLiteral("image/main/btnMiniNor23.png")));
    p.drawImage(725, 17, find(QStringLiteral("image/main/btnFreshNor23.png")));
    p.drawImage(677, 60, find(QStringLiteral("image/main/btn_about_nor.png")));
    p.drawImage(755, 60, find(QStringLiteral("image/main/btn_help_nor.png")));
    const QFont small = uiFont(17);
    text(p, QRectF(697, 55, 56, 26), chinese ? QString::fromUtf8("关于") : QStringLiteral("About"), small, kSky,
         Qt::AlignLeft | Qt::AlignVCenter);
    text(p, QRectF(776, 55, 56, 26), chinese ? QString::fromUtf8("帮助") : QStringLiteral("Help"), small, kSky,
         Qt::AlignLeft | Qt::AlignVCenter);
    // The drive page in outline: header, details panel and three panels.
    const QPointF page(147, 94);
    p.drawImage(page + QPointF(40, 1), find(QStringLiteral("image/drive/ssd_Logo.png")));
    p.drawImage(page + QPointF(121, 0), find(QStringLiteral("image/drive/bgk_combobox.png")));
    text(p, QRectF(page + QPointF(73, 2), QSizeF(48, 26)), chinese ? QString::fromUtf8("设备") : QStringLiteral("Drive"),
         uiFont(16), kBrand, Qt::AlignLeft | Qt::AlignVCenter);
    text(p, QRectF(page + QPointF(131, 0), QSizeF(230, 29)), QStringLiteral("Kavro KV550 512GB(C:)"), uiFont(14),
         kBrand, Qt::AlignLeft | Qt::AlignVCenter);
    p.drawImage(page + QPointF(546, 0), find(QStringLiteral("image/drive/btn_smart_nor.png")));
    text(p, QRectF(page + QPointF(546, 0), QSizeF(121, 29)), QStringLiteral("S.M.A.R.T."), uiFont(15, QFont::Bold),
         Qt::white);
    p.save();
    p.setOpacity(0.7);
    // Stretches the 242 px high picture to 268, with the 0.7 opacity set above standing for the
    // translucent way the panel is shown. The restore below returns to full opacity.
    p.drawImage(QRectF(page + QPointF(16, 35), QSizeF(654, 268)), find(QStringLiteral("image/drive/bkgDrive.png")));
    p.restore();
    const QPointF panel = page + QPointF(16, 35);
    p.drawImage(panel + QPointF(36, 22), find(QStringLiteral("image/child/ssdLogo20.png")));
    text(p, QRectF(panel + QPointF(60, 18), QSizeF(300, 24)), QStringLiteral("Kavro KV550 512GB"),
         uiFont(18, QFont::Bold), kBrand, Qt::AlignLeft | Qt::AlignVCenter);
    const char *const rowsEn[] = {"Serial Number:", "FW Version:", "Interface:", "Capacity:", "Undistributed:",
                                  "Written Bytes:"};
    const char *const rowsZh[] = {"序列号：", "固件版本：", "接口：", "容量：", "未分配：", "已写入字节总计："};
    const char *const values[] = {"KV2310A00417", "2.1.4.1S", "SATA/600", "476GB", "0.0GB", "3812GB"};
    for (int i = 0; i < 6; ++i) {
        // Fills two columns of three rows: the first three entries at x 64, the others at x 404.
        // Entry 4 therefore lands at (404, 105), in the second row of the right column.
        const QPointF at = panel + QPointF(i < 3 ? 64 : 404, 64 + (i % 3) * 41);
        const QString cap = QString::fromUtf8(chinese ? rowsZh[i] : rowsEn[i]);
        const QFont f = uiFont(15);
        // The caption is measured so that the value can follow 4 px after it, whatever the
        // language and length.
        const qreal cw = QFontMetricsF(f).horizontalAdvance(cap);
        text(p, QRectF(at, QSizeF(cw + 2, 22)), cap, f, kBrand, Qt::AlignLeft | Qt::AlignVCenter);
        text(p, QRectF(at + QPointF(cw + 4, 0), QSizeF(160, 22)), QString::fromUtf8(values[i]), f, kMuted,
             Qt::AlignLeft | Qt::AlignVCenter);
    }
    p.drawImage(panel + QPointF(43, 193), find(QStringLiteral("image/drive/bgkProgressBar.png")));
    // Fills 38 percent of the 287 px track, about 109 px. It starts 1 px in and is 16 px high,
    // which leaves a 1 px rim of the 18 px high track above and below.
    p.fillRect(QRectF(panel + QPointF(44, 194), QSizeF(287 * 0.38, 16)), kBrand);
    p.drawImage(panel + QPointF(353, 193), find(QStringLiteral("image/drive/usedRect20.png")));
    p.drawImage(panel + QPointF(476, 193), find(QStringLiteral("image/drive/avaiRect20.png")));
    // Rendered once before the loop, since each lookup would paint the same panel again.
    const QImage sub = find(QStringLiteral("image/drive/bgkSubWidget.png"));
    const qreal xs[] = {16, 236, 456};
    for (int i = 0; i < 3; ++i) {
        const QPointF at = page + QPointF(xs[i], 285);
        p.save();
        // Keeps the panels within the page area. They start at y 379 and are 227 px high, so they
        // would otherwise reach y 606 in a window 602 px high.
        p.setClipRect(QRectF(147, 94, 704, 508));
        p.drawImage(at, sub);
        if (i == 0) {
            p.drawImage(at + QPointF(47, 23), find(QStringLiteral("image/drive/health_good.png")));
        } else {
            const QRectF ring(at + QPointF(47, 21), QSizeF(140, 140));
            p.setPen(Qt::NoPen);
            p.setBrush(i == 1 ? QColor(196, 242, 223) : QColor(169, 214, 241));
            p.drawEllipse(ring);
            p.setBrush(i == 1 ? QColor(97, 219, 170) : QColor(61, 173, 255));
            const int span = i == 1 ? 92 : 35;
            // Angles are in sixteenths of a degree: the start is at twelve o'clock and the
            // negative span runs clockwise. Multiplying before dividing keeps the integer result
            // accurate: 35 gives -2016, which is 126 degrees.
            p.drawPie(ring, 90 * 16, -span * 360 * 16 / 100);
            p.setBrush(QColor(0xF7, 0xF7, 0xF7));
            // Covers the middle of the pie and so turns it into a ring 21 px thick. Both circles
            // share the centre (117, 91) within the panel.
            p.drawEllipse(QRectF(at + QPointF(68, 42), QSizeF(98, 98)));
            const QImage centre = find(i == 1 ? QStringLiteral("image/drive/heart.png")
                                              : QStringLiteral("image/drive/round.png"));
            // The two offsets differ because the heart is 45 x 39 and the disc 54 x 54; each
            // brings its picture close to the ring's centre. The white text is drawn afterwards to
            // lie on top.
            p.drawImage(at + QPointF(46, 20) + (i == 1 ? QPointF(48, 55) : QPointF(45, 46)), centre);
            text(p, QRectF(at + QPointF(68, 42), QSizeF(98, 98)), i == 1 ? QStringLiteral("92%")
                                                                           : QString::fromUtf8("35℃"),
                 uiFont(17, QFont::Bold), Qt::white);
        }
        p.restore();
    }
    return img;
}
