// The medium of a simulated drive as the layer keeps it between requests:
// what it knows of the image's holes must never make a read or a write of
// a thin drive differ from the file as it is, whoever changed the file, and
// the last reads a drive was sent stay on record, oldest first.
#include "tests/testmain.h"
#include "tests/support/machinefixture.h"

#include "platform/fileapi.h"
#include "platform/sim/devicecommands.h"
#include "platform/sim/diskimage.h"

#include <QFile>
#include <QJsonArray>
#include <QtEndian>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// At 512 bytes a sector this makes 2,048 sectors, the count thinMachine gives the drive and the
// one readRecords wraps its sector index at. It also holds 16 chunks of kChunk, so a step of one
// chunk can start at chunk 15 at the latest.
const quint64 kBytes = 1 << 20; // 1 MiB drives
const int kChunk = 64 * 1024;

// One step on the thin drive: through the open handle, or by another
// program that opens the image file itself; reads compare what they get
// with fill (fill '?': a read that only looks).
struct Step {
    // AllocatedAtMost reads bytes as an upper limit on what the image takes up on the disk; at
    // then only shows in the failure message and fill is not looked at. The other kinds cover the
    // range from at to at + bytes.
    enum Kind { HandleRead, HandleWrite, OtherWrite, OtherRead, AllocatedAtMost } kind;
    quint64 at;
    int bytes;
    char fill;
};
using Steps = QVector<Step>;

Step handleRead(quint64 at, int bytes, char fill) { return {Step::HandleRead, at, bytes, fill}; }
Step handleWrite(quint64 at, int bytes, char fill) { return {Step::HandleWrite, at, bytes, fill}; }
Step otherWrite(quint64 at, int bytes, char fill) { return {Step::OtherWrite, at, bytes, fill}; }
Step otherRead(quint64 at, int bytes, char fill) { return {Step::OtherRead, at, bytes, fill}; }
Step allocatedAtMost(int bytes) { return {Step::AllocatedAtMost, 0, bytes, 0}; }

QString imagePath(const QString &folder) { return folder + QStringLiteral("/thin.img"); }

qint64 allocated(const QString &path)
{
    struct stat info;
    // Counts the blocks the file really occupies, which st_blocks gives in units of 512 bytes
    // whatever the block size of the file system. The file's length would tell nothing here, since
    // holes count in it.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? qint64(info.st_blocks) * 512 : -1;
}

HANDLE openDrive(int n)
{
    const QString name = QStringLiteral("\\\\.\\PhysicalDrive%1").arg(n);
    // The call gets a pointer into name's own buffer, so the string has to be a local that
    // outlives it.
    return CreateFileW(reinterpret_cast<LPCWSTR>(name.utf16()), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

bool seekTo(HANDLE h, quint64 at)
{
    LARGE_INTEGER to;
    to.QuadPart = LONGLONG(at);
    // Positions are taken from the start of the drive, so a step never depends on where the
    // transfer before it left the handle.
    return SetFilePointerEx(h, to, nullptr, FILE_BEGIN);
}

// Drive 0: a thin drive whose image starts as one big hole.
QString thinMachine()
{
    const QString folder = pelorintest::useMachine([] {
        QJsonObject root = pelorintest::minimalMachine();
        root.insert("drives", QJsonArray{QJsonObject{{"number", 0}, {"image", "thin.img"},
                                                     {"sectors", double(kBytes / 512)}, {"thin", true},
                                                     {"model", "Thin SSD"}, {"serial", "T0"}, {"firmware", "1"}}});
        return root;
    }());
    // Truncating and then growing the file gives it its length without writing a byte, which
    // leaves it one hole. The name must match the "image" member above. An empty string tells the
    // caller that this failed.
    QFile f(imagePath(folder));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || !f.resize(qint64(kBytes)))
        return QString();
    return folder;
}

} // namespace

// Needed for Steps to travel through addColumn and QFETCH. It stands outside the unnamed namespace
// because it specializes a Qt template of the global namespace.
Q_DECLARE_METATYPE(Steps)

class TestPlatformStorageMedium : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this after every data row, also one that a failed check left early. The limit
    // is state of the simulation and not of a test object, so a row's setting would otherwise
    // carry over into the next test.
    void cleanup() { sim::setSlowPunchNs(250000); }

    void holesOfAThinDrive_data()
    {
        // Rows start with a '?' read where the layer should have looked at the hole before the
        // file changes. What follows then shows whether that knowledge is still trusted after it
        // has gone stale.
        QTest::addColumn<bool>("punchInRuns"); // zeros over data written, their holes punched later
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<qint64>("allocatedAfterClose"); // at most; -1 not looked at

        const char zero = '\0';
        // Chunk 0 is read but chunk 1 is written, so the hole has to be known beyond the range
        // asked for. An allocation of 0 after the close shows that the zeros did not end up as
        // stored data.
        QTest::newRow("zeros over a known hole stay a hole and read zero")
            << false
            << Steps{handleRead(0, kChunk, '?'), handleWrite(kChunk, kChunk, zero),
                     handleRead(kChunk, kChunk, zero), otherRead(kChunk, kChunk, zero)}
            << qint64(0);
        QTest::newRow("a chunk of data over a known hole reads back")
            << false
            << Steps{handleRead(0, kChunk, '?'), handleWrite(0, kChunk, 'a'), handleRead(0, kChunk, 'a'),
                     otherRead(0, kChunk, 'a')}
            << qint64(-1);
        // A layer that went by the hole it saw first would answer zeros here instead of 'b'.
        QTest::newRow("data another program wrote over a known hole is read")
            << false << Steps{handleRead(0, kChunk, '?'), otherWrite(0, kChunk, 'b'), handleRead(0, kChunk, 'b')}
            << qint64(-1);
        // Skipping the write because the range was once a hole would leave 'b' in the file. The
        // file is therefore read from outside before the handle reads it.
        QTest::newRow("zeros over data another program wrote over a known hole erase it")
            << false
            << Steps{handleRead(0, kChunk, '?'), otherWrite(0, kChunk, 'b'), handleWrite(0, kChunk, zero),
                     otherRead(0, kChunk, zero), handleRead(0, kChunk, zero)}
            << qint64(0);
        // Our write to chunk 4 changes the file's status as well. If the status after it were
        // simply taken as our own doing, the change to chunk 0 would go unnoticed and the handle
        // would read zeros there.
        QTest::newRow("another program's change just before a write of ours is not taken for ours")
            << false
            << Steps{handleRead(0, kChunk, '?'), otherWrite(0, kChunk, 'b'), handleWrite(4 * kChunk, kChunk, 'a'),
                     handleRead(0, kChunk, 'b'), handleRead(4 * kChunk, kChunk, 'a')}
            << qint64(-1);
        {
            // Zeros a sector at a time cover a block of the file system
            // that stays allocated; the chunk written over it frees it.
            Steps steps{otherWrite(0, 4096, 'c')};
            // Eight writes of 512 bytes cover exactly the 4,096 bytes of 'c', yet none of them
            // covers the whole block by itself.
            for (int sector = 0; sector < 8; ++sector)
                steps << handleWrite(quint64(sector) * 512, 512, zero);
            // The allocation is checked while the handle is still open, so the chunk write has to
            // free the block, not the close.
            steps << handleWrite(0, kChunk, zero) << otherRead(0, kChunk, zero) << allocatedAtMost(0);
            QTest::newRow("sectors of zeros, then a chunk over their block: the block is freed")
                << false << steps << qint64(0);
        }
        QTest::newRow("zeros over data punched in a run: another program reads them at once, thin once closed")
            << true
            << Steps{otherWrite(0, 4 * kChunk, 'd'), handleWrite(0, kChunk, zero), otherRead(0, kChunk, zero),
                     handleWrite(kChunk, kChunk, zero), handleWrite(2 * kChunk, kChunk, zero),
                     handleWrite(3 * kChunk, kChunk, zero), otherRead(0, 4 * kChunk, zero),
                     handleRead(0, 4 * kChunk, zero)}
            << qint64(0);
        // The write at chunk 8 does not adjoin the zeros of chunk 0, so their run cannot go on.
        // Punching the whole of chunk 0 at that point would wipe the 'e' in its first 4,096 bytes;
        // the other 61,440 must still read zero.
        QTest::newRow("data another program wrote over zeros not yet punched stays")
            << true
            << Steps{otherWrite(0, 2 * kChunk, 'd'), handleWrite(0, kChunk, zero), otherWrite(0, 4096, 'e'),
                     handleWrite(8 * kChunk, kChunk, 'a'), otherRead(0, 4096, 'e'), handleRead(0, 4096, 'e'),
                     otherRead(4096, kChunk - 4096, zero)}
            << qint64(-1);
        QTest::newRow("a run of zeros that reaches the end of the drive is punched when its last write returns")
            << true
            << Steps{otherWrite(kBytes - 2 * kChunk, 2 * kChunk, 'd'), handleWrite(kBytes - 2 * kChunk, kChunk, zero),
                     handleWrite(kBytes - kChunk, kChunk, zero), allocatedAtMost(0),
                     otherRead(kBytes - 2 * kChunk, 2 * kChunk, zero)}
            << qint64(0);
        // Chunks 13 and 14 held data and chunk 15 is still a hole. The last write has nothing of
        // its own to free, but it reaches the end of the drive and so must finish the run that is
        // waiting.
        QTest::newRow("a run of zeros, then zeros over the hole at the end of the drive: punched when the last write returns")
            << true
            << Steps{otherWrite(kBytes - 3 * kChunk, 2 * kChunk, 'd'), handleWrite(kBytes - 3 * kChunk, kChunk, zero),
                     handleWrite(kBytes - 2 * kChunk, kChunk, zero), handleWrite(kBytes - kChunk, kChunk, zero),
                     allocatedAtMost(0), otherRead(kBytes - 3 * kChunk, 3 * kChunk, zero)}
            << qint64(0);
    }

    // Replays the steps of a row on a fresh thin drive through one handle that stays open
    // throughout, while the "other" steps open the image file anew each time. The limit for slow
    // punches is set before the drive is opened: 0 for punching in runs.
    void holesOfAThinDrive()
    {
        QFETCH(bool, punchInRuns);
        QFETCH(Steps, steps);
        QFETCH(qint64, allocatedAfterClose);
        const QString folder = thinMachine();
        QVERIFY(!folder.isEmpty());
        const QString image = imagePath(folder);
        // Punched at once: no punch is ever slow enough to change that.
        sim::setSlowPunchNs(punchInRuns ? 0 : std::numeric_limits<qint64>::max() / 2);
        HANDLE h = openDrive(0);
        QVERIFY(h != INVALID_HANDLE_VALUE);
        int index = 0;
        for (const Step &s : steps) {
            const QByteArray what = QByteArray(s.bytes, s.fill);
            const QString where = QStringLiteral("step %1 at %2").arg(index++).arg(s.at);
            DWORD n = 0;
            switch (s.kind) {
            case Step::HandleRead: {
                // 0x11 is none of the fills in the table, so a read that reports success without
                // filling the buffer fails the comparison, also where zeros are expected.
                QByteArray back(s.bytes, char(0x11));
                QVERIFY2(seekTo(h, s.at) && ReadFile(h, back.data(), DWORD(s.bytes), &n, nullptr), qPrintable(where));
                if (s.fill != '?')
                    QVERIFY2(back == what, qPrintable(where + QStringLiteral(": the handle reads other bytes")));
                break;
            }
            case Step::HandleWrite:
                QVERIFY2(seekTo(h, s.at) && WriteFile(h, what.constData(), DWORD(s.bytes), &n, nullptr),
                         qPrintable(where));
                QCOMPARE(n, DWORD(s.bytes));
                break;
            case Step::OtherWrite: {
                QFile f(image);
                // ReadWrite keeps the rest of the image. With WriteOnly alone QFile would truncate
                // it.
                QVERIFY(f.open(QIODevice::ReadWrite));
                QVERIFY(f.seek(qint64(s.at)));
                QCOMPARE(f.write(what), qint64(s.bytes));
                // On the disk, so that the file's status does not change
                // later as the file system writes the data back.
                QVERIFY(f.flush() && ::fsync(f.handle()) == 0);
                break;
            }
            case Step::OtherRead: {
                QFile f(image);
                QVERIFY(f.open(QIODevice::ReadOnly));
                QVERIFY(f.seek(qint64(s.at)));
                QVERIFY2(f.read(s.bytes) == what, qPrintable(where + QStringLiteral(": the file holds other bytes")));
                break;
            }
            case Step::AllocatedAtMost:
                QVERIFY2(allocated(image) <= s.bytes,
                         qPrintable(where + QStringLiteral(": %1 bytes allocated").arg(allocated(image))));
                break;
            }
        }
        // Closed before the last checks, because zeros written in a run may wait for their punch
        // until then. The length is compared too: punching must free blocks without shortening the
        // image.
        CloseHandle(h);
        QCOMPARE(QFileInfo(image).size(), qint64(kBytes));
        if (allocatedAfterClose >= 0)
            QVERIFY2(allocated(image) <= allocatedAfterClose,
                     qPrintable(QStringLiteral("%1 bytes allocated").arg(allocated(image))));
    }

    // The record keeps the last reads, oldest first, however many came.
    void readRecords_data()
    {
        // The record holds 256 reads. 700 is 2 * 256 + 188, so its end is passed twice.
        QTest::addColumn<int>("reads");
        QTest::newRow("fewer than the record holds") << 10;
        QTest::newRow("as many as it holds") << 256;
        QTest::newRow("more than it holds, past its end more than once") << 700;
    }

    void readRecords()
    {
        QFETCH(int, reads);
        QVERIFY(!thinMachine().isEmpty());
        HANDLE h = openDrive(0);
        QVERIFY(h != INVALID_HANDLE_VALUE);
        char sector[512];
        DWORD n = 0;
        QVector<sim::SentCommand> held;
        for (int i = 0; i < reads; ++i) {
            // Each read goes to a sector of its own, since 700 stays below 2,048. The offset on
            // record therefore tells which read an entry belongs to.
            QVERIFY(seekTo(h, quint64(i % 2048) * 512));
            QVERIFY(ReadFile(h, sector, 512, &n, nullptr));
            if (i == reads / 2)
                held = sim::sentCommands(0); // a reader's copy, taken while reads go on
        }
        CloseHandle(h);
        const QVector<sim::SentCommand> sent = sim::sentCommands(0);
        const int kept = std::min(reads, 256);
        QCOMPARE(sent.size(), kept);
        for (int k = 0; k < kept; ++k) {
            // With 700 reads and 256 kept, k = 0 is read 444 at byte 227,328 and k = 255 is read
            // 699. The first 8 bytes of an entry's block hold that byte offset, little-endian.
            const int read = reads - kept + k;
            QCOMPARE(sent[k].request, QByteArray("READ"));
            QCOMPARE(qFromLittleEndian<quint64>(sent[k].block.constData()), quint64(read % 2048) * 512);
        }
        // The copy was taken after read number reads / 2, counted from 0. With 700 that is 351
        // reads, the last at byte 350 * 512 = 179,200; the reads that followed must not show in
        // it.
        const int heldReads = reads / 2 + 1;
        QCOMPARE(held.size(), std::min(heldReads, 256));
        QCOMPARE(qFromLittleEndian<quint64>(held.last().block.constData()), quint64((heldReads - 1) % 2048) * 512);
    }
};

PELORIN_TEST_MAIN(TestPlatformStorageMedium)
#include "tst_platform_storage_medium.moc"
