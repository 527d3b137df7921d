// The attribute-name tables the main window writes at start-up, the lookup
// from a drive's family key to its section, and the general settings load.
#include "testmain.h"

#include "app/log.h"
#include "app/settings.h"
#include "mainwindow/pelorindlg.h"
#include "texttables/attributesection.h"

#include <QDir>
#include <QFile>
#include <QScopedPointer>

namespace {
// One section with two parallel lists: keys[i] belongs to values[i], so code that removes an entry
// must remove it from both. Nothing is merged, which lets a test see a key that stands twice.
struct IniSection {
    QString name;
    QStringList keys;
    QStringList values;
};

// The file as it stands on disk: sections and keys in file order.
QVector<IniSection> parseIni(const QString &path)
{
    QVector<IniSection> sections;
    QFile file(path);
    // A file that cannot be opened gives the same empty list as an empty file. Callers that need
    // the difference have to check for it.
    if (!file.open(QIODevice::ReadOnly))
        return sections;
    const QString text = QString::fromUtf8(file.readAll());
    // Each line is taken by value because the CR is cut off in place; files with LF or CR LF ends
    // give the same result.
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // A line counts as a heading only with both brackets. Nothing is trimmed, so a space after
        // the closing bracket would turn it into a key line.
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            sections.append(IniSection{line.mid(1, line.size() - 2), {}, {}});
        } else if (!line.isEmpty() && !sections.isEmpty()) {
            // Only the first equals sign separates, so "F2=a=b" gives the key "F2" and the value
            // "a=b". Without one, indexOf returns -1, left(-1) yields the whole line as the key,
            // and the value is null. Lines ahead of the first heading have no section to go to and
            // are dropped.
            const int eq = line.indexOf(QLatin1Char('='));
            sections.last().keys.append(line.left(eq));
            sections.last().values.append(eq < 0 ? QString() : line.mid(eq + 1));
        }
    }
    return sections;
}

// An unreadable file gives an empty array, so a comparison of two results needs a check that they
// are not empty.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// This path and the Chinese one are worked out apart from the window, and the first test compares
// them with the paths the window keeps. The other tests then use them freely.
QString englishTable()
{
    return QDir::tempPath() + QStringLiteral("/English.ini");
}

QString chineseTable()
{
    return QDir::tempPath() + QStringLiteral("/Simplified Chinese.ini");
}

// What the S.M.A.R.T. table reads for one attribute: empty means the
// dialog shows its vendor-specific text.
QString lookup(const QString &table, const QString &section, const QString &key)
{
    // The default text is empty, so a missing key, a missing section and an empty value all look
    // the same to the caller.
    return readIniText(section, key, QString(), table);
}

// Sets a settings key, or removes it when value is null, keeping the rest.
void setSetting(const QString &section, const QString &key, const QString &value)
{
    const QString path = settingsFilePath();
    // The file has to be read before it is removed, since this list is then the only copy of the
    // other settings. If there is no file, the list is empty and the write at the end creates one,
    // which the tests rely on after deleting the file.
    QVector<IniSection> sections = parseIni(path);
    QFile::remove(path);
    // Removing a key counts as done from the start; otherwise a key that was not there would be
    // written at the end with a null value.
    bool placed = value.isNull();
    for (IniSection &s : sections) {
        const int at = s.keys.indexOf(key);
        if (s.name == section && at >= 0) {
            if (value.isNull()) {
                // Both lists shrink together to keep the pairs aligned.
                s.keys.removeAt(at);
                s.values.removeAt(at);
            } else {
                s.values[at] = value;
            }
            placed = true;
        }
    }
    // Rebuilds the file key by key in the old order. A section whose last key was removed gets no
    // write here and so disappears with it.
    for (const IniSection &s : sections)
        for (int i = 0; i < s.keys.size(); ++i)
            writeIniString(s.name, s.keys[i], s.values[i], path);
    // Reached with a value whose key was not found in that section. It is added after the others
    // have been written back.
    if (!placed)
        writeIniString(section, key, value, path);
}

// Reads the file with the parser of this test instead of readIniText, so it shows what is stored
// and not a default. A missing key gives a null string, which QCOMPARE treats as equal to an empty
// one.
QString settingValue(const QString &section, const QString &key)
{
    for (const IniSection &s : parseIni(settingsFilePath())) {
        const int at = s.keys.indexOf(key);
        if (s.name == section && at >= 0)
            return s.values[at];
    }
    return QString();
}

// Returns the log's messages without what stands before the tab. Records end in CR, so the split
// is made there. A record whose message ends in CR LF leaves a piece holding only the LF; it has
// no tab and is skipped, so it does not show up as a message.
QStringList logMessages()
{
    QStringList messages;
    const QString text = QString::fromUtf8(fileBytes(logFilePath()));
    for (const QString &record : text.split(QLatin1Char('\r'), Qt::SkipEmptyParts)) {
        const int tab = record.indexOf(QLatin1Char('\t'));
        if (tab >= 0)
            messages.append(record.mid(tab + 1));
    }
    return messages;
}
} // namespace

// One window and one set of files serve the whole run, and QtTest calls the slots in the order
// declared. The first-start test must therefore stay in front, before other tests rewrite the
// tables. The table tests leave the tables as start-up writes them, and the settings tests each
// begin by deleting the settings file, so they do not build on one another.
class TestTextTables : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void firstStartCreatesBothTables();
    void sectionsInOrderWithTheirKeyCounts_data();
    void sectionsInOrderWithTheirKeyCounts();
    void bothTablesHoldTheSameKeysInTheSameOrder();
    void everyNameIsNonEmpty();
    void namesAsTheReaderFindsThem_data();
    void namesAsTheReaderFindsThem();
    void keysAFamilyLacksGiveNoName_data();
    void keysAFamilyLacksGiveNoName();
    void secondStartLeavesBothTablesByteIdentical();
    void foreignKeysStayAndListedNamesComeBack();
    void logLinesInOrder();

    void familyKeyFindsItsSection_data();
    void familyKeyFindsItsSection();

    void emptySettingsFileGetsOnlyDebugMode();
    void debugModeIsWrittenBackAsDecimal_data();
    void debugModeIsWrittenBackAsDecimal();
    void scanSwitchesAreLoaded();
    void passThroughSwitch_data();
    void passThroughSwitch();
    void execFailedKeepsPassThroughOffAfterItIsRemoved();
    void csmiTypeReachesTheEngine_data();
    void csmiTypeReachesTheEngine();

private:
    // Repeats the whole start-up step on the existing window: the two tables first, then the
    // general settings. loadSettings() below runs the settings part alone, which is enough for
    // tests that do not look at the tables.
    void rerun() { m_window->InitINI(); }
    void loadSettings() { m_window->LoadGeneralSettings(); }
    int enginePassThrough() const { return m_window->m_ataSmart.AtaPassThroughSmart; }
    int engineCsmiType() const { return m_window->m_ataSmart.CsmiType; }

    QScopedPointer<PelorinDlg> m_window;
    // Starts as true so that the first-start test fails unless initTestCase has really looked at
    // the folder.
    bool m_tablesExistedBefore = true;
};

void TestTextTables::initTestCase()
{
    // Has to come before the window is built, because building it writes both tables; asked
    // afterwards, the answer would be true in each run.
    m_tablesExistedBefore = QFile::exists(englishTable()) || QFile::exists(chineseTable());
    m_window.reset(new PelorinDlg);
}

void TestTextTables::cleanupTestCase()
{
    // Deletes the window as the last step of the run and does not leave it to the destructor of
    // the test object.
    m_window.reset();
}

void TestTextTables::firstStartCreatesBothTables()
{
    // With tables left over from an earlier run, the checks below would pass even if this start
    // had written nothing.
    QVERIFY2(!m_tablesExistedBefore, "the temporary folder was not fresh");
    QCOMPARE(m_window->m_langINI, englishTable());
    QCOMPARE(m_window->m_langCnINI, chineseTable());
    QVERIFY(QFile::exists(englishTable()));
    QVERIFY(QFile::exists(chineseTable()));
    // The files are 8-bit text: no byte-order mark in front of [Language].
    QVERIFY(fileBytes(englishTable()).startsWith("[Language]"));
    QVERIFY(fileBytes(chineseTable()).startsWith("[Language]"));
}

void TestTextTables::sectionsInOrderWithTheirKeyCounts_data()
{
    QTest::addColumn<QString>("table");
    QTest::newRow("English") << englishTable();
    QTest::newRow("Chinese") << chineseTable();
}

void TestTextTables::sectionsInOrderWithTheirKeyCounts()
{
    QFETCH(QString, table);
    // The order counts as much as the numbers, since the two lists are compared as they stand.
    // Section names are spelled as in the file, "SmartIndlinx" and "SmartSeagete" included; a
    // family with another spelling reaches them through attributeNameSection.
    const QVector<QPair<QString, int>> expected = {
        {"Language", 1},           {"Smart", 57},
        {"SmartSsd", 21},          {"SmartMtron", 1},
        {"SmartIndlinx", 20},      {"SmartJMicron60x", 8},
        {"SmartIntel", 28},        {"SmartSamsung", 30},
        {"SmartSandForce", 28},    {"SmartJMicron61x", 16},
        {"SmartMicron", 39},       {"SmartMicronMU02", 55},
        {"SmartOcz", 30},          {"SmartPlextor", 31},
        {"SmartSanDisk", 15},      {"SmartOczVector", 34},
        {"SmartCorsair", 14},      {"SmartToshiba", 22},
        {"SmartSanDiskGb", 30},    {"SmartKingston", 28},
        {"SmartNVMe", 15},         {"SmartRealtek", 31},
        {"SmartSKhynix", 38},      {"SmartKioxia", 9},
        {"SmartWdc", 29},          {"SmartKingstonSuv", 26},
        {"SmartKingstonKC600", 30}, {"SmartKingstonDC500", 26},
        {"SmartKingstonSA400", 25}, {"SmartSsstc", 30},
        {"SmartIntelDc", 27},      {"SmartApacer", 14},
        {"SmartSiliconMotion", 37}, {"SmartJMicron66x", 22},
        {"SmartPhison", 11},       {"SmartSeagete", 28},
        {"SmartSeageteIronWolf", 26},
    };
    QVector<QPair<QString, int>> actual;
    int nameKeys = 0;
    for (const IniSection &s : parseIni(table)) {
        actual.append({s.name, s.keys.size()});
        // Every key stands once in its section.
        QCOMPARE(QSet<QString>(s.keys.begin(), s.keys.end()).size(), s.keys.size());
        // The key in [Language] names the table's language and is no attribute name, so it stays
        // out of the sum.
        if (s.name != QLatin1String("Language"))
            nameKeys += s.keys.size();
    }
    QCOMPARE(actual, expected);
    // The sum of the expected counts without [Language]: 57 + 21 + 1 + 20 and so on. A change to
    // one section's count has to be made here as well.
    QCOMPARE(nameKeys, 931);
}

void TestTextTables::bothTablesHoldTheSameKeysInTheSameOrder()
{
    const QVector<IniSection> english = parseIni(englishTable());
    const QVector<IniSection> chinese = parseIni(chineseTable());
    // QCOMPARE leaves the function when it fails, so the loop can index both lists with the same
    // i.
    QCOMPARE(english.size(), chinese.size());
    for (int i = 0; i < english.size(); ++i) {
        QCOMPARE(chinese[i].name, english[i].name);
        // Compares keys only, as the values are in different languages. Equal order matters too:
        // the same keys in another order would fail.
        QCOMPARE(chinese[i].keys, english[i].keys);
    }
}

void TestTextTables::everyNameIsNonEmpty()
{
    for (const QString &table : {englishTable(), chineseTable()}) {
        for (const IniSection &s : parseIni(table)) {
            for (int i = 0; i < s.keys.size(); ++i) {
                // Trimmed, so a name made of spaces counts as empty. The message gives table,
                // section and key, because the loops run through all names in both files and a
                // bare failure would not show which one it was.
                QVERIFY2(!s.values[i].trimmed().isEmpty(),
                         qPrintable(QStringLiteral("%1 [%2] %3").arg(table, s.name, s.keys[i])));
                // Every name fits the reader's 256-character buffer.
                QVERIFY(s.values[i].size() < 256);
            }
        }
    }
}

void TestTextTables::namesAsTheReaderFindsThem_data()
{
    // Each row gives one section and key with the text expected from both tables. Keys are written
    // as two hexadecimal digits in capitals, such as "0A", apart from named ones like
    // VENDOR_SPECIFIC.
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("chinese");

    // The Chinese table names its language in English words.
    QTest::newRow("Language") << "Language" << "LANGUAGE" << "English" << "Simplified Chinese";
    QTest::newRow("Smart 05") << "Smart" << "05" << "Reallocated Sectors Count" << "重新分配扇区计数";
    QTest::newRow("Smart VENDOR_SPECIFIC") << "Smart" << "VENDOR_SPECIFIC" << "Vendor Specific"
                                           << "厂商特定项目";
    // A family decides what an id means.
    QTest::newRow("Mtron BB") << "SmartMtron" << "BB" << "Total Erase Count" << "擦除次数总计";
    // E7 has the same English name here and in the Phison row, but the Chinese texts differ. Each
    // section carries its own wording, so a shared translation would change one of them.
    QTest::newRow("SandForce E7") << "SmartSandForce" << "E7" << "SSD Life Left" << "SSD 剩余寿命";
    QTest::newRow("Intel BE") << "SmartIntel" << "BE" << "Temperature" << "温度";
    QTest::newRow("NVMe 09") << "SmartNVMe" << "09" << "Host Write Commands" << "主机写命令计数";
    QTest::newRow("NVMe 0A") << "SmartNVMe" << "0A" << "Controller Busy Time" << "控制器忙状态时间";
    QTest::newRow("Phison E7") << "SmartPhison" << "E7" << "SSD Life Left" << "剩余寿命";
    QTest::newRow("IntelDc CA") << "SmartIntelDc" << "CA" << "Percentage of Drive Life Used" << "剩余寿命";
    // Written twice in its section: the later name wins.
    QTest::newRow("MicronMU02 F5") << "SmartMicronMU02" << "F5" << "Total NAND Write Count" << "TLC 写入总计";
    QTest::newRow("MicronMU02 F7") << "SmartMicronMU02" << "F7" << "RAID Recovery Count" << "RAID 恢复计数";
    QTest::newRow("OczVector F9") << "SmartOczVector" << "F9" << "Total NAND Programming Count (pages)"
                                  << "NAND 编程页面数总计";
    QTest::newRow("Ocz D3") << "SmartOcz" << "D3" << "SATA Uncorrectable Error Count" << "SATA 无法校正错误数";
    QTest::newRow("Ocz F2") << "SmartOcz" << "F2" << "Total Host Reads" << "主机总读取";
    // English wording kept in the Chinese table.
    QTest::newRow("SanDisk AD") << "SmartSanDisk" << "AD" << "Average Write/Erase Count"
                                << "Average Write/Erase Count";
    // E9 and F9 have one English name, but only E9 is translated, so the Chinese text cannot be
    // derived from the English one.
    QTest::newRow("SanDiskGb E9") << "SmartSanDiskGb" << "E9" << "NAND GB Written" << "对 NAND 写入量总计(GB 数)";
    QTest::newRow("SanDiskGb F9") << "SmartSanDiskGb" << "F9" << "NAND GB Written" << "NAND GB Written";
    QTest::newRow("Realtek A1") << "SmartRealtek" << "A1" << "GDN" << "GDN";
    // One name under two keys.
    QTest::newRow("Kingston C7") << "SmartKingston" << "C7" << "CRC Error Count" << "CRC 错误计数";
    QTest::newRow("Kingston DA") << "SmartKingston" << "DA" << "CRC Error Count" << "CRC 错误计数";
    QTest::newRow("Samsung AB") << "SmartSamsung" << "AB" << "Program Fail Count (Chip)" << "编程失败计数(芯片)";
    QTest::newRow("Samsung AF") << "SmartSamsung" << "AF" << "Program Fail Count (Chip)" << "编程失败计数(芯片)";
    QTest::newRow("KC600 B1") << "SmartKingstonKC600" << "B1" << "Reserved" << "备用";
    // "Vendor Unique" here and "Vendor Specific" in [Smart] are two English names with the same
    // Chinese text.
    QTest::newRow("SA400 B6") << "SmartKingstonSA400" << "B6" << "Vendor Unique" << "厂商特定项目";
    // Punctuation is part of a name: commas, full-width commas, curly quotes.
    QTest::newRow("JMicron60x E5") << "SmartJMicron60x" << "E5" << "Halt System ID, Flash ID"
                                   << "中止系统 ID，闪存 ID";
    QTest::newRow("Micron F2") << "SmartMicron" << "F2" << "Write Protect Progress"
                               << "距离“禁止写入模式”的剩余备用块数";
    QTest::newRow("IronWolf 67") << "SmartSeageteIronWolf" << "67" << "Lifetime PS3 Exit Count"
                                 << "全周期 PS3退出计数";
    // The lower-case "loss" is part of the expected name; the comparison is exact.
    QTest::newRow("Seagete C0") << "SmartSeagete" << "C0" << "Unexpected Power loss Count" << "意外失电计数";
    QTest::newRow("IronWolf F3") << "SmartSeageteIronWolf" << "F3" << "Free Space" << "空余空间";
}

void TestTextTables::namesAsTheReaderFindsThem()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, english);
    QFETCH(QString, chinese);
    // Goes through readIniText, the application's own reader, and not through parseIni. The row
    // thus also shows that the reader finds the section and passes commas, brackets and Chinese
    // characters on unchanged.
    QCOMPARE(lookup(englishTable(), section, key), english);
    QCOMPARE(lookup(chineseTable(), section, key), chinese);
}

void TestTextTables::keysAFamilyLacksGiveNoName_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    // Each of these ids has a generic name, which the reader never uses.
    QTest::newRow("Ocz BB") << "SmartOcz" << "BB";
    QTest::newRow("Kioxia 01") << "SmartKioxia" << "01";
    QTest::newRow("Apacer 01") << "SmartApacer" << "01";
    QTest::newRow("Phison 05") << "SmartPhison" << "05";
    // Here the section itself is absent, and the result is the same as for an absent key.
    QTest::newRow("no such section") << "SmartSanDiskDell" << "05";
}

void TestTextTables::keysAFamilyLacksGiveNoName()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    // Makes sure that the generic name exists. Only then does the empty result below show that
    // there is no fallback to [Smart]; for an id without a generic name it would prove nothing.
    QVERIFY(!lookup(englishTable(), QStringLiteral("Smart"), key).isEmpty());
    QCOMPARE(lookup(englishTable(), section, key), QString());
    QCOMPARE(lookup(chineseTable(), section, key), QString());
}

void TestTextTables::secondStartLeavesBothTablesByteIdentical()
{
    const QByteArray english = fileBytes(englishTable());
    const QByteArray chinese = fileBytes(chineseTable());
    // Two unreadable files would compare as equal, so the comparison below needs real content to
    // start from.
    QVERIFY(!english.isEmpty() && !chinese.isEmpty());
    rerun();
    // Bytes are compared instead of parsed sections, so a moved key, a second copy or another line
    // ending is noticed as well.
    QCOMPARE(fileBytes(englishTable()), english);
    QCOMPARE(fileBytes(chineseTable()), chinese);
}

void TestTextTables::foreignKeysStayAndListedNamesComeBack()
{
    // Three kinds of change by hand: a key the table does not list in a section it does, a section
    // it does not list, and a listed name with another text.
    writeIniString(QStringLiteral("SmartNVMe"), QStringLiteral("10"), QStringLiteral("Added by hand"),
                   englishTable());
    writeIniString(QStringLiteral("Custom"), QStringLiteral("01"), QStringLiteral("Elsewhere"), englishTable());
    writeIniString(QStringLiteral("Smart"), QStringLiteral("C2"), QStringLiteral("Changed"), englishTable());
    // Start-up writes its listed names into the file that is there and does not replace the file.
    // The first two changes therefore survive, and "Changed" goes back to "Temperature".
    rerun();
    QCOMPARE(lookup(englishTable(), QStringLiteral("SmartNVMe"), QStringLiteral("10")),
             QStringLiteral("Added by hand"));
    QCOMPARE(lookup(englishTable(), QStringLiteral("Custom"), QStringLiteral("01")), QStringLiteral("Elsewhere"));
    QCOMPARE(lookup(englishTable(), QStringLiteral("Smart"), QStringLiteral("C2")), QStringLiteral("Temperature"));
    // Leave a table as a first start writes it for the tests after this one.
    QFile::remove(englishTable());
    rerun();
    // The added key is gone only because the file was deleted first; as shown above, start-up
    // alone would have kept it, and later tests would find a table with one key too many.
    QCOMPARE(lookup(englishTable(), QStringLiteral("SmartNVMe"), QStringLiteral("10")), QString());
}

void TestTextTables::logLinesInOrder()
{
    rerun();
    const QStringList messages = logMessages();
    // The log already holds the same lines from building the window and from earlier reruns, so
    // the search starts at the end to find the latest run.
    const int start = messages.lastIndexOf(QStringLiteral("PelorinDlg::S.M.A.R.T INI - START"));
    // Guards the mid() below, which needs a real position.
    QVERIFY(start >= 0);
    const QStringList expected = {
        QStringLiteral("PelorinDlg::S.M.A.R.T INI - START"),
        QStringLiteral("PelorinDlg::S.M.A.R.T INI - END"),
        QStringLiteral("PelorinDlg::PelorinDlg - START"),
        QStringLiteral("PelorinDlg::PelorinDlg - END"),
    };
    // Everything from the start line to the end of the log must be these four messages, so an
    // extra line in between or afterwards fails too. The second pair comes from the settings part
    // of the same step, although it is worded like the constructor; no window is built here.
    QCOMPARE(messages.mid(start), expected);
    // The tables' END line carries a line feed of its own, which the log
    // stores as CR LF before the record's CR.
    QVERIFY(fileBytes(logFilePath()).contains("PelorinDlg::S.M.A.R.T INI - END\r\n\r"));
}

void TestTextTables::familyKeyFindsItsSection_data()
{
    QTest::addColumn<QString>("familyKey");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("english");

    // The engine spells these families differently from their sections.
    QTest::newRow("Indilinx") << "SmartIndilinx" << "B8" << "Initial Bad Block Count";
    // There is no section for MU03; the name expected is the one that [SmartMicronMU02] holds
    // under F7.
    QTest::newRow("MicronMU03") << "SmartMicronMU03" << "F7" << "RAID Recovery Count";
    QTest::newRow("Seagate") << "SmartSeagate" << "E9" << "NAND GiB Written";
    QTest::newRow("SeagateIronWolf") << "SmartSeagateIronWolf" << "66" << "Lifetime PS4 Entry Count";
    // Keys that are their own section.
    QTest::newRow("Smart") << "Smart" << "05" << "Reallocated Sectors Count";
    QTest::newRow("NVMe") << "SmartNVMe" << "0C" << "Power On Hours";
    QTest::newRow("JMicron66x") << "SmartJMicron66x" << "AF" << "Bad Cluster Table Count";
    // Families without a section keep the vendor-specific text.
    QTest::newRow("SeagateBarraCuda") << "SmartSeagateBarraCuda" << "09" << "";
    QTest::newRow("Marvell") << "SmartMarvell" << "09" << "";
    QTest::newRow("SanDiskHp") << "SmartSanDiskHp" << "09" << "";
    QTest::newRow("no family") << "" << "09" << "";
}

void TestTextTables::familyKeyFindsItsSection()
{
    QFETCH(QString, familyKey);
    QFETCH(QString, key);
    QFETCH(QString, english);
    // The mapped section goes straight into the reader, so the test covers what counts in the end,
    // the text found, and does not fix which section name is returned for a family that has none.
    QCOMPARE(lookup(englishTable(), attributeNameSection(familyKey), key), english);
    // The rows carry no Chinese text. It is enough that the Chinese table has a name exactly where
    // the English one has.
    QCOMPARE(lookup(chineseTable(), attributeNameSection(familyKey), key).isEmpty(), english.isEmpty());
}

void TestTextTables::emptySettingsFileGetsOnlyDebugMode()
{
    // The whole start-up step: the tables half must not touch this file.
    QFile::remove(settingsFilePath());
    // Runs the tables and the settings part together, as a real start does; loadSettings() alone
    // could not show whether the tables part writes here.
    rerun();
    QCOMPARE(m_window->m_productINI, settingsFilePath());
    const QVector<IniSection> sections = parseIni(settingsFilePath());
    // The other settings fall back to defaults in memory and are not written. A missing key
    // therefore stays missing, and only DebugMode is stored, as 0.
    QCOMPARE(sections.size(), 1);
    QCOMPARE(sections[0].name, QStringLiteral("Setting"));
    QCOMPARE(sections[0].keys, QStringList{QStringLiteral("DebugMode")});
    QCOMPARE(sections[0].values, QStringList{QStringLiteral("0")});

    QCOMPARE(m_window->m_advancedDiskSearch, 0);
    QCOMPARE(m_window->m_workaroundHD204UI, 0);
    // The one workaround that is on without a setting; the HD204UI one has to be switched on.
    QCOMPARE(m_window->m_workaroundAdataSsd, 1);
    QCOMPARE(m_window->m_hideNoSmartDisk, 0);
    QCOMPARE(enginePassThrough(), 1);
    QCOMPARE(engineCsmiType(), 1);
}

void TestTextTables::debugModeIsWrittenBackAsDecimal_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("written");
    // The text is read as a number and written back from that number, so "007" becomes "7". A text
    // that is no number counts as 0, as the last row shows.
    QTest::newRow("leading zeros") << "007" << "7";
    QTest::newRow("plain") << "3" << "3";
    QTest::newRow("not a number") << "on" << "0";
}

void TestTextTables::debugModeIsWrittenBackAsDecimal()
{
    QFETCH(QString, stored);
    QFETCH(QString, written);
    QFile::remove(settingsFilePath());
    setSetting(QStringLiteral("Setting"), QStringLiteral("DebugMode"), stored);
    loadSettings();
    // Reads the file and not the window, because the test is about what the load stores.
    QCOMPARE(settingValue(QStringLiteral("Setting"), QStringLiteral("DebugMode")), written);
}

void TestTextTables::scanSwitchesAreLoaded()
{
    QFile::remove(settingsFilePath());
    // All four values are the opposite of the defaults that the test with the empty file expects,
    // so a switch that is not read would be noticed. For AdataSsd that means 0, as its default is
    // 1.
    setSetting(QStringLiteral("Setting"), QStringLiteral("AdvancedDiskSearch"), QStringLiteral("1"));
    setSetting(QStringLiteral("Workaround"), QStringLiteral("HD204UI"), QStringLiteral("1"));
    setSetting(QStringLiteral("Workaround"), QStringLiteral("AdataSsd"), QStringLiteral("0"));
    setSetting(QStringLiteral("Setting"), QStringLiteral("HideNoSmartDisk"), QStringLiteral("1"));
    loadSettings();
    QCOMPARE(m_window->m_advancedDiskSearch, 1);
    QCOMPARE(m_window->m_workaroundHD204UI, 1);
    QCOMPARE(m_window->m_workaroundAdataSsd, 0);
    QCOMPARE(m_window->m_hideNoSmartDisk, 1);
}

void TestTextTables::passThroughSwitch_data()
{
    // A null text stands for a missing key.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("execFailed");
    QTest::addColumn<int>("engineFlag");
    // What the file holds after the load; null means that the key must still be missing.
    QTest::addColumn<QString>("storedAfter");

    // Pass-through is on by default, and the default is not written to the file.
    QTest::newRow("defaults") << QString() << QString() << 1 << QString();
    // A recorded 0 means the same as no record.
    QTest::newRow("no failure recorded") << QString() << "0" << 1 << QString();
    // The engine gets a plain 1 while the file keeps "7": the stored text is rewritten only when a
    // failure turns the switch off.
    QTest::newRow("any non-zero is on, kept as it is") << "7" << QString() << 1 << "7";
    QTest::newRow("switched off") << "0" << QString() << 0 << "0";
    // The recorded failure outranks the stored 1, and the 0 is also written to the file.
    QTest::newRow("failure recorded") << "1" << "1" << 0 << "0";
    // Any non-zero record counts as a failure, and the 0 is written even though there was no key
    // to replace.
    QTest::newRow("failure recorded, key missing") << QString() << "2" << 0 << "0";
}

void TestTextTables::passThroughSwitch()
{
    QFETCH(QString, stored);
    QFETCH(QString, execFailed);
    QFETCH(int, engineFlag);
    QFETCH(QString, storedAfter);
    QFile::remove(settingsFilePath());
    // Tests for null and not for empty, because null is the rows' sign for a key that must not be
    // in the file.
    if (!stored.isNull())
        setSetting(QStringLiteral("Setting"), QStringLiteral("AtaPassThroughSmart"), stored);
    if (!execFailed.isNull())
        setSetting(QStringLiteral("Workaround"), QStringLiteral("ExecFailed"), execFailed);
    // The engine's own default must not decide the outcome.
    m_window->m_ataSmart.SetAtaPassThroughSmart(engineFlag ? 0 : 1);
    loadSettings();
    // The engine was set to the opposite value just before, so a load that leaves it alone fails
    // in each row.
    QCOMPARE(enginePassThrough(), engineFlag);
    QCOMPARE(settingValue(QStringLiteral("Setting"), QStringLiteral("AtaPassThroughSmart")), storedAfter);
}

void TestTextTables::execFailedKeepsPassThroughOffAfterItIsRemoved()
{
    QFile::remove(settingsFilePath());
    setSetting(QStringLiteral("Setting"), QStringLiteral("AtaPassThroughSmart"), QStringLiteral("1"));
    setSetting(QStringLiteral("Workaround"), QStringLiteral("ExecFailed"), QStringLiteral("1"));
    // This first load turns the stored 1 into 0, and that is what the second half of the test
    // depends on.
    loadSettings();
    QCOMPARE(enginePassThrough(), 0);

    // The null value removes the key. The next line makes sure of it, since a record left behind
    // would give the same result and hide what is tested.
    setSetting(QStringLiteral("Workaround"), QStringLiteral("ExecFailed"), QString());
    QCOMPARE(settingValue(QStringLiteral("Workaround"), QStringLiteral("ExecFailed")), QString());
    // Switches the engine on again, so the 0 after the second load has to come from the file. With
    // the failure record gone, the stored 0 works like a switch the user turned off and outlasts
    // its cause.
    m_window->m_ataSmart.SetAtaPassThroughSmart(1);
    loadSettings();
    QCOMPARE(enginePassThrough(), 0);
    QCOMPARE(settingValue(QStringLiteral("Setting"), QStringLiteral("AtaPassThroughSmart")), QStringLiteral("0"));
}

void TestTextTables::csmiTypeReachesTheEngine_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("engineValue");
    QTest::newRow("missing") << QString() << 1;
    QTest::newRow("off") << "0" << 0;
    QTest::newRow("two") << "2" << 2;
    // The value is passed on without a range check, so the engine has to cope with numbers beyond
    // the usual ones.
    QTest::newRow("out of range, as read") << "5" << 5;
}

void TestTextTables::csmiTypeReachesTheEngine()
{
    QFETCH(QString, stored);
    QFETCH(int, engineValue);
    QFile::remove(settingsFilePath());
    if (!stored.isNull())
        setSetting(QStringLiteral("Setting"), QStringLiteral("CsmiType"), stored);
    // No row expects -1, so the value found afterwards must have been set by the load. Without
    // this, the "missing" row could pass on a 1 left from the test before.
    m_window->m_ataSmart.CsmiType = -1;
    loadSettings();
    QCOMPARE(engineCsmiType(), engineValue);
    // Read only: the load never writes it.
    QCOMPARE(settingValue(QStringLiteral("Setting"), QStringLiteral("CsmiType")), stored);
}

PELORIN_TEST_MAIN(TestTextTables)
#include "tst_texttables.moc"
