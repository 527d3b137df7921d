#pragma once
// The two loading animations as GIF89a: Qt reads GIF but cannot write it,
// so the frames go through giflib.
#include <QByteArray>
#include <QImage>
#include <QVector>

namespace gif {

// Encodes the frames (all the same size, any format with alpha) as one
// looping animation. Pixels below half opacity become transparent; the
// others are composed over `matte`, the colour of the surface the
// animation is shown on, so that antialiased edges blend into it.
QByteArray encode(const QVector<QImage> &frames, int delayMs, QRgb matte);

}  // namespace gif
