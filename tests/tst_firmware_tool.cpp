// The firmware update tool acting on small machines, and the worker that
// runs it through the command interpreter: the protocol, its re-runs and
// cancel, the copies in the temporary folder and odd folder names.
#include "testmain.h"

#include "tests/support/firmwarefixture.h"
#include "tests/support/machinefixture.h"
#include "tests/support/programrun.h"
#include "tests/support/transportfixture.h"

#include "app/settings.h"
#include "firmware/upgradefwworker.h"
#include "platform/programs.h"
#include "platform/sim/machine.h"
#include "resources/firmwareimage.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QThread>
#include <cstring>
#include <functional>

using namespace pelorintest;

namespace {

QByteArray carriedImage()
{
    QFile f(QStringLiteral(":/fw/tarnwick.fw"));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

struct WorkerRun {
    QList<int> codes;
    QStringList errCodes;
    int runs = 0;
    QStringList log;
    qint64 ms = 0;
};

bool isFinal(const WorkerRun &r)
{
    for (int i = 0; i < r.codes.size(); ++i)
        if ((r.codes.at(i) <= -1 && r.codes.at(i) >= -4)
            || (r.codes.at(i) == 100 && r.errCodes.at(i) == QLatin1String("0x0000")))
            return true;
    return false;
}

// One update of drive n by a worker on a thread of its own, as the dialog
// runs it; cancelled after cancelAfterMs when that is not negative (what
// the watchdog does). `during` runs on the test thread while it waits.
WorkerRun runWorker(uint n, int cancelAfterMs = -1, const std::function<void(QElapsedTimer &)> &during = {},
                    const std::function<void(UpgradeFWWorker *)> &afterEnd = {})
{
    WorkerRun run;
    const qint64 from = pelorintest::logSize();
    QThread thread;
    auto *worker = new UpgradeFWWorker;
    worker->moveToThread(&thread);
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
    QMetaObject::invokeMethod(worker, [worker, n]() { worker->startUpgradeFWWork(n); });
    bool cancelled = false;
    while (!isFinal(run) && clock.elapsed() < 30000) {
        if (during)
            during(clock);
        if (cancelAfterMs >= 0 && !cancelled && clock.elapsed() >= cancelAfterMs) {
            cancelled = true;
            worker->cancelFWWork();
        }
        QTest::qWait(10);
    }
    run.ms = clock.elapsed();
    // The work has returned once the thread takes the next request.
    QMetaObject::invokeMethod(worker, []() {}, Qt::BlockingQueuedConnection);
    if (afterEnd)
        afterEnd(worker);
    QCoreApplication::processEvents();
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
    if (exitCode)
        *exitCode = tool.exitCode;
    return QString::fromLocal8Bit(tool.out);
}

QString iniValue(const QString &file, const QString &key)
{
    return QSettings(file, QSettings::IniFormat).value(key).toString();
}

} // namespace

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

    // The worker and the protocol
    void resultRule_data();
    void resultRule();
    void workerOverToolModes_data();
    void workerOverToolModes();
    void cancelAfterTheOutcomeReportsNothing_data();
    void cancelAfterTheOutcomeReportsNothing();
    void staleResultIsNotTakenForTheRun();
    void changedCopiesAreReplaced();
    void oddTemporaryFolders_data();
    void oddTemporaryFolders();
    void missingToolOrInterpreter_data();
    void missingToolOrInterpreter();
    void drivePulledDuringTheFlash_data();
    void drivePulledDuringTheFlash();

private:
    QString m_tempDir;
};

void TestFirmwareTool::init()
{
    m_tempDir = QString::fromLocal8Bit(qgetenv("TMPDIR"));
    setLanguage(0);
}

void TestFirmwareTool::cleanup()
{
    qputenv("TMPDIR", m_tempDir.toLocal8Bit());
    sim::setSystemProgramDirForTests(QString());
    QTRY_COMPARE(toolProcesses(), 0);
}

// ------------------------------------------------------------ the tool

void TestFirmwareTool::toolRefusesBadImages_data()
{
    using namespace kavrofw;
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("errCode");

    const QByteArray good = carriedImage();
    const auto put = [](QByteArray &img, size_t offset, quint32 value, int size) {
        uchar bytes[4];
        qToLittleEndian<quint32>(value, bytes);
        img.replace(int(offset), size, reinterpret_cast<const char *>(bytes), size);
    };
    const auto resealed = [&put](QByteArray img) {
        put(img, kOffHeaderCrc, crc32(reinterpret_cast<const unsigned char *>(img.constData()), kOffHeaderCrc), 4);
        return img;
    };
    QByteArray magic = good;
    magic[1] = 'X';
    QByteArray header = good;
    header[int(kOffBuildDate)] = char(header.at(int(kOffBuildDate)) ^ 1);
    QByteArray payload = good;
    payload[int(kHeaderSize) + 1000] = char(payload.at(int(kHeaderSize) + 1000) ^ 0x40);
    QByteArray otherFamily = good;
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
    const QString imagePath = folder + QStringLiteral("/image under test.fw");
    const QString result = folder + QStringLiteral("/tool result.ini");
    writeFile(imagePath, image);
    QFile::remove(result);

    int exitCode = -1;
    const QString printed = runTool({QStringLiteral("--updatewexo"), QStringLiteral("\\\\.\\PHYSICALDRIVE3"),
                                     QStringLiteral("fw=") + imagePath, QStringLiteral("output=") + result},
                                    &exitCode);
    QCOMPARE(printed.count(QLatin1Char('\n')), 1);
    QCOMPARE(iniValue(result, QStringLiteral("Status/ErrCode")), errCode);
    const bool pass = errCode == QLatin1String("0x0000");
    QCOMPARE(exitCode, pass ? 0 : 1);
    QCOMPARE(iniValue(result, QStringLiteral("Status/Result")), pass ? QStringLiteral("PASS") : QStringLiteral("NG"));
    QCOMPARE(iniValue(result, QStringLiteral("Status/Process")).toInt(), pass ? 100 : 1);
    QCOMPARE(driveEntry(3).value(QStringLiteral("firmware")).toString(), pass ? kNewVersion : kUpgradable);
    if (!pass)
        QVERIFY2(printed.contains(errCode), qPrintable(printed));
}

void TestFirmwareTool::toolAndProgramWriteTheMachineTogether()
{
    pelorintest::useMachine(firmwareMachine({kavroDrive(0, QStringLiteral("KV570TEST0000"), 600)}));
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
    while (tool.state() != QProcess::NotRunning) {
        QVERIFY(setRegValue("LANG", writes % 2 ? "1" : "0"));
        ++writes;
        tool.waitForFinished(5);
    }
    QVERIFY(setRegValue("LANG", "1"));
    QCOMPARE(tool.exitCode(), 0);
    QVERIFY(writes > 10);
    sim::Machine::resetForTests();
    QCOMPARE(driveEntry(0).value(QStringLiteral("firmware")).toString(), kNewVersion);
    QCOMPARE(getRegValue("LANG"), QByteArray("1"));
}

// ------------------------------------------------------------ the worker

void TestFirmwareTool::resultRule_data()
{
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
    QCOMPARE(int(UpgradeFWWorker::judge(process, errCode, result)), verdict);
}

void TestFirmwareTool::workerOverToolModes_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("cancelAfterMs");
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<int>("runs");
    QTest::addColumn<QString>("firmware");

    QTest::newRow("update") << "" << -1 << QList<int>{100} << 1 << kNewVersion;
    QTest::newRow("busy, then passes") << "busy" << -1 << QList<int>{50, 100} << 2 << kNewVersion;
    QTest::newRow("rejectImage") << "rejectImage" << -1 << QList<int>{-3} << 1 << kUpgradable;
    QTest::newRow("noDrive") << "noDrive" << -1 << QList<int>{-3} << 1 << kUpgradable;
    QTest::newRow("powerLoss") << "powerLoss" << -1 << QList<int>{-3} << 1 << kUpgradable;
    QTest::newRow("crash") << "crash" << -1 << QList<int>{-2} << 1 << kUpgradable;
    // The watchdog's cancel ends these.
    // Printing nothing, it is run again about once a second.
    QTest::newRow("silent") << "silent" << 2500 << QList<int>{-4} << 2 << kUpgradable;
    QTest::newRow("hang") << "hang" << 400 << QList<int>{-4} << 1 << kUpgradable;
    QTest::newRow("hangIgnoreTerm") << "hangIgnoreTerm" << 400 << QList<int>{-4} << 1 << kUpgradable;
}

void TestFirmwareTool::workerOverToolModes()
{
    QFETCH(QString, mode);
    QFETCH(int, cancelAfterMs);
    QFETCH(QList<int>, codes);
    QFETCH(int, runs);
    QFETCH(QString, firmware);
    pelorintest::useMachine(firmwareMachine({kavroDrive(0, QStringLiteral("KV570TEST0000"), 200)}, mode));

    const WorkerRun run = runWorker(0, cancelAfterMs);
    QCOMPARE(run.codes, codes);
    if (mode == QLatin1String("silent"))
        QVERIFY2(run.runs >= runs && run.runs <= 4, qPrintable(QString::number(run.runs)));
    else
        QCOMPARE(run.runs, runs);
    QCOMPARE(driveEntry(0).value(QStringLiteral("firmware")).toString(), firmware);
    // The cancel reports only once the tool is gone.
    QCOMPARE(toolProcesses(), 0);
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
    QTest::addColumn<int>("code");
    QTest::newRow("after success") << "" << 100;
    QTest::newRow("after NG") << "noDrive" << -3;
}

void TestFirmwareTool::cancelAfterTheOutcomeReportsNothing()
{
    QFETCH(QString, mode);
    QFETCH(int, code);
    pelorintest::useMachine(firmwareMachine({kavroDrive(0, QStringLiteral("KV570TEST0000"))}, mode));
    // The watchdog firing late must not add a failure to the outcome.
    const WorkerRun run = runWorker(0, -1, {}, [](UpgradeFWWorker *worker) { worker->cancelFWWork(); });
    QCOMPARE(run.codes, QList<int>{code});
    QVERIFY(run.log.contains(QStringLiteral("I will cancel the Update FW process")));
}

void TestFirmwareTool::staleResultIsNotTakenForTheRun()
{
    pelorintest::useMachine(firmwareMachine({kavroDrive(0, QStringLiteral("KV570TEST0000"))}, QStringLiteral("crash")));
    const QString result =
        QDir::tempPath() + QStringLiteral("/%1_Physicaldrive0_FW.ini").arg(QCoreApplication::applicationName());
    writeFile(result, "[Status]\r\nProcess=100\r\nErrCode=0x0000\r\nResult=PASS\r\n");
    WorkerRun run = runWorker(0);
    QCOMPARE(run.codes, QList<int>{-2});
    QVERIFY(!QFileInfo::exists(result));

    // A result that cannot be removed stops the update before any run.
    QVERIFY(QDir().mkpath(result + QStringLiteral("/held")));
    run = runWorker(0);
    QCOMPARE(run.codes, QList<int>{-1});
    QCOMPARE(run.runs, 0);
    QDir(result).removeRecursively();
}

void TestFirmwareTool::changedCopiesAreReplaced()
{
    pelorintest::useMachine(firmwareMachine({kavroDrive(0, QStringLiteral("KV570TEST0000"))}));
    // A truncated image and an old tool are what an earlier start left.
    writeFile(QDir::tempPath() + QStringLiteral("/tarnwick.fw"), carriedImage().left(4096));
    writeFile(toolCopy(), "#!/bin/sh\necho '[Status]' > /dev/null\n");
    QFile::setPermissions(toolCopy(), QFile::ReadOwner | QFile::ExeOwner);
    const WorkerRun run = runWorker(0);
    QCOMPARE(run.codes, QList<int>{100});
    QCOMPARE(driveEntry(0).value(QStringLiteral("firmware")).toString(), kNewVersion);
    QFile image(QDir::tempPath() + QStringLiteral("/tarnwick.fw"));
    QVERIFY(image.open(QIODevice::ReadOnly));
    QCOMPARE(image.readAll(), carriedImage());
}

void TestFirmwareTool::oddTemporaryFolders_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QList<int>>("codes");
    QTest::newRow("blank") << "with blank" << QList<int>{100};
    QTest::newRow("Chinese") << QStringLiteral("临时 文件夹") << QList<int>{100};
    QTest::newRow("ampersand") << "a&b" << QList<int>{100};
    QTest::newRow("ampersand between blanks") << "a & b && c" << QList<int>{100};
    QTest::newRow("caret and percent") << "x^y %TEMP% %1 %2" << QList<int>{100};
    // Three paths of more than 330 bytes each do not fit the line.
    QTest::newRow("too long for the line") << QString(120, QLatin1Char('d')) + QLatin1Char('/') + QString(120, QLatin1Char('e'))
                                                  + QLatin1Char('/') + QString(120, QLatin1Char('f'))
                                           << QList<int>{-1};
}

void TestFirmwareTool::oddTemporaryFolders()
{
    QFETCH(QString, folder);
    QFETCH(QList<int>, codes);
    pelorintest::useMachine(firmwareMachine({kavroDrive(0, QStringLiteral("KV570TEST0000"), 50)}));
    const QString temp = m_tempDir + QLatin1Char('/') + folder;
    QVERIFY(QDir().mkpath(temp));
    qputenv("TMPDIR", temp.toLocal8Bit());
    QCOMPARE(QDir::tempPath(), temp);

    const WorkerRun run = runWorker(0);
    QCOMPARE(run.codes, codes);
    const bool ran = codes.first() == 100;
    QCOMPARE(run.runs, ran ? 1 : 0);
    QCOMPARE(driveEntry(0).value(QStringLiteral("firmware")).toString(), ran ? kNewVersion : kUpgradable);
    QCOMPARE(QFileInfo::exists(temp + QStringLiteral("/%1_Physicaldrive0_FW.ini").arg(QCoreApplication::applicationName())),
             ran);
}

void TestFirmwareTool::missingToolOrInterpreter_data()
{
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
    QFile::remove(toolCopy());
    QDir(toolCopy()).removeRecursively();
    if (fault == QLatin1String("toolBlocked")) {
        QVERIFY(QDir().mkpath(toolCopy() + QStringLiteral("/in the way")));
    } else if (fault == QLatin1String("noRunBit")) {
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
    QVERIFY2(run.ms < 5000, qPrintable(QString::number(run.ms)));
    QCOMPARE(driveEntry(0).value(QStringLiteral("firmware")).toString(), kUpgradable);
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
    const QJsonObject flashed = kavroDrive(0, QStringLiteral("KV570TEST0000"), 1500);
    pelorintest::useMachine(firmwareMachine({flashed}));
    bool pulled = false;
    const WorkerRun run = runWorker(0, -1, [&](QElapsedTimer &clock) {
        if (pulled || clock.elapsed() < 500)
            return;
        pulled = true;
        QVERIFY(changeMachine([&](QJsonObject &root) {
            QJsonArray drives;
            if (anotherDriveTakesItsNumber)
                drives.append(kavroDrive(0, QStringLiteral("KV570OTHER999")));
            root.insert(QStringLiteral("drives"), drives);
        }));
    });
    QVERIFY(pulled);
    QCOMPARE(run.codes, QList<int>{-3});
    QCOMPARE(run.runs, 1);
    const QJsonObject now = driveEntry(0);
    if (anotherDriveTakesItsNumber) {
        QCOMPARE(now.value(QStringLiteral("serial")).toString(), QStringLiteral("KV570OTHER999"));
        QCOMPARE(now.value(QStringLiteral("firmware")).toString(), kUpgradable);
    } else {
        QVERIFY(now.isEmpty());
    }
    // Plugged back in, it has its old revision.
    QVERIFY(changeMachine([&](QJsonObject &root) { root.insert(QStringLiteral("drives"), QJsonArray{flashed}); }));
    QCOMPARE(driveEntry(0).value(QStringLiteral("firmware")).toString(), kUpgradable);
}

PELORIN_TEST_MAIN(TestFirmwareTool)
#include "tst_firmware_tool.moc"
