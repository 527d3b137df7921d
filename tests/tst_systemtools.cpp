// The stand-in system programs fsutil, systeminfo and wmic, run as the
// product runs them: their exact output (code page, CR LF), what fsutil
// writes into the machine, and their failure modes.
#include "platform/programs.h"
#include "tests/support/machinefixture.h"
#include "tests/support/programrun.h"
#include "tests/support/transportfixture.h"
#include "tests/testmain.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextCodec>
#include <QtTest>

namespace {

// The result of one program call. The exit code starts at -1, a value that no data row expects, so
// a call that came to nothing cannot be taken for a good one.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QString &program, const QStringList &args)
{
    // Callers pass the bare program name, such as "fsutil" or "cmd", and sim::systemProgramPath
    // turns it into the path that is started.
    const pelorintest::ProgramRun p = pelorintest::runProgram(sim::systemProgramPath(program), args, 10000);
    Run r;
    // A program that did not finish in time leaves the result at its defaults: -1 and two empty
    // outputs.
    if (!p.finished)
        return r;
    // A crash gives the same -1, but what the program printed until then is kept.
    r.exitCode = p.crashed ? -1 : p.exitCode;
    r.out = p.out;
    r.err = p.err;
    return r;
}

// Lays the given values over the "system" object of the Windows 10 fixture. Only its top level is
// merged: a nested object replaces the fixture's whole one, so the "version" object of the XP rows
// has to bring each field it needs.
QJsonObject machine(const QJsonObject &system, const QJsonObject &failures = QJsonObject())
{
    QJsonObject root = pelorintest::windows10(QJsonArray());
    QJsonObject s = root.value("system").toObject();
    for (auto it = system.begin(); it != system.end(); ++it)
        s.insert(it.key(), it.value());
    // The loop changed a copy, because toObject returns by value; it has to be put back to take
    // effect. "failures" is written even when empty, so a failure mode applies only if the caller
    // asked for it.
    root.insert("system", s);
    root.insert("failures", failures);
    return root;
}

// Builds the failure entry for one program: tools("fsutil", "silent") gives {"tools": {"fsutil":
// "silent"}}.
QJsonObject tools(const char *program, const char *mode)
{
    return QJsonObject{{"tools", QJsonObject{{program, mode}}}};
}

// Reads the trim setting back from the machine file in the folder that useMachine returned. A file
// without the key gives Undefined, but a file that cannot be opened gives Null. QCOMPARE tells the
// two apart, so an unreadable file does not pass as "never set".
QJsonValue storedTrim(const QString &folder)
{
    QFile in(folder + QStringLiteral("/machine.json"));
    if (!in.open(QIODevice::ReadOnly))
        return QJsonValue();
    return QJsonDocument::fromJson(in.readAll()).object().value("system").toObject().value("disableDeleteNotify");
}

const QStringList kQuery{"behavior", "query", "disabledeletenotify"};
// The value stays text and forms an argument of its own, so a row can also pass one that fsutil
// has to refuse, such as "2".
QStringList setTo(const char *value) { return {"behavior", "set", "disabledeletenotify", value}; }

} // namespace

// Each test slot is run once for each row of the slot with the same name plus _data. A row sets up
// its own machine before it starts a program, so no row depends on what another one stored.
class TestSystemTools : public QObject
{
    Q_OBJECT
private slots:
    void fsutil_data();
    void fsutil();
    void fsutilSetsThroughCmd();
    void systeminfo_data();
    void systeminfo();
    void wmic_data();
    void wmic();
};

void TestSystemTools::fsutil_data()
{
    QTest::addColumn<QJsonValue>("stored");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QJsonValue>("after");

    // Undefined has two uses here: as "stored" it makes fsutil() leave the key out of the machine,
    // and as "after" it demands that the key is still absent. A query of an unset value therefore
    // answers 0 without storing that 0.
    const QJsonValue none(QJsonValue::Undefined);
    QTest::newRow("query, never set") << none << "" << kQuery << 0 << QByteArray("DisableDeleteNotify = 0\r\n") << none;
    QTest::newRow("query 1") << QJsonValue(1) << "" << kQuery << 0 << QByteArray("DisableDeleteNotify = 1\r\n")
                             << QJsonValue(1);
    QTest::newRow("words in any case") << QJsonValue(1) << "" << QStringList{"BEHAVIOR", "Query", "DisableDeleteNotify"}
                                       << 0 << QByteArray("DisableDeleteNotify = 1\r\n") << QJsonValue(1);
    // A successful set answers with the new value in the same form as a query, and the start value
    // is the opposite one, so an unchanged machine would fail the row.
    QTest::newRow("set 1") << QJsonValue(0) << "" << setTo("1") << 0 << QByteArray("DisableDeleteNotify = 1\r\n")
                           << QJsonValue(1);
    QTest::newRow("set 0") << QJsonValue(1) << "" << setTo("0") << 0 << QByteArray("DisableDeleteNotify = 0\r\n")
                           << QJsonValue(0);
    QTest::newRow("two-line answer") << QJsonValue(1) << "newFormat" << kQuery << 0
                                     << QByteArray("NTFS DisableDeleteNotify = 1  (Enabled)\r\n"
                                                   "ReFS DisableDeleteNotify is not currently set\r\n")
                                     << QJsonValue(1);
    QTest::newRow("two-line set") << QJsonValue(1) << "newFormat" << setTo("0") << 0
                                  << QByteArray("NTFS DisableDeleteNotify = 0  (Disabled)\r\n"
                                                "ReFS DisableDeleteNotify is not currently set\r\n")
                                  << QJsonValue(0);
    // A refused set ends with 1, prints its reason on standard output and leaves the stored 0
    // alone. The next row shows that the same mode lets queries through.
    QTest::newRow("set refused") << QJsonValue(0) << "setRefused" << setTo("1") << 1
                                 << QByteArray("The FSUTIL utility requires that you have administrative privileges.\r\n")
                                 << QJsonValue(0);
    QTest::newRow("query while sets are refused") << QJsonValue(1) << "setRefused" << kQuery << 0
                                                  << QByteArray("DisableDeleteNotify = 1\r\n") << QJsonValue(1);
    QTest::newRow("fail") << QJsonValue(0) << "fail" << setTo("1") << 1 << QByteArray("Error:  Access is denied.\r\n")
                          << QJsonValue(0);
    // Exit code 0 does not prove that a set took place: in this mode and in the garbled one the
    // stored value stays 0.
    QTest::newRow("silent") << QJsonValue(0) << "silent" << setTo("1") << 0 << QByteArray() << QJsonValue(0);
    // The length is given because the text holds a zero byte, at which a plain C string would end:
    // 10 letters and 4 bytes make 14.
    QTest::newRow("garbled") << QJsonValue(0) << "garbled" << setTo("1") << 0
                             << QByteArray("DisableDel\xff\xfe\x00\x13", 14) << QJsonValue(0);
    QTest::newRow("missing") << QJsonValue(0) << "missing" << setTo("1") << 1
                             << QByteArray("'fsutil' is not recognized as an internal or external command,\r\n"
                                           "operable program or batch file.\r\n")
                             << QJsonValue(0);
    // An empty "out" together with exit code 1 stands for the usage text, which fsutil() checks by
    // its first line. This row and the next one rely on that.
    QTest::newRow("value 2 refused") << QJsonValue(0) << "" << setTo("2") << 1 << QByteArray() << QJsonValue(0);
    QTest::newRow("other behaviour") << QJsonValue(0) << "" << QStringList{"behavior", "query", "disable8dot3"} << 1
                                     << QByteArray() << QJsonValue(0);
}

void TestSystemTools::fsutil()
{
    QFETCH(QJsonValue, stored);
    QFETCH(QString, mode);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QJsonValue, after);

    QJsonObject system;
    if (!stored.isUndefined())
        system.insert("disableDeleteNotify", stored);
    // The pointer from qPrintable lives until the end of the full expression, long enough for
    // tools() to copy the text into the JSON object. It must not be kept in a variable.
    const QString folder = pelorintest::useMachine(
        machine(system, mode.isEmpty() ? QJsonObject() : tools("fsutil", qPrintable(mode))));
    const Run r = run("fsutil", args);
    QCOMPARE(r.exitCode, exitCode);
    // Exit code 0 makes even an empty "out" an exact demand, as the silent row needs.
    if (exitCode == 0 || !out.isEmpty())
        QCOMPARE(r.out, out);
    else
        QVERIFY(r.out.startsWith("---- BEHAVIOR Commands Supported ----\r\n"));
    QCOMPARE(storedTrim(folder), after);
}

void TestSystemTools::fsutilSetsThroughCmd()
{
    // What the settings page runs: the whole fsutil line as cmd's one
    // argument after /c.
    const QString folder = pelorintest::useMachine(machine(QJsonObject()));
    // The machine starts without a trim value, so the 1 found in the file comes from this call.
    // The query below is a second process and can know it only from the stored machine.
    const Run set = run("cmd", {"/c", "fsutil behavior set disabledeletenotify 1"});
    QCOMPARE(set.exitCode, 0);
    QCOMPARE(storedTrim(folder), QJsonValue(1));
    const Run query = run("cmd", {"/c", "fsutil behavior query disabledeletenotify"});
    QCOMPARE(query.out, QByteArray("DisableDeleteNotify = 1\r\n"));
}

void TestSystemTools::systeminfo_data()
{
    QTest::addColumn<QJsonObject>("system");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("line");       // line index to look at, -1 for the whole output
    QTest::addColumn<QByteArray>("expected");

    // Replaces the fixture's whole version object, build number and service pack included.
    const QJsonObject xp{{"version", QJsonObject{{"major", 5}, {"minor", 1}, {"build", 2600}, {"platform", 2},
                                                 {"csd", "Service Pack 3"}, {"architecture", 0}}}};
    QTest::newRow("Windows 10 version line") << QJsonObject() << "" << 3
                                             << QByteArray("OS Version:                10.0.19045 N/A Build 19045");
    QTest::newRow("blank first line") << QJsonObject() << "" << 0 << QByteArray();
    QTest::newRow("XP with service pack") << xp << "" << 3
                                          << QByteArray("OS Version:                5.1.2600 Service Pack 3 Build 2600");
    QTest::newRow("XP system type") << xp << "" << 7 << QByteArray("System Type:               X86-based PC");
    // 17083711488 bytes divided by 1048576 is about 16292.3, printed as whole megabytes without
    // digit grouping.
    QTest::newRow("memory") << QJsonObject{{"memory", QJsonObject{{"totalPhysical", "17083711488"}}}} << "" << 8
                            << QByteArray("Total Physical Memory:     16292 MB");
    // A given text is printed as it stands, in the machine's code page,
    // every line ended CR LF.
    QTest::newRow("given text") << QJsonObject{{"acp", 936}, {"systeminfo", QStringLiteral("\n主机名: PC\r\nOS\n")}} << ""
                                << -1 << QTextCodec::codecForName("GBK")->fromUnicode(QStringLiteral("\r\n主机名: PC\r\nOS\r\n"));
    // Again a zero byte inside the text, so all 40 bytes are counted out.
    QTest::newRow("garbled") << QJsonObject() << "garbled" << -1
                             << QByteArray("\r\nHost Name:      \xff\xfe\r\nOS Ver\x00sion:  10.0", 40);
    QTest::newRow("silent") << QJsonObject() << "silent" << -1 << QByteArray();
}

void TestSystemTools::systeminfo()
{
    QFETCH(QJsonObject, system);
    QFETCH(QString, mode);
    QFETCH(int, line);
    QFETCH(QByteArray, expected);
    pelorintest::useMachine(machine(system, mode.isEmpty() ? QJsonObject() : tools("systeminfo", qPrintable(mode))));
    const Run r = run("systeminfo", {});
    // Holds for the garbled and silent rows too: the exit code gives no sign of the broken output.
    QCOMPARE(r.exitCode, 0);
    if (line < 0) {
        QCOMPARE(r.out, expected);
        return;
    }
    QVERIFY(r.out.endsWith("\r\n"));
    // Splitting at LF leaves the CR on each line, which is why it is added to the expected text
    // below. The size check keeps at() within the list if the output is too short.
    const QList<QByteArray> lines = r.out.split('\n');
    QVERIFY(lines.size() > line);
    QCOMPARE(lines.at(line), expected + '\r');
}

void TestSystemTools::wmic_data()
{
    QTest::addColumn<QJsonObject>("root");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    // Columns are as wide as their longest text plus two spaces: "MS-7D15" has 7 characters, so
    // both "Name" and the value are filled up to 9.
    const QJsonObject board = machine({{"computerSystemProduct", QJsonObject{{"Name", "MS-7D15"}, {"Vendor", "MSI"}}}});
    QTest::newRow("name") << board << QStringList{"csproduct", "get", "name"} << 0
                          << QByteArray("Name     \r\nMS-7D15  \r\n\r\n") << QByteArray();
    // Columns come in the order asked for, while the headings take the property's own spelling:
    // "vendor" is printed as "Vendor".
    QTest::newRow("two columns") << board << QStringList{"CSPRODUCT", "GET", "vendor,Name"} << 0
                                 << QByteArray("Vendor  Name     \r\nMSI     MS-7D15  \r\n\r\n") << QByteArray();
    // The board's own product entry is still in this machine, yet the expected rows come from the
    // "wmi" list, which therefore takes precedence.
    QJsonObject two = board;
    two.insert("wmi", QJsonObject{{"Win32_ComputerSystemProduct",
                                   QJsonArray{QJsonObject{{"Name", "A"}}, QJsonObject{{"Name", "Longer name"}}}}});
    QTest::newRow("two objects") << two << QStringList{"csproduct", "get", "name"} << 0
                                 << QByteArray("Name         \r\nA            \r\nLonger name  \r\n\r\n") << QByteArray();
    // The one row with text on standard error, and its exit code is still 0. The errors in the
    // rows below go to standard output with exit code 1.
    QTest::newRow("no object") << machine({}) << QStringList{"csproduct", "get", "name"} << 0 << QByteArray()
                               << QByteArray("No Instance(s) Available.\r\n");
    QTest::newRow("unknown property") << board << QStringList{"csproduct", "get", "colour"} << 1
                                      << QByteArray("ERROR:\r\nDescription = Invalid query\r\n") << QByteArray();
    QTest::newRow("other alias") << board << QStringList{"bios", "get", "version"} << 1
                                 << QByteArray("bios - Alias not found.\r\n") << QByteArray();
    QJsonObject garbled = board;
    garbled.insert("failures", tools("wmic", "garbled"));
    // The answer breaks off after a lone CR, and 18 is its length with the zero byte counted.
    QTest::newRow("garbled") << garbled << QStringList{"csproduct", "get", "name"} << 0
                             << QByteArray("Name     \r\nMS-\x00\xff\x01\r", 18) << QByteArray();
    QJsonObject failing = board;
    failing.insert("failures", tools("wmic", "fail"));
    QTest::newRow("fail") << failing << QStringList{"csproduct", "get", "name"} << 1
                          << QByteArray("Error:  Access is denied.\r\n") << QByteArray();
}

void TestSystemTools::wmic()
{
    QFETCH(QJsonObject, root);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    // The rows hold whole machines rather than system values, because "wmi" and "failures" lie
    // outside "system".
    pelorintest::useMachine(root);
    const Run r = run("wmic", args);
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(r.out, out);
    QCOMPARE(r.err, err);
}

// The class is declared in a .cpp file, so its moc file has to be included after it.
PELORIN_TEST_MAIN(TestSystemTools)
#include "tst_systemtools.moc"
