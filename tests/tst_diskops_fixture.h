/*
 * Builds small simulated machines, a JSON description plus raw disk images, and reads back what a
 * job left on them. makeMachine leads: it assembles drive and volume entries, lets the caller's
 * callback edit them, puts the description in use, and then creates, partitions and fills the
 * images. buildGpt turns a GptSpec into raw sectors and writeGpt places them, so an odd field
 * reaches the disk under matching checksums unless a flag spoils one. patchDrive and faultAt serve
 * the callback, as entries are copied into the description right after it. TraceCapture keeps its
 * lines in static storage, so one instance may live at a time.
 */
#pragma once
// Small machines for the migration and erase tests: a system disk laid out
// like the demo's (GPT with EFI, reserved and basic-data partitions) or an
// MBR one, a target, and GPT tables built field by field so that a test can
// break exactly one thing about them.
#include "tests/support/machinefixture.h"
#include "tests/tst_engine_enumeration_fixture.h"

#include "diskops/jobstate.h"
#include "platform/sim/machine.h"
#include "platform/sim/storagemodel.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QString>
#include <QtEndian>
#include <QtGlobal>
#include <QtTest>
#include <algorithm>
#include <cstring>
#include <vector>
#include <sys/stat.h>
#include <zlib.h>

namespace diskopstest {

using enumtest::LogCapture;

constexpr quint64 kSourceSectors = 40960;  // 20 MiB
constexpr quint64 kTargetSectors = 65536;  // 32 MiB
// First and last sectors are both inclusive, so 2048 to 4095 is 2048 sectors, or 1 MiB, and the
// next partition starts on the very next sector.
constexpr quint64 kEfiFirst = 2048, kEfiLast = 4095;
constexpr quint64 kMsrFirst = 4096, kMsrLast = 6143;
constexpr quint64 kDataFirst = 6144;
// Keeps 34 sectors free for the backup table, then rounds down to a 1 MiB boundary. For 40960
// sectors, 40926 / 2048 gives 19, and 19 * 2048 - 1 makes 38911 the inclusive last sector. The
// disk must have more than 34 sectors, as the subtraction is unsigned.
inline quint64 dataLast(quint64 sectors) { return (sectors - 34) / 2048 * 2048 - 1; }

// Expects the full 36-character form, since the reversals below need the bytes to be there.
// C12A7328-F81F-11D2-BA4B-... becomes 28 73 2A C1, 1F F8, D2 11, then BA 4B and the rest in
// written order.
inline QByteArray guidBytes(const char *text)
{
    // Mixed-endian on disk: the first three groups little-endian.
    const QByteArray hex = QByteArray(text).replace("-", "");
    QByteArray b = QByteArray::fromHex(hex);
    std::reverse(b.begin(), b.begin() + 4);
    std::reverse(b.begin() + 4, b.begin() + 6);
    std::reverse(b.begin() + 6, b.begin() + 8);
    return b;
}

constexpr const char *kEfiType = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";
constexpr const char *kMsrType = "E3C9E316-0B5C-4DB8-817D-F92DF00215AE";
constexpr const char *kBasicDataType = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
// Goes into the primary and the backup header of every table built here, so two images made by
// buildGpt carry the same disk GUID.
constexpr const char *kDiskGuid = "6B3D1E8A-4C2F-4F6B-9B1E-2A7C5D40E311";

struct GptPart {
    const char *type;
    const char *id;
    // Both sectors are inclusive and are written as given, without a check against the usable
    // range, so a test can describe overlapping or out-of-range partitions.
    quint64 first, last;
    QString name;
};

// Every field of a GPT, defaulting to a sound table of 128 entries.
struct GptSpec {
    quint64 sectors = kSourceSectors;
    quint32 count = 128, entrySize = 128;
    // myLba is just the value stored in the header, which writeGpt puts at sector 1 whatever it
    // says. entryLba is stored too, but it also decides where the primary array is written.
    quint64 myLba = 1, entryLba = 2, firstUsable = 34;
    // The default leaves 33 sectors at the end for a 32-sector entry array and the backup header.
    // With 40960 sectors the last usable one is 40926, the backup array starts at 40927 and the
    // backup header sits at 40959.
    quint64 lastUsable = 0; // 0: sectors - 34
    quint64 alternate = 0;  // 0: sectors - 1
    quint32 revision = 0x00010000, headerSize = 92;
    // badHeaderCrc spoils the primary header alone and leaves the backup sound. badArrayCrc puts a
    // wrong array checksum into both headers, whose own checksums still match.
    bool badHeaderCrc = false, badArrayCrc = false;
    QVector<GptPart> parts;
};

inline QVector<GptPart> demoLikeParts(quint64 sectors)
{
    return {{kEfiType, "0C7E2A91-33B4-4D1A-8F6E-91B2A4C7D001", kEfiFirst, kEfiLast,
             QStringLiteral("EFI system partition")},
            {kMsrType, "5A1F9E22-7B0C-4E53-A3D4-18C6F2B9E002", kMsrFirst, kMsrLast,
             QStringLiteral("Microsoft reserved partition")},
            {kBasicDataType, "9D4E7C13-2A68-4B0F-B5E1-6F3A8C2D9003", kDataFirst, dataLast(sectors),
             QStringLiteral("Basic data partition")}};
}

inline quint32 crc(const QByteArray &b) { return quint32(::crc32(0, reinterpret_cast<const Bytef *>(b.constData()), uInt(b.size()))); }

struct GptSectors {
    QByteArray mbr;          // LBA 0
    QByteArray header;       // LBA 1
    QByteArray array;        // at entryLba
    QByteArray backupHeader; // at alternate
    quint64 backupArrayLba = 0;
};

// Works in memory and checks nothing in the spec, so that broken values pass through. The parts
// themselves must fit the array: no more than count of them, with entries large enough for the
// fields and name written below.
inline GptSectors buildGpt(const GptSpec &s)
{
    GptSectors g;
    const quint64 lastUsable = s.lastUsable ? s.lastUsable : s.sectors - 34;
    const quint64 alternate = s.alternate ? s.alternate : s.sectors - 1;
    uchar m[512] = {};
    // Protective MBR: a single entry of type 0xEE from sector 1 over the rest of the disk. Its
    // length field has 32 bits, so larger disks are capped at 0xFFFFFFFF.
    m[446 + 4] = 0xEE;
    qToLittleEndian<quint32>(1, m + 446 + 8);
    qToLittleEndian<quint32>(quint32(qMin<quint64>(s.sectors - 1, 0xFFFFFFFFu)), m + 446 + 12);
    m[510] = 0x55;
    m[511] = 0xAA;
    g.mbr = QByteArray(reinterpret_cast<const char *>(m), 512);

    // Rounded up to whole sectors: 128 entries of 128 bytes are 16384 bytes, exactly 32 sectors,
    // while 5 such entries (640 bytes) would take 2.
    const size_t arrayBytes = size_t((quint64(s.count) * s.entrySize + 511) / 512 * 512);
    std::vector<uchar> array(arrayBytes, 0);
    for (int i = 0; i < s.parts.size(); ++i) {
        uchar *e = array.data() + size_t(i) * s.entrySize;
        const QByteArray type = guidBytes(s.parts[i].type), id = guidBytes(s.parts[i].id);
        std::copy(type.begin(), type.end(), e);
        std::copy(id.begin(), id.end(), e + 16);
        qToLittleEndian<quint64>(s.parts[i].first, e + 32);
        qToLittleEndian<quint64>(s.parts[i].last, e + 40);
        // The name field holds 36 UTF-16 units, from byte 56 to the end of a 128-byte entry.
        // Longer names are cut, and shorter ones keep the zeros already there.
        for (int c = 0; c < s.parts[i].name.size() && c < 36; ++c)
            qToLittleEndian<quint16>(s.parts[i].name[c].unicode(), e + 56 + 2 * c);
    }
    g.array = QByteArray(reinterpret_cast<const char *>(array.data()), int(arrayBytes));
    // The checksum covers count * entrySize bytes and leaves out the padding up to the sector end.
    // Flipping one bit here, before the headers are built, lets their own checksums include the
    // wrong value, so the array check alone fails.
    const quint32 arrayCrc = crc(g.array.left(int(s.count * s.entrySize))) ^ (s.badArrayCrc ? 1u : 0u);

    // Used for both headers, which differ in their own position, the other's position and the
    // array's position. The remaining fields come from the spec and are the same in both.
    auto header = [&](quint64 my, quint64 alt, quint64 entryLba) {
        uchar p[512] = {};
        std::copy_n("EFI PART", 8, p);
        qToLittleEndian<quint32>(s.revision, p + 8);
        qToLittleEndian<quint32>(s.headerSize, p + 12);
        qToLittleEndian<quint64>(my, p + 24);
        qToLittleEndian<quint64>(alt, p + 32);
        qToLittleEndian<quint64>(s.firstUsable, p + 40);
        qToLittleEndian<quint64>(lastUsable, p + 48);
        const QByteArray disk = guidBytes(kDiskGuid);
        std::copy(disk.begin(), disk.end(), p + 56);
        qToLittleEndian<quint64>(entryLba, p + 72);
        qToLittleEndian<quint32>(s.count, p + 80);
        qToLittleEndian<quint32>(s.entrySize, p + 84);
        qToLittleEndian<quint32>(arrayCrc, p + 88);
        // This copy is taken while bytes 16 to 19 are still zero, as the header checksum is
        // defined over a header with that field cleared. The result then goes into p, which is why
        // p is copied again for the return value.
        QByteArray h(reinterpret_cast<const char *>(p), 512);
        qToLittleEndian<quint32>(crc(h.left(int(qMin<quint32>(s.headerSize, 512)))), p + 16);
        return QByteArray(reinterpret_cast<const char *>(p), 512);
    };
    g.header = header(s.myLba, alternate, s.entryLba);
    if (s.badHeaderCrc)
        g.header[16] = char(g.header[16] ^ 0x5A);
    // The backup array ends right before the backup header. If alternate is smaller than the
    // array's sector count the subtraction wraps to a huge number, which writeGpt recognises.
    g.backupArrayLba = alternate - quint64(arrayBytes / 512);
    g.backupHeader = header(alternate, s.myLba, g.backupArrayLba);
    return g;
}

// ReadWrite keeps the existing content, where WriteOnly alone would truncate the image. A write
// beyond the end makes the file longer, so callers have to stay within the disk if its size
// matters.
inline bool writeAt(const QString &path, quint64 byte, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.seek(qint64(byte)) && f.write(data) == data.size();
}

// Truncating first drops old content, so after the resize the whole image reads as zeros. On file
// systems with sparse files it also takes up hardly any space until it is written to.
inline bool makeImage(const QString &path, quint64 sectors)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.resize(qint64(sectors * 512));
}

// The headers go last, so that a header whose array is placed over it
// (an entry array at LBA 1) is still there for the checks to refuse. A
// backup that would lie past the disk's end is not written.
inline bool writeGpt(const QString &path, const GptSpec &s)
{
    const GptSectors g = buildGpt(s);
    const quint64 alternate = s.alternate ? s.alternate : s.sectors - 1;
    // The second test also catches a wrapped backupArrayLba: with alternate 10 and a 32-sector
    // array it is far above 10, so no backup is written. The primary table is written either way.
    const bool backup = alternate < s.sectors && g.backupArrayLba < alternate;
    return writeAt(path, 0, g.mbr) && writeAt(path, s.entryLba * 512, g.array) &&
           (!backup || (writeAt(path, g.backupArrayLba * 512, g.array) &&
                        writeAt(path, alternate * 512, g.backupHeader))) &&
           writeAt(path, 512, g.header);
}

// Data a copy must carry: a boot sector at each partition's start and
// pseudo-random blocks spread over the disk, up to its last sector.
inline bool writeContent(const QString &path, quint64 sectors, quint32 seed)
{
    // A fixed seed gives the same bytes on each run, so images of one size and layout can be
    // compared by hash.
    QRandomGenerator gen(seed);
    auto block = [&](int bytes) {
        QByteArray b(bytes, '\0');
        for (char &c : b)
            c = char(gen.generate() & 0xFF);
        return b;
    };
    bool ok = true;
    // Each block is 128 sectors. On 40960 sectors the last one covers 40792 to 40919, beyond the
    // data partition's end at 38911 but short of the backup array at 40927. A block that does not
    // fit makes the result false and stops the later writes.
    for (quint64 lba : {kEfiFirst, kMsrFirst + 64, kDataFirst, kDataFirst + 3000, sectors / 2 + 7,
                        sectors - 40 - 128})
        ok = ok && lba + 128 <= sectors && writeAt(path, lba * 512, block(128 * 512));
    QByteArray boot = block(512);
    boot[510] = 0x55;
    boot[511] = char(0xAA);
    // Replaces the first sector of the random block already written at kDataFirst, so this has to
    // come after the loop.
    return ok && writeAt(path, kDataFirst * 512, boot);
}

// The image name is relative to the machine's folder. JSON numbers are doubles, which hold sector
// counts exactly up to 2^53. Drive 1 gets the serial KV1001.
inline QJsonObject driveEntry(int number, const QString &image, quint64 sectors, const QString &model)
{
    return QJsonObject{{"number", number},
                       {"image", image},
                       {"sectors", double(sectors)},
                       {"bus", "sata"},
                       {"thin", true},
                       {"model", model},
                       {"serial", QStringLiteral("KV%1").arg(number + 1000)},
                       {"firmware", "2.1.4.1S"}};
}

// Takes inclusive sectors, hence the + 1, and reports half of the volume as free. Sectors 6144 to
// 38911 are 32768 sectors: 16 MiB in total, 8 MiB free, at byte offset 3145728.
inline QJsonObject volumeEntry(const QString &letter, int disk, quint64 first, quint64 last)
{
    return QJsonObject{{"letter", letter},
                       {"fileSystem", "NTFS"},
                       {"totalBytes", double((last - first + 1) * 512)},
                       {"freeBytes", double((last - first + 1) * 256)},
                       {"extents", QJsonArray{QJsonObject{{"disk", disk},
                                                          {"offset", double(first * 512)},
                                                          {"length", double((last - first + 1) * 512)}}}}};
}

struct Machine {
    QString folder;
    QString source, target;
    quint64 sourceSectors = 0, targetSectors = 0;
};

// Drive 0 the system disk (C: on its basic-data partition), drive 1 the
// target; change(drives, volumes) adjusts the entries before the machine
// is written; the images are made after it.
template <typename Change>
Machine makeMachine(bool gpt, quint64 sourceSectors, quint64 targetSectors, Change change)
{
    QJsonObject root = pelorintest::minimalMachine();
    QJsonArray drives{driveEntry(0, "system.img", sourceSectors, "Kavro KS570 20MB"),
                      driveEntry(1, "target.img", targetSectors, "Kavro KS570 32MB")};
    const quint64 first = gpt ? kDataFirst : 2048;
    const quint64 last = gpt ? dataLast(sourceSectors) : sourceSectors - 1;
    QJsonArray volumes{volumeEntry("C", 0, first, last)};
    // Must run before the two inserts, which store copies of the arrays. The images below are
    // sized by the arguments, so a sector count changed here alters the description but not the
    // files.
    change(drives, volumes);
    root.insert("drives", drives);
    root.insert("volumes", volumes);
    Machine m;
    // The folder is known only once the description is in use, so the image paths and files have
    // to follow it.
    m.folder = pelorintest::useMachine(root);
    m.source = m.folder + "/system.img";
    m.target = m.folder + "/target.img";
    m.sourceSectors = sourceSectors;
    m.targetSectors = targetSectors;
    makeImage(m.source, sourceSectors);
    makeImage(m.target, targetSectors);
    if (gpt) {
        GptSpec s;
        s.sectors = sourceSectors;
        s.parts = demoLikeParts(sourceSectors);
        writeGpt(m.source, s);
    } else {
        uchar mbr[512] = {};
        uchar *e = mbr + 446;
        // An active partition of type 0x07 from sector 2048 to the disk's end, matching the range
        // given to C: above. The value at byte 440 is the MBR disk signature.
        e[0] = 0x80;
        e[4] = 0x07;
        qToLittleEndian<quint32>(2048, e + 8);
        qToLittleEndian<quint32>(quint32(sourceSectors - 2048), e + 12);
        qToLittleEndian<quint32>(0x5C3A91E7u, mbr + 440);
        mbr[510] = 0x55;
        mbr[511] = 0xAA;
        writeAt(m.source, 0, QByteArray(reinterpret_cast<const char *>(mbr), 512));
    }
    writeContent(m.source, sourceSectors, 11);
    return m;
}

inline Machine makeMachine(bool gpt = true, quint64 sourceSectors = kSourceSectors,
                           quint64 targetSectors = kTargetSectors)
{
    return makeMachine(gpt, sourceSectors, targetSectors, [](QJsonArray &, QJsonArray &) {});
}

// Hashes the whole file, so a single changed byte anywhere on the drive shows. An image that
// cannot be opened gives an empty array.
inline QByteArray fileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash h(QCryptographicHash::Sha1);
    h.addData(&f);
    return h.result();
}

inline QByteArray readAt(const QString &path, quint64 byte, int count)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(qint64(byte)))
        return QByteArray();
    return f.read(count);
}

inline qint64 fileSize(const QString &path) { return QFileInfo(path).size(); }

// Counts the space really in use, unlike fileSize, which includes holes. st_blocks is in 512-byte
// units whatever the file system's block size. A failed stat returns the largest value, so a check
// for an upper limit fails too.
inline quint64 allocatedBytes(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return ~0ULL;
    return quint64(st.st_blocks) * 512;
}

// The drive letters a fresh scan finds on a drive ("?" when it finds no
// such drive).
inline QString lettersAtNextScan(int physicalDrive)
{
    // A new object for each call, so no result of an earlier scan is carried over. A drive that is
    // found but has no letter gives its empty DriveLetter, which is distinct from "?".
    CAtaSmart ata;
    enumtest::configureLikeMainWindow(ata);
    ata.Init(false, false, false, true, false);
    for (const DriveSmartInfo &r : ata.vars)
        if (r.PhysicalDriveId == physicalDrive)
            return r.DriveLetter;
    return QStringLiteral("?");
}

// A fault table's rows for a data-driven test: each named by its case and
// handed over by its place in the table, since the rows hold functions a
// data column cannot carry.
template <typename Row>
void addRowsByPlace(const QVector<Row> &rows)
{
    // The test function builds the table again and picks the row by this index, so the table must
    // come out in the same order on each call.
    QTest::addColumn<int>("row");
    for (int i = 0; i < rows.size(); ++i)
        QTest::newRow(rows[i].name) << i;
}

// Replaces one drive entry's members.
inline void patchDrive(QJsonArray &drives, int index, const QJsonObject &members)
{
    // index is the position in the array, not the entry's "number". toObject gives a copy, so it
    // has to be stored back. Members are replaced whole: a second "faults" object discards the
    // first instead of merging with it.
    QJsonObject d = drives[index].toObject();
    for (auto it = members.begin(); it != members.end(); ++it)
        d.insert(it.key(), it.value());
    drives[index] = d;
}

// Returns members ready for patchDrive. faultAt("write", 5000) describes error 29 for the one
// sector 5000, which lies in 64 KiB chunk 39 (sectors 4992 to 5119), so an erase test expects that
// chunk to stay dirty.
inline QJsonObject faultAt(const char *kind, quint64 sector, int error = 29, quint64 count = 1)
{
    return QJsonObject{{"faults", QJsonObject{{kind, QJsonArray{QJsonObject{{"sector", double(sector)},
                                                                            {"count", double(count)},
                                                                            {"error", error}}}}}}};
}

// The developer trace lines (tag and message) written while it lives.
class TraceCapture
{
public:
    // The lines of an earlier capture are cleared here, not in the destructor. A nested capture
    // would wipe the outer one's lines and overwrite the handler to be restored.
    TraceCapture() { s_lines().clear(); s_previous() = qInstallMessageHandler(&handler); }
    ~TraceCapture() { qInstallMessageHandler(s_previous()); }
    QStringList lines() const
    {
        // Traces may arrive from a worker thread, so the list is copied under the same lock the
        // handler takes.
        QMutexLocker lock(&s_mutex());
        return s_lines();
    }

private:
    static QStringList &s_lines()
    {
        static QStringList lines;
        return lines;
    }
    static QtMessageHandler &s_previous()
    {
        static QtMessageHandler previous = nullptr;
        return previous;
    }
    static QMutex &s_mutex()
    {
        static QMutex m;
        return m;
    }
    static void handler(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        // Messages of other types are dropped, not passed to the previous handler, so a warning
        // issued while a capture lives is not printed.
        if (type != QtDebugMsg)
            return;
        // "yyyy-MM-dd hh:mm:ss tag message": keep "tag message".
        QMutexLocker lock(&s_mutex());
        const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "));
        s_lines().append(QString(message).remove(stamp));
    }
};

} // namespace diskopstest
