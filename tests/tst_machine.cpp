// Loading the machine folder: a broken machine.json is refused whole.
#include "tests/testmain.h"
#include "platform/sim/machine.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

class TestMachine : public QObject
{
    Q_OBJECT

    static QString folderWith(const QByteArray &json)
    {
        static int n = 0;
        const QString folder = QDir::tempPath() + QStringLiteral("/broken-%1").arg(++n);
        QDir().mkpath(folder);
        QFile f(folder + "/machine.json");
        f.open(QIODevice::WriteOnly);
        f.write(json);
        return folder;
    }

private slots:
    void brokenFileNamesFileAndFault_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("fault");
        QTest::newRow("not JSON") << QByteArray("{ \"system\": ") << "not valid JSON";
        QTest::newRow("array at top") << QByteArray("[1]") << "top level";
        QTest::newRow("drives not an array") << QByteArray("{\"drives\": {}}") << "\"drives\"";
        QTest::newRow("registry not an object") << QByteArray("{\"registry\": 3}") << "\"registry\"";
        QTest::newRow("drive of an unknown bus")
            << QByteArray("{\"drives\": [{\"number\": 0, \"sectors\": 100, \"bus\": \"floppy\"}]}")
            << "unknown bus";
        QTest::newRow("volume letter")
            << QByteArray("{\"volumes\": [{\"letter\": \"CD\"}]}") << "letter";
        QTest::newRow("block from a file that is not there")
            << QByteArray("{\"drives\": [{\"number\": 0, \"smartData\": {\"file\": \"none.bin\"}}]}")
            << "drives[0]: \"smartData\": file \"none.bin\" cannot be read";
        QTest::newRow("fault list of no objects")
            << QByteArray(R"({"drives": [{"number": 0, "faults": {"read": [5]}}]})")
            << "drives[0].faults: \"read\" must be a list of objects";
        QTest::newRow("SCSI address that is no object")
            << QByteArray(R"({"drives": [{"number": 0, "scsi": 2}]})") << "drives[0]: \"scsi\" must be an object";
        QTest::newRow("WMI table that is no list")
            << QByteArray(R"({"wmi": {"Win32_BaseBoard": "not a list"}})") << "wmi.Win32_BaseBoard must be a list";
        QTest::newRow("WMI object that is no object")
            << QByteArray(R"({"wmi": {"Win32_Custom": [{"Value": 7}, 42]}})") << "wmi.Win32_Custom[1] must be an object";
        QTest::newRow("controller device of no form")
            << QByteArray(R"({"wmi": {"Win32_SCSIController": [{"Name": "X", "devices": [{"drive": 1}, 5]}]}})")
            << "wmi.Win32_SCSIController[0].devices[1] must be a device id or an object";
        QTest::newRow("SetupAPI device without an id")
            << QByteArray(R"({"setupapi": {"devices": [{"pcie": {"maxLinkSpeed": 3}}]}})")
            << "setupapi.devices[0] needs an \"instanceId\"";
        QTest::newRow("PCIe link speed as text")
            << QByteArray(R"({"setupapi": {"devices": [{"instanceId": "X\Y", "pcie": {"maxLinkSpeed": "3"}}]}})")
            << "setupapi.devices[0].pcie.maxLinkSpeed must be a number";
        QTest::newRow("WMI failure switch that names no error")
            << QByteArray(R"({"failures": {"wmi": {"locator": "sometimes"}}})")
            << "failures.wmi.locator must be true, false or an HRESULT";
        QTest::newRow("update tool mode it does not have")
            << QByteArray(R"({"failures": {"updateTool": "explode"}})") << "failures.updateTool must be one of";
        QTest::newRow("firmware family that is no text")
            << QByteArray(R"({"drives": [{"number": 0, "firmwareFamily": 7}]})")
            << "drives[0]: \"firmwareFamily\" must be a text";
        QTest::newRow("negative flash time")
            << QByteArray(R"({"drives": [{"number": 0, "firmwareFlashMs": -5}]})")
            << "drives[0]: \"firmwareFlashMs\" must not be negative";
        QTest::newRow("memory that is no byte count")
            << QByteArray(R"({"system": {"memory": {"totalPhysical": "lots"}}})") << "system.memory.totalPhysical";
    }
    void brokenFileNamesFileAndFault()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, fault);
        const QString folder = folderWith(json);
        QString error;
        QVERIFY(!sim::Machine::validateFolder(folder, &error));
        QVERIFY2(error.contains(folder + "/machine.json"), qPrintable(error));
        QVERIFY2(error.contains(fault), qPrintable(error));
    }

    void missingFileIsRefused()
    {
        QString error;
        QVERIFY(!sim::Machine::validateFolder(QDir::tempPath() + "/no-such-machine", &error));
        QVERIFY(!error.isEmpty());
    }

    void demoMachineLoads()
    {
        const QString folder = QDir::tempPath() + "/demo-check";
        QString error;
        QVERIFY2(sim::writeDemoMachine(folder, &error), qPrintable(error));
        QVERIFY2(sim::Machine::validateFolder(folder, &error), qPrintable(error));
    }

    // A program that cannot start tells the user why, in a box as well as
    // on standard error, and leaves through a normal exit.
    void programRefusesToStart_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("broken machine") << "machine";
        QTest::newRow("temporary folder that is a file") << "temp";
        QTest::newRow("a folder where the lock file goes") << "lock";
    }
    void programRefusesToStart()
    {
        QFETCH(QString, what);
        const QString bin = qEnvironmentVariable("PELORIN_BIN_DIR");
        if (bin.isEmpty() || !QFile::exists(bin + "/KavroPelorin"))
            QSKIP("program not built beside the tests");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("PELORIN_TEST_CLOSE_MESSAGES_MS", "0");
        QStringList expected;
        QTemporaryDir ownTemp(QDir::tempPath() + "/program-XXXXXX");
        if (what == "machine") {
            const QString folder = folderWith("{\"drives\": 5}");
            env.insert("PELORIN_MACHINE", folder);
            expected << folder + "/machine.json" << "\"drives\"";
        } else if (what == "lock") {
            QVERIFY(ownTemp.isValid());
            QVERIFY(QDir().mkpath(ownTemp.path() + "/KavroPelorin.lock"));
            env.insert("TMPDIR", ownTemp.path());
            env.remove("PELORIN_MACHINE");
            expected << ownTemp.path() + "/KavroPelorin.lock cannot be created";
        } else {
            const QString file = QDir::tempPath() + "/temp-is-a-file";
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            env.insert("TMPDIR", file);
            env.remove("PELORIN_MACHINE");
            expected << "no private folder can be made in the temporary folder " + file;
        }
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(bin + "/KavroPelorin", QStringList());
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 3);
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        for (const QString &e : expected)
            QVERIFY2(err.contains(e), qPrintable(err));
        QVERIFY2(!err.contains("QMutex"), qPrintable(err));
        QVERIFY2(!err.contains("running"), qPrintable(err));
    }
};

PELORIN_TEST_MAIN(TestMachine)
#include "tst_machine.moc"
