/*
 * Builds the firmware update dialog and steers one update from the UPDATE click to the closing
 * message. The click hides the buttons, starts a thread, moves a worker to it and emits upgradeFW,
 * which the worker receives on that thread. Its codes come back through progressCode, which logs
 * them and, on a final one, closes the dialog before showing the outcome. A single-shot timer
 * calls stopProcess if no outcome has come in time. The flags m_updating, m_ended and succeeded
 * tie these steps together: the first refuses closing, the second makes late codes and the timer
 * harmless.
 */
#include "firmware/upgradefwdialog.h"

#include "app/fonthelper.h"
#include "app/log.h"
#include "app/messagedialog.h"
#include "app/settings.h"
#include "app/widgethelpers.h"
#include "firmware/upgradefwworker.h"

#include <QAtomicInt>
#include <QStringList>
#include <QCloseEvent>
#include <QLabel>
#include <QMovie>
#include <QPixmap>
#include <QPushButton>
#include <QThread>
#include <QTimer>

namespace {

constexpr int kWatchdogMs = 300000;
// Read once per update, when the timer is set, so a new value does not change a timer already
// running.
QAtomicInt g_watchdogMs(kWatchdogMs);

// The first style goes with the Chinese texts, the second with the English ones. InitUI names the
// same two btn_nor pictures again to size the buttons, so a changed picture path must be changed
// there too.
const char kStyleZ[] =
    "QPushButton{border-image:url(:/image/erase/btn_nor.png);background-repeat:no-repeat;border:none;"
    "border-radius:0px;color: white;text-align:center;padding-bottom:3px;}QPushButton:hover{border-image:"
    "url(:/image/erase/btn_hor.png);color: #FFFFFF;text-align:center;padding-bottom:3px;}QPushButton:checked{"
    "border-image:url(:/image/erase/btn_pre.png);color: #FFFFFF;text-align:center;padding-bottom:3px;}";
const char kStyleE[] =
    "QPushButton{border-image:url(:/image/migration/btn_nor.png);background-repeat:no-repeat;border:none;"
    "border-radius:0px;color: white;text-align:center;padding-bottom:1px;}QPushButton:hover{border-image:"
    "url(:/image/migration/btn_hor.png);color: #FFFFFF;text-align:center;padding-bottom:1px;}"
    "QPushButton:checked{border-image:url(:/image/migration/btn_pre.png);color: #FFFFFF;text-align:center;"
    "padding-bottom:1px;}";

// Makes each line a paragraph of its own. The "12%" in the style is followed by a quote, not a
// digit, so arg() replaces only the %1. The text goes in unescaped, so a "<" or "&" in a line
// would be read as markup.
QString noteText(const QStringList &lines)
{
    QString html;
    for (const QString &line : lines)
        html += QStringLiteral("<p style=\"line-height:12%\">%1<br></p>").arg(line);
    return html;
}

} // namespace

void UpgradeFWDialog::setWatchdogMsForTests(int ms)
{
    g_watchdogMs.storeRelaxed(ms > 0 ? ms : kWatchdogMs);
}

UpgradeFWDialog::UpgradeFWDialog(QWidget *parent, int physicalId, const DriveIdentity &identity)
    : ParentDialog(parent), physicalId(physicalId), identity(identity)
{
    InitUI();
}

UpgradeFWDialog::~UpgradeFWDialog()
{
    delete iconCloseButton;
    delete titleLabel;
    delete questionLabel;
    delete noteLabel;
    delete warningLabel;
    delete smallWarningLabel;
    delete animationLabel;
    delete statusLabel;
    delete updateButton;
    delete cancelButton;
    // The movie was created without a parent, so nothing else frees it. The widgets above are
    // children of the dialog; deleting one takes it off the parent's list, so it is not deleted
    // twice.
    delete loadingMovie;
    if (fwThread) {
        if (worker) {
            // Comes before stopTool: with the stop request set, the worker leaves its loop once
            // the tool is gone. Otherwise it could take the killed tool for one that died and
            // report -2.
            worker->setDone();
            // The thread can only end once the tool has; a tool still
            // running here is stopped rather than waited for forever.
            worker->stopTool();
        }
        // quit() takes effect only when the worker's running call has returned to the thread's
        // event loop, hence the wait; a QThread must not be deleted while it runs. The worker is
        // not deleted here, because the finished signal does that.
        fwThread->quit();
        fwThread->wait();
        delete fwThread;
    }
}

void UpgradeFWDialog::InitUI()
{
    const QString skin = QStringLiteral(":/image/update/bkg_upgrade_fw.png");
    resize(QPixmap(skin).size());
    setStyleSheet(QStringLiteral("QDialog{border-image:url(%1);}").arg(skin));
    // Positions below are percentages of the background picture's size. The multiplication comes
    // first because this is integer arithmetic: with W = 500, W * 18 / 100 gives 90, while 18 /
    // 100 * W would give 0.
    const int W = width();
    const int H = height();
    if (QWidget *mainWindow = findMainWindow()) {
        const QPoint at = mainWindow->pos();
        move(at.x() + mainWindow->width() * 31 / 100, at.y() + mainWindow->height() * 30 / 100);
    }
    // Read once and kept, so the positions chosen after the UPDATE click match the texts chosen
    // here.
    language = readLanguage();
    const QString labelStyle = QStringLiteral("QLabel{color:#003CA6;}");

    iconCloseButton = new QPushButton(this);
    iconCloseButton->setStyleSheet(QStringLiteral(
        "QPushButton{border-image:url(:/image/main/btnCloseNor23.png);border-radius:5px;}QPushButton:pressed{"
        "border-image:url(:/image/main/btnClosePre23.png);border-radius:5px;}"));
    iconCloseButton->resize(QPixmap(QStringLiteral(":/image/main/btnCloseNor23.png")).size());
    iconCloseButton->move(int(W * 88.5 / 100.0), 15);
    iconCloseButton->setCursor(Qt::PointingHandCursor);

    titleLabel = makeLabel(this, labelStyle, 20, 75,
                           langText(language, QStringLiteral("固件更新"), QStringLiteral("Fireware Update")),
                           Qt::AlignLeft);
    titleLabel->move(49, 23);

    warningLabel = pictureLabel(this, QStringLiteral(":/image/update/warning_logo.png"), Qt::AlignCenter);
    warningLabel->move(W * 18 / 100, H * 25 / 100);

    questionLabel = makeLabel(this, labelStyle, 17, 57,
                              langText(language, QStringLiteral("当前有可用更新，是否确认升级？"),
                                       QStringLiteral("There is a available update. \nDo you want to upgrade?")),
                              Qt::AlignLeft);
    if (language == 1)
        questionLabel->move(W * 30 / 100, H * 25 / 100);
    else if (language == 0)
        questionLabel->move(W * 30 / 100, H * 23 / 100);

    loadingMovie = new QMovie(QStringLiteral(":/image/update/loading.gif"));
    animationLabel = new QLabel(this);
    animationLabel->setScaledContents(true);
    animationLabel->setMovie(loadingMovie);
    // Loads the first frame, so that currentPixmap() has a size for the label; before any frame is
    // loaded it would be empty.
    loadingMovie->jumpToFrame(0);
    animationLabel->resize(loadingMovie->currentPixmap().size());
    animationLabel->move((W - animationLabel->width()) * 50 / 100, H * 18 / 100);
    animationLabel->hide();

    statusLabel = makeLabel(this, labelStyle, 17, 50,
                            langText(language, QStringLiteral("正在更新，预计需要几分钟时间，请稍后！"),
                                     QStringLiteral("Updating, please wait a few minute!")),
                            Qt::AlignLeft);
    statusLabel->move(W * 19 / 100, H * 32 / 100);
    statusLabel->hide();

    smallWarningLabel = pictureLabel(this, QStringLiteral(":/image/update/warning_logo2.png"), Qt::AlignCenter);
    smallWarningLabel->move(W * 13 / 100, H * 53 / 100);

    noteLabel = new QLabel(this);
    noteLabel->setStyleSheet(QStringLiteral("QLabel{color: #FF2525;}"));
    noteLabel->setAlignment(Qt::AlignLeft);
    noteLabel->setTextFormat(Qt::RichText);
    noteLabel->setText(langText(
        language,
        noteText({QStringLiteral("*注意:在升级固件之前，请确保您已经备份了"),
                  QStringLiteral("您所需要的数据。在固件更新的过程中，请不"),
                  QStringLiteral("要断开硬盘连接，也不要关闭电源。")}),
        noteText({QStringLiteral("*Note: Before updating the firmware, make sure"),
                  QStringLiteral("you have backed up the data you need. Do not"),
                  QStringLiteral("disconnect your SSD while the firmware update"),
                  QStringLiteral("is in progress, and do not shut down the power.")})));
    // Font, place and size are set together per language: the English note has four lines, the
    // Chinese one three. A language other than 0 or 1 would leave the label at its default place
    // and size.
    if (language == 1) {
        FontHelper::instance()->setFont(noteLabel, 15, 50);
        noteLabel->move(W * 19 / 100, H * 46 / 100);
        noteLabel->resize(341, 54);
    } else if (language == 0) {
        FontHelper::instance()->setFont(noteLabel, 14, 50);
        noteLabel->move(W * 19 / 100, H * 43 / 100);
        noteLabel->resize(340, 69);
    }

    const QString buttonStyle =
        langText(language, QString::fromLatin1(kStyleZ), QString::fromLatin1(kStyleE));
    const QString buttonPicture = langText(language, QStringLiteral(":/image/erase/btn_nor.png"),
                                           QStringLiteral(":/image/migration/btn_nor.png"));
    const auto button = [&](const QString &chinese, const QString &english) {
        QPushButton *b = new QPushButton(this);
        b->setStyleSheet(buttonStyle);
        FontHelper::instance()->setFont(b, 15, 50);
        b->setText(langText(language, chinese, english));
        // An empty path would load a null pixmap and shrink the button to nothing.
        if (!buttonPicture.isEmpty())
            b->resize(QPixmap(buttonPicture).size());
        return b;
    };
    updateButton = button(QStringLiteral("升级"), QStringLiteral("UPDATE"));
    if (language == 1)
        updateButton->move(W * 26 / 100, H * 70 / 100);
    else if (language == 0)
        updateButton->move(W * 18 / 100, H * 70 / 100);
    cancelButton = button(QStringLiteral("关闭"), QStringLiteral("CANCEL"));
    if (language == 0 || language == 1)
        cancelButton->move(W * 62 / 100, H * 70 / 100);

    for (QPushButton *b : {iconCloseButton, updateButton, cancelButton}) {
        b->setFlat(true);
        b->setAutoDefault(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->installEventFilter(this);
    }
    connect(iconCloseButton, &QPushButton::clicked, this, &QDialog::close);
    connect(updateButton, &QPushButton::clicked, this, &UpgradeFWDialog::onClickedBtnUpgrade);
    connect(cancelButton, &QPushButton::clicked, this, &UpgradeFWDialog::onClickedBtnCancel);
}

void UpgradeFWDialog::onClickedBtnCancel()
{
    devTrace(QStringLiteral("onClickedBtnCancel"), QStringLiteral("You cancel the updagrade fw work!"));
    close();
}

void UpgradeFWDialog::onClickedBtnClose()
{
    // Like Escape: nothing closes the dialog, or stops the tool, before the
    // update has ended; only the watchdog stops a tool that never ends.
    if (m_updating)
        return;
    if (worker)
        QTimer::singleShot(0, this, &UpgradeFWDialog::stopProcess);
    reject();
}

void UpgradeFWDialog::onClickedBtnUpgrade()
{
    // fwThread is not reset after an update, so a dialog runs one update at most; another needs a
    // new dialog.
    if (m_updating || fwThread)
        return;
    devTrace(QStringLiteral("onClickedBtnUpgrade"), QStringLiteral("You clicked Update FW"));
    loadingMovie->start();
    animationLabel->show();
    for (QWidget *w : {static_cast<QWidget *>(questionLabel), static_cast<QWidget *>(updateButton),
                       static_cast<QWidget *>(warningLabel), static_cast<QWidget *>(cancelButton),
                       static_cast<QWidget *>(iconCloseButton)})
        w->hide();

    const int W = width();
    const int H = height();
    const int x = (W - animationLabel->width()) * 50 / 100;
    if (language == 1) {
        animationLabel->move(x, H * 21 / 100);
        statusLabel->move(W * 19 / 100, H * 39 / 100);
        smallWarningLabel->move(W * 13 / 100, H * 58 / 100);
        noteLabel->move(W * 19 / 100, H * 56 / 100);
    } else if (language == 0) {
        animationLabel->move(x, H * 22 / 100);
        statusLabel->move(W * 19 / 100, H * 36 / 100);
        smallWarningLabel->move(W * 13 / 100, H * 61 / 100);
        noteLabel->move(W * 19 / 100, H * 51 / 100);
    }
    statusLabel->show();

    succeeded = false;
    // Set before the thread starts, so closing is refused from the first moment of the update.
    m_updating = true;
    fwThread = new QThread(this);
    if (!worker) {
        // Has no parent, since Qt does not move an object with a parent to another thread. The
        // confirmed drive is set before the move and the start, because the worker runs nothing
        // without it.
        worker = new UpgradeFWWorker;
        worker->setConfirmedDrive(identity);
        worker->moveToThread(fwThread);
        connect(fwThread, &QThread::finished, worker, &QObject::deleteLater);
        connect(fwThread, &QThread::finished, this, &UpgradeFWDialog::setWorkerNull);
        // Qt picks the delivery at each emit. Codes emitted on the firmware thread are queued to
        // the GUI thread, but the -4 from cancelFWWork is emitted on the GUI thread and so calls
        // progressCode directly, inside stopProcess.
        connect(worker, &UpgradeFWWorker::workProgress, this, &UpgradeFWDialog::progressCode);
        connect(this, &UpgradeFWDialog::upgradeFW, worker, &UpgradeFWWorker::startUpgradeFWWork);
        fwThread->start(QThread::InheritPriority);
    }
    // Queued until the new thread's event loop runs, so it is not lost if the thread is still
    // starting. A negative number wraps: -1 arrives as 4294967295, which the worker refuses as
    // above 0xFFFF.
    emit upgradeFW(uint(physicalId));
    // The timer is not cancelled when the update ends; stopProcess then finds m_ended set. It is
    // bound to the dialog, so it does not fire after the dialog is destroyed.
    QTimer::singleShot(g_watchdogMs.loadRelaxed(), this, &UpgradeFWDialog::stopProcess);
}

void UpgradeFWDialog::stopProcess()
{
    writeLog(QStringLiteral("I will kill the Update FW process...., Update status=%1").arg(succeeded ? 1 : 0));
    // After the outcome has been shown there is nothing left to stop, and
    // a second message would contradict the first.
    if (m_ended)
        return;
    // Called directly rather than by a signal: the firmware thread is busy in its work loop and
    // would handle a queued call only after that had ended. The GUI thread waits meanwhile, up to
    // 30 s for a starting tool, 1 s after the close request and 5 s after the kill. If the worker
    // has already emitted its final code, the -4 is dropped and that code decides.
    if (!succeeded && worker)
        worker->cancelFWWork();
}

// Sorts the worker's codes: -4 to -1 end the update as failed, 100 with "0x0000" ends it as
// passed, and the rest are only logged. For example, 45 changes nothing on screen, and 100 with
// another error code leaves the dialog waiting while the worker runs the tool again.
void UpgradeFWDialog::progressCode(int value, QString errCode)
{
    devTrace(QStringLiteral("progressCode"), QStringLiteral("Update FW......code=%1").arg(value));
    const QString title = langText(language, QStringLiteral("固件升级"), QStringLiteral("Update Firmware"));
    if (m_ended) {
        writeLog(QStringLiteral("Update FW......,proValue=%1, errCode=%2").arg(value).arg(errCode));
        return;
    }
    if (value < 0)
        succeeded = false;
    if (value >= -4 && value <= -1) {
        writeLog(QStringLiteral("Update failure"));
        // Must precede the message: exec() runs an event loop of its own, in which the watchdog or
        // a late code may arrive, and m_ended has to be set by then.
        closeAfterUpdate();
        MessageDialog *message = new MessageDialog(
            this, title,
            langText(language, QStringLiteral("更新失败，请重新尝试。"), QStringLiteral("Update failed, please try again.")),
            MSG_FW_FAILED);
        message->exec();
        delete message;
    }
    writeLog(QStringLiteral("Update FW......,proValue=%1, errCode=%2").arg(value).arg(errCode));
    if (value == 100 && errCode == QLatin1String("0x0000") && !m_ended) {
        succeeded = true;
        writeLog(QStringLiteral("Update successfully"));
        closeAfterUpdate();
        MessageDialog *message = new MessageDialog(
            this, title,
            langText(language, QStringLiteral("更新成功，请重启系统。"),
                     QStringLiteral("Update is complete. Please \nrestart the system.")),
            MSG_FW_DONE);
        message->exec();
        delete message;
    }
}

void UpgradeFWDialog::closeAfterUpdate()
{
    // Both flags change before close(), since closeEvent and reject turn the request down while
    // m_updating is true.
    m_ended = true;
    m_updating = false;
    loadingMovie->stop();
    close();
}

void UpgradeFWDialog::setWorkerNull()
{
    // The worker is deleted when its thread finishes, so the pointer must not be used after that.
    worker = nullptr;
}

void UpgradeFWDialog::reject()
{
    if (m_updating)
        return;
    ParentDialog::reject();
}

void UpgradeFWDialog::closeEvent(QCloseEvent *event)
{
    if (m_updating) {
        // An ignored close event makes Qt keep the window open, so close() has no effect during
        // the update.
        event->ignore();
        return;
    }
    ParentDialog::closeEvent(event);
}
