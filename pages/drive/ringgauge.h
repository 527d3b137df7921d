#pragma once
// The ring both gauges of the drive page draw: a light ring, an arc of the
// strong colour for the value's share of the range, and an inner disc.
#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;
class QPalette;

namespace ringgauge {
// The rectangle of the ring and of the inner disc, in the gauge's frame
// (translated by origin()).
QPointF origin();
QRectF outerRect();
QRectF innerRect();
constexpr int innerSide = 98;

// The share of the range the value covers, 0..1.
double fraction(double value, double minimum, double maximum);

// Paints the ring, the arc and the inner disc; the painter is translated to
// the gauge's frame on return.
void paintRing(QPainter &painter, const QPalette &palette, double value, double minimum,
               double maximum, double startAngle, bool clockwise, const QColor &ringColour,
               const QColor &arcColour);

// The centre font: the 15 px bold application font scaled so that the
// widest text (that of the maximum) takes about half the inner disc.
QFont centreFont(const QString &widestText);
} // namespace ringgauge
