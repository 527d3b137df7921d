// The drive page: display records and chooser texts, the life estimate,
// the gauges, the S.M.A.R.T. table and the hand-over from the scan thread.
#include "app/backgroundwidget.h"
#include "app/log.h"
#include "app/settings.h"
#include "engine/atasmart.h"
#include "pages/drive/drivewidget.h"
#include "pages/drive/healthwidget.h"
#include "pages/drive/lifetime.h"
#include "pages/drive/lifewidget.h"
#include "pages/drive/parentwidget.h"
#include "pages/drive/smartdialog.h"
#include "pages/drive/temperaturewidget.h"
#include "tests/support/machinefixture.h"
#include "tests/support/modalanswer.h"
#include "tests/support/transportfixture.h"
#include "tests/testmain.h"

#include <QAction>
#include <QApplication>
#include <QToolButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMutexLocker>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <memory>

namespace {

// Baseline drive for the tests: each case copies it and changes just the fields it is about. The
// sizes are megabytes, so 457862 / 1024 = 447.13 is shown as 447.1, and 25 used of 25 + 75 gives
// 25 percent. Changing a default shifts the expected texts of many rows at once.
struct DriveSpec {
    QString model = QStringLiteral("Kavro KS570 480GB");
    QString serial = QStringLiteral("KV570");
    double sizeMb = 457862.0;
    QString letters = QStringLiteral("C");
    QString current = QStringLiteral("SATA/600");
    QString maximum = QStringLiteral("SATA/600");
    QString major = QStringLiteral("ACS-4");
    QString minor = QStringLiteral("ACS-4 Revision 5");
    int hostWrites = 24576;
    // The health panel's rows give the meaning: 1 is good, 2 is caution, 3 is bad and 0 is
    // unknown.
    int status = 1;
    int temperature = 35;
    double used = 25.0;
    double unused = 75.0;
    double unallocated = 0.0;
};

// Builds an engine record without touching hardware. A field added to DriveSpec must also be
// copied here, or the cases that set it test nothing.
DriveSmartInfo makeRecord(const DriveSpec &spec, int driveId = 0)
{
    DriveSmartInfo r;
    // Comes before the assignments, because it resets the record and would wipe them if it ran
    // later. It also gives the fields not set below a defined value.
    r.setInitialValues();
    r.PhysicalDriveId = driveId;
    r.Model = spec.model;
    r.SerialNumber = spec.serial;
    r.FirmwareRev = QStringLiteral("2.1.4.1S");
    r.DiskSizeMb = spec.sizeMb;
    r.DriveLetter = spec.letters;
    r.CurrentTransferMode = spec.current;
    r.MaxTransferMode = spec.maximum;
    r.MajorVersion = spec.major;
    r.MinorVersion = spec.minor;
    r.Interface = QStringLiteral("Serial ATA");
    r.HostWrites = spec.hostWrites;
    r.DiskStatus = spec.status;
    r.Temperature = spec.temperature;
    r.UsedSize = spec.used;
    r.UnusedSize = spec.unused;
    r.UnallocatedSize = spec.unallocated;
    // The section of the name tables in which the S.M.A.R.T. table looks up attribute names. It
    // has to match the "Smart" section that writeNameTables() writes.
    r.SmartKeyName = QStringLiteral("Smart");
    return r;
}

// Puts the records straight into the engine's list, so no scan is needed and the drive order is
// the order given by the caller.
CAtaSmart engineOf(const QVector<DriveSmartInfo> &records)
{
    CAtaSmart ata;
    ata.vars = records;
    return ata;
}

// count drives named prefix 0..count-1, each with its own size
CAtaSmart numberedEngine(const QString &prefix, int count)
{
    QVector<DriveSmartInfo> records;
    for (int i = 0; i < count; ++i) {
        // Sizes, host writes and temperatures rise with the index, so a page that mixes two drives
        // shows a mismatch. Drive 0 is 100.0 GB at 30 degrees and drive 1 is 101.0 GB at 31
        // degrees.
        DriveSpec spec;
        spec.model = QStringLiteral("%1 %2").arg(prefix).arg(i);
        spec.serial = QStringLiteral("%1-SN%2").arg(prefix).arg(i);
        spec.sizeMb = 1024.0 * (100 + i);
        spec.hostWrites = 1000 * (i + 1);
        // Cycles through 1, 2 and 3, so drives 0 and 3 share a status. Tests that must tell drives
        // apart need another field.
        spec.status = 1 + i % 3;
        spec.temperature = 30 + i;
        records.append(makeRecord(spec, i));
    }
    return engineOf(records);
}

// Takes the same path as the page, from engine record to display record, with drive id 0.
SSDInfo infoOf(const DriveSpec &spec)
{
    return ParentWidget::makeSSDInfo(makeRecord(spec));
}

// The raw bytes are given lowest first, as the drive stores them: {0x2A, 0x01} stands for 0x012A,
// which is 298. The list must fit into RawValue, since the copy has no bounds check; the callers
// pass at most six bytes.
SmartAttribute attribute(quint8 id, std::initializer_list<quint8> raw, quint8 current = 100,
                         quint8 worst = 100, quint8 reserved = 0)
{
    // Clears the whole entry first, so raw bytes that the list leaves out are zero and short lists
    // such as {1} are complete values.
    SmartAttribute a = {};
    a.Id = id;
    a.CurrentValue = current;
    a.WorstValue = worst;
    int i = 0;
    for (quint8 b : raw)
        a.RawValue[i++] = b;
    a.Reserved = reserved;
    return a;
}

// Longer than the name column holds at the table's font.
const QString kLongChineseName = QStringLiteral("当前等待中扇区数(状态存疑/不稳定-等待后续判断)");

// Stores the language where the widgets read it; 0 gives English texts and 1 Chinese. A widget
// that exists already doesn't change until its onChangedLanguage() runs. A failed check here marks
// the test as failed but returns just from this helper.
void setLanguage(int language)
{
    QVERIFY(setRegValue("LANG", QByteArray::number(language)));
}

} // namespace

// Lets QVariant hold the type, which the QTest columns and QFETCH rely on. The macro has to stand
// outside any namespace, hence its place after the unnamed one.
Q_DECLARE_METATYPE(DriveSpec)
Q_DECLARE_METATYPE(SmartAttribute)

class TestDrivePage : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test finds the private slots by name and runs them in the order declared. A slot ending
    // in _data supplies the rows for the slot with the same name before the ending, so the two
    // have to be renamed together.
    void initTestCase();
    void init();

    void displayRecord_data();
    void displayRecord();
    void displayRecordsKeepEngineOrderAndAppend();

    void lifeTable_data();
    void lifeTable();
    void lifeOfTheSelectedDrive_data();
    void lifeOfTheSelectedDrive();

    void lifeGauge_data();
    void lifeGauge();
    void temperatureGauge_data();
    void temperatureGauge();
    void gaugeCaptionsFollowTheLanguage();
    void healthPicture_data();
    void healthPicture();

    void rawValueLayouts_data();
    void rawValueLayouts();
    void smartTableRows();
    void smartTableBaseMenuAndRefresh();
    void smartTableLanguageAndModelLookup();
    void smartTableShortensLongNames();

    void pageWithoutDrives();
    void selectionFillsTheDetails();
    void languageChangeRelabelsAndMovesValues();
    void refreshAfterStartWithoutDrives();
    void handOverWhileChooserIsUsed();
    void smartPressOpensTheSelectedDriveAndReleasesTheDialog();
    void smartPressWaitsForTheRebuild();

private:
    // A plain private method and no slot, as Qt Test would otherwise run it as a test of its own.
    void writeNameTables();
};

// Runs once before the first test. The name tables stay in place for the whole run, so a test that
// changes them would affect the ones after it.
void TestDrivePage::initTestCase()
{
    pelorintest::useMachine(pelorintest::minimalMachine());
    writeNameTables();
}

// Runs before each test and again before each data row. It puts back English and raw layout 0,
// because some tests leave Chinese or layout 3 behind and the next one would inherit them.
void TestDrivePage::init()
{
    setLanguage(0);
    writeIniString(QStringLiteral("Setting"), QStringLiteral("RawValues"), QStringLiteral("0"),
                   settingsFilePath());
}

// The two tables differ on purpose: C2 is named just in the English one and C5 just in the Chinese
// one. The dialog tests use these gaps to see the fallback name and the shortened name.
void TestDrivePage::writeNameTables()
{
    const QString english = QDir::tempPath() + QStringLiteral("/English.ini");
    const QString chinese = QDir::tempPath() + QStringLiteral("/Simplified Chinese.ini");
    writeIniString(QStringLiteral("Smart"), QStringLiteral("0C"), QStringLiteral("Power Cycle Count"), english);
    writeIniString(QStringLiteral("Smart"), QStringLiteral("C2"), QStringLiteral("Temperature"), english);
    writeIniString(QStringLiteral("Smart"), QStringLiteral("0C"), QStringLiteral("通电周期计数"), chinese);
    writeIniString(QStringLiteral("Smart"), QStringLiteral("C5"), kLongChineseName, chinese);
    writeIniString(QStringLiteral("SmartNVMe"), QStringLiteral("02"), QStringLiteral("Composite Temperature"),
                   english);
}

// ---------------------------------------------------------------- records

void TestDrivePage::displayRecord_data()
{
    // The columns are filled in this order by the << chains below, and QFETCH finds them by these
    // exact names. Inserting a column means extending each row at the same position.
    QTest::addColumn<DriveSpec>("spec");
    QTest::addColumn<QString>("capacity");
    QTest::addColumn<QString>("letterCount");
    QTest::addColumn<QString>("standard");
    QTest::addColumn<QString>("interfaceText");
    QTest::addColumn<double>("percent"); // NaN: not a number
    QTest::addColumn<QString>("chooserText");

    DriveSpec sata;
    QTest::newRow("Kavro SATA") << sata << "447.1" << "1" << "ACS-4 | ACS-4 Revision 5"
                                << "SATA/600 | SATA/600" << 25.0 << "Kavro KS570 480GB 447.1GB(C)";

    // Two letters without a separator count as two volumes. An empty minor version is shown as
    // four dashes, so the standard text keeps its two parts.
    DriveSpec nvme;
    nvme.model = QStringLiteral("Kavro KN750 512GB");
    nvme.sizeMb = 488386.0;
    nvme.letters = QStringLiteral("DE");
    nvme.current = nvme.maximum = QStringLiteral("PCIe 3.0 x4");
    nvme.major = QStringLiteral("NVM Express 1.4");
    nvme.minor.clear();
    QTest::newRow("Kavro NVMe, two volumes, no minor version")
        << nvme << "476.9" << "2" << "NVM Express 1.4 | ----" << "PCIe 3.0 x4 | PCIe 3.0 x4" << 25.0
        << "Kavro KN750 512GB 476.9GB(DE)";

    // With both transfer modes empty the interface text is empty too, without a lone separator.
    // 1048576 / 1024 gives exactly 1024.0.
    DriveSpec foreign;
    foreign.model = QStringLiteral("WDC WD10EZEX-08WN4A0");
    foreign.sizeMb = 1048576.0;
    foreign.current.clear();
    foreign.maximum.clear();
    QTest::newRow("foreign, 1 TiB, no transfer modes")
        << foreign << "1024.0" << "1" << "ACS-4 | ACS-4 Revision 5" << "" << 25.0
        << "WDC WD10EZEX-08WN4A0 1024.0GB(C)";

    // A size of zero gives an empty capacity instead of 0.0, so the chooser text keeps its GB with
    // no number before it. One missing transfer mode still leaves the separator, unlike the row
    // above where both are missing.
    DriveSpec zero;
    zero.sizeMb = 0;
    zero.current.clear();
    QTest::newRow("zero size, one transfer mode") << zero << "" << "1" << "ACS-4 | ACS-4 Revision 5"
                                                  << " | SATA/600" << 25.0 << "Kavro KS570 480GB GB(C)";

    // Used and unused are both zero, so the percentage is 0 / 0 and comes out as NaN. The record
    // passes that on, so whoever draws the percentage has to cope with it.
    DriveSpec bare;
    bare.letters.clear();
    bare.used = bare.unused = 0;
    QTest::newRow("no letters, no volumes") << bare << "447.1" << "0" << "ACS-4 | ACS-4 Revision 5"
                                            << "SATA/600 | SATA/600" << double(NAN)
                                            << "Kavro KS570 480GB 447.1GB()";
}

void TestDrivePage::displayRecord()
{
    QFETCH(DriveSpec, spec);
    QFETCH(QString, capacity);
    QFETCH(QString, letterCount);
    QFETCH(QString, standard);
    QFETCH(QString, interfaceText);
    QFETCH(double, percent);
    QFETCH(QString, chooserText);

    // A single conversion supplies the whole record, and the chooser text below is then made from
    // that record and not from the engine data.
    const SSDInfo info = infoOf(spec);
    QCOMPARE(info.capacity, capacity);
    QCOMPARE(info.letterCount, letterCount);
    QCOMPARE(info.diskLetter, spec.letters);
    QCOMPARE(info.standard, standard);
    QCOMPARE(info.interface, interfaceText);
    // Numbers travel through the display record as text, without units; the page adds GB or the
    // degree sign when it shows them.
    QCOMPARE(info.hostWrites, QString::number(spec.hostWrites));
    QCOMPARE(info.health, QString::number(spec.status));
    QCOMPARE(info.temperature, QString::number(spec.temperature));
    QCOMPARE(info.diskId, QStringLiteral("0"));
    // NaN is not equal to anything, itself included, so it needs a check of its own instead of a
    // comparison with the expected value.
    if (std::isnan(percent))
        QVERIFY(std::isnan(info.percent));
    else
        QCOMPARE(info.percent, percent);
    QCOMPARE(ParentWidget::driveItemText(info), chooserText);
}

// The second record holds the values for unknown data and id -1. They must reach the display
// record unchanged, because the page and the gauges recognise them there.
void TestDrivePage::displayRecordsKeepEngineOrderAndAppend()
{
    DriveSpec unknown;
    unknown.hostWrites = -1;
    unknown.temperature = -1000;
    unknown.letters.clear();
    CAtaSmart ata = engineOf({makeRecord(DriveSpec(), 0), makeRecord(unknown, -1)});
    QList<SSDInfo> list;
    ParentWidget::InitAtaInfo(ata, list);
    // The second call on the same list proves that InitAtaInfo() appends and does not clear: two
    // records twice give four entries. A caller that wants a fresh list has to empty it first.
    ParentWidget::InitAtaInfo(ata, list);
    QCOMPARE(list.size(), 4);
    QCOMPARE(list.at(1).diskId, QStringLiteral("-1"));
    QCOMPARE(list.at(1).hostWrites, QStringLiteral("-1"));
    QCOMPARE(list.at(1).temperature, QStringLiteral("-1000"));

    QStringList items{QStringLiteral("kept")};
    // addDriveItems() also appends, so the item that was there before stays in front and the
    // drives follow in list order.
    ParentWidget::addDriveItems(items, list.mid(0, 2));
    QCOMPARE(items, QStringList({"kept", "Kavro KS570 480GB 447.1GB(C)", "Kavro KS570 480GB 447.1GB()"}));
    // The number after diskLetter in the log is the count of letters, here 1 for the single volume
    // C.
    QVERIFY(pelorintest::logSince(0).contains(QStringLiteral("diskLetter:1 interface:SATA/600 | SATA/600 health:1")));
}

// ---------------------------------------------------------------- life

void TestDrivePage::lifeTable_data()
{
    // Sizes are in binary gigabytes, so 447.03 is a 480 GB drive. Life is 100 minus the share of
    // the rated terabytes already written, with the fraction dropped.
    QTest::addColumn<QString>("interfaceText");
    QTest::addColumn<QString>("standard");
    QTest::addColumn<double>("gib");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("hostWrites");
    QTest::addColumn<int>("life");
    QTest::addColumn<QString>("logLine");

    const QString sata = QStringLiteral("SATA/600 | SATA/600");
    const QString gen3 = QStringLiteral("PCIe 3.0 x4 | PCIe 3.0 x4");
    const QString gen4 = QStringLiteral("PCIe 4.0 x4 | PCIe 4.0 x4");
    const QString nvme13 = QStringLiteral("NVM Express 1.3 | ----");
    const QString nvme14 = QStringLiteral("NVM Express 1.4 | ----");
    // 24576 GB are 24 TB. Of 240 TB that is 10 percent, which leaves 90.
    QTest::newRow("SATA 480 GB, Chinese") << sata << "" << 447.03 << 1 << "24576" << 90
                                          << "calc of life 24576|transferMode SATA/600|dTBW=240.00";
    // The same drive has a higher rating in English: 24 of 280 TB is 8.57 percent, and 91.43 is
    // cut to 91.
    QTest::newRow("SATA 480 GB, English") << sata << "" << 447.03 << 0 << "24576" << 91
                                          << "calc of life 24576|transferMode SATA/600|dTBW=280.00";
    // 300000 GB are 292.97 TB, or 122.07 percent of 240. The result stays negative here and is cut
    // towards zero to -22; limiting it to the scale is left to the gauge.
    QTest::newRow("SATA worn beyond rating") << sata << "" << 447.03 << 1 << "300000" << -22
                                             << "calc of life 300000|transferMode SATA/600|dTBW=240.00";
    // A rating is found and logged, but -1 means that the writes are unknown, so life is 0 and not
    // a value just above 100.
    QTest::newRow("SATA unknown host writes") << sata << "" << 447.03 << 1 << "-1" << 0
                                              << "calc of life -1|transferMode SATA/600|dTBW=240.00";
    // A language without ratings gives a rating of 0.00. Life must then be 0, without a division
    // by that zero.
    QTest::newRow("SATA, language 2") << sata << "" << 447.03 << 2 << "24576" << 0
                                      << "calc of life 24576|transferMode SATA/600|dTBW=0.00";
    // This row and the next pin the edge of the largest SATA size class: 1397.0 still has a
    // rating, 1397.01 has none. Zero writes on a rated drive give the full 100.
    QTest::newRow("SATA 1,500 GB upper bound") << sata << "" << 1397.0 << 0 << "0" << 100
                                               << "calc of life 0|transferMode SATA/600|dTBW=840.00";
    QTest::newRow("SATA just past 1,500 GB") << sata << "" << 1397.01 << 0 << "0" << 0
                                             << "calc of life 0|transferMode SATA/600|dTBW=0.00";
    QTest::newRow("SATA 4,000 GB has no SATA rating") << sata << "" << 3725.29 << 0 << "0" << 0
                                                      << "calc of life 0|transferMode SATA/600|dTBW=0.00";
    // On PCIe 3.0 the NVMe version takes part in the choice: 1,000 GB is rated for version 1.3 (50
    // of 500 TB, so 90) but not for 1.4 in the next row.
    QTest::newRow("NVMe 1.3, 1,000 GB") << gen3 << nvme13 << 931.32 << 0 << "51200" << 90
                                        << "calc of life 51200|transferMode PCIe 3.0x4|NVM Epress 1.3|dTBW=500.00";
    QTest::newRow("NVMe 1.4, 1,000 GB: no rating") << gen3 << nvme14 << 931.32 << 0 << "51200" << 0
                                                   << "calc of life 51200|transferMode PCIe 3.0x4|NVM Epress 1.4|dTBW=0.00";
    QTest::newRow("NVMe 1.4, 512 GB") << gen3 << nvme14 << 476.84 << 1 << "30720" << 90
                                      << "calc of life 30720|transferMode PCIe 3.0x4|NVM Epress 1.4|dTBW=300.00";
    // Neither 1.3 nor 1.4, so the log text stops after the transferMode key and its space, with no
    // rating part at all.
    QTest::newRow("NVMe 1.2 on gen 3") << gen3 << "NVM Express 1.2 | ----" << 476.84 << 1 << "30720" << 0
                                       << "calc of life 30720|transferMode ";
    // PCIe 4.0 is chosen by the transfer mode, and the NVMe version does not show up in its log
    // text. 1,024 GB falls outside its rated sizes.
    QTest::newRow("PCIe 4.0, 1,024 GB: no rating") << gen4 << nvme14 << 953.67 << 0 << "0" << 0
                                                   << "calc of life 0|transferMode PCIe 4.0x4|dTBW=0.00";
    // 131072 GB are 128 TB, a tenth of the 1280 TB rating, which leaves 90.
    QTest::newRow("PCIe 4.0, 2,000 GB") << gen4 << nvme14 << 1862.65 << 0 << "131072" << 90
                                        << "calc of life 131072|transferMode PCIe 4.0x4|dTBW=1280.00";
    QTest::newRow("no tier") << "UDMA/133 | UDMA/133" << "" << 447.03 << 0 << "100" << 0
                             << "calc of life 100|transferMode None";
}

void TestDrivePage::lifeTable()
{
    QFETCH(QString, interfaceText);
    QFETCH(QString, standard);
    QFETCH(double, gib);
    QFETCH(int, language);
    QFETCH(QString, hostWrites);
    QFETCH(int, life);
    QFETCH(QString, logLine);

    SSDInfo info;
    info.model = QStringLiteral("Kavro test");
    info.interface = interfaceText;
    info.standard = standard;
    info.hostWrites = hostWrites;
    // The size is passed in megabytes next to the record, whose capacity text stays empty here. So
    // the rating cannot depend on the rounded text that the page displays.
    const lifetime::Result result = lifetime::compute(info, gib * 1024.0, language);
    QCOMPARE(result.life, life);
    // The complete log text is compared, character by character, so a change of wording in
    // lifetime::compute() has to be repeated in the rows.
    QCOMPARE(result.logText, logLine);
}

// Follows the same calculation through the whole page. Here the page decides by the model name
// whether it is made at all, and the language is the English one set by init().
void TestDrivePage::lifeOfTheSelectedDrive_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("hostWrites");
    QTest::addColumn<int>("life");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("maker's drive") << "Kavro KS570 480GB" << 24576 << 91
                                   << "calc of life 24576|transferMode SATA/600|dTBW=280.00";
    // The name check is case-sensitive. A drive that fails it gets life 0 and a log line of its
    // own, instead of the one from the calculation.
    QTest::newRow("lower-case name is not the maker's") << "kavro ks570" << 24576 << 0
                                                        << QStringLiteral("当前设备kavro ks570(C)非卡沃设备，寿命暂且不做计算.");
    QTest::newRow("unknown host writes") << "Kavro KS570 480GB" << -1 << 0
                                         << "calc of life -1|transferMode SATA/600|dTBW=280.00";
}

void TestDrivePage::lifeOfTheSelectedDrive()
{
    QFETCH(QString, model);
    QFETCH(int, hostWrites);
    QFETCH(int, life);
    QFETCH(QString, logLine);
    DriveSpec spec;
    spec.model = model;
    spec.sizeMb = 447.03 * 1024.0;
    spec.hostWrites = hostWrites;
    // The constructor selects the first drive and works out its life, so the values can be read
    // without any further call.
    DriveWidget page(nullptr, engineOf({makeRecord(spec)}), 704, 508);
    QCOMPARE(page.lifeValue, life);
    QCOMPARE(page.lifePanel->value(), double(qMax(life, 0)));
    // Zero stands for unknown in the gauge, so it is shown as a dash and not as 0%.
    QCOMPARE(page.lifePanel->centerText(), life > 0 ? QStringLiteral("%1%").arg(life) : QStringLiteral("-%"));
    QVERIFY(pelorintest::logSince(0).contains(logLine));
}

// ---------------------------------------------------------------- gauges

void TestDrivePage::lifeGauge_data()
{
    QTest::addColumn<int>("life");
    QTest::addColumn<double>("stored");
    QTest::addColumn<QColor>("arc");
    QTest::addColumn<QColor>("ring");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("text");
    // Each band has an arc colour, a lighter ring colour and a picture. The rows sit on both sides
    // of each limit: 41 is green and 40 orange, 11 is orange and 10 red.
    const QColor green(97, 219, 170), greenRing(196, 242, 223);
    const QColor orange(255, 126, 29), orangeRing(255, 219, 191);
    const QColor red(241, 0, 0), redRing(241, 180, 180);
    const QString heart = QStringLiteral(":/image/drive/heart.png");
    const QString yellow = QStringLiteral(":/image/drive/yellowHeart.png");
    const QString redHeart = QStringLiteral(":/image/drive/redHeart.png");
    QTest::newRow("120 is stored as 100") << 120 << 100.0 << green << greenRing << heart << "100%";
    QTest::newRow("100") << 100 << 100.0 << green << greenRing << heart << "100%";
    QTest::newRow("41") << 41 << 41.0 << green << greenRing << heart << "41%";
    QTest::newRow("40") << 40 << 40.0 << orange << orangeRing << yellow << "40%";
    QTest::newRow("11") << 11 << 11.0 << orange << orangeRing << yellow << "11%";
    QTest::newRow("10") << 10 << 10.0 << red << redRing << redHeart << "10%";
    QTest::newRow("1 is a value") << 1 << 1.0 << red << redRing << redHeart << "1%";
    QTest::newRow("0 is unknown") << 0 << 0.0 << red << redRing << redHeart << "-%";
    // A worn-out drive and an unknown one end up the same here: -22 is raised to 0, and 0 is drawn
    // as a dash.
    QTest::newRow("-22 is clamped") << -22 << 0.0 << red << redRing << redHeart << "-%";
}

void TestDrivePage::lifeGauge()
{
    QFETCH(int, life);
    QFETCH(double, stored);
    QFETCH(QColor, arc);
    QFETCH(QColor, ring);
    QFETCH(QString, picture);
    QFETCH(QString, text);

    // Built with one value and moved to the other, so both the constructor
    // and the setter go through the clamp and the bands.
    LifeWidget built(nullptr, life);
    // Starts in the green band, so the rows with orange or red fail if setValue() stores the
    // number but leaves the colours or the picture behind.
    LifeWidget moved(nullptr, 50);
    moved.setValue(life);
    for (LifeWidget *gauge : {&built, &moved}) {
        QCOMPARE(gauge->value(), stored);
        QCOMPARE(gauge->arcColor(), arc);
        QCOMPARE(gauge->ringColor(), ring);
        QCOMPARE(gauge->centerPicture(), picture);
        QCOMPARE(gauge->centerText(), text);
        // Grabbing a widget makes it paint itself, so the drawing code runs for each value
        // although no window is shown.
        QVERIFY(!gauge->grab().isNull());
    }
}

void TestDrivePage::temperatureGauge_data()
{
    QTest::addColumn<QString>("temperature");
    QTest::addColumn<double>("stored");
    QTest::addColumn<QColor>("arc");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("text");
    // There are two bands, with 60 the last blue value and 61 the first orange one. Values are
    // kept within 0 to 100, so -1000 becomes 0 and stays blue.
    const QColor blue(61, 173, 255), orange(255, 126, 29);
    const QString round = QStringLiteral(":/image/drive/round.png");
    const QString yellow = QStringLiteral(":/image/drive/yellowRound.png");
    QTest::newRow("35") << "35" << 35.0 << blue << round << QStringLiteral("35℃");
    QTest::newRow("60") << "60" << 60.0 << blue << round << QStringLiteral("60℃");
    QTest::newRow("61") << "61" << 61.0 << orange << yellow << QStringLiteral("61℃");
    QTest::newRow("130 is clamped") << "130" << 100.0 << orange << yellow << QStringLiteral("100℃");
    QTest::newRow("unknown") << "-1000" << 0.0 << blue << round << QStringLiteral("0℃");
    // Text that is no number counts as 0. Unlike the life gauge, this one shows the zero as a
    // temperature and has no dash for unknown.
    QTest::newRow("not a number") << "warm" << 0.0 << blue << round << QStringLiteral("0℃");
}

void TestDrivePage::temperatureGauge()
{
    QFETCH(QString, temperature);
    QFETCH(double, stored);
    QFETCH(QColor, arc);
    QFETCH(QString, picture);
    QFETCH(QString, text);
    // Starts at 45, which no row expects, so a gauge that ignored the new text would be noticed,
    // also in the rows that end at 0.
    TemperatureWidget gauge(nullptr, 45);
    gauge.setValue(temperature);
    QCOMPARE(gauge.value(), stored);
    QCOMPARE(gauge.arcColor(), arc);
    QCOMPARE(gauge.centerPicture(), picture);
    QCOMPARE(gauge.centerText(), text);
    QVERIFY(!gauge.grab().isNull());
}

void TestDrivePage::gaugeCaptionsFollowTheLanguage()
{
    LifeWidget life(nullptr, 90);
    TemperatureWidget temperature(nullptr, 30);
    QCOMPARE(life.captionLabel->text(), QStringLiteral("Life"));
    QCOMPARE(temperature.captionLabel->text(), QStringLiteral("Temperature"));
    // The icon and caption have fixed places for each language, because the words differ in width.
    // New caption texts need new coordinates here too.
    QCOMPARE(temperature.iconLabel->pos(), QPoint(47, 158));
    QCOMPARE(temperature.captionLabel->pos(), QPoint(73, 164));

    // The new life crosses a band, so the gauge takes the new colours.
    life.onChangedLanguage(1, 30);
    temperature.onChangedLanguage(1, 30);
    QCOMPARE(life.captionLabel->text(), QStringLiteral("寿命"));
    QCOMPARE(life.value(), 30.0);
    QCOMPARE(life.arcColor(), QColor(255, 126, 29));
    QCOMPARE(temperature.captionLabel->text(), QStringLiteral("温度"));
    QCOMPARE(temperature.iconLabel->pos(), QPoint(79, 167));
    QCOMPARE(temperature.captionLabel->pos(), QPoint(109, 172));
    QCOMPARE(temperature.value(), 30.0);

    // Another value keeps the captions and places as they were.
    life.onChangedLanguage(2, 30);
    temperature.onChangedLanguage(2, 30);
    QCOMPARE(life.captionLabel->text(), QStringLiteral("寿命"));
    QCOMPARE(temperature.captionLabel->pos(), QPoint(109, 172));
}

void TestDrivePage::healthPicture_data()
{
    QTest::addColumn<QString>("health");
    QTest::addColumn<QSize>("size");
    // The three known states show a picture of 137 by 137. For an unknown or empty state the label
    // shrinks to nothing but keeps its position, so that a later update needs no new layout.
    QTest::newRow("good") << "1" << QSize(137, 137);
    QTest::newRow("caution") << "2" << QSize(137, 137);
    QTest::newRow("bad") << "3" << QSize(137, 137);
    QTest::newRow("unknown") << "0" << QSize(0, 0);
    QTest::newRow("empty") << "" << QSize(0, 0);
}

void TestDrivePage::healthPicture()
{
    QFETCH(QString, health);
    QFETCH(QSize, size);
    // Starts with a picture on show, so the unknown and empty rows prove that updateHealth() takes
    // it away again.
    HealthWidget panel(nullptr, QStringLiteral("1"));
    QCOMPARE(panel.statusLabel->size(), QSize(137, 137));
    panel.updateHealth(health);
    QCOMPARE(panel.statusLabel->size(), size);
    QCOMPARE(panel.statusLabel->pos(), QPoint(47, 23));
    // Looks at the last log line, so updateHealth() must not log anything after this text.
    QCOMPARE(pelorintest::logSince(0).last(), QStringLiteral("update healthe status:%1").arg(health));
    QCOMPARE(panel.captionLabel->pos(), QPoint(107, 169));
}

// ---------------------------------------------------------------- S.M.A.R.T.

void TestDrivePage::rawValueLayouts_data()
{
    // Vendor and raw8 decide which bytes form the value; mode and base decide how they are
    // written. Mode 0 writes digits in the given base, 1 a decimal number, 2 groups of two bytes
    // and 3 single bytes.
    QTest::addColumn<int>("vendor");
    QTest::addColumn<bool>("raw8");
    QTest::addColumn<SmartAttribute>("entry");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("base");
    QTest::addColumn<QString>("text");

    // Bytes are shown highest first, so 2A 01 becomes 00000000012a, and 1 * 256 + 42 = 298. In
    // modes 1 and 2 the base makes no difference.
    const SmartAttribute plain = attribute(0x09, {0x2A, 0x01, 0, 0, 0, 0});
    QTest::newRow("6 bytes, digits") << 0 << false << plain << 0 << 16 << "00000000012a";
    QTest::newRow("6 bytes, digits, decimal") << 0 << false << plain << 0 << 10 << "298";
    QTest::newRow("6 bytes, number") << 0 << false << plain << 1 << 16 << "298";
    QTest::newRow("6 bytes, number, decimal") << 0 << false << plain << 1 << 10 << "298";
    QTest::newRow("6 bytes, groups") << 0 << false << plain << 2 << 16 << "0 0 298";
    QTest::newRow("6 bytes, groups, decimal") << 0 << false << plain << 2 << 10 << "0 0 298";
    QTest::newRow("6 bytes, single bytes") << 0 << false << plain << 3 << 16 << "0 0 0 0 1 42";

    // Six different bytes reveal a wrong order, which the mostly zero entry above could hide.
    // Reversed they are 1 to 6, and the groups are 1 * 256 + 2 = 258, 3 * 256 + 4 = 772 and 5 *
    // 256 + 6 = 1286.
    const SmartAttribute counting = attribute(0x09, {6, 5, 4, 3, 2, 1});
    QTest::newRow("6 bytes in order, groups") << 0 << false << counting << 2 << 16 << "258 772 1286";
    QTest::newRow("6 bytes in order, single bytes") << 0 << false << counting << 3 << 16 << "1 2 3 4 5 6";

    // NVMe values have seven bytes, with the reserved byte as the highest, so there are 14 digits
    // instead of 12. 0x0131 is 305.
    const SmartAttribute kelvin = attribute(0x02, {0x31, 0x01, 0, 0, 0, 0}, 0, 0, 0);
    QTest::newRow("NVMe, digits") << 19 << false << kelvin << 0 << 16 << "00000000000131";
    QTest::newRow("NVMe, decimal") << 19 << false << kelvin << 0 << 10 << "305";
    // Seven bytes cannot be split into pairs, so the highest stands alone: 7, then 6 * 256 + 5 =
    // 1541, 4 * 256 + 3 = 1027 and 2 * 256 + 1 = 513.
    QTest::newRow("NVMe, groups (odd count)") << 19 << false << attribute(7, {1, 2, 3, 4, 5, 6}, 0, 0, 7) << 2 << 16
                                              << "7 1541 1027 513";

    QTest::newRow("SandForce, 7 bytes") << 7 << false << attribute(0xF1, {0xFF, 0, 0, 0, 0, 0}, 100, 100, 0x01)
                                        << 0 << 16 << "010000000000ff";
    // The eight bytes are the reserved byte, the six raw bytes and the worst value as the lowest.
    // Raw 1 followed by worst 0x64 therefore reads as 0164. Without raw8 the same entry in the
    // next row uses its six raw bytes alone.
    QTest::newRow("JMicron 60x, worst value last") << 4 << true << attribute(0x09, {1, 0, 0, 0, 0, 0}, 100, 0x64, 0)
                                                   << 0 << 16 << "0000000000000164";
    QTest::newRow("JMicron 61x, plain layout") << 4 << false << attribute(0x09, {1, 0, 0, 0, 0, 0}, 100, 0x64, 0)
                                               << 0 << 16 << "000000000001";
    // Here the current and worst values follow the raw bytes: 05 64 64 is 5 * 65536 + 25700 =
    // 353380. Both are 0x64, so the row does not settle which of the two comes first.
    const SmartAttribute indilinx = attribute(0x09, {5, 0, 0, 0, 0, 0}, 0x64, 0x64, 0);
    QTest::newRow("Indilinx, digits") << 3 << true << indilinx << 0 << 16 << "0000000000056464";
    QTest::newRow("Indilinx, decimal") << 3 << true << indilinx << 0 << 10 << "353380";
    QTest::newRow("Indilinx, groups") << 3 << true << indilinx << 2 << 16 << "0 0 5 25700";
    // Eight bytes with the top bit set are a large count, not a negative one.
    const SmartAttribute huge = attribute(0x09, {0x64, 0, 0, 0, 0, 0}, 0, 0x01, 0x80);
    // The bytes 80 00 00 00 00 00 64 01 are 2^63 + 25601. Both decimal forms have to treat the
    // value as unsigned.
    QTest::newRow("8 bytes, top bit set, decimal") << 4 << true << huge << 0 << 10 << "9223372036854801409";
    QTest::newRow("8 bytes, top bit set, number") << 4 << true << huge << 1 << 16 << "9223372036854801409";
}

void TestDrivePage::rawValueLayouts()
{
    QFETCH(int, vendor);
    QFETCH(bool, raw8);
    QFETCH(SmartAttribute, entry);
    QFETCH(int, mode);
    QFETCH(int, base);
    QFETCH(QString, text);
    // bytes() gets just the vendor and the raw8 flag here, so it must not depend on other fields
    // of the record.
    DriveSmartInfo record;
    record.VendorId = vendor;
    record.IsRawValues8 = raw8;
    // The two steps are tested as one: bytes() selects and orders the bytes, then text() writes
    // them. A mistake in either shows up as a wrong text.
    QCOMPARE(rawvalue::text(rawvalue::bytes(record, entry), mode, base), text);
}

void TestDrivePage::smartTableRows()
{
    DriveSmartInfo record = makeRecord(DriveSpec());
    record.Attribute[0] = attribute(0x0C, {0x2A, 0x01, 0, 0, 0, 0});
    // Ids 00 and FF mark entries that are not attributes. They lie between real ones, so the table
    // must skip them and go on, not stop at the first.
    record.Attribute[1] = attribute(0x00, {1});
    record.Attribute[2] = attribute(0xC2, {0x23, 0, 0, 0, 0, 0});
    record.Attribute[3] = attribute(0xFF, {1});
    record.Attribute[4] = attribute(0xAA, {1});
    record.Attribute[5] = attribute(0x05, {9}); // beyond the count
    // Limits the table to the first five entries. Two of those are skipped, which leaves three
    // rows, and the valid id 05 after them must not appear.
    record.AttributeCount = 5;

    // Layout settings outside the known range, 7 and -1, must give the same digits as layout 0. A
    // new dialog is built for each, after the setting is written, since filling the table reads
    // it.
    for (const auto &setting : {QStringLiteral("0"), QStringLiteral("7"), QStringLiteral("-1")}) {
        writeIniString(QStringLiteral("Setting"), QStringLiteral("RawValues"), setting, settingsFilePath());
        SmartDialog dialog(nullptr, engineOf({record}), record.Model);
        const QList<SmartRow> &rows = dialog.shownRows();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0).id, QStringLiteral("0C"));
        QCOMPARE(rows.at(0).name, QStringLiteral("Power Cycle Count"));
        QCOMPARE(rows.at(0).raw, QStringLiteral("00000000012a"));
        QCOMPARE(rows.at(1).id, QStringLiteral("C2"));
        QCOMPARE(rows.at(1).name, QStringLiteral("Temperature"));
        // AA is in neither name table, so the row gets the general name. A missing name must not
        // drop the row.
        QCOMPARE(rows.at(2).id, QStringLiteral("AA"));
        QCOMPARE(rows.at(2).name, QStringLiteral("Vendor Specific"));
        QCOMPARE(dialog.table->rowCount(), 3);
        const auto *raw = qobject_cast<QLabel *>(dialog.table->cellWidget(0, 2));
        QVERIFY(raw);
        // The cells pad their text with leading spaces for the layout, while shownRows() holds the
        // plain value. Code that needs the value should take it from the row and not from the
        // label.
        QCOMPARE(raw->text(), QStringLiteral("      00000000012a"));
        QCOMPARE(qobject_cast<QLabel *>(dialog.table->cellWidget(0, 1))->text(),
                 QStringLiteral("            Power Cycle Count"));
    }
    // The log counts the rows shown, which is 3, and not the attribute count of 5.
    QCOMPARE(pelorintest::logSince(0).last(), QStringLiteral("S.M.A.R.T View Attribute size = 3"));

    // A family section the tables do not have names nothing.
    record.SmartKeyName = QStringLiteral("SmartNoSuchFamily");
    SmartDialog unnamed(nullptr, engineOf({record}), record.Model);
    QCOMPARE(unnamed.shownRows().at(0).name, QStringLiteral("Vendor Specific"));

    // No drive at all: an empty table.
    SmartDialog empty(nullptr, CAtaSmart(), QStringLiteral("none"));
    QVERIFY(empty.shownRows().isEmpty());
    QCOMPARE(empty.table->rowCount(), 0);
}

void TestDrivePage::smartTableBaseMenuAndRefresh()
{
    DriveSmartInfo record = makeRecord(DriveSpec());
    record.Attribute[0] = attribute(0x0C, {0x2A, 0x01, 0, 0, 0, 0});
    record.AttributeCount = 1;
    SmartDialog dialog(nullptr, engineOf({record}), record.Model);
    QCOMPARE(dialog.shownRows().at(0).raw, QStringLiteral("00000000012a"));
    // The menu action changes the base and fills the table again at once: 12a becomes 298.
    dialog.actDecimal->trigger();
    QCOMPARE(dialog.shownBase(), 10);
    QCOMPARE(dialog.shownRows().at(0).raw, QStringLiteral("298"));
    // The row count stays at 1, so a new fill replaces the old rows and does not add to them.
    QCOMPARE(dialog.table->rowCount(), 1);

    // Every fill reads the layout again; the refresh button goes back to
    // hexadecimal.
    writeIniString(QStringLiteral("Setting"), QStringLiteral("RawValues"), QStringLiteral("3"), settingsFilePath());
    dialog.btnRefresh->click();
    QCOMPARE(dialog.shownBase(), 16);
    QCOMPARE(dialog.shownRows().at(0).raw, QStringLiteral("0 0 0 0 1 42"));
    QCOMPARE(dialog.table->rowCount(), 1);
}

void TestDrivePage::smartTableLanguageAndModelLookup()
{
    // Set before the dialog is built, because its texts and positions depend on the language at
    // that time.
    setLanguage(1);
    DriveSpec first;
    first.serial = QStringLiteral("FIRST");
    DriveSpec other;
    other.model = QStringLiteral("Other drive");
    DriveSmartInfo a = makeRecord(other);
    DriveSmartInfo b = makeRecord(first);
    // Has the same model and serial as the record before it but one attribute instead of two, so
    // the row count below also shows which of them was opened.
    DriveSmartInfo c = makeRecord(first);
    b.Attribute[0] = attribute(0x0C, {1});
    b.Attribute[1] = attribute(0xC2, {2});
    b.AttributeCount = 2;
    c.Attribute[0] = attribute(0x0C, {3});
    c.AttributeCount = 1;
    SmartDialog dialog(nullptr, engineOf({a, b, c}), first.model);
    QCOMPARE(dialog.shownDriveIndex(), 1); // the first of the two with that model
    QCOMPARE(dialog.shownRows().size(), 2);
    QCOMPARE(dialog.shownRows().at(0).name, QStringLiteral("通电周期计数"));
    // C2 has a name in the English table alone. The Chinese dialog uses its own general name then
    // and does not borrow the English one.
    QCOMPARE(dialog.shownRows().at(1).name, QStringLiteral("由厂商定义"));
    // The raw value has no leading spaces in Chinese, unlike the six in the English table.
    QCOMPARE(qobject_cast<QLabel *>(dialog.table->cellWidget(0, 2))->text(), QStringLiteral("000000000001"));
    QCOMPARE(dialog.btnRawValues->x(), 361);
    QCOMPARE(dialog.actDecimal->text(), QStringLiteral("10进制"));

    SmartDialog unknownModel(nullptr, engineOf({a, b}), QStringLiteral("no such model"));
    // A model that is not in the list opens the first drive, so the index stays valid as long as
    // there is a drive.
    QCOMPARE(unknownModel.shownDriveIndex(), 0);
}

void TestDrivePage::smartTableShortensLongNames()
{
    setLanguage(1);
    DriveSmartInfo record = makeRecord(DriveSpec());
    record.Attribute[0] = attribute(0xC5, {6});
    record.Attribute[1] = attribute(0x0C, {1});
    record.AttributeCount = 2;
    SmartDialog dialog(nullptr, engineOf({record}), record.Model);
    // The row data keeps the full name; the shortening below concerns the label in the cell alone.
    QCOMPARE(dialog.shownRows().at(0).name, kLongChineseName);

    // Cut to end before the raw-value column, with the whole name at hand.
    const auto *longName = qobject_cast<QLabel *>(dialog.table->cellWidget(0, 1));
    QVERIFY(longName);
    QVERIFY(longName->text().startsWith(QStringLiteral("            当前等待中扇区数")));
    // Character 2026 is the ellipsis, the sign that the text was cut.
    QVERIFY(longName->text().endsWith(QChar(0x2026)));
    QVERIFY(longName->fontMetrics().horizontalAdvance(longName->text()) < dialog.table->columnWidth(1));
    QCOMPARE(longName->toolTip(), kLongChineseName);

    const auto *shortName = qobject_cast<QLabel *>(dialog.table->cellWidget(1, 1));
    QCOMPARE(shortName->text(), QStringLiteral("            通电周期计数"));
    // A name that fits gets no tooltip, since it would just repeat the visible text.
    QVERIFY(shortName->toolTip().isEmpty());
}

// ---------------------------------------------------------------- page

void TestDrivePage::pageWithoutDrives()
{
    DriveWidget page(nullptr, CAtaSmart(), 704, 508);
    QVERIFY(!page.smartButton->isEnabled());
    QCOMPARE(page.driveChooser->count(), 0);
    for (QLabel *label : {page.titleLabel, page.serialValue, page.firmwareValue, page.interfaceValue,
                          page.capacityValue, page.unallocatedValue, page.writtenValue, page.usedValue,
                          page.availableValue})
        QCOMPARE(label->text(), QStringLiteral("UnKnown"));
    QCOMPARE(page.usageBar->value(), 0);
    // With no drive the panels take their unknown state: no health picture, a dash for life and 0
    // for temperature.
    QCOMPARE(page.healthPanel->statusLabel->size(), QSize(0, 0));
    QCOMPARE(page.lifePanel->centerText(), QStringLiteral("-%"));
    QCOMPARE(page.temperaturePanel->value(), 0.0);
    QVERIFY(pelorintest::logSince(0).contains(QStringLiteral("当前设备个数为0")));
    // A press does nothing: no veil, no table.
    page.onClickedBtnSmart();
    QVERIFY(page.findChildren<QDialog *>().isEmpty());
    QVERIFY(!page.overlay);
}

void TestDrivePage::selectionFillsTheDetails()
{
    DriveSpec other;
    other.model = QStringLiteral("Kavro KS570 960GB");
    other.serial = QStringLiteral("KV960");
    other.sizeMb = 894.07 * 1024;
    other.hostWrites = 12345;
    other.unallocated = 10240;
    other.used = 10240;
    other.unused = 20480;
    other.status = 3;
    other.temperature = 61;
    DriveSpec unknown;
    unknown.model = QStringLiteral("Elsewhere SSD");
    unknown.hostWrites = -1;
    unknown.used = 999;
    unknown.unused = 1; // 99.9 percent
    // Three drives with different data, so that each selection has to replace what the one before
    // left in the labels.
    DriveWidget page(nullptr, engineOf({makeRecord(DriveSpec()), makeRecord(other), makeRecord(unknown)}), 704, 508);
    QVERIFY(page.smartButton->isEnabled());
    QCOMPARE(page.driveChooser->count(), 3);
    // The title has model and capacity but no drive letters, unlike the chooser text.
    QCOMPARE(page.titleLabel->text(), QStringLiteral("Kavro KS570 480GB 447.1GB"));

    // The chooser's signal reaches the page directly, so the labels are up to date when this call
    // returns.
    page.driveChooser->setCurrentIndex(1);
    QCOMPARE(page.currentIndex, 1);
    QCOMPARE(page.titleLabel->text(), QStringLiteral("Kavro KS570 960GB 894.1GB"));
    QCOMPARE(page.serialValue->text(), QStringLiteral("KV960"));
    QCOMPARE(page.writtenValue->text(), QStringLiteral("12345GB"));
    QCOMPARE(page.unallocatedValue->text(), QStringLiteral("10.2GB"));
    QCOMPARE(page.usedValue->text(), QStringLiteral("10.0GB"));
    QCOMPARE(page.availableValue->text(), QStringLiteral("20.0GB"));
    QCOMPARE(page.capacityValue->text(), QStringLiteral("894.1GB"));
    // 10240 used of 30720 is 33.3 percent. The bar takes whole numbers and the fraction is
    // dropped, as with 99.9 below, which gives 99: a bar must not look full before the drive is.
    QCOMPARE(page.usageBar->value(), 33);
    QCOMPARE(page.healthPanel->statusLabel->size(), QSize(137, 137));
    // 12345 GB are 12.06 TB, or 2.15 percent of 560. That leaves 97.85, which is cut to 97 and not
    // rounded up.
    QCOMPARE(page.lifePanel->value(), 97.0); // 12345 of 560 TB written
    QCOMPARE(page.temperaturePanel->value(), 61.0);

    page.driveChooser->setCurrentIndex(2);
    // Host writes of -1 become the unknown text, so the bare -1 of the display record is never
    // followed by GB here.
    QCOMPARE(page.writtenValue->text(), QStringLiteral("UnKnown"));
    QCOMPARE(page.usageBar->value(), 99);
    QCOMPARE(page.lifePanel->centerText(), QStringLiteral("-%"));
    // Values stay where the captions end.
    QCOMPARE(page.writtenValue->x(), page.writtenCaption->x() + page.writtenCaption->width());
}

void TestDrivePage::languageChangeRelabelsAndMovesValues()
{
    DriveWidget page(nullptr, engineOf({makeRecord(DriveSpec())}), 704, 508);
    QCOMPARE(page.lifePanel->value(), 91.0);
    // The spy has to exist before the language changes, or it misses the signal. The signal
    // carries the language and the life newly worked out for it.
    QSignalSpy spy(&page, &DriveWidget::sigChangedLanguage);
    const int englishX = page.serialValue->x();

    // Stored first, because onChangedLanguage() takes no argument and reads the language from the
    // settings.
    setLanguage(1);
    page.onChangedLanguage();
    QCOMPARE(page.driveCaptionLabel->text(), QStringLiteral("设备"));
    QCOMPARE(page.serialCaption->text(), QStringLiteral("序列号："));
    QCOMPARE(page.writtenCaption->text(), QStringLiteral("已写入字节总计："));
    QCOMPARE(page.availableCaption->text(), QStringLiteral("可用："));
    QVERIFY(page.serialValue->x() != englishX);
    for (const auto &pair : {qMakePair(page.serialCaption, page.serialValue),
                             qMakePair(page.firmwareCaption, page.firmwareValue),
                             qMakePair(page.interfaceCaption, page.interfaceValue),
                             qMakePair(page.capacityCaption, page.capacityValue),
                             qMakePair(page.unallocatedCaption, page.unallocatedValue),
                             qMakePair(page.writtenCaption, page.writtenValue),
                             qMakePair(page.usedCaption, page.usedValue),
                             qMakePair(page.availableCaption, page.availableValue)}) {
        // The captions change width with the language, so each value has to move to the new end of
        // its caption. A new pair of labels on the page belongs in this list too.
        QCOMPARE(pair.second->x(), pair.first->x() + pair.first->width());
        QCOMPARE(pair.second->y(), pair.first->y());
    }
    QCOMPARE(page.titleLabel->text(), QStringLiteral("Kavro KS570 480GB 447.1GB"));
    // The SATA rating depends on the language: 240 TB in Chinese.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 1);
    // 24 TB of 240 leaves 90, where English gave 91. The life panel below shows that the page
    // passes this value on to it.
    QCOMPARE(spy.at(0).at(1).toInt(), 90);
    QCOMPARE(page.lifePanel->value(), 90.0);
    QCOMPARE(page.healthPanel->captionLabel->text(), QStringLiteral("健康"));
    QCOMPARE(page.temperaturePanel->captionLabel->text(), QStringLiteral("温度"));
}

void TestDrivePage::refreshAfterStartWithoutDrives()
{
    DriveWidget page(nullptr, CAtaSmart(), 704, 508);
    QVERIFY(!page.smartButton->isEnabled());
    // The hand-over just stores the new lists. The widgets are left for refreshDriveList(),
    // because the scan thread makes this call and widgets may be touched in the GUI thread alone.
    page.UpdateDriveInfo(numberedEngine(QStringLiteral("Kavro Fresh"), 2));
    QCOMPARE(page.driveChooser->count(), 0); // the chooser waits for its rebuild
    page.refreshDriveList();
    QVERIFY(page.smartButton->isEnabled());
    QCOMPARE(page.driveChooser->count(), 2);
    QCOMPARE(page.driveChooser->currentIndex(), 0);
    QCOMPARE(page.titleLabel->text(), QStringLiteral("Kavro Fresh 0 100.0GB"));
    QCOMPARE(page.serialValue->text(), QStringLiteral("Kavro Fresh-SN0"));
}

// The scan thread hands lists over again and again while the chooser is
// used; whatever the chooser shows, the page shows that drive.
void TestDrivePage::handOverWhileChooserIsUsed()
{
    // The lists have five and three drives, so row 3 or 4 of one does not exist in the other, and
    // an index used with the wrong list shows up. They are built before the thread starts and stay
    // unchanged while both threads read them.
    const CAtaSmart engines[2] = {numberedEngine(QStringLiteral("Alpha"), 5),
                                  numberedEngine(QStringLiteral("Beta"), 3)};
    DriveWidget page(nullptr, engines[0], 704, 508);
    std::atomic<int> handOvers{0};
    std::atomic<bool> done{false};
    std::unique_ptr<QThread> scanner(QThread::create([&]() {
        // The round limit ends the loop even if nobody sets done. The short sleep leaves the GUI
        // thread room to take the lock between two hand-overs.
        for (int round = 0; !done && round < 4000; ++round) {
            page.UpdateDriveInfo(engines[round % 2]);
            ++handOvers;
            QThread::usleep(50);
        }
    }));
    scanner->start();
    // A failed check returns early; the scanner must not outlive the page.
    struct StopScanner {
        std::atomic<bool> &done;
        QThread &thread;
        ~StopScanner()
        {
            done = true;
            thread.wait();
        }
    } stopScanner{done, *scanner};

    // The fixed seed repeats the same sequence of random numbers in each run; the timing between
    // the threads still varies.
    QRandomGenerator random(8);
    int checked = 0;
    int staleSelections = 0;
    for (int step = 0; step < 3000; ++step) {
        bool staleBefore = false;
        QString titleBefore;
        {
            // State and title are read under the same lock, so no hand-over can come between them.
            // The block ends before the page is used, so that the scanner can continue.
            QMutexLocker lock(&page.driveListMutex);
            staleBefore = page.chooserIsStale();
            titleBefore = page.titleLabel->text();
        }
        if (step % 7 == 0) {
            page.refreshDriveList();
        } else {
            // Picks from -1 to the last row: with five rows bounded(6) gives 0 to 5, less one. -1
            // clears the selection, which the page has to survive too.
            page.driveChooser->setCurrentIndex(random.bounded(page.driveChooser->count() + 1) - 1);
            // Only the rebuild ends a stale chooser, so it is stale still:
            // a pick by its old rows must not show a drive of the new list.
            if (staleBefore) {
                QCOMPARE(page.titleLabel->text(), titleBefore);
                ++staleSelections;
            }
        }
        // The language change writes the labels again, so it is another path that could bring a
        // drive of the new list under an old row. 11 and 7 share no factor, so it meets both
        // rebuilds and picks.
        if (step % 11 == 0)
            page.onChangedLanguage();

        // Held until the end of the step, since a hand-over during the comparisons would replace
        // the list that the labels are compared with.
        QMutexLocker lock(&page.driveListMutex);
        // A stale chooser belongs to a list that is gone, and without a selection there is no
        // drive to compare. The continue also releases the lock.
        if (page.chooserIsStale() || page.driveChooser->currentIndex() < 0)
            continue;
        const int shown = page.driveChooser->currentIndex();
        QCOMPARE(page.currentIndex, shown);
        // A reference into the shared list, valid just while the lock is held.
        const SSDInfo &info = page.ssdInfoList.at(shown);
        QCOMPARE(page.driveChooser->currentText(), ParentWidget::driveItemText(info));
        QCOMPARE(page.titleLabel->text(), QStringLiteral("%1 %2GB").arg(info.model, info.capacity));
        QCOMPARE(page.serialValue->text(), info.serialNumber);
        QCOMPARE(page.temperaturePanel->value(), info.temperature.toDouble());
        ++checked;
    }
    // The thread has to be finished before the final checks, which read the lists without a lock.
    // The helper's destructor repeats both steps later, which does no harm.
    done = true;
    scanner->wait();
    // These three checks make sure that the test really did its work. Without them a run with no
    // hand-overs, or with each step skipped, would pass.
    QVERIFY(handOvers > 10);
    QVERIFY(checked > 100);
    QVERIFY(staleSelections > 10);

    page.refreshDriveList();
    // No more lists arrive now, so one rebuild must bring the chooser and the list together and
    // select the first drive.
    QCOMPARE(page.driveChooser->count(), page.ssdInfoList.size());
    QCOMPARE(page.currentIndex, 0);
}

void TestDrivePage::smartPressOpensTheSelectedDriveAndReleasesTheDialog()
{
    CAtaSmart ata = numberedEngine(QStringLiteral("Kavro Table"), 3);
    for (int i = 0; i < 3; ++i) {
        // The raw value is the drive number plus one, so each drive's table has different
        // contents.
        ata.vars[i].Attribute[0] = attribute(0x0C, {quint8(i + 1)});
        ata.vars[i].AttributeCount = 1;
    }
    DriveWidget page(nullptr, ata, 704, 508);
    page.driveChooser->setCurrentIndex(2);

    QString shownModel;
    int shownIndex = -1;
    // Set up before the press, because the press does not return until the modal dialog is closed,
    // and so the answer has to come from within it.
    pelorintest::ModalAnswer<SmartDialog> answer("S.M.A.R.T. table", [&](SmartDialog *smart) {
        shownModel = smart->model;
        shownIndex = smart->shownDriveIndex();
        const bool dimmed = page.overlay && page.overlay->isVisible();
        // Closed before the check: a failed QVERIFY returns from the lambda, and with the dialog
        // still open the press below would never return.
        smart->close();
        QVERIFY(dimmed);
    });
    page.onClickedBtnSmart();
    QVERIFY2(answer.answered(), answer.missing());
    QCOMPARE(shownModel, QStringLiteral("Kavro Table 2"));
    QCOMPARE(shownIndex, 2);
    // The dialog has to be gone once the press is over, or each press would leave another one
    // under the page.
    QVERIFY(page.findChildren<SmartDialog *>().isEmpty());
    // The veil may go a little later than the dialog, so the event loop runs until the pointer is
    // empty, for two seconds at most.
    QTRY_VERIFY_WITH_TIMEOUT(!page.overlay, 2000);
}

void TestDrivePage::smartPressWaitsForTheRebuild()
{
    DriveWidget page(nullptr, numberedEngine(QStringLiteral("Old"), 2), 704, 508);
    page.driveChooser->setCurrentIndex(1);
    // There is no refreshDriveList() after this on purpose: the gap between hand-over and rebuild
    // is the state under test.
    page.UpdateDriveInfo(numberedEngine(QStringLiteral("New"), 2));
    // The labels still show "Old 1" while the lists hold the new drives:
    // a press now would open a drive the user did not pick.
    bool opened = false;
    // The timer can fire just when an event loop runs. If the press opened a dialog after all,
    // this closes it from inside, and the test fails instead of hanging.
    QTimer::singleShot(0, [&]() {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            opened = true;
            modal->close();
        }
    });
    page.onClickedBtnSmart();
    QVERIFY(!opened);
    QVERIFY(!page.overlay);
    // Runs the pending timer while opened still exists, since the lambda holds a reference to it.
    QCoreApplication::processEvents();
}

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// here, after the class. Without that include the test does not link.
PELORIN_TEST_MAIN(TestDrivePage)
#include "tst_drivepage.moc"
