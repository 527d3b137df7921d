// The main window on a simulated machine: start-up, page buttons in both
// languages, About and Help, closing, and the refresh scan with its
// hand-over to the pages.
#include "app/log.h"
#include "app/messagedialog.h"
#include "app/settings.h"
#include "mainwindow/aboutdialog.h"
#include "mainwindow/drivesettings.h"
#include "mainwindow/pelorindlg.h"
#include "mainwindow/scandialog.h"
#include "mainwindow/updateworker.h"
#include "pages/drive/lifewidget.h"
#include "pages/drive/smartdialog.h"
#include "platform/sim/machine.h"
#include "settings/settingsexport.h"
#include "tests/support/modalanswer.h"
#include "tests/support/transportfixture.h"
#include "tests/testmain.h"
#include "tests/tst_engine_enumeration_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDesktopWidget>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMutexLocker>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// Reads a key straight from the settings file, past the window and the engine. The "<missing>"
// fallback keeps an absent key apart from one stored empty or as 0, which
// refreshRewritesTheSwitches needs after it deletes a section.
QString iniValue(const QString &section, const QString &key)
{
    return readIniText(section, key, QStringLiteral("<missing>"), settingsFilePath());
}

// Key and model get the same text, so modelsOf and driveModels, which list models, show which
// engine record a page holds. setInitialValues has to come first, because what it sets would
// otherwise replace the two names.
DriveSmartInfo recordWithKey(const QString &key)
{
    DriveSmartInfo r;
    r.setInitialValues();
    r.DriveKey = key;
    r.Model = key;
    return r;
}

} // namespace

// Receives what the window asks the desktop to open.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // In the order of opening, repeats kept. init empties it before each test row, so a test
    // compares the whole list and an address too many fails as well as a missing one.
    QList<QUrl> urls;
public slots:
    void openUrl(const QUrl &url) { urls.append(url); }
};

// The tests share one simulated machine, kept in a JSON file, and one settings file. init puts
// language and drives back before every row. A test then changes what it needs and builds a
// window, whose first scan is over by the time newWindow returns. Changes to the settings file
// other than the language are not undone by init, so tests that make them put them back
// themselves.
class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void startsOnTheDrivePageWithEveryDrive();
    void firstScanLogAndSwitchKeys();
    void pageButtonsSelectTheirPage_data();
    void pageButtonsSelectTheirPage();
    void languageChangeRelabelsTheWindow();
    void smartTablesNameEveryAttribute_data();
    void smartTablesNameEveryAttribute();
    void unknownLanguageHidesThePageButtons();
    void aboutBox_data();
    void aboutBox();
    void helpAndLogoOpenTheLanguagesTargets_data();
    void helpAndLogoOpenTheLanguagesTargets();
    void scanDialogLayout_data();
    void scanDialogLayout();
    void closeButtonAndCloseEvent();

    void perDriveSettings_data();
    void perDriveSettings();
    void demoNvmeHoursWhateverItsUnit_data();
    void demoNvmeHoursWhateverItsUnit();
    void refreshListsANewDriveOnEveryPage();
    void refreshWithoutDrivesKeepsTheLists();
    void raidDriveStaysAfterARefresh_data();
    void raidDriveStaysAfterARefresh();
    void refreshRewritesTheSwitches();
    void reportListsTheRefreshedDrives_data();
    void reportListsTheRefreshedDrives();
    void refreshButtonWaitsForScanAndMigration();
    void stopDuringHandOverEndsAfterTheCurrentPage();
    void stopDuringTheScanIsDropped();
    void closingDuringARefreshEndsCleanly();

private:
    // Only stores the number: 0 is English, 1 Chinese, and 2 serves as an unknown one. A window
    // built afterwards starts with it, while an open one takes it over when the settings page
    // emits sigChangedLanguage. The check inside ends just this helper when it fails; the test is
    // marked failed but runs on.
    void setLanguage(int language);
    // Writes the machine's drive list: the demo drives without those whose
    // number is in `without`.
    void setDrives(const QList<int> &without);
    // The language and the machine must be set before this call, since the drive lists can be read
    // as soon as it returns. The caller owns the window, which goes at the end of the test's
    // scope.
    std::unique_ptr<PelorinDlg> newWindow();
    // False when the scan still runs after 20 seconds. The wait handles events, without which the
    // worker's signals to the window would not be delivered.
    bool waitForRefresh(PelorinDlg &window);
    // The index is that of the page in the stack: 0 drive, 1 migration, 2 firmware, 3 erase, 4
    // settings.
    static QPushButton *pageButton(PelorinDlg &window, int page) { return window.m_pageButtons[page]; }
    // The models a page lists, read under its lock.
    template <class Page> static QStringList modelsOf(Page *page)
    {
        // During a refresh the worker writes these lists from its own thread under the same mutex,
        // so a read without it could meet a list half replaced. Don't call this while the test
        // itself holds the lock.
        QMutexLocker lock(&page->driveListMutex);
        QStringList models;
        for (const SSDInfo &info : page->ssdInfoList)
            models.append(info.model);
        return models;
    }

    // The file behind the simulated machine. Rewriting it between two scans is how the tests plug
    // in, remove or change a drive.
    QString m_machineJson;
    // Drives and volumes as first written, never changed later. setDrives filters these copies and
    // not the file's present content, so a drive taken out by one call is back with the next.
    QJsonArray m_demoDrives;
    QJsonArray m_demoVolumes;
    // Kept from row to row by pageButtonsSelectTheirPage alone; the other tests hold their window
    // in a local variable.
    std::unique_ptr<PelorinDlg> m_pageWindow;
    // The language m_pageWindow was built in. It means something only while that window exists,
    // which is why the test looks at the pointer first.
    int m_pageWindowLanguage = -1;
    UrlRecorder m_urls;
};

// Writes the demo machine to disk and points the simulation at it before any window is built. The
// drive and volume lists are read back from the written file, so they hold just what the
// simulation reads.
void TestMainWindow::initTestCase()
{
    const QString folder = QDir::tempPath() + QStringLiteral("/demo");
    QDir().mkpath(folder);
    QString error;
    QVERIFY2(sim::writeDemoMachine(folder, &error), qPrintable(error));
    // The variable has to name the folder before the reset, so that the machine loaded next comes
    // from there.
    qputenv("PELORIN_MACHINE", QFile::encodeName(folder));
    sim::Machine::resetForTests();
    m_machineJson = folder + QStringLiteral("/machine.json");
    QFile file(m_machineJson);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject demo = QJsonDocument::fromJson(file.readAll()).object();
    m_demoDrives = demo.value(QStringLiteral("drives")).toArray();
    m_demoVolumes = demo.value(QStringLiteral("volumes")).toArray();
    // Many of the counts below build on five drives. A change to the demo machine shows here
    // first, not as a row of puzzling failures later.
    QCOMPARE(m_demoDrives.size(), 5);
    // Windows are closed and opened all through; none of that ends a run.
    QApplication::setQuitOnLastWindowClosed(false);

    // With these handlers QDesktopServices calls the recorder's openUrl slot and starts no browser
    // or PDF viewer. The slot is found by its name at run time, so renaming it would not fail to
    // compile.
    for (const char *scheme : {"file", "http", "https"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_urls, "openUrl");
}

void TestMainWindow::cleanupTestCase()
{
    // A window is still held here only when pageButtonsSelectTheirPage was the last function run,
    // for example on its own; otherwise init has dropped it already.
    m_pageWindow.reset();
    for (const char *scheme : {"file", "http", "https"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

// Qt Test calls this before every data row, not just once per function. That is why the one test
// that keeps its window between rows has to be excepted by name; renaming it means changing the
// string here too.
void TestMainWindow::init()
{
    // Dialogs place themselves by the last main window they find: only the
    // test's own may be there.
    if (qstrcmp(QTest::currentTestFunction(), "pageButtonsSelectTheirPage") != 0)
        m_pageWindow.reset();
    setLanguage(0);
    // An empty list leaves out nothing, so all demo drives and volumes come back, including any
    // whose entries a test edited in the file.
    setDrives({});
    m_urls.urls.clear();
}

void TestMainWindow::setLanguage(int language)
{
    QVERIFY(setRegValue("LANG", QByteArray::number(language)));
}

// Replaces only the two lists and keeps the rest of the file's root object. With {4}, drives 0 to
// 3 stay and the volumes on disk 4 go. A window already open shows nothing of it until its next
// refresh.
void TestMainWindow::setDrives(const QList<int> &without)
{
    QFile in(m_machineJson);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QJsonObject root = QJsonDocument::fromJson(in.readAll()).object();
    in.close();
    QJsonArray drives;
    for (const QJsonValue &drive : m_demoDrives) {
        if (!without.contains(drive.toObject().value(QStringLiteral("number")).toInt()))
            drives.append(drive);
    }
    root.insert(QStringLiteral("drives"), drives);
    // Volumes on a drive that is gone would name a disk the machine lacks.
    QJsonArray volumes;
    for (const QJsonValue &volume : m_demoVolumes) {
        // A volume is placed by its first extent alone.
        const int disk = volume.toObject().value(QStringLiteral("extents")).toArray().at(0).toObject()
                             .value(QStringLiteral("disk")).toInt();
        if (!without.contains(disk))
            volumes.append(volume);
    }
    root.insert(QStringLiteral("volumes"), volumes);
    // QSaveFile writes to a temporary file and puts it in place on commit, so the simulation finds
    // either the old machine or the new one and never half a file.
    QSaveFile out(m_machineJson);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(root).toJson());
    QVERIFY(out.commit());
}

std::unique_ptr<PelorinDlg> TestMainWindow::newWindow()
{
    std::unique_ptr<PelorinDlg> window(new PelorinDlg);
    window->show();
    return window;
}

bool TestMainWindow::waitForRefresh(PelorinDlg &window)
{
    // The scan dialog runs modally inside this wait until the scan ends;
    // one left open is closed by the test guard, which names it.
    return QTest::qWaitFor([&window]() { return !window.m_scanRunning; }, 20000);
}

// ---------------------------------------------------------------- start

void TestMainWindow::startsOnTheDrivePageWithEveryDrive()
{
    // A window on the untouched demo machine in English, checked before anything is clicked: first
    // its frame and place, then the page stack, then what the first scan put on the pages.
    auto window = newWindow();
    QCOMPARE(window->size(), QSize(851, 602));
    // Compares the complete set of flags, so one added or lost fails the test.
    QCOMPARE(window->windowFlags(), Qt::WindowFlags(0xE801));
    const QWidget *desktop = QApplication::desktop();
    // Centred, with the halves rounded down: on a desktop 1920 wide the left edge is (1920 - 851)
    // / 2 = 534.
    QCOMPARE(window->pos(), QPoint((desktop->width() - 851) / 2, (desktop->height() - 602) / 2));
    QCOMPARE(window->metaObject()->className(), "PelorinDlg");

    QCOMPARE(window->m_pageStack->currentIndex(), 0);
    // The stack reaches the window's right and bottom edges: 147 + 704 = 851 and 94 + 508 = 602.
    QCOMPARE(window->m_pageStack->geometry(), QRect(147, 94, 704, 508));
    // The cast is needed because QCOMPARE takes two values of the same type and widget() gives a
    // plain QWidget pointer.
    QCOMPARE(window->m_pageStack->widget(0), static_cast<QWidget *>(window->m_driveWidget));
    QCOMPARE(window->m_pageStack->widget(4), static_cast<QWidget *>(window->m_settingsWidget));
    QVERIFY(window->m_btnRefresh->isEnabled());
    QVERIFY(window->m_deviceNotify);
    // The worker comes with the first press of Refresh; the scan at start does without it.
    QVERIFY(!window->m_worker);

    // The five demo drives in the engine's order, the first one shown.
    DriveWidget *drive = window->m_driveWidget;
    QCOMPARE(drive->driveChooser->count(), 5);
    for (int i = 0; i < 5; ++i) {
        // Model, a blank, the size with exactly one decimal, then brackets that may be empty: "X
        // 960.2GB()" matches, "X 960GB()" does not.
        QVERIFY2(QRegularExpression(QStringLiteral("^.+ \\d+\\.\\dGB\\(.*\\)$"))
                     .match(drive->driveChooser->itemText(i))
                     .hasMatch(),
                 qPrintable(drive->driveChooser->itemText(i)));
    }
    QVERIFY(drive->driveChooser->itemText(0).startsWith(QLatin1String("Kavro")));
    QVERIFY(drive->smartButton->isEnabled());
    QVERIFY(drive->titleLabel->text().startsWith(QLatin1String("Kavro")));
    QVERIFY(drive->serialValue->text() != QLatin1String("UnKnown"));
    QCOMPARE(drive->interfaceValue->text(), QStringLiteral("SATA/600 | SATA/600"));
    QVERIFY(drive->lifePanel->value() > 0); // the maker's system drive has a rated life
    QCOMPARE(modelsOf(window->m_migrationWidget).size(), 5);
    QCOMPARE(modelsOf(window->m_eraseWidget).size(), 5);
}

void TestMainWindow::firstScanLogAndSwitchKeys()
{
    // A 7 is neither 0 nor 1. It shows that the start turns any other number into 1, both in the
    // engine's flag and in the file.
    writeIniString(QStringLiteral("USB"), QStringLiteral("UsbMemory"), QStringLiteral("7"), settingsFilePath());
    const qint64 before = pelorintest::logSize();
    auto window = newWindow();
    const QStringList log = pelorintest::logSince(before);
    // indexOf on a string list matches whole lines, so the refresh's "update InitAta num=5" would
    // not be found here. The line serves as the anchor for the positions checked below.
    const int num = log.indexOf(QStringLiteral("InitAta num=5"));
    // Above 0, not just found, because the next check reads the line before it.
    QVERIFY(num > 0);
    QCOMPARE(log.at(num - 1), QStringLiteral("InitAta End..."));
    for (int i = 0; i < 5; ++i) {
        // Each drive takes two lines after the anchor: drive 0 the lines num + 1 and num + 2,
        // drive 4 the lines num + 9 and num + 10. A line logged in between would shift all that
        // follow.
        QVERIFY(log.at(num + 1 + 2 * i).startsWith(QStringLiteral("i = %1 DiskStatus = ").arg(i)));
        QCOMPARE(log.at(num + 2 + 2 * i), QStringLiteral("SaveSmartInfo(%1)").arg(i));
    }
    QVERIFY(log.indexOf(QStringLiteral("RegisterDeviceNotification")) > num);
    QVERIFY(log.indexOf(QStringLiteral("Init Dialog Complete")) > num);
    // The hard disk's S.M.A.R.T. shows caution.
    QVERIFY(log.contains(QStringLiteral("i = 2 DiskStatus = 2")));

    // Every switch key is stored as 0 or 1, any other number as 1.
    QCOMPARE(window->m_ataSmart.FlagUsbMemory, 1);
    int count = 0;
    const TransportSwitch *switches = transportSwitches(&count);
    QCOMPARE(count, 13);
    // Walks the engine's own table of switches, so the keys are not repeated here. Each flag is
    // reached through a pointer to member and must agree with the stored text.
    for (int i = 0; i < count; ++i) {
        const QString value = iniValue(QString::fromLatin1(switches[i].section), QString::fromLatin1(switches[i].key));
        QVERIFY2(value == QLatin1String("0") || value == QLatin1String("1"), switches[i].key);
        QCOMPARE(window->m_ataSmart.*switches[i].flag, value.toInt());
    }
    QCOMPARE(iniValue(QStringLiteral("USB"), QStringLiteral("UsbMemory")), QStringLiteral("1"));
    QCOMPARE(iniValue(QStringLiteral("Setting"), QStringLiteral("MegaRAID")), QStringLiteral("1"));
    // The settings file outlives this test, so the switch is put back to 0 for the windows of
    // later tests.
    writeIniString(QStringLiteral("USB"), QStringLiteral("UsbMemory"), QStringLiteral("0"), settingsFilePath());
}

void TestMainWindow::pageButtonsSelectTheirPage_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("language");
    const char *words[] = {"drive", "migration", "firmware", "erase", "settings"};
    // Language is the outer loop so that the five rows of a language follow each other. With the
    // loops swapped the language would change on every row, and so would the window.
    for (int language : {0, 1})
        for (int page = 0; page < 5; ++page)
            QTest::addRow("%s, language %d", words[page], language) << page << language;
}

void TestMainWindow::pageButtonsSelectTheirPage()
{
    QFETCH(int, page);
    QFETCH(int, language);
    // Needed on every row, because init has just set the language back to English even where the
    // window is kept.
    setLanguage(language);
    // One window per language serves its five rows.
    if (!m_pageWindow || m_pageWindowLanguage != language) {
        m_pageWindow = newWindow();
        m_pageWindowLanguage = language;
    }
    PelorinDlg *window = m_pageWindow.get();
    // Top edges of the buttons while not selected, from page 0 down to page 4.
    const int normalY[] = {103, 195, 286, 377, 468};
    // The words used in the image names, which are not the row names of the data function.
    const char *words[] = {"drive", "migra", "updat", "erase", "setts"};
    const QString tail = language == 1 ? QStringLiteral("_cn.png") : QStringLiteral(".png");

    pageButton(*window, page)->click();
    QCOMPARE(window->m_pageStack->currentIndex(), page);
    // Looks at all five buttons, not just the one clicked: on a kept window the button of the row
    // before must have shrunk back and changed its image.
    for (int b = 0; b < 5; ++b) {
        QPushButton *button = pageButton(*window, b);
        const bool selected = b == page;
        // The selected button is larger and starts 19 higher and 2 further left: for page 0 at y
        // 84 instead of 103, for page 4 at 449 instead of 468.
        QCOMPARE(button->geometry(), selected ? QRect(-2, normalY[b] - 19, 152, 108) : QRect(0, normalY[b], 146, 76));
        // Page 1 in Chinese, for example, expects main_migra_pre_cn.png for its own button and
        // main_drive_nor_cn.png for the first. In English the ".png" follows "pre" or "nor"
        // directly, so a Chinese image does not pass.
        QVERIFY(button->styleSheet().contains(
            QStringLiteral(":/image/main/main_%1_%2%3")
                .arg(QLatin1String(words[b]), selected ? QStringLiteral("pre") : QStringLiteral("nor"), tail)));
    }
}

void TestMainWindow::languageChangeRelabelsTheWindow()
{
    auto window = newWindow();
    QCOMPARE(window->m_tbtnAbout->text(), QStringLiteral("About"));
    // Leaves the start page, so that a relabelling that fell back to page 0 would be noticed.
    pageButton(*window, 3)->click();
    const QSize englishSize = window->m_tbtnHelp->size();

    setLanguage(1);
    // Stands for a choice made on the settings page. The language has to be stored before the
    // signal, which carries no number of its own.
    emit window->m_settingsWidget->sigChangedLanguage();
    QCOMPARE(window->m_tbtnAbout->text(), QStringLiteral("关于"));
    QCOMPARE(window->m_tbtnHelp->text(), QStringLiteral("帮助"));
    // The help button is sized anew for its new text; a label changed without that would keep the
    // English size.
    QVERIFY(window->m_tbtnHelp->size() != englishSize);
    QCOMPARE(window->m_pageStack->currentIndex(), 3);
    QVERIFY(pageButton(*window, 3)->styleSheet().contains(QStringLiteral("main_erase_pre_cn.png")));
    QVERIFY(pageButton(*window, 0)->styleSheet().contains(QStringLiteral("main_drive_nor_cn.png")));
    // The pages relabel with the window.
    QCOMPARE(window->m_driveWidget->driveCaptionLabel->text(), QStringLiteral("设备"));
}

namespace {
// For a test on a machine of its own: the demo machine is back when the
// test ends, however it ends.
struct BackToTheDemo {
    // Taken when the object is built, so it must be declared before the test switches machines.
    // Declared before the window too, it is destroyed after it, and the window is gone by the time
    // the machine changes.
    QByteArray folder = qgetenv("PELORIN_MACHINE");
    ~BackToTheDemo()
    {
        // The reset comes second, since the machine loaded after it is the one the variable names.
        qputenv("PELORIN_MACHINE", folder);
        sim::Machine::resetForTests();
    }
};

// One SSD of each family whose name-table section is spelt differently from
// the engine's family key, each with attributes its section names.
QJsonObject remappedFamiliesMachine()
{
    struct Drive {
        const char *model, *serial, *firmware;
        // An initializer_list only refers to its values. They live as long as the drives array
        // below, so a Drive must not be handed out of this function.
        std::initializer_list<int> ids;
    };
    // The order counts: the drives are numbered from 0 as listed, and
    // smartTablesNameEveryAttribute compares their family keys with its own list position by
    // position.
    const Drive drives[] = {
        {"OCZ-VERTEX 30GB", "OCZV30001", "1.5", {0x01, 0x09, 0x0C, 0xB8, 0xC3, 0xC4, 0xC2, 0xD1}},
        {"Crucial_CT500MX500SSD1", "MX500A0002", "M3CR023",
         {0x01, 0x05, 0x09, 0x0C, 0xAB, 0xAC, 0xAD, 0xAE, 0xB4, 0xB7, 0xB8, 0xBB, 0xC2, 0xC4, 0xC5, 0xCA, 0xF6, 0xF7}},
        {"Seagate FireCuda 120 SSD ZA500GM10001", "ZA5000003", "STCM1003",
         {0x01, 0x05, 0x09, 0x0C, 0x10, 0x11, 0xA8, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xB1, 0xC0, 0xC2, 0xDA, 0xE7, 0xE9,
          0xF1, 0xF2}},
        {"Seagate IronWolf 110 ZA480NM10011", "ZA4800004", "SF44011",
         {0x01, 0x05, 0x09, 0x0C, 0x64, 0x66, 0x67, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xB1, 0xB7, 0xBB, 0xC2, 0xE6, 0xE7,
          0xE9, 0xF1, 0xF2}},
    };
    QJsonArray list;
    int number = 0;
    for (const Drive &d : drives) {
        sim::SmartData data;
        sim::SmartThresholds thresholds;
        // Thresholds get an entry for each attribute id, as the attributes do. The last value
        // differs from id to id, 10 + 9 = 19 for 0x09, so that no two attributes of a drive share
        // it.
        for (int id : d.ids) {
            data.attribute(uint8_t(id), 100, 100, 10 + id);
            thresholds.threshold(uint8_t(id), 0);
        }
        QJsonObject drive = enumtest::sataDrive(number++, d.model, d.serial, 234441648ULL, false);
        drive.insert("firmware", d.firmware);
        drive.insert("smartData", enumtest::hex(data.bytes()));
        drive.insert("smartThresholds", enumtest::hex(thresholds.bytes()));
        list.append(drive);
    }
    return enumtest::machine(list);
}
} // namespace

void TestMainWindow::smartTablesNameEveryAttribute_data()
{
    QTest::addColumn<bool>("demo");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("vendorSpecific");
    QTest::addColumn<QStringList>("families"); // the engine's family keys, in drive order; none: any
    // In the order of the drives in remappedFamiliesMachine; the two lists have to change
    // together.
    const QStringList remapped{"SmartIndilinx", "SmartMicronMU03", "SmartSeagate", "SmartSeagateIronWolf"};
    QTest::newRow("demo, English") << true << 0 << "Vendor Specific" << QStringList();
    QTest::newRow("demo, Chinese") << true << 1 << QStringLiteral("由厂商定义") << QStringList();
    QTest::newRow("remapped families, English") << false << 0 << "Vendor Specific" << remapped;
    QTest::newRow("remapped families, Chinese") << false << 1 << QStringLiteral("由厂商定义") << remapped;
}

// The tables written at start know the family of every drive: each table
// the S.M.A.R.T. button opens names all its attributes.
void TestMainWindow::smartTablesNameEveryAttribute()
{
    QFETCH(bool, demo);
    QFETCH(int, language);
    QFETCH(QString, vendorSpecific);
    QFETCH(QStringList, families);
    // Before the switch below, or it would note the wrong folder. The demo rows build it too,
    // where it only sets the same folder again.
    BackToTheDemo restore;
    if (!demo)
        pelorintest::useMachine(remappedFamiliesMachine());
    setLanguage(language);
    auto window = newWindow();
    // Makes sure that the drives really landed in the families meant, as otherwise the table check
    // could pass on families spelt alike on both sides. The demo rows give no list and skip it.
    if (!families.isEmpty()) {
        QStringList keys;
        for (const DriveSmartInfo &r : window->m_ataSmart.vars)
            keys.append(r.SmartKeyName);
        QCOMPARE(keys, families);
    }
    DriveWidget *drive = window->m_driveWidget;
    QVERIFY(drive->driveChooser->count() > 0);
    for (int i = 0; i < drive->driveChooser->count(); ++i) {
        drive->driveChooser->setCurrentIndex(i);
        const QString model = drive->ssdInfoList.at(i).model;
        // No valid index, so a dialog that never showed up cannot pass for drive 0.
        int shown = -1;
        QList<SmartRow> rows;
        // Has to be in place before the click, because the dialog runs modally inside it. Rows and
        // index are copied out while the dialog is open, then it is closed, which lets the click
        // return.
        pelorintest::ModalAnswer<SmartDialog> answer("S.M.A.R.T. table of " + model, [&](SmartDialog *dialog) {
            shown = dialog->shownDriveIndex();
            rows = dialog->shownRows();
            dialog->close();
        });
        drive->smartButton->click();
        QVERIFY2(answer.answered(), answer.missing());
        QCOMPARE(shown, i);
        // Without this check an empty table would pass, the loop below having nothing to look at.
        QVERIFY2(!rows.isEmpty(), qPrintable(model));
        for (const SmartRow &row : rows)
            QVERIFY2(row.name != vendorSpecific, qPrintable(model + QLatin1Char(' ') + row.id));
    }
}

void TestMainWindow::unknownLanguageHidesThePageButtons()
{
    setLanguage(2);
    auto window = newWindow();
    // Without images for the language the buttons shrink to nothing, but they keep working:
    // click() does not need a visible area, and page 2 is still selected below.
    for (int b = 0; b < 5; ++b)
        QCOMPARE(pageButton(*window, b)->size(), QSize(0, 0));
    QCOMPARE(window->m_tbtnAbout->text(), QString());
    QCOMPARE(window->m_tbtnHelp->text(), QString());
    QCOMPARE(window->m_pageStack->currentIndex(), 0);
    pageButton(*window, 2)->click();
    QCOMPARE(window->m_pageStack->currentIndex(), 2);
    QCOMPARE(pageButton(*window, 2)->size(), QSize(0, 0));
    window->m_btnHelp->click();
    window->m_btnLogo->click();
    // Neither Help nor the logo has a target in an unknown language, so nothing is opened, not
    // even the English one.
    QVERIFY(m_urls.urls.isEmpty());
}

void TestMainWindow::aboutBox_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("target");
    QTest::newRow("English") << 0 << "Software Version" << "CHECK UPDATE" << "https://www.kavro.example/";
    // The Chinese box leads to the download page, not to the start page that the logo opens in
    // that language.
    QTest::newRow("Chinese") << 1 << "软件版本" << "检查更新" << "https://www.kavro.example.cn/download/";
}

void TestMainWindow::aboutBox()
{
    QFETCH(int, language);
    QFETCH(QString, caption);
    QFETCH(QString, check);
    QFETCH(QString, target);
    setLanguage(language);
    auto window = newWindow();
    // A fixed place for the window, from which the dialog's expected position follows.
    window->move(100, 50);

    AboutDialog *shown = nullptr;
    bool stayedOpen = false;
    // Set up before the click, which does not return until the box is closed. The handler presses
    // both buttons in turn and notes in between that the update check alone does not close the
    // box.
    pelorintest::ModalAnswer<AboutDialog> answer("About dialog", [&](AboutDialog *dialog) {
        shown = dialog;
        // The box keeps the language it was built with.
        setLanguage(1 - language);
        shown->checkButton->click();
        stayedOpen = shown->isVisible();
        shown->closeButton->click();
    });
    window->m_tbtnAbout->click();
    QVERIFY2(answer.answered(), answer.missing());
    // Offsets from the window at (100, 50), rounded down: a quarter of 851 is 212, giving 312, and
    // a fifth of 602 is 120, giving 170.
    QCOMPARE(shown->pos(), QPoint(312, 170));
    QCOMPARE(shown->size(), QSize(436, 287));
    QCOMPARE(shown->captionLabel->text(), caption);
    QCOMPARE(shown->checkButton->text(), check);
    QCOMPARE(shown->versionLabel->text(), QStringLiteral("Pelorin V1.0"));
    QVERIFY(stayedOpen);
    // Exactly one address, in the language the box was built with, although the other one was
    // stored before the check button was pressed.
    QCOMPARE(m_urls.urls, QList<QUrl>({QUrl(target)}));
}

void TestMainWindow::helpAndLogoOpenTheLanguagesTargets_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("guide");
    QTest::addColumn<QString>("site");
    QTest::newRow("English") << 0 << "Kavro Pelorin UserGuide_A1.pdf" << "https://www.kavro.example/";
    QTest::newRow("Chinese") << 1 << QStringLiteral("卡沃Pelorin 用户手册 A1.pdf") << "https://www.kavro.example.cn/";
}

void TestMainWindow::helpAndLogoOpenTheLanguagesTargets()
{
    QFETCH(int, language);
    QFETCH(QString, guide);
    QFETCH(QString, site);
    setLanguage(language);
    auto window = newWindow();
    window->m_btnHelp->click();
    window->m_tbtnHelp->click();
    window->m_btnLogo->click();
    // The guide is looked for in the temporary folder. Making the expected address with
    // fromLocalFile treats the blanks and Chinese characters in the name as a file address needs.
    const QUrl guideUrl = QUrl::fromLocalFile(QDir::tempPath() + QLatin1Char('/') + guide);
    // Both Help buttons open the same guide, so it is there twice, ahead of the logo's site.
    QCOMPARE(m_urls.urls, QList<QUrl>({guideUrl, guideUrl, QUrl(site)}));
}

void TestMainWindow::scanDialogLayout_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("text");
    QTest::newRow("English") << 0 << "scanning for drive information";
    QTest::newRow("Chinese") << 1 << QStringLiteral("正在扫描驱动器信息");
}

void TestMainWindow::scanDialogLayout()
{
    QFETCH(int, language);
    QFETCH(QString, text);
    setLanguage(language);
    auto window = newWindow();
    window->move(100, 50);
    // Built directly, with no scan running. It still finds the test's window and places itself by
    // it, which is why init allows no second one.
    ScanDialog dialog;
    QCOMPARE(dialog.text(), text);
    QCOMPARE(dialog.size(), QSize(436, 287));
    // A quarter of the window's size each way, rounded down: 100 + 212 = 312 and 50 + 150 = 200.
    QCOMPARE(dialog.pos(), QPoint(100 + 851 * 25 / 100, 50 + 602 * 25 / 100));
    const QList<QLabel *> labels = dialog.findChildren<QLabel *>();
    QCOMPARE(labels.size(), 2);
    // The label with a movie is the animation and the other the text. The animation sits at x 364
    // * 50 / 100 = 182 and y 45. The text is centred by its own width, which depends on language
    // and font, with its top at y 177.
    for (QLabel *label : labels) {
        if (label->movie()) {
            QCOMPARE(label->geometry(), QRect((436 - 72) * 50 / 100, 287 * 16 / 100, 72, 72));
        } else {
            QCOMPARE(label->x(), (436 - label->width()) / 2);
            QCOMPARE(label->y(), 287 * 62 / 100);
        }
    }
}

void TestMainWindow::closeButtonAndCloseEvent()
{
    auto window = newWindow();
    // Each exit request reaches the migration page's cancel, which with
    // nothing running only gives Refresh back.
    QSignalSpy cancels(window->m_migrationWidget, &MigrationWidget::setEnableRefresh);
    window->m_btnClose->click();
    // Two, against one for the plain close() below: the button's way out reaches the cancel once
    // more than the close event does.
    QCOMPARE(cancels.count(), 2);
    QVERIFY(!window->isVisible());

    auto other = newWindow();
    QSignalSpy otherCancels(other->m_migrationWidget, &MigrationWidget::setEnableRefresh);
    other->close();
    QCOMPARE(otherCancels.count(), 1);
    QVERIFY(!other->isVisible());

    // Escape leaves the window open.
    auto third = newWindow();
    QSignalSpy thirdCancels(third->m_migrationWidget, &MigrationWidget::setEnableRefresh);
    QTest::keyClick(third.get(), Qt::Key_Escape);
    // The key must neither hide the window nor start an exit, hence the count of 0 below.
    QVERIFY(third->isVisible());
    QCOMPARE(thirdCancels.count(), 0);
}

// ---------------------------------------------------------------- scan

void TestMainWindow::perDriveSettings_data()
{
    // Both the entry's name in the settings and part of the file's name, so each row needs one of
    // its own or it would find what another row stored.
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("detectedUnit");
    QTest::addColumn<bool>("ssd");
    QTest::addColumn<QStringList>("lines"); // section=value for this drive
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("hours");
    QTest::addColumn<int>("alarm");
    // In the order 05, C5, C6, FF.
    QTest::addColumn<QList<int>>("thresholds");
    QTest::addColumn<int>("raw"); // the record's raw power-on counter

    // What the four thresholds become when nothing is stored for the drive.
    const QList<int> defaults{1, 1, 1, 10};
    // The record's raw power-on value is 7200 unless the row says
    // otherwise, and the engine gave it unit 3 and 99 hours (set in the
    // test body).
    // Without a stored unit the engine's stay.
    QTest::newRow("nothing stored, SSD") << "A" << 1 << true << QStringList() << 3 << 99 << 60 << defaults << 7200;
    // Same as the row above but for the alarm temperature: a hard disk starts at 50, an SSD at 60.
    QTest::newRow("nothing stored, hard disk") << "B" << 1 << false << QStringList() << 3 << 99 << 50 << defaults << 7200;
    // 7200 minutes / 60 = 120 hours.
    QTest::newRow("minutes") << "C" << 1 << true << QStringList{"PowerOnUnit=2"} << 2 << 120 << 60 << defaults << 7200;
    // A stored 0 is a unit, not a missing entry: it replaces the engine's 3 and makes the hours 0.
    QTest::newRow("unit 0 gives 0 hours") << "D" << 1 << true << QStringList{"PowerOnUnit=0"} << 0 << 0 << 60
                                          << defaults << 7200;
    // 7200 steps of ten minutes are 1200 hours. The stored 2 would have given 120, so the number
    // shows which unit was used.
    QTest::newRow("detected ten-minute unit wins") << "E" << 5 << true << QStringList{"PowerOnUnit=2"} << 5 << 1200
                                                   << 60 << defaults << 7200;
    // With unit 6 the raw value counts as hours unchanged, 7200.
    QTest::newRow("detected rebased unit wins") << "F" << 6 << true << QStringList{"PowerOnUnit=4"} << 6 << 7200
                                                << 60 << defaults << 7200;
    // A negative number is treated as if nothing were stored, unlike 0.
    QTest::newRow("negative keeps the engine's") << "G" << 1 << true << QStringList{"PowerOnUnit=-1"} << 3 << 99
                                                 << 60 << defaults << 7200;
    // Thresholds hold 16 bits, so 70000 comes back as 70000 - 65536 = 4464. The stored 0 for C5 is
    // kept and not replaced by the default of 1.
    QTest::newRow("alarm and thresholds")
        << "H" << 1 << false
        << QStringList{"AlarmTemperature=45", "ThreasholdOfCaution05=70000", "ThreasholdOfCautionC5=0",
                       "ThreasholdOfCautionC6=3", "ThreasholdOfCautionFF=20"}
        << 3 << 99 << 45 << QList<int>{70000 & 0xFFFF, 0, 3, 20} << 7200;
    // NVMe drives and drives without S.M.A.R.T. data have no raw counter
    // (-1): a stored unit is kept, but the hours are not made up from -1.
    QTest::newRow("no raw counter, minutes") << "I" << 1 << true << QStringList{"PowerOnUnit=2"} << 2 << 99 << 60
                                             << defaults << -1;
    QTest::newRow("no raw counter, hours") << "J" << 1 << true << QStringList{"PowerOnUnit=1"} << 1 << 99 << 60
                                           << defaults << -1;
}

void TestMainWindow::perDriveSettings()
{
    QFETCH(QString, key);
    QFETCH(int, detectedUnit);
    QFETCH(bool, ssd);
    QFETCH(QStringList, lines);
    QFETCH(int, unit);
    QFETCH(int, hours);
    QFETCH(int, alarm);
    QFETCH(QList<int>, thresholds);
    QFETCH(int, raw);

    // A file of its own per row keeps these entries out of the settings the windows read.
    const QString path = QDir::tempPath() + QStringLiteral("/drive-settings-%1.ini").arg(key);
    // The text before the "=" is the section and the drive's key the entry in it: for row C the
    // file gets C=2 under PowerOnUnit.
    for (const QString &line : lines)
        writeIniString(line.section(QLatin1Char('='), 0, 0), key, line.section(QLatin1Char('='), 1), path);
    CAtaSmart ata;
    DriveSmartInfo record = recordWithKey(key);
    record.IsSsd = ssd;
    record.DetectedPowerOnUnit = detectedUnit;
    // Neither the 3 nor the 99 can come out of 7200 with the units in the table, so finding them
    // afterwards means that the engine's values were left alone.
    record.PowerOnUnit = 3;
    record.PowerOnHours = 99;
    record.PowerOnRawValue = raw;
    record.DiskStatus = 1;
    // The record is complete before it is appended, because the engine gets its own copy.
    ata.vars.append(record);
    applyDriveSettings(ata, 0, path);
    const DriveSmartInfo &out = ata.vars.at(0);
    QCOMPARE(out.PowerOnUnit, unit);
    QCOMPARE(out.PowerOnHours, hours);
    QCOMPARE(out.AlarmTemperature, alarm);
    // The thresholds are narrower than int, and QCOMPARE wants both sides of one type.
    QCOMPARE(int(out.ThresholdOfCaution05), thresholds.at(0));
    QCOMPARE(int(out.ThresholdOfCautionC5), thresholds.at(1));
    QCOMPARE(int(out.ThresholdOfCautionC6), thresholds.at(2));
    QCOMPARE(int(out.ThresholdOfCautionFF), thresholds.at(3));
    // The status depends on the thresholds just applied, so it must have been worked out again and
    // not stay at the 1 put in above. The engine's own rule gives the expected value.
    QCOMPARE(out.DiskStatus, ata.CheckDiskStatus(0));
}

void TestMainWindow::demoNvmeHoursWhateverItsUnit_data()
{
    QTest::addColumn<QString>("unit");
    QTest::newRow("minutes") << "2";
    QTest::newRow("seconds") << "4";
    QTest::newRow("unknown unit") << "0";
}

void TestMainWindow::demoNvmeHoursWhateverItsUnit()
{
    // The demo NVMe drive counts 2214 hours in its health log.
    QFETCH(QString, unit);
    // Made from model and serial number as the engine makes it. Both must match the demo drive, or
    // the entry would belong to no drive and the search below find none.
    const QString key = CAtaSmart::MakeDriveKey(QStringLiteral("Kavro KN750 512GB"), QStringLiteral("KN7502203150207"));
    // Stored before the window is built, since the entry is applied during the first scan.
    writeIniString(QStringLiteral("PowerOnUnit"), key, unit, settingsFilePath());
    auto window = newWindow();
    // A null key removes the whole section. It goes as soon as the scan has read it and ahead of
    // the checks, so a failing check cannot leave the unit to later tests.
    WritePrivateProfileStringW(u"PowerOnUnit", nullptr, nullptr,
                               reinterpret_cast<const char16_t *>(settingsFilePath().utf16()));
    const DriveSmartInfo *nvme = nullptr;
    for (const DriveSmartInfo &r : window->m_ataSmart.vars)
        if (r.DriveKey == key)
            nvme = &r;
    QVERIFY(nvme);
    // The stored unit is taken over, yet the hours stay at 2214. With unit 0 a drive with a raw
    // counter would show 0 hours, as in perDriveSettings.
    QCOMPARE(nvme->PowerOnUnit, unit.toInt());
    QCOMPARE(nvme->PowerOnHours, 2214);
}

void TestMainWindow::refreshListsANewDriveOnEveryPage()
{
    // Drive 4 is missing at the first scan, so the later count of 5 can only come from the
    // refresh.
    setDrives({4});
    auto window = newWindow();
    QCOMPARE(window->m_driveWidget->driveChooser->count(), 4);
    QCOMPARE(window->m_updateWidget->driveCount(), 4);
    // Any choice but the first will do; it shows that the rebuild goes back to index 0.
    window->m_driveWidget->driveChooser->setCurrentIndex(2);

    // The drive is plugged in while the program runs.
    setDrives({});
    const qint64 before = pelorintest::logSize();
    window->m_btnRefresh->click();
    // Off at once, before any event is handled, so a second press cannot start another scan.
    QVERIFY(!window->m_btnRefresh->isEnabled());
    QVERIFY(waitForRefresh(*window));
    QVERIFY(window->m_btnRefresh->isEnabled());
    // The scan can count as finished a little before its dialog is gone, so this check waits while
    // the ones above do not.
    QTRY_VERIFY(window->m_scanDialog && !window->m_scanDialog->isVisible());

    DriveWidget *drive = window->m_driveWidget;
    QCOMPARE(drive->driveChooser->count(), 5);
    QCOMPARE(drive->driveChooser->currentIndex(), 0);
    QCOMPARE(drive->currentIndex, 0);
    // One page's list serves as the measure for the others, which must hold the same models in the
    // same order.
    const QStringList models = modelsOf(window->m_migrationWidget);
    QCOMPARE(models.size(), 5);
    QVERIFY(models.contains(QStringLiteral("Kavro KS570 960GB")));
    QCOMPARE(window->m_updateWidget->driveModels(), models);
    QCOMPARE(window->m_updateWidget->driveChooser->count(), 5);
    QCOMPARE(modelsOf(window->m_eraseWidget), models);
    // The rebuilt choosers: every drive a migration target, every drive but
    // the system disk offered for an erase.
    QCOMPARE(window->m_migrationWidget->targetChooser->count(), 5);
    // One fewer than the page's own list, which does hold all five: the system disk is left out of
    // the chooser only.
    QCOMPARE(window->m_eraseWidget->driveChooser->count(), 4);
    for (int i = 0; i < 5; ++i)
        QVERIFY(drive->driveChooser->itemText(i).startsWith(models.at(i)));
    const QStringList log = pelorintest::logSince(before);
    QVERIFY(log.contains(QStringLiteral("update InitAta num=5")));
    // Whole lines are compared, so the "update" line does not count here. A refresh must not run
    // the start's steps again, nor save the S.M.A.R.T. data as they do.
    QVERIFY(!log.contains(QStringLiteral("InitAta num=5")));
    QVERIFY(!log.contains(QStringLiteral("SaveSmartInfo(0)")));

    // A second press reuses the worker and its thread; its rebuild puts
    // the choosers back on their first drive.
    UpdateWorker *worker = window->m_worker;
    QVERIFY(worker);
    // Moves both choosers off their first entry, since after the first rebuild they stand at 0 and
    // a second one would not be noticed.
    window->m_migrationWidget->targetChooser->setCurrentIndex(2);
    window->m_eraseWidget->driveChooser->setCurrentIndex(2);
    window->m_btnRefresh->click();
    QVERIFY(waitForRefresh(*window));
    QCOMPARE(window->m_worker, worker);
    QCOMPARE(window->m_migrationWidget->targetChooser->currentIndex(), 0);
    QCOMPARE(window->m_eraseWidget->driveChooser->currentIndex(), 0);
}

void TestMainWindow::raidDriveStaysAfterARefresh_data()
{
    // The attachment goes into the disk's own entry and the port into the machine's list. Both
    // must name the same port number, 6 or 8, for the disk to be reached.
    QTest::addColumn<QJsonObject>("attachment"); // drive key -> value
    QTest::addColumn<QJsonObject>("port");
    QTest::newRow("CSMI RAID member")
        << QJsonObject{{"csmi", QJsonObject{{"port", 6}, {"phy", 1}, {"raidSet", 0}}}}
        << QJsonObject{{"port", 6},
                       {"csmi", QJsonObject{{"driverName", "iaStorAC"}, {"revision", QJsonArray{17, 8, 0, 1}}}}};
    QTest::newRow("MegaRAID disk") << QJsonObject{{"megaRaid", QJsonObject{{"port", 8}, {"deviceId", 3}}}}
                                   << QJsonObject{{"port", 8}, {"megaRaid", true}};
}

void TestMainWindow::raidDriveStaysAfterARefresh()
{
    // A disk that only its RAID controller's port reaches, beside a plain
    // one: the first scan and every refresh list both.
    QFETCH(QJsonObject, attachment);
    QFETCH(QJsonObject, port);
    BackToTheDemo restore;
    // With number -1 and an empty transport list there is no direct way to this disk; the
    // attachment added below is the only one.
    QJsonObject member = enumtest::sataDrive(-1, "Kavro KS600 1TB", "KV600R0005", 2000409264ULL);
    member.insert("bus", "raid");
    member.insert("transports", QJsonArray());
    for (auto it = attachment.begin(); it != attachment.end(); ++it)
        member.insert(it.key(), it.value());
    QJsonObject root = enumtest::machine(QJsonArray{enumtest::sataDrive(0, "Kavro KS600 512GB", "KV600A0001"), member});
    root.insert("scsiPorts", QJsonArray{port});
    pelorintest::useMachine(root);

    auto window = newWindow();
    // Sorted, because the test is about which drives are listed and not about whether the RAID
    // disk comes first or last.
    const auto models = [&window]() {
        QStringList out = modelsOf(window->m_driveWidget);
        out.sort();
        return out;
    };
    const QStringList both{"Kavro KS600 1TB", "Kavro KS600 512GB"};
    QCOMPARE(models(), both);
    // Twice, since the first press creates the worker and the second reuses it; the disk must not
    // get lost in either case.
    for (int press = 1; press <= 2; ++press) {
        window->m_btnRefresh->click();
        QVERIFY(waitForRefresh(*window));
        QCOMPARE(models(), both);
    }
}

void TestMainWindow::refreshWithoutDrivesKeepsTheLists()
{
    auto window = newWindow();
    const QStringList models = modelsOf(window->m_eraseWidget);
    QCOMPARE(models.size(), 5);
    // Taken from the window and not written as a number, as this chooser offers fewer drives than
    // the page lists.
    const int offered = window->m_eraseWidget->driveChooser->count();
    // Entry 1 on all three pages: a rebuild would put them back on 0, so the choices below tell
    // whether one took place.
    window->m_driveWidget->driveChooser->setCurrentIndex(1);
    window->m_migrationWidget->targetChooser->setCurrentIndex(1);
    window->m_eraseWidget->driveChooser->setCurrentIndex(1);
    const QString title = window->m_driveWidget->titleLabel->text();

    setDrives({0, 1, 2, 3, 4});
    const qint64 before = pelorintest::logSize();
    window->m_btnRefresh->click();
    QVERIFY(waitForRefresh(*window));
    // Shows that the scan ran and found nothing. Otherwise unchanged lists could also mean that no
    // refresh had happened.
    QVERIFY(pelorintest::logSince(before).contains(QStringLiteral("update InitAta num=0")));
    QVERIFY(window->m_btnRefresh->isEnabled());
    QTRY_VERIFY(!window->m_scanDialog->isVisible());
    QCOMPARE(window->m_driveWidget->driveChooser->count(), 5);
    QCOMPARE(window->m_driveWidget->driveChooser->currentIndex(), 1);
    QCOMPARE(window->m_driveWidget->titleLabel->text(), title);
    QCOMPARE(modelsOf(window->m_eraseWidget), models);
    QCOMPARE(window->m_eraseWidget->driveChooser->count(), offered);
    // No rebuild: the choosers keep the drives chosen on them.
    QCOMPARE(window->m_migrationWidget->targetChooser->currentIndex(), 1);
    QCOMPARE(window->m_eraseWidget->driveChooser->currentIndex(), 1);
}

void TestMainWindow::refreshRewritesTheSwitches()
{
    auto window = newWindow();
    // The whole USB section goes while the program runs.
    const QString path = settingsFilePath();
    // A null key removes the section with all its entries. The check after it makes sure they are
    // gone, so that what is found later was written by the refresh.
    WritePrivateProfileStringW(u"USB", nullptr, nullptr, reinterpret_cast<const char16_t *>(path.utf16()));
    QCOMPARE(iniValue(QStringLiteral("USB"), QStringLiteral("SAT")), QStringLiteral("<missing>"));
    // A stored value other than the one the first scan leaves there. The refresh has to fill in
    // missing switches without resetting this one.
    writeIniString(QStringLiteral("Setting"), QStringLiteral("MegaRAID"), QStringLiteral("0"), path);

    window->m_btnRefresh->click();
    QVERIFY(waitForRefresh(*window));
    int count = 0;
    const TransportSwitch *switches = transportSwitches(&count);
    for (int i = 0; i < count; ++i) {
        const QString expected = QString::number(switches[i].defaultValue);
        // This is the one switch kept under Setting. All others are looked up under USB, so a
        // switch added in another section needs a branch here.
        if (qstrcmp(switches[i].key, "MegaRAID") == 0)
            QCOMPARE(iniValue(QStringLiteral("Setting"), QStringLiteral("MegaRAID")), QStringLiteral("0"));
        else
            QCOMPARE(iniValue(QStringLiteral("USB"), QString::fromLatin1(switches[i].key)), expected);
    }
    // Back on for later tests, as init does not touch this key.
    writeIniString(QStringLiteral("Setting"), QStringLiteral("MegaRAID"), QStringLiteral("1"), path);
}

// What changes on the machine while the program runs (as the update tool
// and an erase change it) reaches the report with the next Refresh, as it
// reaches the pages.
void TestMainWindow::reportListsTheRefreshedDrives_data()
{
    // Picks the branch that edits the machine; anything but "firmware" removes volume D.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("before"); // a line of the report of the start
    QTest::addColumn<QString>("after");  // the same drive's line after the Refresh
    QTest::newRow("firmware updated") << "firmware" << "        Firmware : 2.1.4.1S"
                                      << "        Firmware : 2.1.5.1S";
    // Lines are compared whole, so the blank after the colon in the second text belongs to it: the
    // line stays in the report with no letter.
    QTest::newRow("volume gone with an erase") << "erase" << "   Drive Letter : D:" << "   Drive Letter : ";
}

void TestMainWindow::reportListsTheRefreshedDrives()
{
    QFETCH(QString, change);
    QFETCH(QString, before);
    QFETCH(QString, after);
    auto window = newWindow();
    const QString path = QDir::tempPath() + QStringLiteral("/refreshed-report.txt");
    settingsexport::setSavePathForTests(path);
    // Also runs when a check returns early, so a later export does not go to this test's file.
    const auto restore = qScopeGuard([] { settingsexport::clearSavePathForTests(); });
    // Exports through the settings page and gives back the report's lines. It is called once
    // before and once after the refresh on the same window.
    const auto reportLines = [&]() {
        // A report left by the call before could otherwise be read as the new one when an export
        // writes nothing.
        QFile::remove(path);
        pelorintest::ModalAnswer<MessageDialog> answer("export's message",
                                                       [](MessageDialog *message) { message->done(0); });
        // A direct call runs the export in this thread and returns when its message has been
        // answered, so the file can be read right after.
        QMetaObject::invokeMethod(window->m_settingsWidget, "onClickedBtnExport", Qt::DirectConnection);
        // The reason becomes the only line, so the caller's check fails and, after the refresh,
        // prints it.
        if (!answer.answered())
            return QStringList{QString::fromUtf8(answer.missing())};
        QFile file(path);
        // Splits at each of the two characters, so a "\r\n" leaves an empty line in between, which
        // does no harm to a search for whole lines.
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).split(QRegularExpression("[\r\n]"))
                                              : QStringList();
    };
    QVERIFY(reportLines().contains(before));

    QFile in(m_machineJson);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QJsonObject root = QJsonDocument::fromJson(in.readAll()).object();
    in.close();
    if (change == "firmware") {
        QJsonArray drives = root.value("drives").toArray();
        QJsonObject system = drives.at(0).toObject();
        // Makes sure the first entry is the drive whose line the data row names, before its
        // firmware is changed.
        QCOMPARE(system.value("firmware").toString(), QStringLiteral("2.1.4.1S"));
        system.insert("firmware", "2.1.5.1S");
        // The object taken out of the array is a copy, as is the array itself; both have to be put
        // back for the change to reach the file.
        drives.replace(0, system);
        root.insert("drives", drives);
    } else {
        QJsonArray volumes;
        for (const QJsonValue &volume : root.value("volumes").toArray())
            if (volume.toObject().value("letter").toString() != QLatin1String("D"))
                volumes.append(volume);
        root.insert("volumes", volumes);
    }
    QSaveFile out(m_machineJson);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(root).toJson());
    QVERIFY(out.commit());

    // The report is made from the last scan's data, so the edited file changes nothing in it
    // before this.
    window->m_btnRefresh->click();
    QVERIFY(waitForRefresh(*window));
    const QStringList lines = reportLines();
    QVERIFY2(lines.contains(after), qPrintable(lines.join('\n')));
    // The old line must be gone too; a report that listed the drive twice would hold both.
    QVERIFY2(!lines.contains(before), qPrintable(lines.join('\n')));
}

void TestMainWindow::refreshButtonWaitsForScanAndMigration()
{
    auto window = newWindow();
    QPushButton *refresh = window->m_btnRefresh;
    MigrationWidget *migration = window->m_migrationWidget;

    // A migration that starts and ends while a scan runs leaves Refresh off
    // until the scan ends.
    refresh->click();
    // Despite the signal's name, true says that a migration has started and keeps Refresh off, and
    // false that it has ended.
    emit migration->setEnableRefresh(true);
    emit migration->setEnableRefresh(false);
    // Checked before any event is handled, so the scan cannot have finished yet. Two reasons hold
    // the button, and the end of one must not release it for the other.
    QVERIFY(!refresh->isEnabled());
    QVERIFY(waitForRefresh(*window));
    QVERIFY(refresh->isEnabled());

    // A scan that ends (its dialog closed) while a migration runs leaves
    // Refresh off until the migration ends.
    refresh->click();
    // The same two reasons, ending in the other order: here the scan goes first and the migration
    // is what still holds the button.
    emit migration->setEnableRefresh(true);
    QVERIFY(waitForRefresh(*window));
    QVERIFY(!refresh->isEnabled());
    emit migration->setEnableRefresh(false);
    QVERIFY(refresh->isEnabled());
}

void TestMainWindow::stopDuringHandOverEndsAfterTheCurrentPage()
{
    // One old drive against two new ones, so count and name both tell which engine a page was last
    // filled from.
    CAtaSmart oldEngine;
    oldEngine.vars.append(recordWithKey(QStringLiteral("Old drive")));
    CAtaSmart newEngine;
    newEngine.vars.append(recordWithKey(QStringLiteral("New drive A")));
    newEngine.vars.append(recordWithKey(QStringLiteral("New drive B")));
    DriveWidget drive(nullptr, oldEngine, 704, 508);
    MigrationWidget migration(nullptr, oldEngine, 704, 508);
    UpdateWidget firmware(nullptr, oldEngine, 704, 508);
    EraseWidget erase(nullptr, oldEngine, 704, 508);

    UpdateWorker worker;
    // Starts as true, so the false expected below can only come from handOver.
    bool completed = true;
    // The drive page is busy (its lock held) when the hand-over reaches
    // it; the stop comes while the worker waits there.
    drive.driveListMutex.lock();
    // A separate thread is needed because handOver waits for the lock this thread holds; called
    // directly it would never return.
    std::unique_ptr<QThread> scan(QThread::create(
        [&]() { completed = worker.handOver(newEngine, &drive, &migration, &firmware, &erase); }));
    scan->start();
    // Gives the thread time to reach the locked page, so that the stop falls inside the hand-over
    // and not before it.
    QTest::qWait(50);
    worker.requestStop();
    drive.driveListMutex.unlock();
    // The thread has to be finished before `completed` and the lists are read, and before the
    // QThread object is destroyed, which must not happen to a running thread.
    QVERIFY(scan->wait(5000));

    QVERIFY(!completed);
    {
        QMutexLocker lock(&drive.driveListMutex);
        // The page being served is completed, both drives included; the stop takes effect only
        // before the next one. The three pages after it keep the old engine's drive.
        QCOMPARE(drive.ssdInfoList.size(), 2);
        QCOMPARE(drive.ssdInfoList.at(0).model, QStringLiteral("New drive A"));
    }
    QCOMPARE(modelsOf(&migration), QStringList{QStringLiteral("Old drive")});
    QCOMPARE(firmware.driveModels(), QStringList{QStringLiteral("Old drive")});
    QCOMPARE(modelsOf(&erase), QStringList{QStringLiteral("Old drive")});

    // Without a stop every page is served.
    UpdateWorker second;
    // A new worker, so nothing is left of the stop asked of the first.
    QVERIFY(second.handOver(newEngine, &drive, &migration, &firmware, &erase));
    QCOMPARE(modelsOf(&erase).size(), 2);
}

void TestMainWindow::stopDuringTheScanIsDropped()
{
    // The pages start without drives, so whatever they list at the end was found by the scan of
    // the demo machine.
    CAtaSmart none;
    DriveWidget drive(nullptr, none, 704, 508);
    MigrationWidget migration(nullptr, none, 704, 508);
    UpdateWidget firmware(nullptr, none, 704, 508);
    EraseWidget erase(nullptr, none, 704, 508);
    UpdateWorker worker;
    QSignalSpy codes(&worker, &UpdateWorker::updateCode);
    QSignalSpy shown(&worker, &UpdateWorker::sigShowDrive);
    QSignalSpy started(&worker, &UpdateWorker::sigScanDrive);
    worker.requestStop(); // before the scan: it belongs to no hand-over
    // Called directly, it does the scan and the hand-over in this thread, so the spies hold all
    // signals when it returns.
    worker.startUpdateWork(&drive, &migration, &firmware, &erase);
    QCOMPARE(started.count(), 1);
    QCOMPARE(codes.count(), 1);
    QCOMPARE(codes.at(0).at(0).toInt(), 1);
    QCOMPARE(shown.count(), 1);
    // The erase page is the last one served, so its five drives show that the hand-over was not
    // cut short.
    QCOMPARE(modelsOf(&erase).size(), 5);
    QCOMPARE(drive.ssdInfoList.size(), 5);
}

void TestMainWindow::closingDuringARefreshEndsCleanly()
{
    // Waits of 0, 5 and 10 milliseconds between the press and the close catch the worker at
    // different stages.
    for (int round = 0; round < 3; ++round) {
        auto window = newWindow();
        window->m_btnRefresh->click();
        // Let the worker get under way on some rounds, not on others.
        if (round > 0)
            QTest::qWait(round * 5);
        window->close();
        // Destroyed right after closing, while the scan may still be running, so the destructor
        // has to end the worker's thread itself.
        window.reset();
    }
    QVERIFY(pelorintest::logSince(0).contains(QStringLiteral("~PelorinDlg")));
}

PELORIN_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
