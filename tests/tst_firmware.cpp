// The firmware page and its check, the notice, the upgrade dialog in both
// states with its outcome messages, and the demo machine's drive updated
// through it.
#include "testmain.h"

#include "tests/support/firmwarefixture.h"
#include "tests/support/machinefixture.h"
#include "tests/support/programrun.h"
#include "tests/support/transportfixture.h"

#include "app/messagedialog.h"
#include "app/settings.h"
#include "engine/atasmart.h"
#include "engine/diskhelpers.h"
#include "firmware/checkdialog.h"
#include "firmware/updatewidget.h"
#include "firmware/upgradefwdialog.h"
#include "firmware/upgradefwworker.h"
#include "mainwindow/pelorindlg.h"
#include "platform/fileapi.h"
#include "platform/sim/machine.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMovie>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <functional>

using namespace pelorintest;

namespace {

// setInitialValues() runs first so that every field not set below holds its default. The serial is
// built from the number, so number 7 gives "SN-7", and tests use that to tell which record a page
// shows. DriveKey is the model, so two records with the same model share a key.
DriveSmartInfo record(const QString &model, const QString &firmware, int physicalId)
{
    DriveSmartInfo r;
    r.setInitialValues();
    r.Model = model;
    r.DriveKey = model;
    r.SerialNumber = QStringLiteral("SN-%1").arg(physicalId);
    r.FirmwareRev = firmware;
    r.PhysicalDriveId = physicalId;
    // In MB: 457862 / 1024 is 447.13, which the page's title shows as "447.1GB".
    r.DiskSizeMb = 457862.0;
    return r;
}

// The scan's record of a drive of kavroDrive.
DriveSmartInfo machineRecord(int number, const QString &serial)
{
    DriveSmartInfo r = record(QStringLiteral("Kavro KS570 480GB"), kUpgradable, number);
    r.SerialNumber = serial;
    // Replaces the fixed size with the one in the fixture's identity for the same number and
    // serial, so that record and identity agree on it.
    r.DiskSizeMb = kavroIdentity(number, serial).sizeMb;
    return r;
}

// Fills the engine's list directly, without a scan. The order of the records is the order of the
// rows in the page's chooser, so tests choose a drive by its position here.
CAtaSmart engineWith(const QList<DriveSmartInfo> &records)
{
    CAtaSmart ata;
    for (const DriveSmartInfo &r : records)
        ata.vars.append(r);
    return ata;
}

// The search goes through all levels of children and includes labels that are hidden at the time.
// Empty labels are left out, so an expected message can be counted without knowing its place.
QStringList labelTexts(QWidget *w)
{
    QStringList texts;
    for (QLabel *label : w->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            texts << label->text();
    return texts;
}

// Answers the modal dialogs that open while it lives: records each one's
// class and texts, then lets the handler act on it (by default, close it).
class ModalWatcher : public QObject
{
public:
    // The class name and texts are copied because the dialog may be gone by the time a test looks
    // at them. The QPointer turns null when the dialog is deleted, so a later dialog at the same
    // address is not taken for one already seen.
    struct Seen {
        QString className;
        QStringList texts;
        QPointer<QWidget> widget;
    };
    // Called once for each new modal widget and may be replaced while the watcher lives. When it
    // is empty the widget is rejected through a cast to QDialog, so the modal widgets of these
    // tests must be dialogs.
    std::function<void(QWidget *)> handler;
    QList<Seen> seen;

    // A click that opens a modal dialog does not return until the dialog closes. The timer still
    // fires in the dialog's own event loop, which is how the watcher answers it from inside that
    // click. Connecting by member pointer works without Q_OBJECT in this class.
    ModalWatcher()
    {
        connect(&m_timer, &QTimer::timeout, this, &ModalWatcher::poll);
        m_timer.start(10);
    }

    bool sawClass(const char *name) const
    {
        for (const Seen &s : seen)
            if (s.className == QLatin1String(name))
                return true;
        return false;
    }
    // Puts the texts of all outcome messages into one list and leaves other dialogs out. Tests
    // count a message in it, so showing the same outcome twice gives 2 and not just "present".
    QStringList messages() const
    {
        QStringList texts;
        for (const Seen &s : seen)
            if (s.className == QLatin1String("MessageDialog"))
                texts << s.texts;
        return texts;
    }

private:
    void poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        // A dialog stays active over several 10 ms polls, but the handler must act on it once.
        for (const Seen &s : seen)
            if (s.widget == w)
                return;
        // Recorded before the handler runs: the handler may close the dialog, and the entry is
        // also what keeps later polls from handling it again.
        seen.append({QString::fromLatin1(w->metaObject()->className()), labelTexts(w), w});
        if (handler)
            handler(w);
        else
            static_cast<QDialog *>(w)->reject();
    }
    QTimer m_timer;
};

} // namespace

namespace {
// What updateThroughThePage saw: the texts of the outcome messages, the log lines written during
// the run, and whether the dialog reported a started update. `started` stays false when CHECK did
// not lead to an upgrade dialog.
struct PageUpdate {
    QStringList messages;
    QStringList log;
    bool started = false;
};
} // namespace

// Qt Test runs the private slots, with init() and cleanup() around each data row. The helper
// stands outside the slots so that it is not run as a test of its own.
class TestFirmware : public QObject
{
    Q_OBJECT
    static PageUpdate updateThroughThePage(const QList<DriveSmartInfo> &records,
                                           const std::function<void()> &beforeUpdate);
private slots:
    void init();
    void cleanup();

    void checkOffersTheUpdateForThreeRevisions_data();
    void checkOffersTheUpdateForThreeRevisions();
    void pageShowsTheChosenDrive_data();
    void pageShowsTheChosenDrive();
    void pageWithoutDrives();
    void refreshShowsTheFirstNewDrive();
    void dialogRunsTheUpdate_data();
    void dialogRunsTheUpdate();
    void dialogGoingAwayStopsTheTool();
    void renumberedWhileConfirming_data();
    void renumberedWhileConfirming();
    void updateRefusedOnADriveInUse_data();
    void updateRefusedOnADriveInUse();
    void finishedUpdatesLeaveNoDialogOrThread_data();
    void finishedUpdatesLeaveNoDialogOrThread();

    void demoMachineEndToEnd();
};

// The language outlives a test: a Chinese row leaves it at 1, so each row is put back to English
// here.
void TestFirmware::init()
{
    setLanguage(0);
}

void TestFirmware::cleanup()
{
    // The setter is static, so an 800 ms watchdog set by one row would otherwise still apply in
    // the next.
    UpgradeFWDialog::setWatchdogMsForTests(0);
    // Also reached after a failed row. A tool still running from it would be counted by the next
    // row's toolProcesses() checks, so it gets up to 30 seconds to end.
    QTRY_COMPARE_WITH_TIMEOUT(toolProcesses(), 0, 30000);
}

// ------------------------------------------------------------ the page

void TestFirmware::checkOffersTheUpdateForThreeRevisions_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<bool>("upgradable");
    QTest::newRow("2.1.0.1S") << "Kavro KS570 480GB" << "2.1.0.1S" << true;
    QTest::newRow("2.1.4.1S") << "Kavro KS570 480GB" << "2.1.4.1S" << true;
    QTest::newRow("2.1.7.1S") << "Kavro KS570 480GB" << "2.1.7.1S" << true;
    // The revision alone decides; the model plays no part in the check.
    QTest::newRow("any maker's drive") << "WDC WD10EZEX-08WN4A0" << "2.1.0.1S" << true;
    QTest::newRow("lower-case s") << "Kavro KS570 480GB" << "2.1.4.1s" << false;
    QTest::newRow("without the S") << "Kavro KS570 480GB" << "2.1.4.1" << false;
    QTest::newRow("trailing blank") << "Kavro KS570 480GB" << "2.1.4.1S " << false;
    QTest::newRow("other revision") << "Kavro KS570 480GB" << "2.1.5.1S" << false;
    QTest::newRow("the new revision") << "Kavro KS570 480GB" << "2.2.0.1S" << false;
    QTest::newRow("empty") << "Kavro KS570 480GB" << "" << false;
}

void TestFirmware::checkOffersTheUpdateForThreeRevisions()
{
    QFETCH(QString, model);
    QFETCH(QString, firmware);
    QFETCH(bool, upgradable);
    // The first record is a decoy with an upgradable revision. If the page looked at row 0 instead
    // of the chosen row, the refused revisions would be offered the update. The drive under test
    // has number 12 in row 1, so a row index passed as the drive number shows up too.
    UpdateWidget page(nullptr, engineWith({record(QStringLiteral("Other"), QStringLiteral("2.1.4.1S"), 1),
                                           record(model, firmware, 12)}),
                      704, 508);
    page.driveChooser->setCurrentIndex(1);
    const qint64 from = pelorintest::logSize();
    ModalWatcher watcher;
    // Each click returns after the watcher has rejected the dialog, so both have been seen by the
    // next line. The second click shows that a rejected dialog does not block another check.
    page.checkButton->click();
    page.checkButton->click();
    QCOMPARE(watcher.seen.size(), 2);
    for (const ModalWatcher::Seen &s : watcher.seen)
        QCOMPARE(s.className, upgradable ? QStringLiteral("UpgradeFWDialog") : QStringLiteral("CheckDialog"));
    if (upgradable) {
        // For the chosen drive; nothing has been started.
        const auto dialogs = page.findChildren<UpgradeFWDialog *>();
        // A dialog rejected without an update remains a child of the page, so both are still
        // found. After a finished update the page is expected to hold none, see
        // finishedUpdatesLeaveNoDialogOrThread.
        QCOMPARE(dialogs.size(), 2);
        QCOMPARE(dialogs.first()->physicalId, 12);
        QVERIFY(!dialogs.first()->fwThread);
    } else {
        QCOMPARE(page.findChildren<CheckDialog *>().size(), 2);
    }
    QVERIFY(pelorintest::logSince(from).contains(
        QStringLiteral("Current firmware version = %1, physicalId=12").arg(firmware)));
}

void TestFirmware::pageShowsTheChosenDrive_data()
{
    QTest::addColumn<int>("language");
    // In the order drive, model, serial, firmware; the test reads them by position.
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QPoint>("noticeAt");
    QTest::newRow("English") << 0
                             << QStringList{"Drive", "Model Name:", "Serial Number:", "Current Fireware Version:"}
                             << "CHECK" << "You are currently running the latest\nversion of firmware." << QPoint(126, 111);
    QTest::newRow("Chinese") << 1 << QStringList{"设备", "名称：", "序列号：", "当前固件版本："} << "检查版本"
                             << "当前固件版本已是最新" << QPoint(126, 113);
}

void TestFirmware::pageShowsTheChosenDrive()
{
    QFETCH(int, language);
    QFETCH(QStringList, captions);
    QFETCH(QString, check);
    QFETCH(QString, notice);
    QFETCH(QPoint, noticeAt);
    setLanguage(language);
    const QString longModel = QStringLiteral("Kavro KS570 480GB with a model name far too long for the panel");
    // Row 0 has a revision without an update and leads to the notice at the end. Row 1 has the
    // name that must be shortened.
    UpdateWidget page(nullptr,
                      engineWith({record(QStringLiteral("Kavro KS570 480GB"), QStringLiteral("2.1.8.1S"), 0),
                                  record(longModel, QStringLiteral("2.1.4.1S"), 1)}),
                      704, 508);
    QCOMPARE(page.driveCaptionLabel->text(), captions.at(0));
    QCOMPARE(page.modelCaption->text(), captions.at(1));
    QCOMPARE(page.serialCaption->text(), captions.at(2));
    QCOMPARE(page.firmwareCaption->text(), captions.at(3));
    QCOMPARE(page.checkButton->text(), check);
    QCOMPARE(page.checkButton->geometry(), QRect(291, 325, 121, 29));
    QCOMPARE(page.detailsPanel->geometry(), QRect(22, 121, 644, 162));
    QCOMPARE(page.driveChooser->geometry(), QRect(121, 0, 255, 29));
    for (QLabel *caption : {page.titleLabel, page.modelCaption, page.serialCaption, page.firmwareCaption})
        QCOMPARE(caption->x(), 76);
    QCOMPARE(page.modelCaption->y(), 45);
    QCOMPARE(page.serialCaption->y(), 73);
    QCOMPARE(page.firmwareCaption->y(), 101);
    for (QLabel *value : {page.modelValue, page.serialValue, page.firmwareValue})
        QCOMPARE(value->x(), 370);

    // Model and size joined by a blank; 457862 MB is rounded to one decimal as 447.1GB.
    QCOMPARE(page.titleLabel->text(), QStringLiteral("Kavro KS570 480GB 447.1GB"));
    QCOMPARE(page.firmwareValue->text(), QStringLiteral("2.1.8.1S"));
    page.driveChooser->setCurrentIndex(1);
    QCOMPARE(page.serialValue->text(), QStringLiteral("SN-1"));
    QCOMPARE(page.firmwareValue->text(), QStringLiteral("2.1.4.1S"));
    // U+2026 is the ellipsis that ends a shortened name.
    QVERIFY(page.modelValue->text().endsWith(QChar(0x2026)));
    // The value starts at x 370 in a panel 644 wide. A width of at most 264 ends it at 634, which
    // leaves 10 pixels to the panel's edge.
    QVERIFY(page.modelValue->width() <= 644 - 380);
    // The full name stays reachable through the tooltip.
    QCOMPARE(page.modelValue->toolTip(), longModel);

    // A language change relabels the page.
    setLanguage(1 - language);
    // 1 - language swaps 0 and 1. The row's own language is set again afterwards, because the
    // notice below is compared with that language's text.
    page.onChangedLanguage();
    QVERIFY(page.checkButton->text() != check);
    setLanguage(language);
    page.onChangedLanguage();
    QCOMPARE(page.firmwareCaption->text(), captions.at(3));

    // The notice for a drive without an update.
    page.driveChooser->setCurrentIndex(0);
    QString shown;
    QPoint at;
    ModalWatcher watcher;
    watcher.handler = [&](QWidget *w) {
        // The cast relies on row 0 leading to the notice. Text and position are copied out here
        // because the dialog is closed before they are compared.
        auto *dialog = static_cast<CheckDialog *>(w);
        shown = dialog->messageLabel->text();
        at = dialog->messageLabel->pos();
        QCOMPARE(dialog->size(), QSize(460, 287));
        QCOMPARE(dialog->closeButton->geometry(), QRect(199, 208, 79, 29));
        QCOMPARE(dialog->iconCloseButton->geometry(), QRect(405, 24, 23, 23));
        dialog->closeButton->click();
    };
    page.checkButton->click();
    QCOMPARE(shown, notice);
    QCOMPARE(at, noticeAt);
}

void TestFirmware::pageWithoutDrives()
{
    // An engine without records leaves the page no row to read, so its values show the placeholder
    // and CHECK has no drive to act on.
    UpdateWidget page(nullptr, CAtaSmart(), 704, 508);
    for (QLabel *value : {page.titleLabel, page.modelValue, page.serialValue, page.firmwareValue})
        QCOMPARE(value->text(), QStringLiteral("UnKnown"));
    ModalWatcher watcher;
    page.checkButton->click();
    // Gives the 10 ms poll several turns to catch a dialog. The search for children below also
    // finds one that was created but not shown.
    QTest::qWait(50);
    QVERIFY(watcher.seen.isEmpty());
    QVERIFY(page.findChildren<QDialog *>().isEmpty());
}

void TestFirmware::refreshShowsTheFirstNewDrive()
{
    UpdateWidget page(nullptr, engineWith({record(QStringLiteral("Old drive"), QStringLiteral("2.1.8.1S"), 0),
                                           record(QStringLiteral("Old second"), QStringLiteral("2.1.8.1S"), 1)}),
                      704, 508);
    // Starting from the second row makes the reset to row 0 visible after the new records arrive.
    page.driveChooser->setCurrentIndex(1);
    const QString longModel = QStringLiteral("Kavro KS570 480GB with a model name far too long for the panel");
    // Numbers 7 and 8 differ from the old 0 and 1 and from the row indexes, so a value left from
    // the old list cannot pass for a new one.
    page.UpdateDriveInfo(engineWith({record(longModel, QStringLiteral("2.1.4.1S"), 7),
                                     record(QStringLiteral("New second"), QStringLiteral("2.1.8.1S"), 8)}));
    // The index is reset as soon as the records are replaced, while the chooser keeps its old rows
    // and its old selection until refreshDriveList().
    QCOMPARE(page.currentIndex, 0);
    // Until the chooser is rebuilt its rows are the old drives: CHECK must
    // not offer the update for a drive other than the one shown.
    ModalWatcher watcher;
    page.checkButton->click();
    QTest::qWait(50);
    QVERIFY(watcher.seen.isEmpty());

    page.refreshDriveList();
    QCOMPARE(page.driveChooser->count(), 2);
    QCOMPARE(page.driveChooser->currentIndex(), 0);
    QCOMPARE(page.serialValue->text(), QStringLiteral("SN-7"));
    QCOMPARE(page.firmwareValue->text(), QStringLiteral("2.1.4.1S"));
    // After a refresh the long name is expected whole, while choosing a row by hand shortens it
    // (see pageShowsTheChosenDrive). Shortening it on both paths would break this line.
    QCOMPARE(page.modelValue->text(), longModel);
    page.checkButton->click();
    QCOMPARE(watcher.seen.size(), 1);
    QCOMPARE(watcher.seen.first().className, QStringLiteral("UpgradeFWDialog"));
    QCOMPARE(page.findChild<UpgradeFWDialog *>()->physicalId, 7);
}

// ------------------------------------------------------------ the dialog

void TestFirmware::dialogRunsTheUpdate_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QPoint>("updateAt");
    QTest::addColumn<QPoint>("questionAt");
    QTest::addColumn<QList<QPoint>>("runningAt"); // animation, status, small warning, note

    // The running state has its own layout for each language; the question, UPDATE button and
    // outcome columns belong to the states before and after it.
    const QList<QPoint> english{{208, 66}, {87, 108}, {59, 183}, {87, 153}};
    const QList<QPoint> chinese{{208, 63}, {87, 117}, {59, 174}, {87, 168}};
    // The mode is handed to the simulated machine. An empty mode and "busy" end in success, the
    // other modes in the one failure message.
    QTest::newRow("English, success") << 0 << "" << "Update is complete. Please \nrestart the system."
                                      << QPoint(82, 210) << QPoint(138, 69) << english;
    QTest::newRow("English, tool hangs") << 0 << "hangIgnoreTerm" << "Update failed, please try again."
                                         << QPoint(82, 210) << QPoint(138, 69) << english;
    QTest::newRow("Chinese, success") << 1 << "" << "更新成功，请重启系统。" << QPoint(119, 210) << QPoint(138, 75)
                                      << chinese;
    QTest::newRow("Chinese, NG") << 1 << "powerLoss" << "更新失败，请重新尝试。" << QPoint(119, 210)
                                 << QPoint(138, 75) << chinese;
    QTest::newRow("English, tool dies") << 0 << "crash" << "Update failed, please try again." << QPoint(82, 210)
                                        << QPoint(138, 69) << english;
    QTest::newRow("English, tool prints nothing") << 0 << "silent" << "Update failed, please try again."
                                                  << QPoint(82, 210) << QPoint(138, 69) << english;
    QTest::newRow("Chinese, drive busy at first") << 1 << "busy" << "更新成功，请重启系统。" << QPoint(119, 210)
                                                  << QPoint(138, 75) << chinese;
}

void TestFirmware::dialogRunsTheUpdate()
{
    QFETCH(int, language);
    QFETCH(QString, mode);
    QFETCH(QString, message);
    QFETCH(QPoint, updateAt);
    QFETCH(QPoint, questionAt);
    QFETCH(QList<QPoint>, runningAt);
    pelorintest::useMachine(firmwareMachine({kavroDrive(0, QStringLiteral("KV570TEST0000"), 200)}, mode));
    setLanguage(language);
    // The rows fall into three groups: the tool succeeds, the tool fails by itself ("powerLoss",
    // "crash"), or the watchdog has to end it. The last two share the message and the drive's
    // final revision and differ in the log.
    const bool success = mode.isEmpty() || mode == QLatin1String("busy");
    const bool watchdogStops = mode == QLatin1String("hangIgnoreTerm") || mode == QLatin1String("silent");
    // Where the tool decides, the watchdog is far beyond its time and is
    // fired by hand after the outcome; where the watchdog is what ends the
    // update, a short one.
    UpgradeFWDialog::setWatchdogMsForTests(watchdogStops ? 800 : 120000);

    // The page itself is never shown. The dialog is its child but a window of its own, so it can
    // be visible without it.
    QWidget page;
    auto *dialog = new UpgradeFWDialog(&page, 0, kavroIdentity(0, QStringLiteral("KV570TEST0000")));
    QCOMPARE(dialog->size(), QSize(460, 300));
    QCOMPARE(dialog->updateButton->pos(), updateAt);
    QCOMPARE(dialog->cancelButton->pos(), QPoint(285, 210));
    QCOMPARE(dialog->questionLabel->pos(), questionAt);
    QCOMPARE(dialog->iconCloseButton->pos(), QPoint(407, 15));
    QCOMPARE(dialog->warningLabel->pos(), QPoint(82, 75));
    // isHidden() is asked because the dialog is not shown yet: isVisible() would be false for
    // every child at this point.
    QVERIFY(dialog->animationLabel->isHidden());
    QCOMPARE(dialog->animationLabel->size(), QSize(43, 43));
    // show() instead of exec() returns at once, so the test can inspect the running state itself.
    dialog->show();

    const qint64 from = pelorintest::logSize();
    dialog->updateButton->click();
    // The click returns while the update runs on the firmware thread, so the checks below see the
    // layout of the running state.
    QVERIFY(dialog->isUpdating());
    for (QWidget *gone : std::initializer_list<QWidget *>{dialog->questionLabel, dialog->updateButton, dialog->warningLabel,
                                                          dialog->cancelButton, dialog->iconCloseButton})
        QVERIFY(gone->isHidden());
    QVERIFY(dialog->animationLabel->isVisible());
    QVERIFY(dialog->statusLabel->isVisible());
    QCOMPARE(dialog->loadingMovie->state(), QMovie::Running);
    QCOMPARE(dialog->animationLabel->pos(), runningAt.at(0));
    QCOMPARE(dialog->statusLabel->pos(), runningAt.at(1));
    QCOMPARE(dialog->smallWarningLabel->pos(), runningAt.at(2));
    QCOMPARE(dialog->noteLabel->pos(), runningAt.at(3));

    // Neither Escape nor a close ends it while the tool runs.
    QTest::keyClick(dialog, Qt::Key_Escape);
    dialog->close();
    // Called directly, since the close button is hidden now and cannot be clicked as a user would.
    dialog->onClickedBtnClose();
    QVERIFY(dialog->isVisible());

    ModalWatcher watcher;
    // Starts at -1 so that a handler that never ran cannot pass for "no tool running".
    int toolsBehindTheMessage = -1;
    watcher.handler = [&](QWidget *w) {
        // Counted before the message is closed: this is the moment at which the user is told the
        // outcome.
        toolsBehindTheMessage = toolProcesses();
        static_cast<QDialog *>(w)->reject();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!watcher.seen.isEmpty(), 60000);
    QCOMPARE(watcher.messages().count(message), 1);
    // The outcome shows only once the tool has ended, a stopped one too.
    QCOMPARE(toolsBehindTheMessage, 0);
    QVERIFY(!dialog->isVisible());
    QVERIFY(!dialog->isUpdating());
    QCOMPARE(toolProcesses(), 0);
    // The revision is read from the simulated machine and not from the dialog, so the message is
    // checked against what happened to the drive.
    QCOMPARE(driveEntry(0).value(QStringLiteral("firmware")).toString(), success ? kNewVersion : kUpgradable);

    // The watchdog fires after the outcome and only writes its line.
    if (!watchdogStops)
        dialog->stopProcess();
    // Status is 1 after success and 0 otherwise, so a crashed tool gives "Update status=0". In the
    // rows ended by the watchdog its own timer has written this line, in the others the call
    // above.
    QTRY_VERIFY_WITH_TIMEOUT(pelorintest::logSince(from).contains(
                                 QStringLiteral("I will kill the Update FW process...., Update status=%1")
                                     .arg(success ? 1 : 0)),
                             5000);
    // Leaves time for about ten more polls, in which a second outcome message would be caught.
    QTest::qWait(100);
    QCOMPARE(watcher.seen.size(), 1);
    const QStringList log = pelorintest::logSince(from);
    QCOMPARE(log.contains(QStringLiteral("Update successfully")), success);
    QCOMPARE(log.contains(QStringLiteral("Update failure")), !success);
    // The cancel line belongs to a watchdog that still found an update to stop. Fired after the
    // outcome it writes the kill line alone, so the count is 0 there.
    QCOMPARE(log.count(QStringLiteral("I will cancel the Update FW process")), watchdogStops ? 1 : 0);
    // A busy drive shows up as this code on the way and still ends in success.
    QCOMPARE(log.contains(QStringLiteral("Update FW......,proValue=50, errCode=0x0501")), mode == QLatin1String("busy"));
    // An NG reports how far the tool got before the failure.
    QCOMPARE(log.contains(QStringLiteral("Update FW......,proValue=50, errCode=0x0402")),
             mode == QLatin1String("powerLoss"));
    // The page is on the stack and the dialog is its child. Deleting the dialog first takes it out
    // of the page's list of children, so it is not deleted twice.
    delete dialog;
}

void TestFirmware::dialogGoingAwayStopsTheTool()
{
    pelorintest::useMachine(firmwareMachine({kavroDrive(0, QStringLiteral("KV570TEST0000"))}, QStringLiteral("hangIgnoreTerm")));
    QWidget page;
    auto *dialog = new UpgradeFWDialog(&page, 0, kavroIdentity(0, QStringLiteral("KV570TEST0000")));
    dialog->show();
    dialog->updateButton->click();
    // Without this wait the dialog could go before the tool is up, and the test would say nothing
    // about stopping it.
    QTRY_COMPARE_WITH_TIMEOUT(toolProcesses(), 1, 30000);
    // The page (and with it the dialog) goes while the tool still runs: the
    // thread is waited for, so the tool must not be left to run forever.
    QElapsedTimer clock;
    clock.start();
    // Blocks until the dialog's thread has ended. No short watchdog is set here, so it is the
    // dialog's destruction that has to stop the tool.
    delete dialog;
    QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(toolProcesses(), 0);
}

// CHECK and UPDATE on the page for drive 0 as its record describes it;
// `beforeUpdate` runs while the upgrade dialog asks, after the drive was
// confirmed.
PageUpdate TestFirmware::updateThroughThePage(const QList<DriveSmartInfo> &records,
                                              const std::function<void()> &beforeUpdate)
{
    PageUpdate result;
    // Far longer than the runs of these tests, so their outcome comes from the tool or from a
    // refusal and not from the watchdog.
    UpgradeFWDialog::setWatchdogMsForTests(120000);
    UpdateWidget page(nullptr, engineWith(records), 704, 508);
    const qint64 from = pelorintest::logSize();
    ModalWatcher watcher;
    watcher.handler = [&](QWidget *w) {
        // One handler answers both dialogs of a run: the upgrade dialog is accepted, the message
        // after it is closed.
        if (auto *dialog = qobject_cast<UpgradeFWDialog *>(w)) {
            if (beforeUpdate)
                beforeUpdate();
            dialog->updateButton->click();
            // Read straight after the click, while the dialog still exists; the page removes it
            // once the run is over.
            result.started = dialog->startedUpdate();
        } else {
            static_cast<QDialog *>(w)->reject();
        }
    };
    // Returns after the upgrade dialog and its outcome message have both closed, so messages and
    // log can be collected without waiting.
    page.checkButton->click();
    result.messages = watcher.messages();
    result.log = pelorintest::logSince(from);
    return result;
}

namespace {

// Counts tool runs by the log lines that start with "result=". The match is at the start of the
// line, so the same text further along in another line does not count. A refused update gives 0.
int toolRuns(const QStringList &log)
{
    int runs = 0;
    for (const QString &line : log)
        if (line.startsWith(QLatin1String("result=")))
            ++runs;
    return runs;
}

} // namespace

void TestFirmware::renumberedWhileConfirming_data()
{
    QTest::addColumn<QString>("change");
    // Number 0 answers with another serial in the first two rows and not at all in the third. In
    // the second row the confirmed drive is still present, as number 1.
    QTest::newRow("another drive took its number") << "other";
    QTest::newRow("the drive moved to another number") << "moved";
    QTest::newRow("the drive went away") << "gone";
}

void TestFirmware::renumberedWhileConfirming()
{
    QFETCH(QString, change);
    // Kept so that the "moved" row can put the same drive back under another number.
    const QJsonObject confirmed = kavroDrive(0, QStringLiteral("KV570TEST0000"), 100);
    pelorintest::useMachine(firmwareMachine({confirmed}));
    const PageUpdate run = updateThroughThePage({machineRecord(0, QStringLiteral("KV570TEST0000"))}, [&]() {
        // Between the confirmation and the start the system numbers its
        // drives afresh.
        QVERIFY(changeMachine([&](QJsonObject &root) {
            // Built from nothing: "gone" adds no drive and leaves the machine empty, "other" has
            // one entry, "moved" has two.
            QJsonArray drives;
            if (change == QLatin1String("other") || change == QLatin1String("moved"))
                drives.append(kavroDrive(0, QStringLiteral("KV570OTHER999"), 100));
            if (change == QLatin1String("moved")) {
                // A copy with only the number changed, so the serial still identifies it as the
                // confirmed drive.
                QJsonObject moved = confirmed;
                moved.insert(QStringLiteral("number"), 1);
                drives.append(moved);
            }
            root.insert(QStringLiteral("drives"), drives);
        }));
    });
    // The click counts as a start even though the tool is not run. The refusal comes after it and
    // reaches the user as an ordinary failure.
    QVERIFY(run.started);
    QCOMPARE(run.messages.count(QStringLiteral("Update failed, please try again.")), 1);
    QVERIFY(!run.messages.contains(QStringLiteral("Update is complete. Please \nrestart the system.")));
    // The tool was never started: nothing was flashed on any drive.
    QCOMPARE(toolRuns(run.log), 0);
    QVERIFY(!QFileInfo::exists(UpgradeFWWorker::resultFilePath(QDir::tempPath(), 0)));
    // The moved drive is checked as well as the newcomer: neither following the number nor
    // following the serial is accepted. In the "gone" row the list is empty and this loop checks
    // nothing, so the two checks above it carry that row.
    for (const QJsonValue &d : sim::Machine::instance().root().value(QStringLiteral("drives")).toArray())
        QCOMPARE(d.toObject().value(QStringLiteral("firmware")).toString(), kUpgradable);
    QVERIFY(run.log.contains(QStringLiteral("Update failure")));
}

void TestFirmware::updateRefusedOnADriveInUse_data()
{
    QTest::addColumn<QString>("holder");
    // The control row: the same steps with no holder must flash the drive, so the refusals in the
    // other rows can be put down to the lock.
    QTest::newRow("free drive") << "";
    QTest::newRow("held as a migration holds its target") << "this program";
    QTest::newRow("held by another program") << "another program";
}

void TestFirmware::updateRefusedOnADriveInUse()
{
    QFETCH(QString, holder);
    const bool held = !holder.isEmpty();
    pelorintest::useMachine(firmwareMachine({kavroDrive(0, QStringLiteral("KV570TEST0000"), 100)}));
    // The path depends on the drive number alone, so a result left by an earlier row would lie at
    // the same place when this run starts.
    QFile::remove(UpgradeFWWorker::resultFilePath(QDir::tempPath(), 0));
    // The same handle and lock the migration and the erase take on their
    // drive for the whole job.
    HANDLE job = INVALID_HANDLE_VALUE;
    // The drive is held either by a handle in this process or by a separate program, since a lock
    // has to be respected whichever side took it.
    std::unique_ptr<pelorintest::LockHolder> program;
    if (holder == QLatin1String("this program")) {
        job = openPhysicalDriveHandle(0);
        QVERIFY(job != INVALID_HANDLE_VALUE);
        QVERIFY(LockVolume(job));
    } else if (held) {
        program.reset(new pelorintest::LockHolder({QStringLiteral("\\\\.\\PhysicalDrive0")}));
        // Makes sure the other program has the lock before the update begins; otherwise the drive
        // would be free and the row would test nothing.
        QVERIFY2(program->holds(), qPrintable(program->describe()));
    }
    const PageUpdate run = updateThroughThePage({machineRecord(0, QStringLiteral("KV570TEST0000"))}, {});
    // Both kinds of holder let go before the last check, which has to take the lock itself.
    if (job != INVALID_HANDLE_VALUE)
        CloseHandle(job);
    if (program)
        QVERIFY(program->release());
    QVERIFY(run.started);
    QCOMPARE(run.messages.count(QStringLiteral("Update failed, please try again.")), held ? 1 : 0);
    QCOMPARE(run.messages.count(QStringLiteral("Update is complete. Please \nrestart the system.")), held ? 0 : 1);
    // A held drive must be refused before the tool is started, not by an error from the tool.
    QCOMPARE(toolRuns(run.log), held ? 0 : 1);
    QCOMPARE(driveEntry(0).value(QStringLiteral("firmware")).toString(), held ? kUpgradable : kNewVersion);
    // Whoever looked gave the lock back: a job can take the drive now.
    HANDLE after = openPhysicalDriveHandle(0);
    QVERIFY(after != INVALID_HANDLE_VALUE);
    QVERIFY(LockVolume(after));
    CloseHandle(after);
}

namespace {

// The process's threads, less the shared pool's workers: other parts start
// and expire those on their own time, which would hide a thread left behind.
int processThreads()
{
    int count = 0;
    const QString tasks = QStringLiteral("/proc/self/task");
    // On Linux each directory here is one thread of this process.
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // The kernel keeps at most 15 characters of a thread's name and "Thread (pooled)" has
        // exactly 15, so it compares whole; trimmed() takes off the line end. A thread that ends
        // between the listing and the opening cannot be read and is not counted.
        QFile name(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() != "Thread (pooled)")
            ++count;
    }
    return count;
}

} // namespace

void TestFirmware::finishedUpdatesLeaveNoDialogOrThread_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("revisionAfter");
    QTest::newRow("passes") << "" << "Update is complete. Please \nrestart the system." << kNewVersion;
    QTest::newRow("NG") << "powerLoss" << "Update failed, please try again." << kUpgradable;
    // The outcome here comes from the watchdog's cancel on the GUI thread
    // while the firmware thread still waits for the tool.
    QTest::newRow("tool hangs") << "hangIgnoreTerm" << "Update failed, please try again." << kUpgradable;
}

void TestFirmware::finishedUpdatesLeaveNoDialogOrThread()
{
    QFETCH(QString, mode);
    QFETCH(QString, message);
    QFETCH(QString, revisionAfter);
    // Two drives, so that the second run starts from whatever the first one left behind.
    pelorintest::useMachine(firmwareMachine(
        {kavroDrive(0, QStringLiteral("KV570TEST0000"), 100), kavroDrive(1, QStringLiteral("KV570TEST0001"), 100)},
        mode));
    UpgradeFWDialog::setWatchdogMsForTests(mode == QLatin1String("hangIgnoreTerm") ? 800 : 120000);
    UpdateWidget page(nullptr,
                      engineWith({machineRecord(0, QStringLiteral("KV570TEST0000")),
                                  machineRecord(1, QStringLiteral("KV570TEST0001"))}),
                      704, 508);
    // Taken after the page exists, so threads that belong to the page are part of the base count.
    const int threadsBefore = processThreads();

    // Guarded pointers: an entry turns null when its thread object is deleted, which the loop
    // below relies on.
    QList<QPointer<QThread>> threads;
    int started = 0;
    bool checkedAgain = false;
    ModalWatcher watcher;
    watcher.handler = [&](QWidget *w) {
        if (auto *dialog = qobject_cast<UpgradeFWDialog *>(w)) {
            dialog->updateButton->click();
            // Looked at right after the click, while the thread must still be running.
            if (dialog->fwThread && dialog->fwThread->isRunning())
                ++started;
            threads << QPointer<QThread>(dialog->fwThread);
            // A second CHECK while the update runs starts nothing.
            if (!checkedAgain) {
                // Set before the click, so that a dialog opened by it would not lead to yet
                // another click.
                checkedAgain = true;
                page.checkButton->click();
            }
        } else {
            static_cast<QDialog *>(w)->reject();
        }
    };
    for (int drive = 0; drive < 2; ++drive) {
        checkedAgain = false;
        page.driveChooser->setCurrentIndex(drive);
        page.checkButton->click();
        // Expects 1 after the first drive and 2 after the second; an update started by the extra
        // CHECK would raise the count.
        QCOMPARE(started, drive + 1);
        // The run is over: its dialog and its thread are gone with it.
        QVERIFY(page.findChildren<UpgradeFWDialog *>().isEmpty());
        // No event loop runs between the click's return and this check, so dialog and thread must
        // be gone by then and not merely be due for deletion.
        QVERIFY(!threads.last());
        QCOMPARE(toolProcesses(), 0);
        QCOMPARE(driveEntry(drive).value(QStringLiteral("firmware")).toString(), revisionAfter);
    }
    QCOMPARE(watcher.messages().count(message), 2);
    // The guarded pointers cover the dialog's thread objects; this covers the system's threads.
    // One thread left behind by each run would show as threadsBefore + 2.
    QTRY_COMPARE_WITH_TIMEOUT(processThreads(), threadsBefore, 30000);

    // The page still offers the update afterwards.
    watcher.handler = nullptr;
    // With no handler the watcher just rejects the dialog. The page's records still carry the old
    // revision, as nothing has refreshed them, so the update is offered even in the row where it
    // passed.
    page.checkButton->click();
    QCOMPARE(watcher.seen.last().className, QStringLiteral("UpgradeFWDialog"));
}

// ------------------------------------------------------------ the demo

void TestFirmware::demoMachineEndToEnd()
{
    pelorintest::useDemoMachine();
    setLanguage(0);
    // A short flash keeps the test quick.
    QVERIFY(changeMachine([](QJsonObject &root) {
        // JSON values are copies: the changed drive has to be put back into the array and the
        // array back into the root, or the change is lost.
        QJsonArray drives = root.value(QStringLiteral("drives")).toArray();
        for (int i = 0; i < drives.size(); ++i) {
            QJsonObject d = drives.at(i).toObject();
            d.insert(QStringLiteral("firmwareFlashMs"), 100);
            drives.replace(i, d);
        }
        root.insert(QStringLiteral("drives"), drives);
    }));
    PelorinDlg window;
    window.show();
    UpdateWidget *page = window.m_updateWidget;
    QCOMPARE(page->driveChooser->currentIndex(), 0);
    // The model has 17 characters; the rest of the title is the size, which is not checked here.
    QCOMPARE(page->titleLabel->text().left(17), QStringLiteral("Kavro KS570 480GB"));
    QCOMPARE(page->firmwareValue->text(), kUpgradable);

    ModalWatcher watcher;
    // This handler stays for the whole test. Once the drive is updated, an upgrade dialog would be
    // accepted again and show up as an extra entry in `seen`.
    watcher.handler = [](QWidget *w) {
        if (auto *dialog = qobject_cast<UpgradeFWDialog *>(w))
            dialog->updateButton->click();
        else
            static_cast<QDialog *>(w)->reject();
    };
    page->checkButton->click();
    // The upgrade dialog and its outcome message, in that order.
    QCOMPARE(watcher.seen.size(), 2);
    QCOMPARE(watcher.seen.at(0).className, QStringLiteral("UpgradeFWDialog"));
    QVERIFY(watcher.messages().contains(QStringLiteral("Update is complete. Please \nrestart the system.")));
    QCOMPARE(driveEntry(0).value(QStringLiteral("firmware")).toString(), kNewVersion);

    // Still the old revision until Refresh.
    QCOMPARE(page->firmwareValue->text(), kUpgradable);
    window.m_btnRefresh->click();
    // The scan runs on after the click, and the page's values are read once it has ended. The wait
    // relies on m_scanRunning being set before the click returns; otherwise it would end at once.
    QVERIFY(QTest::qWaitFor([&window]() { return !window.m_scanRunning; }, 20000));
    QCOMPARE(page->firmwareValue->text(), kNewVersion);

    // Now every drive, the updated one included, gets the notice.
    watcher.seen.clear();
    for (int i = 0; i < page->driveChooser->count(); ++i) {
        page->driveChooser->setCurrentIndex(i);
        page->checkButton->click();
    }
    // Exactly one dialog for each drive, so none was skipped and none led to a second message.
    QCOMPARE(watcher.seen.size(), page->driveChooser->count());
    for (const ModalWatcher::Seen &s : watcher.seen)
        QCOMPARE(s.className, QStringLiteral("CheckDialog"));

    QProcess scan;
    // A separate program has to see the new revision too, which shows that the update reached the
    // machine's stored state and not just this process. PELORIN_BIN_DIR must name the directory
    // with the program.
    scan.start(qEnvironmentVariable("PELORIN_BIN_DIR") + QStringLiteral("/pelorin-scan"), QStringList());
    QVERIFY(scan.waitForFinished(30000));
    const QByteArray printed = scan.readAllStandardOutput();
    QVERIFY(printed.contains("2.2.0.1S"));
    // The old revision must not appear anywhere in the output, so no drive may still report it.
    QVERIFY(!printed.contains("2.1.4.1S"));
}

// The class has Q_OBJECT inside a .cpp file, so the generated moc code has to be included after
// its definition.
PELORIN_TEST_MAIN(TestFirmware)
#include "tst_firmware.moc"
