// The command interpreter stand-in: what the started program receives for a
// line, as Windows would hand it over, and what the interpreter says when
// it cannot run a line.
#include "tests/testmain.h"
#include "tests/support/machinefixture.h"
#include "tests/support/programrun.h"
#include "platform/sim/machine.h"

#include <QProcess>

// Runs the built cmd program as a real child process and compares its standard output and exit
// code byte for byte. The lines mostly start the system's printf, which shows where one argument
// ends and the next begins. All tests share the machine folder made in initTestCase, which the
// child finds through the inherited PELORIN_MACHINE, so a tool mode set by one test must be taken
// back before the next.
class TestCmd : public QObject
{
    Q_OBJECT

    // Runs "cmd /c LINE"; printf prints each argument it gets as [arg].
    static QByteArray run(const QString &line, int *exitCode)
    {
        const pelorintest::ProgramRun cmd =
            pelorintest::runProgram(pelorintest::builtProgram(QStringLiteral("cmd")), {QStringLiteral("/c"), line},
                                    10000);
        // The exit code stays as the caller set it; the text matches no expected output, so the
        // comparison fails.
        if (!cmd.finished)
            return "timed out";
        *exitCode = cmd.exitCode;
        // Standard error is not looked at: the interpreter's own messages are expected on standard
        // output too.
        return cmd.out;
    }

    // Sets or, with an empty mode, removes the entry failures.tools.PROGRAM of the machine. The
    // nested objects are copies, so they are put back from the inside out.
    static bool setToolMode(const QString &program, const QString &mode)
    {
        return sim::Machine::instance().update([&](QJsonObject &root) {
            QJsonObject failures = root.value(QStringLiteral("failures")).toObject();
            QJsonObject tools = failures.value(QStringLiteral("tools")).toObject();
            if (mode.isEmpty())
                tools.remove(program);
            else
                tools.insert(program, mode);
            failures.insert(QStringLiteral("tools"), tools);
            root.insert(QStringLiteral("failures"), failures);
        });
    }

private slots:
    void initTestCase() { pelorintest::useMachine(pelorintest::minimalMachine()); }

    void lineReachesProgramAsWindowsSplitsIt_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("exitCode");
        // The line holds a backslash and an n, which printf itself turns into a line end. printf
        // repeats its format until the arguments run out, so three arguments give three bracketed
        // lines.
        const QString p = QStringLiteral("/usr/bin/printf [%s]\\n ");
        QTest::newRow("blanks separate") << p + "a  b\tc" << QByteArray("[a]\n[b]\n[c]\n") << 0;
        QTest::newRow("quotes group") << p + "\"a b\" c" << QByteArray("[a b]\n[c]\n") << 0;
        QTest::newRow("quote inside a word") << p + "fw=\"/t/a b.fw\"" << QByteArray("[fw=/t/a b.fw]\n") << 0;
        // Without the C++ escaping the argument is \\.\PHYSICALDRIVE0, and all its backslashes
        // must arrive.
        QTest::newRow("backslashes stay before no quote") << p + "\\\\.\\PHYSICALDRIVE0"
                                                          << QByteArray("[\\\\.\\PHYSICALDRIVE0]\n") << 0;
        QTest::newRow("escaped quote") << p + "a\\\"b" << QByteArray("[a\"b]\n") << 0;
        // The line holds "a\\" b: the two backslashes become one and the quote still closes the
        // argument, so b stands alone.
        QTest::newRow("even backslashes then quote") << p + "\"a\\\\\" b" << QByteArray("[a\\]\n[b]\n") << 0;
        QTest::newRow("doubled quote inside quotes") << p + "\"a\"\"b\"" << QByteArray("[a\"b]\n") << 0;
        QTest::newRow("ampersand inside quotes is text") << p + "\"a&b\"" << QByteArray("[a&b]\n") << 0;
        QTest::newRow("caret escapes an ampersand") << p + "a^&b" << QByteArray("[a&b]\n") << 0;
        // The interpreter's own rule: a line that begins with a quote and
        // has more than two loses its first and its last quote, so a quoted
        // program with quoted arguments needs one more pair around it all.
        QTest::newRow("outer pair removed")
            << "\"/usr/bin/printf\" [%s]\\n \"a b\""
            << QByteArray("'/usr/bin/printf [%s]\\n a' is not recognized as an internal or external command,\r\n"
                          "operable program or batch file.\r\n")
            << 1;
        // In the row above, removing the outer quotes leaves one open after printf that closes
        // just before the a, so all of that is taken for the program's name. Here the extra pair
        // is what gets removed, and the inner quotes stay matched.
        QTest::newRow("outer pair kept the line") << "\"\"/usr/bin/printf\" [%s]\\n \"a b\"\""
                                                   << QByteArray("[a b]\n") << 0;
        QTest::newRow("ampersand separates commands")
            << p + "x & " + p + "y" << QByteArray("[x]\n[y]\n") << 0;
        // Both halves are tried and reported separately. The message names just the program, so
        // --x does not show up in it.
        QTest::newRow("unquoted ampersand breaks a path")
            << "/tmp/a&b/tool.exe --x"
            << QByteArray("'/tmp/a' is not recognized as an internal or external command,\r\n"
                          "operable program or batch file.\r\n"
                          "'b/tool.exe' is not recognized as an internal or external command,\r\n"
                          "operable program or batch file.\r\n")
            << 1;
        // The skipped command leaves the exit code at the failure's 1; in the next row the second
        // command runs and its 0 is the result.
        QTest::newRow("and-then skips after a failure")
            << "nosuchprogram && " + p + "y"
            << QByteArray("'nosuchprogram' is not recognized as an internal or external command,\r\n"
                          "operable program or batch file.\r\n")
            << 1;
        QTest::newRow("or-else runs after a failure")
            << "nosuchprogram || " + p + "y"
            << QByteArray("'nosuchprogram' is not recognized as an internal or external command,\r\n"
                          "operable program or batch file.\r\n[y]\n")
            << 0;
        // A usual Linux system has sh on its PATH, so this row shows that a bare name is not
        // looked up there.
        QTest::newRow("program not beside the interpreter")
            << "sh -c true"
            << QByteArray("'sh' is not recognized as an internal or external command,\r\n"
                          "operable program or batch file.\r\n")
            << 1;
        QTest::newRow("redirection is refused")
            << p + "a > /tmp/x" << QByteArray("The syntax of the command is incorrect.\r\n") << 1;
        QTest::newRow("exit status of the program") << "/bin/false" << QByteArray() << 1;
    }
    void lineReachesProgramAsWindowsSplitsIt()
    {
        QFETCH(QString, line);
        QFETCH(QByteArray, output);
        QFETCH(int, exitCode);
        // No row expects -1, so a code that was not filled in cannot pass.
        int code = -1;
        QCOMPARE(run(line, &code), output);
        QCOMPARE(code, exitCode);
    }

    void programBesideTheInterpreterIsFound()
    {
        // pelorin-scan lies beside cmd; with and without ".exe" as Windows
        // names it.
        for (const QString &name : {QStringLiteral("pelorin-scan"), QStringLiteral("pelorin-scan.exe")}) {
            int code = -1;
            const QByteArray out = run(name, &code);
            // Checked before the exit code so that a failure shows what the interpreter printed.
            QVERIFY2(!out.contains("not recognized"), out.constData());
            QCOMPARE(code, 0);
        }
    }

    void singleCommandBecomesTheProgram()
    {
        // A kill of the process that was started must end the program it
        // runs: no interpreter stays between them.
        QProcess cmd;
        // Started directly, since runProgram gives no access to the running process and its id.
        cmd.start(qEnvironmentVariable("PELORIN_BIN_DIR") + QStringLiteral("/cmd"),
                  {QStringLiteral("/c"), QStringLiteral("/bin/sleep 30")});
        QVERIFY(cmd.waitForStarted());
        // The program takes the process over some time after the start, so the link is polled. It
        // is looked up under the id of the process first started, which shows that no second
        // process was made for sleep.
        QTRY_VERIFY(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(cmd.processId())).endsWith("sleep"));
        cmd.kill();
        // The sleep would last 30 s, so an end within 5 s comes from the kill.
        QVERIFY(cmd.waitForFinished(5000));
    }

    void modesOfTheInterpreter_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("missing: nothing is found")
            << "missing"
            << QByteArray("'/usr/bin/printf' is not recognized as an internal or external command,\r\n"
                          "operable program or batch file.\r\n")
            << 1;
        QTest::newRow("fail") << "fail" << QByteArray("Error:  Access is denied.\r\n") << 1;
        // Exit code 0 without the x that printf would have written: the line is not run, yet
        // success is reported.
        QTest::newRow("silent") << "silent" << QByteArray() << 0;
    }
    void modesOfTheInterpreter()
    {
        QFETCH(QString, mode);
        QFETCH(QByteArray, output);
        QFETCH(int, exitCode);
        QVERIFY(setToolMode(QStringLiteral("cmd"), mode));
        int code = -1;
        QCOMPARE(run(QStringLiteral("/usr/bin/printf x"), &code), output);
        QCOMPARE(code, exitCode);
        // Takes the mode off again, so that later runs of cmd behave normally.
        QVERIFY(setToolMode(QStringLiteral("cmd"), QString()));
    }
};

// The macro sets TMPDIR before the test object exists, so useMachine's folder lies in this
// process's own temporary folder. The moc file is included after it because the Q_OBJECT class is
// declared in this source file.
PELORIN_TEST_MAIN(TestCmd)
#include "tst_cmd.moc"
