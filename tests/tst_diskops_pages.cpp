// The migration and erase pages with their dialogs, driven as a user would:
// a migration started from the page of the main window on a small throttled
// machine (bar, times, Refresh, CANCEL, closing the window), both jobs at
// full speed, the result messages in both languages, the drive-number and
// chooser-text guards and the erase button at every rebuild; the drives
// renumbered or held by another process while a job is confirmed, the
// cancel that comes after the copy's last report, and the erase progress
// dialog's reports, end messages and ways to cancel.
#include "app/log.h"
#include "app/messagedialog.h"
#include "app/settings.h"
#include "diskops/dataeraseworker.h"
#include "diskops/datamigrworker.h"
#include "diskops/erasedialog.h"
#include "diskops/erasewidget.h"
#include "diskops/eraseworkdialog.h"
#include "diskops/jobstate.h"
#include "diskops/migrationdialog.h"
#include "diskops/migrationwidget.h"
#include "engine/atasmart.h"
#include "mainwindow/pelorindlg.h"
#include "platform/sim/machine.h"
#include "platform/sim/partitions.h"
#include "platform/sim/storagemodel.h"
#include "tests/support/confirmeddrive.h"
#include "tests/support/machinefixture.h"
#include "tests/support/programrun.h"
#include "tests/support/transportfixture.h"
#include "tests/testmain.h"
#include "tests/tst_diskops_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Both sizes are in sectors of 512 bytes. The target is 8192 sectors larger than the source, so
// its backup partition table belongs at another place, and the tests compare the copied data
// without the tables.
constexpr quint64 kSourceSectors = 16384; // 8 MiB
constexpr quint64 kTargetSectors = 24576; // 12 MiB
// The unit in which copiedChunks compares: 65536 bytes are 128 sectors, so the 8 MiB source has
// 16384 / 128 = 128 chunks.
constexpr int kChunk = 64 * 1024;
// A marker, not a place: no row of dialogLayouts_data expects negative coordinates. dialogLayouts
// checks for it first and then compares edges instead of a fixed position.
constexpr QPoint kEndsAtBar(-1, -1);

// A copy of what a message box showed. The box is closed right after it was read, so the tests
// check this copy long after the dialog has gone.
struct Message {
    QString title;
    QString text;
    int kind = -1;
};

// What a message box was built with (its members are its own).
struct MessageProbe : MessageDialog {
    // The member pointers are formed through MessageProbe, which gives access to inherited members
    // that are not public. Their type is still a pointer to a member of MessageDialog, so they
    // work on any MessageDialog; no MessageProbe object is made and nothing is cast.
    static Message read(MessageDialog *dialog)
    {
        return {dialog->*(&MessageProbe::title), dialog->*(&MessageProbe::text), dialog->*(&MessageProbe::kind)};
    }
};

// Acts on every dialog as it comes up: modal runs block the test, so the
// answers are given from a timer.
class DialogDriver : public QObject
{
public:
    // Called from poll once for each dialog that is not a MessageDialog, while that dialog is on
    // screen. Tests that set it capture their locals by reference, so those locals must outlive
    // the driver's last poll.
    std::function<void(QDialog *)> act;
    // In the order shown and not cleared between the runs of one test: after a migration and an
    // erase, index 0 is the migration's message and index 1 the erase's.
    QList<Message> messages;

    DialogDriver()
    {
        // A modal exec() runs an event loop of its own, which still delivers this timer's events.
        // That is how poll gets to run while the test function is stuck inside a click.
        connect(&m_timer, &QTimer::timeout, this, &DialogDriver::poll);
        m_timer.start(5);
    }

    // By default messages are recorded and closed, and nothing else answered.
    void poll()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            QDialog *dialog = qobject_cast<QDialog *>(widget);
            // The main window is left out by class name, since it would otherwise pass for a
            // dialog to answer. The property keeps a dialog that stays up over many 5 ms ticks
            // from being answered again on each of them.
            if (!dialog || !dialog->isVisible() || dialog->property("driven").toBool()
                || dialog->inherits("PelorinDlg"))
                continue;
            // Marked before act is called, so an event loop started inside act cannot bring the
            // same dialog back here. The mark lives in the dialog itself, so a later dialog at the
            // same address starts without one.
            dialog->setProperty("driven", true);
            if (auto *message = dynamic_cast<MessageDialog *>(dialog)) {
                messages.append(MessageProbe::read(message));
                // The close is queued so that poll has returned before the modal loop ends. With
                // the message as context, the call is dropped if the message is deleted first.
                QTimer::singleShot(0, message, &QWidget::close);
                continue;
            }
            if (act)
                act(dialog);
        }
    }

private:
    QTimer m_timer;
};

using diskopstest::fileHash;

// Waits, far longer than a message takes, until the driver has recorded n
// MessageDialogs, and names the one that never came.
#define QTRY_MESSAGES(driver, n, what)                                                                          \
    do {                                                                                                        \
        QTRY_VERIFY2_WITH_TIMEOUT((driver).messages.size() >= (n),                                             \
                                  qPrintable(QStringLiteral("the MessageDialog of %1 was not shown (%2 of %3)") \
                                                 .arg(QStringLiteral(what))                                     \
                                                 .arg((driver).messages.size())                                 \
                                                 .arg(n)),                                                      \
                                  20000);                                                                       \
        QCOMPARE((driver).messages.size(), (n));                                                                \
    } while (false)

// The open is not checked: a file that cannot be opened yields an empty array, which then differs
// from any image content it is compared with.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Chunks of the target that already hold the source's bytes.
int copiedChunks(const QByteArray &source, const QString &targetPath)
{
    const QByteArray target = readAll(targetPath);
    int copied = 0;
    // Whole chunks only, and no further than the shorter of the two: with the 8 MiB source and the
    // 12 MiB target the loop ends at the source's end, so the result lies between 0 and 128. The
    // target is read once beforehand, so all chunks are judged from one snapshot.
    for (int offset = 0; offset + kChunk <= source.size() && offset + kChunk <= target.size(); offset += kChunk) {
        if (memcmp(source.constData() + offset, target.constData() + offset, kChunk) == 0)
            ++copied;
    }
    return copied;
}

// Stops at the first byte that is not 0. An empty array has no such byte and counts as all zero.
bool allZero(const QString &path)
{
    const QByteArray bytes = readAll(path);
    for (char c : bytes) {
        if (c != 0)
            return false;
    }
    return true;
}

// A drive entry made by hand, without a scan. The default size of 102400 MB is what the pages show
// as 100.0 GB (102400 / 1024).
DriveSmartInfo record(const QString &model, int driveId, const QString &letters, double sizeMb = 102400.0)
{
    DriveSmartInfo r;
    // Must come first: the fields assigned below would otherwise be overwritten by the initial
    // values.
    r.setInitialValues();
    r.PhysicalDriveId = driveId;
    r.Model = model;
    // Derived from the model, so two records of one model share their serial number too. The twins
    // in the erase test therefore differ in nothing but the drive number.
    r.SerialNumber = model + QStringLiteral("-SN");
    r.DiskSizeMb = sizeMb;
    r.DriveLetter = letters;
    r.Interface = QStringLiteral("Serial ATA");
    return r;
}

// The record a scan of the current machine makes of its drive number.
DriveSmartInfo scanned(int number, const QString &letters)
{
    // Reads the identity from the machine in use at this moment. Call it after makeMachine, and
    // before renumber where the page is meant to hold the old numbers.
    const DriveIdentity drive = pelorintest::confirmedDrive(number);
    DriveSmartInfo r = record(drive.model, number, letters, drive.sizeMb);
    // Replaces the serial number that record() made up by the one the machine reports, so that the
    // page confirms a drive the worker can find again.
    r.SerialNumber = drive.serial;
    return r;
}

// Fills the engine's list directly, so nothing is scanned. The order of the records decides the
// chooser positions: the migration page lists all of them, the erase page leaves out the system
// disk, so that for drives 0, 1 and 2 with C: on 0 the erase index 1 is drive 2.
CAtaSmart engineOf(const QVector<DriveSmartInfo> &records)
{
    CAtaSmart ata;
    ata.vars = records;
    return ata;
}

// 0 is English and 1 Chinese; 2 is used as a value outside both. Widgets that already exist keep
// their texts until onChangedLanguage is called. A failed QVERIFY in here leaves this helper, not
// the test that called it, though the test is still marked as failed.
void setLanguage(int language)
{
    QVERIFY(setRegValue("LANG", QByteArray::number(language)));
}

} // namespace

// One object serves all tests, and init runs again before each data row. The job states
// g_migrState and g_eraseState and the workers' settle times are global, so they carry over from
// one test to the next; a test that depends on one sets it first, and one that changes a settle
// time puts it back.
class TestDiskopsPages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void migrationFromTheWindowOnAThrottledMachine();
    void closingTheWindowCancelsTheMigration();
    void closingDuringTheTableRewriteLetsItFinish();
    void bothJobsSucceedAtFullSpeed_data();
    void bothJobsSucceedAtFullSpeed();
    void migrationResultMessages_data();
    void migrationResultMessages();
    void startOnlyWithBothDriveNumbers_data();
    void startOnlyWithBothDriveNumbers();
    void refusedConfirmationStartsNothing();
    void eraseButtonFollowsEveryRebuild();
    void identicalChooserTextsEraseThePagesDrive();
    void eraseRefusesAUsbDrive();
    void eraseCancelShowsTheStopOnceTheWorkerEnds_data();
    void eraseCancelShowsTheStopOnceTheWorkerEnds();
    void eraseProgressReports_data();
    void eraseProgressReports();
    void eraseEndMessages_data();
    void eraseEndMessages();
    void renumberedWhileConfirming_data();
    void renumberedWhileConfirming();
    void cancelAfterTheCopysLastReportDoesNothing();
    void migrationOntoATargetAnotherProcessHolds();
    void reportsCarry0WhileTheCancelFlagIsSet();

    void migrationPageTexts_data();
    void migrationPageTexts();
    void eraseNotesFollowTheLanguage();
    void dialogLayouts_data();
    void dialogLayouts();

private:
    // A machine with a GPT system disk holding C: (every sector between the
    // tables filled), an empty target, an erase drive holding D: and a USB drive; all
    // throttled to bytesPerSecond (0: full speed).
    void makeMachine(qint64 bytesPerSecond);
    // Valid once makeMachine has run in the current test, because that is where m_folder is set.
    QString image(const QString &name) const { return m_folder + QLatin1Char('/') + name; }
    std::unique_ptr<PelorinDlg> newWindow();
    // Confirms the migration dialog and lets messages close themselves.
    void confirmMigrations(DialogDriver &driver);
    // Starts a confirmed migration onto the page's second target.
    void startMigration(MigrationWidget *page, DialogDriver &driver);
    // Walks the erase chain for the page's own choice, consent given.
    void confirmErase(DialogDriver &driver);

    // Rewrites machine.json as another process would after a
    // re-enumeration: the drive of each image named takes the number given,
    // and its volumes go with it.
    void renumber(const QMap<QString, int> &numberOfImage);

    // The log lines written since the test function began.
    QStringList testLog() const { return pelorintest::logSince(m_logStart); }

    // The folder of the last machine that makeMachine set up; init makes its own machine without
    // storing its folder here.
    QString m_folder;
    // The log's size when the current test function or data row began. testLog reads from here, so
    // lines of earlier tests cannot satisfy a check.
    qint64 m_logStart = 0;
};

void TestDiskopsPages::initTestCase()
{
    // Shortens the workers' pause before the end report for the whole process, so that each job in
    // the tests ends soon after its last byte.
    DataMigrWorker::setSettleMsForTests(20);
    DataEraseWorker::setSettleMsForTests(20);
}

void TestDiskopsPages::init()
{
    // The language lives in the machine's registry: each test that makes a
    // machine sets it afterwards.
    pelorintest::useMachine(pelorintest::minimalMachine());
    setLanguage(0);
    // Taken last, so that whatever the machine setup logs does not count as the test's own output.
    m_logStart = pelorintest::logSize();
}

// The order matters: the machine is described and put to use first, which yields the folder; only
// then can the image files be created in it. The language falls back to the new machine's
// registry, so a test that needs Chinese sets it after this call.
void TestDiskopsPages::makeMachine(qint64 bytesPerSecond)
{
    QJsonObject root = pelorintest::minimalMachine();
    const auto drive = [bytesPerSecond](int number, const QString &file, quint64 sectors, const QString &model,
                                        const QString &bus) {
        // The sector count is cast because QJsonValue takes a qint64 but has no constructor for an
        // unsigned 64-bit value. The serial number is the model with "-1" added, unlike the "-SN"
        // of record().
        return QJsonObject{{"number", number},     {"image", file},   {"sectors", qint64(sectors)},
                           {"bus", bus},           {"thin", true},    {"model", model},
                           {"serial", model + "-1"}, {"firmware", "2.1.4.1S"},
                           {"throughput", bytesPerSecond}};
    };
    // The numbers match the positions in the array, so on the migration page the chooser index
    // equals the drive number: index 1 is target.img. On the erase page the system disk is missing
    // and every index is one lower.
    root.insert("drives", QJsonArray{drive(0, "system.img", kSourceSectors, "Kavro KS570 8MB", "sata"),
                                     drive(1, "target.img", kTargetSectors, "Kavro KS570 12MB", "sata"),
                                     drive(2, "spare.img", 8192, "Kavro KS570 4MB", "sata"),
                                     drive(3, "usb.img", 8192, "Kavro USB 4MB", "usb")});
    // C: starts at sector 2048, which is 1 MiB, and is 16384 - 2048 - 34 = 14302 sectors long, so
    // it stays clear of both partition tables. D: starts at 1 MiB of the spare drive and is 3 MiB
    // long, so it ends exactly at the end of that drive's 8192 sectors.
    root.insert("volumes", QJsonArray{QJsonObject{
                               {"letter", "C"},
                               {"fileSystem", "NTFS"},
                               {"totalBytes", qint64(kSourceSectors - 2048 - 34) * 512},
                               {"freeBytes", qint64(1024 * 1024)},
                               {"extents", QJsonArray{QJsonObject{{"disk", 0},
                                                                  {"offset", 2048 * 512},
                                                                  {"length", qint64(kSourceSectors - 2048 - 34) * 512}}}}},
                                      QJsonObject{
                               {"letter", "D"},
                               {"fileSystem", "NTFS"},
                               {"totalBytes", qint64(3 * 1024 * 1024)},
                               {"freeBytes", qint64(1024 * 1024)},
                               {"extents", QJsonArray{QJsonObject{{"disk", 2},
                                                                  {"offset", 1024 * 1024},
                                                                  {"length", qint64(3 * 1024 * 1024)}}}}}});
    m_folder = pelorintest::useMachine(root);

    // Each file gets its drive's full length by a resize, so it reads as zeros without being
    // written; the target is then 24576 * 512 = 12582912 bytes long.
    for (const auto &[name, sectors] : {std::pair<QString, quint64>{"target.img", kTargetSectors},
                                        {"spare.img", 8192}, {"usb.img", 8192}, {"system.img", kSourceSectors}}) {
        QFile file(image(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(qint64(sectors) * 512));
    }
    // First and last sector of the partition: 2048 and 16384 - 34 = 16350. A GPT keeps sectors 0
    // to 33 for the protective MBR, the header and the entries, and the last 33 sectors, here
    // 16351 to 16383, for the backup.
    const sim::GptPartitionSpec data{sim::guidFromString("EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"),
                                     sim::guidFromString("1B2F38D4-5A7E-4C1B-9F0D-6E3A2B1C0D9E"), 2048,
                                     kSourceSectors - 34, QStringLiteral("Basic data partition")};
    // Comes before the fill, which starts behind the primary table and stops before the backup, so
    // both tables stay as written here.
    QVERIFY(sim::writeGptImage(image("system.img"), kSourceSectors,
                               sim::guidFromString("6F1A2B3C-4D5E-4F60-8172-93A4B5C6D7E8"), {data}));
    // Every sector between the two tables carries data, so each copied
    // chunk of the target can be told from one not yet copied.
    QFile system(image("system.img"));
    // ReadWrite keeps the file's content; WriteOnly alone would truncate it and lose the tables
    // just written.
    QVERIFY(system.open(QIODevice::ReadWrite));
    QByteArray sector(512, '\0');
    QByteArray fill;
    // Sectors 34 to 16350, 16317 in all, or 8354304 bytes. The factor is odd, so its 64-bit
    // product differs for each sector number, and no two sectors start with the same eight bytes.
    // The offset i, from 0 to 504, varies the words within a sector.
    for (quint64 lba = 34; lba < kSourceSectors - 33; ++lba) {
        for (int i = 0; i < 512; i += 8)
            qToLittleEndian<quint64>(lba * 0x9E3779B97F4A7C15ull + quint64(i), sector.data() + i);
        fill.append(sector);
    }
    // Byte 17408, the first one behind the primary table. The whole fill is then written in one go
    // and its length compared, so a short write is noticed.
    QVERIFY(system.seek(34 * 512));
    QCOMPARE(system.write(fill), qint64(fill.size()));
    // The spare drive to erase holds data too.
    QFile spare(image("spare.img"));
    QVERIFY(spare.open(QIODevice::ReadWrite));
    // 4 MiB of a byte that is not 0, so allZero is false before an erase and stays false for a
    // drive whose erase was stopped part of the way.
    QVERIFY(spare.write(QByteArray(8192 * 512, '\x5A')) > 0);
}

// The caller owns the window and with it the pages: the page pointers the tests take from it are
// dangling after reset(). Call it once the machine and the language are set.
std::unique_ptr<PelorinDlg> TestDiskopsPages::newWindow()
{
    std::unique_ptr<PelorinDlg> window(new PelorinDlg);
    window->show();
    return window;
}

// Replaces whatever act was set before. The click is queued, so poll has returned by the time the
// confirmation closes.
void TestDiskopsPages::confirmMigrations(DialogDriver &driver)
{
    driver.act = [](QDialog *dialog) {
        if (auto *confirm = dynamic_cast<MigrationDialog *>(dialog))
            QTimer::singleShot(0, confirm->yesButton, &QPushButton::click);
    };
}

// Returns when the confirmation has been answered, while the copy is still running on its own
// thread. Callers therefore wait for progress or a message afterwards.
void TestDiskopsPages::startMigration(MigrationWidget *page, DialogDriver &driver)
{
    page->targetChooser->setCurrentIndex(1);
    confirmMigrations(driver);
    page->startButton->click();
}

// Two dialogs follow each other, and each is answered when it comes up: the chooser is put on the
// index the page handed over, then the box is ticked before Yes, which without the tick only asks
// for the consent. The progress dialog is left alone.
void TestDiskopsPages::confirmErase(DialogDriver &driver)
{
    driver.act = [](QDialog *dialog) {
        if (auto *confirm = qobject_cast<EraseDialog *>(dialog)) {
            confirm->driveChooser->setCurrentIndex(confirm->selectedIndex);
            QTimer::singleShot(0, confirm->okButton, &QPushButton::click);
        } else if (auto *consent = qobject_cast<EraseDataDialog *>(dialog)) {
            consent->consentBox->setChecked(true);
            QTimer::singleShot(0, consent->yesButton, &QPushButton::click);
        }
    };
}

// The map must be a permutation of the numbers it touches, as in target.img to 2 and spare.img to
// 1; otherwise two drives would share a number.
void TestDiskopsPages::renumber(const QMap<QString, int> &numberOfImage)
{
    // Under the machine file's lock, as every writer of it takes it.
    QVERIFY(sim::Machine::instance().update([&](QJsonObject &root) {
        // Collects old number to new number over all drives before any volume is changed. With a
        // swap of 1 and 2, D: on disk 2 is then looked up once and lands on 1; changing the
        // volumes drive by drive could send it back to 2.
        QMap<int, int> moved;
        QJsonArray drives = root.value("drives").toArray();
        for (int i = 0; i < drives.size(); ++i) {
            // A copy of the array's element, as are the volume and the extent below. Each has to
            // be put back with replace or insert for the change to reach root.
            QJsonObject drive = drives.at(i).toObject();
            const QString name = drive.value("image").toString();
            if (!numberOfImage.contains(name))
                continue;
            moved.insert(drive.value("number").toInt(), numberOfImage.value(name));
            drive.insert("number", numberOfImage.value(name));
            drives.replace(i, drive);
        }
        root.insert("drives", drives);
        QJsonArray volumes = root.value("volumes").toArray();
        for (int i = 0; i < volumes.size(); ++i) {
            QJsonObject volume = volumes.at(i).toObject();
            QJsonArray extents = volume.value("extents").toArray();
            for (int e = 0; e < extents.size(); ++e) {
                QJsonObject extent = extents.at(e).toObject();
                const int disk = extent.value("disk").toInt();
                // A disk that did not move is not in the map and keeps its number through the
                // default value.
                extent.insert("disk", moved.value(disk, disk));
                extents.replace(e, extent);
            }
            volume.insert("extents", extents);
            volumes.replace(i, volume);
        }
        root.insert("volumes", volumes);
    }));
    // The layer sees the new numbers (not the fixture's mistake later).
    for (auto it = numberOfImage.begin(); it != numberOfImage.end(); ++it) {
        // Each new number must lead to the image that was meant to get it. Without this check a
        // test could pass because the renumbering never took effect.
        sim::DriveSpec spec;
        QVERIFY(sim::findDrive(it.value(), &spec));
        QVERIFY2(spec.imagePath.endsWith(QLatin1Char('/') + it.key()), qPrintable(spec.imagePath));
    }
}

// ---------------------------------------------------------------- migration

void TestDiskopsPages::migrationFromTheWindowOnAThrottledMachine()
{
    // The throttle makes the copy of 8 MiB last long enough to look at the page, read the target
    // twice and cancel in the middle.
    makeMachine(8 * 1024 * 1024);
    const QByteArray source = readAll(image("system.img"));
    auto window = newWindow();
    MigrationWidget *page = window->m_migrationWidget;
    window->m_pageButtons[1]->click();
    // All four drives are offered as targets, the system disk among them, so index 1 chosen below
    // is target.img.
    QCOMPARE(page->targetChooser->count(), 4);
    QCOMPARE(page->sourceModelLabel->text(), QStringLiteral("Kavro KS570 8MB"));
    page->targetChooser->setCurrentIndex(1);

    DialogDriver driver;
    confirmMigrations(driver);
    // Sets rather than lists: the watch timer samples every 10 ms and many samples are equal,
    // while the checks at the end ask how many different values were shown.
    QSet<int> barValues;
    QSet<QString> elapsedTexts;
    QSet<QString> remainingTexts;
    bool refreshSeenOn = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&]() {
        // Samples taken before the start or after the end would add the idle page's values and an
        // enabled Refresh button, which say nothing about the run.
        if (page->m_runState != MigrationWidget::Running)
            return;
        barValues.insert(page->progressBar->value());
        elapsedTexts.insert(page->elapsedLabel->text());
        remainingTexts.insert(page->remainingLabel->text());
        // Once true it stays true, so a single sample with Refresh enabled during the run makes
        // the test fail at the end.
        refreshSeenOn = refreshSeenOn || window->m_btnRefresh->isEnabled();
    });
    watch.start(10);

    page->startButton->click();
    // Waits in an event loop, so the queued progress reports, the watch timer and the driver all
    // get their turn. At 40 percent a good part of the target is written and a good part is still
    // to come.
    QTRY_VERIFY_WITH_TIMEOUT(page->progressBar->value() >= 40, 20000);
    QVERIFY(!window->m_btnRefresh->isEnabled());
    QVERIFY(page->cancelButton->isEnabled());
    QVERIFY(!page->startButton->isEnabled());
    QVERIFY(!page->targetChooser->isEnabled());
    QCOMPARE(page->progressCaption->text(), QStringLiteral("Migrating:"));

    // The cancel holds the GUI thread until the loop has seen it: once the
    // click has returned, no further chunk reaches the target. (Counting
    // before the click would race the copy on a loaded machine.)
    const int before = copiedChunks(source, image("target.img"));
    // Returns after the worker's thread has ended, which the check of m_migThread below relies on.
    page->cancelButton->click();
    const int after = copiedChunks(source, image("target.img"));
    // Time enough for a copy that was still running to add chunks: later would then exceed after.
    QTest::qWait(300);
    const int later = copiedChunks(source, image("target.img"));
    QVERIFY2(before > 0 && later <= after,
             qPrintable(QStringLiteral("%1 -> %2 -> %3").arg(before).arg(after).arg(later)));
    QVERIFY(!page->m_migThread);

    QTRY_VERIFY(window->m_btnRefresh->isEnabled());
    // The count must be exactly 1, so the stop is shown once although both the page and the worker
    // report -11.
    QTRY_MESSAGES(driver, 1, "the migration's stop");
    QCOMPARE(driver.messages.at(0).kind, int(MSG_MIGR_STOPPED));
    QCOMPARE(driver.messages.at(0).text, QStringLiteral("You will terminate the system\ndata migration."));
    QCOMPARE(driver.messages.at(0).title, QStringLiteral("Data Migration"));
    // The worker's own -11 comes after the page's message and shows none.
    QTRY_VERIFY(testLog().contains(QStringLiteral("Data migration progress value = -11")));
    // Two log lines with two sources: this one is written for the click on CANCEL, the one above
    // for the worker's end report.
    QVERIFY(testLog().contains(QStringLiteral("cancel migration progress value = -11")));
    // Ten ticks of the driver, in which a second message would have been recorded.
    QTest::qWait(50);
    QCOMPARE(driver.messages.size(), 1);

    QVERIFY(!refreshSeenOn);
    QVERIFY2(barValues.size() > 3, qPrintable(QString::number(barValues.size())));
    // The first second of the run shows all zeros; the set must hold this text and at least one
    // more, which shows that the clock both started at 0 and moved on.
    QVERIFY(elapsedTexts.contains(QStringLiteral("Elapsed Time:00: 00: 00")));
    QVERIFY2(elapsedTexts.size() > 1, qPrintable(QStringList(elapsedTexts.values()).join('|')));
    QVERIFY2(remainingTexts.size() > 1, qPrintable(QStringList(remainingTexts.values()).join('|')));

    // From here on the page must be back in its idle state: bar at 0, START and the chooser on,
    // CANCEL off and the times hidden, so that another migration can be started.
    QCOMPARE(page->progressBar->value(), 0);
    QVERIFY(page->startButton->isEnabled());
    QVERIFY(!page->cancelButton->isEnabled());
    QVERIFY(page->targetChooser->isEnabled());
    QVERIFY(page->elapsedLabel->isHidden());
    QCOMPARE(page->progressCaption->text(), QStringLiteral("Progress:"));
    QCOMPARE(readAll(image("system.img")), source);
    QTRY_VERIFY(!page->m_migWorker);
}

// Closing the window takes the same way out as CANCEL. The source is compared by its hash, since
// here no single chunks need to be told apart.
void TestDiskopsPages::closingTheWindowCancelsTheMigration()
{
    makeMachine(8 * 1024 * 1024);
    const QByteArray sourceHash = fileHash(image("system.img"));
    auto window = newWindow();
    MigrationWidget *page = window->m_migrationWidget;
    DialogDriver driver;
    startMigration(page, driver);
    // Ten percent proves that the copy loop is running, so the close has something to cancel.
    QTRY_VERIFY_WITH_TIMEOUT(page->progressBar->value() >= 10, 20000);

    window->close();
    QVERIFY(!window->isVisible());
    // Checked without waiting: close() must not return while the worker's thread still runs,
    // because the window and its pages may be destroyed next.
    QVERIFY(!page->m_migThread);
    QVERIFY(jobCancelled(g_migrState));
    QTRY_VERIFY(testLog().contains(QStringLiteral("Data migration progress value = -11")));
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(driver.messages.at(0).kind, int(MSG_MIGR_STOPPED));
    QCOMPARE(fileHash(image("system.img")), sourceHash);
    // Locals are destroyed in reverse order, which would end the driver before the window.
    // Destroying the window here keeps the driver at work for any dialog that still comes up.
    window.reset();
}

void TestDiskopsPages::closingDuringTheTableRewriteLetsItFinish()
{
    makeMachine(0);
    const QByteArray source = readAll(image("system.img"));
    // The pause before the success report keeps the job past the copy's
    // 100 long enough to close the window in it.
    DataMigrWorker::setSettleMsForTests(400);
    auto window = newWindow();
    MigrationWidget *page = window->m_migrationWidget;
    DialogDriver driver;
    startMigration(page, driver);
    // Finishing begins with the copy's report of 100 and lasts until the result arrives. In this
    // state CANCEL is off, but Refresh stays off as well, since the job is still writing.
    QTRY_VERIFY_WITH_TIMEOUT(page->m_runState == MigrationWidget::Finishing, 20000);
    QCOMPARE(page->progressBar->value(), 100);
    QVERIFY(!page->cancelButton->isEnabled());
    QVERIFY(!window->m_btnRefresh->isEnabled());
    QVERIFY(driver.messages.isEmpty());

    window->close();
    // The settle time is global, so it goes back to the value of initTestCase before the next test
    // starts a job.
    DataMigrWorker::setSettleMsForTests(20);
    // The close waited for the job instead of cancelling it: the thread is gone, and the success
    // message and the log below show that it ran to its end.
    QVERIFY(!page->m_migThread);
    QTRY_MESSAGES(driver, 1, "the migration's success");
    QCOMPARE(driver.messages.at(0).kind, int(MSG_MIGR_DONE));
    const QStringList log = testLog();
    QVERIFY(log.contains(QStringLiteral("Data migration progress value = 100")));
    QVERIFY(!log.contains(QStringLiteral("Data migration progress value = -11")));
    const QByteArray target = readAll(image("target.img"));
    // 16384 - 67 = 16317 sectors from sector 34 on, everything between the two tables. The tables
    // themselves are left out of the comparison because the target gets its own, fitted to its
    // larger size.
    QCOMPARE(target.mid(34 * 512, int(kSourceSectors - 67) * 512), source.mid(34 * 512, int(kSourceSectors - 67) * 512));
    // The rebuilt table: a protective MBR and a primary header.
    QCOMPARE(target.mid(510, 2), QByteArray("\x55\xAA", 2));
    // The header of a GPT starts at sector 1, byte 512, with this signature. The two bytes checked
    // above end the MBR in sector 0.
    QCOMPARE(target.mid(512, 8), QByteArray("EFI PART"));
    window.reset();
}

// The texts are compared character by character, with their line breaks, spaces and markup, so a
// change of wording in the program has to be repeated here.
void TestDiskopsPages::bothJobsSucceedAtFullSpeed_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("migrationTitle");
    QTest::addColumn<QString>("migrationText");
    QTest::addColumn<QString>("eraseTitle");
    QTest::addColumn<QString>("eraseText");
    QTest::newRow("English") << 0 << QStringLiteral("Data Migration")
                             << QStringLiteral("Complete.\nPlease shut down the computer and remove the\nsource disk "
                                               "first, and replace the source disk \nwith the target disk to start "
                                               "the computer.\nIf you want to use the source disk as a data disk,\n"
                                               "login to BIOS and set the target disk as the default\nboot disk. "
                                               "Click the \"Help\" for details.")
                             << QStringLiteral("Data Erasing")
                             << QStringLiteral("The data erasure operation succeeded,\nmay required to be "
                                               "repartitioned or the\npartition may required to be reformatted\n"
                                               "before it can be used again. ");
    QTest::newRow("Chinese") << 1 << QStringLiteral("数据迁移")
                             << QStringLiteral("<p style='line-height:30px; width:100% ; white-space: pre-wrap; '>"
                                               "系统数据迁移完成，请关闭电脑并先擦除源\n磁盘，用目标磁盘替换源磁盘进行电脑启动。\n"
                                               "如源磁盘要继续作为数据盘使用，可进入BIOS\n设置目标磁盘未默认启动盘（详细操作见说\n明书）。</p>")
                             << QStringLiteral("数据擦除")
                             << QStringLiteral("数据擦除操作成功，请重新分区及\n格式化以继续使用该磁盘或分区。");
}

void TestDiskopsPages::bothJobsSucceedAtFullSpeed()
{
    QFETCH(int, language);
    QFETCH(QString, migrationTitle);
    QFETCH(QString, migrationText);
    QFETCH(QString, eraseTitle);
    QFETCH(QString, eraseText);
    makeMachine(0);
    // After makeMachine, which puts a new registry in place, and before the window, which takes
    // its texts from it.
    setLanguage(language);
    const QByteArray source = readAll(image("system.img"));
    auto window = newWindow();
    MigrationWidget *migration = window->m_migrationWidget;
    DialogDriver driver;
    startMigration(migration, driver);
    QTRY_MESSAGES(driver, 1, "the migration's success");
    QCOMPARE(driver.messages.at(0).kind, int(MSG_MIGR_DONE));
    QCOMPARE(driver.messages.at(0).title, migrationTitle);
    QCOMPARE(driver.messages.at(0).text, migrationText);
    // The message can come before the thread has been cleaned up, so this is waited for while the
    // message itself has already been counted.
    QTRY_VERIFY(!migration->m_migThread);
    QCOMPARE(migration->progressBar->value(), 100);
    QVERIFY(migration->startButton->isEnabled());
    // A button that has been through a run wears idleLook; one whose confirmation was refused goes
    // back to baseLook.
    QCOMPARE(migration->startButton->styleSheet(), migration->idleLook());
    QVERIFY(!migration->cancelButton->isEnabled());
    QVERIFY(window->m_btnRefresh->isEnabled());
    QVERIFY(testLog().contains(QStringLiteral("Data migration progress value = 100")));
    // The confirmation and the message went with their runs.
    QVERIFY(migration->findChildren<QDialog *>().isEmpty());
    // The copy itself: the whole source lies on the target but the tables.
    const QByteArray target = readAll(image("target.img"));
    // Same range as in the other tests: 16317 sectors from sector 34 on, compared in full, so a
    // single chunk missing or misplaced fails the test.
    QCOMPARE(target.mid(34 * 512, int(kSourceSectors - 67) * 512), source.mid(34 * 512, int(kSourceSectors - 67) * 512));
    QCOMPARE(readAll(image("system.img")), source);

    // The spare drive erased from its page.
    window->m_pageButtons[3]->click();
    EraseWidget *erase = window->m_eraseWidget;
    // Four drives less the system disk, in the order target, spare, USB; index 1 is therefore the
    // spare drive, number 2.
    QCOMPARE(erase->driveChooser->count(), 3);
    erase->driveChooser->setCurrentIndex(1);
    // 4 MiB are about 0.004 GB, which the one decimal of the text turns into 0.0.
    QCOMPARE(erase->selectedDriveText, QStringLiteral("Kavro KS570 4MB 0.0GB(D:)"));
    confirmErase(driver);
    erase->eraseButton->click();
    // The same driver goes on counting from the migration, so the erase's message is the second
    // one.
    QTRY_MESSAGES(driver, 2, "the erase's success");
    QCOMPARE(driver.messages.at(1).kind, int(MSG_ERASE_DONE));
    QCOMPARE(driver.messages.at(1).title, eraseTitle);
    QCOMPARE(driver.messages.at(1).text, eraseText);
    QVERIFY(allZero(image("spare.img")));
    // A thin image keeps (almost) no blocks for its zeros.
    struct stat info = {};
    QCOMPARE(::stat(QFile::encodeName(image("spare.img")).constData(), &info), 0);
    // st_blocks counts units of 512 bytes. The 4 MiB of zeros would take 8192 of them if they were
    // stored; 64 KiB, or 128 units, is allowed for what the file system keeps anyway.
    QVERIFY2(qint64(info.st_blocks) * 512 <= 64 * 1024, qPrintable(QString::number(info.st_blocks)));
    // The erased drive's volume is gone at the next Refresh.
    window->m_btnRefresh->click();
    // The scan runs beside the GUI, so the chooser can be read only after m_scanRunning has been
    // cleared.
    QTRY_VERIFY_WITH_TIMEOUT(!window->m_scanRunning, 20000);
    QTRY_VERIFY(erase->driveChooser->findText(QStringLiteral("Kavro KS570 4MB 0.0GB()")) >= 0);
    // Both texts are looked up, as the entry with the letter has to be replaced and not joined by
    // a second one.
    QCOMPARE(erase->driveChooser->findText(QStringLiteral("Kavro KS570 4MB 0.0GB(D:)")), -1);
    // The chain is gone with its run, the idle erase thread with it.
    QVERIFY(!erase->lastEraseDialog);
    // Deleted from the event loop and not on the spot, hence the wait.
    QTRY_VERIFY2(window->findChildren<EraseDialog *>().isEmpty(), "an EraseDialog outlived its run");
    const QWidgetList windows = QApplication::topLevelWidgets();
    QVERIFY(std::none_of(windows.begin(), windows.end(), [](QWidget *w) {
        return qobject_cast<EraseDataDialog *>(w) || qobject_cast<EraseWorkDialog *>(w);
    }));
    window.reset();
}

// -14 and -13 share one kind of message but have different texts, while -9 and -15 share both kind
// and text, which is covered once in each language.
void TestDiskopsPages::migrationResultMessages_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("-14 en") << 0 << -14 << int(MSG_MIGR_TARGET)
                            << QStringLiteral("Target device is offline, please set it\nonline!");
    QTest::newRow("-14 zh") << 1 << -14 << int(MSG_MIGR_TARGET)
                            << QStringLiteral("目标磁盘无法写入，可能处于脱机\n状态，请设置磁盘联机！");
    QTest::newRow("-13 en") << 0 << -13 << int(MSG_MIGR_TARGET)
                            << QStringLiteral("Target disk capacity is less than the\ncapacity of the source disk "
                                              "system\npartition,exchange a bigger capacity\nSSD to finish the migration!");
    QTest::newRow("-13 zh") << 1 << -13 << int(MSG_MIGR_TARGET)
                            << QStringLiteral("磁盘容量不足，目标磁盘容量必须大于源\n磁盘系统分区的容量，请更换较大容量的\n固态硬盘(SSD)完成系统数据迁移!");
    QTest::newRow("-11 en") << 0 << -11 << int(MSG_MIGR_STOPPED)
                            << QStringLiteral("You will terminate the system\ndata migration.");
    QTest::newRow("-11 zh") << 1 << -11 << int(MSG_MIGR_STOPPED) << QStringLiteral("用户已终止当前系统数据迁移。");
    QTest::newRow("-5 en") << 0 << -5 << int(MSG_MIGR_BUSY)
                           << QStringLiteral("System migration failed, may be\noccupied,please unplug the device\nto try again.");
    QTest::newRow("-5 zh") << 1 << -5 << int(MSG_MIGR_BUSY)
                           << QStringLiteral("系统迁移失败，磁盘可能被占用,请拔插\n设备重试。");
    QTest::newRow("-9 en") << 0 << -9 << int(MSG_MIGR_FAILED) << QStringLiteral("System migration failed.");
    QTest::newRow("-15 zh") << 1 << -15 << int(MSG_MIGR_FAILED) << QStringLiteral("系统迁移失败。");
}

// No worker and no thread exist here. The page's report handlers are called directly, so each
// effect can be checked on the next line without waiting.
void TestDiskopsPages::migrationResultMessages()
{
    QFETCH(int, language);
    QFETCH(int, code);
    QFETCH(int, kind);
    QFETCH(QString, text);
    pelorintest::useMachine(pelorintest::minimalMachine());
    setLanguage(language);
    MigrationWidget page(nullptr, engineOf({record("Kavro KS570 480GB", 0, "C"), record("Kavro KS570 960GB", 1, "")}),
                         704, 508);
    // The signal carries true when a run begins and false when it has ended, so false is the value
    // that makes Refresh usable again.
    QSignalSpy refresh(&page, &MigrationWidget::setEnableRefresh);
    DialogDriver driver;
    // A run that has copied everything: the end report alone decides.
    page.m_runState = MigrationWidget::Running;
    // Elapsed time, remaining time and percentage. The 100 turns CANCEL off and fills the bar, but
    // shows no message, because the job may still fail after the copy.
    page.progressCode(10, 5, 100);
    QVERIFY(!page.cancelButton->isEnabled());
    QCOMPARE(page.progressBar->value(), 100);
    QVERIFY(driver.messages.isEmpty());
    // Returns when the message has been closed: the box runs its own event loop, in which the
    // driver's timer reads and closes it.
    page.resultCode(code);
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(driver.messages.at(0).kind, kind);
    QCOMPARE(driver.messages.at(0).text, text);
    QCOMPARE(driver.messages.at(0).title, langText(language, QStringLiteral("数据迁移"), QStringLiteral("Data Migration")));
    QVERIFY(testLog().contains(QStringLiteral("Data migration progress value = %1").arg(code)));
    QCOMPARE(page.progressBar->value(), 0);
    QVERIFY(page.startButton->isEnabled());
    QCOMPARE(refresh.count(), 1);
    QCOMPARE(refresh.at(0).at(0).toBool(), false);
    // A late report of a run that has ended changes nothing.
    page.progressCode(10, 5, 40);
    QCOMPARE(page.progressBar->value(), 0);
    QVERIFY(!page.cancelButton->isEnabled());
}

// Each row breaks one condition for a start. -1 stands for a drive without a number, a list
// without the letter C gives no source at all and an empty ID in the log, and 65536 is one more
// than 16 bits can hold. Source and target on one drive get a message of their own.
void TestDiskopsPages::startOnlyWithBothDriveNumbers_data()
{
    QTest::addColumn<int>("systemId");
    QTest::addColumn<QString>("systemLetters");
    QTest::addColumn<int>("targetId");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("target without a number") << 0 << QStringLiteral("C") << -1 << int(MSG_MIGR_FAILED)
                                             << QStringLiteral("srcDisk ID = 0, dstDisk ID = -1");
    QTest::newRow("source without a number") << -1 << QStringLiteral("C") << 1 << int(MSG_MIGR_FAILED)
                                             << QStringLiteral("srcDisk ID = -1, dstDisk ID = 1");
    QTest::newRow("no system disk in the list") << 0 << QStringLiteral("D") << 1 << int(MSG_MIGR_FAILED)
                                                << QStringLiteral("srcDisk ID = , dstDisk ID = 1");
    QTest::newRow("number past 16 bits") << 0 << QStringLiteral("C") << 65536 << int(MSG_MIGR_FAILED)
                                         << QStringLiteral("srcDisk ID = 0, dstDisk ID = 65536");
    QTest::newRow("same drive") << 3 << QStringLiteral("C") << 3 << int(MSG_MIGR_SAME_DISK)
                                << QStringLiteral("srcDisk ID = 3, dstDisk ID = 3");
}

void TestDiskopsPages::startOnlyWithBothDriveNumbers()
{
    QFETCH(int, systemId);
    QFETCH(QString, systemLetters);
    QFETCH(int, targetId);
    QFETCH(int, kind);
    QFETCH(QString, logLine);
    pelorintest::useMachine(pelorintest::minimalMachine());
    MigrationWidget page(nullptr,
                         engineOf({record("Kavro KS570 480GB", systemId, systemLetters),
                                   record("Kavro RAID member", targetId, "")}),
                         704, 508);
    page.targetChooser->setCurrentIndex(1);
    // The state as earlier tests left it. It is compared after the click, as a start that was
    // turned down must not touch it.
    const quint32 state = g_migrState.load();
    DialogDriver driver;
    bool confirmationShown = false;
    // Any confirmation is rejected at once, so if one came up against the rule, the test would
    // fail on the flag and not hang in a modal loop.
    driver.act = [&](QDialog *dialog) {
        confirmationShown = confirmationShown || dynamic_cast<MigrationDialog *>(dialog);
        dialog->reject();
    };
    page.startButton->click();
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(driver.messages.at(0).kind, kind);
    QVERIFY(testLog().contains(logLine));
    QVERIFY(!confirmationShown);
    QVERIFY(!page.m_migThread);
    QVERIFY(page.startButton->isEnabled());
    QCOMPARE(g_migrState.load(), state);
}

// Covers a refusal by the user: the page goes back to how it was, and nothing outside the page
// notices.
void TestDiskopsPages::refusedConfirmationStartsNothing()
{
    // Two entries hold the system letter: the model is the first's, the
    // letters and the size the last's.
    MigrationWidget page(nullptr,
                         engineOf({record("Kavro First", 0, "C"), record("Kavro Second", 1, "CE", 204800.0),
                                   record("Kavro Target", 2, "")}),
                         704, 508);
    QCOMPARE(page.sourceModelLabel->text(), QStringLiteral("Kavro First"));
    QCOMPARE(page.sourceLettersLabel->text(), QStringLiteral("(CE)"));
    // 204800 MB / 1024 = 200.0 GB, the size of the second record; the first record has 102400 MB
    // and would show 100.0 GB.
    QCOMPARE(page.sourceCapacityLabel->text(), QStringLiteral("200.0 GB"));

    page.targetChooser->setCurrentIndex(2);
    // A known value that a start would replace, so the check at the end can tell that no job was
    // begun.
    g_migrState = JOB_DONE;
    QSignalSpy refresh(&page, &MigrationWidget::setEnableRefresh);
    DialogDriver driver;
    bool startWasOff = false;
    driver.act = [&](QDialog *dialog) {
        if (auto *confirm = dynamic_cast<MigrationDialog *>(dialog)) {
            // Read while the confirmation is open: START is already off and in its busy look,
            // which keeps a second click from starting another run behind the dialog.
            startWasOff = !page.startButton->isEnabled() && page.startButton->styleSheet() == page.busyLook();
            QTimer::singleShot(0, confirm->noButton, &QPushButton::click);
        }
    };
    page.startButton->click();
    QVERIFY(startWasOff);
    QVERIFY(page.startButton->isEnabled());
    QCOMPARE(page.startButton->styleSheet(), page.baseLook());
    QVERIFY(!page.cancelButton->isEnabled());
    QVERIFY(!page.m_migThread);
    QCOMPARE(g_migrState.load(), quint32(JOB_DONE));
    // Refresh is locked when a job really starts, not when the question is asked; after a No there
    // is nothing to unlock, so the signal is not sent at all.
    QCOMPARE(refresh.count(), 0);
    QVERIFY(driver.messages.isEmpty());
    // Both numbers are logged before the question. The source number is that of the first record
    // with the system letter, like the model.
    QVERIFY(testLog().contains(QStringLiteral("srcDisk ID = 0, dstDisk ID = 2")));
}

// ---------------------------------------------------------------- erase

void TestDiskopsPages::eraseButtonFollowsEveryRebuild()
{
    pelorintest::useMachine(pelorintest::minimalMachine());
    // The system disk is never offered for an erase, so a list with nothing else leaves the
    // chooser empty and the button off.
    EraseWidget page(nullptr, engineOf({record("Kavro System", 0, "C")}), 704, 508);
    QCOMPARE(page.driveChooser->count(), 0);
    QVERIFY(!page.eraseButton->isEnabled());
    QVERIFY(testLog().contains(QStringLiteral("SSDInfo or itemList size=1")));

    // A drive plugged in later: offered, and the button with it. The system
    // letter in lower case still marks the system disk.
    page.UpdateDriveInfo(engineOf({record("Kavro System", 0, "c"), record("Kavro Data", 1, "D")}));
    page.refreshDriveList();
    QCOMPARE(page.driveChooser->count(), 1);
    QCOMPARE(page.driveChooser->itemText(0), QStringLiteral("Kavro Data 100.0GB(D)"));
    QCOMPARE(page.selectedDriveText, QStringLiteral("Kavro Data 100.0GB(D)"));
    QVERIFY(page.eraseButton->isEnabled());

    // Its last drive gone again: nothing to erase, no button.
    page.UpdateDriveInfo(engineOf({record("Kavro System", 0, "CE")}));
    page.refreshDriveList();
    QCOMPARE(page.driveChooser->count(), 0);
    QVERIFY(page.selectedDriveText.isEmpty());
    QVERIFY(!page.eraseButton->isEnabled());
}

// The text of an entry cannot identify a drive, so the dialog has to go by position. With the
// system disk left out, index 1 is the third record, number 7, and that number must arrive at the
// consent dialog.
void TestDiskopsPages::identicalChooserTextsEraseThePagesDrive()
{
    pelorintest::useMachine(pelorintest::minimalMachine());
    // Two drives of one model and size without letters share a text.
    EraseWidget page(nullptr,
                     engineOf({record("Kavro System", 0, "C"), record("Kavro Twin", 4, ""),
                               record("Kavro Twin", 7, "")}),
                     704, 508);
    QCOMPARE(page.driveChooser->itemText(0), page.driveChooser->itemText(1));
    page.driveChooser->setCurrentIndex(1);

    DialogDriver driver;
    // Three observations in order: OK is on for the page's own drive, off for the other twin, and
    // the dialog stays open when the slot is called all the same. The expected list is true,
    // false, true.
    QList<bool> okStates;
    int consentDisk = -1;
    QString consentDevice;
    bool consentStaysOpen = false;
    driver.act = [&](QDialog *dialog) {
        if (auto *confirm = qobject_cast<EraseDialog *>(dialog)) {
            // The dialog opens on the page's twin, ready for it.
            okStates.append(confirm->driveChooser->currentIndex() == 1 && confirm->okButton->isEnabled());
            // The other twin: the same text, not the page's.
            confirm->driveChooser->setCurrentIndex(0);
            okStates.append(confirm->okButton->isEnabled());
            // A click on the disabled button does nothing.
            confirm->onClickedBtnOK();
            okStates.append(confirm->isVisible());
            // Back to the page's own drive, which turns OK on again, so that the chain can go on
            // to the consent dialog.
            confirm->driveChooser->setCurrentIndex(1);
            QTimer::singleShot(0, confirm->okButton, &QPushButton::click);
        } else if (auto *consent = qobject_cast<EraseDataDialog *>(dialog)) {
            consentDisk = consent->diskId;
            consentDevice = consent->deviceText;
            // Yes without the box ticked only asks for the consent (its
            // message is closed by the driver meanwhile).
            QTimer::singleShot(0, consent, [consent, &consentStaysOpen]() {
                // This click does not return until the consent message has been closed, so the
                // visibility read next is the state after the message.
                consent->yesButton->click();
                consentStaysOpen = consent->isVisible();
                // Ends the chain with No; no progress dialog may be open afterwards, as the check
                // on the active modal widget shows.
                consent->noButton->click();
            });
        }
    };
    page.eraseButton->click();
    QVERIFY(consentStaysOpen);
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(driver.messages.at(0).kind, int(MSG_ERASE_CONSENT));
    QCOMPARE(driver.messages.at(0).text, QStringLiteral("Please read the notes and check to\nconfirm your consent. "));
    QVERIFY(!qobject_cast<EraseWorkDialog *>(QApplication::activeModalWidget()));
    QCOMPARE(okStates, (QList<bool>{true, false, true}));
    QCOMPARE(consentDisk, 7);
    QCOMPARE(consentDevice, QStringLiteral("Kavro Twin"));
    QVERIFY(testLog().contains(QStringLiteral("The current diskId=7, disk=Kavro Twin")));
}

// Two refusals at different points: the USB drive is confirmed through the whole chain and then
// turned down, while the drive without a number is turned down before the consent is even asked
// for.
void TestDiskopsPages::eraseRefusesAUsbDrive()
{
    makeMachine(0);
    const QByteArray before = fileHash(image("usb.img"));
    EraseWidget page(nullptr, engineOf({record("Kavro KS570 8MB", 0, "C"), record("Kavro USB 4MB", 3, "")}), 704,
                     508);
    DialogDriver driver;
    confirmErase(driver);
    // The whole chain is modal, so when click() returns the erase has ended and its message has
    // been recorded; no waiting is needed.
    page.eraseButton->click();
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(driver.messages.at(0).kind, int(MSG_ERASE_FAILED));
    QCOMPARE(driver.messages.at(0).text, QStringLiteral("Data erasure failed, please try again!"));
    QCOMPARE(fileHash(image("usb.img")), before);

    // A drive without a number is never handed to the worker.
    EraseWidget raid(nullptr, engineOf({record("Kavro KS570 8MB", 0, "C"), record("Kavro RAID member", -1, "")}),
                     704, 508);
    bool consentShown = false;
    driver.act = [&](QDialog *dialog) {
        consentShown = consentShown || qobject_cast<EraseDataDialog *>(dialog);
        // Answers the first dialog only. A consent dialog is noted in the flag above, and the
        // check below demands that none came.
        if (auto *confirm = qobject_cast<EraseDialog *>(dialog))
            QTimer::singleShot(0, confirm->okButton, &QPushButton::click);
    };
    raid.eraseButton->click();
    // The driver is the same as for the USB drive, so the count includes that drive's message.
    QCOMPARE(driver.messages.size(), 2);
    QCOMPARE(driver.messages.at(1).kind, int(MSG_ERASE_FAILED));
    QVERIFY(!consentShown);
    QVERIFY(testLog().contains(QStringLiteral("no drive number for the erase, nothing started")));
}

// Each row ends the progress dialog in another way a user has; all of them must lead to the same
// message and the same job state.
void TestDiskopsPages::eraseCancelShowsTheStopOnceTheWorkerEnds_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Close button") << QStringLiteral("close");
    QTest::newRow("icon close button") << QStringLiteral("icon");
    QTest::newRow("Escape") << QStringLiteral("escape");
}

void TestDiskopsPages::eraseCancelShowsTheStopOnceTheWorkerEnds()
{
    QFETCH(QString, how);
    // At 8 MiB per second the 4 MiB of the spare drive take long enough to cancel the erase well
    // before its end.
    makeMachine(8 * 1024 * 1024);
    EraseWidget page(nullptr, engineOf({scanned(0, "C"), scanned(2, "")}), 704, 508);
    DialogDriver driver;
    confirmErase(driver);
    // A copy of the answers for the two question dialogs. The new act handles the progress dialog
    // itself and passes the others on to it, which it could not do once driver.act has been
    // replaced.
    const auto chain = driver.act;
    QList<int> barValues;
    driver.act = [&](QDialog *dialog) {
        if (auto *work = qobject_cast<EraseWorkDialog *>(dialog)) {
            // Cancel once the loop has begun to report.
            auto *poll = new QTimer(work);
            connect(poll, &QTimer::timeout, work, [work, &barValues, how]() {
                barValues.append(work->progressBar->value());
                // Below 20 percent the poll keeps waiting. Once the dialog is hidden it does
                // nothing, so the cancel is not repeated on a dialog that has gone.
                if (work->progressBar->value() < 20 || !work->isVisible())
                    return;
                if (how == QLatin1String("close"))
                    work->closeButton->click();
                else if (how == QLatin1String("icon"))
                    work->iconCloseButton->click();
                else
                    QTest::keyClick(work, Qt::Key_Escape);
            });
            // The timer is a child of the progress dialog and is deleted with it.
            poll->start(10);
            return;
        }
        chain(dialog);
    };
    page.eraseButton->click();
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(driver.messages.at(0).kind, int(MSG_ERASE_FAILED));
    // A stop by the user has the same kind as a failure and is told apart by its text alone.
    QCOMPARE(driver.messages.at(0).text, QStringLiteral("The user has terminated \nsecurity erasure."));
    QVERIFY(jobCancelled(g_eraseState));
    // Bytes of the old pattern are still there, so the erase really stopped early and did not run
    // on to its end behind the message.
    QVERIFY(!allZero(image("spare.img")));
    QVERIFY(!barValues.isEmpty());
}

// Elapsed times are milliseconds since the report before and are added up; remaining times are
// seconds and replace each other. A percentage up to 100 goes to the bar as it is.
void TestDiskopsPages::eraseProgressReports_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QVector<QVector<qlonglong>>>("reports"); // {cTime, aTime, code}
    QTest::addColumn<QString>("elapsed");
    QTest::addColumn<QString>("remaining");
    QTest::addColumn<int>("bar");
    using R = QVector<QVector<qlonglong>>;
    // 600 + 1500 = 2100 ms, shown as 2 seconds. Cutting each report down to whole seconds would
    // give 0 + 1 = 1.
    QTest::newRow("elapsed adds the reports' milliseconds")
        << 0 << R{{600, 0, 10}, {1500, 0, 20}} << QStringLiteral("Elapsed Time:00: 00: 02")
        << QStringLiteral("Remaining Time:00: 00: 00") << 20;
    // 3725 seconds are 3600 + 120 + 5, shown as 01: 02: 05.
    QTest::newRow("remaining time shown") << 0 << R{{1000, 3725, 30}} << QStringLiteral("Elapsed Time:00: 00: 01")
                                          << QStringLiteral("Remaining Time:01: 02: 05") << 30;
    QTest::newRow("remaining time 0 keeps the remaining text")
        << 0 << R{{1000, 3725, 30}, {1000, 0, 31}} << QStringLiteral("Elapsed Time:00: 00: 02")
        << QStringLiteral("Remaining Time:01: 02: 05") << 31;
    QTest::newRow("remaining time 0 keeps the remaining text, Chinese")
        << 1 << R{{1000, 3725, 30}, {500, 0, 40}} << QStringLiteral("已用时间：00: 00: 01")
        << QStringLiteral("剩余时间：01: 02: 05") << 40;
    // 150 is no percentage, so the bar stays at its initial 0 while both times follow the report.
    QTest::newRow("a value above 100 moves only the times")
        << 0 << R{{2000, 10, 150}} << QStringLiteral("Elapsed Time:00: 00: 02")
        << QStringLiteral("Remaining Time:00: 00: 10") << 0;
    // 39599 seconds are 10 * 3600 + 59 * 60 + 59. Texts with hours of two digits show whether the
    // labels still fit beside each other.
    QTest::newRow("1 % with hours to go") << 0 << R{{1000, 0, 0}, {1000, 39599, 1}}
                                          << QStringLiteral("Elapsed Time:00: 00: 02")
                                          << QStringLiteral("Remaining Time:10: 59: 59") << 1;
    // 36000000 + 3599000 = 39599000 ms, or 10: 59: 59 elapsed, next to 35999 seconds or 09: 59: 59
    // remaining, so both labels carry long texts at once.
    QTest::newRow("50 % after hours") << 0 << R{{36000000, 0, 49}, {3599000, 35999, 50}}
                                      << QStringLiteral("Elapsed Time:10: 59: 59")
                                      << QStringLiteral("Remaining Time:09: 59: 59") << 50;
}

void TestDiskopsPages::eraseProgressReports()
{
    QFETCH(int, language);
    QFETCH(QVector<QVector<qlonglong>>, reports);
    QFETCH(QString, elapsed);
    QFETCH(QString, remaining);
    QFETCH(int, bar);
    setLanguage(language);
    // A number that opens nothing: the worker's own end is still queued
    // while the reports below are handled.
    DialogDriver driver;
    // The dialog starts its worker as it is built. No event loop runs between here and the last
    // check, so neither the worker's report nor the driver's timer can interfere.
    EraseWorkDialog work(nullptr, pelorintest::confirmedDrive(99));
    // The remaining label must keep this place while its text changes; it is read once before the
    // first report and compared after the last.
    const QPoint remainingAt = work.remainingLabel->pos();
    for (const QVector<qlonglong> &r : reports)
        work.progressCode(r.at(0), r.at(1), int(r.at(2)));
    QCOMPARE(work.elapsedLabel->text(), elapsed);
    QCOMPARE(work.remainingLabel->text(), remaining);
    QCOMPARE(work.progressBar->value(), bar);
    QCOMPARE(work.remainingLabel->pos(), remainingAt);
    QCOMPARE(work.elapsedLabel->pos(), QPoint(54, 125));
    // Both sized to their texts.
    QCOMPARE(work.remainingLabel->size(), work.remainingLabel->sizeHint());
    QCOMPARE(work.elapsedLabel->size(), work.elapsedLabel->sizeHint());
    // The Chinese layout puts the remaining label at a fixed place, so the distance between the
    // labels is checked for the English texts alone.
    if (language == 0) {
        // On one line, the remaining time right of the elapsed one.
        QVERIFY2(work.remainingLabel->x() > work.elapsedLabel->geometry().right(),
                 qPrintable(QStringLiteral("elapsed ends at %1, remaining starts at %2")
                                .arg(work.elapsedLabel->geometry().right())
                                .arg(work.remainingLabel->x())));
        QVERIFY(work.remainingLabel->geometry().right() < work.width());
    }
    QVERIFY(driver.messages.isEmpty());
}

// -9 is the stop by the user: it has the kind of a failure but its own text. -12 goes to the log
// and shows nothing, which the kind -1 stands for.
void TestDiskopsPages::eraseEndMessages_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("kind"); // -1: no message
    QTest::addColumn<QString>("text");
    const QString failed = QStringLiteral("Data erasure failed, please try again!");
    QTest::newRow("100 succeeded") << 0 << 100 << int(MSG_ERASE_DONE)
                                   << QStringLiteral("The data erasure operation succeeded,\nmay required to be "
                                                     "repartitioned or the\npartition may required to be "
                                                     "reformatted\nbefore it can be used again. ");
    QTest::newRow("-1 USB") << 0 << -1 << int(MSG_ERASE_FAILED) << failed;
    QTest::newRow("-3 layout unreadable, Chinese") << 1 << -3 << int(MSG_ERASE_FAILED)
                                                   << QStringLiteral("数据擦除失败，请重新尝试！");
    QTest::newRow("-8 loop failed") << 0 << -8 << int(MSG_ERASE_FAILED) << failed;
    QTest::newRow("-9 stopped") << 0 << -9 << int(MSG_ERASE_FAILED)
                                << QStringLiteral("The user has terminated \nsecurity erasure.");
    QTest::newRow("-12 only traced") << 0 << -12 << -1 << QString();
}

void TestDiskopsPages::eraseEndMessages()
{
    QFETCH(int, language);
    QFETCH(int, code);
    QFETCH(int, kind);
    QFETCH(QString, text);
    setLanguage(language);
    DialogDriver driver;
    EraseWorkDialog work(nullptr, pelorintest::confirmedDrive(99));
    // Called directly, as in the migration's test; for a code with a message it returns when the
    // driver has closed the box.
    work.resultCode(code);
    if (kind < 0) {
        QVERIFY(driver.messages.isEmpty());
        // isHidden tells whether the label itself was hidden. isVisible would not do here, as it
        // is false for every child of a dialog that was never shown.
        QVERIFY(!work.elapsedLabel->isHidden());
        return;
    }
    QVERIFY2(driver.messages.size() == 1, "the erase's end message was not shown once");
    QCOMPARE(driver.messages.at(0).kind, kind);
    QCOMPARE(driver.messages.at(0).text, text);
    QCOMPARE(driver.messages.at(0).title, langText(language, QStringLiteral("数据擦除"), QStringLiteral("Data Erasing")));
}

// In each row two drives swap numbers after the page was filled. In the last one the number 0 now
// belongs to the target, so a job that went by numbers alone would copy the empty drive over the
// system disk.
void TestDiskopsPages::renumberedWhileConfirming_data()
{
    QTest::addColumn<bool>("erase");
    QTest::addColumn<QStringList>("renumbering"); // image, number, image, number...
    QTest::addColumn<QString>("refusal");         // the log line's start
    QTest::newRow("erase: another drive takes the chosen number")
        << true << QStringList{"target.img", "2", "spare.img", "1"}
        << QStringLiteral("disk 2 is not the drive confirmed: ");
    QTest::newRow("migration: another drive takes the target's number")
        << false << QStringList{"spare.img", "1", "target.img", "2"}
        << QStringLiteral("dst disk 1 is not the drive confirmed: ");
    QTest::newRow("migration: the target takes the system disk's number")
        << false << QStringList{"target.img", "0", "system.img", "1"}
        << QStringLiteral("src disk 0 is not the drive confirmed: ");
}

void TestDiskopsPages::renumberedWhileConfirming()
{
    QFETCH(bool, erase);
    QFETCH(QStringList, renumbering);
    QFETCH(QString, refusal);
    makeMachine(0);
    QMap<QString, QByteArray> before;
    // Keyed by image name and not by number, so the comparison at the end still means the same
    // drives after the swap.
    for (const QString &name : {"system.img", "target.img", "spare.img"})
        before.insert(name, fileHash(image(name)));
    QMap<QString, int> numbers;
    // Takes the list in pairs: "target.img", "2" becomes the entry that sends target.img to number
    // 2.
    for (int i = 0; i + 1 < renumbering.size(); i += 2)
        numbers.insert(renumbering.at(i), renumbering.at(i + 1).toInt());
    // The pages as the scan before the re-enumeration left them.
    const CAtaSmart ata = engineOf({scanned(0, "C"), scanned(1, ""), scanned(2, "D")});

    DialogDriver driver;
    bool renumbered = false;
    if (erase) {
        EraseWidget page(nullptr, ata, 704, 508);
        page.driveChooser->setCurrentIndex(1); // drive 2
        confirmErase(driver);
        const auto chain = driver.act;
        driver.act = [&](QDialog *dialog) {
            // The consent dialog is the last question before the erase, so this is the latest
            // moment at which the user can still be looking at the old numbers. The flag keeps the
            // swap from being applied a second time.
            if (qobject_cast<EraseDataDialog *>(dialog) && !renumbered) {
                renumber(numbers);
                renumbered = true;
            }
            // Consents after the swap, exactly as a user would who did not notice it.
            chain(dialog);
        };
        page.eraseButton->click();
        QVERIFY(renumbered);
        QVERIFY2(driver.messages.size() == 1, "no MessageDialog ended the erase");
        QCOMPARE(driver.messages.at(0).kind, int(MSG_ERASE_FAILED));
        QCOMPARE(driver.messages.at(0).text, QStringLiteral("Data erasure failed, please try again!"));
    } else {
        MigrationWidget page(nullptr, ata, 704, 508);
        page.targetChooser->setCurrentIndex(1);
        driver.act = [&](QDialog *dialog) {
            if (auto *confirm = dynamic_cast<MigrationDialog *>(dialog)) {
                // The page has already settled source and target when this dialog is up, so the
                // swap happens behind its back, just before the Yes.
                renumber(numbers);
                renumbered = true;
                QTimer::singleShot(0, confirm->yesButton, &QPushButton::click);
            }
        };
        page.startButton->click();
        QVERIFY(renumbered);
        // Unlike the modal erase, the migration runs on beside the page, so its end has to be
        // waited for.
        QTRY_MESSAGES(driver, 1, "the migration's end");
        QCOMPARE(driver.messages.at(0).kind, int(MSG_MIGR_FAILED));
        QCOMPARE(driver.messages.at(0).text, QStringLiteral("System migration failed."));
        QTRY_VERIFY_WITH_TIMEOUT(!page.m_migThread, 20000);
    }
    const QStringList log = testLog();
    // Compares just the start of the line; what the drive turned out to be follows it and is not
    // fixed here.
    QVERIFY2(std::any_of(log.begin(), log.end(), [&](const QString &l) { return l.startsWith(refusal); }),
             qPrintable(log.join(QStringLiteral(" | "))));
    for (auto it = before.begin(); it != before.end(); ++it)
        QVERIFY2(fileHash(image(it.key())) == it.value(), qPrintable(it.key() + QStringLiteral(" was written")));
    // The step that destroys the target's old layout must not be reached, so this line is looked
    // for in addition to the unchanged hashes.
    QVERIFY(!log.contains(QStringLiteral("5.dst disk destroy disk success.")));
}

// The job is past the copy when the click comes, so it must finish as a success, and the click
// must leave neither a message nor a cancelled state.
void TestDiskopsPages::cancelAfterTheCopysLastReportDoesNothing()
{
    makeMachine(0);
    const QByteArray source = readAll(image("system.img"));
    MigrationWidget page(nullptr, engineOf({scanned(0, "C"), scanned(1, ""), scanned(2, "D")}), 704, 508);
    DialogDriver driver;
    // The worker sends the copy's 100; the page has not handled it yet when
    // CANCEL is clicked, so the button is still on.
    std::atomic<bool> copied{false};
    bool hooked = false;
    driver.act = [&](QDialog *dialog) {
        if (auto *confirm = dynamic_cast<MigrationDialog *>(dialog))
            QTimer::singleShot(0, confirm->yesButton, &QPushButton::click);
    };
    connect(&page, &MigrationWidget::setEnableRefresh, this, [&](bool on) {
        // The signal with true comes as the run starts, when the worker already exists; at that
        // point the hook is in place before the copy can report its 100.
        if (!on || hooked || !page.m_migWorker)
            return;
        hooked = true;
        // The direct connection runs the lambda on the worker's thread while it reports. A queued
        // one would wait for an event loop and could come too late; the flag is atomic because the
        // GUI thread reads it.
        connect(page.m_migWorker, &DataMigrWorker::workProgress, page.m_migWorker,
                [&](qlonglong, qlonglong, int value) {
                    if (value == 100)
                        copied = true;
                },
                Qt::DirectConnection);
    });
    page.targetChooser->setCurrentIndex(1);
    page.startButton->click();
    QVERIFY(hooked);
    QDeadlineTimer deadline(20000);
    // Sleeps instead of using QTRY_VERIFY, which would process events. The page's own copy of the
    // 100 thus stays in the queue, and the page still believes that the copy is running.
    while (!copied && !deadline.hasExpired())
        QThread::msleep(1);
    QVERIFY2(copied, "the copy never reported 100");
    // Confirms the situation the test is about: the copy is done, yet the page is in the state
    // Running with CANCEL on.
    QCOMPARE(page.m_runState, MigrationWidget::Running);
    QVERIFY(page.cancelButton->isEnabled());
    page.cancelButton->click();

    QTRY_MESSAGES(driver, 1, "the migration's end");
    QTRY_VERIFY_WITH_TIMEOUT(!page.m_migThread, 20000);
    // A second message, from the click on CANCEL, would show up within this time.
    QTest::qWait(50);
    QCOMPARE(driver.messages.size(), 1);
    QCOMPARE(driver.messages.at(0).kind, int(MSG_MIGR_DONE));
    QCOMPARE(g_migrState.load(), quint32(JOB_DONE));
    const QByteArray target = readAll(image("target.img"));
    QCOMPARE(target.mid(512, 8), QByteArray("EFI PART"));
    QCOMPARE(target.mid(34 * 512, int(kSourceSectors - 67) * 512), source.mid(34 * 512, int(kSourceSectors - 67) * 512));
    // This line belongs to a cancel that took effect, so it must be missing.
    QVERIFY(!testLog().contains(QStringLiteral("cancel migration progress value = -11")));
}

// The lock is refused before anything is written: both images keep their hashes, and the message
// says that the drive may be in use.
void TestDiskopsPages::migrationOntoATargetAnotherProcessHolds()
{
    makeMachine(0);
    const QByteArray targetBefore = fileHash(image("target.img"));
    const QByteArray sourceBefore = fileHash(image("system.img"));
    // Another instance of the program migrating onto the same target holds
    // its lock for the whole copy.
    pelorintest::LockHolder other({QStringLiteral("\\\\.\\PhysicalDrive1")});
    // Without this check a holder that failed to get the lock would let the migration through, and
    // the failure would look like one of the page.
    QVERIFY2(other.holds(), qPrintable(other.describe()));
    MigrationWidget page(nullptr, engineOf({scanned(0, "C"), scanned(1, ""), scanned(2, "D")}), 704, 508);
    DialogDriver driver;
    startMigration(&page, driver);
    QTRY_MESSAGES(driver, 1, "the migration's end");
    QCOMPARE(driver.messages.at(0).kind, int(MSG_MIGR_BUSY));
    // The state that goes with the result code -5, whose message is the one about a busy drive.
    QCOMPARE(g_migrState.load(), quint32(JOB_FAILED_5));
    QTRY_VERIFY_WITH_TIMEOUT(!page.m_migThread, 20000);
    QCOMPARE(fileHash(image("target.img")), targetBefore);
    QCOMPARE(fileHash(image("system.img")), sourceBefore);
    // The other side is unharmed: it still held the drive, and lets go.
    QVERIFY2(other.release(), qPrintable(other.describe()));
    // Compared once more after the release, so a write that was merely waiting for the lock would
    // be seen too.
    QCOMPARE(fileHash(image("target.img")), targetBefore);
}

void TestDiskopsPages::reportsCarry0WhileTheCancelFlagIsSet()
{
    // 96 chunks: every chunk moves the percentage, so each chunk's report
    // of the new percentage follows its report of the old one.
    diskopstest::makeMachine(true, 12288, 24576);
    // The worker is run here without a page, so the test sets the state that a start leaves
    // behind; it also clears a cancel flag left by an earlier test.
    g_migrState = JOB_STARTED;
    QVector<int> values;
    // The percentage at which the loop was held, or -1 before that. It is found during the run,
    // because the first value of 30 or more depends on the rounding.
    int heldAt = -1;
    bool flagged = false;
    // A value other than the -11 expected, so a worker that never reports a result fails the
    // comparison.
    int result = 1;
    QThread *thread = QThread::create([&] {
        DataMigrWorker worker;
        // Runs on the worker's thread, inside the copy loop's report.
        connect(&worker, &DataMigrWorker::workProgress, [&](qlonglong, qlonglong, int value) {
            // Written on the worker's thread and read by the test after wait() has returned, so
            // the list needs no lock.
            values.append(value);
            if (flagged)
                return;
            // The first report of at least 30 percent; as heldAt is set here, the loop is held
            // just once.
            if (heldAt < 0 && value >= 30) {
                // Held past the report interval: the next chunk's report of
                // this same percentage is passed on too.
                heldAt = value;
                QThread::msleep(300);
            } else if (heldAt >= 0 && value == heldAt) {
                // Between the chunk's two reports: the flag is set before
                // the one with the new percentage.
                worker.cancelDataMigWork(true);
                flagged = true;
            }
        });
        // Connected without a receiver object, so the lambda is called directly on the worker's
        // thread, like the one above.
        connect(&worker, &DataMigrWorker::workResult, [&](int code) { result = code; });
        worker.startDataMigrWork(pelorintest::confirmedDrive(0), pelorintest::confirmedDrive(1));
    });
    thread->start();
    // The thread has to be finished before the delete below, since destroying a running QThread
    // aborts the program.
    QVERIFY2(thread->wait(QDeadlineTimer(60000)), "the migration worker did not end");
    delete thread;
    QCOMPARE(result, -11);
    QVERIFY2(flagged, qPrintable(QStringLiteral("reports: %1").arg(values.size())));
    // The new percentage would be larger than heldAt. As it is not in the list, the report that
    // followed the flag did not carry it.
    QCOMPARE(*std::max_element(values.begin(), values.end()), heldAt);
    // If the loop was held at 30, the list ends in 30, 30, 0: the report that held it, the next
    // chunk's report of the same value, and the one sent with the flag set.
    QCOMPARE(values.mid(values.size() - 3), (QVector<int>{heldAt, heldAt, 0}));
    QCOMPARE(g_migrState.load(), quint32(JOB_CANCEL));
}

// ---------------------------------------------------------------- texts and places

void TestDiskopsPages::migrationPageTexts_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("unknown");
    QTest::newRow("English") << 0 << QStringLiteral("UnKnown");
    QTest::newRow("Chinese") << 1 << QStringLiteral("未知");
}

// The same data goes through the page in three ways, by the constructor, by a rebuild and by a
// choice in the chooser, and each way formats letters and sizes a little differently. The expected
// texts pin down those differences.
void TestDiskopsPages::migrationPageTexts()
{
    QFETCH(int, language);
    QFETCH(QString, unknown);
    setLanguage(language);
    // The first entry, the chooser's first item, has neither letters nor a
    // size; the system disk comes second.
    const CAtaSmart ata = engineOf({record("Kavro Bare", 1, "", 0.0), record("Kavro System", 0, "C")});
    MigrationWidget page(nullptr, ata, 704, 508);
    QCOMPARE(page.sourceModelLabel->text(), QStringLiteral("Kavro System"));
    QCOMPARE(page.sourceLettersLabel->text(), QStringLiteral("(C)"));
    QCOMPARE(page.sourceCapacityLabel->text(), QStringLiteral("100.0 GB"));
    // A size of 0 leaves the number out and keeps the unit, and no letters leave the parentheses
    // empty.
    QCOMPARE(page.targetChooser->itemText(0), QStringLiteral("Kavro Bare GB()"));
    QCOMPARE(page.targetLettersLabel->text(), unknown);
    QCOMPARE(page.targetCapacityLabel->text(), unknown);
    QCOMPARE(page.sourceCaption->text(), langText(language, QStringLiteral("源硬盘:"), QStringLiteral("Source Disk:")));
    QCOMPARE(page.startButton->text(), langText(language, QStringLiteral("开始"), QStringLiteral("START")));
    QVERIFY(!page.cancelButton->isEnabled());
    QVERIFY(page.elapsedLabel->isHidden());
    QCOMPARE(page.remainingLabel->pos(), QPoint(462, 60));

    // A rebuild names the system letter itself and keeps empty parentheses.
    page.UpdateDriveInfo(ata);
    page.refreshDriveList();
    QCOMPARE(page.sourceLettersLabel->text(), QStringLiteral("(C:)"));
    QCOMPARE(page.targetLettersLabel->text(), QStringLiteral("()"));
    QCOMPARE(page.targetCapacityLabel->text(), unknown);
    // The chooser: letters or the unknown word, the size as it is.
    page.targetChooser->setCurrentIndex(1);
    QCOMPARE(page.targetLettersLabel->text(), QStringLiteral("(C)"));
    // Index 0 was the current one before the step to 1. QComboBox reports a choice when the index
    // changes, so going straight to 0 would not have updated the labels.
    page.targetChooser->setCurrentIndex(0);
    QCOMPARE(page.targetLettersLabel->text(), unknown);
    QCOMPARE(page.targetCapacityLabel->text(), QStringLiteral(" GB"));

    // The other language relabels captions and the size, not the values.
    setLanguage(1 - language);
    page.onChangedLanguage();
    QCOMPARE(page.targetCaption->text(),
             langText(1 - language, QStringLiteral("目标硬盘:"), QStringLiteral("Target Disk")));
    QCOMPARE(page.cancelButton->text(), langText(1 - language, QStringLiteral("取消"), QStringLiteral("CANCEL")));
    QCOMPARE(page.targetCapacityLabel->text(),
             langText(1 - language, QStringLiteral("未知"), QStringLiteral("UnKnown")));
    // The letters keep the word of the first language, as the relabelling does not touch them; a
    // new choice would be needed to change it.
    QCOMPARE(page.targetLettersLabel->text(), unknown);
}

// Starts in English, which init has set. The notes need other places in each language, because
// their texts wrap over a different number of lines.
void TestDiskopsPages::eraseNotesFollowTheLanguage()
{
    EraseWidget page(nullptr, engineOf({record("Kavro System", 0, "C"), record("Kavro Data", 1, "D")}), 704, 508);
    QCOMPARE(page.notesPanel->geometry(), QRect(56, 67, 590, 415));
    QCOMPARE(page.eraseButton->pos(), QPoint(244, 326));
    QCOMPARE(page.noteLabels[1]->pos(), QPoint(85, 127));
    QCOMPARE(page.noteLabels[4]->pos(), QPoint(85, 285));
    QCOMPARE(page.eraseButton->text(), QStringLiteral("Secure Erase"));
    setLanguage(1);
    // Storing the language changes nothing on the page by itself; this call reads it again and
    // moves and relabels the notes.
    page.onChangedLanguage();
    QCOMPARE(page.noteLabels[1]->pos(), QPoint(47, 108));
    QCOMPARE(page.noteLabels[4]->pos(), QPoint(47, 207));
    QCOMPARE(page.notesCaptionLabel->text(), QStringLiteral("注意事项："));
    QCOMPARE(page.eraseButton->text(), QStringLiteral("安全擦除"));
    QCOMPARE(page.noteLabels[4]->text(), QStringLiteral("*您将承担数据擦除的所有责任。"));
    // A value outside the two languages leaves texts and places alone.
    setLanguage(2);
    page.onChangedLanguage();
    QCOMPARE(page.noteLabels[1]->pos(), QPoint(47, 108));
    QCOMPARE(page.eraseButton->text(), QStringLiteral("安全擦除"));
}

// The row "neither" shows what happens outside the two languages: labels and buttons that are
// placed per language stay at their initial (0, 0), while those with a default place end up where
// English has them.
void TestDiskopsPages::dialogLayouts_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QPoint>("firstNote");
    QTest::addColumn<QPoint>("thirdNote");
    QTest::addColumn<QPoint>("yes");
    QTest::addColumn<QPoint>("eraseChooser");
    QTest::addColumn<bool>("thirdLineShown");
    QTest::addColumn<QPoint>("prompt");
    QTest::addColumn<QPoint>("device");
    QTest::addColumn<QPoint>("consent");
    // kEndsAtBar: the remaining time ends where the bar ends, right of the
    // elapsed time (the English texts are too wide for the place the
    // toolkit's first width of 100 gives).
    QTest::addColumn<QPoint>("remaining");
    QTest::newRow("English") << 0 << QPoint(90, 75) << QPoint(96, 202) << QPoint(145, 305) << QPoint(104, 169)
                             << true << QPoint(115, 68) << QPoint(115, 134) << QPoint(100, 173) << kEndsAtBar;
    QTest::newRow("Chinese") << 1 << QPoint(96, 82) << QPoint(96, 188) << QPoint(145, 298) << QPoint(104, 160)
                             << false << QPoint(115, 83) << QPoint(115, 113) << QPoint(100, 177) << QPoint(183, 125);
    QTest::newRow("neither") << 2 << QPoint(0, 0) << QPoint(0, 0) << QPoint(0, 0) << QPoint(104, 169) << true
                             << QPoint(0, 0) << QPoint(0, 0) << QPoint(100, 173) << QPoint(0, 0);
}

void TestDiskopsPages::dialogLayouts()
{
    QFETCH(int, language);
    QFETCH(QPoint, firstNote);
    QFETCH(QPoint, thirdNote);
    QFETCH(QPoint, yes);
    QFETCH(QPoint, eraseChooser);
    QFETCH(bool, thirdLineShown);
    QFETCH(QPoint, prompt);
    QFETCH(QPoint, device);
    QFETCH(QPoint, consent);
    QFETCH(QPoint, remaining);
    // Before any dialog is built, since each one picks its texts and places in its constructor.
    setLanguage(language);
    // The dialogs place themselves by the main window.
    PelorinDlg window;
    // A fixed geometry makes the dialogs' places predictable: with the corner at (100, 50) the
    // migration dialog is expected at (380, 158), which is 280 to the right and 108 down, and the
    // erase dialog 310 to the right and 210 down.
    window.setGeometry(100, 50, 1000, 600);

    MigrationDialog migration(nullptr);
    QCOMPARE(migration.pos(), QPoint(380, 158));
    QCOMPARE(migration.size(), QSize(535, 377));
    QCOMPARE(migration.titleLabel->pos(), QPoint(42, 26));
    QCOMPARE(migration.warningLabel->pos(), QPoint(53, 101));
    QCOMPARE(migration.firstNote->pos(), firstNote);
    QCOMPARE(migration.thirdNote->pos(), thirdNote);
    QCOMPARE(migration.yesButton->pos(), yes);
    // No stands 178 to the right of Yes on the same line, in English at 145 + 178 = 323. In the
    // third row neither button is placed, so the distance does not apply.
    QCOMPARE(migration.noButton->pos(), language == 2 ? QPoint(0, 0) : yes + QPoint(178, 0));
    QCOMPARE(migration.yesButton->text(), langText(language, QStringLiteral("是"), QStringLiteral("Yes")));
    QCOMPARE(migration.firstNote->text().isEmpty(), language == 2);

    // The entry and its text come from the same helpers as on the page, so the text given to the
    // dialog fits item 0 and OK is on.
    const QList<SSDInfo> list{ParentWidget::makeSSDInfo(record("Kavro Data", 1, "D"))};
    EraseDialog confirm(nullptr, ParentWidget::driveItemText(list.at(0)), list, 0);
    QCOMPARE(confirm.pos(), QPoint(410, 260));
    QCOMPARE(confirm.driveChooser->pos(), eraseChooser);
    // The dialog is not shown, so isVisible would be false for every line. isVisibleTo asks
    // whether the line would appear if the dialog were shown.
    QCOMPARE(confirm.textLines[2]->isVisibleTo(&confirm), thirdLineShown);
    QCOMPARE(confirm.okButton->pos(), QPoint(103, 224));
    QVERIFY(confirm.okButton->isEnabled());
    QCOMPARE(confirm.okButton->text(), langText(language, QStringLiteral("是"), QStringLiteral("OK")));

    EraseDataDialog consentDialog(nullptr, list.at(0).identity, QStringLiteral("DKavro Data"));
    QCOMPARE(consentDialog.pos(), QPoint(410, 260));
    QCOMPARE(consentDialog.promptLabel->pos(), prompt);
    QCOMPARE(consentDialog.deviceLabel->pos(), device);
    // The text is taken over as it was passed in, without a separator being added between letter
    // and model.
    QCOMPARE(consentDialog.deviceLabel->text(), QStringLiteral("DKavro Data"));
    QCOMPARE(consentDialog.consentBox->geometry(), QRect(82, 179, 100, 30));
    QCOMPARE(consentDialog.consentLabel->pos(), consent);
    QCOMPARE(consentDialog.yesButton->pos(), QPoint(103, 227));
    QCOMPARE(consentDialog.noButton->pos(), QPoint(273, 227));

    // A drive number that opens nothing: the worker ends at once; the
    // layout is read before its report is handled.
    DialogDriver driver;
    EraseWorkDialog work(nullptr, pelorintest::confirmedDrive(99));
    QCOMPARE(work.pos(), QPoint(415, 260));
    QCOMPARE(work.progressBar->geometry(), QRect(54, 98, 369, 25));
    QCOMPARE(work.closeButton->pos(), QPoint(193, 167));
    QCOMPARE(work.iconCloseButton->pos(), QPoint(406, 24));
    QCOMPARE(work.elapsedLabel->pos().y(), 125);
    if (remaining == kEndsAtBar) {
        QCOMPARE(work.remainingLabel->y(), 125);
        // right() is the last pixel inside a rectangle, so the bar ends at 54 + 369 - 1 = 422, and
        // the label has to end there too, whatever its text measures in the font in use.
        QCOMPARE(work.remainingLabel->geometry().right(), work.progressBar->geometry().right());
        QVERIFY(work.remainingLabel->x() > work.elapsedLabel->geometry().right());
    } else {
        QCOMPARE(work.remainingLabel->pos(), remaining);
    }
    QCOMPARE(work.remainingLabel->text(),
             langText(language, QStringLiteral("剩余时间：00: 00: 00"), QStringLiteral("Remaining Time:00: 00: 00")));
    // The event loop runs from here on, so the worker's failure arrives now. Its message is waited
    // for so that the driver closes it before the dialog and the driver are destroyed.
    QTRY_MESSAGES(driver, 1, "the erase's failure");
    QCOMPARE(driver.messages.at(0).kind, int(MSG_ERASE_FAILED));
}

PELORIN_TEST_MAIN(TestDiskopsPages)
#include "tst_diskops_pages.moc"
