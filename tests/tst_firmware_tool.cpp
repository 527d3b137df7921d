// The firmware update tool acting on small machines, and the worker that
// runs it through the command interpreter: the protocol, its re-runs and
// cancel, the copies in the temporary folder and odd folder names.
#include "testmain.h"

#include "tests/support/confirmeddrive.h"
#include "tests/support/firmwarefixture.h"
#include "tests/support/machinefixture.h"
#include "tests/support/programrun.h"
#include "tests/support/transportfixture.h"
#include "tests/tst_diskops_fixture.h"

#include "app/settings.h"
#include "app/startup.h"
#include "diskops/datamigrworker.h"
#include "firmware/upgradefwworker.h"
#include "platform/programs.h"
#include "platform/sim/devicelocks.h"
#include "platform/sim/machine.h"
#include "resources/firmwareimage.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSemaphore>
#include <QProcess>
#include <QSettings>
#include <QThread>
#include <atomic>
#include <cstring>
#include <functional>
#include <sys/stat.h>

using namespace pelorintest;

namespace {

// Reads the image afresh from the Qt resource on each call, so the tests compare with the bytes
// built into the program and not with a copy on disk. The array belongs to the caller, which may
// damage it to make a bad image.
QByteArray carriedImage()
{
    QFile f(QStringLiteral(":/fw/tarnwick.fw"));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Replaces whatever the file held before. A failed QVERIFY in here marks the test as failed but
// returns only from this helper, so the calling test still runs on to its next line.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// What one worker did. codes and errCodes are filled together, so entry i of both belongs to the
// same report. runs is counted afterwards from the log lines that start with "result=", and ms is
// the time until an outcome was seen or the bound ran out.
struct WorkerRun {
    QList<int> codes;
    QStringList errCodes;
    int runs = 0;
    QStringList log;
    qint64 ms = 0;
};

// Looks through all the reports, not just the last. A code from -1 to -4 ends the work, and so
// does 100, but only beside 0x0000: codes {50, 100} with error codes {"0x0501", "0x0000"} are
// final at the second entry, while 100 with "0x0401" leaves the wait going.
bool isFinal(const WorkerRun &r)
{
    for (int i = 0; i < r.codes.size(); ++i)
        if ((r.codes.at(i) <= -1 && r.codes.at(i) >= -4)
            || (r.codes.at(i) == 100 && r.errCodes.at(i) == QLatin1String("0x0000")))
            return true;
    return false;
}

// The serial number the tests give drive n.
QString testSerial(uint n)
{
    // Pads to at least four digits, so drive 0 gets KV570TEST0000, the serial that many tests
    // write out by hand. A longer number is not cut.
    return QStringLiteral("KV570TEST%1").arg(n, 4, 10, QLatin1Char('0'));
}

// One update of drive n, confirmed as kavroDrive's drive of testSerial(n),
// by a worker on a thread of its own, as the dialog runs it; cancelled (as
// the watchdog does) once cancelWhen says so. `during` runs on the test
// thread while it waits.
WorkerRun runWorker(uint n, const std::function<bool(qint64 from)> &cancelWhen = {},
                    const std::function<void(QElapsedTimer &)> &during = {},
                    const std::function<void(UpgradeFWWorker *)> &afterEnd = {})
{
    WorkerRun run;
    // Taken before the worker exists, so that the log excerpt, the count of runs and cancelWhen
    // see this run's lines and none from an earlier row.
    const qint64 from = pelorintest::logSize();
    QThread thread;
    auto *worker = new UpgradeFWWorker;
    // Set while the worker still belongs to this thread, so nothing can read it at the same time.
    // The cast turns uint(-1) into drive number -1.
    worker->setConfirmedDrive(kavroIdentity(int(n), testSerial(n)));
    worker->moveToThread(&thread);
    // Lives on the test thread. Being the receiver of the queued connection, it makes the reports
    // arrive here, so run is touched by one thread and needs no lock.
    QObject context;
    QObject::connect(
        worker, &UpgradeFWWorker::workProgress, &context,
        [&run](int value, QString errCode) {
            run.codes << value;
            run.errCodes << errCode;
        },
        Qt::QueuedConnection);
    thread.start();
    QElapsedTimer clock;
    clock.start();
    // The worker lives on the other thread, so this call is queued there and returns at once,
    // leaving the test thread free to watch and to cancel.
    QMetaObject::invokeMethod(worker, [worker, n]() { worker->startUpgradeFWWork(n); });
    bool cancelled = false;
    while (!isFinal(run) && clock.elapsed() < 30000) {
        if (during)
            during(clock);
        // cancelWhen is asked again on each turn until it first says yes. The cancel is then
        // called straight from this thread: posted to the worker, it would wait in the queue
        // behind the very work it is meant to stop.
        if (cancelWhen && !cancelled && cancelWhen(from)) {
            cancelled = true;
            worker->cancelFWWork();
        }
        // Runs the event loop, which delivers the queued reports. With a plain sleep codes would
        // stay empty and the loop would last its full 30 seconds.
        QTest::qWait(10);
    }
    run.ms = clock.elapsed();
    // No outcome within the bound: stopped, so the row fails on its codes
    // instead of waiting here for ever.
    if (!isFinal(run) && !cancelled)
        worker->cancelFWWork();
    // The work has returned once the thread takes the next request.
    QMetaObject::invokeMethod(worker, []() {}, Qt::BlockingQueuedConnection);
    // The worker is idle by now, so a cancel made here comes after the outcome. The processEvents
    // below then delivers whatever was still queued, so a report sent too late shows up in codes.
    if (afterEnd)
        afterEnd(worker);
    QCoreApplication::processEvents();
    // The thread has to end before the worker is deleted from here, because an object must not be
    // deleted while its own thread may still be handling events for it.
    thread.quit();
    thread.wait();
    delete worker;
    run.log = pelorintest::logSince(from);
    for (const QString &line : run.log)
        if (line.startsWith(QLatin1String("result=")))
            ++run.runs;
    return run;
}

// Runs the update tool itself, as the interpreter would start it.
QString runTool(const QStringList &args, int *exitCode = nullptr)
{
    const pelorintest::ProgramRun tool =
        pelorintest::runProgram(pelorintest::builtProgram(QStringLiteral("quellan_nvme")), args, 20000);
    // Callers that care only about the printed text may leave exitCode out.
    if (exitCode)
        *exitCode = tool.exitCode;
    return QString::fromLocal8Bit(tool.out);
}

// Whether another process holds drive n's lock (the tool, during its run).
bool toolHoldsDrive(int n)
{
    // The lock path comes from the drive's own data, so the drive is looked up first. When the
    // machine has no drive n the answer is false and no lock is asked about.
    sim::DriveSpec spec;
    return sim::findDrive(n, &spec) && sim::lockHeldElsewhere(sim::driveLockPath(spec));
}

// The update tool started on drive n with the carried image, writing its
// result to resultFile.
void startTool(QProcess &tool, int n, const QString &resultFile)
{
    // A copy already in the folder is used as it is; the carried image is written only when there
    // is none. The close puts the buffered bytes on disk before the tool starts, as the tool could
    // otherwise read a shortened image.
    const QString imagePath = QDir::tempPath() + QStringLiteral("/tarnwick.fw");
    QFile image(imagePath);
    if (!image.exists() && image.open(QIODevice::WriteOnly))
        image.write(carriedImage());
    image.close();
    // The arguments go as a list and not through a command line, so blanks in the paths need no
    // quotes. The call does not wait: callers use waitForStarted and then read the tool's error
    // output.
    tool.start(qEnvironmentVariable("PELORIN_BIN_DIR") + QStringLiteral("/quellan_nvme"),
               {QStringLiteral("--updatewexo"), QStringLiteral("\\\\.\\PHYSICALDRIVE%1").arg(n),
                QStringLiteral("fw=") + imagePath, QStringLiteral("output=") + resultFile});
}

QString iniValue(const QString &file, const QString &key)
{
    // The key is written as section and name, so "Status/ErrCode" is ErrCode under [Status]. A
    // missing file or key gives an empty string, which toInt turns into 0, so a result that was
    // not written cannot pass for a good one.
    return QSettings(file, QSettings::IniFormat).value(key).toString();
}

} // namespace

// Qt Test calls init before and cleanup after every data row, also after a failed one. Each test
// that needs a machine builds its own, and the _data functions supply the rows for the test of the
// same name.
class TestFirmwareTool : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    // The update tool
    void toolRefusesBadImages_data();
    void toolRefusesBadImages();
    void toolAndProgramWriteTheMachineTogether();
    void toolClaimsItsDrive_data();
    void toolClaimsItsDrive();
    void updateAndMigrationOnOneDrive_data();
    void updateAndMigrationOnOneDrive();

    // The worker and the protocol
    void resultRule_data();
    void resultRule();
    void workerOverToolModes_data();
    void workerOverToolModes();
    void cancelAfterTheOutcomeReportsNothing_data();
    void cancelAfterTheOutcomeReportsNothing();
    void staleResultIsNotTakenForTheRun();
    void changedCopiesAreReplaced();
    void linksInTheTemporaryFolder_data();
    void linksInTheTemporaryFolder();
    void cancelWhileTheToolStarts();
    void driveWithoutANumber();
    void oddTemporaryFolders_data();
    void oddTemporaryFolders();
    void missingToolOrInterpreter_data();
    void missingToolOrInterpreter();
    void drivePulledDuringTheFlash_data();
    void drivePulledDuringTheFlash();

private:
    // The temporary folder in force before the row. cleanup puts it back, and the tests that need
    // a place outside the current temporary folder, or a parent for an odd one, build on it.
    QString m_tempDir;
};

void TestFirmwareTool::init()
{
    m_tempDir = QString::fromLocal8Bit(qgetenv("TMPDIR"));
    setLanguage(0);
}

// Undoes what a row may have changed, even when it stopped halfway: oddTemporaryFolders moves
// TMPDIR and missingToolOrInterpreter moves the system program folder. It then waits for tools
// still running, since one left over could write into the next row's machine.
void TestFirmwareTool::cleanup()
{
    qputenv("TMPDIR", m_tempDir.toLocal8Bit());
    sim::setSystemProgramDirForTests(QString());
    QTRY_COMPARE_WITH_TIMEOUT(toolProcesses(), 0, 30000);
}

// ------------------------------------------------------------ the tool

void TestFirmwareTool::toolRefusesBadImages_data()
{
    using namespace kavrofw;
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("errCode");

    const QByteArray good = carriedImage();
    // Overwrites size bytes in place, so the length of the image does not change. The value is
    // laid out low byte first, which is why its first two bytes alone serve for a two-byte field:
    // 2 becomes 02 00 00 00, and 02 00 is written.
    const auto put = [](QByteArray &img, size_t offset, quint32 value, int size) {
        uchar bytes[4];
        qToLittleEndian<quint32>(value, bytes);
        img.replace(int(offset), size, reinterpret_cast<const char *>(bytes), size);
    };
    // Computes the header's checksum again over the bytes before the checksum field. Without it a
    // changed header would be refused with 0x0205, and the version and family checks that these
    // rows are about would not be reached. The image is taken by value, so the caller's copy stays
    // as it was.
    const auto resealed = [&put](QByteArray img) {
        put(img, kOffHeaderCrc, crc32(reinterpret_cast<const unsigned char *>(img.constData()), kOffHeaderCrc), 4);
        return img;
    };
    // Not resealed, so its header checksum is wrong as well. The expected 0x0204 therefore also
    // shows that the magic is checked before the checksum.
    QByteArray magic = good;
    magic[1] = 'X';
    // One flipped bit in a field that no other row tests, left unsealed, so the checksum is what
    // gives it away.
    QByteArray header = good;
    header[int(kOffBuildDate)] = char(header.at(int(kOffBuildDate)) ^ 1);
    // The change lies 1,000 bytes past the header, so the header and its checksum stay good and
    // only the payload's checksum can fail.
    QByteArray payload = good;
    payload[int(kHeaderSize) + 1000] = char(payload.at(int(kHeaderSize) + 1000) ^ 0x40);
    QByteArray otherFamily = good;
    // The field is cleared first because the new name is shorter: copied straight over TARNWICK,
    // the seven letters of ORLANDO would leave the old K standing behind them.
    std::memset(otherFamily.data() + kOffFamily, 0, kTextField);
    std::memcpy(otherFamily.data() + kOffFamily, "ORLANDO", 7);
    QByteArray version = good;
    put(version, kOffHeaderVersion, 2, 2);

    QTest::newRow("good image") << good << "TARNWICK" << "0x0000";
    QTest::newRow("empty") << QByteArray() << "TARNWICK" << "0x0202";
    QTest::newRow("short of its header") << good.left(40) << "TARNWICK" << "0x0203";
    QTest::newRow("bad magic") << magic << "TARNWICK" << "0x0204";
    QTest::newRow("header CRC") << header << "TARNWICK" << "0x0205";
    QTest::newRow("payload CRC") << payload << "TARNWICK" << "0x0206";
    // The cut leaves the header whole. Both this row and the longer image below expect 0x0207 and
    // not the payload checksum's 0x0206, so the length has to be compared before the payload is
    // summed.
    QTest::newRow("truncated") << good.left(500000) << "TARNWICK" << "0x0207";
    QTest::newRow("one byte more") << good + QByteArray(1, '\0') << "TARNWICK" << "0x0207";
    QTest::newRow("unknown header version") << resealed(version) << "TARNWICK" << "0x0208";
    QTest::newRow("image of another family") << resealed(otherFamily) << "TARNWICK" << "0x0304";
    QTest::newRow("drive of another family") << good << "ORLANDO" << "0x0304";
    QTest::newRow("drive that takes no image") << good << "" << "0x0303";
}

void TestFirmwareTool::toolRefusesBadImages()
{
    QFETCH(QByteArray, image);
    QFETCH(QString, family);
    QFETCH(QString, errCode);
    pelorintest::useMachine(firmwareMachine({kavroDrive(3, QStringLiteral("KV570TEST0003"), 20, family)}));
    const QString folder = QDir::tempPath();
    // The blanks in this name and in the result's name are part of the test: the tool must take
    // each argument whole.
    const QString imagePath = folder + QStringLiteral("/image under test.fw");
    const QString result = folder + QStringLiteral("/tool result.ini");
    writeFile(imagePath, image);
    // A result left by an earlier row could otherwise be read as this run's answer.
    QFile::remove(result);

    int exitCode = -1;
    const QString printed = runTool({QStringLiteral("--updatewexo"), QStringLiteral("\\\\.\\PHYSICALDRIVE3"),
                                     QStringLiteral("fw=") + imagePath, QStringLiteral("output=") + result},
                                    &exitCode);
    // The tool prints exactly one line, whether it passes or refuses.
    QCOMPARE(printed.count(QLatin1Char('\n')), 1);
    QCOMPARE(iniValue(result, QStringLiteral("Status/ErrCode")), errCode);
    const bool pass = errCode == QLatin1String("0x0000");
    QCOMPARE(exitCode, pass ? 0 : 1);
    QCOMPARE(iniValue(result, QStringLiteral("Status/Result")), pass ? QStringLiteral("PASS") : QStringLiteral("NG"));
    // A refused image stops at step 1 and leaves the drive's revision as it was; a good one
    // reaches 100 and changes it. Exit code, result file and drive must all tell the same story.
    QCOMPARE(iniValue(result, QStringLiteral("Status/Process")).toInt(), pass ? 100 : 1);
    QCOMPARE(driveEntry(3).value(QStringLiteral("firmware")).toString(), pass ? kNewVersion : kUpgradable);
    if (!pass)
        QVERIFY2(printed.contains(errCode), qPrintable(printed));
}

// Two processes change the same machine at once. If one wrote back an old state over the other's
// change, either the new revision or the last language would be missing at the end, so both are
// checked.
void TestFirmwareTool::toolAndProgramWriteTheMachineTogether()
{
    pelorintest::useMachine(firmwareMachine({kavroDrive(0, QStringLiteral("KV570TEST0000"), 2000)}));
    const QString folder = QDir::tempPath();
    const QString imagePath = folder + QStringLiteral("/tarnwick.fw");
    writeFile(imagePath, carriedImage());
    QProcess tool;
    tool.start(qEnvironmentVariable("PELORIN_BIN_DIR") + QStringLiteral("/quellan_nvme"),
               {QStringLiteral("--updatewexo"), QStringLiteral("\\\\.\\PHYSICALDRIVE0"), QStringLiteral("fw=") + imagePath,
                QStringLiteral("output=") + folder + QStringLiteral("/r.ini")});
    QVERIFY(tool.waitForStarted());
    // The program changes the language over and over while the tool flashes
    // and writes the new revision.
    int writes = 0;
    int writesWhileFlashing = 0;
    QByteArray said;
    while (tool.state() != QProcess::NotRunning) {
        // Collected over the turns, because the word looked for may arrive split between two
        // reads.
        said += tool.readAllStandardError();
        const bool flashing = said.contains("flashing");
        QVERIFY(setRegValue("LANG", writes % 2 ? "1" : "0"));
        ++writes;
        if (flashing && tool.state() != QProcess::NotRunning)
            ++writesWhileFlashing;
        // Sets the pace of the writes and also lets QProcess take in output and notice the exit.
        // No event loop runs here, so without this call the state would stay at running and the
        // loop would not end.
        tool.waitForFinished(5);
    }
    // How many writes the loop made depends on timing, and with it the last value. One more write
    // fixes the value to compare with.
    QVERIFY(setRegValue("LANG", "1"));
    QCOMPARE(tool.exitCode(), 0);
    // Guards the test itself: it proves something only if at least one write fell into the flash.
    QVERIFY2(writesWhileFlashing > 0, said.constData());
    sim::Machine::resetForTests();
    QCOMPARE(driveEntry(0).value(QStringLiteral("firmware")).toString(), kNewVersion);
    QCOMPARE(getRegValue("LANG"), QByteArray("1"));
}

void TestFirmwareTool::toolClaimsItsDrive_data()
{
    // holder and heldDrive say what occupies which drive before drive 0 is asked for. In the
    // worker rows errCode stays empty, since the worker answers with a code of its own and no
    // result file is compared.
    QTest::addColumn<QString>("holder");
    QTest::addColumn<int>("heldDrive");
    QTest::addColumn<QString>("by"); // who asks for drive 0: a second tool or a worker
    QTest::addColumn<QString>("errCode");
    QTest::newRow("a second tool on the drive") << "tool" << 0 << "tool" << "0x0502";
    QTest::newRow("a tool on the drive held by another program") << "lockholder" << 0 << "tool" << "0x0502";
    // The one row in which the second tool must succeed: a claim covers a single drive and does
    // not hold up its neighbour.
    QTest::newRow("a tool beside another drive's holder") << "lockholder" << 1 << "tool" << "0x0000";
    QTest::newRow("an update while another tool flashes the drive") << "tool" << 0 << "worker" << "";
    QTest::newRow("an update of a drive held by another program") << "lockholder" << 0 << "worker" << "";
}

void TestFirmwareTool::toolClaimsItsDrive()
{
    QFETCH(QString, holder);
    QFETCH(int, heldDrive);
    QFETCH(QString, by);
    QFETCH(QString, errCode);
    // A first tool flashes long enough for the second to meet it.
    const int flashMs = holder == QLatin1String("tool") ? 3000 : 50;
    pelorintest::useMachine(firmwareMachine({kavroDrive(0, testSerial(0), flashMs), kavroDrive(1, testSerial(1))}));
    const QString folder = QDir::tempPath();
    QProcess firstTool;
    std::unique_ptr<pelorintest::LockHolder> program;
    if (holder == QLatin1String("tool")) {
        startTool(firstTool, 0, folder + QStringLiteral("/first.ini"));
        QVERIFY(firstTool.waitForStarted(30000));
        // It says so once it holds the drive and flashes.
        QByteArray said;
        // Also stops when the tool has ended, so an early death does not cost the full 30 seconds.
        // The check below then fails and shows what the tool said.
        QVERIFY(QTest::qWaitFor([&]() {
            said += firstTool.readAllStandardError();
            return said.contains("flashing") || firstTool.state() == QProcess::NotRunning;
        }, 30000));
        QVERIFY2(said.contains("flashing"), said.constData());
    } else {
        program.reset(new pelorintest::LockHolder({QStringLiteral("\\\\.\\PhysicalDrive%1").arg(heldDrive)}));
        QVERIFY2(program->holds(), qPrintable(program->describe()));
    }

    if (by == QLatin1String("tool")) {
        const QString result = folder + QStringLiteral("/second.ini");
        // The second tool has a result file of its own, so its refusal cannot be mixed up with the
        // first tool's PASS.
        QFile::remove(result);
        int exitCode = -1;
        const QString printed = runTool({QStringLiteral("--updatewexo"), QStringLiteral("\\\\.\\PHYSICALDRIVE0"),
                                         QStringLiteral("fw=") + folder + QStringLiteral("/tarnwick.fw"),
                                         QStringLiteral("output=") + result},
                                        &exitCode);
        QCOMPARE(iniValue(result, QStringLiteral("Status/ErrCode")), errCode);
        const bool refused = errCode != QLatin1String("0x0000");
        QCOMPARE(iniValue(result, QStringLiteral("Status/Result")), refused ? QStringLiteral("NG") : QStringLiteral("PASS"));
        QCOMPARE(exitCode, refused ? 1 : 0);
        if (refused) {
            QCOMPARE(iniValue(result, QStringLiteral("Status/Process")).toInt(), 1);
            QVERIFY2(printed.contains(errCode), qPrintable(printed));
        }
    } else {
        // The worker looks before it starts anything.
        const WorkerRun run = runWorker(0);
        // A single -1 and no run: the drive is found occupied before the command interpreter is
        // started, so there is no tool result to judge.
        QCOMPARE(run.codes, QList<int>{-1});
        QCOMPARE(run.runs, 0);
    }

    if (holder == QLatin1String("tool")) {
        // The first finishes and writes the revision; the second never did.
        QVERIFY(firstTool.waitForFinished(30000));
        QCOMPARE(firstTool.exitCode(), 0);
        QCOMPARE(iniValue(folder + QStringLiteral("/first.ini"), QStringLiteral("Status/Result")), QStringLiteral("PASS"));
        sim::Machine::resetForTests();
        QCOMPARE(driveEntry(0).value(QStringLiteral("firmware")).toString(), kNewVersion);
    } else {
        // With a lock holder in place of a first tool, drive 0 changes only in the row where the
        // second tool was let through; in the others it keeps its old revision. The holder is
        // released after that has been read.
        sim::Machine::resetForTests();
        QCOMPARE(driveEntry(0).value(QStringLiteral("firmware")).toString(),
                 errCode == QLatin1String("0x0000") ? kNewVersion : kUpgradable);
        QVERIFY(program->release());
    }
}

void TestFirmwareTool::updateAndMigrationOnOneDrive_data()
{
    QTest::addColumn<bool>("updateFirst");
    QTest::newRow("update asked for while a migration writes the drive") << false;
    QTest::newRow("migration started while the tool flashes the drive") << true;
}

void TestFirmwareTool::updateAndMigrationOnOneDrive()
{
    QFETCH(bool, updateFirst);
    // The target takes the carried image: only the claims keep the tool
    // and the migration apart.
    const diskopstest::Machine m = diskopstest::makeMachine(true, diskopstest::kSourceSectors, diskopstest::kTargetSectors,
                                                            [&](QJsonArray &drives, QJsonArray &) {
        // Drive 1 is made to accept the image, so a refusal cannot come from its family. It
        // flashes for 3,000 ms when the migration has to meet a running flash, otherwise for 50.
        diskopstest::patchDrive(drives, 1, {{"firmwareFamily", "TARNWICK"}, {"firmwareFlashMs", updateFirst ? 3000 : 50}});
    });
    // Must describe drive 1 as the machine shows it. With another identity the worker could answer
    // -1 because the drive is not the confirmed one, and the test would say nothing about the
    // claims. The size counts 2,048 sectors to the MB, so 65,536 sectors give 32.
    DriveIdentity target;
    target.number = 1;
    target.model = QStringLiteral("Kavro KS570 32MB");
    target.serial = QStringLiteral("KV1001");
    target.sizeMb = double(m.targetSectors) / 2048.0;

    QProcess tool;
    const QString toolResult = QDir::tempPath() + QStringLiteral("/first.ini");
    QFile::remove(toolResult);
    if (updateFirst) {
        startTool(tool, 1, toolResult);
        QVERIFY(tool.waitForStarted(30000));
        QByteArray said;
        QVERIFY(QTest::qWaitFor([&]() {
            said += tool.readAllStandardError();
            return said.contains("flashing") || tool.state() == QProcess::NotRunning;
        }, 30000));
        QVERIFY2(said.contains("flashing"), said.constData());
    }
    // Taken while the tool is already flashing in the updateFirst row, so a later difference could
    // only come from something written to the drive's contents after this point.
    const QByteArray targetBefore = diskopstest::fileHash(m.target);

    // Written on the job's thread and read here only after wait has returned, which is why no lock
    // is needed. result holds -100 until the migration reports, and that differs from the 0 of a
    // success.
    QList<int> codes;
    int result = -100;
    bool asked = false;
    const DriveIdentity source = pelorintest::confirmedDrive(0), migrationTarget = pelorintest::confirmedDrive(1);
    QThread *job = QThread::create([&] {
        DataMigrWorker migration;
        // At the migration's first report its target is being written.
        QObject::connect(&migration, &DataMigrWorker::workProgress, [&](qlonglong, qlonglong, int) {
            // Progress is reported many times, but one update is enough. asked is set before the
            // update starts, and with updateFirst the tool is already running, so none is asked
            // for here.
            if (asked || updateFirst)
                return;
            asked = true;
            // Runs right inside the migration's report, on the same thread. The migration cannot
            // go on until this returns, so its claim on the target is certain to be in force while
            // the update is tried.
            UpgradeFWWorker update;
            update.setConfirmedDrive(target);
            QObject::connect(&update, &UpgradeFWWorker::workProgress, [&](int value, QString) { codes << value; });
            update.startUpgradeFWWork(1);
        });
        QObject::connect(&migration, &DataMigrWorker::workResult, [&](int code) { result = code; });
        migration.startDataMigrWork(source, migrationTarget);
    });
    const qint64 from = pelorintest::logSize();
    job->start();
    QVERIFY(job->wait(120000));
    delete job;

    if (updateFirst) {
        // The migration could not take the drive; the flash went on and passed.
        QVERIFY(result != 0);
        // Same contents as before the migration was tried: it gave up before writing anything to
        // the target.
        QCOMPARE(diskopstest::fileHash(m.target), targetBefore);
        QVERIFY(tool.waitForFinished(30000));
        QCOMPARE(tool.exitCode(), 0);
        QCOMPARE(iniValue(toolResult, QStringLiteral("Status/Result")), QStringLiteral("PASS"));
        sim::Machine::resetForTests();
        QCOMPARE(driveEntry(1).value(QStringLiteral("firmware")).toString(), kNewVersion);
    } else {
        // Nothing was started on the target, and the migration went on.
        QVERIFY(asked);
        QCOMPARE(codes, QList<int>{-1});
        // Each run of the tool leaves a log line starting with "result=", so finding none shows
        // that the tool was not started. The -1 alone would not prove that.
        QVERIFY(pelorintest::logSince(from).filter(QRegularExpression(QStringLiteral("^result="))).isEmpty());
        QCOMPARE(result, 0);
        QCOMPARE(driveEntry(1).value(QStringLiteral("firmware")).toString(), kUpgradable);
    }
}

// ------------------------------------------------------------ the worker

void TestFirmwareTool::resultRule_data()
{
    // The rows fix the order of the rule. NG fails even beside 100 and 0x0000, but at process 0
    // even NG means run again. Texts are compared with their case, so "ng" and "0X0000" count as
    // mere progress.
    QTest::addColumn<int>("process");
    QTest::addColumn<QString>("errCode");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("verdict");
    using V = UpgradeFWWorker::Verdict;
    QTest::newRow("pass") << 100 << "0x0000" << "PASS" << int(V::Passed);
    QTest::newRow("pass without result text") << 100 << "0x0000" << "" << int(V::Passed);
    QTest::newRow("NG beside 100 and 0x0000") << 100 << "0x0000" << "NG" << int(V::Failed);
    QTest::newRow("NG halfway") << 50 << "0x0402" << "NG" << int(V::Failed);
    QTest::newRow("ng in lower case") << 50 << "0x0402" << "ng" << int(V::Progress);
    QTest::newRow("busy") << 50 << "0x0501" << "BUSY" << int(V::Progress);
    QTest::newRow("100 with an error code") << 100 << "0x0401" << "" << int(V::Progress);
    QTest::newRow("0x0000 in another case") << 100 << "0X0000" << "PASS" << int(V::Progress);
    QTest::newRow("NG at process 0") << 0 << "0x0301" << "NG" << int(V::Again);
    QTest::newRow("nothing read") << 0 << "" << "" << int(V::Again);
}

void TestFirmwareTool::resultRule()
{
    QFETCH(int, process);
    QFETCH(QString, errCode);
    QFETCH(QString, result);
    QFETCH(int, verdict);
    // judge needs neither a worker object nor a tool. Both sides are compared as numbers, which Qt
    // Test can print when they differ.
    QCOMPARE(int(UpgradeFWWorker::judge(process, errCode, result)), verdict);
}

void TestFirmwareTool::workerOverToolModes_data()
{
    // mode tells the simulated tool how to behave and cancelWhen which event brings the cancel,
    // empty for none. codes holds every report in order, so an extra one fails the row too.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("cancelWhen");
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<int>("runs");
    QTest::addColumn<QString>("firmware");

    QTest::newRow("update") << "" << "" << QList<int>{100} << 1 << kNewVersion;
    // The first run answers 50 with a busy code, which is passed on as progress, and the worker
    // starts the tool again. The second run gives the 100.
    QTest::newRow("busy, then passes") << "busy" << "" << QList<int>{50, 100} << 2 << kNewVersion;
    // An NG reports how far the tool got, then the failure.
    QTest::newRow("rejectImage") << "rejectImage" << "" << QList<int>{1, -3} << 1 << kUpgradable;
    QTest::newRow("noDrive") << "noDrive" << "" << QList<int>{1, -3} << 1 << kUpgradable;
    QTest::newRow("powerLoss") << "powerLoss" << "" << QList<int>{50, -3} << 1 << kUpgradable;
    // Differs from powerLoss above: there the tool still wrote an NG, which ends in -3, while here
    // it left no result to judge, which ends in -2.
    QTest::newRow("crash") << "crash" << "" << QList<int>{-2} << 1 << kUpgradable;
    // Run again, it would only die again.
    QTest::newRow("dies printing nothing") << "crashSilently" << "" << QList<int>{-2} << 1 << kUpgradable;
    // The watchdog's cancel ends these.
    // Printing nothing, it is run again.
    QTest::newRow("silent") << "silent" << "second run ended" << QList<int>{-4} << 2 << kUpgradable;
    // Asked to close, it ends; ignoring that, it is killed.
    QTest::newRow("hang") << "hang" << "tool hangs" << QList<int>{-4} << 1 << kUpgradable;
    QTest::newRow("hangIgnoreTerm") << "hangIgnoreTerm" << "tool hangs" << QList<int>{-4} << 1 << kUpgradable;
}

void TestFirmwareTool::workerOverToolModes()
{
    QFETCH(QString, mode);
    QFETCH(QString, cancelWhen);
    QFETCH(QList<int>, codes);
    QFETCH(int, runs);
    QFETCH(QString, firmware);
    pelorintest::useMachine(firmwareMachine({kavroDrive(0, QStringLiteral("KV570TEST0000"), 200)}, mode));
    // The tool leaves these marks in the machine's folder, one when it is asked to close and one
    // when it hangs. They are removed first so that a mark from an earlier row cannot answer for
    // this one.
    const QString closedMark = sim::Machine::instance().folder() + QStringLiteral("/quellan_nvme-closed");
    const QString hangingMark = sim::Machine::instance().folder() + QStringLiteral("/quellan_nvme-hanging");
    QFile::remove(closedMark);
    QFile::remove(hangingMark);

    std::function<bool(qint64)> cancel;
    // Waiting for the mark makes sure the cancel meets a tool that is up and hanging, not one
    // still starting. That other case has its own test, cancelWhileTheToolStarts.
    if (cancelWhen == QLatin1String("tool hangs"))
        cancel = [hangingMark](qint64) { return QFileInfo::exists(hangingMark); };
    else if (cancelWhen == QLatin1String("second run ended"))
        cancel = [](qint64 from) { return pelorintest::logSince(from).filter(QRegularExpression(QStringLiteral("^result="))).size() >= 2; };
    const WorkerRun run = runWorker(0, cancel);
    QCOMPARE(run.codes, codes);
    // The log is polled every 10 ms or so, and the worker may begin another run before the second
    // "result=" line is noticed, so the count here is a lower bound.
    if (mode == QLatin1String("silent"))
        QVERIFY2(run.runs >= runs, qPrintable(QString::number(run.runs)));
    else
        QCOMPARE(run.runs, runs);
    // The stop asks the tool to close before it kills it.
    QCOMPARE(QFileInfo::exists(closedMark), mode == QLatin1String("hang"));
    QCOMPARE(driveEntry(0).value(QStringLiteral("firmware")).toString(), firmware);
    // The cancel reports only once the tool is gone.
    QCOMPARE(toolProcesses(), 0);
    // The last code decides which log lines must be there. Each is compared in both directions, so
    // a line that appears in the wrong row fails as well as one that is missing.
    const bool failed = codes.last() < 0;
    QCOMPARE(run.log.contains(QStringLiteral("Upgrade FW PASS")), !failed);
    QCOMPARE(run.log.contains(QStringLiteral("Upgrade FW NG")), codes.last() == -3);
    QCOMPARE(run.log.contains(QStringLiteral("log is not found!")), mode == QLatin1String("crash"));
    QCOMPARE(run.log.contains(QStringLiteral("I will cancel the Update FW process")), codes.last() == -4);
    QVERIFY(run.log.contains(QStringLiteral("physicalId=0")));
}

void TestFirmwareTool::cancelAfterTheOutcomeReportsNothing_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QList<int>>("codes");
    QTest::newRow("after success") << "" << QList<int>{100};
    QTest::newRow("after NG") << "noDrive" << QList<int>{1, -3};
}

void TestFirmwareTool::cancelAfterTheOutcomeReportsNothing()
{
    QFETCH(QString, mode);
    QFETCH(QList<int>, codes);
    pelorintest::useMachine(firmwareMachine({kavroDrive(0, QStringLiteral("KV570TEST0000"))}, mode));
    // The watchdog firing late must not add a failure to the outcome.
    const WorkerRun run = runWorker(0, {}, {}, [](UpgradeFWWorker *worker) { worker->cancelFWWork(); });
    // runWorker delivers pending events after the late cancel, so a -4 sent by it would stand at
    // the end of this list.
    QCOMPARE(run.codes, codes);
    // Shows that the cancel really arrived and was logged; the unchanged codes are not due to a
    // call that did nothing.
    QVERIFY(run.log.contains(QStringLiteral("I will cancel the Update FW process")));
}

void TestFirmwareTool::staleResultIsNotTakenForTheRun()
{
    // In this mode the tool dies without a result, so a result found afterwards can only be the
    // one planted below.
    pelorintest::useMachine(firmwareMachine({kavroDrive(0, QStringLiteral("KV570TEST0000"))}, QStringLiteral("crash")));
    const QString result =
        QDir::tempPath() + QStringLiteral("/%1_Physicaldrive0_FW.ini").arg(QCoreApplication::applicationName());
    // A perfect pass by the result rule: 100, 0x0000 and PASS. If the worker read it after the
    // crash it would report 100 in place of -2, so it has to be removed before the run.
    writeFile(result, "[Status]\r\nProcess=100\r\nErrCode=0x0000\r\nResult=PASS\r\n");
    WorkerRun run = runWorker(0);
    QCOMPARE(run.codes, QList<int>{-2});
    QVERIFY(!QFileInfo::exists(result));

    // A result that cannot be removed stops the update before any run.
    QVERIFY(QDir().mkpath(result + QStringLiteral("/held")));
    run = runWorker(0);
    QCOMPARE(run.codes, QList<int>{-1});
    QCOMPARE(run.runs, 0);
    // Takes the folder away again, as it would stop every later update of drive 0 that uses this
    // temporary folder.
    QDir(result).removeRecursively();
}

void TestFirmwareTool::changedCopiesAreReplaced()
{
    pelorintest::useMachine(firmwareMachine({kavroDrive(0, QStringLiteral("KV570TEST0000"))}));
    // A truncated image and an old tool are what an earlier start left.
    writeFile(QDir::tempPath() + QStringLiteral("/tarnwick.fw"), carriedImage().left(4096));
    // A script that runs but writes no result, so if it were started in place of the real tool the
    // update could not end in 100. It is made read-only below, and the worker has to replace it
    // all the same.
    writeFile(toolCopy(), "#!/bin/sh\necho '[Status]' > /dev/null\n");
    QFile::setPermissions(toolCopy(), QFile::ReadOwner | QFile::ExeOwner);
    const WorkerRun run = runWorker(0);
    QCOMPARE(run.codes, QList<int>{100});
    QCOMPARE(driveEntry(0).value(QStringLiteral("firmware")).toString(), kNewVersion);
    QFile image(QDir::tempPath() + QStringLiteral("/tarnwick.fw"));
    QVERIFY(image.open(QIODevice::ReadOnly));
    QCOMPARE(image.readAll(), carriedImage());
}

namespace {

// Reads resource paths as well as files on disk. A missing file and an empty one both give an
// empty array, so whether something exists is asked of ownMode.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The mode bits of what path names itself, links not followed; -1 when
// nothing is there.
int ownMode(const QString &path, bool *regular = nullptr)
{
    // lstat looks at the link itself, where stat would report on the file it points to. The mask
    // drops the file type: a regular file's 0100755 comes back as 0755. When nothing is there,
    // regular is left as the caller set it.
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    if (regular)
        *regular = S_ISREG(st.st_mode);
    return int(st.st_mode & 07777);
}

// Whether the process is running (neither gone nor only waiting to be reaped).
bool processRuns(qint64 pid)
{
    // The process name stands in brackets in this file and may itself hold blanks or brackets, so
    // the last closing one is looked for. The state letter follows after one blank: "123 (a b) Z"
    // gives Z, a process that has ended but has not been reaped.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() && text.at(close + 2) != 'Z';
}

} // namespace

void TestFirmwareTool::linksInTheTemporaryFolder_data()
{
    // outsideMode matters only where the links lead to real programs. In the dangling and pipe
    // rows nothing exists outside, and nothing may appear there.
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("planted");
    QTest::addColumn<int>("outsideMode");
    QTest::newRow("update, links to programs outside") << "update" << "links" << 0755;
    QTest::newRow("start-up, links to programs outside") << "start-up" << "links" << 0755;
    QTest::newRow("start-up, links to read-only programs") << "start-up" << "links" << 0555;
    QTest::newRow("start-up, dangling links") << "start-up" << "dangling" << 0;
    QTest::newRow("start-up, named pipes") << "start-up" << "pipes" << 0;
}

void TestFirmwareTool::linksInTheTemporaryFolder()
{
    QFETCH(QString, where);
    QFETCH(QString, planted);
    QFETCH(int, outsideMode);
    pelorintest::useMachine(firmwareMachine({kavroDrive(0, QStringLiteral("KV570TEST0000"), 50)}));
    const QString image = QDir::tempPath() + QStringLiteral("/tarnwick.fw");
    // Made under the folder saved in init and removed with this object. It gives the links targets
    // that the program has no business changing.
    QTemporaryDir outside(m_tempDir + QStringLiteral("/outside-XXXXXX"));
    QVERIFY(outside.isValid());
    const QStringList paths{toolCopy(), image};
    QStringList targets;
    const QByteArray theirs("#!/bin/sh\nexit 0\n");
    for (const QString &path : paths) {
        QFile::remove(path);
        const QString target = outside.filePath(QFileInfo(path).fileName());
        targets << target;
        // Opening a named pipe waits for the other end, so code that opened this path to read or
        // write it as a file could hang. The target's name is listed all the same, to keep targets
        // in step with paths.
        if (planted == QLatin1String("pipes")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            continue;
        }
        if (planted == QLatin1String("links")) {
            writeFile(target, theirs);
            // The mode is set explicitly, since a newly written file gets no run bits of its own.
            // It is compared again afterwards to catch a permission change that went through the
            // link.
            QCOMPARE(::chmod(QFile::encodeName(target).constData(), mode_t(outsideMode)), 0);
        }
        // In the dangling row the target was not created. Writing through such a link would create
        // it, which the check for -1 further down notices.
        QVERIFY(QFile::link(target, path));
    }

    if (where == QLatin1String("update")) {
        const WorkerRun run = runWorker(0);
        QCOMPARE(run.codes, QList<int>{100});
    } else {
        initAppEnvironment();
    }
    for (int i = 0; i < paths.size(); ++i) {
        // What the link named is as it was.
        if (planted == QLatin1String("links")) {
            QCOMPARE(ownMode(targets.at(i)), outsideMode);
            QCOMPARE(bytesOf(targets.at(i)), theirs);
        } else {
            QCOMPARE(ownMode(targets.at(i)), -1);
        }
        // The copy is a file of its own with the carried bytes.
        bool regular = false;
        // Asked with links not followed, so a link left in place fails here even if the bytes
        // behind it are right.
        QVERIFY(ownMode(paths.at(i), &regular) >= 0);
        QVERIFY2(regular, qPrintable(paths.at(i)));
    }
    QCOMPARE(bytesOf(toolCopy()), bytesOf(QStringLiteral(":/fw/quellan_nvme.exe")));
    QCOMPARE(bytesOf(image), carriedImage());
    // The copy must carry the owner's run bit, or the interpreter could not start it.
    QVERIFY(ownMode(toolCopy()) & 0100);
}

void TestFirmwareTool::cancelWhileTheToolStarts()
{
    // A tool that would run for ever unless it is stopped.
    pelorintest::useMachine(firmwareMachine({kavroDrive(0, QStringLiteral("KV570TEST0000"))}, QStringLiteral("hangIgnoreTerm")));
    QSemaphore started;
    std::atomic<qint64> pid{0};
    std::atomic<bool> cancelReturned{false};
    // The run has started and the cancel cannot see it yet: the window is
    // held open until the cancel has come back (or a few seconds, when the
    // cancel waits for the window itself).
    UpgradeFWWorker::setToolStartedHookForTests([&](qint64 p) {
        // Stored before the semaphore is released, so the number is known by the time the test
        // thread goes on to cancel.
        pid = p;
        started.release();
        // The limit keeps the two threads from waiting for each other for ever: a cancel that
        // itself waits for the start to finish comes back only after this hook has let go.
        const QDeadlineTimer held(3000);
        while (!cancelReturned && !held.hasExpired())
            QThread::msleep(5);
    });
    QThread thread;
    auto *worker = new UpgradeFWWorker;
    worker->setConfirmedDrive(kavroIdentity(0, QStringLiteral("KV570TEST0000")));
    worker->moveToThread(&thread);
    QList<int> codes;
    // Starts as true so that the test also fails if no -4 is reported at all.
    bool toolRanAtTheReport = true;
    QObject::connect(
        worker, &UpgradeFWWorker::workProgress, worker,
        [&](int value, QString) {
            // Runs on the worker's thread at the moment of the report, thanks to the direct
            // connection. Queued, it would look at the process later, when the tool might have
            // gone in the meantime. codes is read only after that thread has ended.
            codes << value;
            if (value == -4)
                toolRanAtTheReport = processRuns(pid);
        },
        Qt::DirectConnection);
    thread.start();
    QMetaObject::invokeMethod(worker, [worker]() { worker->startUpgradeFWWork(0); });
    // Kept in a variable and checked after the clean-up. A QVERIFY here would return at once, with
    // the thread still running and the hook still pointing at local variables that are gone.
    const bool inTheWindow = started.tryAcquire(1, 30000);
    worker->cancelFWWork();
    cancelReturned = true;
    QMetaObject::invokeMethod(worker, []() {}, Qt::BlockingQueuedConnection);
    // The hook refers to local variables of this test, so it must be taken out before they go. The
    // blocking call above makes sure that the work using it has returned.
    UpgradeFWWorker::setToolStartedHookForTests({});
    thread.quit();
    thread.wait();
    delete worker;
    QVERIFY(inTheWindow);
    QCOMPARE(codes, QList<int>{-4});
    // The failure is reported once the tool is gone, not while it runs on.
    QVERIFY(!toolRanAtTheReport);
    QVERIFY(!processRuns(pid));
}

void TestFirmwareTool::driveWithoutANumber()
{
    // The largest unsigned value, 4294967295. The same number appears in two forms below: as -1 in
    // the device name and unsigned in the name of the result file.
    const uint none = uint(-1);
    const QString line = UpgradeFWWorker::commandLine(QStringLiteral("/t/quellan_nvme.exe"), none, QStringLiteral("/t/tarnwick.fw"),
                                                      UpgradeFWWorker::resultFilePath(QStringLiteral("/t"), none));
    QVERIFY2(line.contains(QStringLiteral(" \\\\.\\PHYSICALDRIVE-1 ")), qPrintable(line));
    QVERIFY2(line.contains(QStringLiteral("_Physicaldrive4294967295_FW.ini\"")), qPrintable(line));
    // No drive answers to it, so none can be the confirmed one: nothing runs.
    pelorintest::useMachine(firmwareMachine({kavroDrive(0, QStringLiteral("KV570TEST0000"))}));
    const WorkerRun run = runWorker(none);
    QCOMPARE(run.codes, QList<int>{-1});
    QCOMPARE(run.runs, 0);
    QCOMPARE(driveEntry(0).value(QStringLiteral("firmware")).toString(), kUpgradable);
}

void TestFirmwareTool::oddTemporaryFolders_data()
{
    // Characters that mean something to a command interpreter must reach the tool as plain text: &
    // separates commands, ^ escapes and % marks variables. %1 and %2 are also the place marks of
    // QString::arg, so a folder name holding them must not be filled in by mistake.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<int>("lineBytes"); // the folder is padded to give a line of so many bytes
    QTest::newRow("blank") << "with blank" << QList<int>{100} << 0;
    QTest::newRow("Chinese") << QStringLiteral("临时 文件夹") << QList<int>{100} << 0;
    QTest::newRow("ampersand") << "a&b" << QList<int>{100} << 0;
    QTest::newRow("ampersand between blanks") << "a & b && c" << QList<int>{100} << 0;
    QTest::newRow("caret and percent") << "x^y %TEMP% %1 %2" << QList<int>{100} << 0;
    // Three paths of more than 330 bytes each do not fit the line.
    QTest::newRow("too long for the line") << QString(120, QLatin1Char('d')) + QLatin1Char('/') + QString(120, QLatin1Char('e'))
                                                  + QLatin1Char('/') + QString(120, QLatin1Char('f'))
                                           << QList<int>{-1} << 0;
    // No Windows file name holds one; it would end the quoted argument.
    QTest::newRow("double quote") << "with \"quote\"" << QList<int>{-1} << 0;
    // The line with its terminating zero fills the 1,024-byte buffer.
    QTest::newRow("line of 1,023 bytes") << "pad" << QList<int>{100} << 1023;
    QTest::newRow("line of 1,024 bytes") << "pad" << QList<int>{-1} << 1024;
}

void TestFirmwareTool::oddTemporaryFolders()
{
    QFETCH(QString, folder);
    QFETCH(QList<int>, codes);
    QFETCH(int, lineBytes);
    QString temp = m_tempDir + QLatin1Char('/') + folder;
    uint drive = 0;
    if (lineBytes > 0) {
        // The folder appears three times in the line and the drive number
        // twice: a number of one, two or three digits gives every length.
        const auto lineFor = [](const QString &t, uint n) {
            // Measured in UTF-8 bytes, not characters, on the very line the worker builds for this
            // folder and drive.
            return UpgradeFWWorker::commandLine(t + QStringLiteral("/quellan_nvme.exe"), n, t + QStringLiteral("/tarnwick.fw"),
                                                UpgradeFWWorker::resultFilePath(t, n))
                .toUtf8()
                .size();
        };
        // Each further digit lengthens the line by two bytes, so the three numbers leave three
        // different remainders and exactly one fits. If 700 bytes are missing with drive 0, then
        // 698 are with drive 10 and 696 with drive 100; only 696 divides by 3, so drive 100 is
        // taken.
        for (uint n : {0u, 10u, 100u})
            if ((lineBytes - lineFor(temp, n)) % 3 == 0)
                drive = n;
        int pad = (lineBytes - lineFor(temp, drive)) / 3;
        QVERIFY(pad > 2);
        // Spreads the padding over several folders, as a single name may not be longer than 255
        // bytes. When more than 200 are left it takes 150, so that the rest is still enough for a
        // proper name: a pad of 202 becomes a slash with 150 letters and a slash with 50.
        while (pad > 0) {
            const int part = pad - 1 <= 200 ? pad - 1 : 150;
            temp += QLatin1Char('/') + QString(part, QLatin1Char('p'));
            pad -= part + 1;
        }
        // Confirms the sum before the run, so the rows for 1,023 and 1,024 bytes really stand on
        // either side of the limit.
        QCOMPARE(lineFor(temp, drive), lineBytes);
    }
    pelorintest::useMachine(firmwareMachine({kavroDrive(int(drive), testSerial(drive), 50)}));
    QVERIFY(QDir().mkpath(temp));
    // QDir::tempPath reads this variable, so from here on the copies and the result file go into
    // the odd folder. The check below makes sure the name came through the local encoding
    // unchanged.
    qputenv("TMPDIR", temp.toLocal8Bit());
    QCOMPARE(QDir::tempPath(), temp);

    const WorkerRun run = runWorker(drive);
    QCOMPARE(run.codes, codes);
    const bool ran = codes.first() == 100;
    QCOMPARE(run.runs, ran ? 1 : 0);
    QCOMPARE(driveEntry(int(drive)).value(QStringLiteral("firmware")).toString(), ran ? kNewVersion : kUpgradable);
    // The result file appears exactly where the update ran. A line that was refused leaves none
    // behind.
    QCOMPARE(QFileInfo::exists(UpgradeFWWorker::resultFilePath(temp, drive)), ran);
}

void TestFirmwareTool::missingToolOrInterpreter_data()
{
    // A fault found before the start gives -1 and no run. If the interpreter or the tool fails at
    // the start, the attempt still counts as one run and ends in -2.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("runs");
    QTest::newRow("tool gone and not replaceable") << "toolBlocked" << -1 << 0;
    QTest::newRow("tool without its run bit") << "noRunBit" << -2 << 1;
    QTest::newRow("no command interpreter") << "noCmd" << -2 << 1;
    QTest::newRow("interpreter finds no program") << "cmdMissing" << -2 << 1;
}

void TestFirmwareTool::missingToolOrInterpreter()
{
    QFETCH(QString, fault);
    QFETCH(int, code);
    QFETCH(int, runs);
    QJsonObject failures;
    if (fault == QLatin1String("cmdMissing"))
        failures.insert(QStringLiteral("tools"), QJsonObject{{"cmd", "missing"}});
    pelorintest::useMachine(firmwareMachine({kavroDrive(0, QStringLiteral("KV570TEST0000"))}, QString(), failures));
    // An earlier row may have left a file or a folder under this name. The first call removes a
    // file and the second a folder, so the row begins with neither.
    QFile::remove(toolCopy());
    QDir(toolCopy()).removeRecursively();
    if (fault == QLatin1String("toolBlocked")) {
        // A folder with something in it cannot be overwritten by a file or removed as if it were
        // one, so the worker has no way to put its copy there.
        QVERIFY(QDir().mkpath(toolCopy() + QStringLiteral("/in the way")));
    } else if (fault == QLatin1String("noRunBit")) {
        // The bytes are the right ones and only the run bit is missing. The expected -2 after one
        // run shows that such a copy is started as it stands and fails then.
        QVERIFY(QFile::copy(QStringLiteral(":/fw/quellan_nvme.exe"), toolCopy()));
        QVERIFY(QFile::setPermissions(toolCopy(), QFile::ReadOwner | QFile::WriteOwner));
    }
    QTemporaryDir empty;
    if (fault == QLatin1String("noCmd"))
        sim::setSystemProgramDirForTests(empty.path());

    const WorkerRun run = runWorker(0);
    QCOMPARE(run.codes, QList<int>{code});
    QCOMPARE(run.runs, runs);
    // At once: no run again and again until the watchdog.
    QVERIFY2(run.ms < 20000, qPrintable(QString::number(run.ms)));
    QCOMPARE(driveEntry(0).value(QStringLiteral("firmware")).toString(), kUpgradable);
    // Clears the path again, or the blocking folder and the copy without a run bit would spoil the
    // updates of later rows.
    QDir(toolCopy()).removeRecursively();
    QFile::remove(toolCopy());
}

void TestFirmwareTool::drivePulledDuringTheFlash_data()
{
    QTest::addColumn<bool>("anotherDriveTakesItsNumber");
    QTest::newRow("pulled") << false;
    QTest::newRow("another drive takes its number") << true;
}

void TestFirmwareTool::drivePulledDuringTheFlash()
{
    QFETCH(bool, anotherDriveTakesItsNumber);
    // Kept so that the very same drive can be plugged in again at the end. The flash lasts three
    // seconds, which leaves time to pull it midway.
    const QJsonObject flashed = kavroDrive(0, QStringLiteral("KV570TEST0000"), 3000);
    pelorintest::useMachine(firmwareMachine({flashed}));
    bool pulled = false;
    const WorkerRun run = runWorker(0, {}, [&](QElapsedTimer &) {
        // Pulled once the tool has claimed the drive for its flash.
        if (pulled || toolProcesses() != 1 || !toolHoldsDrive(0))
            return;
        // runWorker calls this on every turn of its wait, so the flag limits it to one pull. It is
        // set before the change is tried, and a failed change is therefore not repeated.
        pulled = true;
        QVERIFY(changeMachine([&](QJsonObject &root) {
            // Replaces the whole list of drives: with an empty one, or with a different drive
            // under the same number 0.
            QJsonArray drives;
            if (anotherDriveTakesItsNumber)
                drives.append(kavroDrive(0, QStringLiteral("KV570OTHER999")));
            root.insert(QStringLiteral("drives"), drives);
        }));
    });
    // Without this the test could go through although the tool had finished before the pull.
    QVERIFY(pulled);
    // The same pair as after a power loss: the tool gets halfway, then reports an NG. The extra
    // brackets keep the commas of the list from being taken as separate macro arguments.
    QCOMPARE(run.codes, (QList<int>{50, -3}));
    QCOMPARE(run.runs, 1);
    const QJsonObject now = driveEntry(0);
    if (anotherDriveTakesItsNumber) {
        QCOMPARE(now.value(QStringLiteral("serial")).toString(), QStringLiteral("KV570OTHER999"));
        // The newcomer keeps its old revision, so the tool does not finish its flash on whichever
        // drive now answers to number 0.
        QCOMPARE(now.value(QStringLiteral("firmware")).toString(), kUpgradable);
    } else {
        QVERIFY(now.isEmpty());
    }
    // Plugged back in, it has its old revision.
    QVERIFY(changeMachine([&](QJsonObject &root) { root.insert(QStringLiteral("drives"), QJsonArray{flashed}); }));
    QCOMPARE(driveEntry(0).value(QStringLiteral("firmware")).toString(), kUpgradable);
}

// Supplies main. The generated moc code is included after it because the class with Q_OBJECT is
// declared in this source file and not in a header.
PELORIN_TEST_MAIN(TestFirmwareTool)
#include "tst_firmware_tool.moc"
