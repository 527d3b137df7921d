/*
 * Turns a list of equally sized images into the bytes of a looping GIF, built in memory. encode()
 * reduces each frame to opaque or transparent pixels, has indexFrames() choose one palette over
 * all frames, then streams header, loop extension and frames through giflib, whose output reaches
 * the returned QByteArray through appendBytes(). Palette index 0 stays transparent throughout:
 * colours are numbered from 0 while they are collected, then shifted by one in both the pixels and
 * the colour map. An empty result stands for no frames or a failed step.
 */
#include "gifwriter.h"

#include <QHash>
#include <algorithm>
#include <gif_lib.h>

namespace gif {
namespace {

constexpr int kTransparent = 0;  // palette index kept free for transparency
// A GIF colour map has at most 256 entries; index 0 is taken, which leaves 255.
constexpr int kMaxColours = 255;

// Pixels of one frame after matting: 0 for transparent, else 0xFF000000|rgb.
QVector<QRgb> matted(const QImage &frame, QRgb matte)
{
    // Format_ARGB32 is not premultiplied, so mix() can weight the channels by alpha itself, and
    // each pixel is one QRgb, which the cast below relies on.
    const QImage img = frame.convertToFormat(QImage::Format_ARGB32);
    QVector<QRgb> out;
    out.reserve(img.width() * img.height());
    for (int y = 0; y < img.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = line[x];
            const int a = qAlpha(c);
            if (a < 128) {
                out.append(0);
                continue;
            }
            // Adding 127 rounds to nearest: black at alpha 128 over white gives (0 + 255 * 127 +
            // 127) / 255 = 127. qRgb() sets the alpha byte, so opaque black is 0xFF000000 and
            // cannot be mistaken for the transparent 0.
            const auto mix = [a](int fg, int bg) { return (fg * a + bg * (255 - a) + 127) / 255; };
            out.append(qRgb(mix(qRed(c), qRed(matte)), mix(qGreen(c), qGreen(matte)), mix(qBlue(c), qBlue(matte))));
        }
    }
    return out;
}

// One palette for all frames, index 0 left for transparency. The opaque
// pixels of every frame are indexed together: exactly when they have few
// enough colours, through the library's quantizer otherwise.
bool indexFrames(const QVector<QVector<QRgb>> &pixels, QVector<QRgb> *palette,
                 QVector<QVector<GifByteType>> *indexed)
{
    QVector<QRgb> opaque;
    QHash<QRgb, int> seen;
    for (const QVector<QRgb> &frame : pixels)
        for (QRgb c : frame)
            if (c != 0) {
                // This order, frame by frame and pixel by pixel, must match the loop that reads
                // opaqueIndex back through next.
                opaque.append(c);
                seen.insert(c, 0);
            }
    QVector<GifByteType> opaqueIndex(opaque.size());
    if (seen.size() <= kMaxColours) {
        *palette = seen.keys().toVector();
        // QHash order can differ between runs; sorting gives the same frames the same palette.
        std::sort(palette->begin(), palette->end());
        for (int i = 0; i < palette->size(); ++i)
            seen[palette->at(i)] = i;
        for (int i = 0; i < opaque.size(); ++i)
            opaqueIndex[i] = GifByteType(seen.value(opaque[i]));
    } else {
        QVector<GifByteType> r(opaque.size()), g(opaque.size()), b(opaque.size());
        for (int i = 0; i < opaque.size(); ++i) {
            r[i] = GifByteType(qRed(opaque[i]));
            g[i] = GifByteType(qGreen(opaque[i]));
            b[i] = GifByteType(qBlue(opaque[i]));
        }
        // Goes in as the largest palette allowed and comes back as the number of entries made.
        int size = kMaxColours;
        GifColorType map[256];
        if (GifQuantizeBuffer(unsigned(opaque.size()), 1, &size, r.data(), g.data(), b.data(),
                              opaqueIndex.data(), map) != GIF_OK)
            return false;
        palette->clear();
        for (int i = 0; i < size; ++i)
            palette->append(qRgb(map[i].Red, map[i].Green, map[i].Blue));
    }
    int next = 0;
    indexed->clear();
    for (const QVector<QRgb> &frame : pixels) {
        QVector<GifByteType> line(frame.size());
        // Transparent pixels have no entry in opaqueIndex, so they must not advance next. The
        // shift turns entry 0 into index 1 and entry 254 into 255, which still fits a byte.
        for (int i = 0; i < frame.size(); ++i)
            line[i] = frame[i] == 0 ? GifByteType(kTransparent) : GifByteType(opaqueIndex[next++] + 1);
        indexed->append(line);
    }
    return true;
}

// giflib's write callback: UserData is the QByteArray given to EGifOpen(), and returning less than
// length would count as a write error.
int appendBytes(GifFileType *file, const GifByteType *data, int length)
{
    static_cast<QByteArray *>(file->UserData)->append(reinterpret_cast<const char *>(data), length);
    return length;
}

}  // namespace

QByteArray encode(const QVector<QImage> &frames, int delayMs, QRgb matte)
{
    if (frames.isEmpty())
        return QByteArray();
    const int w = frames[0].width();
    const int h = frames[0].height();

    QVector<QVector<QRgb>> pixels;
    for (const QImage &f : frames)
        pixels.append(matted(f, matte));
    QVector<QRgb> palette;
    QVector<QVector<GifByteType>> indexed;
    if (!indexFrames(pixels, &palette, &indexed))
        return QByteArray();

    QByteArray out;
    int error = 0;
    GifFileType *file = EGifOpen(&out, appendBytes, &error);
    if (!file)
        return QByteArray();
    // giflib accepts only powers of two here, so the map is always full size. With 3 colours,
    // indices 1 to 3 are used and 4 to 255 are black filler.
    ColorMapObject *map = GifMakeMapObject(256, nullptr);
    bool ok = map != nullptr;
    if (ok) {
        for (int i = 0; i < 256; ++i) {
            const QRgb c = (i == kTransparent) ? matte : (i - 1 < palette.size() ? palette[i - 1] : qRgb(0, 0, 0));
            map->Colors[i] = GifColorType{GifByteType(qRed(c)), GifByteType(qGreen(c)), GifByteType(qBlue(c))};
        }
        // Must precede EGifPutScreenDesc(), which writes the version into the header.
        EGifSetGifVersion(file, true);
        ok = EGifPutScreenDesc(file, w, h, 8, kTransparent, map) == GIF_OK;
    }
    // Loop for ever.
    static const GifByteType kLoopApp[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static const GifByteType kLoopForever[] = {0x01, 0x00, 0x00};
    ok = ok && EGifPutExtensionLeader(file, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(file, sizeof kLoopApp, kLoopApp) == GIF_OK &&
         EGifPutExtensionBlock(file, sizeof kLoopForever, kLoopForever) == GIF_OK &&
         EGifPutExtensionTrailer(file) == GIF_OK;

    // Restore to background after each frame, so the transparent areas of
    // the next frame show the surface again.
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_BACKGROUND;
    // GIF delays count hundredths of a second: 44 ms becomes 4, 45 ms becomes 5.
    control.DelayTime = (delayMs + 5) / 10;
    control.TransparentColor = kTransparent;
    GifByteType controlBytes[4];
    EGifGCBToExtension(&control, controlBytes);
    for (int f = 0; ok && f < indexed.size(); ++f) {
        ok = EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, sizeof controlBytes, controlBytes) == GIF_OK &&
             EGifPutImageDesc(file, 0, 0, w, h, false, nullptr) == GIF_OK;
        for (int y = 0; ok && y < h; ++y)
            ok = EGifPutLine(file, indexed[f].data() + y * w, w) == GIF_OK;
    }
    // Runs after a failed step too, because it releases file. It also writes the GIF trailer, so
    // out is complete only from here on.
    if (EGifCloseFile(file, &error) != GIF_OK)
        ok = false;
    GifFreeMapObject(map);
    return ok ? out : QByteArray();
}

}  // namespace gif
