/*
 * Runs one erase on a worker thread and turns its reports into a progress display and a single
 * closing message. Building the dialog already starts the work; progress and result then arrive as
 * queued signals on the GUI thread. resultCode ends the run with success or through failureEnd,
 * and m_ended keeps the outcome from being handled twice. A cancel only sets the shared state and
 * closes the dialog, so finishRun has to follow the modal run to join the thread and deliver what
 * is still queued.
 */
#include "diskops/eraseworkdialog.h"

#include "app/fonthelper.h"
#include "app/log.h"
#include "app/messagedialog.h"
#include "app/settings.h"
#include "diskops/dataeraseworker.h"
#include "app/widgethelpers.h"
#include "diskops/diskopsui.h"
#include "diskops/jobstate.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

qint64 g_eraseElapsedMs = 0;

namespace {
const QString kBackground = QStringLiteral(":/image/erase/bkg_erase_work_dialog.png");
const QString kTimeStyle = QStringLiteral("QLabel{color: #9BB3D9;}");
} // namespace

EraseWorkDialog::EraseWorkDialog(QWidget *parent, const DriveIdentity &drive)
    : ParentDialog(parent), diskId(drive.number), drive(drive)
{
    InitUI();
}

EraseWorkDialog::~EraseWorkDialog()
{
    for (QWidget *widget : std::initializer_list<QWidget *>{titleLabel, closeButton, iconCloseButton,
                                                             elapsedLabel, remainingLabel, progressBar})
        delete widget;
    // quit takes effect only once the worker's current slot returns, so the stop request goes
    // first to shorten the wait. The wait is needed because destroying a running QThread aborts
    // the program. After failureEnd or finishRun the thread has already ended and wait returns at
    // once.
    if (eraseThread) {
        if (worker)
            worker->requestStop();
        eraseThread->quit();
        eraseThread->wait();
        delete eraseThread;
        eraseThread = nullptr;
    }
}

void EraseWorkDialog::InitUI()
{
    resize(QPixmap(kBackground).size());
    setStyleSheet(QStringLiteral("QDialog{border-image:url(%1);}").arg(kBackground));
    if (QWidget *mainWindow = findMainWindow())
        move(mainWindow->x() + int(mainWindow->width() * 31.5 / 100),
             mainWindow->y() + mainWindow->height() * 35 / 100);
    language = readLanguage();
    const int W = width();
    const int H = height();

    iconCloseButton = diskopsui::iconCloseButton(this);
    iconCloseButton->move(406, 24);
    connect(iconCloseButton, &QPushButton::clicked, this, &EraseWorkDialog::onClickedBtnNo);

    titleLabel = new QLabel(this);
    titleLabel->setStyleSheet(QStringLiteral("QLabel{color: #003CA6;}"));
    FontHelper::instance()->setFont(titleLabel, 20, 75);
    titleLabel->setAlignment(Qt::AlignCenter);
    if (language == 1) {
        titleLabel->setText(QStringLiteral("数据擦除"));
        titleLabel->move(49, 22);
    } else if (language == 0) {
        titleLabel->setText(QStringLiteral("Data Erasing"));
        titleLabel->move(50, 24);
    }
    titleLabel->adjustSize();

    progressBar = new QProgressBar(this);
    progressBar->setStyleSheet(QStringLiteral(
        "QProgressBar{border-image:url(:/image/erase/bkg_prgressbar.png);color:white;text-align:right;"
        "color:#003CA6; margin-right:11ex;}QProgressBar::chunk{background:#003CA6;}"));
    FontHelper::instance()->setFont(progressBar, 12, 50);
    progressBar->setFormat(QStringLiteral("%p%"));
    progressBar->setTextVisible(true);
    progressBar->setAlignment(Qt::AlignLeft | Qt::AlignHCenter);
    progressBar->resize(QPixmap(QStringLiteral(":/image/erase/bkg_prgressbar.png")).size());
    progressBar->move(54, 98);
    progressBar->setOrientation(Qt::Horizontal);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setTextDirection(QProgressBar::TopToBottom);

    closeButton = new QPushButton(this);
    closeButton->setStyleSheet(QStringLiteral(
        "QPushButton{border-image:url(:/image/erase/btn_nor.png);background-repeat:no-repeat;border:none;"
        "border-radius:0px;color: white;}QPushButton:hover{border-image:url(:/image/erase/btn_hor.png);color: "
        "#FFFFFF;}QPushButton:checked{border-image:url(:/image/erase/btn_pre.png);color: #FFFFFF;}"));
    FontHelper::instance()->setFont(closeButton, 17, 75);
    closeButton->setText(langText(language, QStringLiteral("关闭"), QStringLiteral("Close")));
    closeButton->resize(QPixmap(QStringLiteral(":/image/erase/btn_nor.png")).size());
    closeButton->move(W * 42 / 100, H * 65 / 100);
    closeButton->setFlat(true);
    closeButton->setAutoDefault(true);
    closeButton->setFocusPolicy(Qt::NoFocus);
    closeButton->installEventFilter(this);
    connect(closeButton, &QPushButton::clicked, this, &EraseWorkDialog::onClickedBtnNo);

    elapsedLabel = new QLabel(this);
    elapsedLabel->setStyleSheet(kTimeStyle);
    FontHelper::instance()->setFont(elapsedLabel, 13, 50);
    elapsedLabel->setAlignment(Qt::AlignLeft);
    remainingLabel = new QLabel(this);
    remainingLabel->setStyleSheet(kTimeStyle);
    FontHelper::instance()->setFont(remainingLabel, 13, 50);
    remainingLabel->setAlignment(Qt::AlignLeft);

    // These are globals that may hold values from an earlier dialog, so they are zeroed before the
    // labels are formatted and the work starts.
    g_eraseElapsedMs = 0;
    g_eraseDeltaMs = 0;
    g_eraseRemainingSec = 0;
    const int PW = progressBar->width();
    const int PH = progressBar->height();
    if (language == 1 || language == 0) {
        elapsedLabel->setText(langText(language, QStringLiteral("已用时间：%1"), QStringLiteral("Elapsed Time:%1"))
                                  .arg(formatDuration(g_eraseDeltaMs)));
        remainingLabel->setText(langText(language, QStringLiteral("剩余时间：%1"), QStringLiteral("Remaining Time:%1"))
                                    .arg(formatDuration(g_eraseRemainingSec)));
        // The label's width before it is sized to its text: the toolkit's
        // first size of a child.
        const int LW = remainingLabel->width();
        // For Chinese this place is final. For English only the y value lasts, since
        // placeEnglishRemaining sets a new x once both labels have their text size and the elapsed
        // label is in place.
        remainingLabel->move(PW - LW - (language == 1 ? 86 : 125), PH + 100);
    }
    elapsedLabel->adjustSize();
    remainingLabel->adjustSize();
    elapsedLabel->move(54, PH + 100);
    if (language == 0)
        placeEnglishRemaining();

    startWork();
}

void EraseWorkDialog::placeEnglishRemaining()
{
    // The English texts are too wide for the place the first width of 100
    // gives: the remaining time ran under the elapsed one. It ends where
    // the bar ends instead, and never starts before the elapsed time has.
    const int gap = 12;
    // QRect::right() is x + width - 1, hence the + 1. With a bar from 54 and 400 wide, a remaining
    // label of 150 and an elapsed label of 160, the candidates are 454 - 150 = 304 and 214 + 12 =
    // 226, so x is 304.
    const int x = qMax(progressBar->geometry().right() + 1 - remainingLabel->width(),
                       elapsedLabel->geometry().right() + 1 + gap);
    remainingLabel->move(x, remainingLabel->y());
}

void EraseWorkDialog::startWork()
{
    // Set before the thread starts: a JOB_CANCEL left by an earlier run would stop the new loop at
    // its first chunk.
    g_eraseState = JOB_STARTED;
    eraseThread = new QThread(this);
    // The worker has no parent because moveToThread refuses an object that has one. Its release
    // hangs on the thread's finished signal instead.
    worker = new DataEraseWorker;
    worker->moveToThread(eraseThread);
    connect(eraseThread, &QThread::finished, worker, &QObject::deleteLater);
    connect(eraseThread, &QThread::finished, this, &EraseWorkDialog::setWorkerNull);
    connect(worker, &DataEraseWorker::workProgress, this, &EraseWorkDialog::progressCode);
    connect(worker, &DataEraseWorker::workResult, this, &EraseWorkDialog::resultCode);
    connect(this, &EraseWorkDialog::sigStartDataEraseWork, worker, &DataEraseWorker::startDataEraseWork);
    connect(this, &EraseWorkDialog::sigCancelDataEraseWork, worker, &DataEraseWorker::cancelDataEraseWork);
    eraseThread->start(QThread::InheritPriority);
    // The worker lives in the other thread, so this call is queued and waits there until the event
    // loop runs. A queued argument must be of a type known to Qt's meta-object system.
    emit sigStartDataEraseWork(drive);
}

void EraseWorkDialog::progressCode(qlonglong cTime, qlonglong aTime, int code)
{
    devTrace(QStringLiteral("progressCode"), QStringLiteral("erase data percent = %1").arg(code));
    // The end comes only with the result; a report of 100 is the loop's
    // last chunk, not yet the erase's success.
    if (code >= 0)
        showProgress(cTime, aTime, code);
}

void EraseWorkDialog::showProgress(qlonglong cTime, qlonglong aTime, int code)
{
    // cTime is the time since the last report, in milliseconds, and is summed; aTime is passed on
    // in seconds. Reports of 1500 and 1000 make 2500 ms, shown as 2 seconds after truncation. An
    // aTime of 0 keeps the last remaining time on display.
    g_eraseElapsedMs += cTime;
    progressBar->setValue(code);
    if (language == 1 || language == 0) {
        elapsedLabel->setText(langText(language, QStringLiteral("已用时间：%1"), QStringLiteral("Elapsed Time:%1"))
                                  .arg(formatDuration(qint64(double(g_eraseElapsedMs) / 1000.0))));
        if (aTime != 0)
            remainingLabel->setText(
                langText(language, QStringLiteral("剩余时间：%1"), QStringLiteral("Remaining Time:%1"))
                    .arg(formatDuration(aTime)));
    }
    elapsedLabel->adjustSize();
    remainingLabel->adjustSize();
}

void EraseWorkDialog::resultCode(int code)
{
    devTrace(QStringLiteral("progressCode"), QStringLiteral("erase data result = %1").arg(code));
    if (m_ended)
        return;
    // 100 is success, -1 to -8 are failures and -9 is a stop; other codes are ignored and leave
    // the run open. m_cancelled is not consulted, so an erase that completes despite a late cancel
    // is still reported as a success.
    if (code == 100) {
        // Set before close(), because closing a visible QDialog calls reject(), which would
        // otherwise treat the finished run as one to cancel.
        m_ended = true;
        close();
        showEndMessage(QStringLiteral("数据擦除操作成功，请重新分区及\n格式化以继续使用该磁盘或分区。"),
                       QStringLiteral("The data erasure operation succeeded,\nmay required to be repartitioned or "
                                      "the\npartition may required to be reformatted\nbefore it can be used again. "),
                       MSG_ERASE_DONE);
    } else if (code <= -1 && code >= -8) {
        failureEnd(false);
    } else if (code == -9) {
        failureEnd(true);
    }
}

void EraseWorkDialog::failureEnd(bool stopped)
{
    m_ended = true;
    g_eraseDeltaMs = 0;
    g_eraseRemainingSec = 0;
    progressBar->setValue(0);
    elapsedLabel->hide();
    remainingLabel->hide();
    // Reached from resultCode with the thread still alive, or from finishRun with it already
    // ended; in the second case worker is null and the wait returns at once.
    if (eraseThread) {
        if (worker)
            worker->requestStop();
        eraseThread->quit();
        eraseThread->wait();
        // The thread's end has deleted the worker.
        worker = nullptr;
    }
    close();
    if (stopped)
        showEndMessage(QStringLiteral("用户已终止安全擦除。"), QStringLiteral("The user has terminated \nsecurity erasure."),
                       MSG_ERASE_FAILED);
    else
        showEndMessage(QStringLiteral("数据擦除失败，请重新尝试！"), QStringLiteral("Data erasure failed, please try again!"),
                       MSG_ERASE_FAILED);
}

void EraseWorkDialog::showEndMessage(const QString &chinese, const QString &english, int kind)
{
    MessageDialog *message =
        new MessageDialog(this, langText(language, QStringLiteral("数据擦除"), QStringLiteral("Data Erasing")),
                          langText(language, chinese, english), kind);
    // This blocks in its own event loop, so the dialog's own exec returns only after the user has
    // dismissed the message.
    message->exec();
    delete message;
}

void EraseWorkDialog::cancelRun()
{
    // The loop tests this word before each chunk: it goes first.
    g_eraseState = JOB_CANCEL;
    m_cancelled = true;
    devTrace(QStringLiteral("onClickedBtnNo"), QStringLiteral("You cancel the erase data!"));
    g_eraseDeltaMs = 0;
    g_eraseRemainingSec = 0;
    progressBar->setValue(0);
    elapsedLabel->hide();
    remainingLabel->hide();
    // Queued like the start signal, so the worker receives it only between slots. A loop already
    // running learns of the cancel from g_eraseState instead.
    emit sigCancelDataEraseWork();
}

void EraseWorkDialog::onClickedBtnNo()
{
    // close() leads on to reject(), which makes the same test; m_cancelled, set in cancelRun,
    // keeps the cancel from running twice.
    if (!m_ended && !m_cancelled)
        cancelRun();
    close();
}

void EraseWorkDialog::reject()
{
    if (!m_ended && !m_cancelled)
        cancelRun();
    ParentDialog::reject();
}

void EraseWorkDialog::finishRun()
{
    if (m_ended || !eraseThread)
        return;
    // Only a cancelled run gets here before its end: the loop stops within
    // a chunk of the cancel and the worker reports.
    eraseThread->quit();
    eraseThread->wait();
    // The thread's end has deleted the worker; its report may still be
    // queued ahead of the thread's own end notice.
    worker = nullptr;
    // Delivers the queued reports now, since destroying the dialog would discard them. They can
    // reach failureEnd through resultCode, and the null worker keeps it from calling requestStop
    // on a deleted object.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    // A stop that reached the worker before its loop ends it without a
    // report; the user still learns that the erase stopped.
    if (!m_ended)
        failureEnd(true);
}

// Runs on the GUI thread as a queued call after the thread has finished, so that later code does
// not use the deleted worker.
void EraseWorkDialog::setWorkerNull()
{
    worker = nullptr;
}
