// The firmware update: the page and its check, the upgrade dialog, the
// worker that runs the update tool through the command interpreter, and
// the update tool itself acting on small machines.
#include "testmain.h"

#include "app/messagedialog.h"
#include "app/settings.h"
#include "engine/atasmart.h"
#include "firmware/checkdialog.h"
#include "firmware/updatewidget.h"
#include "firmware/upgradefwdialog.h"
#include "firmware/upgradefwworker.h"
#include "mainwindow/pelorindlg.h"
#include "platform/programs.h"
#include "platform/sim/machine.h"
#include "resources/firmwareimage.h"
#include "tests/support/machinefixture.h"
#include "tests/support/transportfixture.h"

#include <QComboBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMovie>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <cstring>
#include <functional>
#include <memory>

namespace {

const QString kUpgradable = QStringLiteral("2.1.4.1S");
const QString kNewVersion = QStringLiteral("2.2.0.1S");

QJsonObject kavroDrive(int number, const QString &serial, int flashMs = 150,
                       const QString &family = QStringLiteral("TARNWICK"))
{
    QJsonObject d{{"number", number},         {"bus", "sata"},       {"sectors", 2048},
                  {"model", "Kavro KS570 480GB"}, {"serial", serial}, {"firmware", kUpgradable},
                  {"firmwareFlashMs", flashMs}};
    if (!family.isEmpty())
        d.insert(QStringLiteral("firmwareFamily"), family);
    return d;
}

QJsonObject machineWith(const QJsonArray &drives, const QString &toolMode = QString(),
                        const QJsonObject &failures = QJsonObject())
{
    QJsonObject f = failures;
    if (!toolMode.isEmpty())
        f.insert(QStringLiteral("updateTool"), toolMode);
    return pelorintest::windows10(drives, QJsonArray(), QJsonObject{{"failures", f}});
}

// The drive entry of that number as machine.json now holds it.
QJsonObject driveEntry(int number)
{
    for (const QJsonValue &v : sim::Machine::instance().root().value(QStringLiteral("drives")).toArray())
        if (v.toObject().value(QStringLiteral("number")).toInt(-1) == number)
            return v.toObject();
    return QJsonObject();
}

void changeMachine(const std::function<void(QJsonObject &)> &change)
{
    QVERIFY(sim::Machine::instance().update(change));
}

QString toolCopy() { return QDir::tempPath() + QStringLiteral("/quellan_nvme.exe"); }

// Processes still running the update tool copied into the temporary folder.
int toolProcesses()
{
    int count = 0;
    const QString tool = toolCopy();
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
        if (!exe.isEmpty() && exe.startsWith(tool))
            ++count;
    }
    return count;
}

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

DriveSmartInfo record(const QString &model, const QString &firmware, int physicalId)
{
    DriveSmartInfo r;
    r.setInitialValues();
    r.Model = model;
    r.DriveKey = model;
    r.SerialNumber = QStringLiteral("SN-%1").arg(physicalId);
    r.FirmwareRev = firmware;
    r.PhysicalDriveId = physicalId;
    r.DiskSizeMb = 457862.0;
    return r;
}

CAtaSmart engineWith(const QList<DriveSmartInfo> &records)
{
    CAtaSmart ata;
    for (const DriveSmartInfo &r : records)
        ata.vars.append(r);
    return ata;
}

void setLanguage(int language)
{
    setRegValue("LANG", QByteArray::number(language));
}

QStringList labelTexts(QWidget *w)
{
    QStringList texts;
    for (QLabel *label : w->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            texts << label->text();
    return texts;
}

// Answers the modal dialogs that open while it lives: records each one's
// class and texts, then lets the handler act on it (by default, close it).
class ModalWatcher : public QObject
{
public:
    struct Seen {
        QString className;
        QStringList texts;
        QPointer<QWidget> widget;
    };
    std::function<void(QWidget *)> handler;
    QList<Seen> seen;

    ModalWatcher()
    {
        connect(&m_timer, &QTimer::timeout, this, &ModalWatcher::poll);
        m_timer.start(10);
    }

    bool sawClass(const char *name) const
    {
        for (const Seen &s : seen)
            if (s.className == QLatin1String(name))
                return true;
        return false;
    }
    QStringList messages() const
    {
        QStringList texts;
        for (const Seen &s : seen)
            if (s.className == QLatin1String("MessageDialog"))
                texts << s.texts;
        return texts;
    }

private:
    void poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        for (const Seen &s : seen)
            if (s.widget == w)
                return;
        seen.append({QString::fromLatin1(w->metaObject()->className()), labelTexts(w), w});
        if (handler)
            handler(w);
        else
            static_cast<QDialog *>(w)->reject();
    }
    QTimer m_timer;
};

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
WorkerRun runWorker(uint n, int cancelAfterMs = -1, const std::function<void(QElapsedTimer &)> &during = {})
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
    QProcess tool;
    tool.start(qEnvironmentVariable("PELORIN_BIN_DIR") + QStringLiteral("/quellan_nvme"), args);
    if (!tool.waitForFinished(20000)) {
        tool.kill();
        tool.waitForFinished();
    }
    if (exitCode)
        *exitCode = tool.exitCode();
    return QString::fromLocal8Bit(tool.readAllStandardOutput());
}

QString iniValue(const QString &file, const QString &key)
{
    return QSettings(file, QSettings::IniFormat).value(key).toString();
}

} // namespace

class TestFirmware : public QObject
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
    void staleResultIsNotTakenForTheRun();
    void changedCopiesAreReplaced();
    void oddTemporaryFolders_data();
    void oddTemporaryFolders();
    void missingToolOrInterpreter_data();
    void missingToolOrInterpreter();
    void drivePulledDuringTheFlash_data();
    void drivePulledDuringTheFlash();

    // The page, the notice and the dialog
    void checkOffersTheUpdateForThreeRevisions_data();
    void checkOffersTheUpdateForThreeRevisions();
    void pageShowsTheChosenDrive_data();
    void pageShowsTheChosenDrive();
    void pageWithoutDrives();
    void refreshShowsTheFirstNewDrive();
    void dialogRunsTheUpdate_data();
    void dialogRunsTheUpdate();
    void dialogGoingAwayStopsTheTool();

    void demoMachineEndToEnd();

private:
    QString m_tempDir;
};

void TestFirmware::init()
{
    m_tempDir = QString::fromLocal8Bit(qgetenv("TMPDIR"));
    setLanguage(0);
}

void TestFirmware::cleanup()
{
    qputenv("TMPDIR", m_tempDir.toLocal8Bit());
    sim::setSystemProgramDirForTests(QString());
    UpgradeFWDialog::setWatchdogMsForTests(0);
    QTRY_COMPARE(toolProcesses(), 0);
}

// ------------------------------------------------------------ the tool

void TestFirmware::toolRefusesBadImages_data()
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

void TestFirmware::toolRefusesBadImages()
{
    QFETCH(QByteArray, image);
    QFETCH(QString, family);
    QFETCH(QString, errCode);
    pelorintest::useMachine(machineWith({kavroDrive(3, QStringLiteral("KV570TEST0003"), 20, family)}));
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

void TestFirmware::toolAndProgramWriteTheMachineTogether()
{
    pelorintest::useMachine(machineWith({kavroDrive(0, QStringLiteral("KV570TEST0000"), 600)}));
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

void TestFirmware::resultRule_data()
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

void TestFirmware::resultRule()
{
    QFETCH(int, process);
    QFETCH(QString, errCode);
    QFETCH(QString, result);
    QFETCH(int, verdict);
    QCOMPARE(int(UpgradeFWWorker::judge(process, errCode, result)), verdict);
}

void TestFirmware::workerOverToolModes_data()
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

void TestFirmware::workerOverToolModes()
{
    QFETCH(QString, mode);
    QFETCH(int, cancelAfterMs);
    QFETCH(QList<int>, codes);
    QFETCH(int, runs);
    QFETCH(QString, firmware);
    pelorintest::useMachine(machineWith({kavroDrive(0, QStringLiteral("KV570TEST0000"), 200)}, mode));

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

void TestFirmware::staleResultIsNotTakenForTheRun()
{
    pelorintest::useMachine(machineWith({kavroDrive(0, QStringLiteral("KV570TEST0000"))}, QStringLiteral("crash")));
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

void TestFirmware::changedCopiesAreReplaced()
{
    pelorintest::useMachine(machineWith({kavroDrive(0, QStringLiteral("KV570TEST0000"))}));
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

void TestFirmware::oddTemporaryFolders_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QList<int>>("codes");
    QTest::newRow("blank") << "with blank" << QList<int>{100};
    QTest::newRow("Chinese") << QStringLiteral("临时 文件夹") << QList<int>{100};
    QTest::newRow("ampersand") << "a&b" << QList<int>{100};
    QTest::newRow("ampersand between blanks") << "a & b && c" << QList<int>{100};
    QTest::newRow("caret and percent") << "x^y %TEMP%" << QList<int>{100};
    // Three paths of more than 330 bytes each do not fit the line.
    QTest::newRow("too long for the line") << QString(120, QLatin1Char('d')) + QLatin1Char('/') + QString(120, QLatin1Char('e'))
                                                  + QLatin1Char('/') + QString(120, QLatin1Char('f'))
                                           << QList<int>{-1};
}

void TestFirmware::oddTemporaryFolders()
{
    QFETCH(QString, folder);
    QFETCH(QList<int>, codes);
    pelorintest::useMachine(machineWith({kavroDrive(0, QStringLiteral("KV570TEST0000"), 50)}));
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

void TestFirmware::missingToolOrInterpreter_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("runs");
    QTest::newRow("tool gone and not replaceable") << "toolBlocked" << -1 << 0;
    QTest::newRow("tool without its run bit") << "noRunBit" << -2 << 1;
    QTest::newRow("no command interpreter") << "noCmd" << -2 << 1;
    QTest::newRow("interpreter finds no program") << "cmdMissing" << -2 << 1;
}

void TestFirmware::missingToolOrInterpreter()
{
    QFETCH(QString, fault);
    QFETCH(int, code);
    QFETCH(int, runs);
    QJsonObject failures;
    if (fault == QLatin1String("cmdMissing"))
        failures.insert(QStringLiteral("tools"), QJsonObject{{"cmd", "missing"}});
    pelorintest::useMachine(machineWith({kavroDrive(0, QStringLiteral("KV570TEST0000"))}, QString(), failures));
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

void TestFirmware::drivePulledDuringTheFlash_data()
{
    QTest::addColumn<bool>("anotherDriveTakesItsNumber");
    QTest::newRow("pulled") << false;
    QTest::newRow("another drive takes its number") << true;
}

void TestFirmware::drivePulledDuringTheFlash()
{
    QFETCH(bool, anotherDriveTakesItsNumber);
    const QJsonObject flashed = kavroDrive(0, QStringLiteral("KV570TEST0000"), 1500);
    pelorintest::useMachine(machineWith({flashed}));
    bool pulled = false;
    const WorkerRun run = runWorker(0, -1, [&](QElapsedTimer &clock) {
        if (pulled || clock.elapsed() < 500)
            return;
        pulled = true;
        changeMachine([&](QJsonObject &root) {
            QJsonArray drives;
            if (anotherDriveTakesItsNumber)
                drives.append(kavroDrive(0, QStringLiteral("KV570OTHER999")));
            root.insert(QStringLiteral("drives"), drives);
        });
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
    changeMachine([&](QJsonObject &root) { root.insert(QStringLiteral("drives"), QJsonArray{flashed}); });
    QCOMPARE(driveEntry(0).value(QStringLiteral("firmware")).toString(), kUpgradable);
}

// ------------------------------------------------------------ the page

void TestFirmware::checkOffersTheUpdateForThreeRevisions_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<bool>("upgradable");
    QTest::newRow("2.1.0.1S") << "Kavro KS570 480GB" << "2.1.0.1S" << true;
    QTest::newRow("2.1.4.1S") << "Kavro KS570 480GB" << "2.1.4.1S" << true;
    QTest::newRow("2.1.7.1S") << "Kavro KS570 480GB" << "2.1.7.1S" << true;
    QTest::newRow("any maker's drive") << "WDC WD10EZEX-08WN4A0" << "2.1.0.1S" << true;
    QTest::newRow("lower-case s") << "Kavro KS570 480GB" << "2.1.4.1s" << false;
    QTest::newRow("without the S") << "Kavro KS570 480GB" << "2.1.4.1" << false;
    QTest::newRow("trailing blank") << "Kavro KS570 480GB" << "2.1.4.1S " << false;
    QTest::newRow("other revision") << "Kavro KS570 480GB" << "2.1.5.1S" << false;
    QTest::newRow("the new revision") << "Kavro KS570 480GB" << "2.2.0.1S" << false;
    QTest::newRow("empty") << "Kavro KS570 480GB" << "" << false;
}

void TestFirmware::checkOffersTheUpdateForThreeRevisions()
{
    QFETCH(QString, model);
    QFETCH(QString, firmware);
    QFETCH(bool, upgradable);
    UpdateWidget page(nullptr, engineWith({record(QStringLiteral("Other"), QStringLiteral("2.1.4.1S"), 1),
                                           record(model, firmware, 12)}),
                      704, 508);
    page.driveChooser->setCurrentIndex(1);
    const qint64 from = pelorintest::logSize();
    ModalWatcher watcher;
    page.checkButton->click();
    page.checkButton->click();
    QCOMPARE(watcher.seen.size(), 2);
    for (const ModalWatcher::Seen &s : watcher.seen)
        QCOMPARE(s.className, upgradable ? QStringLiteral("UpgradeFWDialog") : QStringLiteral("CheckDialog"));
    if (upgradable) {
        // For the chosen drive; nothing has been started.
        const auto dialogs = page.findChildren<UpgradeFWDialog *>();
        QCOMPARE(dialogs.size(), 2);
        QCOMPARE(dialogs.first()->physicalId, 12);
        QVERIFY(!dialogs.first()->fwThread);
    } else {
        QCOMPARE(page.findChildren<CheckDialog *>().size(), 2);
    }
    QVERIFY(pelorintest::logSince(from).contains(
        QStringLiteral("Current firmware version = %1, physicalId=12").arg(firmware)));
}

void TestFirmware::pageShowsTheChosenDrive_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QPoint>("noticeAt");
    QTest::newRow("English") << 0
                             << QStringList{"Drive", "Model Name:", "Serial Number:", "Current Fireware Version:"}
                             << "CHECK" << "You are currently running the latest\nversion of firmware." << QPoint(126, 111);
    QTest::newRow("Chinese") << 1 << QStringList{"设备", "名称：", "序列号：", "当前固件版本："} << "检查版本"
                             << "当前固件版本已是最新" << QPoint(126, 113);
}

void TestFirmware::pageShowsTheChosenDrive()
{
    QFETCH(int, language);
    QFETCH(QStringList, captions);
    QFETCH(QString, check);
    QFETCH(QString, notice);
    QFETCH(QPoint, noticeAt);
    setLanguage(language);
    const QString longModel = QStringLiteral("Kavro KS570 480GB with a model name far too long for the panel");
    UpdateWidget page(nullptr,
                      engineWith({record(QStringLiteral("Kavro KS570 480GB"), QStringLiteral("2.1.8.1S"), 0),
                                  record(longModel, QStringLiteral("2.1.4.1S"), 1)}),
                      704, 508);
    QCOMPARE(page.driveCaptionLabel->text(), captions.at(0));
    QCOMPARE(page.modelCaption->text(), captions.at(1));
    QCOMPARE(page.serialCaption->text(), captions.at(2));
    QCOMPARE(page.firmwareCaption->text(), captions.at(3));
    QCOMPARE(page.checkButton->text(), check);
    QCOMPARE(page.checkButton->geometry(), QRect(291, 325, 121, 29));
    QCOMPARE(page.detailsPanel->geometry(), QRect(22, 121, 644, 162));
    QCOMPARE(page.driveChooser->geometry(), QRect(121, 0, 255, 29));
    for (QLabel *caption : {page.titleLabel, page.modelCaption, page.serialCaption, page.firmwareCaption})
        QCOMPARE(caption->x(), 76);
    QCOMPARE(page.modelCaption->y(), 45);
    QCOMPARE(page.serialCaption->y(), 73);
    QCOMPARE(page.firmwareCaption->y(), 101);
    for (QLabel *value : {page.modelValue, page.serialValue, page.firmwareValue})
        QCOMPARE(value->x(), 370);

    QCOMPARE(page.titleLabel->text(), QStringLiteral("Kavro KS570 480GB 447.1GB"));
    QCOMPARE(page.firmwareValue->text(), QStringLiteral("2.1.8.1S"));
    page.driveChooser->setCurrentIndex(1);
    QCOMPARE(page.serialValue->text(), QStringLiteral("SN-1"));
    QCOMPARE(page.firmwareValue->text(), QStringLiteral("2.1.4.1S"));
    QVERIFY(page.modelValue->text().endsWith(QChar(0x2026)));
    QVERIFY(page.modelValue->width() <= 644 - 380);
    QCOMPARE(page.modelValue->toolTip(), longModel);

    // A language change relabels the page.
    setLanguage(1 - language);
    page.onChangedLanguage();
    QVERIFY(page.checkButton->text() != check);
    setLanguage(language);
    page.onChangedLanguage();
    QCOMPARE(page.firmwareCaption->text(), captions.at(3));

    // The notice for a drive without an update.
    page.driveChooser->setCurrentIndex(0);
    QString shown;
    QPoint at;
    ModalWatcher watcher;
    watcher.handler = [&](QWidget *w) {
        auto *dialog = static_cast<CheckDialog *>(w);
        shown = dialog->messageLabel->text();
        at = dialog->messageLabel->pos();
        QCOMPARE(dialog->size(), QSize(460, 287));
        QCOMPARE(dialog->closeButton->geometry(), QRect(199, 208, 79, 29));
        QCOMPARE(dialog->iconCloseButton->geometry(), QRect(405, 24, 23, 23));
        dialog->closeButton->click();
    };
    page.checkButton->click();
    QCOMPARE(shown, notice);
    QCOMPARE(at, noticeAt);
}

void TestFirmware::pageWithoutDrives()
{
    UpdateWidget page(nullptr, CAtaSmart(), 704, 508);
    for (QLabel *value : {page.titleLabel, page.modelValue, page.serialValue, page.firmwareValue})
        QCOMPARE(value->text(), QStringLiteral("UnKnown"));
    ModalWatcher watcher;
    page.checkButton->click();
    QTest::qWait(50);
    QVERIFY(watcher.seen.isEmpty());
    QVERIFY(page.findChildren<QDialog *>().isEmpty());
}

void TestFirmware::refreshShowsTheFirstNewDrive()
{
    UpdateWidget page(nullptr, engineWith({record(QStringLiteral("Old drive"), QStringLiteral("2.1.8.1S"), 0),
                                           record(QStringLiteral("Old second"), QStringLiteral("2.1.8.1S"), 1)}),
                      704, 508);
    page.driveChooser->setCurrentIndex(1);
    const QString longModel = QStringLiteral("Kavro KS570 480GB with a model name far too long for the panel");
    page.UpdateDriveInfo(engineWith({record(longModel, QStringLiteral("2.1.4.1S"), 7),
                                     record(QStringLiteral("New second"), QStringLiteral("2.1.8.1S"), 8)}));
    QCOMPARE(page.currentIndex, 0);
    // Until the chooser is rebuilt its rows are the old drives: CHECK must
    // not offer the update for a drive other than the one shown.
    ModalWatcher watcher;
    page.checkButton->click();
    QTest::qWait(50);
    QVERIFY(watcher.seen.isEmpty());

    page.refreshDriveList();
    QCOMPARE(page.driveChooser->count(), 2);
    QCOMPARE(page.driveChooser->currentIndex(), 0);
    QCOMPARE(page.serialValue->text(), QStringLiteral("SN-7"));
    QCOMPARE(page.firmwareValue->text(), QStringLiteral("2.1.4.1S"));
    QCOMPARE(page.modelValue->text(), longModel);
    page.checkButton->click();
    QCOMPARE(watcher.seen.size(), 1);
    QCOMPARE(watcher.seen.first().className, QStringLiteral("UpgradeFWDialog"));
    QCOMPARE(page.findChild<UpgradeFWDialog *>()->physicalId, 7);
}

// ------------------------------------------------------------ the dialog

void TestFirmware::dialogRunsTheUpdate_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QPoint>("updateAt");
    QTest::addColumn<QPoint>("questionAt");
    QTest::addColumn<QList<QPoint>>("runningAt"); // animation, status, small warning, note

    const QList<QPoint> english{{208, 66}, {87, 108}, {59, 183}, {87, 153}};
    const QList<QPoint> chinese{{208, 63}, {87, 117}, {59, 174}, {87, 168}};
    QTest::newRow("English, success") << 0 << "" << "Update is complete. Please \nrestart the system."
                                      << QPoint(82, 210) << QPoint(138, 69) << english;
    QTest::newRow("English, tool hangs") << 0 << "hangIgnoreTerm" << "Update failed, please try again."
                                         << QPoint(82, 210) << QPoint(138, 69) << english;
    QTest::newRow("Chinese, success") << 1 << "" << "更新成功，请重启系统。" << QPoint(119, 210) << QPoint(138, 75)
                                      << chinese;
    QTest::newRow("Chinese, NG") << 1 << "powerLoss" << "更新失败，请重新尝试。" << QPoint(119, 210)
                                 << QPoint(138, 75) << chinese;
    QTest::newRow("English, tool dies") << 0 << "crash" << "Update failed, please try again." << QPoint(82, 210)
                                        << QPoint(138, 69) << english;
    QTest::newRow("English, tool prints nothing") << 0 << "silent" << "Update failed, please try again."
                                                  << QPoint(82, 210) << QPoint(138, 69) << english;
    QTest::newRow("Chinese, drive busy at first") << 1 << "busy" << "更新成功，请重启系统。" << QPoint(119, 210)
                                                  << QPoint(138, 75) << chinese;
}

void TestFirmware::dialogRunsTheUpdate()
{
    QFETCH(int, language);
    QFETCH(QString, mode);
    QFETCH(QString, message);
    QFETCH(QPoint, updateAt);
    QFETCH(QPoint, questionAt);
    QFETCH(QList<QPoint>, runningAt);
    pelorintest::useMachine(machineWith({kavroDrive(0, QStringLiteral("KV570TEST0000"), 200)}, mode));
    setLanguage(language);
    // A busy drive is asked again after a second's pause.
    UpgradeFWDialog::setWatchdogMsForTests(mode == QLatin1String("busy") ? 2500 : 800);
    const bool success = mode.isEmpty() || mode == QLatin1String("busy");
    const bool watchdogStops = mode == QLatin1String("hangIgnoreTerm") || mode == QLatin1String("silent");

    QWidget page;
    auto *dialog = new UpgradeFWDialog(&page, 0);
    QCOMPARE(dialog->size(), QSize(460, 300));
    QCOMPARE(dialog->updateButton->pos(), updateAt);
    QCOMPARE(dialog->cancelButton->pos(), QPoint(285, 210));
    QCOMPARE(dialog->questionLabel->pos(), questionAt);
    QCOMPARE(dialog->iconCloseButton->pos(), QPoint(407, 15));
    QCOMPARE(dialog->warningLabel->pos(), QPoint(82, 75));
    QVERIFY(dialog->animationLabel->isHidden());
    QCOMPARE(dialog->animationLabel->size(), QSize(43, 43));
    dialog->show();

    const qint64 from = pelorintest::logSize();
    dialog->updateButton->click();
    QVERIFY(dialog->isUpdating());
    for (QWidget *gone : std::initializer_list<QWidget *>{dialog->questionLabel, dialog->updateButton, dialog->warningLabel,
                                                          dialog->cancelButton, dialog->iconCloseButton})
        QVERIFY(gone->isHidden());
    QVERIFY(dialog->animationLabel->isVisible());
    QVERIFY(dialog->statusLabel->isVisible());
    QCOMPARE(dialog->loadingMovie->state(), QMovie::Running);
    QCOMPARE(dialog->animationLabel->pos(), runningAt.at(0));
    QCOMPARE(dialog->statusLabel->pos(), runningAt.at(1));
    QCOMPARE(dialog->smallWarningLabel->pos(), runningAt.at(2));
    QCOMPARE(dialog->noteLabel->pos(), runningAt.at(3));

    // Neither Escape nor a close ends it while the tool runs.
    QTest::keyClick(dialog, Qt::Key_Escape);
    dialog->close();
    dialog->onClickedBtnClose();
    QVERIFY(dialog->isVisible());

    ModalWatcher watcher;
    int toolsBehindTheMessage = -1;
    watcher.handler = [&](QWidget *w) {
        toolsBehindTheMessage = toolProcesses();
        static_cast<QDialog *>(w)->reject();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!watcher.seen.isEmpty(), 10000);
    QCOMPARE(watcher.messages().count(message), 1);
    // The outcome shows only once the tool has ended, a stopped one too.
    QCOMPARE(toolsBehindTheMessage, 0);
    QVERIFY(!dialog->isVisible());
    QVERIFY(!dialog->isUpdating());
    QCOMPARE(toolProcesses(), 0);
    QCOMPARE(driveEntry(0).value(QStringLiteral("firmware")).toString(), success ? kNewVersion : kUpgradable);

    // The watchdog fires after the outcome and only writes its line.
    QTRY_VERIFY_WITH_TIMEOUT(pelorintest::logSince(from).contains(
                                 QStringLiteral("I will kill the Update FW process...., Update status=%1")
                                     .arg(success ? 1 : 0)),
                             5000);
    QTest::qWait(100);
    QCOMPARE(watcher.seen.size(), 1);
    const QStringList log = pelorintest::logSince(from);
    QCOMPARE(log.contains(QStringLiteral("Update successfully")), success);
    QCOMPARE(log.contains(QStringLiteral("Update failure")), !success);
    QCOMPARE(log.count(QStringLiteral("I will cancel the Update FW process")), watchdogStops ? 1 : 0);
    delete dialog;
}

void TestFirmware::dialogGoingAwayStopsTheTool()
{
    pelorintest::useMachine(machineWith({kavroDrive(0, QStringLiteral("KV570TEST0000"))}, QStringLiteral("hangIgnoreTerm")));
    QWidget page;
    auto *dialog = new UpgradeFWDialog(&page, 0);
    dialog->show();
    dialog->updateButton->click();
    QTRY_COMPARE(toolProcesses(), 1);
    // The page (and with it the dialog) goes while the tool still runs: the
    // thread is waited for, so the tool must not be left to run forever.
    QElapsedTimer clock;
    clock.start();
    delete dialog;
    QVERIFY(clock.elapsed() < 5000);
    QCOMPARE(toolProcesses(), 0);
}

// ------------------------------------------------------------ the demo

void TestFirmware::demoMachineEndToEnd()
{
    pelorintest::useDemoMachine();
    setLanguage(0);
    // A short flash keeps the test quick.
    changeMachine([](QJsonObject &root) {
        QJsonArray drives = root.value(QStringLiteral("drives")).toArray();
        for (int i = 0; i < drives.size(); ++i) {
            QJsonObject d = drives.at(i).toObject();
            d.insert(QStringLiteral("firmwareFlashMs"), 100);
            drives.replace(i, d);
        }
        root.insert(QStringLiteral("drives"), drives);
    });
    PelorinDlg window;
    window.show();
    UpdateWidget *page = window.m_updateWidget;
    QCOMPARE(page->driveChooser->currentIndex(), 0);
    QCOMPARE(page->titleLabel->text().left(17), QStringLiteral("Kavro KS570 480GB"));
    QCOMPARE(page->firmwareValue->text(), kUpgradable);

    ModalWatcher watcher;
    watcher.handler = [](QWidget *w) {
        if (auto *dialog = qobject_cast<UpgradeFWDialog *>(w))
            dialog->updateButton->click();
        else
            static_cast<QDialog *>(w)->reject();
    };
    page->checkButton->click();
    QCOMPARE(watcher.seen.size(), 2);
    QCOMPARE(watcher.seen.at(0).className, QStringLiteral("UpgradeFWDialog"));
    QVERIFY(watcher.messages().contains(QStringLiteral("Update is complete. Please \nrestart the system.")));
    QCOMPARE(driveEntry(0).value(QStringLiteral("firmware")).toString(), kNewVersion);

    // Still the old revision until Refresh.
    QCOMPARE(page->firmwareValue->text(), kUpgradable);
    window.m_btnRefresh->click();
    QVERIFY(QTest::qWaitFor([&window]() { return !window.m_scanRunning; }, 20000));
    QCOMPARE(page->firmwareValue->text(), kNewVersion);

    // Now every drive, the updated one included, gets the notice.
    watcher.seen.clear();
    for (int i = 0; i < page->driveChooser->count(); ++i) {
        page->driveChooser->setCurrentIndex(i);
        page->checkButton->click();
    }
    QCOMPARE(watcher.seen.size(), page->driveChooser->count());
    for (const ModalWatcher::Seen &s : watcher.seen)
        QCOMPARE(s.className, QStringLiteral("CheckDialog"));

    QProcess scan;
    scan.start(qEnvironmentVariable("PELORIN_BIN_DIR") + QStringLiteral("/pelorin-scan"), QStringList());
    QVERIFY(scan.waitForFinished(30000));
    const QByteArray printed = scan.readAllStandardOutput();
    QVERIFY(printed.contains("2.2.0.1S"));
    QVERIFY(!printed.contains("2.1.4.1S"));
}

PELORIN_TEST_MAIN(TestFirmware)
#include "tst_firmware.moc"
