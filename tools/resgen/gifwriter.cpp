#include "gifwriter.h"

#include <QHash>
#include <algorithm>

namespace gif {
namespace {

constexpr int kTransparent = 0;  // palette index kept free for transparency
constexpr int kMaxColours = 255;

struct Counted {
    QRgb rgb;
    int count;
};

int channel(QRgb c, int ch)
{
    return ch == 0 ? qRed(c) : ch == 1 ? qGreen(c) : qBlue(c);
}

// Median cut: split the box with the widest channel range at its weighted
// median until the palette is full.
QVector<QRgb> medianCut(const QHash<QRgb, int> &histogram, int maxColours)
{
    QVector<QVector<Counted>> boxes(1);
    for (auto it = histogram.cbegin(); it != histogram.cend(); ++it)
        boxes[0].append({it.key(), it.value()});
    std::sort(boxes[0].begin(), boxes[0].end(), [](const Counted &a, const Counted &b) { return a.rgb < b.rgb; });
    while (boxes.size() < maxColours) {
        int best = -1, bestChannel = 0, bestRange = 0;
        for (int i = 0; i < boxes.size(); ++i) {
            if (boxes[i].size() < 2)
                continue;
            for (int ch = 0; ch < 3; ++ch) {
                int lo = 255, hi = 0;
                for (const Counted &c : boxes[i]) {
                    lo = std::min(lo, channel(c.rgb, ch));
                    hi = std::max(hi, channel(c.rgb, ch));
                }
                if (hi - lo > bestRange) {
                    bestRange = hi - lo;
                    best = i;
                    bestChannel = ch;
                }
            }
        }
        if (best < 0)
            break;
        QVector<Counted> box = boxes[best];
        std::stable_sort(box.begin(), box.end(), [bestChannel](const Counted &a, const Counted &b) {
            return channel(a.rgb, bestChannel) < channel(b.rgb, bestChannel);
        });
        qint64 total = 0;
        for (const Counted &c : box)
            total += c.count;
        qint64 run = 0;
        int cut = 1;
        for (int i = 0; i < box.size() - 1; ++i) {
            run += box[i].count;
            cut = i + 1;
            if (run * 2 >= total)
                break;
        }
        boxes[best] = box.mid(0, cut);
        boxes.append(box.mid(cut));
    }
    QVector<QRgb> palette;
    for (const QVector<Counted> &box : boxes) {
        qint64 r = 0, g = 0, b = 0, n = 0;
        for (const Counted &c : box) {
            r += qint64(qRed(c.rgb)) * c.count;
            g += qint64(qGreen(c.rgb)) * c.count;
            b += qint64(qBlue(c.rgb)) * c.count;
            n += c.count;
        }
        palette.append(qRgb(int((r + n / 2) / n), int((g + n / 2) / n), int((b + n / 2) / n)));
    }
    return palette;
}

// Pixels of one frame after matting: 0 for transparent, else 0xFF000000|rgb.
QVector<QRgb> matted(const QImage &frame, QRgb matte)
{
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
            const auto mix = [a](int fg, int bg) { return (fg * a + bg * (255 - a) + 127) / 255; };
            out.append(qRgb(mix(qRed(c), qRed(matte)), mix(qGreen(c), qGreen(matte)), mix(qBlue(c), qBlue(matte))));
        }
    }
    return out;
}

class BitWriter {
public:
    void put(int code, int bits)
    {
        acc |= quint32(code) << count;
        count += bits;
        while (count >= 8) {
            bytes.append(char(acc & 0xFF));
            acc >>= 8;
            count -= 8;
        }
    }
    QByteArray finish()
    {
        if (count > 0)
            bytes.append(char(acc & 0xFF));
        acc = 0;
        count = 0;
        return bytes;
    }

private:
    QByteArray bytes;
    quint32 acc = 0;
    int count = 0;
};

// Variable-length LZW as GIF uses it, with 8-bit pixels: clear code 256,
// end code 257, codes of 9 to 12 bits, a clear code when the table is full.
QByteArray lzw(const QVector<uchar> &pixels)
{
    const int clear = 256, end = 257;
    BitWriter out;
    QHash<quint32, int> table;
    int next = end + 1;
    int bits = 9;
    out.put(clear, bits);
    if (pixels.isEmpty()) {
        out.put(end, bits);
        return out.finish();
    }
    int prefix = pixels[0];
    for (int i = 1; i < pixels.size(); ++i) {
        const int k = pixels[i];
        const quint32 key = (quint32(prefix) << 8) | quint32(k);
        const auto it = table.constFind(key);
        if (it != table.constEnd()) {
            prefix = it.value();
            continue;
        }
        out.put(prefix, bits);
        if (next < 4096) {
            table.insert(key, next);
            // The decoder adds this entry one code later; it widens its
            // codes when its next free code reaches 2^bits.
            if (next == (1 << bits) && bits < 12)
                ++bits;
            ++next;
        } else {
            out.put(clear, bits);
            table.clear();
            next = end + 1;
            bits = 9;
        }
        prefix = k;
    }
    out.put(prefix, bits);
    // The decoder makes one more entry for the last code before it reads
    // the end code, and may widen for it.
    if (next < 4096 && next == (1 << bits) && bits < 12)
        ++bits;
    out.put(end, bits);
    return out.finish();
}

void putU16(QByteArray &b, int v)
{
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}

}  // namespace

QByteArray encode(const QVector<QImage> &frames, int delayMs, QRgb matte)
{
    if (frames.isEmpty())
        return QByteArray();
    const int w = frames[0].width();
    const int h = frames[0].height();

    QVector<QVector<QRgb>> pixels;
    QHash<QRgb, int> histogram;
    for (const QImage &f : frames) {
        pixels.append(matted(f, matte));
        for (QRgb c : pixels.last())
            if (c != 0)
                ++histogram[c];
    }
    QVector<QRgb> palette;
    if (histogram.size() <= kMaxColours) {
        palette = histogram.keys().toVector();
        std::sort(palette.begin(), palette.end());
    } else {
        palette = medianCut(histogram, kMaxColours);
    }
    QHash<QRgb, uchar> index;
    const auto lookup = [&](QRgb c) -> uchar {
        const auto it = index.constFind(c);
        if (it != index.constEnd())
            return it.value();
        int best = 0;
        int bestDist = INT_MAX;
        for (int i = 0; i < palette.size(); ++i) {
            const int dr = qRed(c) - qRed(palette[i]);
            const int dg = qGreen(c) - qGreen(palette[i]);
            const int db = qBlue(c) - qBlue(palette[i]);
            const int d = dr * dr + dg * dg + db * db;
            if (d < bestDist) {
                bestDist = d;
                best = i;
            }
        }
        const uchar v = uchar(best + 1);
        index.insert(c, v);
        return v;
    };

    QByteArray gif("GIF89a");
    putU16(gif, w);
    putU16(gif, h);
    gif.append(char(0xF7));  // global table of 256 entries, 8-bit colour resolution
    gif.append(char(kTransparent));
    gif.append(char(0));
    for (int i = 0; i < 256; ++i) {
        const QRgb c = (i == kTransparent) ? matte : (i - 1 < palette.size() ? palette[i - 1] : qRgb(0, 0, 0));
        gif.append(char(qRed(c)));
        gif.append(char(qGreen(c)));
        gif.append(char(qBlue(c)));
    }
    // Loop for ever.
    gif.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
    putU16(gif, 0);
    gif.append(char(0));

    const int delay = (delayMs + 5) / 10;
    for (const QVector<QRgb> &frame : pixels) {
        // Graphic control: restore to background after each frame, so the
        // transparent areas of the next frame show the surface again.
        gif.append("\x21\xF9\x04", 3);
        gif.append(char((2 << 2) | 1));
        putU16(gif, delay);
        gif.append(char(kTransparent));
        gif.append(char(0));
        gif.append(char(0x2C));
        putU16(gif, 0);
        putU16(gif, 0);
        putU16(gif, w);
        putU16(gif, h);
        gif.append(char(0));
        QVector<uchar> indexed;
        indexed.reserve(frame.size());
        for (QRgb c : frame)
            indexed.append(c == 0 ? uchar(kTransparent) : lookup(c));
        const QByteArray data = lzw(indexed);
        gif.append(char(8));
        for (int pos = 0; pos < data.size(); pos += 255) {
            const int n = std::min(255, int(data.size()) - pos);
            gif.append(char(n));
            gif.append(data.constData() + pos, n);
        }
        gif.append(char(0));
    }
    gif.append(char(0x3B));
    return gif;
}

}  // namespace gif
