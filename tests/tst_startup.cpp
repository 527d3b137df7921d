// The environment step of start-up and the language value.
#include "tests/testmain.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/messagedialog.h"
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include "platform/sim/machine.h"
#include "platform/tempdir.h"
#include "tests/support/machinefixture.h"
#include "tests/support/modalanswer.h"
#include "tests/support/programrun.h"
#include "tests/support/transportfixture.h"

#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

// Covers the steps that come before the main window: which language applies, what the first start
// stores and copies, where the private temporary folder lies, and how a start is refused.
// machineWithLang() prepares the registry, storedLang() reads it back. The tests share the
// settings file, the files in the temporary folder and the environment variables of the process,
// so each one removes or sets what it depends on first, and those that change the environment put
// it back.
class TestStartup : public QObject
{
    Q_OBJECT

    static QJsonObject machineWithLang(int acp, const QJsonValue &langHex)
    {
        // acp is the system's code page. An undefined langHex leaves LANG out altogether, which is
        // another case than "", a value that exists with no bytes. The data is hex, so "30" is the
        // digit 0 and "31" the digit 1. Inserting replaces any registry the minimal machine has.
        QJsonObject m = pelorintest::minimalMachine(acp);
        if (!langHex.isUndefined()) {
            m.insert("registry",
                     QJsonObject{{"HKCU\\Software\\KavroPelorin",
                                  QJsonObject{{"LANG", QJsonObject{{"type", 1}, {"data", langHex}}}}}});
        }
        return m;
    }

    static QJsonValue storedLang()
    {
        // Walks the running machine down to the raw hex data. A key missing on the way gives
        // undefined and no error, so a value that was never stored can be told from an empty one.
        return sim::Machine::instance()
            .root()
            .value("registry")
            .toObject()
            .value("HKCU\\Software\\KavroPelorin")
            .toObject()
            .value("LANG")
            .toObject()
            .value("data");
    }

private slots:
    // LANG holds the language as digits. A value that reads as a number wins over the code page; a
    // missing, empty or unreadable one leaves the decision to it, and then 936 and 950 give 1 and
    // 1252 gives 0.
    void readLanguageRule_data()
    {
        QTest::addColumn<int>("acp");
        QTest::addColumn<QJsonValue>("lang");
        QTest::addColumn<int>("language");
        QTest::newRow("missing, western") << 1252 << QJsonValue(QJsonValue::Undefined) << 0;
        QTest::newRow("missing, 936") << 936 << QJsonValue(QJsonValue::Undefined) << 1;
        QTest::newRow("empty, 950") << 950 << QJsonValue("") << 1;
        QTest::newRow("abc, 936") << 936 << QJsonValue("616263") << 1;
        QTest::newRow("abc, 1252") << 1252 << QJsonValue("616263") << 0;
        // A closing zero byte does not spoil the number.
        QTest::newRow("1 with zero byte") << 1252 << QJsonValue("3100") << 1;
        // A stored choice beats the code page, which alone would give 1 here.
        QTest::newRow("0 on a chinese system") << 936 << QJsonValue("30") << 0;
        QTest::newRow("2 kept") << 1252 << QJsonValue("32") << 2;
        // The bytes are a blank, a minus sign and 1. The number is read as -1 and is not forced
        // into the range of known languages.
        QTest::newRow("leading blank, sign") << 936 << QJsonValue("202d31") << -1;
        // Eleven nines are more than an int can hold. The value then counts as unreadable, and
        // code page 936 gives 1.
        QTest::newRow("too large") << 936 << QJsonValue("3939393939393939393939") << 1;
    }
    void readLanguageRule()
    {
        QFETCH(int, acp);
        QFETCH(QJsonValue, lang);
        QFETCH(int, language);
        pelorintest::useMachine(machineWithLang(acp, lang));
        QCOMPARE(readLanguage(), language);
    }

    // Apart from 0, every number tried here gives the Chinese message. A box needs some text,
    // whereas langText() returns none for a number it does not know.
    void secondInstanceMessage_data()
    {
        QTest::addColumn<int>("acp");
        QTest::addColumn<QJsonValue>("lang");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("button");
        const QString zh = QStringLiteral("软件已运行，请重试！");
        const QString en = QStringLiteral("The software is running, \nplease try again!");
        // Code page 936 is set against a stored 0, so the English text can only come from LANG.
        QTest::newRow("English") << 936 << QJsonValue("30") << en << "OK";
        QTest::newRow("Chinese") << 1252 << QJsonValue("31") << zh << QStringLiteral("确定");
        QTest::newRow("other number is Chinese") << 1252 << QJsonValue("32") << zh << QStringLiteral("确定");
        QTest::newRow("missing on 936") << 936 << QJsonValue(QJsonValue::Undefined) << zh << QStringLiteral("确定");
        QTest::newRow("missing on 1252") << 1252 << QJsonValue(QJsonValue::Undefined) << en << "OK";
    }
    void secondInstanceMessage()
    {
        QFETCH(int, acp);
        QFETCH(QJsonValue, lang);
        QFETCH(QString, text);
        QFETCH(QString, button);
        pelorintest::useMachine(machineWithLang(acp, lang));
        QString shownText, shownButton;
        // Set up before the call, because refuseSecondInstance() does not return until its dialog
        // is closed. The function given here runs while the dialog is open and is the only chance
        // to read its texts.
        pelorintest::ModalAnswer<MessageDialog> answer("second instance's message", [&](MessageDialog *dialog) {
            // The message is told from the dialog's other labels by its exclamation mark, which is
            // the plain one in English and the full-width one in Chinese.
            for (QLabel *label : dialog->findChildren<QLabel *>())
                if (label->text().contains(QLatin1Char('!')) || label->text().contains(QStringLiteral("！")))
                    shownText = label->text();
            for (QPushButton *b : dialog->findChildren<QPushButton *>())
                if (!b->text().isEmpty())
                    shownButton = b->text();
            // Closes the dialog; without it the call below would go on waiting.
            dialog->reject();
        });
        // The return value becomes the exit code of the program, which secondInstanceIsRefused()
        // sees as 255.
        QCOMPARE(refuseSecondInstance(), -1);
        // Checked before the texts, so a dialog that did not appear is reported as that and not as
        // a wrong text.
        QVERIFY2(answer.answered(), answer.missing());
        QCOMPARE(shownText, text);
        QCOMPARE(shownButton, button);
    }

    void langTextPicks()
    {
        QCOMPARE(langText(1, "中", "en"), QStringLiteral("中"));
        QCOMPARE(langText(0, "中", "en"), QStringLiteral("en"));
        // A number other than 0 and 1 picks neither text.
        QCOMPARE(langText(2, "中", "en"), QString());
        QCOMPARE(langText(-1, "中", "en"), QString());
    }

    // The bytes expected are the digits 1 and 0 in hex. 932 stands for an East Asian code page
    // that still starts in English.
    void firstRunSetsLanguageFromCodePage_data()
    {
        QTest::addColumn<int>("acp");
        QTest::addColumn<QString>("stored");
        QTest::newRow("936") << 936 << "31";
        QTest::newRow("950") << 950 << "31";
        QTest::newRow("1252") << 1252 << "30";
        QTest::newRow("932") << 932 << "30";
    }
    void firstRunSetsLanguageFromCodePage()
    {
        QFETCH(int, acp);
        QFETCH(QString, stored);
        pelorintest::useMachine(machineWithLang(acp, QJsonValue(QJsonValue::Undefined)));
        // Without the settings file the next start is a first run, the only kind that writes LANG.
        QFile::remove(settingsFilePath());
        initAppEnvironment();
        // The start counts itself, so the following one is no first run any more.
        QCOMPARE(readIniInt("Setting", "RunTimes", 0, settingsFilePath()), 1u);
        QCOMPARE(storedLang().toString(), stored); // no zero byte stored
    }

    void laterRunKeepsLanguage_data()
    {
        QTest::addColumn<QByteArray>("runTimes");
        QTest::addColumn<QString>("kind"); // what stands at the settings path
        QTest::addColumn<QString>("stored");
        // Each row starts with a stored 0 on code page 936. A first run would overwrite it with 1,
        // so "30" at the end means the choice was kept and "31" that the start was taken for the
        // first.
        QTest::newRow("RunTimes 1 keeps the choice") << QByteArray("1") << "file" << "30";
        QTest::newRow("RunTimes 0 is a first run") << QByteArray("0") << "file" << "31";
        // Text that is no number counts as 0 starts.
        QTest::newRow("RunTimes x is a first run") << QByteArray("x") << "file" << "31";
        // A file that is there but cannot be read is no first run.
        QTest::newRow("a folder in place of the file keeps the choice") << QByteArray() << "folder" << "30";
        QTest::newRow("a file without read permission keeps the choice") << QByteArray("1") << "no permission"
                                                                           << "30";
    }
    void laterRunKeepsLanguage()
    {
        QFETCH(QByteArray, runTimes);
        QFETCH(QString, kind);
        QFETCH(QString, stored);
        pelorintest::useMachine(machineWithLang(936, "30"));
        const QString path = settingsFilePath();
        // One of these two calls clears the path whether an earlier row left a file or a folder
        // there.
        QFile::remove(path);
        QDir(path).removeRecursively();
        if (kind == "folder") {
            QVERIFY(QDir().mkpath(path + "/inside"));
        } else {
            QFile settings(path);
            QVERIFY(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
            settings.write("[Setting]\r\nRunTimes=" + runTimes + "\r\n");
            settings.close();
            if (kind == "no permission") {
                // Only writing is allowed, so the program finds the file but cannot read its
                // counter. Taking that for a first run would throw away the user's language.
                QFile::setPermissions(path, QFileDevice::WriteOwner);
                // Root may read the file whatever its mode, and the row would prove nothing. The
                // mode is put back before the row is skipped.
                if (QFile(path).open(QIODevice::ReadOnly)) {
                    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                    QSKIP("file modes do not bind this user (root): the folder row covers the rule");
                }
            }
        }
        const qint64 logBefore = pelorintest::logSize();
        initAppEnvironment();
        QCOMPARE(storedLang().toString(), stored);
        // In both unreadable cases the user's choice is kept, and the log has to say why no
        // counter was found.
        if (kind != "file") {
            const QStringList log = pelorintest::logSince(logBefore);
            QVERIFY(std::any_of(log.begin(), log.end(),
                                [](const QString &line) { return line.contains(QLatin1String("cannot be read")); }));
            // What stood at the path is still of the same kind: the start did not replace the
            // folder with a new settings file.
            QVERIFY(QFileInfo(path).isDir() == (kind == "folder"));
        }
        // Leaves the path free, since a folder standing there would get in the way of the tests
        // that expect a file.
        if (kind == "folder")
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }

    // A start must go on when LANG cannot be written. Nothing is lost by it, because reading falls
    // back to the same code page the value would have been made from.
    void registryWriteFailureIsIgnored()
    {
        QJsonObject m = machineWithLang(936, QJsonValue(QJsonValue::Undefined));
        m.insert("failures", QJsonObject{{"registryWrite", true}});
        pelorintest::useMachine(m);
        QFile::remove(settingsFilePath());
        initAppEnvironment();
        QVERIFY(storedLang().isUndefined());
        QCOMPARE(readLanguage(), 1);
    }

    // Checks the two ways of copying bundled files to the temporary folder: the tool is replaced
    // at each start, while a firmware image that is already there is left alone.
    void temporaryCopies()
    {
        pelorintest::useMachine(pelorintest::minimalMachine());
        if (!QFileInfo::exists(":/fw/quellan_nvme.exe"))
            QSKIP("resource bundle not linked");
        const QString temp = QDir::tempPath();
        const QString tool = temp + "/quellan_nvme.exe";
        const QString image = temp + "/tarnwick.fw";
        QFile::remove(tool);
        QFile::remove(image);
        {
            // An outdated tool of 8 bytes. The block closes the file, so its contents are on disk
            // before the start looks at it.
            QFile stale(tool);
            QVERIFY(stale.open(QIODevice::WriteOnly));
            stale.write("old tool");
        }
        // Read-only, so simply opening the old file for writing would fail and the outdated tool
        // would stay.
        QFile::setPermissions(tool, QFile::ReadOwner);
        {
            QFile mine(image);
            QVERIFY(mine.open(QIODevice::WriteOnly));
            mine.write("a user's own image");
        }
        initAppEnvironment();
        // The size of the bundled tool shows that the 8 old bytes were replaced.
        QCOMPARE(QFileInfo(tool).size(), QFileInfo(":/fw/quellan_nvme.exe").size());
        QVERIFY(QFileInfo(tool).isExecutable());
        // The text written above is 18 bytes long; any other size would mean that the bundled
        // image had overwritten it.
        QCOMPARE(QFileInfo(image).size(), qint64(18)); // kept
        QVERIFY(QFileInfo::exists(temp + "/Kavro Pelorin UserGuide_A1.pdf"));
        QVERIFY(QFileInfo::exists(temp + QStringLiteral("/卡沃Pelorin 用户手册 A1.pdf")));
        // A second start replaces the tool again even though it is read-only.
        initAppEnvironment();
        QVERIFY(QFileInfo(tool).isExecutable());
    }

    // What the shared temporary folder may hold when the program starts,
    // and whether the program's folder there is taken, replaced by a fresh
    // one, or none can be had.
    void privateTemporaryFolder_data()
    {
        // The first word says which folder is prepared, the shared one (base) or the program's own
        // in it (own), and the rest says how. An empty setup prepares nothing more.
        QTest::addColumn<QString>("setup");
        // base is the temporary folder itself, own the folder named after the user, fresh a new
        // one beside it, none a failure with a message.
        QTest::addColumn<QString>("outcome"); // base, own, fresh or none
        QTest::newRow("the temporary folder is private already") << "private base" << "base";
        QTest::newRow("shared folder, nothing there yet") << "" << "own";
        QTest::newRow("shared folder, our folder from the last run") << "own 0700" << "own";
        QTest::newRow("our folder open to others") << "own 0755" << "fresh";
        QTest::newRow("another user's folder") << "own other user" << "fresh";
        QTest::newRow("a link to a private folder") << "own link" << "fresh";
        QTest::newRow("a file in its place") << "own file" << "fresh";
        QTest::newRow("the temporary folder is a file") << "base file" << "none";
    }
    void privateTemporaryFolder()
    {
        QFETCH(QString, setup);
        QFETCH(QString, outcome);
        QTemporaryDir scratch(QDir::tempPath() + "/shared-XXXXXX");
        QString base = scratch.path() + "/tmp";
        QVERIFY(QDir().mkpath(base));
        // Open to everyone with the sticky bit, as /tmp usually is. The mode is set by chmod
        // because the one given at creation is narrowed by the umask.
        QVERIFY(::chmod(QFile::encodeName(base).constData(), 01777) == 0);
        // The user's number is in the name, so two users on one machine do not ask for the same
        // folder.
        const QString own = base + "/KavroPelorin-" + QString::number(::getuid());
        const QByteArray ownPath = QFile::encodeName(own);
        if (setup == "private base") {
            QVERIFY(::chmod(QFile::encodeName(base).constData(), 0700) == 0);
        } else if (setup.startsWith("own ")) {
            if (setup == "own link") {
                // The target of the link is itself private. The link alone is thus the reason for
                // not taking it; a check that followed the link would accept it.
                QVERIFY(QDir().mkpath(scratch.path() + "/elsewhere"));
                ::chmod(QFile::encodeName(scratch.path() + "/elsewhere").constData(), 0700);
                QVERIFY(QFile::link(scratch.path() + "/elsewhere", own));
            } else if (setup == "own file") {
                QFile file(own);
                QVERIFY(file.open(QIODevice::WriteOnly));
            } else {
                QVERIFY(::mkdir(ownPath.constData(), 0700) == 0);
                // For another user's folder the mode stays 0700, so that only the owner is wrong.
                QVERIFY(::chmod(ownPath.constData(), setup == "own 0755" ? 0755 : 0700) == 0);
                // Any user but the current one will do; 0 is taken when the test itself runs as
                // 65534.
                const uid_t other = ::geteuid() == 65534 ? 0 : 65534;
                // Giving a folder away usually needs root, so the row is skipped for ordinary
                // users.
                if (setup == "own other user" && ::chown(ownPath.constData(), other, other) != 0)
                    QSKIP("cannot hand a folder to another user here");
            }
        } else if (setup == "base file") {
            // No folder can be made inside a file, so neither the own nor a fresh folder is
            // possible.
            base = scratch.path() + "/not-a-folder";
            QFile file(base);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        QString error;
        const QString folder = sim::privateFolderIn(base, &error);
        if (outcome == "none") {
            QVERIFY(folder.isEmpty());
            // The message has to name the place, because it is what the user is told when the
            // program cannot start.
            QVERIFY2(error.contains(base), qPrintable(error));
            return;
        }
        QVERIFY2(!folder.isEmpty(), qPrintable(error));
        // Holds for each way of getting a folder, whichever of the three it turns out to be.
        QVERIFY(sim::isPrivateFolder(folder));
        if (outcome == "base")
            QCOMPARE(folder, base);
        else if (outcome == "own")
            QCOMPARE(folder, own);
        else {
            // A fresh folder lies directly in the shared one, next to the folder that was turned
            // down.
            QVERIFY(folder != own && folder != base);
            QCOMPARE(QFileInfo(folder).absolutePath(), base);
            // The same run keeps to the folder it made.
            QCOMPARE(sim::privateFolderIn(base, &error), folder);
        }
    }

    // A second start of the same user is refused while the first runs,
    // wherever the temporary folder left the two of them; a start that had
    // to make a folder of its own takes that folder away when it ends.
    void secondInstanceIsRefused_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::newRow("the temporary folder is private") << "private base";
        QTest::newRow("our folder in the shared one") << "own 0700";
        QTest::newRow("our folder open to others: each start makes its own") << "own 0755";
    }
    // Runs the built program twice as real processes. The first is kept running until the test
    // ends; the second has to give up by itself with the exit code for a refused start.
    void secondInstanceIsRefused()
    {
        QFETCH(QString, setup);
        const QString program = pelorintest::builtProgram("KavroPelorin");
        if (!QFileInfo(program).isExecutable())
            QSKIP("program not built beside the tests");
        QTemporaryDir scratch(QDir::tempPath() + "/shared-XXXXXX");
        QVERIFY(scratch.isValid());
        const QString base = scratch.path() + "/tmp";
        QVERIFY(QDir().mkpath(base));
        QVERIFY(::chmod(QFile::encodeName(base).constData(), setup == "private base" ? 0700 : 01777) == 0);
        const QString ownName = "KavroPelorin-" + QString::number(::getuid());
        const QString own = base + '/' + ownName;
        if (setup.startsWith("own ")) {
            QVERIFY(::mkdir(QFile::encodeName(own).constData(), 0700) == 0);
            QVERIFY(::chmod(QFile::encodeName(own).constData(), setup == "own 0755" ? 0755 : 0700) == 0);
        }
        // The lock must lie where both starts look for it. Inside the private folder that works as
        // long as they share one. When each start makes a folder of its own, the lock stands
        // beside them under the common name, KavroPelorin-<user number>.lock.
        const QString lockPath = setup == "private base" ? base + "/KavroPelorin.lock"
                                 : setup == "own 0700"   ? own + "/KavroPelorin.lock"
                                                         : own + ".lock";
        // Lists the folders made for a single run, whose names carry a further part after the
        // user's number. The own folder has no such part and is not counted.
        const auto runOnlyFolders = [&] {
            return QDir(base).entryList({ownName + "-*"}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        };

        const QByteArray savedTemp = qgetenv("TMPDIR");
        const QByteArray savedMachine = qgetenv("PELORIN_MACHINE");
        // A guard and not plain lines at the end, because a failing check leaves the test in the
        // middle and later tests would inherit this environment.
        const auto restore = qScopeGuard([&] {
            qputenv("TMPDIR", savedTemp);
            qputenv("PELORIN_MACHINE", savedMachine);
            qunsetenv("PELORIN_TEST_CLOSE_MESSAGES_MS");
        });
        // The child processes take their environment from this one, so it is set before the first
        // of them starts.
        qputenv("TMPDIR", QFile::encodeName(base));
        qunsetenv("PELORIN_MACHINE");
        // Lets the second start's message close by itself, as nobody is there to answer it.
        qputenv("PELORIN_TEST_CLOSE_MESSAGES_MS", "0");

        QProcess first;
        first.start(program, QStringList());
        // Declared after the process and the other guard, so it runs before them: the program is
        // stopped and waited for while its process object and folders still exist.
        const auto stopFirst = qScopeGuard([&first] {
            first.kill();
            first.waitForFinished(30000);
        });
        QVERIFY2(first.waitForStarted(30000), qPrintable(first.errorString()));
        // Its log tells when it has built its window, long after its lock.
        const auto firstIsUp = [&base] {
            // The log's place differs from row to row, so it is looked for in all folders below
            // the base.
            QDirIterator logs(base, {"KavroPelorin.log"}, QDir::Files, QDirIterator::Subdirectories);
            while (logs.hasNext()) {
                QFile log(logs.next());
                if (log.open(QIODevice::ReadOnly) && log.readAll().contains("InitAta num="))
                    return true;
            }
            return false;
        };
        // Stops waiting too when the first program has ended, so a failed start is reported at
        // once and not after 60 seconds. The next line tells the two cases apart.
        QTRY_VERIFY2_WITH_TIMEOUT(firstIsUp() || first.state() == QProcess::NotRunning,
                                  "the first instance builds no main window", 60000);
        QVERIFY2(first.state() == QProcess::Running, first.readAllStandardError().constData());
        const QStringList foldersOfTheFirst = runOnlyFolders();
        // Only the folder open to others is turned down, so only then has the first start made one
        // for itself.
        QCOMPARE(foldersOfTheFirst.size(), setup == "own 0755" ? 1 : 0);

        // If the second program were not refused it would keep running, and the 60 seconds end
        // that.
        const pelorintest::ProgramRun second = pelorintest::runProgram(program, QStringList(), 60000);
        QVERIFY2(second.finished, "a second instance runs beside the first");
        QVERIFY(!second.crashed);
        // The system passes on only the low eight bits of an exit code, which turns -1 into 255.
        QCOMPARE(second.exitCode, 255); // main's -1
        // The folder the second start made is gone; the first keeps its own.
        QCOMPARE(runOnlyFolders(), foldersOfTheFirst);
        QVERIFY(first.state() == QProcess::Running);
        // The refused start must leave the lock of the running one in place, or a third start
        // would get through.
        QVERIFY2(QFileInfo(lockPath).isFile(), qPrintable("no lock at " + lockPath));
    }

    void demoMachineOnlyInAPrivateFolder()
    {
        // Another user planted a machine where the demo would go in the
        // shared folder: it is not the machine the program uses.
        QTemporaryDir scratch(QDir::tempPath() + "/shared-XXXXXX");
        const QString shared = scratch.path();
        // Everyone may write here, so a machine found in this folder could be anybody's.
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), 01777) == 0);
        const QString planted = shared + "/KavroPelorin-machine";
        QVERIFY(QDir().mkpath(planted));
        QFile plantedFile(planted + "/machine.json");
        QVERIFY(plantedFile.open(QIODevice::WriteOnly));
        plantedFile.write(R"({"format": 1, "drives": [{"number": 0, "image": "/dev/sda"}]})");
        // Closed so that the planted machine is complete on disk before the folder is chosen.
        plantedFile.close();
        const QByteArray savedTemp = qgetenv("TMPDIR");
        const QByteArray savedMachine = qgetenv("PELORIN_MACHINE");
        // The temporary folder is changed only around the one call and put back before the checks,
        // which may leave the test early.
        qputenv("TMPDIR", QFile::encodeName(shared));
        qunsetenv("PELORIN_MACHINE");
        const QString folder = sim::Machine::resolveFolder();
        qputenv("TMPDIR", savedTemp);
        qputenv("PELORIN_MACHINE", savedMachine);
        // Needed besides the next check, because the planted folder's name begins with the same
        // letters.
        QVERIFY(folder != planted);
        QVERIFY2(folder.startsWith(shared + "/KavroPelorin-"), qPrintable(folder));
        // The machine's folder lies inside another folder, and it is this outer one that must be
        // closed to other users.
        QVERIFY(sim::isPrivateFolder(QFileInfo(folder).absolutePath()));
    }

    // A fault that keeps the program from starting reaches the user in a
    // box, in both languages, with what went wrong.
    void startupFaultIsShownInABox_data()
    {
        // Picks the function under test: true for a machine that cannot be loaded, false for a
        // temporary folder that cannot be written.
        QTest::addColumn<bool>("machine");
        QTest::addColumn<QString>("english");
        QTest::newRow("temporary folder") << false
                                          << "The temporary folder cannot be written; the software cannot start.";
        QTest::newRow("broken machine") << true
                                        << "The simulated computer cannot be loaded; the software cannot start.";
    }
    void startupFaultIsShownInABox()
    {
        QFETCH(bool, machine);
        QFETCH(QString, english);
        const QString detail = QStringLiteral("/somewhere: what went wrong");
        QString text, informative;
        // Must exist before the call, which waits in the box. The texts are copied here because
        // the box may be gone once the call returns.
        pelorintest::ModalAnswer<QMessageBox> answer("start-up fault's box", [&](QMessageBox *box) {
            text = box->text();
            informative = box->informativeText();
            box->accept();
        });
        // Both faults give 3, so they can be told from the -1 of a second instance.
        QCOMPARE(machine ? refuseBrokenMachine(detail) : refuseUnwritableTempFolder(detail), 3);
        QVERIFY2(answer.answered(), answer.missing());
        // The English sentence comes last and on a line of its own, with the other language before
        // it. Both are shown because the language setting may be out of reach at this point.
        QVERIFY2(text.endsWith(QLatin1Char('\n') + english), qPrintable(text));
        // The box must not be mistaken for the message about a program that is already running.
        QVERIFY(!text.contains(QLatin1String("running")));
        QCOMPARE(informative, detail);
    }

    // Language texts come from a copy of the bundled file in the temporary folder. The last
    // argument chooses the language: true for English, false for Chinese.
    void languageFileLookup()
    {
        pelorintest::useMachine(pelorintest::minimalMachine());
        if (!QFileInfo::exists(":/language/English.lang"))
            QSKIP("resource bundle not linked");
        // Copies from earlier runs may have been edited, as this test itself does below, so the
        // first lookups have to start from the bundled files.
        QFile::remove(QDir::tempPath() + "/English.lang");
        QFile::remove(QDir::tempPath() + "/Simplified Chinese.lang");
        QCOMPARE(getLangText("Smart", "VENDOR_SPECIFIC", false), QStringLiteral("厂商特定项目"));
        QCOMPARE(getLangText("Smart", "VENDOR_SPECIFIC", true), QStringLiteral("Vendor Specific"));
        // An unknown key gives an empty text and no fallback to the other language or to the key
        // itself.
        QCOMPARE(getLangText("Smart", "NO_SUCH_KEY", false), QString());
        // An existing copy is used even when it differs from the resource.
        const QString copy = QDir::tempPath() + "/English.lang";
        // The copy was made by the English lookup above. A file copied out of Qt's resources is
        // usually read-only, so it is made writable before the changed text goes in.
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(writeIniString("Smart", "VENDOR_SPECIFIC", "Changed", copy));
        QCOMPARE(getLangText("Smart", "VENDOR_SPECIFIC", true), QStringLiteral("Changed"));
    }
};

PELORIN_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
