// Build-time generator of the program's resource tree: every picture, the
// two animations, the splash picture, the user guides, the language files,
// the firmware image, the toolkit configuration file and the two resource
// lists that the resource compiler turns into the bundles.
//
//   resgen --out DIR --font FILE [--bold-font FILE] --lang-dir DIR --update-tool FILE
//
// Runs with the offscreen platform; it needs no display.
#include "gifwriter.h"
#include "guides.h"
#include "langfiles.h"
#include "paint.h"
#include "pictures.h"
#include "resources/firmwareimage.h"

#include <QBuffer>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImageReader>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Absolute path of the output folder. main sets it before the first write, and outPath puts it in
// front of the relative names.
QString g_out;

// Does not return: callers carry on without a check of their own, as readFile does when the open
// fails. Files written before the fault stay in the output folder.
void fail(const QString &message)
{
    std::fprintf(stderr, "resgen: %s\n", qPrintable(message));
    std::exit(1);
}

// Creates the parent folders as well, so callers can name a file in a folder that does not exist
// yet.
QString outPath(const QString &relative)
{
    const QString path = g_out + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    return path;
}

void writeFile(const QString &relative, const QByteArray &bytes)
{
    QFile f(outPath(relative));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        fail(QStringLiteral("cannot write %1").arg(f.fileName()));
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read %1").arg(path));
    return f.readAll();
}

// Draws and saves the pictures in list order and adds their paths to files, from which main fills
// the bundle.
void writePictures(QStringList *files)
{
    QSet<QString> seen;
    for (const Picture &pic : pictures()) {
        // A second picture with the same path would overwrite the first on disk and put the same
        // alias into the bundle twice.
        if (seen.contains(pic.path))
            fail(QStringLiteral("picture %1 listed twice").arg(pic.path));
        seen.insert(pic.path);
        const QImage img = pic.draw(pic.width, pic.height);
        // A null image measures 0 by 0, so a draw function that returns nothing usable is caught
        // here too.
        if (img.size() != QSize(pic.width, pic.height))
            fail(QStringLiteral("picture %1 drawn at the wrong size").arg(pic.path));
        if (!img.save(outPath(pic.path), "PNG"))
            fail(QStringLiteral("cannot write %1").arg(pic.path));
        files->append(pic.path);
    }
}

// Writes one animation and reads it back through Qt's own GIF reader, so
// a fault in the encoder stops the build instead of showing a broken
// animation.
void writeAnimation(const QString &relative, int size, QStringList *files)
{
    const QVector<QImage> frames = spinnerFrames(size);
    const QByteArray data = gif::encode(frames, 80, qRgb(255, 255, 255));
    writeFile(relative, data);
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    int count = 0;
    QImage frame;
    while (reader.read(&frame)) {
        if (frame.size() != QSize(size, size))
            fail(QStringLiteral("%1: frame %2 has the wrong size").arg(relative).arg(count));
        const QImage want = frames[count].convertToFormat(QImage::Format_ARGB32);
        const QImage got = frame.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                // Just the transparency is compared, not the colours. A source alpha of 127 has to
                // decode as fully clear, and 128 as not clear.
                const bool clear = qAlpha(want.pixel(x, y)) < 128;
                if (clear != (qAlpha(got.pixel(x, y)) == 0))
                    fail(QStringLiteral("%1: frame %2 decodes wrongly at %3,%4").arg(relative).arg(count).arg(x).arg(y));
            }
        }
        ++count;
    }
    // The reader stops at the first frame it cannot decode, so a damaged or short stream shows up
    // as a count that is too low.
    if (count != frames.size())
        fail(QStringLiteral("%1: %2 of %3 frames decode").arg(relative).arg(count).arg(frames.size()));
    files->append(relative);
}

// Builds the image in memory in a fixed order: payload, header fields, then the two checksums over
// bytes that are already final. A field added to the header has to be written before the header
// checksum.
QByteArray firmwareImage()
{
    using namespace kavrofw;
    std::vector<unsigned char> img(kImageSize, 0);
    unsigned char *b = img.data();
    // Deterministic payload: a xorshift stream, so every build carries the
    // same bytes and the same checksum.
    uint32_t s = 0x4B564657u;
    // Four bytes are written per step, so the payload length has to be a multiple of four for the
    // last write to stay inside the image. The stream needs a seed other than zero, since zero
    // would repeat for ever.
    for (uint32_t i = kHeaderSize; i < kImageSize; i += 4) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        qToLittleEndian<quint32>(s, b + i);
    }
    // Both helpers store the low byte first whatever the byte order of the build machine, so the
    // image does not depend on where it is built.
    const auto put16 = [b](size_t at, uint16_t v) { qToLittleEndian<quint16>(v, b + at); };
    const auto put32 = [b](size_t at, uint32_t v) { qToLittleEndian<quint32>(v, b + at); };
    std::memcpy(b + kOffMagic, kMagic, 4);
    put16(kOffHeaderVersion, kHeaderVersion);
    put16(kOffHeaderSize, uint16_t(kHeaderSize));
    put32(kOffImageSize, kImageSize);
    put32(kOffPayloadOffset, kHeaderSize);
    put32(kOffPayloadSize, kPayloadSize);
    // Taken after the loop has filled the payload; a later change to those bytes would make this
    // value stale.
    put32(kOffPayloadCrc, crc32(b + kHeaderSize, kPayloadSize));
    std::memset(b + kOffFamily, 0, kTextField);
    // Copies the text without its terminator and without a length check, so it may not be longer
    // than kTextField. A shorter text is followed by zero bytes.
    std::memcpy(b + kOffFamily, kFamily, std::strlen(kFamily));
    std::memset(b + kOffVersion, 0, kTextField);
    std::memcpy(b + kOffVersion, kVersion, std::strlen(kVersion));
    put32(kOffBuildDate, kBuildDate);
    // Covers the bytes from the start up to this field, so the checksum does not include itself
    // and has to come last.
    put32(kOffHeaderCrc, crc32(b, kOffHeaderCrc));
    return QByteArray(reinterpret_cast<const char *>(b), int(img.size()));
}

// The two names are separate so that a bundle path can hold spaces or Chinese characters while the
// disk file has a plain name, and so that two aliases can share one file.
struct Entry {
    QString alias;  // path below ":/"
    QString file;   // path of the file, relative to the output folder
};

// The resource compiler resolves file paths against the folder of the list, so the list has to lie
// in the output folder itself for paths relative to that folder to work. Names are escaped because
// an ampersand or angle bracket would break the XML.
void writeQrc(const QString &relative, const QVector<Entry> &entries)
{
    QByteArray xml = "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/\">\n";
    for (const Entry &e : entries) {
        xml += "  <file alias=\"" + e.alias.toHtmlEscaped().toUtf8() + "\">" + e.file.toHtmlEscaped().toUtf8() +
               "</file>\n";
    }
    xml += "</qresource>\n</RCC>\n";
    writeFile(relative, xml);
}

}  // namespace

int main(int argc, char **argv)
{
    // The platform is chosen while the application object is constructed, so the variable has to
    // be set before that. A value from the caller's environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Build machines often run without a login session; give the toolkit
    // a private runtime folder rather than a warning on every build.
    QTemporaryDir runtimeDir;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtimeDir.isValid())
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
    QGuiApplication app(argc, argv);

    QCommandLineParser parser;
    parser.addOption({QStringLiteral("out"), QStringLiteral("Output folder."), QStringLiteral("dir")});
    parser.addOption({QStringLiteral("font"), QStringLiteral("The application font."), QStringLiteral("file")});
    parser.addOption({QStringLiteral("bold-font"), QStringLiteral("A bold face of the same family."), QStringLiteral("file")});
    parser.addOption({QStringLiteral("lang-dir"), QStringLiteral("Folder of the language sources."), QStringLiteral("dir")});
    parser.addOption({QStringLiteral("update-tool"), QStringLiteral("The built update tool."), QStringLiteral("file")});
    parser.process(app);
    for (const char *required : {"out", "font", "lang-dir", "update-tool"})
        if (!parser.isSet(QString::fromLatin1(required)))
            fail(QStringLiteral("--%1 is required").arg(QLatin1String(required)));
    // Made absolute once, so the paths built from it do not depend on the working directory.
    g_out = QDir(parser.value(QStringLiteral("out"))).absolutePath();
    QDir().mkpath(g_out);

    const QString fontFile = QFileInfo(parser.value(QStringLiteral("font"))).absoluteFilePath();
    // A font that fails to load gives the id -1, for which the family list is empty, so the one
    // check on families covers both cases.
    const int fontId = QFontDatabase::addApplicationFont(fontFile);
    const QStringList families = QFontDatabase::applicationFontFamilies(fontId);
    if (families.isEmpty())
        fail(QStringLiteral("the application font %1 does not load").arg(fontFile));
    // Has to come before the first picture, because the text in the pictures is drawn with this
    // family.
    paint::setFontFamily(families.first());
    if (parser.isSet(QStringLiteral("bold-font")))
        QFontDatabase::addApplicationFont(parser.value(QStringLiteral("bold-font")));

    QVector<Entry> bundle;
    QStringList pictureFiles;
    writePictures(&pictureFiles);
    writeAnimation(QStringLiteral("image/start/loading.gif"), 72, &pictureFiles);
    writeAnimation(QStringLiteral("image/update/loading.gif"), 43, &pictureFiles);
    if (!splashPicture().save(outPath(QStringLiteral("image/start/kavro_ssd_2.jpg")), "JPG", 92))
        fail(QStringLiteral("cannot write the splash picture"));
    pictureFiles.append(QStringLiteral("image/start/kavro_ssd_2.jpg"));
    // Sorting makes the order in the bundle depend on the paths alone, not on the order in which
    // the pictures were drawn.
    pictureFiles.sort();
    for (const QString &f : qAsConst(pictureFiles))
        bundle.append({f, f});

    QString error;
    // The second guide is not attempted when the first fails, so error still describes the one
    // that went wrong.
    if (!guides::writeGuide(outPath(QStringLiteral("doc/userguide-en.pdf")), false, &error) ||
        !guides::writeGuide(outPath(QStringLiteral("doc/userguide-zh.pdf")), true, &error))
        fail(error);
    bundle.append({QStringLiteral("doc/Kavro Pelorin UserGuide_A1.pdf"), QStringLiteral("doc/userguide-en.pdf")});
    bundle.append({QString::fromUtf8("doc/卡沃Pelorin 用户手册 A1.pdf"), QStringLiteral("doc/userguide-zh.pdf")});

    const QString langDir = parser.value(QStringLiteral("lang-dir"));
    // Both languages are built before either is written, so a fault in the Chinese source leaves
    // no new English file behind.
    const QByteArray english =
        lang::build(readFile(langDir + QStringLiteral("/English.lang.in")), false, &error);
    if (english.isEmpty())
        fail(QStringLiteral("English.lang.in: %1").arg(error));
    const QByteArray chinese =
        lang::build(readFile(langDir + QStringLiteral("/Simplified Chinese.lang.in")), true, &error);
    if (chinese.isEmpty())
        fail(QStringLiteral("Simplified Chinese.lang.in: %1").arg(error));
    writeFile(QStringLiteral("language/English.lang"), english);
    writeFile(QStringLiteral("language/SimplifiedChinese.lang"), chinese);
    bundle.append({QStringLiteral("language/English.lang"), QStringLiteral("language/English.lang")});
    bundle.append({QStringLiteral("language/Simplified Chinese.lang"), QStringLiteral("language/SimplifiedChinese.lang")});
    // A second alias for the English file; no further copy is written to disk.
    bundle.append({QStringLiteral("language/English.ini"), QStringLiteral("language/English.lang")});

    writeFile(QStringLiteral("fw/tarnwick.fw"), firmwareImage());
    writeFile(QStringLiteral("fw/quellan_nvme.exe"), readFile(parser.value(QStringLiteral("update-tool"))));
    bundle.append({QStringLiteral("fw/tarnwick.fw"), QStringLiteral("fw/tarnwick.fw")});
    bundle.append({QStringLiteral("fw/quellan_nvme.exe"), QStringLiteral("fw/quellan_nvme.exe")});

    // The font is not copied but listed where it lies: with output in /b/res and the font in
    // /b/fonts, the path starts with ../fonts.
    bundle.append({QStringLiteral("font/SourceHanSansCN Medium.ttf"), QDir(g_out).relativeFilePath(fontFile)});
    writeQrc(QStringLiteral("pelorin.qrc"), bundle);

    // The toolkit configuration: its own bundle, read when the application
    // object is created.
    writeFile(QStringLiteral("qt/etc/qt.conf"), QByteArray("[Platforms]\r\nWindowsArguments = dpiawareness=0\r\n"));
    // Kept apart from pelorin.qrc so that the configuration can be compiled and registered on its
    // own.
    writeQrc(QStringLiteral("qtconf.qrc"), {{QStringLiteral("qt/etc/qt.conf"), QStringLiteral("qt/etc/qt.conf")}});
    return 0;
}
