// The settings page on simulated machines: its layout and texts in both
// languages, the five rows and what each shows when its query fails, the
// TRIM switch over the project's fsutil (what it writes into the machine,
// what it shows after a restart, how a failed switch goes back), and the
// language choice with the whole window.
#include "app/settings.h"
#include "mainwindow/pelorindlg.h"
#include "pages/drive/driveinfowidget.h"
#include "platform/programs.h"
#include "platform/sim/machine.h"
#include "settings/settingswidget.h"
#include "settings/syscommand.h"
#include "tests/support/machinefixture.h"
#include "tests/support/transportfixture.h"
#include "tests/testmain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// Each wait of a command: short where a program or WMI is made to hang,
// generous elsewhere, so that a busy machine never passes for a hung one.
const int kShortLimit = 300;
const int kLongLimit = 15000;

// Looks for the quoted words in the serialised patch, so a tool's mode "hang" and a WMI member
// "stalled" are found at any depth. The quotes are part of the search: without them a text such as
// "change" would match too.
bool hangs(const QJsonObject &patch)
{
    const QByteArray text = QJsonDocument(patch).toJson();
    return text.contains("\"hang\"") || text.contains("\"stalled\"");
}

// Sets the limit for the commands and hands it back for tests that bound their running time. It
// has to be called before the page is built or the switch clicked, because those run the commands.
// A patch with "fsutil": "hang" gives 300 ms, an empty one 15000 ms.
int limitFor(const QJsonObject &patch)
{
    const int limit = hangs(patch) ? kShortLimit : kLongLimit;
    syscommand::setCommandLimitForTests(limit);
    return limit;
}

// Must stay equal to the demo machine's processor name, since the layout test compares the demo
// page's text with it, and long enough not to fit the row, since that test expects an ellipsis.
const QString kProcessor = QStringLiteral("11th Gen Intel(R) Core(TM) i5-11400 @ 2.60GHz");

// Builds a registry value as the machine file holds it: the Latin-1 bytes and one closing zero
// byte, written in hex. Characters outside Latin-1 would not survive the conversion.
QJsonObject registryText(const QString &text)
{
    return QJsonObject{{"type", 1}, {"data", pelorintest::hex(text.toLatin1() + '\0')}};
}

// Members of patch replace those of base, objects member by member; a null
// member removes the base's.
QJsonObject merged(QJsonObject base, const QJsonObject &patch)
{
    // The base arrives by value, so the caller's object stays as it was. Arrays are not merged but
    // replaced whole. Where the base has no object under a key, the patch's object goes in as it
    // is, with any nulls inside it kept.
    for (auto it = patch.begin(); it != patch.end(); ++it) {
        if (it.value().isNull())
            base.remove(it.key());
        else if (it.value().isObject() && base.value(it.key()).isObject())
            base.insert(it.key(), merged(base.value(it.key()).toObject(), it.value().toObject()));
        else
            base.insert(it.key(), it.value());
    }
    return base;
}

// A Windows 10 Pro workstation without drives, with the demo machine's
// processor, memory, board and BIOS.
QJsonObject pageMachine(const QJsonObject &patch = QJsonObject())
{
    // Two merges in this order: the page's own values over the bare Windows 10 machine, then the
    // caller's patch over both, so a test can override or remove what is set here. The memory is
    // written as a double because it does not fit an int; divided by 1024 three times it gives the
    // 15.91 GB of the layout test.
    QJsonObject root = pelorintest::windows10(QJsonArray());
    root = merged(root, QJsonObject{
        {"system", QJsonObject{
            {"version", QJsonObject{{"productInfo", 0x30}, {"architecture", 9}, {"suiteMask", 0x100}}},
            {"memory", QJsonObject{{"totalPhysical", 17083711488.0}}},
            {"bios", QJsonObject{{"Manufacturer", "American Megatrends International, LLC."},
                                 {"Version", "ALASKA - 1072009"}}},
            {"computerSystemProduct", QJsonObject{{"Name", "MS-7D15"}}},
        }},
        {"registry", QJsonObject{
            {"HKLM\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
             QJsonObject{{"ProcessorNameString", registryText(kProcessor)}}},
        }},
    });
    return merged(root, patch);
}

// Sets how one program of the machine misbehaves, under failures.tools. It is a patch like the
// others, so merged() can join it with a stored setting without losing either.
QJsonObject toolMode(const char *program, const char *mode)
{
    return QJsonObject{{"failures", QJsonObject{{"tools", QJsonObject{{program, mode}}}}}};
}

// Reads the machine from disk, not from the running program, so a test sees what was really
// written. A file that cannot be opened or parsed gives an empty object, and every lookup in it is
// undefined.
QJsonObject machineFile(const QString &folder)
{
    QFile in(folder + QStringLiteral("/machine.json"));
    if (!in.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(in.readAll()).object();
}

// The stored sense is the reverse of the switch: 1 means TRIM is off, 0 means it is on. A missing
// value comes back undefined, which equals neither number, so a lost setting does not pass for 0.
QJsonValue storedTrim(const QString &folder)
{
    return machineFile(folder).value("system").toObject().value("disableDeleteNotify");
}

// Changes the running machine the way another program would.
void changeMachine(const QJsonObject &patch)
{
    // The patch is merged into the running machine, so all that it does not name stays. A refused
    // update counts as the test's failure, but QVERIFY returns only from this helper and the
    // caller's next line still runs.
    QVERIFY(sim::Machine::instance().update([&patch](QJsonObject &root) { root = merged(root, patch); }));
}

} // namespace

// Drives the real page against a simulated computer. The page reads its language, rows and TRIM
// state while it is being built, so each test first installs a machine, then sets LANG and the
// command limit as needed, and only then creates the page. The tests look straight into the page's
// members. The command limit and the program folder are shared by the whole process, which is why
// init() and cleanup() set them again around each data row.
class TestSettingsPage : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void demoMachineInBothLanguages_data();
    void demoMachineInBothLanguages();
    void otherLanguageValueSetsNoText();
    void logsItsBuildAndItsEnd();
    void rowValues_data();
    void rowValues();

    void trimSwitchShowsTheSetting_data();
    void trimSwitchShowsTheSetting();
    void trimClickIsStoredAndSurvivesARestart_data();
    void trimClickIsStoredAndSurvivesARestart();
    void failedTrimClickGoesBack_data();
    void failedTrimClickGoesBack();

    void languageChoiceRelabelsThePage();
    void languageNotStoredChangesNothing();
    void languageChoiceRelabelsTheWindow();

private:
    std::unique_ptr<SettingsWidget> newPage();
    QString useMachine(const QJsonObject &root);
    // Folder of the machine installed through this class's useMachine(). It stays empty in a test
    // that uses the demo machine, and cleanup() then skips its look for leftover processes.
    QString m_folder;
    // Nothing is ever put in here. As the system's program folder it makes cmd, fsutil and wmic
    // impossible to find, as opposed to a program that is there and fails.
    QTemporaryDir m_noPrograms;
};

// Runs before each data row, not just each test, so a row that lowered the limit to 300 ms does
// not make the next one time out.
void TestSettingsPage::init()
{
    // Each test's machine starts without a language value: English at
    // code page 1252.
    syscommand::setCommandLimitForTests(kLongLimit);
}

// The overrides go back before the comparison, because a failing QCOMPARE returns at once and
// would leave the empty program folder in force for the following rows.
void TestSettingsPage::cleanup()
{
    syscommand::setCommandLimitForTests(0);
    sim::setSystemProgramDirForTests(QString());
    // Whatever a test ran ended with it.
    if (!m_folder.isEmpty())
        QCOMPARE(pelorintest::processesOfMachine(m_folder), QStringList());
    // Cleared so that a later test on the demo machine is not checked against this folder.
    m_folder.clear();
}

// Use this instead of the fixture's function of the same name: only the remembered folder lets
// cleanup() notice a hung program that outlived its test.
QString TestSettingsPage::useMachine(const QJsonObject &root)
{
    m_folder = pelorintest::useMachine(root);
    return m_folder;
}

// The page has no parent, so the returned pointer is its only owner and a test can end the page by
// leaving a block. The size is the one the expected places in the layout test belong to.
std::unique_ptr<SettingsWidget> TestSettingsPage::newPage()
{
    return std::unique_ptr<SettingsWidget>(new SettingsWidget(nullptr, CAtaSmart(), 704, 506));
}

// ---------------------------------------------------------------- layout

void TestSettingsPage::demoMachineInBothLanguages_data()
{
    QTest::addColumn<int>("language");
    // The order is fixed: entries 0 to 7 are compared with the list of labels in the test, entry 8
    // with the export button.
    QTest::addColumn<QStringList>("texts"); // title, five names, Language, System Log, Export
    QTest::addColumn<QString>("tip");
    // Where the log title stands on a freshly built page, one fixed point for each language. After
    // a language change the page works the place out from the label's width instead, which
    // languageChoiceRelabelsThePage checks.
    QTest::addColumn<QPoint>("logLabelAt");
    QTest::newRow("English") << 0
                             << QStringList{"System Infomation", "Operating System:", "CPU:", "Usable RAM:",
                                            "Base Board:", "BIOS Version:", "Language", "System Log", "Export"}
                             << "Note: If the SSD fails to be enabled, check whether the OPERATING system is Windows 7 "
                                "or later and whether the SSD supports the TRIM function."
                             << QPoint(62, 55);
    QTest::newRow("Chinese") << 1
                             << QStringList{QStringLiteral("系统信息"), QStringLiteral("操作系统："),
                                            QStringLiteral("处理器："), QStringLiteral("内存："),
                                            QStringLiteral("主板型号："), QStringLiteral("BIOS版本："),
                                            QStringLiteral("语言"), QStringLiteral("系统日志"), QStringLiteral("导出")}
                             << QStringLiteral("注意：如开启失败，请检查操作系统是否为Win7以上版本，所用SSD是否支持TRIM功能。")
                             << QPoint(75, 55);
}

// Checks values, texts and geometry of one freshly built page. The places hold only for this
// state: some of them change with the first language choice.
void TestSettingsPage::demoMachineInBothLanguages()
{
    QFETCH(int, language);
    QFETCH(QStringList, texts);
    QFETCH(QString, tip);
    QFETCH(QPoint, logLabelAt);
    pelorintest::useDemoMachine();
    // LANG must be stored before the page exists, as the page takes its texts from it while it is
    // built. The value is the bare digit, without a closing zero byte.
    QVERIFY(setRegValue("LANG", QByteArray::number(language)));
    auto page = newPage();
    SettingsWidget &p = *page;

    QCOMPARE(p.m_osValue->text(), QStringLiteral("Windows 10 Professional x64"));
    QCOMPARE(p.m_osName, QStringLiteral("Windows 10 Professional x64"));
    // The processor name is cut to the panel less 286 pixels.
    const QString cpu = p.m_cpuValue->text();
    // What is left of the text without its ellipsis must be the beginning of the full name, so the
    // name is cut at its end and not in the middle.
    QVERIFY2(cpu.endsWith(QChar(0x2026)) && kProcessor.startsWith(cpu.chopped(1)), qPrintable(cpu));
    // 654 less 286 leaves 368 pixels. The width is measured in the label's own font, so the check
    // holds on machines with other fonts, where the cut falls on another letter.
    QVERIFY(QFontMetrics(p.m_cpuValue->font()).horizontalAdvance(cpu) <= 654 - 286);
    // The tip repeats the cut text, not the full name.
    QCOMPARE(p.m_cpuValue->toolTip(), cpu);
    QCOMPARE(p.m_ramValue->text(), QStringLiteral("15.91 GB"));
    QCOMPARE(p.m_boardValue->text(), QStringLiteral("MS-7D15"));
    QCOMPARE(p.m_biosValue->text(), QStringLiteral("ALASKA - 1072009"));
    QVERIFY(p.m_trimSwitch->isChecked());
    QCOMPARE(p.m_langCombo->currentIndex(), language);
    QCOMPARE(p.m_langCombo->currentText(), language == 1 ? QStringLiteral("简体中文") : QStringLiteral("English"));

    // Same order as the first eight entries of the texts column; the loop pairs them by index.
    const QList<QLabel *> labels{p.m_titleLabel, p.m_osLabel, p.m_cpuLabel, p.m_ramLabel, p.m_boardLabel,
                                 p.m_biosLabel, p.m_langLabel, p.m_logLabel};
    for (int i = 0; i < labels.size(); ++i)
        QCOMPARE(labels[i]->text(), texts[i]);
    QCOMPARE(p.m_exportButton->text(), texts[8]);
    QCOMPARE(p.m_trimSwitch->toolTip(), tip);
    QCOMPARE(p.m_trimLabel->text(), QStringLiteral("TRIM"));

    // Places and sizes.
    QCOMPARE(p.size(), QSize(704, 506));
    QCOMPARE(p.m_infoPanel->geometry(), QRect(16, 36, 654, 268));
    QCOMPARE(p.m_iconLabel->geometry(), QRect(45, 14, 23, 34));
    QCOMPARE(p.m_titleLabel->pos(), QPoint(78, 18));
    // The rows stand 28 pixels apart, from 67 to 179, inside the information panel.
    const int rowY[] = {67, 95, 123, 151, 179};
    const QList<QLabel *> names{p.m_osLabel, p.m_cpuLabel, p.m_ramLabel, p.m_boardLabel, p.m_biosLabel};
    const QList<QLabel *> values{p.m_osValue, p.m_cpuValue, p.m_ramValue, p.m_boardValue, p.m_biosValue};
    for (int row = 0; row < 5; ++row) {
        QCOMPARE(names[row]->pos(), QPoint(75, rowY[row]));
        QCOMPARE(values[row]->pos(), QPoint(270, rowY[row]));
        // Labels take exactly the size of their text. A label left at its default size would clip
        // a long value or throw off the places computed from its width.
        QCOMPARE(names[row]->size(), names[row]->sizeHint());
        QCOMPARE(values[row]->size(), values[row]->sizeHint());
        QCOMPARE(values[row]->alignment(), Qt::AlignCenter);
        QCOMPARE(names[row]->font().pixelSize(), 17);
        QCOMPARE(names[row]->parentWidget(), static_cast<QWidget *>(p.m_infoPanel));
    }
    QCOMPARE(p.m_titleLabel->font().pixelSize(), 20);
    QCOMPARE(p.m_titleLabel->font().weight(), 75);
    QCOMPARE(p.m_trimPanel->geometry(), QRect(19, 301, 214, 194));
    QCOMPARE(p.m_langPanel->geometry(), QRect(239, 301, 214, 194));
    QCOMPARE(p.m_logPanel->geometry(), QRect(458, 301, 214, 194));
    QCOMPARE(p.m_trimLabel->pos(), QPoint(88, 55));
    // The switch keeps the first size of a child widget until a language change.
    QCOMPARE(p.m_trimSwitch->geometry(), QRect(94, 100, 100, 30));
    // Centred in the 214 pixel wide panel and moved 5 to the right. A label 80 pixels wide gives
    // (214 - 80) / 2 + 5 = 72. The width depends on the font, so the place is computed here and
    // not written down.
    QCOMPARE(p.m_langLabel->pos(), QPoint((214 - p.m_langLabel->width()) / 2 + 5, 55));
    QCOMPARE(p.m_langCombo->geometry(), QRect(56, 100, 121, 29));
    QCOMPARE(p.m_langCombo->font().pixelSize(), 15);
    QCOMPARE(p.m_logLabel->pos(), logLabelAt);
    QCOMPARE(p.m_logLabel->font().pixelSize(), 18);
    QCOMPARE(p.m_exportButton->geometry(), QRect(56, 100, 121, 29));
    QVERIFY(p.m_exportButton->isFlat());
    QCOMPARE(p.m_exportButton->focusPolicy(), Qt::NoFocus);
    // Compared letter by letter, so even a changed blank in the style sheet fails here.
    QCOMPARE(p.m_trimSwitch->styleSheet(),
             QStringLiteral("QCheckBox{border-radius: 10px}QCheckBox::indicator {width: 46px; height: 24px;}"
                            "QCheckBox::indicator:unchecked{background:url(:/image/settings/switchFalseSmall.png)}"
                            "QCheckBox::indicator:checked{background:url(:/image/settings/switchTrueSmall.png)}"));
}

// A number that is neither 0 nor 1 is kept as the language and not mapped to one of the two. No
// text is then set.
void TestSettingsPage::otherLanguageValueSetsNoText()
{
    useMachine(pageMachine());
    QVERIFY(setRegValue("LANG", "7"));
    auto page = newPage();
    QCOMPARE(page->language, 7);
    for (QLabel *label : {page->m_titleLabel, page->m_osLabel, page->m_biosLabel, page->m_langLabel, page->m_logLabel})
        QVERIFY(label->text().isEmpty());
    QVERIFY(page->m_exportButton->text().isEmpty());
    QVERIFY(page->m_trimSwitch->toolTip().isEmpty());
    // The list has no entry for 7 and stays on its first one, although the page's language is not
    // English.
    QCOMPARE(page->m_langCombo->currentIndex(), 0);
    // The log title is placed together with its text, so without a text it stays in the panel's
    // corner.
    QCOMPARE(page->m_logLabel->pos(), QPoint(0, 0));
    // The rows' values come from the machine and are filled in whatever the language.
    QCOMPARE(page->m_osValue->text(), QStringLiteral("Windows 10 Professional x64"));
}

void TestSettingsPage::logsItsBuildAndItsEnd()
{
    useMachine(pageMachine());
    // The log is shared with the tests before this one; only what is written after this point
    // counts.
    const qint64 from = pelorintest::logSize();
    {
        QWidget parent;
        // The parent owns the page as well, so it is freed even when the check below fails and
        // leaves the block before the delete.
        auto *page = new SettingsWidget(&parent, CAtaSmart(), 704, 506);
        // On a list of lines endsWith compares the whole last line: nothing may be logged after
        // the end of the build.
        QVERIFY2(pelorintest::logSince(from).endsWith("SettingsWidget::InitUI OK"), qPrintable(pelorintest::logSince(from).join("|")));
        delete page;
        const QStringList lines = pelorintest::logSince(from);
        QCOMPARE(lines.mid(lines.size() - 2), (QStringList{"SettingsWidget::InitUI OK", "~SettingsWidget"}));
        // A deleted child takes itself out of its parent's list, so the parent does not free it a
        // second time.
        QVERIFY(parent.children().isEmpty());
    }
}

// ---------------------------------------------------------------- rows

void TestSettingsPage::rowValues_data()
{
    QTest::addColumn<QJsonObject>("patch");
    // Index into the values array of rowValues(), where 0 is the operating system.
    QTest::addColumn<int>("row"); // 1 processor, 2 memory, 3 board, 4 BIOS
    QTest::addColumn<QString>("expected");

    // The size is a double, as 16 GiB does not fit an int. 17179869184 / 1024 / 1024 / 1024 is
    // exactly 16 and is shown with two decimals.
    const auto memory = [](double bytes) {
        return QJsonObject{{"system", QJsonObject{{"memory", QJsonObject{{"totalPhysical", bytes}}}}}};
    };
    QTest::newRow("16 GiB") << memory(17179869184.0) << 2 << "16.00 GB";
    QTest::newRow("8 GiB") << memory(8589934592.0) << 2 << "8.00 GB";
    QTest::newRow("short processor name")
        << QJsonObject{{"registry", QJsonObject{{"HKLM\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                                                 QJsonObject{{"ProcessorNameString", registryText("Kavro CPU")}}}}}}
        << 1 << "Kavro CPU";
    // The null takes ProcessorNameString out of the key while the key itself stays, so this is a
    // missing value and not a missing key.
    QTest::newRow("no processor name")
        << QJsonObject{{"registry", QJsonObject{{"HKLM\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                                                 QJsonObject{{"ProcessorNameString", QJsonValue()}}}}}}
        << 1 << "";

    // The board row loses every "name", in any case.
    const auto board = [](const char *name) {
        return QJsonObject{{"system", QJsonObject{{"computerSystemProduct", QJsonObject{{"Name", name}}}}}};
    };
    // Taking "Name" out leaves "System Product" with a blank behind it, and the expected text
    // shows that the blank goes too.
    QTest::newRow("board named Name") << board("System Product Name") << 3 << "System Product";
    // Without NAME this is BOARDX, two blanks and B. The row shows one blank, so runs of blanks
    // are drawn together as well.
    QTest::newRow("board NAME inside") << board("BOARDNAMEX  B") << 3 << "BOARDX B";
    QTest::newRow("no board object") << QJsonObject{{"wmi", QJsonObject{{"Win32_ComputerSystemProduct", QJsonArray()}}}}
                                     << 3 << "";
    for (const char *mode : {"missing", "fail", "silent", "hang"})
        QTest::newRow(qPrintable(QStringLiteral("wmic %1").arg(QLatin1String(mode)))) << toolMode("wmic", mode) << 3 << "";
    // A damaged answer is not thrown away: of MS-7D15 the row shows the part that came through.
    QTest::newRow("wmic garbled") << toolMode("wmic", "garbled") << 3 << "MS-";
    // The flag is no member of a machine; rowValues() takes it out of the patch and points the
    // program folder at an empty one instead.
    QTest::newRow("wmic not installed") << QJsonObject{{"noPrograms", true}} << 3 << "";

    // BIOS: the last object's version, "UnKnown" without one, empty when
    // WMI fails or does not answer.
    QTest::newRow("two BIOS objects")
        << QJsonObject{{"wmi", QJsonObject{{"Win32_BIOS", QJsonArray{QJsonObject{{"Version", "first"}},
                                                                      QJsonObject{{"Version", "second"}}}}}}}
        << 4 << "second";
    // The null removes the whole BIOS object, while the next row keeps the object and its
    // manufacturer and loses only the version. Both are answers without a version, hence the same
    // text.
    QTest::newRow("no BIOS object") << QJsonObject{{"system", QJsonObject{{"bios", QJsonValue()}}}} << 4 << "UnKnown";
    QTest::newRow("BIOS without version")
        << QJsonObject{{"system", QJsonObject{{"bios", QJsonObject{{"Version", QJsonValue()}}}}}} << 4 << "UnKnown";
    // The rows below fail one step each on the way to the BIOS version. They expect an empty row,
    // so a failed query can be told from an answer that holds no version.
    const auto wmiFailure = [](const QJsonObject &wmi) { return QJsonObject{{"failures", QJsonObject{{"wmi", wmi}}}}; };
    QTest::newRow("BIOS query fails") << wmiFailure({{"queries", QJsonObject{{"Win32_BIOS", true}}}}) << 4 << "";
    // The word "stalled" is what hangs() looks for, so this row runs with the short limit.
    QTest::newRow("BIOS query stalls") << wmiFailure({{"stalled", QJsonObject{{"Win32_BIOS", true}}}}) << 4 << "";
    QTest::newRow("COM refused") << wmiFailure({{"coInitialize", true}}) << 4 << "";
    QTest::newRow("no locator") << wmiFailure({{"locator", true}}) << 4 << "";
    QTest::newRow("no connection") << wmiFailure({{"connect", true}}) << 4 << "";
    QTest::newRow("no proxy security") << wmiFailure({{"proxyBlanket", true}}) << 4 << "";
    QTest::newRow("no text for the query") << wmiFailure({{"allocate", QJsonArray{"Select"}}}) << 4 << "";
}

// Builds one page on the patched machine and looks at a single row. The time is taken too, so that
// a hung program cannot hold the page longer than its limits allow.
void TestSettingsPage::rowValues()
{
    QFETCH(QJsonObject, patch);
    QFETCH(int, row);
    QFETCH(QString, expected);
    if (patch.value("noPrograms").toBool()) {
        patch.remove("noPrograms");
        sim::setSystemProgramDirForTests(m_noPrograms.path());
    }
    useMachine(pageMachine(patch));
    // After the machine is in place and before the page is built, since the build runs the
    // commands that the limit is for.
    const int limit = limitFor(patch);
    QElapsedTimer clock;
    clock.start();
    auto page = newPage();
    // The TRIM query and the board command with their two waits each, and
    // the BIOS object.
    QVERIFY2(clock.elapsed() < 5 * limit + 5000, qPrintable(QString::number(clock.elapsed())));
    const QLabel *values[] = {page->m_osValue, page->m_cpuValue, page->m_ramValue, page->m_boardValue,
                              page->m_biosValue};
    QCOMPARE(values[row]->text(), expected);
    // Only the processor row has a tip, and it follows the text even when that is empty or short
    // enough to be shown whole.
    if (row == 1)
        QCOMPARE(values[row]->toolTip(), expected);
}

// ---------------------------------------------------------------- TRIM

void TestSettingsPage::trimSwitchShowsTheSetting_data()
{
    QTest::addColumn<QJsonObject>("patch");
    QTest::addColumn<bool>("on");
    // Sets the stored value and, if a mode is given, how fsutil answers. A null mode leaves fsutil
    // working. The value is the stored one, so 1 is TRIM off.
    const auto trim = [](int value, const char *mode) {
        QJsonObject patch{{"system", QJsonObject{{"disableDeleteNotify", value}}}};
        if (mode)
            patch = merged(patch, toolMode("fsutil", mode));
        return patch;
    };
    QTest::newRow("never set") << QJsonObject() << true;
    QTest::newRow("0") << trim(0, nullptr) << true;
    QTest::newRow("1") << trim(1, nullptr) << false;
    // The newer answer's first line is NTFS's: off shows off.
    QTest::newRow("two-line answer 1") << trim(1, "newFormat") << false;
    QTest::newRow("two-line answer 0") << trim(0, "newFormat") << true;
    // Without a readable answer the switch shows on.
    for (const char *mode : {"missing", "fail", "silent", "hang", "garbled"})
        QTest::newRow(qPrintable(QStringLiteral("fsutil %1").arg(QLatin1String(mode)))) << trim(1, mode) << true;
    // The stored value is 1, off, in this and the other failing rows. An "on" can thus only come
    // from the page's default and not from an answer that was read after all. The command goes
    // through cmd, so a broken cmd counts like a broken fsutil.
    QTest::newRow("cmd missing") << merged(trim(1, nullptr), toolMode("cmd", "missing")) << true;
    QTest::newRow("cmd hangs") << merged(trim(1, nullptr), toolMode("cmd", "hang")) << true;
    QTest::newRow("cmd not installed") << merged(trim(1, nullptr), QJsonObject{{"noPrograms", true}}) << true;
}

// Shows how the page reads the setting when it is built; no click takes part.
void TestSettingsPage::trimSwitchShowsTheSetting()
{
    QFETCH(QJsonObject, patch);
    QFETCH(bool, on);
    if (patch.value("noPrograms").toBool()) {
        patch.remove("noPrograms");
        sim::setSystemProgramDirForTests(m_noPrograms.path());
    }
    useMachine(pageMachine(patch));
    limitFor(patch);
    auto page = newPage();
    QCOMPARE(page->m_trimSwitch->isChecked(), on);
}

void TestSettingsPage::trimClickIsStoredAndSurvivesARestart_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("one-line answer") << "";
    QTest::newRow("two-line answer") << "newFormat";
}

// Three pages one after the other on the same machine. Each block ends its page before the next is
// built, so the next one can know the setting only from the machine, as after a restart.
void TestSettingsPage::trimClickIsStoredAndSurvivesARestart()
{
    QFETCH(QString, mode);
    QJsonObject patch;
    if (!mode.isEmpty())
        patch = QJsonObject{{"failures", QJsonObject{{"tools", QJsonObject{{"fsutil", mode}}}}}};
    const QString folder = useMachine(pageMachine(patch));
    {
        auto page = newPage();
        QVERIFY(page->m_trimSwitch->isChecked());
        page->m_trimSwitch->click();
        QVERIFY(!page->m_trimSwitch->isChecked());
        // Switching off stores 1 and switching on below stores 0. The value is read from the
        // machine's file, so it has left the running program.
        QCOMPARE(storedTrim(folder), QJsonValue(1));
    }
    {
        auto page = newPage();
        QVERIFY(!page->m_trimSwitch->isChecked());
        page->m_trimSwitch->click();
        QVERIFY(page->m_trimSwitch->isChecked());
        QCOMPARE(storedTrim(folder), QJsonValue(0));
    }
    // The last page shows that the 0 written by the second one is read as on.
    auto page = newPage();
    QVERIFY(page->m_trimSwitch->isChecked());
}

void TestSettingsPage::failedTrimClickGoesBack_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QJsonObject>("failure"); // set after the page was built
    // Both starting states are needed. Unreadable answers show as on, so a page that merely asked
    // again after a failure would pass the "on" rows; only the "off" rows prove that it goes back
    // to the state before the click.
    for (int stored : {0, 1}) {
        const QString from = stored == 0 ? QStringLiteral("on, ") : QStringLiteral("off, ");
        for (const char *mode : {"setRefused", "fail", "hang", "missing", "silent", "garbled"})
            QTest::newRow(qPrintable(from + QStringLiteral("fsutil ") + QLatin1String(mode)))
                << stored << toolMode("fsutil", mode);
        QTest::newRow(qPrintable(from + QStringLiteral("cmd missing"))) << stored << toolMode("cmd", "missing");
        QTest::newRow(qPrintable(from + QStringLiteral("cmd fails"))) << stored << toolMode("cmd", "fail");
        QTest::newRow(qPrintable(from + QStringLiteral("cmd not installed"))) << stored << QJsonObject{{"noPrograms", true}};
    }
}

void TestSettingsPage::failedTrimClickGoesBack()
{
    QFETCH(int, stored);
    QFETCH(QJsonObject, failure);
    const QString folder = useMachine(pageMachine({{"system", QJsonObject{{"disableDeleteNotify", stored}}}}));
    // Built while everything still works, so the switch starts from the stored state. With the
    // failure already there it would start from the default.
    auto page = newPage();
    const bool before = stored == 0;
    QCOMPARE(page->m_trimSwitch->isChecked(), before);

    // Missing programs are a matter of the program folder; every other failure is changed in the
    // running machine.
    if (failure.value("noPrograms").toBool())
        sim::setSystemProgramDirForTests(m_noPrograms.path());
    else
        changeMachine(failure);
    // Lowered only now, so the short limit applies to the click and not to the healthy build
    // before it.
    const int limit = limitFor(failure);
    QElapsedTimer clock;
    clock.start();
    page->m_trimSwitch->click();
    // The set and the query after it, two waits each at most.
    QVERIFY2(clock.elapsed() < 4 * limit + 4000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(page->m_trimSwitch->isChecked(), before);
    // The machine must agree with the switch: going back on the page alone would hide a setting
    // that was changed.
    QCOMPARE(storedTrim(folder), QJsonValue(stored));
}

// ---------------------------------------------------------------- language

void TestSettingsPage::languageChoiceRelabelsThePage()
{
    useMachine(pageMachine());
    auto page = newPage();
    QSignalSpy announced(page.get(), &SettingsWidget::sigChangedLanguage);
    // Every receiver already reads the new value.
    QList<int> seen;
    // Reads LANG at the moment the signal arrives. If the page announced the change before storing
    // it, the list would hold the old 0.
    connect(page.get(), &SettingsWidget::sigChangedLanguage, this, [&seen]() { seen << readLanguage(); });
    const QString englishTitle = page->m_titleLabel->text();

    // Setting the index from code raises the same signal of the list as a choice by hand, so the
    // page's slot runs here.
    page->m_langCombo->setCurrentIndex(1);
    QCOMPARE(announced.count(), 1);
    QCOMPARE(seen, QList<int>{1});
    QCOMPARE(getRegValue("LANG"), QByteArray("1"));
    QCOMPARE(page->language, 1);
    QCOMPARE(page->m_titleLabel->text(), QStringLiteral("系统信息"));
    QCOMPARE(page->m_osLabel->text(), QStringLiteral("操作系统："));
    QCOMPARE(page->m_exportButton->text(), QStringLiteral("导出"));
    QVERIFY(page->m_trimSwitch->toolTip().startsWith(QStringLiteral("注意")));
    // A label has to be fitted to its new text, otherwise the Chinese title would keep the room of
    // the English one.
    QCOMPARE(page->m_titleLabel->size(), page->m_titleLabel->sizeHint());
    // After the first change the switch has its own size, the log title
    // sits centred plus 10, the language title centred plus 5.
    QCOMPARE(page->m_trimSwitch->size(), page->m_trimSwitch->sizeHint());
    // In Chinese the log title is moved 10 pixels from the centre, in English 5, as checked after
    // the way back. A width of 74 gives 80 here and 75 there.
    QCOMPARE(page->m_logLabel->pos(), QPoint((214 - page->m_logLabel->width()) / 2 + 10, 55));
    QCOMPARE(page->m_langLabel->pos(), QPoint((214 - page->m_langLabel->width()) / 2 + 5, 55));
    // The values do not change with the language.
    QCOMPARE(page->m_osValue->text(), QStringLiteral("Windows 10 Professional x64"));

    page->m_langCombo->setCurrentIndex(0);
    // The spy goes on counting, so 2 means exactly one more signal for the way back.
    QCOMPARE(announced.count(), 2);
    QCOMPARE(getRegValue("LANG"), QByteArray("0"));
    QCOMPARE(page->m_titleLabel->text(), englishTitle);
    QCOMPARE(page->m_logLabel->pos(), QPoint((214 - page->m_logLabel->width()) / 2 + 5, 55));

    // The entry of the current language does nothing.
    page->onClickedCbbCurrentIndexChanged(0);
    QCOMPARE(announced.count(), 2);
}

// When LANG cannot be written the page keeps the language it had. Otherwise it would show a
// language that is gone at the next start.
void TestSettingsPage::languageNotStoredChangesNothing()
{
    useMachine(pageMachine({{"failures", QJsonObject{{"registryWrite", true}}}}));
    auto page = newPage();
    QSignalSpy announced(page.get(), &SettingsWidget::sigChangedLanguage);
    page->m_langCombo->setCurrentIndex(1);
    QCOMPARE(announced.count(), 0);
    // The list has already moved to entry 1 when the write fails, so the page must put it back,
    // and that second move must not announce anything either.
    QCOMPARE(page->m_langCombo->currentIndex(), 0);
    QCOMPARE(page->language, 0);
    QCOMPARE(page->m_titleLabel->text(), QStringLiteral("System Infomation"));
    QCOMPARE(getRegValue("LANG"), QByteArray());
}

// Takes the same choice through the whole program twice, first with a registry that refuses
// writing and then with a working one, and looks at the result at once and in a second window.
void TestSettingsPage::languageChoiceRelabelsTheWindow()
{
    for (const bool refused : {true, false}) {
        useMachine(pageMachine(refused ? QJsonObject{{"failures", QJsonObject{{"registryWrite", true}}}} : QJsonObject()));
        // Only the working registry gets a starting value; the other one would refuse it.
        if (!refused)
            QVERIFY(setRegValue("LANG", "0"));
        // The text looked for after the choice. With a refused write that is the English one,
        // because the window must not change.
        const QString chinese = refused ? QStringLiteral("About") : QStringLiteral("关于");
        {
            // The inner block destroys this window before the next one is built, so nothing but
            // the machine carries the language over.
            PelorinDlg window;
            window.show();
            SettingsWidget *page = window.findChild<SettingsWidget *>();
            QVERIFY(page);
            page->m_langCombo->setCurrentIndex(1);
            // At once: every page and the window.
            const auto toolTexts = [&window]() {
                QStringList texts;
                for (QToolButton *b : window.findChildren<QToolButton *>())
                    texts << b->text();
                return texts;
            };
            // Looks for one button's text among all of the window's tool buttons, so the test does
            // not depend on their order or names.
            QVERIFY2(toolTexts().contains(chinese), qPrintable(toolTexts().join(',')));
            QStringList driveTexts;
            for (QLabel *label : window.findChild<DriveWidget *>()->findChildren<QLabel *>())
                driveTexts << label->text();
            QVERIFY2(driveTexts.contains(refused ? QStringLiteral("Drive") : QStringLiteral("设备")),
                     qPrintable(driveTexts.join(',')));
            QCOMPARE(page->m_titleLabel->text(), refused ? QStringLiteral("System Infomation") : QStringLiteral("系统信息"));
            QCOMPARE(page->m_langCombo->currentIndex(), refused ? 0 : 1);
        }
        // The next start.
        PelorinDlg window;
        // A new window on the same machine, with no choice made in it: the language can only come
        // from LANG or, after the refused write, from the default.
        SettingsWidget *page = window.findChild<SettingsWidget *>();
        QCOMPARE(page->m_langCombo->currentIndex(), refused ? 0 : 1);
        QCOMPARE(page->m_titleLabel->text(), refused ? QStringLiteral("System Infomation") : QStringLiteral("系统信息"));
        QCOMPARE(page->m_langLabel->text(), refused ? QStringLiteral("Language") : QStringLiteral("语言"));
    }
}

PELORIN_TEST_MAIN(TestSettingsPage)
#include "tst_settingspage.moc"
