// The erase worker on small machines: a drive zeroed whole (512- and
// 4,096-byte sectors), one row per fault with its code, its trace lines and
// what is left on the drive, and a throttled erase that is watched and
// cancelled.
#include "tests/testmain.h"
#include "tests/support/confirmeddrive.h"
#include "tests/support/programrun.h"
#include "tests/tst_diskops_fixture.h"

#include "diskops/dataeraseworker.h"
#include "diskops/sectorloops.h"
#include "engine/diskhelpers.h"
#include "platform/fileapi.h"

#include <QThread>
#include <functional>
#include <memory>

using namespace diskopstest;

namespace {

struct Run {
    int result = 1;
    int results = 0;
    QVector<qlonglong> tTimes, aTimes;
    QVector<int> codes;
    QStringList log, traces;
};

// How a row stops the job: not at all, by the cancel word stored before
// the job begins, by the worker's cancel slot queued to its thread before
// the job begins (it runs in the settling wait), or by a stop request as
// soon as the job has begun.
enum Stop { NoStop, CancelStoredFirst, CancelQueued, StopOnceBegun };
// A row's code when the job ends without a report of its own.
constexpr int kNoReport = 1;

// The worker a StopOnceBegun run stops, and the trace handler it passes
// the lines on to.
DataEraseWorker *g_toStop = nullptr;
QtMessageHandler g_traceHandler = nullptr;

void stopOnceBegun(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (g_toStop && message.contains(QLatin1String("startDataEraseWork 1.busType")))
        g_toStop->requestStop();
    g_traceHandler(type, context, message);
}

Run erase(int diskId, std::function<void(int)> onProgress = {}, Stop stop = NoStop)
{
    Run run;
    LogCapture log;
    TraceCapture traces;
    if (stop == StopOnceBegun)
        g_traceHandler = qInstallMessageHandler(&stopOnceBegun);
    if (stop == CancelQueued)
        DataEraseWorker::setSettleMsForTests(100);
    QThread *thread = QThread::create([&] {
        DataEraseWorker worker;
        g_toStop = &worker;
        if (stop == CancelQueued)
            QMetaObject::invokeMethod(&worker, &DataEraseWorker::cancelDataEraseWork, Qt::QueuedConnection);
        QObject::connect(&worker, &DataEraseWorker::workProgress, [&](qlonglong t, qlonglong a, int c) {
            run.tTimes.append(t);
            run.aTimes.append(a);
            run.codes.append(c);
            if (onProgress)
                onProgress(c);
        });
        QObject::connect(&worker, &DataEraseWorker::workResult, [&](int code) {
            run.result = code;
            ++run.results;
        });
        worker.startDataEraseWork(pelorintest::confirmedDrive(diskId));
        g_toStop = nullptr;
    });
    thread->start();
    thread->wait();
    delete thread;
    if (stop == StopOnceBegun)
        qInstallMessageHandler(g_traceHandler);
    DataEraseWorker::setSettleMsForTests(0);
    run.log = log.lines();
    run.traces = traces.lines();
    return run;
}

QString describe(const QStringList &lines) { return lines.join(QStringLiteral(" | ")); }

bool hasVolume(QChar letter)
{
    sim::VolumeSpec v;
    return sim::findVolume(letter, &v);
}

// What the drive to erase holds before: a layout, E: on it, and data in
// places the rows look at: chunk 8, chunks 22-24 (inside the first speed
// sample of a 32 MiB drive), chunks 38-40 (between samples) and the last
// three.
void giveOldContent(const QString &image, quint64 sectors)
{
    uchar mbr[512] = {};
    mbr[446 + 4] = 0x07;
    qToLittleEndian<quint32>(2048, mbr + 446 + 8);
    qToLittleEndian<quint32>(quint32(sectors - 2048), mbr + 446 + 12);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    writeAt(image, 0, QByteArray(reinterpret_cast<const char *>(mbr), 512));
    writeAt(image, 1024 * 512, QByteArray(128 * 512, 'a'));
    writeAt(image, 2900 * 512, QByteArray(300 * 512, 'b'));
    writeAt(image, 4900 * 512, QByteArray(300 * 512, 'd'));
    writeAt(image, (sectors - 300) * 512, QByteArray(300 * 512, 'c'));
}

// Chunk by chunk (64 KiB): the indexes of the chunks that are not all zero.
QVector<quint64> dirtyChunks(const QString &image)
{
    QFile f(image);
    QVector<quint64> dirty;
    if (!f.open(QIODevice::ReadOnly))
        return {~0ULL};
    const QByteArray zero(CHUNK_BYTES, '\0');
    for (quint64 i = 0;; ++i) {
        const QByteArray c = f.read(CHUNK_BYTES);
        if (c.isEmpty())
            break;
        if (c != zero.left(c.size()))
            dirty.append(i);
    }
    return dirty;
}

struct FaultRow {
    const char *name;
    std::function<void(QJsonArray &drives)> change;
    int stop;                     // a Stop
    int diskId;
    int code;
    QStringList traces;           // each somewhere
    bool driveAsItWas;            // nothing was written
    QVector<quint64> dirtyAfter;  // otherwise: the chunks not zeroed
};

QVector<FaultRow> faultRows()
{
    return {
        {"USB drive", [](QJsonArray &d) { patchDrive(d, 1, {{"bus", "usb"}}); }, false, 1, -1, {}, true, {}},
        {"no drive with that number", [](QJsonArray &) {}, false, 7, -2,
         {"startDataEraseWork disk createfile err(7)-(2)"}, true, {}},
        {"write-protected drive", [](QJsonArray &d) { patchDrive(d, 1, {{"writeProtected", true}}); }, false, 1, -4,
         {"startDataEraseWork offline failed, Error=19", "startDataEraseWork 12.Safe Erase Data Release..."}, true, {}},
        {"refused lock", [](QJsonArray &d) { patchDrive(d, 1, {{"faults", QJsonObject{{"lock", 5}}}}); }, false, 1, -5,
         {"startDataEraseWork Locking volume failed", "startDataEraseWork 12.Safe Erase Data Release..."}, false,
         {8, 22, 23, 24, 38, 39, 40, 509, 510, 511}},
        {"ready test refused", [](QJsonArray &d) { patchDrive(d, 1, faultAt("write", 100, 29)); }, false, 1, -6,
         {"testdevicereadyfor_write calcspeedsec_ssd write_sect err -29",
          "startDataEraseWork target device not ready failed, Error=29"},
         false, {8, 22, 23, 24, 38, 39, 40, 509, 510, 511}},
        {"one bad chunk", [](QJsonArray &d) { patchDrive(d, 1, faultAt("write", 5000, 29)); }, false, 1, -8,
         {"erasebyte_ssd write_sect err -4992 -29", "startDataEraseWork 10.data erase dwRet=-3"}, false, {39}},
        {"speed estimate write failure", [](QJsonArray &d) { patchDrive(d, 1, faultAt("write", 2900, 29)); }, false,
         1, -8, {"calerasespeedsec_ssd calerasespeedsec_ssd write_sect err -1"}, false, {22}},
        // The fault fails the speed sample's write only, not the loop's
        // chunk there: the -8 comes from the failed estimate alone.
        {"speed estimate failure alone",
         [](QJsonArray &d) {
             patchDrive(d, 1, {{"faults", QJsonObject{{"write", QJsonArray{QJsonObject{
                                                          {"sector", 2900}, {"count", 1}, {"error", 29}, {"times", 1}}}}}}});
         },
         false, 1, -8,
         {"calerasespeedsec_ssd calerasespeedsec_ssd write_sect err -1", "startDataEraseWork 10.data erase dwRet=-1"},
         false, {}},
        {"cancelled before the first chunk", [](QJsonArray &) {}, true, 1, -9,
         {"erasebyte_ssd Users to stop", "startDataEraseWork 10.data erase dwRet=-2"}, false,
         {8, 38, 39, 40, 509, 510, 511}},
        {"refused layout deletion, volume left mounted",
         [](QJsonArray &d) { patchDrive(d, 1, {{"faults", QJsonObject{{"deleteLayout", 31}}}}); }, false, 1, -8,
         {"erasebyte_ssd write_sect err -2048 -5"}, false, {22, 23, 24, 38, 39, 40, 509, 510, 511}},
        // The size is asked before the layout goes: a drive that cannot
        // tell it keeps its table (the scan could not size it either).
        {"size unknown", [](QJsonArray &d) { patchDrive(d, 1, {{"faults", QJsonObject{{"geometry", 1117}}}}); },
         false, 1, -7, {"startDataEraseWork IOCTL_DISK_GET_DRIVE_GEOMETRY Error = 1117"}, true, {}},
        {"cancel reaches the worker before its loop", [](QJsonArray &) {}, CancelQueued, 1, kNoReport,
         {"startDataEraseWork 6.disk test ready write."}, false, {8, 22, 23, 24, 38, 39, 40, 509, 510, 511}},
        {"stop requested before the layout deletion", [](QJsonArray &) {}, StopOnceBegun, 1, kNoReport,
         {"startDataEraseWork 1.busType = 11"}, true, {}},
        {"pulled mid-erase", [](QJsonArray &d) { patchDrive(d, 1, {{"faults", QJsonObject{{"pullAt", 5000}}}}); },
         false, 1, -8, {"erasebyte_ssd write_sect err -4992 -1167"}, false, {39, 40, 509, 510, 511}},
    };
}

} // namespace

class TestDiskopsErase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { DataEraseWorker::setSettleMsForTests(0); }
    void init() { g_eraseState.store(JOB_STARTED); }

    void erased_data()
    {
        QTest::addColumn<int>("sectorSize");
        QTest::newRow("512-byte sectors") << 512;
        QTest::newRow("4,096-byte sectors") << 4096;
    }

    void erased()
    {
        QFETCH(int, sectorSize);
        const Machine m = makeMachine(true, kSourceSectors, kTargetSectors, [&](QJsonArray &d, QJsonArray &v) {
            patchDrive(d, 1, {{"sectorSize", sectorSize}});
            v.append(volumeEntry("E", 1, 2048, kTargetSectors - 1));
        });
        giveOldContent(m.target, kTargetSectors);
        const QByteArray systemHash = fileHash(m.source);
        QCOMPARE(lettersAtNextScan(1), QStringLiteral("E:"));

        const Run run = erase(1);
        QCOMPARE(run.result, 100);
        QCOMPARE(run.results, 1);
        const QStringList expected{
            "startDataEraseWork 1.busType = 11", "startDataEraseWork 2.disk createfile success.",
            "startDataEraseWork 3.driver isGpt=0", "startDataEraseWork 4.disk destroy disk success.",
            "startDataEraseWork 5.disk FSCTL_LOCK_VOLUME success.", "startDataEraseWork 6.disk test ready write.",
            QStringLiteral("startDataEraseWork 7.totalSectors=%1").arg(kTargetSectors * 512 / quint64(sectorSize)),
            "startDataEraseWork 10.data erase dwRet=0", "Erasing.......", "startDataEraseWork 11.data erase end...",
            "startDataEraseWork 12.Safe Erase Data Release..."};
        QString missing;
        QVERIFY2(enumtest::inOrder(run.traces, expected, &missing), qPrintable(missing + " in " + describe(run.traces)));
        // The erase keeps no log of its own.
        QCOMPARE(run.log, QStringList());

        QCOMPARE(run.codes.first(), 0);
        QCOMPARE(run.codes.last(), 100);
        QVERIFY(std::is_sorted(run.codes.begin(), run.codes.end()));
        QVERIFY(quint64(run.codes.size()) < kTargetSectors / CHUNK_SECTORS);

        QCOMPARE(dirtyChunks(m.target), QVector<quint64>());
        QCOMPARE(fileSize(m.target), qint64(kTargetSectors * 512));
        // Thin: the zeros became holes.
        QVERIFY2(allocatedBytes(m.target) <= 64 * 1024, qPrintable(QString::number(allocatedBytes(m.target))));
        QVERIFY(!hasVolume('E'));
        QCOMPARE(lettersAtNextScan(1), QString());
        QCOMPARE(lettersAtNextScan(0), QStringLiteral("C:"));
        QCOMPARE(fileHash(m.source), systemHash);
    }

    void refusedOrFailed_data() { addRowsByPlace(faultRows()); }

    void refusedOrFailed()
    {
        QFETCH(int, row);
        const FaultRow r = faultRows().at(row);
        const Machine m = makeMachine(true, kSourceSectors, kTargetSectors, [&](QJsonArray &d, QJsonArray &v) {
            v.append(volumeEntry("E", 1, 2048, kTargetSectors - 1));
            r.change(d);
        });
        giveOldContent(m.target, kTargetSectors);
        const QByteArray systemHash = fileHash(m.source), driveHash = fileHash(m.target);
        if (r.stop == CancelStoredFirst)
            g_eraseState.store(JOB_CANCEL);

        const Run run = erase(r.diskId, {}, Stop(r.stop));
        if (run.result != r.code)
            qWarning().noquote() << describe(run.traces);
        QCOMPARE(run.result, r.code);
        QCOMPARE(run.results, r.code == kNoReport ? 0 : 1);
        if (r.code == kNoReport) {
            // Stopped before the loop: no report at all, not even its 0.
            QCOMPARE(run.codes, QVector<int>());
            QVERIFY(!describe(run.traces).contains("10.data erase dwRet"));
        }
        for (const QString &t : r.traces)
            QVERIFY2(run.traces.contains(t), qPrintable(t + " in " + describe(run.traces)));
        QVERIFY(!run.codes.contains(100) || r.code == -8);
        QCOMPARE(fileHash(m.source), systemHash);
        QCOMPARE(fileSize(m.target), qint64(kTargetSectors * 512));
        if (r.driveAsItWas) {
            QCOMPARE(fileHash(m.target), driveHash);
            QVERIFY(hasVolume('E'));
        } else {
            const QVector<quint64> dirty = dirtyChunks(m.target);
            QStringList shown;
            for (quint64 c : dirty)
                shown << QString::number(c);
            QVERIFY2(dirty == r.dirtyAfter, qPrintable(shown.join(' ')));
        }
        if (r.code == -1)
            QVERIFY(!describe(run.traces).contains("1.busType"));
        // E: leaves with the layout, and stays while the layout does.
        const bool layoutKept = r.driveAsItWas || QByteArray(r.name).contains("left mounted");
        QCOMPARE(hasVolume('E'), layoutKept);
    }

    void driveLockedThroughAnotherHandle_data()
    {
        QTest::addColumn<bool>("otherProcess");
        QTest::newRow("another handle of this process") << false;
        QTest::newRow("another process") << true;
    }

    void driveLockedThroughAnotherHandle()
    {
        // A migration holds its target's lock for the whole copy, in this
        // process or in another instance: an erase of that drive meanwhile
        // must leave it alone.
        QFETCH(bool, otherProcess);
        const Machine m = makeMachine(true, kSourceSectors, kTargetSectors, [](QJsonArray &, QJsonArray &v) {
            v.append(volumeEntry("E", 1, 2048, kTargetSectors - 1));
        });
        giveOldContent(m.target, kTargetSectors);
        const QByteArray before = fileHash(m.target);
        HANDLE holder = INVALID_HANDLE_VALUE;
        std::unique_ptr<pelorintest::LockHolder> other;
        if (otherProcess) {
            other.reset(new pelorintest::LockHolder({QStringLiteral("\\\\.\\PhysicalDrive1")}));
            QVERIFY2(other->holds(), qPrintable(other->describe()));
        } else {
            holder = CreateFileW(reinterpret_cast<LPCWSTR>(u"\\\\.\\PhysicalDrive1"), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
            QVERIFY(holder != INVALID_HANDLE_VALUE);
            QVERIFY(LockVolume(holder));
        }
        const Run refused = erase(1);
        QCOMPARE(refused.result, -5);
        QVERIFY(refused.traces.contains("startDataEraseWork Locking volume failed"));
        QCOMPARE(fileHash(m.target), before);
        QVERIFY(hasVolume('E'));
        // Once the holder lets go, unharmed, the erase goes through.
        if (other) {
            QVERIFY2(other->release(), qPrintable(other->describe()));
        } else {
            QVERIFY(UnlockVolume(holder));
            CloseHandle(holder);
        }
        QCOMPARE(fileHash(m.target), before);
        QCOMPARE(erase(1).result, 100);
        QCOMPARE(dirtyChunks(m.target), QVector<quint64>());
    }

    void throttledEraseCancelled()
    {
        // 96 chunks: each one moves the percentage.
        const quint64 sectors = 12288;
        const Machine m = makeMachine(true, kSourceSectors, sectors, [](QJsonArray &d, QJsonArray &) {
            patchDrive(d, 1, {{"throughput", 4.5e6}});
        });
        writeAt(m.target, 0, QByteArray(int(sectors * 512), 'x'));
        int cancelledAt = -1;
        const Run run = erase(1, [&](int code) {
            if (code >= 30 && cancelledAt < 0) {
                cancelledAt = code;
                g_eraseState.store(JOB_CANCEL);
            }
        });
        QCOMPARE(run.result, -9);
        QVERIFY(cancelledAt >= 30);
        QCOMPARE(*std::max_element(run.codes.begin(), run.codes.end()), cancelledAt);
        QVERIFY(std::is_sorted(run.codes.begin(), run.codes.end()));
        qlonglong sum = 0;
        for (qlonglong t : run.tTimes)
            sum += t;
        QVERIFY(sum > 0);
        QVERIFY(*std::max_element(run.aTimes.begin(), run.aTimes.end()) > 0);
        // The chunk after the one that announced the cancel still holds its
        // data, unless a speed sample had already zeroed it.
        const quint64 next = (quint64(cancelledAt) * (sectors / CHUNK_SECTORS) + 99) / 100;
        const QVector<quint64> dirty = dirtyChunks(m.target);
        QVERIFY(!dirty.isEmpty());
        QVERIFY(std::all_of(dirty.begin(), dirty.end(), [&](quint64 c) { return c >= next; }));
    }
};

PELORIN_TEST_MAIN(TestDiskopsErase)
#include "tst_diskops_erase.moc"
