// INI files as the program's settings, tables and language files use them.
#include "tests/testmain.h"
#include "app/settings.h"
#include "platform/win32.h"
#include "platform/wstr.h"
#include "tests/support/machinefixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

// Drives the INI functions against real files and compares both the values read and, after most
// writes, the exact bytes left on disk. Files are planted with writeFile and inspected with
// readFile, which bypass the INI code, so an error shared by its reader and writer can't hide. The
// files have fixed names in the temporary folder and stay there after a run, so a test that needs
// an absent file removes it first. Tests share no other state of their own.
class TestProfile : public QObject
{
    Q_OBJECT

    QString path(const QString &name) const { return QDir::tempPath() + QLatin1Char('/') + name; }

    static void writeFile(const QString &file, const QByteArray &bytes)
    {
        // Opened without text mode, so line ends reach the disk as given. The file is closed when
        // f goes out of scope, before the caller's next INI call.
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    static QByteArray readFile(const QString &file)
    {
        // A file that can't be opened gives the same empty array as an empty file, so a comparison
        // with expected content fails in both cases.
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static QByteArray utf16(const QString &text)
    {
        // The mark's length is given explicitly, and the text follows as its in-memory code units,
        // two bytes each. That matches the FF FE mark on a little-endian host.
        return QByteArray("\xFF\xFE", 2)
               + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    }

private slots:
    void initTestCase() { pelorintest::useMachine(pelorintest::minimalMachine()); }

    void missingFileGivesDefaultsAndFirstWriteCreatesIt()
    {
        const QString file = path("fresh.ini");
        QFile::remove(file);
        QCOMPARE(readIniInt("Setting", "UseWMI", 1, file), 1u);
        QCOMPARE(readIniText("Setting", "Name", "none", file), QStringLiteral("none"));
        QVERIFY(writeIniString("Setting", "RunTimes", "1", file));
        QCOMPARE(readFile(file), QByteArray("[Setting]\r\nRunTimes=1\r\n"));
        // Adding a second section first means UseWMI must then be inserted in the middle of the
        // file, at the end of [Setting], and not simply appended.
        QVERIFY(writeIniString("USB", "SAT", "1", file));
        QVERIFY(writeIniString("Setting", "UseWMI", "0", file));
        QCOMPARE(readFile(file), QByteArray("[Setting]\r\nRunTimes=1\r\nUseWMI=0\r\n[USB]\r\nSAT=1\r\n"));
    }

    void replacedValueKeepsItsPlaceAndTheRestOfTheFile()
    {
        const QString file = path("keep.ini");
        writeFile(file, "; a comment\r\n[Setting]\r\nRunTimes=1\r\nmegaraid = 5\r\n\r\n[Other]\r\nx=y\r\n");
        // The name is matched without regard to case, but the file's own spelling stays: "megaraid
        // = 5" becomes "megaraid=1", losing the blanks around the equals sign.
        QVERIFY(writeIniString("setting", "MegaRAID", "1", file));
        QCOMPARE(readFile(file),
                 QByteArray("; a comment\r\n[Setting]\r\nRunTimes=1\r\nmegaraid=1\r\n\r\n[Other]\r\nx=y\r\n"));
        // A new key goes after the section's last entry, before the blank line.
        QVERIFY(writeIniString("Setting", "UsbMemory", "0", file));
        QCOMPARE(readFile(file), QByteArray("; a comment\r\n[Setting]\r\nRunTimes=1\r\nmegaraid=1\r\n"
                                            "UsbMemory=0\r\n\r\n[Other]\r\nx=y\r\n"));
    }

    // Each row is read both as text and as a number. The defaults passed by readRules are "dflt"
    // and 7, so 7 means the key was not found, while 0 means it was found but its value doesn't
    // begin with a digit.
    void readRules_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("number");
        QTest::newRow("case of names ignored") << QByteArray("[SeTTing]\nRawValues=2\n") << "setting" << "RAWVALUES" << "2" << 2u;
        QTest::newRow("blanks removed") << QByteArray("[S]\n  K  =   12 \n") << "S" << "K" << "12" << 12u;
        QTest::newRow("quotes removed") << QByteArray("[S]\nK=\"a b\"\n") << "S" << "K" << "a b" << 0u;
        QTest::newRow("digits up to non-digit") << QByteArray("[S]\nK=42abc\n") << "S" << "K" << "42abc" << 42u;
        QTest::newRow("leading letter is zero") << QByteArray("[S]\nK=x\n") << "S" << "K" << "x" << 0u;
        QTest::newRow("first of duplicate keys") << QByteArray("[S]\nK=1\nK=2\n") << "S" << "K" << "1" << 1u;
        QTest::newRow("key in another section") << QByteArray("[A]\nK=1\n[S]\n") << "S" << "K" << "dflt" << 7u;
        QTest::newRow("comment is no key") << QByteArray("[S]\n;K=1\n") << "S" << "K" << "dflt" << 7u;
        // The last line also has no line end, and its value must still be found.
        QTest::newRow("LF-only file") << QByteArray("[S]\nK=9") << "S" << "K" << "9" << 9u;
        // Names are the characters they are: none is taken for a byte-order mark.
        QTest::newRow("section name beginning U+FFFE")
            << QByteArray("[\xEF\xBF\xBEng]\nK=3\n[\xE6\xB8\x80\xE6\x9C\x80]\nK=4\n") << QString::fromUtf8("\xEF\xBF\xBEng")
            << "K" << "3" << 3u;
        // EF BB BF is a byte-order mark only at the start of a file; here it belongs to the key's
        // name. The plain K=1 before it exposes a reader that drops the character: it would return
        // 1 instead of 2.
        QTest::newRow("key name beginning U+FEFF")
            << QByteArray("[S]\nK=1\n\xEF\xBB\xBFK=2\n") << "S" << QString(QChar(0xFEFF)) + "K" << "2" << 2u;
    }
    void readRules()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(uint, number);
        const QString file = path("read.ini");
        writeFile(file, content);
        QCOMPARE(readIniText(section, key, "dflt", file), text);
        QCOMPARE(readIniInt(section, key, 7, file), number);
    }

    void longValueCutToBuffer()
    {
        const QString file = path("long.ini");
        const QString value(300, QLatin1Char('v'));
        QVERIFY(writeIniString("S", "K", value, file));
        // readIniText returns at most 255 characters, so 45 of the 300 are cut off without an
        // error.
        QCOMPARE(readIniText("S", "K", QString(), file), QString(255, QLatin1Char('v')));
        // Four units hold three characters and the terminating null. fromUtf16 is given no length
        // and stops at that null, so the check also depends on the cut value being terminated.
        char16_t small[4];
        readIniString("S", "K", QString(), small, 4, file);
        QCOMPARE(QString::fromUtf16(small), QStringLiteral("vvv"));
    }

    void utf16LanguageFileRead()
    {
        const QString file = path("lang.lang");
        writeFile(file, utf16(QStringLiteral(";comment\r\n[Smart]\r\nVENDOR_SPECIFIC=厂商特定项目\r\n"
                                             "[Dialog]\r\nOK=确定\r\n")));
        QCOMPARE(readIniText("Smart", "VENDOR_SPECIFIC", QString(), file), QStringLiteral("厂商特定项目"));
        QCOMPARE(readIniText("dialog", "ok", QString(), file), QStringLiteral("确定"));
        // A write keeps the file's encoding.
        QVERIFY(writeIniString("Dialog", "Cancel", QStringLiteral("取消"), file));
        const QByteArray bytes = readFile(file);
        QVERIFY(bytes.startsWith("\xFF\xFE"));
        QCOMPARE(bytes, utf16(QStringLiteral(";comment\r\n[Smart]\r\nVENDOR_SPECIFIC=厂商特定项目\r\n"
                                             "[Dialog]\r\nOK=确定\r\nCancel=取消\r\n")));
    }

    void utf16FileEndingInHalfACharacter()
    {
        // A UTF-16 file whose last line ends in a stray byte: what a write
        // appends must still read back.
        const QString file = path("half.lang");
        writeFile(file, utf16(QStringLiteral("[Smart]\r\nOK=1")) + QByteArray(1, 'x'));
        QVERIFY(writeIniString("Smart", "Cancel", QStringLiteral("取消"), file));
        QCOMPARE(readIniText("Smart", "Cancel", QString(), file), QStringLiteral("取消"));
        QCOMPARE(readIniText("Smart", "OK", QString(), file), QStringLiteral("1"));
        // The stray byte is dropped, since keeping it would shift everything appended by one byte
        // and garble it. OK=1 had no line end, so one is added before the new key.
        QCOMPARE(readFile(file), utf16(QStringLiteral("[Smart]\r\nOK=1\r\nCancel=取消\r\n")));
    }

    void eightBitFilesAreUtf8()
    {
        const QString file = path("names.ini");
        QFile::remove(file);
        QVERIFY(writeIniString("Smart", "01", QStringLiteral("读取错误率"), file));
        // A newly created file gets no byte-order mark, and its text is stored as UTF-8.
        QCOMPARE(readFile(file), QByteArray("[Smart]\r\n01=") + QStringLiteral("读取错误率").toUtf8() + "\r\n");
        QCOMPARE(readIniText("Smart", "01", QString(), file), QStringLiteral("读取错误率"));
    }

    void shorterRewriteLeavesNoTail()
    {
        const QString file = path("shrink.ini");
        QFile::remove(file);
        QVERIFY(writeIniString("S", "K", QString(40, QLatin1Char('x')), file));
        QVERIFY(writeIniString("S", "Other", "1", file));
        // The file shrinks from 58 bytes to 19. If it were overwritten without being truncated, 39
        // old bytes would remain after the new text.
        QVERIFY(writeIniString("S", "K", "y", file));
        QCOMPARE(readFile(file), QByteArray("[S]\r\nK=y\r\nOther=1\r\n"));
        // A null value deletes the key with its whole line, which is different from storing an
        // empty value.
        QVERIFY(WritePrivateProfileStringW(u"S", u"Other", nullptr, wstr::of(file)));
        QCOMPARE(readFile(file), QByteArray("[S]\r\nK=y\r\n"));
    }

    void changesByOthersAreSeen()
    {
        // Another program (or a person) edits the file between two calls.
        const QString file = path("shared.ini");
        QFile::remove(file);
        QVERIFY(writeIniString("S", "K", "1", file));
        QCOMPARE(readIniInt("S", "K", 0, file), 1u);
        // The new content is as long as the old, 10 bytes, so a cache that compared only file
        // sizes would still answer 1.
        writeFile(file, "[S]\r\nK=2\r\n");
        QCOMPARE(readIniInt("S", "K", 0, file), 2u);
        // The write must start from what is on disk now: K=2 has to survive, not the K=1 this
        // process wrote earlier.
        QVERIFY(writeIniString("S", "J", "3", file));
        QCOMPARE(readFile(file), QByteArray("[S]\r\nK=2\r\nJ=3\r\n"));
        QFile::remove(file);
        QCOMPARE(readIniInt("S", "K", 9, file), 9u);
        // After the deletion the file starts afresh, so J=3 must not come back from remembered
        // content.
        QVERIFY(writeIniString("S", "K", "4", file));
        QCOMPARE(readFile(file), QByteArray("[S]\r\nK=4\r\n"));
    }

    void unwritableFileReportsFailure()
    {
        // Missing parent folders are not created; the write returns false.
        QVERIFY(!writeIniString("S", "K", "1", path("no/such/folder/x.ini")));
    }

    // A pipe or a device in the file's place would block or never end: it
    // reads as no file and is not written, and stays what it was.
    void pipeOrDeviceInPlaceOfTheFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("named pipe") << "pipe";
        QTest::newRow("link to a device") << "device";
    }
    void pipeOrDeviceInPlaceOfTheFile()
    {
        QFETCH(QString, kind);
        const QString file = path(kind + ".ini");
        // Clears what an earlier run left, because mkfifo and link both fail if the name exists.
        // For a link this removes the link, not the device.
        QFile::remove(file);
        if (kind == "pipe")
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        else
            QVERIFY(QFile::link("/dev/zero", file));
        QCOMPARE(readIniInt("Setting", "UseWMI", 7, file), 7u);
        QCOMPARE(readIniText("Setting", "Name", "none", file), QStringLiteral("none"));
        QVERIFY(!writeIniString("Setting", "RunTimes", "1", file));
        const QFileInfo after(file);
        // A write that replaced the pipe or link with a regular file would be caught here, even if
        // it had reported failure.
        QVERIFY(kind == "pipe" ? !after.isFile() && after.exists() : after.isSymLink());
    }
};

// The moc include below is needed because a class with Q_OBJECT is defined in a source file; its
// name must follow this file's name.
PELORIN_TEST_MAIN(TestProfile)
#include "tst_profile.moc"
