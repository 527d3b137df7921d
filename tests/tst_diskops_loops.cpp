// The copy and erase loops on their own: chunking and percentages of a disk
// that is not a whole number of chunks, disks too small for a speed sample,
// an empty disk, and where the speed samples fall.
#include "tests/testmain.h"
#include "tests/tst_diskops_fixture.h"

#include "diskops/sectorloops.h"
#include "diskops/workersupport.h"
#include "engine/diskhelpers.h"
#include "platform/fileapi.h"

#include <cmath>

using namespace diskopstest;

namespace {

struct Reports {
    QVector<int> codes;
    QVector<qint64> remaining, deltas;
};

void collect(qint64 deltaMs, qint64 remainingSec, int code, void *context)
{
    Reports *r = static_cast<Reports *>(context);
    r->codes.append(code);
    r->remaining.append(remainingSec);
    r->deltas.append(deltaMs);
}

// Stores a cancel into the job-state word (or the migration's flag) with
// the report of 100, after the last chunk's write.
struct CancelAtTheEnd {
    Reports reports;
    JobStateWord *word = nullptr; // nullptr: the cancel flag
};

void cancelAtTheEnd(qint64 deltaMs, qint64 remainingSec, int code, void *context)
{
    CancelAtTheEnd *c = static_cast<CancelAtTheEnd *>(context);
    collect(deltaMs, remainingSec, code, &c->reports);
    if (code != 100)
        return;
    if (c->word)
        c->word->store(JOB_CANCEL);
    else
        g_migrCancelFlag.store(true);
}

// At each report of a copy: whether the target's first and last chunk
// still hold what they held before it.
struct TableChunks {
    Reports reports;
    QString target;
    quint64 sectors = 0;
    QByteArray oldFirst, oldLast;
    QVector<bool> firstOld, lastOld;
};

void watchTableChunks(qint64 deltaMs, qint64 remainingSec, int code, void *context)
{
    TableChunks *w = static_cast<TableChunks *>(context);
    collect(deltaMs, remainingSec, code, &w->reports);
    const quint64 lastStart = (w->sectors - 1) / CHUNK_SECTORS * CHUNK_SECTORS;
    w->firstOld.append(readAt(w->target, 0, w->oldFirst.size()) == w->oldFirst);
    w->lastOld.append(readAt(w->target, lastStart * 512, w->oldLast.size()) == w->oldLast);
}

// A clock that moves 800 ms at each reading: a speed sample, read before
// and after its eight chunks, takes 800 ms, 100 ms a chunk.
std::atomic<qint64> g_fakeNs{0};
qint64 fakeClock()
{
    return g_fakeNs += 800000000;
}

struct FakeClock {
    FakeClock() { setLoopClockForTests(fakeClock); }
    ~FakeClock() { setLoopClockForTests(nullptr); }
};

QVector<int> changes(const QVector<int> &codes)
{
    QVector<int> out;
    for (int c : codes)
        if (out.isEmpty() || out.last() != c)
            out.append(c);
    return out;
}

} // namespace

class TestDiskopsLoops : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        g_migrState.store(JOB_RUNNING);
        g_eraseState.store(JOB_RUNNING);
        g_migrCancelFlag.store(false);
    }

    // Per-chunk reports held back: every change of percentage passes, and
    // the milliseconds held back travel with it.
    void reportGate()
    {
        ReportGate gate;
        QVector<int> passed;
        qint64 passedMs = 0;
        for (int chunk = 1; chunk <= 1000; ++chunk) {
            for (int value : {chunk * 100 / 1000 - (chunk % 10 == 0 ? 1 : 0), chunk * 100 / 1000}) {
                qint64 ms = 3;
                if (gate.pass(&ms, value)) {
                    passed.append(value);
                    passedMs += ms;
                }
            }
        }
        QVector<int> expected;
        for (int p = 0; p <= 100; ++p)
            expected.append(p);
        // (A stalled machine may also pass a report for its time alone.)
        QCOMPARE(changes(passed), expected);
        QVERIFY(passed.size() < 200);
        QCOMPARE(passedMs, 3LL * 2000);
    }

    void samplePositions()
    {
        qint64 p[12];
        calcSamplePositions(1000000000ULL, 12, p);
        for (int k = 0; k < 12; ++k)
            QCOMPARE(p[k], 41666663LL + k * 83333331LL);
    }

    void loops_data()
    {
        QTest::addColumn<bool>("copy");
        QTest::addColumn<quint64>("sectors");
        QTest::addColumn<QVector<int>>("percentages");
        const QVector<int> eighths{0, 12, 25, 37, 50, 62, 75, 87, 100};
        QTest::newRow("copy of 1,000 sectors") << true << quint64(1000) << eighths;
        QTest::newRow("erase of 1,000 sectors") << false << quint64(1000) << eighths;
        // Below 36 sectors no sample lies inside the disk: no estimate, and
        // still a whole pass that stays inside it.
        QTest::newRow("copy of 20 sectors") << true << quint64(20) << QVector<int>{0, 100};
        QTest::newRow("erase of 20 sectors") << false << quint64(20) << QVector<int>{0, 100};
        QTest::newRow("copy of nothing") << true << quint64(0) << QVector<int>{0};
        QTest::newRow("erase of nothing") << false << quint64(0) << QVector<int>{0};
    }

    void loops()
    {
        QFETCH(bool, copy);
        QFETCH(quint64, sectors);
        QFETCH(QVector<int>, percentages);
        const quint64 size = qMax<quint64>(sectors, 1);
        const Machine m = makeMachine(true, kSourceSectors, size, [&](QJsonArray &d, QJsonArray &) {
            d.append(driveEntry(2, "small-source.img", size, "Small"));
        });
        const QString smallSource = m.folder + "/small-source.img";
        makeImage(smallSource, size);
        writeAt(smallSource, 0, QByteArray(int(size * 512), 's'));
        writeAt(m.target, 0, QByteArray(int(size * 512), 't'));

        HANDLE source = openPhysicalDriveHandle(2), target = openPhysicalDriveHandle(1);
        QVERIFY(source != INVALID_HANDLE_VALUE && target != INVALID_HANDLE_VALUE);
        Reports reports;
        ReportVariable delta{-5}, remaining{-5};
        const int r = copy ? movebyte_ssd(source, target, sectors, &delta, &remaining, &g_migrCancelFlag, collect, &reports)
                           : erasebyte_ssd(target, sectors, &delta, &remaining, collect, &reports);
        CloseHandle(source);
        CloseHandle(target);
        QCOMPARE(r, 0);
        QCOMPARE(changes(reports.codes), percentages);
        for (qint64 v : reports.remaining)
            QVERIFY(v >= 0);
        for (qint64 v : reports.deltas)
            QVERIFY(v >= 0);
        QCOMPARE(remaining.load(), reports.remaining.last());
        QCOMPARE(delta.load(), reports.deltas.last());
        QCOMPARE(fileSize(m.target), qint64(size * 512));
        const QByteArray written = readAt(m.target, 0, int(sectors * 512));
        QCOMPARE(written, QByteArray(int(sectors * 512), copy ? 's' : '\0'));
    }

    void cancelStopsBeforeTheFirstChunk_data()
    {
        QTest::addColumn<bool>("copy");
        QTest::addColumn<bool>("byFlag");
        QTest::newRow("copy, cancel bit") << true << false;
        QTest::newRow("copy, cancel flag") << true << true;
        QTest::newRow("erase, cancel bit") << false << false;
    }

    void cancelStopsBeforeTheFirstChunk()
    {
        QFETCH(bool, copy);
        QFETCH(bool, byFlag);
        const Machine m = makeMachine(true, kSourceSectors, kTargetSectors);
        writeAt(m.target, 5000 * 512, QByteArray(512, 't'));
        if (byFlag)
            g_migrCancelFlag.store(true);
        else
            (copy ? g_migrState : g_eraseState).store(JOB_CANCEL);
        HANDLE source = openPhysicalDriveHandle(0), target = openPhysicalDriveHandle(1);
        Reports reports;
        ReportVariable delta{0}, remaining{0};
        const int r = copy ? movebyte_ssd(source, target, kSourceSectors, &delta, &remaining, &g_migrCancelFlag,
                                          collect, &reports)
                           : erasebyte_ssd(target, kTargetSectors, &delta, &remaining, collect, &reports);
        CloseHandle(source);
        CloseHandle(target);
        QCOMPARE(r, -2);
        QCOMPARE(reports.codes, QVector<int>{0});
        // Sector 5000 lies between the speed samples: no chunk reached it.
        QCOMPARE(readAt(m.target, 5000 * 512, 512), QByteArray(512, 't'));
    }

    // The first chunk (boot sector, primary GPT) is written after every
    // other, the last (backup GPT) before it, and no speed sample touches
    // either ahead of time.
    void tableChunksWrittenLast_data()
    {
        QTest::addColumn<quint64>("sectors");
        QTest::newRow("40,960 sectors") << quint64(40960);
        QTest::newRow("1,000 sectors: the first speed sample would start at sector 37") << quint64(1000);
        QTest::newRow("24,240 sectors: the last speed sample would run to the end") << quint64(24240);
    }

    void tableChunksWrittenLast()
    {
        QFETCH(quint64, sectors);
        const Machine m = makeMachine(true, kSourceSectors, sectors, [&](QJsonArray &d, QJsonArray &) {
            d.append(driveEntry(2, "small-source.img", sectors, "Small"));
        });
        const QString smallSource = m.folder + "/small-source.img";
        makeImage(smallSource, sectors);
        writeAt(smallSource, 0, QByteArray(int(sectors * 512), 's'));
        writeAt(m.target, 0, QByteArray(int(sectors * 512), 't'));
        TableChunks w;
        w.target = m.target;
        w.sectors = sectors;
        const quint64 lastStart = (sectors - 1) / CHUNK_SECTORS * CHUNK_SECTORS;
        w.oldFirst = QByteArray(int(qMin<quint64>(sectors, CHUNK_SECTORS) * 512), 't');
        w.oldLast = QByteArray(int((sectors - lastStart) * 512), 't');

        HANDLE source = openPhysicalDriveHandle(2), target = openPhysicalDriveHandle(1);
        ReportVariable delta{0}, remaining{0};
        const int r = movebyte_ssd(source, target, sectors, &delta, &remaining, &g_migrCancelFlag,
                                   watchTableChunks, &w);
        CloseHandle(source);
        CloseHandle(target);
        QCOMPARE(r, 0);
        QCOMPARE(readAt(m.target, 0, int(sectors * 512)), QByteArray(int(sectors * 512), 's'));
        // The report before the first chunk comes just after the speed
        // estimate; the last chunk write makes two (its own and 100).
        QVERIFY(w.lastOld.first());
        const int reports = w.firstOld.size();
        for (int i = 0; i < reports; ++i)
            QVERIFY2(w.firstOld[i] == (i < reports - 2),
                     qPrintable(QStringLiteral("report %1 of %2: the first chunk %3")
                                    .arg(i)
                                    .arg(reports)
                                    .arg(w.firstOld[i] ? "not yet written" : "written")));
        QCOMPARE(w.reports.codes.last(), 100);
    }

    // The end test comes after the cancel test: a cancel that arrives with
    // the last chunk's report still stops the job, though every sector is
    // written.
    void cancelAfterTheLastChunk_data()
    {
        QTest::addColumn<bool>("copy");
        QTest::addColumn<bool>("byFlag");
        QTest::newRow("copy, cancel bit") << true << false;
        QTest::newRow("copy, cancel flag") << true << true;
        QTest::newRow("erase, cancel bit") << false << false;
    }

    void cancelAfterTheLastChunk()
    {
        QFETCH(bool, copy);
        QFETCH(bool, byFlag);
        const quint64 sectors = 1000;
        const Machine m = makeMachine(true, kSourceSectors, kTargetSectors);
        writeAt(m.target, 0, QByteArray(int(sectors * 512), 't'));
        HANDLE source = openPhysicalDriveHandle(0), target = openPhysicalDriveHandle(1);
        CancelAtTheEnd context;
        context.word = byFlag ? nullptr : (copy ? &g_migrState : &g_eraseState);
        ReportVariable delta{0}, remaining{0};
        const int r = copy ? movebyte_ssd(source, target, sectors, &delta, &remaining, &g_migrCancelFlag,
                                          cancelAtTheEnd, &context)
                           : erasebyte_ssd(target, sectors, &delta, &remaining, cancelAtTheEnd, &context);
        CloseHandle(source);
        CloseHandle(target);
        QCOMPARE(r, -2);
        QCOMPARE(context.reports.codes.last(), 100);
        QCOMPARE(readAt(m.target, 0, int(sectors * 512)),
                 copy ? readAt(m.source, 0, int(sectors * 512)) : QByteArray(int(sectors * 512), '\0'));
    }

    // The remaining time is the chunks still to go times the estimate's
    // milliseconds a chunk, in seconds: with 100 ms a chunk, 320 chunks
    // are 32 s before the first, 16 s at half way and none after the last.
    void remainingTimeScale_data()
    {
        QTest::addColumn<bool>("copy");
        QTest::newRow("copy") << true;
        QTest::newRow("erase") << false;
    }

    void remainingTimeScale()
    {
        QFETCH(bool, copy);
        const Machine m = makeMachine(true, kSourceSectors, kTargetSectors);
        HANDLE source = openPhysicalDriveHandle(0), target = openPhysicalDriveHandle(1);
        Reports reports;
        ReportVariable delta{0}, remaining{0};
        int r = 1;
        {
            FakeClock clock;
            r = copy ? movebyte_ssd(source, target, kSourceSectors, &delta, &remaining, &g_migrCancelFlag, collect,
                                    &reports)
                     : erasebyte_ssd(target, kSourceSectors, &delta, &remaining, collect, &reports);
        }
        CloseHandle(source);
        CloseHandle(target);
        QCOMPARE(r, 0);
        QCOMPARE(reports.codes.first(), 0);
        QCOMPARE(reports.remaining.first(), qint64(32));
        const int halfWay = reports.codes.indexOf(50);
        QVERIFY(halfWay > 0);
        QCOMPARE(reports.remaining.at(halfWay), qint64(16));
        QCOMPARE(reports.codes.last(), 100);
        QCOMPARE(reports.remaining.last(), qint64(0));
    }

    void readyTestAlignsToTheSector_data()
    {
        QTest::addColumn<int>("sectorSize");
        QTest::addColumn<qlonglong>("zeroedAt");
        QTest::newRow("512") << 512 << 51200LL;
        QTest::newRow("4096") << 4096 << 49152LL;
    }

    void readyTestAlignsToTheSector()
    {
        QFETCH(int, sectorSize);
        QFETCH(qlonglong, zeroedAt);
        const Machine m = makeMachine(true, kSourceSectors, kTargetSectors, [&](QJsonArray &d, QJsonArray &) {
            patchDrive(d, 1, {{"sectorSize", sectorSize}});
        });
        writeAt(m.target, 0, QByteArray(128 * 512, 't'));
        HANDLE target = openPhysicalDriveHandle(1);
        QCOMPARE(driveBytesPerSector(target), quint32(sectorSize));
        QVERIFY(testdevicereadyfor_write(target, quint32(sectorSize)));
        CloseHandle(target);
        const QByteArray after = readAt(m.target, 0, 128 * 512);
        QCOMPARE(after.indexOf('\0'), int(zeroedAt));
        QCOMPARE(after.mid(int(zeroedAt), sectorSize), QByteArray(sectorSize, '\0'));
        QCOMPARE(after.count('\0'), sectorSize);
    }
};

PELORIN_TEST_MAIN(TestDiskopsLoops)
#include "tst_diskops_loops.moc"
