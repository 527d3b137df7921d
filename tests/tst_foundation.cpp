// The log file, the worker stop routine and the small helpers.
#include "tests/testmain.h"
#include "app/log.h"
#include "app/stoppableworker.h"
#include "tests/support/machinefixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

// Checks the log, the text and byte helpers, the system drive letter, the tick count and a
// worker's stop flag against fixed results. Qt Test runs the private slots in the order of their
// declaration, and the log tests lean on that: the first one replaces the file, and several later
// ones note its size, write, and look at just the bytes added. They read the log back from disk,
// so what counts is what reached the file. A slot whose name ends in _data fills the table for the
// slot named without it.
class TestFoundation : public QObject
{
    Q_OBJECT

    static QByteArray readLog()
    {
        // Opened without the Text flag, so CR and LF arrive as stored. A log that cannot be opened
        // reads as empty, which gives a size of 0.
        QFile f(logFilePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        pelorintest::useMachine(pelorintest::minimalMachine());
    }

    // Must run first: it is the process's first record that removes an
    // earlier run's log.
    void logFirstRecordReplacesOldLog()
    {
        {
            // The inner block ends this QFile's life, which flushes and closes it before writeLog
            // touches the same path.
            QFile old(logFilePath());
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an earlier run\r");
        }
        // A null message leaves the old file alone and does not use up the first record; the next
        // call still replaces the log.
        writeLog(QString());
        QCOMPARE(readLog(), QByteArray("an earlier run\r"));
        writeLog(QStringLiteral("first"));
        writeLog(QStringLiteral("second"));
        const QByteArray log = readLog();
        QVERIFY(!log.contains("earlier"));
        const QRegularExpression record(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\tfirst\\r"
                           "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\tsecond\\r$"));
        QVERIFY2(record.match(QString::fromUtf8(log)).hasMatch(), log.constData());
    }

    // The CR that ends a record stands alone, while a line feed inside a message becomes two
    // bytes: "a\nb" is stored as five, a CR LF b CR.
    void logRecordBytes_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("line feed becomes CR LF") << QStringLiteral("a\nb") << QByteArray("a\r\nb\r");
        QTest::newRow("chinese as UTF-8") << QStringLiteral("数据迁移")
                                          << QByteArray("\xe6\x95\xb0\xe6\x8d\xae\xe8\xbf\x81\xe7\xa7\xbb\r");
        QTest::newRow("percent kept") << QStringLiteral("%1 %s") << QByteArray("%1 %s\r");
    }
    void logRecordBytes()
    {
        QFETCH(QString, message);
        QFETCH(QByteArray, stored);
        const int before = readLog().size();
        writeLog(message);
        const QByteArray added = readLog().mid(before);
        // A 19-character time stamp and a tab come first, so "a\nb" adds 20 + 5 = 25 bytes. The
        // size is compared first because a failed check returns, which keeps at(19) inside the
        // array.
        QCOMPARE(added.size(), 20 + stored.size());
        QCOMPARE(added.at(19), '\t');
        QCOMPARE(added.mid(20), stored);
    }

    void logFromManyThreads()
    {
        const int before = readLog().size();
        QList<QThread *> threads;
        for (int t = 0; t < 8; ++t) {
            // t is captured by value, as the loop changes it while the threads run.
            threads << QThread::create([t] {
                for (int i = 0; i < 25; ++i)
                    writeLog(QStringLiteral("thread %1 record %2").arg(t).arg(i));
            });
            threads.back()->start();
        }
        // Each thread must end before its QThread is deleted and before the log is read.
        for (QThread *t : threads) {
            t->wait();
            delete t;
        }
        const QList<QByteArray> records = readLog().mid(before).split('\r');
        QCOMPARE(records.size(), 8 * 25 + 1); // the last split is empty
        for (int i = 0; i < 8 * 25; ++i)
            QVERIFY2(records[i].contains("\tthread "), records[i].constData());
    }

    void logIsCompleteWhenTheProcessDiesAbruptly()
    {
        // The log's promise: each record is in the file once writeLog has
        // returned, whatever ends the process after it.
        const int before = readLog().size();
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            writeLog(QStringLiteral("last words"));
            // SIGKILL cannot be caught, so no destructor or exit handler gets to flush a buffer:
            // the record must be in the file already.
            std::raise(SIGKILL);
            ::_exit(0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status));
        QVERIFY2(readLog().mid(before).endsWith("\tlast words\r"), readLog().mid(before).constData());
    }

    void logInFolderOutsideTheCodePage()
    {
        // A user name the code page cannot spell must not lose the log.
        const QByteArray saved = qgetenv("TMPDIR");
        const QString folder = QString::fromLocal8Bit(saved) + QStringLiteral("/用户 Ærøskøbing");
        QVERIFY(QDir().mkpath(folder));
        qputenv("TMPDIR", QFile::encodeName(folder));
        writeLog(QStringLiteral("unicode folder"));
        // readLog asks logFilePath again, so it runs while TMPDIR still names the new folder.
        // TMPDIR is put back before the checks, because a failed one returns at once and would
        // leave it changed for the later tests.
        const QByteArray log = readLog();
        qputenv("TMPDIR", saved);
        QVERIFY(logFilePath().startsWith(QString::fromLocal8Bit(saved)));
        QVERIFY2(log.endsWith("\tunicode folder\r"), log.constData());
    }

    void formatDurationTable_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "00: 00: 00";
        QTest::newRow("3661") << qint64(3661) << "01: 01: 01";
        QTest::newRow("100 hours") << qint64(360000) << "100: 00: 00";
        // Division rounds toward zero: -61 seconds give 0 hours, -1 minute and -1 second, and the
        // minus sign takes the place of the padding zero.
        QTest::newRow("negative") << qint64(-61) << "00: -1: -1";
    }
    void formatDurationTable()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(formatDuration(seconds), text);
    }

    void hexToIntTable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("upper") << "1F" << 31;
        QTest::newRow("lower") << "1f" << 31;
        QTest::newRow("all ones") << "FFFFFFFF" << -1;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("G counts 16") << "G" << 16;
        // Letters past F go on counting, so x is 33: 33 * 256 + 1 * 16 + 0 = 8464.
        QTest::newRow("no prefix skipped") << "0x10" << 8464;
        QTest::newRow("other bytes count 0") << "1-" << 16;
    }
    void hexToIntTable()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        QCOMPARE(hexToInt(text), value);
    }

    void textHelpers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("letters");
        QTest::addColumn<bool>("digits");
        QTest::newRow("letters upper") << "C:D:" << 2 << false;
        QTest::newRow("letters lower") << "c:d:" << 2 << false;
        QTest::newRow("empty") << "" << 0 << false;
        QTest::newRow("digits") << "0123" << 0 << true;
        QTest::newRow("blank inside") << "12 3" << 0 << false;
        QTest::newRow("full-width digits") << QStringLiteral("１２") << 0 << false;
        QTest::newRow("latin-1 letters do not count") << QStringLiteral("é") << 0 << false;
    }
    void textHelpers()
    {
        QFETCH(QString, text);
        QFETCH(int, letters);
        QFETCH(bool, digits);
        QCOMPARE(countLetters(text), letters);
        QCOMPARE(isAllDigits(text), digits);
    }

    void byteHelpers()
    {
        QCOMPARE(makeUInt64(0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88),
                 Q_UINT64_C(0x8877665544332211));
        // The first argument is the lowest byte. Just the low 8 bits of an argument count: 0x1FF
        // gives FF, and -1 gives FF in the top byte.
        QCOMPARE(makeUInt64(0x1FF, 0, 0, 0, 0, 0, 0, -1), Q_UINT64_C(0xFF000000000000FF));
        const char bytes[] = {'A', 'B', 0, 'C'};
        // The text ends at the first zero byte or at the given length, whichever comes first; a
        // length of 0 or less gives an empty text.
        QCOMPARE(bytesToString(bytes, 4), QStringLiteral("AB"));
        QCOMPARE(bytesToString(bytes, 1), QStringLiteral("A"));
        QCOMPARE(bytesToString(bytes, 0), QString());
        QCOMPARE(bytesToString(bytes, -3), QString());
    }

    void systemDriveLetter()
    {
        QCOMPARE(getSystemDriveLetter(), QStringLiteral("C"));
        QJsonObject machine = pelorintest::minimalMachine();
        QJsonObject system = machine.value("system").toObject();
        system.insert("systemDirectory", "");
        // toObject gave a copy, so the changed object has to be put back into the machine.
        machine.insert("system", system);
        pelorintest::useMachine(machine);
        QCOMPARE(getSystemDriveLetter(), QString());
        pelorintest::useMachine(pelorintest::minimalMachine());
    }

    void tickCountAdvances()
    {
        const uint64_t first = getTickCount64();
        QThread::msleep(20);
        // The bound is 5 ms below the sleep, which leaves room for a clock that moves in coarse
        // steps.
        QVERIFY(getTickCount64() >= first + 15);
    }

    void stopRequestBeforeWorkIsCleared()
    {
        struct Worker : StoppableWorker {
            bool run()
            {
                // Drops a request made before the work began, so run returns false; a request made
                // after this call stands.
                clearStop();
                return isStopRequested();
            }
        } worker;
        QVERIFY(!worker.isStopRequested());
        worker.requestStop();
        QVERIFY(worker.isStopRequested());
        QVERIFY(!worker.run());
        worker.requestStop();
        QVERIFY(worker.isStopRequested());
    }
};

PELORIN_TEST_MAIN(TestFoundation)
#include "tst_foundation.moc"
