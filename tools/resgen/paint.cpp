/*
 * Supplies the shared drawing parts of the generated pictures: the palette, fonts, transparent
 * canvases, window and control backgrounds, line glyphs, closed outlines and the maker's mark. The
 * background functions return a finished image, built from canvas, prepare and often softShadow
 * and card, while the glyph functions draw into a painter the caller has set up. Glyphs scale with
 * the rectangle they are given and put the painter's state back before they return. The one piece
 * of shared state is the font family, which has to be set before text is drawn.
 */
#include "paint.h"

#include <QLinearGradient>
#include <QPolygonF>
#include <QRadialGradient>
#include <QtMath>

namespace paint {

// Some drawing code repeats these values as literals: softShadow uses the numbers of kNavy with
// its own alpha, and the normal button ends in those of kBrand. A change here does not reach those
// places.
const QColor kNavyDeep(0x06, 0x1A, 0x47);
const QColor kNavy(0x0B, 0x2D, 0x78);
const QColor kBrand(0x00, 0x3C, 0xA6);
const QColor kBlue(0x1F, 0x63, 0xD6);
const QColor kSky(0x30, 0xA7, 0xFF);
const QColor kCyan(0x3F, 0xC8, 0xF4);
const QColor kMuted(0x58, 0x73, 0xBA);
const QColor kPage(0xF3, 0xF6, 0xFC);
const QColor kCardEdge(0xC9, 0xD6, 0xEE);
const QColor kTrack(0xE3, 0xEA, 0xF7);
const QColor kGood(0x22, 0xA8, 0x6E);
const QColor kCaution(0xF0, 0x8A, 0x12);
const QColor kBad(0xD9, 0x2B, 0x2B);

namespace {
// Empty until setFontFamily is called; uiFont would then ask for a font with no family name and
// get whatever the platform picks.
QString g_family;
}

void setFontFamily(const QString &family) { g_family = family; }
QString fontFamily() { return g_family; }

// Sizes are rounded to whole pixels, so 12.5 gives 13. The lower bound of 1 is there because a
// pixel size of zero or less is not valid for a font: 0.3 rounds to 0 and is raised to 1.
QFont uiFont(qreal pixelSize, int weight)
{
    QFont f(g_family);
    f.setPixelSize(qMax(1, qRound(pixelSize)));
    f.setWeight(weight);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

// The fill is needed because a new QImage holds undefined pixels, and what a picture leaves
// undrawn has to stay transparent.
QImage canvas(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

void prepare(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

QPainterPath rounded(const QRectF &r, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// Rounds the two left corners and keeps the right ones square. Angles run counter-clockwise from
// three o'clock, so the first arc goes from the top (90) to the left (180) and the second from the
// left to the bottom (270). The radius may be at most half the height, or the arcs would overlap.
QPainterPath roundedLeft(const QRectF &r, qreal radius)
{
    QPainterPath path;
    const qreal d = radius * 2;
    path.moveTo(r.right(), r.top());
    path.lineTo(r.left() + radius, r.top());
    path.arcTo(QRectF(r.left(), r.top(), d, d), 90, 90);
    path.lineTo(r.left(), r.bottom() - radius);
    path.arcTo(QRectF(r.left(), r.bottom() - d, d, d), 180, 90);
    path.lineTo(r.right(), r.bottom());
    path.closeSubpath();
    return path;
}

// Builds the shadow from one-pixel outlines, drawn from the outermost inwards. Strength grows with
// the square of the closeness to the card: with spread 4 and alpha 40 the four rings get alpha 1,
// 6, 14 and 25. A spread of 0 draws nothing.
void softShadow(QPainter &p, const QRectF &r, qreal radius, int spread, int alpha)
{
    p.save();
    p.setBrush(Qt::NoBrush);
    for (int i = spread; i >= 1; --i) {
        const qreal t = 1.0 - qreal(i) / (spread + 1);
        QColor c(0x0B, 0x2D, 0x78, int(alpha * t * t));
        p.setPen(QPen(c, 1.0));
        // Top and bottom are both moved one pixel down, so the shadow falls slightly below the
        // card. The outermost ring therefore reaches spread + 1 pixels under the rectangle but
        // just spread - 1 above it.
        const QRectF rr = r.adjusted(-i + 0.5, -i + 1.5, i - 0.5, i + 0.5);
        p.drawRoundedRect(rr, radius + i, radius + i);
    }
    p.restore();
}

// With flat set, both gradient stops are white. The half-pixel inset puts the one-pixel border on
// whole pixels just inside the rectangle; without it the line would blur over two.
void card(QPainter &p, const QRectF &r, qreal radius, bool flat)
{
    p.save();
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0.0, QColor(0xFF, 0xFF, 0xFF));
    g.setColorAt(1.0, flat ? QColor(0xFF, 0xFF, 0xFF) : QColor(0xF7, 0xF9, 0xFE));
    p.setPen(QPen(kCardEdge, 1.0));
    p.setBrush(g);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.restore();
}

// The margin is both the transparent rim round the card and the spread of the shadow drawn in it.
// Width and height have to exceed twice the margin for a card to remain. The order matters: the
// shadow lies under the card, and wash and stripe are painted on top of it.
QImage dialogBackground(int w, int h, int margin)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    prepare(p);
    const QRectF r(margin, margin, w - 2 * margin, h - 2 * margin);
    const qreal radius = 12;
    softShadow(p, r, radius, margin, 60);
    card(p, r, radius);

    // Light wash behind the title line.
    p.save();
    // One pixel inside the card and with a radius one smaller, so the wash and the stripe follow
    // the round corners and leave the border visible.
    p.setClipPath(rounded(r.adjusted(1, 1, -1, -1), radius - 1));
    // The gradient is as tall as the filled strip, 64 pixels, and ends in the same colour at alpha
    // 0, so the strip has no visible lower edge.
    QLinearGradient wash(0, r.top(), 0, r.top() + 64);
    wash.setColorAt(0.0, QColor(0xE6, 0xEF, 0xFD));
    wash.setColorAt(1.0, QColor(0xE6, 0xEF, 0xFD, 0));
    p.fillRect(QRectF(r.left(), r.top(), r.width(), 64), wash);
    // Accent stripe along the top edge.
    QLinearGradient stripe(r.topLeft(), r.topRight());
    stripe.setColorAt(0.0, kBrand);
    stripe.setColorAt(0.6, kBlue);
    stripe.setColorAt(1.0, kCyan);
    // Painted after the wash, which would otherwise tint it.
    p.fillRect(QRectF(r.left(), r.top(), r.width(), 4), stripe);
    p.restore();

    // The maker's mark, faint, where no dialog places a widget.
    p.save();
    p.setOpacity(0.16);
    const qreal markH = 13;
    const QFont f = uiFont(markH, QFont::Bold);
    QFontMetricsF fm(f);
    // The factor 1.08 mirrors the 108 percent letter spacing set in wordmark. The two have to
    // change together, or the mark no longer ends 16 pixels from the card's right edge.
    const qreal tw = fm.horizontalAdvance(QStringLiteral("KAVRO")) * 1.08;
    const qreal x = r.right() - 16 - tw;
    const qreal y = r.bottom() - 14;
    // A square of 13 pixels that ends 5 pixels before the text and reaches one pixel below the
    // baseline. The opacity set above also applies inside emblem and wordmark, since a saved
    // painter state keeps it.
    emblem(p, QRectF(x - markH - 5, y - markH + 1, markH, markH));
    wordmark(p, QPointF(x, y), markH, kBrand);
    p.restore();
    return img;
}

QImage panelBackground(int w, int h, int mx, int myTop, int myBottom, qreal radius, bool flat)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    prepare(p);
    const QRectF r(mx, myTop, w - 2 * mx, h - myTop - myBottom);
    // The spread is held to the side margin so that the rings are not cut off at the left and
    // right: a margin of 2 gives two rings, a margin of 0 none.
    softShadow(p, r, radius, qMin(mx, 4), 40);
    card(p, r, radius, flat);
    return img;
}

QImage button(int w, int h, ButtonState state)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    prepare(p);
    // Pixel centres lie at half coordinates, so this outline covers the outer pixel row and column
    // exactly and stays sharp.
    const QRectF r(0.5, 0.5, w - 1, h - 1);
    // A quarter of the height on low buttons, at most 5: a height of 12 gives 3, and from 20
    // upwards the radius stays at 5.
    const qreal radius = qMin<qreal>(5, h / 4.0);
    QLinearGradient g(0, 0, 0, h);
    QColor edge;
    switch (state) {
    case ButtonState::Normal:
        g.setColorAt(0.0, QColor(0x23, 0x66, 0xD8));
        g.setColorAt(1.0, QColor(0x00, 0x3C, 0xA6));
        edge = QColor(0x00, 0x34, 0x92);
        break;
    case ButtonState::Hover:
        g.setColorAt(0.0, QColor(0x3F, 0x84, 0xF0));
        g.setColorAt(1.0, QColor(0x0C, 0x52, 0xC8));
        edge = QColor(0x0A, 0x47, 0xAE);
        break;
    // Here the gradient runs from dark to slightly lighter, against the direction of the other two
    // states, so the button looks pushed in.
    case ButtonState::Pressed:
        g.setColorAt(0.0, QColor(0x00, 0x2C, 0x80));
        g.setColorAt(1.0, QColor(0x00, 0x36, 0x98));
        edge = QColor(0x00, 0x26, 0x70);
        break;
    }
    p.setPen(QPen(edge, 1.0));
    p.setBrush(g);
    p.drawRoundedRect(r, radius, radius);
    // Top highlight gives the normal and hover pictures a slight bevel;
    // the pressed one gets an inner shade instead.
    p.setBrush(Qt::NoBrush);
    // At y 1.5 the line fills the pixel row directly under the border, and it starts and ends one
    // radius from the sides to stay clear of the round corners.
    if (state == ButtonState::Pressed) {
        p.setPen(QPen(QColor(0, 0, 0, 40), 1.0));
        p.drawLine(QPointF(radius, 1.5), QPointF(w - radius, 1.5));
    } else {
        p.setPen(QPen(QColor(255, 255, 255, 70), 1.0));
        p.drawLine(QPointF(radius, 1.5), QPointF(w - radius, 1.5));
    }
    return img;
}

// Draws the frame and fill alone; an arrow is not part of this picture.
QImage comboBox(int w, int h)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    prepare(p);
    const QRectF r(0.5, 0.5, w - 1, h - 1);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0.0, QColor(0xFF, 0xFF, 0xFF));
    g.setColorAt(1.0, QColor(0xF2, 0xF6, 0xFD));
    p.setPen(QPen(QColor(0x9F, 0xB5, 0xDD), 1.0));
    p.setBrush(g);
    p.drawRoundedRect(r, 4, 4);
    return img;
}

// The darker end of the gradient is at the top, which makes the track look sunken.
QImage progressTrack(int w, int h)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    prepare(p);
    const QRectF r(0.5, 0.5, w - 1, h - 1);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0.0, QColor(0xDA, 0xE3, 0xF4));
    g.setColorAt(1.0, QColor(0xEC, 0xF1, 0xFA));
    p.setPen(QPen(QColor(0xB4, 0xC6, 0xE6), 1.0));
    p.setBrush(g);
    p.drawRoundedRect(r, 3, 3);
    return img;
}

// Round caps reach half a pen width past the end points, so glyphs drawn to the edge of their
// rectangle stick out by that much. Callers have to leave room for it.
static QPen glyphPen(const QColor &c, qreal width)
{
    QPen pen(c, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

void glyphClose(QPainter &p, const QRectF &r, const QColor &c, qreal width)
{
    p.save();
    p.setPen(glyphPen(c, width));
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
    p.restore();
}

void glyphMinimise(QPainter &p, const QRectF &r, const QColor &c, qreal width)
{
    p.save();
    p.setPen(glyphPen(c, width));
    const qreal y = r.center().y();
    p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    p.restore();
}

// The rectangle has to be square: the arc follows both sides, but the head is placed on a circle
// taken from the width.
void glyphRefresh(QPainter &p, const QRectF &r, const QColor &c, qreal width)
{
    // A clockwise arrow round a circle, open at the upper right, with the
    // head at the end of the arc pointing on, clockwise.
    p.save();
    p.setPen(glyphPen(c, width));
    p.setBrush(Qt::NoBrush);
    const qreal startDeg = 40;
    // QPainter counts in sixteenths of a degree, counter-clockwise from three o'clock. The arc
    // runs from 65 to 340 degrees and leaves a gap of 85 degrees, where the head sits at 52.
    p.drawArc(r, int((startDeg + 25) * 16), int(275 * 16));
    const QPointF o = r.center();
    const qreal rad = r.width() / 2;
    const qreal a = qDegreesToRadians(startDeg + 12);
    // The sine is subtracted because y grows downwards on the screen while the angles count
    // upwards.
    const QPointF at(o.x() + rad * qCos(a), o.y() - rad * qSin(a));
    const QPointF along(qSin(a), qCos(a));    // clockwise tangent, screen axes
    const QPointF out(qCos(a), -qSin(a));     // away from the centre
    // The head grows with the glyph but keeps a minimum for thick pens. For a rectangle 20 wide
    // and a pen of 2, s is 8.4: the tip lies 4.6 ahead of the centre point and the base 2.9 behind
    // it, 8.4 wide.
    const qreal s = qMax(width * 1.9, r.width() * 0.42);
    QPainterPath head;
    head.moveTo(at + along * (s * 0.55));
    head.lineTo(at - along * (s * 0.35) + out * (s * 0.5));
    head.lineTo(at - along * (s * 0.35) - out * (s * 0.5));
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(head);
    p.restore();
}

void glyphCheck(QPainter &p, const QRectF &r, const QColor &c, qreal width)
{
    p.save();
    p.setPen(glyphPen(c, width));
    QPainterPath path;
    path.moveTo(r.left(), r.top() + r.height() * 0.55);
    path.lineTo(r.left() + r.width() * 0.38, r.bottom());
    path.lineTo(r.right(), r.top());
    // drawPath fills an open path as if it were closed, so without this a brush set by the caller
    // would turn the tick into a solid triangle. The chevrons need it for the same reason.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
}

void glyphChevronDown(QPainter &p, const QRectF &r, const QColor &c, qreal width)
{
    p.save();
    p.setPen(glyphPen(c, width));
    QPainterPath path;
    path.moveTo(r.topLeft());
    path.lineTo(r.center().x(), r.bottom());
    path.lineTo(r.topRight());
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
}

void glyphChevronUp(QPainter &p, const QRectF &r, const QColor &c, qreal width)
{
    p.save();
    p.setPen(glyphPen(c, width));
    QPainterPath path;
    path.moveTo(r.bottomLeft());
    path.lineTo(r.center().x(), r.top());
    path.lineTo(r.bottomRight());
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
}

void glyphSsd(QPainter &p, const QRectF &r, const QColor &c, qreal width)
{
    // A 2.5-inch drive seen from the top: body, label and the connector
    // edge at the bottom.
    p.save();
    p.setPen(glyphPen(c, width));
    p.setBrush(Qt::NoBrush);
    const qreal rad = qMin(r.width(), r.height()) * 0.14;
    p.drawRoundedRect(r, rad, rad);
    const qreal inset = r.width() * 0.2;
    const QRectF label(r.left() + inset, r.top() + r.height() * 0.18, r.width() - 2 * inset,
                       r.height() * 0.38);
    p.drawRect(label);
    const qreal y = r.bottom() - r.height() * 0.16;
    // The connector line is broken off-centre. With a pen of 2 the end points are 5 apart, and the
    // round caps leave 3 of that visible.
    p.drawLine(QPointF(r.left() + inset, y), QPointF(r.center().x() - width, y));
    p.drawLine(QPointF(r.center().x() + width * 1.5, y), QPointF(r.right() - inset, y));
    p.restore();
}

void glyphMigration(QPainter &p, const QRectF &r, const QColor &c, qreal width)
{
    // Two drives, the second lower right, with an arrow from the first.
    p.save();
    p.setPen(glyphPen(c, width));
    p.setBrush(Qt::NoBrush);
    // In a 100 by 100 rectangle the first drive covers x 0 to 42 and y 0 to 56, the second x 58 to
    // 100 and y 44 to 100. That leaves a clear column of 16 between them for the arrow.
    const qreal w = r.width() * 0.42;
    const qreal h = r.height() * 0.56;
    const QRectF a(r.left(), r.top(), w, h);
    const QRectF b(r.right() - w, r.bottom() - h, w, h);
    for (const QRectF &d : {a, b}) {
        p.drawRoundedRect(d, 2.5, 2.5);
        p.drawLine(QPointF(d.left() + w * 0.28, d.bottom() - h * 0.22),
                   QPointF(d.right() - w * 0.28, d.bottom() - h * 0.22));
    }
    const QPointF from(a.center().x(), a.bottom() + width * 1.4);
    const QPointF to(b.left() - width * 1.3, b.center().y());
    QPainterPath path;
    path.moveTo(from);
    // The control point lies straight below the start and level with the end, so the curve leaves
    // downwards and arrives horizontally. The two strokes of the arrow head rely on that
    // direction.
    path.quadTo(QPointF(from.x(), to.y()), to);
    p.drawPath(path);
    const qreal s = r.width() * 0.13;
    p.drawLine(to, to + QPointF(-s, -s));
    p.drawLine(to, to + QPointF(-s, s));
    p.restore();
}

void glyphFirmware(QPainter &p, const QRectF &r, const QColor &c, qreal width)
{
    p.save();
    p.setPen(glyphPen(c, width));
    p.setBrush(Qt::NoBrush);
    // Pin length is taken from the width for all four sides, so a square rectangle gives even
    // pins. At 100 by 100 the chip spans 16 to 84, with pins at 33, 50 and 67.
    const qreal pin = r.width() * 0.16;
    const QRectF chip = r.adjusted(pin, pin, -pin, -pin);
    p.drawRoundedRect(chip, 2.5, 2.5);
    for (int i = 0; i < 3; ++i) {
        const qreal t = chip.left() + chip.width() * (0.25 + 0.25 * i);
        const qreal u = chip.top() + chip.height() * (0.25 + 0.25 * i);
        p.drawLine(QPointF(t, r.top()), QPointF(t, chip.top()));
        p.drawLine(QPointF(t, chip.bottom()), QPointF(t, r.bottom()));
        p.drawLine(QPointF(r.left(), u), QPointF(chip.left(), u));
        p.drawLine(QPointF(chip.right(), u), QPointF(r.right(), u));
    }
    // Upward arrow inside the chip.
    const QPointF top(chip.center().x(), chip.top() + chip.height() * 0.22);
    const QPointF bottom(chip.center().x(), chip.bottom() - chip.height() * 0.22);
    p.drawLine(top, bottom);
    const qreal s = chip.width() * 0.22;
    p.drawLine(top, top + QPointF(-s, s));
    p.drawLine(top, top + QPointF(s, s));
    p.restore();
}

void glyphErase(QPainter &p, const QRectF &r, const QColor &c, qreal width)
{
    // A waste bin with a lid.
    p.save();
    p.setPen(glyphPen(c, width));
    p.setBrush(Qt::NoBrush);
    const qreal lidY = r.top() + r.height() * 0.2;
    p.drawLine(QPointF(r.left(), lidY), QPointF(r.right(), lidY));
    p.drawLine(QPointF(r.center().x() - r.width() * 0.16, r.top()),
               QPointF(r.center().x() + r.width() * 0.16, r.top()));
    QPainterPath bin;
    bin.moveTo(r.left() + r.width() * 0.12, lidY);
    bin.lineTo(r.left() + r.width() * 0.2, r.bottom());
    bin.lineTo(r.right() - r.width() * 0.2, r.bottom());
    bin.lineTo(r.right() - r.width() * 0.12, lidY);
    p.drawPath(bin);
    // The ribs stand at 36, 50 and 64 percent of the width, evenly about the centre, and stop
    // short of the lid and the floor.
    for (int i = 0; i < 3; ++i) {
        const qreal x = r.left() + r.width() * (0.36 + 0.14 * i);
        p.drawLine(QPointF(x, lidY + r.height() * 0.18), QPointF(x, r.bottom() - r.height() * 0.14));
    }
    p.restore();
}

void glyphGear(QPainter &p, const QRectF &r, const QColor &c, qreal width)
{
    p.save();
    p.setPen(glyphPen(c, width));
    p.setBrush(Qt::NoBrush);
    const QPointF o = r.center();
    const qreal outer = r.width() / 2;
    const qreal inner = outer * 0.74;
    const int teeth = 8;
    QPainterPath path;
    // Four points per tooth make 32 points, 11.25 degrees apart: two on the outer radius, then two
    // on the inner one, which gives flat tops with sloping sides. For a width of 20 the radii are
    // 10 and 7.4, and the hole has radius 3. The size comes from the width alone, so a square
    // rectangle is expected.
    for (int i = 0; i < teeth * 4; ++i) {
        const qreal a = (i / qreal(teeth * 4)) * 2 * M_PI;
        const int phase = i % 4;
        const qreal rad = (phase == 0 || phase == 1) ? outer : inner;
        const QPointF pt(o.x() + rad * qCos(a), o.y() + rad * qSin(a));
        if (i == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    path.closeSubpath();
    p.drawPath(path);
    p.drawEllipse(o, outer * 0.3, outer * 0.3);
    p.restore();
}

QPainterPath heartPath(const QRectF &r)
{
    // Two round lobes joined by their tangents to the point at the bottom.
    const qreal lobe = r.width() * 0.265;
    const QPointF left(r.left() + lobe, r.top() + lobe);
    const QPointF right(r.right() - lobe, r.top() + lobe);
    const QPointF tip(r.center().x(), r.bottom());
    // Finds where a line from the tip touches a lobe. Radius and tangent meet at a right angle, so
    // the touching point lies acos(lobe / dist) to either side of the direction to the tip, and
    // the flag picks the outer of the two. The tip has to lie outside the circle; otherwise acos
    // has no result.
    const auto tangent = [lobe, tip](const QPointF &c, bool outerLeft) {
        const QPointF d = tip - c;
        const qreal dist = qSqrt(d.x() * d.x() + d.y() * d.y());
        const qreal phi = qAtan2(d.y(), d.x());
        const qreal delta = qAcos(lobe / dist);
        const qreal a1 = phi + delta, a2 = phi - delta;
        const QPointF p1(c.x() + lobe * qCos(a1), c.y() + lobe * qSin(a1));
        const QPointF p2(c.x() + lobe * qCos(a2), c.y() + lobe * qSin(a2));
        return (p1.x() < p2.x()) == outerLeft ? p1 : p2;
    };
    QPainterPath path;
    path.addEllipse(left, lobe, lobe);
    path.addEllipse(right, lobe, lobe);
    QPolygonF body;
    // Fills the space between lobes and tip. In a 100 by 100 rectangle the lobes cross at about y
    // 14 and the polygon's middle point is at 26.5, so the notch stays open. The points run
    // clockwise like the ellipses; reversed, the overlaps would cancel out and become holes.
    body << tangent(left, true) << QPointF(left.x(), left.y() - lobe * 0.2) << QPointF(r.center().x(), left.y())
         << QPointF(right.x(), right.y() - lobe * 0.2) << tangent(right, false) << tip;
    path.addPolygon(body);
    // The default odd-even rule would leave holes where lobes and body overlap. Simplifying then
    // merges the three shapes into one outline, so a pen does not draw the inner edges.
    path.setFillRule(Qt::WindingFill);
    return path.simplified();
}

// Runs clockwise from the top centre, with straight sides between 12 and 45 percent of the height.
// The left half mirrors the right, as in 0.68 and 0.32 or 0.78 and 0.22, so these factors have to
// be changed in pairs to keep the shield even.
QPainterPath shieldPath(const QRectF &r)
{
    const qreal x = r.left(), y = r.top(), w = r.width(), h = r.height();
    QPainterPath path;
    path.moveTo(x + w * 0.5, y);
    path.cubicTo(x + w * 0.68, y + h * 0.1, x + w * 0.86, y + h * 0.12, x + w, y + h * 0.12);
    path.lineTo(x + w, y + h * 0.45);
    path.cubicTo(x + w, y + h * 0.72, x + w * 0.78, y + h * 0.9, x + w * 0.5, y + h);
    path.cubicTo(x + w * 0.22, y + h * 0.9, x, y + h * 0.72, x, y + h * 0.45);
    path.lineTo(x, y + h * 0.12);
    path.cubicTo(x + w * 0.14, y + h * 0.12, x + w * 0.32, y + h * 0.1, x + w * 0.5, y);
    path.closeSubpath();
    return path;
}

// The white strokes are 13 percent of the width but at least 1.2 pixels, so the letter stays
// visible in tiny sizes; the lower limit takes effect below a width of about 9.
void emblem(QPainter &p, const QRectF &r)
{
    p.save();
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0.0, kCyan);
    g.setColorAt(1.0, kBlue);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    const qreal rad = r.width() * 0.24;
    p.drawRoundedRect(r, rad, rad);
    // The "K": a stem and two strokes meeting left of the centre.
    QPen pen(Qt::white, qMax<qreal>(1.2, r.width() * 0.13));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    const qreal l = r.left() + r.width() * 0.32;
    const qreal t = r.top() + r.height() * 0.24;
    const qreal b = r.bottom() - r.height() * 0.24;
    const qreal mid = r.center().y();
    p.drawLine(QPointF(l, t), QPointF(l, b));
    // In a 100 by 100 square the stem stands at x 32, the upper arm runs from 36,50 to 74,24 and
    // the leg from 44,46 to 76,76. The leg starts within the thickness of the arm, so no gap shows
    // at the joint.
    p.drawLine(QPointF(l + r.width() * 0.04, mid), QPointF(r.right() - r.width() * 0.26, t));
    p.drawLine(QPointF(l + r.width() * 0.12, mid - r.height() * 0.04),
               QPointF(r.right() - r.width() * 0.24, b));
    p.restore();
}

// The point is the left end of the baseline, not a corner of the text, so the letters stand above
// it. dialogBackground relies on this and on the spacing of 108 percent when it places the mark.
void wordmark(QPainter &p, const QPointF &baseline, qreal pixelSize, const QColor &c)
{
    p.save();
    QFont f = uiFont(pixelSize, QFont::Bold);
    f.setLetterSpacing(QFont::PercentageSpacing, 108);
    p.setFont(f);
    p.setPen(c);
    p.drawText(baseline, QStringLiteral("KAVRO"));
    p.restore();
}

// The font and pen are set inside a saved state, so the caller's own settings survive the call.
void text(QPainter &p, const QRectF &r, const QString &s, const QFont &f, const QColor &c, int flags)
{
    p.save();
    p.setFont(f);
    p.setPen(c);
    p.drawText(r, flags, s);
    p.restore();
}

}  // namespace paint
