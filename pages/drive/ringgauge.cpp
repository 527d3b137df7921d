/*
 * Holds the geometry and drawing of a ring gauge. paintRing lays a full disc in the ring colour, a
 * wedge for the value over it and a smaller disc on top, so that only a ring remains visible.
 * centreFont sizes a font for the text inside.
 */
#include "pages/drive/ringgauge.h"

#include "app/fonthelper.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

namespace ringgauge {

QPointF origin() { return QPointF(46, 20); }
QRectF outerRect() { return QRectF(1, 1, 140, 140); }
QRectF innerRect() { return QRectF(22, 22, innerSide, innerSide); }

double fraction(double value, double minimum, double maximum)
{
    // The two bounds must differ, since their distance is the divisor.
    return (value - minimum) / (maximum - minimum);
}

void paintRing(QPainter &painter, const QPalette &palette, double value, double minimum,
               double maximum, double startAngle, bool clockwise, const QColor &ringColour,
               const QColor &arcColour)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The shift is not undone here; callers draw the centre in the same shifted coordinates.
    painter.translate(origin());
    const QRectF outer = outerRect();
    painter.fillRect(outer, Qt::white);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(ringColour, Qt::SolidPattern));
    painter.drawEllipse(outer);

    if (value != minimum) {
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        if (value == maximum) {
            path.addEllipse(outer);
        } else {
            // Qt counts angles counter-clockwise from three o'clock, so a start of -270 is twelve
            // o'clock and a clockwise sweep is negative. A value of 75 in 0 to 100 sweeps 270
            // degrees and ends at nine o'clock.
            const double sweep = 360.0 * fraction(value, minimum, maximum);
            path.moveTo(outer.center());
            path.arcTo(outer, startAngle, clockwise ? -sweep : sweep);
            path.lineTo(outer.center());
        }
        painter.setBrush(QBrush(arcColour, Qt::SolidPattern));
        painter.drawPath(path);
    }

    painter.setBrush(palette.brush(QPalette::Current, QPalette::AlternateBase));
    painter.drawEllipse(innerRect());
}

QFont centreFont(const QString &widestText)
{
    QFont font = FontHelper::instance()->font(15, 75);
    const double width = QFontMetricsF(font).horizontalAdvance(widestText);
    // Scales the text to about 0.49 of innerSide. If it measures half of innerSide at 20 pixels,
    // the new size is int(2 * 20 * 0.49) = 19. Empty text has width 0 and keeps the font unscaled.
    if (width > 0)
        font.setPixelSize(int(double(innerSide) / width * font.pixelSize() * 0.49));
    return font;
}

} // namespace ringgauge
