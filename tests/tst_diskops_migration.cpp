// The migration worker on small machines: a GPT system disk laid out like
// the demo's and an MBR one migrated onto a larger target (checked sector by
// sector and by sgdisk), one row per fault with its code, its log and trace
// lines and what it leaves on both drives, and a throttled copy that is
// watched and cancelled.
#include "tests/testmain.h"
#include "tests/support/confirmeddrive.h"
#include "tests/tst_diskops_fixture.h"

#include "diskops/datamigrworker.h"
#include "diskops/partitiontable.h"
#include "diskops/sectorloops.h"
#include "engine/diskhelpers.h"
#include "platform/fileapi.h"
#include "tests/support/programrun.h"

#include <QProcess>
#include <QThread>
#include <functional>

using namespace diskopstest;

namespace {

// Filled by the handlers migrate() connects and read after the job's thread has ended, so it needs
// no lock. result starts at 1, a value no row expects (success is 0, the failures are negative),
// so a job that ends without a workResult cannot pass for a finished one.
struct Run {
    int result = 1;
    int results = 0; // workResult emissions
    QVector<qlonglong> cTimes, aTimes;
    QVector<int> values;
    QStringList log, traces;
    qint64 wallMs = 0;
};

// One job on a thread of its own, as the page runs it; onProgress runs on
// that thread at each report.
Run migrate(ushort src, ushort dst, std::function<void(int)> onProgress = {})
{
    Run run;
    // Both captures are set up before the thread starts and are read after it has ended, so the
    // job's first and last lines are included.
    LogCapture log;
    TraceCapture traces;
    QElapsedTimer wall;
    wall.start();
    QThread *thread = QThread::create([&] {
        DataMigrWorker worker;
        // A connection to a lambda without a receiver object is a direct call on the emitting
        // thread. The worker is created inside this thread's function and emits from it, so the
        // reports arrive in order, without an event loop.
        QObject::connect(&worker, &DataMigrWorker::workProgress, [&](qlonglong c, qlonglong a, int v) {
            run.cTimes.append(c);
            run.aTimes.append(a);
            run.values.append(v);
            if (onProgress)
                onProgress(v);
        });
        QObject::connect(&worker, &DataMigrWorker::workResult, [&](int code) {
            run.result = code;
            ++run.results;
        });
        worker.startDataMigrWork(pelorintest::confirmedDrive(src), pelorintest::confirmedDrive(dst));
    });
    thread->start();
    // The fields of run and the caller's own variables captured in onProgress are written on that
    // thread. Waiting here before anything is read is what keeps the two threads from touching
    // them at once.
    thread->wait();
    delete thread;
    // Taken after the thread has ended, so it also covers thread start and teardown. That makes it
    // an upper limit for the sum of the reported step times.
    run.wallMs = wall.elapsed();
    run.log = log.lines();
    run.traces = traces.lines();
    return run;
}

QString describe(const QStringList &lines) { return lines.join(QStringLiteral(" | ")); }

bool hasGptHeaderAt(const QString &image, quint64 lba)
{
    // Tests the signature alone, not the CRC. Where a test asks for no header, a damaged one
    // therefore still counts as present.
    return readAt(image, lba * 512, 8) == QByteArray("EFI PART");
}

quint64 u64(const QByteArray &b, int offset)
{
    // No bounds check: b must hold at least offset + 8 bytes. The offsets passed in are GPT header
    // fields, which are stored little-endian.
    return qFromLittleEndian<quint64>(reinterpret_cast<const uchar *>(b.constData()) + offset);
}

// An old layout and data on the target, so that "left as it was" means
// something; E: lives on it.
void giveTargetOldContent(const Machine &m)
{
    // A minimal MBR with one entry: type at +4, first sector at +8, sector count at +12, then the
    // 0x55 0xAA signature that makes it valid. The entry starts at 2048 and counts targetSectors -
    // 2048 sectors, so it ends exactly with the disk.
    uchar mbr[512] = {};
    mbr[446 + 4] = 0x07;
    qToLittleEndian<quint32>(2048, mbr + 446 + 8);
    qToLittleEndian<quint32>(quint32(m.targetSectors - 2048), mbr + 446 + 12);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    writeAt(m.target, 0, QByteArray(reinterpret_cast<const char *>(mbr), 512));
    writeAt(m.target, 2048 * 512, QByteArray(64 * 1024, 'E'));
    // 64 KiB is 128 sectors, so this block covers targetSectors - 256 up to targetSectors - 129
    // and leaves the last 128 sectors, where a backup GPT would lie, as they were.
    writeAt(m.target, (m.targetSectors - 256) * 512, QByteArray(64 * 1024, 'e'));
}

// A fixed path. The tests that need the program look for it first and skip when it is not
// installed.
const QString kSgdisk = QStringLiteral("/usr/sbin/sgdisk");

// What sgdisk prints (both streams) for one option on an image.
QString sgdisk(const QString &option, const QString &image)
{
    const pelorintest::ProgramRun p = pelorintest::runProgram(kSgdisk, {option, image}, 20000);
    // The error stream is appended to the output, so a search for a warning word covers both.
    return QString::fromLocal8Bit(p.out + p.err);
}

// Edits the source's sector 0 in place.
void changeSector0(const QString &image, void (*change)(uchar *))
{
    // data() gives the function a writable copy of the sector, and the image changes only with the
    // writeAt below. change is a plain function pointer, so a row can pass a lambda only if it
    // captures nothing.
    QByteArray sector = readAt(image, 0, 512);
    change(reinterpret_cast<uchar *>(sector.data()));
    writeAt(image, 0, sector);
}

void setMbrEntry(uchar *mbr, int index, uchar status, quint32 first, quint32 count)
{
    // index runs from 0 to 3, and each entry is 16 bytes: index 2 starts at byte 446 + 32 = 478.
    // The entry's cylinder, head and sector bytes keep their old values. A status of 0x80 marks
    // the entry bootable.
    uchar *e = mbr + 446 + 16 * index;
    e[0] = status;
    e[4] = 0x07;
    qToLittleEndian<quint32>(first, e + 8);
    qToLittleEndian<quint32>(count, e + 12);
}

bool hasVolume(QChar letter)
{
    sim::VolumeSpec v;
    // Only whether the letter is found matters here; the details filled into v are dropped.
    return sim::findVolume(letter, &v);
}

// One failing job: how the machine is altered before it, and what must be seen after it.
// refusedOrFailed() also reads the name: "pulled", "volume left mounted" and a leading "source"
// switch on or steer extra checks, so renaming a row can change what is tested.
struct FaultRow {
    const char *name;
    // Runs while the machine is being described, after the volume E: has been appended, so a row
    // can alter drives and volumes alike.
    std::function<void(QJsonArray &drives, QJsonArray &volumes)> change;
    void (*sourceGpt)(GptSpec &); // rewrites the source's GPT when set
    // Stores JOB_CANCEL before the job starts, in place of the JOB_STARTED that init() sets.
    bool cancelFirst;
    ushort src, dst;
    quint64 targetSectors;
    // code is what workResult must carry, and state below is what the job must leave in
    // g_migrState. They are separate because different codes can share one state: -10, -9 and -12
    // all end in JOB_FAILED.
    int code;
    quint32 state;
    QStringList log;    // in this order, others between allowed
    QStringList traces; // each somewhere
    bool targetAsItWas; // refused before anything was written
    // Being set also makes the source an MBR disk, since makeMachine() is given !r.sourceMbr. The
    // default lets the GPT rows leave it out.
    void (*sourceMbr)(uchar *sector0) = nullptr; // an MBR source, its sector 0 changed so
};

// Built anew at each call. The data function registers rows by position and the test picks its row
// by that index from a second call, so the list must come out in the same order each time.
QVector<FaultRow> faultRows()
{
    const QString failed = QStringLiteral("system migration err, del partitons and restart");
    const QString deleted = QStringLiteral("dst disk del success, please re-plug disk and retry");
    // The closing log line carries the same number as the result, so each row passes its code here
    // as well as in the code column.
    auto end = [&](int code) { return QStringLiteral("12.dwRet=%1").arg(code); };
    auto none = [](QJsonArray &, QJsonArray &) {};
    return {
        {"source read error", [](QJsonArray &d, QJsonArray &) { patchDrive(d, 0, faultAt("read", 3000, 23)); },
         nullptr, false, 0, 1, kTargetSectors, -10, JOB_FAILED,
         {"data migration err-end", deleted, failed, end(-10)}, {}, false},
        {"target write error", [](QJsonArray &d, QJsonArray &) { patchDrive(d, 1, faultAt("write", 3000, 29)); },
         nullptr, false, 0, 1, kTargetSectors, -9, JOB_FAILED,
         {"data migration err-end", deleted, failed, end(-9)}, {"movebyte_ssd write_sect err -2944 -29"}, false},
        {"refused lock", [](QJsonArray &d, QJsonArray &) { patchDrive(d, 1, {{"faults", QJsonObject{{"lock", 5}}}}); },
         nullptr, false, 0, 1, kTargetSectors, -5, JOB_FAILED_5,
         {"5.dst disk destroy disk success.", deleted, failed, end(-5)},
         {"startDataMigrWork Locking volume failed"}, false},
        {"write-protected target", [](QJsonArray &d, QJsonArray &) { patchDrive(d, 1, {{"writeProtected", true}}); },
         nullptr, false, 0, 1, kTargetSectors, -14, JOB_FAILED_14,
         {"4.src driver isGpt=1", failed, end(-14)}, {"startDataMigrWork offline failed, Error=19"}, true},
        {"target one sector smaller", none, nullptr, false, 0, 1, kSourceSectors - 1, -13, JOB_FAILED_13,
         {"8.openGTP success.", failed, end(-13)}, {}, true},
        {"ready test refused", [](QJsonArray &d, QJsonArray &) { patchDrive(d, 1, faultAt("write", 100, 29)); },
         nullptr, false, 0, 1, kTargetSectors, -14, JOB_FAILED_14,
         {"6.dst disk FSCTL_LOCK_VOLUME success.", deleted, failed, end(-14)},
         {"testdevicereadyfor_write calcspeedsec_ssd write_sect err -29",
          "startDataMigrWork target device not ready failed, Error=29"}, false},
        {"source pulled mid-copy",
         [](QJsonArray &d, QJsonArray &) { patchDrive(d, 0, {{"faults", QJsonObject{{"pullAt", 3000}}}}); },
         nullptr, false, 0, 1, kTargetSectors, -10, JOB_FAILED,
         {"7.dst disk test ready write.", "data migration err-end", deleted, failed, end(-10)}, {}, false},
        {"target pulled mid-copy",
         [](QJsonArray &d, QJsonArray &) { patchDrive(d, 1, {{"faults", QJsonObject{{"pullAt", 3000}}}}); },
         nullptr, false, 0, 1, kTargetSectors, -9, JOB_FAILED,
         {"7.dst disk test ready write.", "data migration err-end", failed, end(-9)},
         {"movebyte_ssd write_sect err -2944 -1167"}, false},
        {"refused layout deletion, volume left mounted",
         [](QJsonArray &d, QJsonArray &) { patchDrive(d, 1, {{"faults", QJsonObject{{"deleteLayout", 31}}}}); },
         nullptr, false, 0, 1, kTargetSectors, -12, JOB_FAILED,
         {"7.dst disk test ready write.", "data migration err-end", failed, end(-12)},
         {"calcspeedsec_ssd calcspeedsec_ssd write_sect err -1"}, false},
        {"backup header write refused",
         [](QJsonArray &d, QJsonArray &) { patchDrive(d, 1, faultAt("write", kTargetSectors - 1, 29)); }, nullptr,
         false, 0, 1, kTargetSectors, -9, JOB_FAILED,
         {"data migration end-recovery gpt", "begin to update GPT\r\n", "modifyGpt WriteFile()-4 Error: 29\r\n",
          deleted, failed, end(-9)},
         {}, false},
        {"no drive with the target's number", none, nullptr, false, 0, 7, kTargetSectors, -4, JOB_FAILED,
         {"2.src disk createfile success.", failed, end(-4)}, {"startDataMigrWork dst disk createfile err(7)-(2)"},
         true},
        {"cancelled before the copy", none, nullptr, true, 0, 1, kTargetSectors, -11, JOB_CANCEL,
         {"7.dst disk test ready write.", deleted, failed, end(-11)}, {}, false},
        {"speed estimate write failure",
         [](QJsonArray &d, QJsonArray &) { patchDrive(d, 1, faultAt("write", 1703, 29)); },
         nullptr, false, 0, 1, kTargetSectors, -12, JOB_FAILED,
         {"data migration err-end", deleted, failed, end(-12)}, {"calcspeedsec_ssd calcspeedsec_ssd write_sect err -1"},
         false},
        {"target is the source", none, nullptr, false, 1, 1, kTargetSectors, -2, JOB_FAILED,
         {"0.start data migration...", failed, end(-2)}, {"startDataMigrWork select disk err"}, true},
        {"source GPT with a bad header CRC", none, [](GptSpec &s) { s.badHeaderCrc = true; }, false, 0, 1,
         kTargetSectors, -6, JOB_FAILED, {"bad gpt header\r\n", failed, end(-6)},
         {"startDataMigrWork read src disk info err"}, true},
        {"source GPT with 256-byte entries", none, [](GptSpec &s) { s.entrySize = 256; s.firstUsable = 66; }, false,
         0, 1, kTargetSectors, -6, JOB_FAILED, {"bad gpt header\r\n", failed, end(-6)}, {}, true},
        {"source GPT whose header does not hold together", none, [](GptSpec &s) { s.lastUsable = s.sectors; },
         false, 0, 1, kTargetSectors, -6, JOB_FAILED, {"bad gpt header\r\n", failed, end(-6)}, {}, true},
        {"4,096-byte sectors on the target",
         [](QJsonArray &d, QJsonArray &) { patchDrive(d, 1, {{"sectorSize", 4096}}); }, nullptr, false, 0, 1,
         kTargetSectors, -15, JOB_FAILED, {"4.src driver isGpt=1", failed, end(-15)},
         {"startDataMigrWork sector size err src=512 dst=4096"}, true},
        {"4,096-byte sectors on the source",
         [](QJsonArray &d, QJsonArray &) { patchDrive(d, 0, {{"sectorSize", 4096}}); }, nullptr, false, 0, 1,
         kTargetSectors, -15, JOB_FAILED, {failed, end(-15)}, {"startDataMigrWork sector size err src=4096 dst=512"},
         true},
        // Tables that pass every read check but cannot be rebuilt for the
        // target: refused before its layout is deleted.
        {"4-entry GPT onto a target of its size: the backup array needs 32 sectors", none,
         [](GptSpec &s) {
             // Four 128-byte entries fill one sector, so on the source the first usable sector is
             // 3 and the last is sectors - 3. With 40960 sectors partition 2 ends at 40957. A
             // 32-sector backup array on a target of that size puts the last usable sector at
             // 40960 - 34 = 40926, so the partition no longer fits.
             s.count = 4;
             s.firstUsable = 3;
             s.lastUsable = s.sectors - 3;
             s.parts[2].last = s.sectors - 3;
         },
         false, 0, 1, kSourceSectors, -13, JOB_FAILED_13,
         {"8.openGTP success.", "no enough space for data migration\r\n", failed, end(-13)}, {}, true},
        {"GPT whose LastUsableLBA is above sectors - 34, onto a target of its size", none,
         [](GptSpec &s) {
             // Partition 2 ends at 40960 - 20 = 40940, while the table built for the target may
             // use sectors up to 40926 only. The partition would run into the backup array, which
             // starts at 40960 - 33 = 40927.
             s.lastUsable = s.sectors - 20;
             s.parts[2].last = s.sectors - 20;
         },
         false, 0, 1, kSourceSectors, -13, JOB_FAILED_13,
         {"8.openGTP success.", "no enough space for data migration\r\n", failed, end(-13)}, {}, true},
        {"MBR system entry reaching past the target's end", none, nullptr, false, 0, 1, kTargetSectors, -13,
         JOB_FAILED_13,
         {"8.openMBR success.", "9.getDiskSize success. src=40960, dst=65536",
          "no enough space for data migration\r\n", failed, end(-13)},
         {}, true, [](uchar *mbr) { setMbrEntry(mbr, 0, 0x80, 2048, quint32(kTargetSectors)); }},
        {"MBR system entry whose end passes 2^32 sectors", none, nullptr, false, 0, 1, kTargetSectors, -13,
         JOB_FAILED_13, {"8.openMBR success.", "no enough space for data migration\r\n", failed, end(-13)}, {},
         true, [](uchar *mbr) { setMbrEntry(mbr, 0, 0x80, 2048, 0xFFFFFF00u); }},
        // Entry 0 fits; the bootable entry 2 is the system one, and does not.
        {"MBR whose bootable entry 2 reaches past the target's end", none, nullptr, false, 0, 1, kTargetSectors,
         -13, JOB_FAILED_13, {"8.openMBR success.", "no enough space for data migration\r\n", failed, end(-13)},
         {}, true,
         [](uchar *mbr) {
             // Entry 0 covers sectors 2048 to 3047. Entry 2 would end at 4096 + 65536 = 69632 on a
             // target of 65536 sectors. A check that looked at entry 0 alone would let the job go
             // on and delete the target's layout.
             setMbrEntry(mbr, 0, 0x00, 2048, 1000);
             setMbrEntry(mbr, 2, 0x80, 4096, quint32(kTargetSectors));
         }},
        // The table read back after the rewrite lacks its backup.
        {"backup unreadable after the rewrite",
         [](QJsonArray &d, QJsonArray &) { patchDrive(d, 1, faultAt("read", kTargetSectors - 1, 23)); }, nullptr,
         false, 0, 1, kTargetSectors, -9, JOB_FAILED,
         {"begin to update GPT\r\n", "openGTP ReadFile()-3 bad backup read\r\n", deleted, failed, end(-9)}, {},
         false},
    };
}

} // namespace

// The tests share two pieces of global state: the job-state word, which init() resets, and the
// worker's settle time, which initTestCase() sets to 0 and stoppedWhileSettling() raises for its
// own job. Apart from that each test builds its own machine, so they do not depend on their order.
class TestDiskopsMigration : public QObject
{
    Q_OBJECT

private slots:
    // The settle time belongs to the class, not to one worker, so setting it once spares all later
    // jobs the wait.
    void initTestCase() { DataMigrWorker::setSettleMsForTests(0); }
    // Qt Test runs this before each test and each data row. The word is global and keeps the last
    // job's end state, so without the reset a JOB_CANCEL left by one row would cancel the next.
    void init() { g_migrState.store(JOB_STARTED); }

    void migrated_data()
    {
        QTest::addColumn<bool>("gpt");
        QTest::addColumn<quint64>("targetSectors");
        QTest::addColumn<bool>("backupPastTheEnd");
        QTest::newRow("GPT system disk") << true << kTargetSectors << false;
        QTest::newRow("MBR system disk") << false << kTargetSectors << false;
        // A target of exactly the source's size is large enough.
        QTest::newRow("GPT system disk, target of its size") << true << kSourceSectors << false;
        QTest::newRow("MBR system disk, target of its size") << false << kSourceSectors << false;
        // No backup to read on the source; the target gets a new one.
        QTest::newRow("GPT whose AlternateLBA lies past the disk's end") << true << kTargetSectors << true;
    }

    void migrated()
    {
        QFETCH(bool, gpt);
        QFETCH(quint64, targetSectors);
        QFETCH(bool, backupPastTheEnd);
        const Machine m = makeMachine(gpt, kSourceSectors, targetSectors);
        if (backupPastTheEnd) {
            // Clears the 33 sectors where a backup would lie, 32 for the entry array and one for
            // the header. The rewritten primary then names sector 40960 + 100 = 41060 as its
            // backup, while the disk's last sector is 40959.
            writeAt(m.source, (kSourceSectors - 33) * 512, QByteArray(33 * 512, '\0'));
            GptSpec s;
            s.parts = demoLikeParts(kSourceSectors);
            s.alternate = kSourceSectors + 100;
            writeGpt(m.source, s);
        }
        // Taken after the source's table has been rewritten, so that a later difference can come
        // from the job alone.
        const QByteArray sourceHash = fileHash(m.source);
        const Run run = migrate(0, 1);

        QCOMPARE(run.result, 0);
        // The result must be reported exactly once: a second emission would show here even with
        // the same code.
        QCOMPARE(run.results, 1);
        QCOMPARE(g_migrState.load(), quint32(JOB_DONE));
        QStringList expected{"0.start data migration...", "1.begin data migration :0--to--1",
                             "2.src disk createfile success.", "3.dst disk createfile success.",
                             gpt ? "4.src driver isGpt=1" : "4.src driver isGpt=0"};
        // The lines numbered 8 and 9 come before 5: the source's table is read and its fit on the
        // target tested before the target's layout is deleted. The refusals in faultRows() that
        // leave the target as it was rest on this order.
        if (gpt)
            expected << "8.openGTP success." << "9.begin to data migration, system partiton : 2";
        else
            expected << "disk info:cylinder: 2 \thead: 255\tsector: 63" << "0 partition - bootable(0~base)"
                     << " non-bootable" << " non-bootable" << " non-bootable"
                     << "sys driver:C, secsize=38912, part(0(0base~))" << "8.openMBR success."
                     << QStringLiteral("9.getDiskSize success. src=%1, dst=%2").arg(kSourceSectors).arg(targetSectors);
        expected << "5.dst disk destroy disk success." << "6.dst disk FSCTL_LOCK_VOLUME success."
                 << "7.dst disk test ready write.";
        // A GPT has to be rewritten after the copy because its backup belongs at the end of the
        // target. An MBR holds nothing that depends on the disk's size, so its copy is left as it
        // is.
        if (gpt)
            expected << "data migration end-recovery gpt" << "begin to update GPT\r\n";
        else
            expected << "10.data migration end-recovery mbr";
        expected << "12.dwRet=0";
        QString missing;
        QVERIFY2(enumtest::inOrder(run.log, expected, &missing), qPrintable(missing + " in " + describe(run.log)));
        QVERIFY(!run.log.contains("system migration err, del partitons and restart"));
        QVERIFY(run.traces.contains("startDataMigrWork system migration success"));

        // Progress from 0 to 100, held back to changes of percentage.
        QVERIFY(run.values.size() >= 2);
        QCOMPARE(run.values.first(), 0);
        QCOMPARE(run.values.last(), 100);
        // Equal neighbours are allowed, since a report may also pass for its time alone; a
        // percentage that falls back is not.
        QVERIFY(std::is_sorted(run.values.begin(), run.values.end()));
        // 40960 sectors in chunks of 128 are 320 chunks, against 101 possible percentages. A count
        // below 320 shows that the reports were held back and not sent once a chunk.
        const quint64 chunks = m.sourceSectors / CHUNK_SECTORS;
        QVERIFY2(quint64(run.values.size()) < chunks, qPrintable(QString::number(run.values.size())));
        qlonglong sum = 0;
        for (qlonglong c : run.cTimes) {
            QVERIFY(c >= 0);
            sum += c;
        }
        // Each report carries the time since the one before it, so together they cannot exceed the
        // whole run. A larger sum would mean that some time was counted twice.
        QVERIFY(sum <= run.wallMs);
        for (qlonglong a : run.aTimes)
            QVERIFY(a >= 0);

        // Every source sector is the target's, but the primary header, whose
        // AlternateLBA, LastUsableLBA and CRC follow the target's size.
        QCOMPARE(fileHash(m.source), sourceHash);
        QCOMPARE(fileSize(m.target), qint64(m.targetSectors * 512));
        QFile s(m.source), t(m.target);
        QVERIFY(s.open(QIODevice::ReadOnly) && t.open(QIODevice::ReadOnly));
        const QByteArray src = s.readAll(), dst = t.readAll();
        // The source's last sectors are compared too. On a larger target its old backup therefore
        // stays at the same sector numbers as plain data, besides the new backup at the target's
        // own end.
        for (quint64 lba = 0; lba < m.sourceSectors; ++lba) {
            if (gpt && lba == 1)
                continue;
            if (src.mid(int(lba * 512), 512) != dst.mid(int(lba * 512), 512))
                QFAIL(qPrintable(QStringLiteral("sector %1 differs").arg(lba)));
        }
        if (!gpt) {
            // This test puts nothing on the target beforehand, so zeros past the source's end show
            // that the job wrote nothing there.
            QCOMPARE(dst.mid(int(m.sourceSectors * 512)), QByteArray(int((m.targetSectors - m.sourceSectors) * 512), '\0'));
            QVERIFY(!hasVolume('D') && hasVolume('C'));
            return;
        }
        for (int i = 0; i < 512; ++i) {
            // Bytes 16 to 19 are the header's CRC, 32 to 39 AlternateLBA and 48 to 55
            // LastUsableLBA. The CRC of the entry array is not among them: the entries are copied
            // unchanged, so it must stay the same.
            const bool mayDiffer = (i >= 16 && i < 20) || (i >= 32 && i < 40) || (i >= 48 && i < 56);
            if (!mayDiffer && src[512 + i] != dst[512 + i])
                QFAIL(qPrintable(QStringLiteral("header byte %1 differs").arg(i)));
        }
        const QByteArray header = dst.mid(512, 512);
        // For 65536 sectors the backup header is at 65535 and the last usable sector is 65502,
        // which leaves 33 sectors after it for the array and the header.
        QCOMPARE(u64(header, 32), m.targetSectors - 1);
        QCOMPARE(u64(header, 48), m.targetSectors - 34);
        // Past the source's end only the backup array and header.
        const QByteArray tail = dst.mid(int(m.sourceSectors * 512));
        // The bytes between the source's end and the new backup array: 65536 - 33 - 40960 = 24543
        // sectors on the larger target. With a target of the source's size the number is negative;
        // both sides of the comparison below are then empty and it holds trivially.
        const int backupArray = int((m.targetSectors - 33 - m.sourceSectors) * 512);
        QCOMPARE(tail.left(backupArray), QByteArray(backupArray, '\0'));
        // The 32 sectors of entries at LBA 2 must appear again just before the backup header,
        // since both headers describe the same partitions.
        QCOMPARE(dst.mid(int((m.targetSectors - 33) * 512), 32 * 512), src.mid(2 * 512, 32 * 512));

        // The backup header read back on its own: sgdisk rebuilds a bad one
        // without a word.
        const QByteArray backup = dst.mid(int((m.targetSectors - 1) * 512), 512);
        QCOMPARE(backup.left(8), QByteArray("EFI PART"));
        // The backup header names its own place at byte 24, points back to the primary at LBA 1,
        // and has its own array start at byte 72. A plain copy of the primary would fail all
        // three.
        QCOMPARE(u64(backup, 24), m.targetSectors - 1);
        QCOMPARE(u64(backup, 32), quint64(1));
        QCOMPARE(u64(backup, 72), m.targetSectors - 33);
        QCOMPARE(u64(backup, 48), m.targetSectors - 34);
        QCOMPARE(backup.mid(56, 16), header.mid(56, 16));
        // The header's CRC covers its first 92 bytes with the CRC field itself taken as zero, so
        // that field is blanked in a copy before the sum is made.
        QByteArray check = backup.left(92);
        check.replace(16, 4, QByteArray(4, '\0'));
        QCOMPARE(crc(check), qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(backup.constData()) + 16));
        GptInfo info;
        QCOMPARE(readGptFromBuffer(&info, dst, true), 0);
        QVERIFY(info.backupMatches);

        // The layout request reads the copied table; no volume is mounted.
        HANDLE h = openPhysicalDriveHandle(1);
        DRIVE_LAYOUT_INFORMATION_EX layout;
        QCOMPARE(getDriveLayoutEx(h, &layout), 0);
        CloseHandle(h);
        QCOMPARE(layout.PartitionStyle, DWORD(PARTITION_STYLE_GPT));
        QCOMPARE(layout.PartitionCount, 3u);
        for (const sim::VolumeSpec &v : sim::allVolumes())
            for (const sim::VolumeExtent &e : v.extents)
                QVERIFY(e.disk != 1);
        QCOMPARE(lettersAtNextScan(1), QString());

        // Placed after the checks that need no outside program, so those still run and can fail on
        // a machine without sgdisk.
        if (!QFileInfo::exists(kSgdisk))
            QSKIP("sgdisk is not installed");
        const QString verify = sgdisk("-v", m.target);
        QVERIFY2(verify.contains("No problems found"), qPrintable(verify));
        // The search is case-sensitive, so "Problem" does not match the wanted "No problems
        // found". The words catch warnings printed beside that verdict.
        for (const char *word : {"Problem", "Warning", "ERROR", "corrupt"})
            QVERIFY2(!verify.contains(QLatin1String(word)), qPrintable(verify));
        // The partition list as sgdisk prints it for the source, or for a
        // sound copy of its table where sgdisk makes do without a backup.
        QString reference = m.source;
        if (backupPastTheEnd) {
            // The same partitions on an image of the source's size, but with a sound backup, so
            // that the printed list carries no remarks about a missing one.
            reference = m.folder + QStringLiteral("/reference.img");
            GptSpec sound;
            sound.parts = demoLikeParts(kSourceSectors);
            QVERIFY(makeImage(reference, kSourceSectors) && writeGpt(reference, sound));
        }
        const QString printed = sgdisk("-p", m.target), original = sgdisk("-p", reference);
        QVERIFY2(printed.contains(QStringLiteral("Disk identifier (GUID): %1").arg(kDiskGuid)), qPrintable(printed));
        QVERIFY(printed.contains(QStringLiteral("First usable sector is 34, last usable sector is %1").arg(m.targetSectors - 34)));
        // That list, and nothing after it on the target.
        const int at = original.indexOf("Number  Start");
        // Cuts from the column headings to the next blank line. Only this part is comparable,
        // because the lines above it name the image file and the disk's size.
        const QString table = original.mid(at, original.indexOf("\n\n", at) - at).trimmed();
        // A heading and three partitions give three line breaks. This also guards the check below,
        // which an empty table would pass, since any text ends with an empty string.
        QVERIFY(table.count('\n') >= 3);
        QVERIFY2(printed.trimmed().endsWith(table), qPrintable(printed + "\n---\n" + table));
    }

    void refusedOrFailed_data() { addRowsByPlace(faultRows()); }

    void refusedOrFailed()
    {
        QFETCH(int, row);
        const FaultRow r = faultRows().at(row);
        // E: is mounted on the target from sector 2048 to its last one, matching the layout
        // written by giveTargetOldContent(). Whether it is still there afterwards shows whether
        // the job got as far as deleting the layout.
        const Machine m = makeMachine(!r.sourceMbr, kSourceSectors, r.targetSectors, [&](QJsonArray &d, QJsonArray &v) {
            v.append(volumeEntry("E", 1, 2048, r.targetSectors - 1));
            r.change(d, v);
        });
        if (r.sourceMbr)
            changeSector0(m.source, r.sourceMbr);
        if (r.sourceGpt) {
            GptSpec s;
            s.parts = demoLikeParts(kSourceSectors);
            r.sourceGpt(s);
            writeGpt(m.source, s);
        }
        giveTargetOldContent(m);
        // Both hashes are taken after the source's table has been altered and the old content
        // written, so they describe the drives as the job finds them.
        const QByteArray sourceHash = fileHash(m.source), targetHash = fileHash(m.target);
        if (r.cancelFirst)
            g_migrState.store(JOB_CANCEL);

        const Run run = migrate(r.src, r.dst);
        QCOMPARE(run.result, r.code);
        QCOMPARE(run.results, 1);
        QCOMPARE(g_migrState.load(), r.state);
        QString missing;
        QVERIFY2(enumtest::inOrder(run.log, r.log, &missing), qPrintable(missing + " in " + describe(run.log)));
        for (const QString &t : r.traces)
            QVERIFY2(run.traces.contains(t), qPrintable(t + " in " + describe(run.traces)));
        QVERIFY(!run.log.contains("12.dwRet=0"));
        QVERIFY(!run.traces.contains("startDataMigrWork system migration success"));

        // Whatever goes wrong, the source must keep its bytes, even when it is the drive that was
        // pulled: the hash reads the image file, not the simulated drive.
        QCOMPARE(fileHash(m.source), sourceHash);
        QCOMPARE(fileSize(m.target), qint64(r.targetSectors * 512));
        if (r.targetAsItWas) {
            QCOMPARE(fileHash(m.target), targetHash);
            QVERIFY(hasVolume('E'));
            QVERIFY(!run.log.contains("5.dst disk destroy disk success."));
        }
        const bool pulled = QByteArray(r.name).contains("pulled");
        if (pulled) {
            // The pulled drive is gone at the next scan.
            sim::DriveSpec d;
            // The disk to look for comes from the row's name: 0, the source, when it starts with
            // "source", otherwise 1, the target.
            QVERIFY(!sim::findDrive(QByteArray(r.name).startsWith("source") ? 0 : 1, &d));
        }
        if (QByteArray(r.name).contains("volume left mounted")) {
            // The layout deletion was refused, so E: must still be mounted and the log must not
            // claim that the target was cleared.
            QVERIFY(hasVolume('E'));
            QVERIFY(!run.log.contains("dst disk del success, please re-plug disk and retry"));
        }
        // A target the job had written to is left without a layout.
        if (run.log.contains("dst disk del success, please re-plug disk and retry")) {
            // Tied to the log line, because some jobs end with the layout in place or the drive
            // gone. Where the job says that it deleted the layout, both the header and the volume
            // must really have disappeared.
            QVERIFY(!hasGptHeaderAt(m.target, 1));
            QVERIFY(!hasVolume('E'));
        }
    }

    // A throttled copy: the bar and both times move, and a cancel stored
    // while the copy runs stops it before the next chunk.
    void throttledCopyCancelled()
    {
        // 96 chunks: each one moves the percentage.
        const quint64 sectors = 12288;
        // Both drives are slowed so that the times reported are large enough to measure; the
        // checks for values above zero further down depend on it.
        const Machine m = makeMachine(true, sectors, 24576, [](QJsonArray &d, QJsonArray &) {
            patchDrive(d, 0, {{"throughput", 9e6}});
            patchDrive(d, 1, {{"throughput", 9e6}});
        });
        const QByteArray sourceHash = fileHash(m.source);
        int cancelledAt = -1;
        const Run run = migrate(0, 1, [&](int value) {
            // Runs on the job's thread within the report, so the cancel is stored before the next
            // chunk is tested for it. With 96 chunks the 29th gives 29 * 100 / 96 = 30. The second
            // condition keeps the first value from being overwritten by a later report.
            if (value >= 30 && cancelledAt < 0) {
                cancelledAt = value;
                g_migrState.store(JOB_CANCEL);
            }
        });
        QCOMPARE(run.result, -11);
        QCOMPARE(g_migrState.load(), quint32(JOB_CANCEL));
        // Shows that the callback did store the cancel: otherwise cancelledAt would still be -1.
        QVERIFY(cancelledAt >= 30);
        // One more chunk would have reported a higher percentage.
        QCOMPARE(*std::max_element(run.values.begin(), run.values.end()), cancelledAt);
        QVERIFY(run.values.size() >= 4);
        QVERIFY(std::is_sorted(run.values.begin(), run.values.end()));
        qlonglong sum = 0;
        for (qlonglong c : run.cTimes)
            sum += c;
        QVERIFY(sum > 0);
        QVERIFY(*std::max_element(run.aTimes.begin(), run.aTimes.end()) > 0);
        // A cancelled copy is cleaned up like a failed one: the half-written target loses its
        // layout.
        QVERIFY(run.log.contains("dst disk del success, please re-plug disk and retry"));
        QCOMPARE(fileHash(m.source), sourceHash);
    }

    // A migration in a process of its own killed with SIGKILL partway
    // through the copy: the target holds no table that reads, neither
    // primary nor backup nor an MBR, and a rerun migrates it whole.
    void killedMidCopy_data()
    {
        QTest::addColumn<bool>("gpt");
        QTest::addColumn<quint64>("sourceSectors");
        QTest::addColumn<quint64>("targetSectors");
        // The percentage at which the child process is to stop and wait for the kill.
        QTest::addColumn<int>("killAt");
        QTest::newRow("GPT, killed at 25 %") << true << kSourceSectors << kTargetSectors << 25;
        QTest::newRow("GPT, killed at 75 %") << true << kSourceSectors << kTargetSectors << 75;
        QTest::newRow("MBR, killed at 25 %") << false << kSourceSectors << kTargetSectors << 25;
        QTest::newRow("MBR, killed at 75 %") << false << kSourceSectors << kTargetSectors << 75;
        // On a disk this size the last speed sample would run to its end and
        // bring the source's backup to the target's last sector first.
        QTest::newRow("GPT onto a target of its size with a speed sample at the end, killed at 25 %")
            << true << quint64(24240) << quint64(24240) << 25;
        QTest::newRow("GPT onto a target of its size, killed at 75 %")
            << true << kSourceSectors << kSourceSectors << 75;
    }

    void killedMidCopy()
    {
        QFETCH(bool, gpt);
        QFETCH(quint64, sourceSectors);
        QFETCH(quint64, targetSectors);
        QFETCH(int, killAt);
        // Skipped before any work is done, since here sgdisk's view of the half-written target is
        // part of what is tested.
        if (!QFileInfo::exists(kSgdisk))
            QSKIP("sgdisk is not installed");
        const Machine m = makeMachine(gpt, sourceSectors, targetSectors);
        // The target's own old table, for the layout deletion to clear.
        GptSpec old;
        old.sectors = targetSectors;
        old.parts = demoLikeParts(targetSectors);
        // Without an old table the checks after the kill would prove less: a blank target has no
        // readable table even if the layout deletion did nothing.
        QVERIFY(writeGpt(m.target, old));
        const QByteArray sourceHash = fileHash(m.source);

        QProcess child;
        child.start(pelorintest::builtProgram(QStringLiteral("pelorin-migration-run")),
                    {QStringLiteral("0"), QStringLiteral("1"), QString::number(killAt)});
        QByteArray line;
        // The child prints this line with the percentage it has reached, so the kill lands at a
        // known point of the copy and not after a guessed delay.
        const bool holding = pelorintest::waitForLine(child, "holding", 120000, &line);
        // Killed before the result of the wait is checked, because a failed check leaves the test
        // at once. SIGKILL cannot be caught, so the job gets no chance to run its end steps and
        // clean the target.
        child.kill(); // SIGKILL
        QVERIFY(child.waitForFinished(30000));
        QVERIFY2(holding, qPrintable(QStringLiteral("the migration process never reached %1 %: %2 %3")
                                      .arg(killAt)
                                      .arg(QString::fromLocal8Bit(child.readAllStandardOutput()),
                                           QString::fromLocal8Bit(child.readAllStandardError()))));
        // A process ended by a signal counts as crashed. A normal exit would mean that the child
        // had finished by itself before the kill.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        // The second word of the line. If it is missing or not a number the value is 0, which
        // fails the check below.
        const int held = line.split(' ').value(1).toInt();
        QVERIFY(held >= killAt && held < 100);

        const QByteArray target = readAt(m.target, 0, int(targetSectors * 512));
        GptInfo info;
        QCOMPARE(readGptFromBuffer(&info, target, false), -1);
        // A backup header where a reader would look for one: the disk's last
        // sector, and where the source kept its own.
        for (quint64 lba : {targetSectors - 1, sourceSectors - 1}) {
            QByteArray header = target.mid(int(lba * 512), 512);
            QVERIFY2(checkGptHeader(reinterpret_cast<uint8_t *>(header.data()), 512, false) != 0,
                     qPrintable(QStringLiteral("a GPT header at LBA %1").arg(lba)));
        }
        // The chunk with sector 0 is written last of all, so a copy cut off partway must have
        // neither the source's boot signature nor the old one.
        QVERIFY(target.mid(510, 2) != QByteArray("\x55\xAA", 2));
        const QString verify = sgdisk("-v", m.target);
        // What sgdisk prints when it finds no table to load and starts an empty one.
        QVERIFY2(verify.contains("Creating new GPT entries in memory."), qPrintable(verify));
        for (const char *found : {"header: OK", "partition table: OK", "Found valid"})
            QVERIFY2(!verify.contains(QLatin1String(found)), qPrintable(verify));
        // And it was cut off partway: data near the start copied, the rest
        // of the source past the held point not (somewhere in it).
        QCOMPARE(target.mid(kEfiFirst * 512, 128 * 512), readAt(m.source, kEfiFirst * 512, 128 * 512));
        // At 25 % of 40960 sectors this is 10240 + 256 = 10496. The two extra chunks allow for the
        // rounded-down percentage and for the first chunk being left until last, which moves the
        // copy one chunk further along.
        const quint64 beyond = sourceSectors * quint64(held) / 100 + 2 * CHUNK_SECTORS;
        // Stops one chunk short of the source's end. The last chunk is written late in any case,
        // so a difference there would not show that the copy in between was cut off.
        const int rest = int((sourceSectors - CHUNK_SECTORS - beyond) * 512);
        QVERIFY(target.mid(int(beyond * 512), rest) != readAt(m.source, beyond * 512, rest));

        // The killed job ran in another process, so g_migrState here is still the JOB_STARTED from
        // init() and needs no reset.
        const Run rerun = migrate(0, 1);
        QCOMPARE(rerun.result, 0);
        QCOMPARE(fileHash(m.source), sourceHash);
        const QByteArray src = readAt(m.source, 0, int(sourceSectors * 512));
        const QByteArray dst = readAt(m.target, 0, int(targetSectors * 512));
        if (!gpt) {
            // Only as much as the source holds is compared; a larger target has more sectors after
            // that.
            QCOMPARE(dst.left(src.size()), src);
            return;
        }
        QCOMPARE(readGptFromBuffer(&info, dst, true), 0);
        QVERIFY(info.backupMatches);
        const QString clean = sgdisk("-v", m.target);
        QVERIFY2(clean.contains("No problems found"), qPrintable(clean));
        // A rerun must leave a table that needs no repair, so the sign of a missing table, looked
        // for above, is now among the words that must not appear.
        for (const char *word : {"Problem", "Warning", "ERROR", "Caution", "Creating new GPT"})
            QVERIFY2(!clean.contains(QLatin1String(word)), qPrintable(clean));
        QCOMPARE(dst.mid(kEfiFirst * 512, 4096 * 512), src.mid(kEfiFirst * 512, 4096 * 512));
    }

    // A stop request or a queued cancel that arrives while the job waits for
    // the target to settle, after its layout is gone, ends the job through
    // its end steps: the report, the log and the cleaned-up target.
    void stoppedWhileSettling_data()
    {
        QTest::addColumn<bool>("queuedCancel");
        QTest::newRow("stop request") << false;
        QTest::newRow("queued cancel") << true;
    }

    void stoppedWhileSettling()
    {
        QFETCH(bool, queuedCancel);
        const Machine m = makeMachine();
        const QByteArray sourceHash = fileHash(m.source);
        Run run;
        LogCapture log;
        // Written out instead of using migrate(), because the stop request and the queued call
        // need the worker itself.
        QThread *thread = QThread::create([&] {
            DataMigrWorker worker;
            QObject::connect(&worker, &DataMigrWorker::workResult, [&](int code) {
                run.result = code;
                ++run.results;
            });
            // Long enough for the timer below to fire at 50 ms, within the wait. It is set back to
            // 0 on the same thread before that thread ends, so later tests do not wait.
            DataMigrWorker::setSettleMsForTests(300);
            // Both ways post to the worker's own thread, which startDataMigrWork() keeps busy and
            // which runs no event loop of its own here. They can arrive only because the job
            // handles events while it waits.
            if (queuedCancel)
                QMetaObject::invokeMethod(&worker, "cancelDataMigWork", Qt::QueuedConnection, Q_ARG(bool, false));
            else
                QTimer::singleShot(50, &worker, [&] { worker.requestStop(); });
            worker.startDataMigrWork(pelorintest::confirmedDrive(0), pelorintest::confirmedDrive(1));
            DataMigrWorker::setSettleMsForTests(0);
        });
        thread->start();
        thread->wait();
        delete thread;
        // A stop request ends with the same code and state as a cancel, so one set of checks
        // serves both rows.
        QCOMPARE(run.result, -11);
        QCOMPARE(run.results, 1);
        QCOMPARE(g_migrState.load(), quint32(JOB_CANCEL));
        const QStringList lines = log.lines();
        QString missing;
        // Step 7 still appears: the job finishes the ready test after the wait and stops at the
        // copy. The deletion line that follows comes from its end steps.
        QVERIFY2(enumtest::inOrder(lines, {"5.dst disk destroy disk success.", "6.dst disk FSCTL_LOCK_VOLUME success.",
                                           "7.dst disk test ready write.",
                                           "dst disk del success, please re-plug disk and retry",
                                           "system migration err, del partitons and restart", "12.dwRet=-11"},
                                   &missing),
                 qPrintable(missing));
        // This line is logged after a completed copy, so its absence shows that the job ended
        // without reaching the table rewrite.
        QVERIFY(!lines.contains("data migration end-recovery gpt"));
        QVERIFY(!hasGptHeaderAt(m.target, 1));
        QCOMPARE(fileHash(m.source), sourceHash);
    }
};

PELORIN_TEST_MAIN(TestDiskopsMigration)
#include "tst_diskops_migration.moc"
