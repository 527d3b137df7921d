// The scan printer run as a tester runs it: over the demo machine, with and
// without a settings file, with and without its log.
#include "tests/testmain.h"

#include "app/settings.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

// exitCode stays -1 when the program is missing, times out or crashes. errors then says why where
// this runner knows, and otherwise holds the tool's standard error, so a failed check can print
// it.
struct ScanRun {
    int exitCode = -1;
    QList<QJsonObject> drives;
    QString errors;
};

// Never fails the test itself: callers must check exitCode first. Output that does not parse keeps
// the tool's own exit code, possibly 0, and leaves drives empty with the parse error appended to
// errors.
ScanRun runScanTool(const QStringList &arguments)
{
    ScanRun run;
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/pelorin-scan");
    if (!QFile::exists(program)) {
        run.errors = program + QStringLiteral(" is not built");
        return run;
    }
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("PELORIN_MACHINE")); // the demo machine
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // The wait also returns false when the program cannot be started, so that case ends with the
    // same message. After kill() the second wait lets the process end before the QProcess is
    // destroyed.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        run.errors = QStringLiteral("pelorin-scan did not finish");
        return run;
    }
    // QProcess gives a meaningful exit code only after a normal exit, so a crash is turned into
    // -1.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.errors = QString::fromUtf8(process.readAllStandardError());

    // One object per drive, one after the other.
    QByteArray out = process.readAllStandardOutput().trimmed();
    // Objects in a row are not one JSON document, so commas go between them and brackets around
    // them: two objects become "[{...},{...}]". Only braces at the start of a line match, which
    // leaves indented nested objects alone. Empty output becomes "[]", a valid list of no drives.
    out.replace("\n}\n{", "\n},\n{");
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson("[" + out + "]", &error);
    if (error.error != QJsonParseError::NoError) {
        run.errors += QStringLiteral("\nstandard output is no JSON: ") + error.errorString();
        return run;
    }
    for (const QJsonValue &value : document.array())
        run.drives.append(value.toObject());
    return run;
}

// The name is fixed, so a file left by an earlier run would be picked up again. The tests
// therefore delete it before they start as well as in cleanup().
QString settingsPath() { return QDir::tempPath() + QStringLiteral("/KavroPelorin.ini"); }

} // namespace

class TestEngineEnumerationScanTool : public QObject
{
    Q_OBJECT

private slots:
    void demoMachine();
    void settingsAndLog_data();
    void settingsAndLog();
    // Qt Test calls this after each test function and each data row, also when a failed check has
    // returned early.
    void cleanup() { QFile::remove(settingsPath()); }
};

void TestEngineEnumerationScanTool::demoMachine()
{
    QFile::remove(settingsPath());
    const ScanRun run = runScanTool({});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));

    QStringList models;
    QList<int> numbers;
    QStringList letters;
    QList<int> status;
    // The four lists run in step, so index i is the same drive in each. Comparing numbers with
    // five entries also fixes the drive count, which makes at(3) further down a valid index.
    for (const QJsonObject &d : run.drives) {
        models.append(d.value("Model").toString());
        numbers.append(d.value("PhysicalDriveId").toInt());
        letters.append(d.value("DriveLetter").toString());
        status.append(d.value("DiskStatus").toInt());
    }
    QCOMPARE(numbers, (QList<int>{0, 1, 2, 3, 4}));
    QCOMPARE(models, (QStringList{"Kavro KS570 480GB", "Kavro KN750 512GB", "WDC WD10EZEX-08WN4A0",
                                  "Samsung SSD 860 EVO 250GB", "Kavro KS570 960GB"}));
    QCOMPARE(letters, (QStringList{"C:", "D:", "E:", "F:", ""}));
    // The disk with reallocated and pending sectors is the one to watch.
    QCOMPARE(status, (QList<int>{1, 1, 2, 1, 1}));

    for (const QJsonObject &d : run.drives) {
        const QString model = d.value("Model").toString();
        QVERIFY2(!d.value("FirmwareRev").toString().isEmpty(), qPrintable(model));
        QVERIFY2(!d.value("CommandTypeString").toString().isEmpty(), qPrintable(model));
        QVERIFY2(d.value("DiskSizeMb").toDouble() > 0, qPrintable(model));
        // A record starts with -1000 for the temperature and -1 for the counters, so these bounds
        // ask for a value that was really read.
        QVERIFY2(d.value("Temperature").toInt() > -1000, qPrintable(model));
        QVERIFY2(d.value("PowerOnHours").toInt() >= 0, qPrintable(model));
        QVERIFY2(d.value("AttributeCount").toInt() > 0, qPrintable(model));
        if (model.startsWith(QLatin1String("Kavro")))
            QVERIFY2(d.value("HostWrites").toInt() >= 0, qPrintable(model));
        // The fifth drive has no letter and so no sizes to check.
        if (!d.value("DriveLetter").toString().isEmpty()) {
            QVERIFY2(d.value("UsedSize").toDouble() > 0, qPrintable(model));
            QVERIFY2(d.value("UnusedSize").toDouble() > 0, qPrintable(model));
        }
        // Blocks as hex, the tables as lists of entries with their fields.
        QCOMPARE(d.value("IdentifyData").toString().size(), 2 * 4096);
        // Two hex digits stand for one byte, so 512 bytes give 1024 characters.
        QCOMPARE(d.value("SmartReadData").toString().size(), 2 * 512);
        const QJsonArray attributes = d.value("Attribute").toArray();
        // The table is expected at its full 30 entries whatever AttributeCount says.
        QCOMPARE(attributes.size(), 30);
        const QJsonObject first = attributes.first().toObject();
        // QJsonObject returns its keys sorted, so the expected names are in alphabetical order,
        // not in the order of the record's fields.
        QCOMPARE(first.keys(), (QStringList{"CurrentValue", "Id", "RawValue", "Reserved", "StatusFlags",
                                            "WorstValue"}));
        QVERIFY2(first.value("Id").toInt() != 0, qPrintable(model));
        QCOMPARE(d.value("Threshold").toArray().size(), 30);
        QCOMPARE(d.value("Volume").toArray().size(), 26);
    }
    // The enclosure only the WMI scan knows.
    QCOMPARE(run.drives.at(3).value("InterfaceType").toInt(), 3);
    QCOMPARE(run.drives.at(3).value("UsbVendorId").toInt(), 0x174C);
}

void TestEngineEnumerationScanTool::settingsAndLog_data()
{
    QTest::addColumn<QString>("useWmi"); // the stored "UseWMI", empty for no settings file
    QTest::addColumn<bool>("withLog");
    QTest::addColumn<QString>("startLine");

    // Without a file the scan must fall back to WMI on. The last row repeats the stored "0"
    // without the log, so its start line is never looked at.
    QTest::newRow("no settings file") << QString() << true << "CAtaSmart::Init WMI on - Start";
    QTest::newRow("WMI switched off") << "0" << true << "CAtaSmart::Init WMI off - Start";
    QTest::newRow("without the log") << "0" << false << QString();
}

void TestEngineEnumerationScanTool::settingsAndLog()
{
    QFETCH(QString, useWmi);
    QFETCH(bool, withLog);
    QFETCH(QString, startLine);

    QFile::remove(settingsPath());
    if (!useWmi.isEmpty())
        QVERIFY(writeIniString(QStringLiteral("Setting"), QStringLiteral("UseWMI"), useWmi, settingsPath()));
    // A missing file and an empty one both read as an empty array. In the row without settings
    // this means the tool may not leave a file with content behind.
    const QByteArray before = [] {
        QFile file(settingsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    const ScanRun run = runScanTool(withLog ? QStringList{"--log"} : QStringList());
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QCOMPARE(run.drives.size(), 5);

    const QStringList lines = run.errors.split(QLatin1Char('\n'));
    // Whatever stands before the tab is ignored, but the message must match to the end of the
    // line: "x\tDone" matches "Done", while "x\tDone." does not.
    auto logged = [&](const QString &message) {
        for (const QString &line : lines)
            if (line.endsWith(QLatin1Char('\t') + message))
                return true;
        return false;
    };
    if (withLog) {
        QVERIFY2(logged(startLine), qPrintable(run.errors));
        QVERIFY2(logged(QStringLiteral("Device num=5, current Device Num=5")), qPrintable(run.errors));
    } else {
        QVERIFY2(!logged(QStringLiteral("CAtaSmart::Init - Complete")), qPrintable(run.errors));
    }
    // The tool only reads the product's settings.
    QFile file(settingsPath());
    QCOMPARE(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(), before);
}

PELORIN_TEST_MAIN(TestEngineEnumerationScanTool)
#include "tst_engine_enumeration_scantool.moc"
