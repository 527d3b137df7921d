/*
 * Shows the system disk and a chosen target disk, and runs the copy between them on a worker
 * thread. One drive list feeds both disk panels and the chooser; once the page is built, its
 * readers and writers here hold driveListMutex. START checks the two drives, asks for
 * confirmation, creates a thread with its worker and hands over the job by signal; progress and
 * result come back as queued calls on the GUI thread. m_runState goes from Idle to Running, to
 * Finishing once the copy is complete, and back to Idle, which lets late reports be told apart. A
 * run ends through endThread, which waits for the thread before it drops the pointers.
 */
#include "diskops/migrationwidget.h"

#include "app/fonthelper.h"
#include "app/log.h"
#include "app/messagedialog.h"
#include "app/settings.h"
#include "diskops/datamigrworker.h"
#include "app/widgethelpers.h"
#include "diskops/diskopsui.h"
#include "diskops/jobstate.h"
#include "diskops/migrationdialog.h"
#include "diskops/partitiontable.h"
#include "pages/drive/drivechooser.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMutexLocker>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

// Total time of the current run: resetProgress zeroes it and progressCode adds the delta of each
// report it accepts. It is a plain integer because both of them run on the GUI thread.
qint64 g_migrElapsedMs = 0;

namespace {
const QString kCaptionStyle = QStringLiteral("QLabel{color: #003CA6;}");
const QString kValueStyle = QStringLiteral("QLabel{color: #5873ba;}");
const QString kTimeStyle = QStringLiteral("QLabel{color: #9BB3D9;}");
const QString kUnknown = QStringLiteral("UnKnown");
const QString kBarPicture = QStringLiteral(":/image/migration/bgkProgressBar.png");

const char kChooserStyle[] =
    "QComboBox{border-image:url(:/image/drive/bgk_combobox.png);color:#5873ba;}QComboBox "
    "QAbstractItemView{background-color:#FAFAFA; color:#5873ba; border:2px solid #003CA6; "
    "height:25px;outline: 0px;}QComboBox QAbstractItemView::item{background-color:#FAFAFA; "
    "color:#5873ba; height:25px;}QComboBox QAbstractItemView::item:hover{background-color:#003CA6; "
    "color:white; height:25px;}QComboBox QAbstractItemView::item:selected{background-color:#003CA6; "
    "color:white; height:25px;}QComboBox::drop-down {border: none;}QComboBox::down-arrow "
    "{image:url(:/image/main/downArrowNor.png);padding: 0 14 0 0;}";

const char kBarStyle[] =
    "QProgressBar{border-image:url(:/image/migration/bgkProgressBar.png);color:white;text-align:right;"
    "color:#003CA6; margin-right:15ex;}QProgressBar::chunk{background:#003CA6;}";

// The idle and busy looks as the cancel writes them, whole.
const char kCancelIdleLook[] =
    "QPushButton{border-image:url(:/image/migration/btn_nor.png);background-repeat:no-repeat;border:none;"
    "border-radius:0px;color: #FFFFFF;}QPushButton:hover{border-image:url(:/image/migration/btn_hor.png);"
    "color: #FFFFFF;}QPushButton:pressed{border-image:url(:/image/migration/btn_pre.png);color: #FFFFFF;}";
const char kCancelBusyLook[] =
    "QPushButton{border-image:url(:/image/migration/btn_pre.png);background-repeat:no-repeat;border:none;"
    "border-radius:0px;color: #FFFFFF;}";

QString migrationTitle(int language)
{
    return langText(language, QStringLiteral("数据迁移"), QStringLiteral("Data Migration"));
}

// A disk panel's rows: the disk, its letters, its capacity; captions down
// the left, values in one column.
constexpr int kDiskRow = 36;
constexpr int kLettersRow = 66;
constexpr int kCapacityRow = 96;

QLabel *diskValue(QWidget *panel, const QString &text, int row)
{
    QLabel *label = makeLabel(panel, kValueStyle, 17, 50, text);
    label->move(330, row);
    return label;
}

// The captions of a disk panel; only the disk's own differs between the
// panels.
void addDiskCaptions(QWidget *panel, int language, const QString &diskZh, const QString &diskEn, QLabel *&disk,
                     QLabel *&letters, QLabel *&capacity)
{
    const auto caption = [panel](const QString &text, int row) {
        QLabel *label = makeLabel(panel, kCaptionStyle, 17, 50, text);
        label->move(76, row);
        return label;
    };
    // The labels are handed back through the reference parameters because the page needs them
    // later, to set their text again on a language change and to delete them.
    disk = caption(langText(language, diskZh, diskEn), kDiskRow);
    letters = caption(langText(language, QStringLiteral("盘符:"), QStringLiteral("Drive:")), kLettersRow);
    capacity = caption(langText(language, QStringLiteral("容量:"), QStringLiteral("Capacity:")), kCapacityRow);
}
} // namespace

// ---------------------------------------------------------------- SubWidget

SubWidget::SubWidget(QWidget *parent, int step) : QWidget(parent), step(step)
{
    setStepBackground();
}

// Steps count from 0 and the picture files from 1: the source panel passes 0 and gets
// bkg_migration_1.png, the target panel 1, the progress panel 2.
QString SubWidget::picture() const
{
    return QStringLiteral(":/image/migration/bkg_migration_%1.png").arg(step + 1);
}

void SubWidget::setStepBackground()
{
    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // With the panel as large as its picture, paintEvent draws the picture unscaled.
    resize(QPixmap(picture()).size());
}

void SubWidget::paintEvent(QPaintEvent *event)
{
    {
        // The inner block destroys the painter before the base class paints, since two painters
        // must not be active on one widget at the same time.
        QPainter painter(this);
        painter.drawPixmap(QRect(0, 0, width(), height()), QPixmap(picture()));
    }
    QWidget::paintEvent(event);
}

// ---------------------------------------------------------------- page

MigrationWidget::MigrationWidget(QWidget *parent, const CAtaSmart &ata, int width, int height)
    : ParentWidget(parent), m_ata(ata), m_width(width), m_height(height)
{
    InitUI();
}

MigrationWidget::~MigrationWidget()
{
    devTrace(QStringLiteral("~MigrationWidget"), QStringLiteral("~MigrationWidget"));
    writeLog(QStringLiteral("~MigrationWidget"));
    // The panels' children first, then the panels.
    for (QWidget *widget : std::initializer_list<QWidget *>{
             sourceCaption, sourceModelLabel, sourceDriveCaption, sourceLettersLabel, sourceCapacityCaption,
             sourceCapacityLabel, targetCaption, targetDriveCaption, targetCapacityCaption, targetChooser,
             targetLettersLabel, targetCapacityLabel, progressCaption, progressBar, elapsedLabel,
             remainingLabel, startButton, cancelButton, sourcePanel, targetPanel, progressPanel})
        delete widget;
    // A run may still be going when the page is destroyed, so the worker is stopped and its thread
    // joined here. What it queued for the page meanwhile is dropped with the page, as wait()
    // handles no events, so no slot reaches the widgets deleted above.
    if (m_migThread)
        endThread(true);
}

// The pressed rule comes last on purpose: a button under a held mouse is hovered as well, and of
// two matching rules of equal weight the later one wins.
QString MigrationWidget::idleLook() const
{
    return btnBaseStyle.arg(btnNorImage) + btnStateStyle.arg(QStringLiteral("hover"), btnHorImage)
           + btnStateStyle.arg(QStringLiteral("pressed"), btnPreImage);
}

// The pressed picture without hover or pressed rules, so the button does not react to the mouse.
// It is the look of a button that is switched off.
QString MigrationWidget::busyLook() const
{
    return btnBaseStyle.arg(btnPreImage);
}

// The normal picture without hover or pressed rules; CANCEL wears it during a run, and START after
// a declined confirmation.
QString MigrationWidget::baseLook() const
{
    return btnBaseStyle.arg(btnNorImage);
}

// The common end of a successful and a failed run, called from resultCode. A cancel by the user
// does the same steps itself in onClickedBtnCancelProgressBar, with its own style sheets, so a
// change here may be needed there too.
void MigrationWidget::showRunEnded()
{
    elapsedLabel->hide();
    remainingLabel->hide();
    startButton->setEnabled(true);
    startButton->setStyleSheet(idleLook());
    cancelButton->setEnabled(false);
    cancelButton->setStyleSheet(busyLook());
}

QString MigrationWidget::unknownText() const
{
    return langText(language, QStringLiteral("未知"), QStringLiteral("UnKnown"));
}

// Takes no lock, as it runs from InitUI while the page is still being constructed. UpdateDriveInfo
// repeats the refill under driveListMutex for a page that is in use.
void MigrationWidget::initDriveLists()
{
    language = readLanguage();
    currentIndex = 0;
    ssdInfoList.clear();
    InitAtaInfo(m_ata, ssdInfoList);
}

// Returns the first matching index, or the list's size when nothing matches: with three drives and
// no system disk the answer is 3, with an empty list 0. Callers must compare it with the size
// before using it, not with -1. It locks nothing itself; refreshDriveList and START hold
// driveListMutex around the call.
int MigrationWidget::findSystemDiskIndex()
{
    for (int i = 0; i < ssdInfoList.size(); ++i) {
        if (diskopsui::holdsSystemLetter(ssdInfoList.at(i).diskLetter))
            return i;
    }
    return ssdInfoList.size();
}

void MigrationWidget::InitUI()
{
    resize(m_width, m_height);
    initDriveLists();

    btnNorImage = QStringLiteral(":/image/migration/btn_nor.png");
    btnPreImage = QStringLiteral(":/image/migration/btn_pre.png");
    btnHorImage = QStringLiteral(":/image/migration/btn_hor.png");
    // The two templates and the pictures must be set before busyLook() is called for CANCEL
    // further down, because the look functions build their sheets from these members.
    btnBaseStyle = QStringLiteral("QPushButton{border-image:url(%1);background-repeat:no-repeat;border:none;"
                                  "border-radius:0px;color: #FFFFFF;}");
    btnStateStyle = QStringLiteral("QPushButton:%1{border-image:url(%2);color: #FFFFFF;}");

    const bool empty = ssdInfoList.isEmpty();
    const int systemIndex = findSystemDiskIndex();
    // The letters and capacity come from the last entry that holds the
    // system letter, the model from the first.
    int lastSystem = -1;
    for (int i = 0; i < ssdInfoList.size(); ++i) {
        if (diskopsui::holdsSystemLetter(ssdInfoList.at(i).diskLetter))
            lastSystem = i;
    }

    sourcePanel = new SubWidget(this, 0);
    sourcePanel->move(22, 32);
    addDiskCaptions(sourcePanel, language, QStringLiteral("源硬盘:"), QStringLiteral("Source Disk:"), sourceCaption,
                    sourceDriveCaption, sourceCapacityCaption);

    // These defaults stay when the list is empty, so the panel has text in each row even without a
    // drive.
    QString model = kUnknown;
    QString letters = kUnknown;
    QString capacity = kUnknown;
    if (!empty) {
        // A list without the system disk has no source to name.
        if (systemIndex < ssdInfoList.size())
            model = QStringLiteral("%1").arg(ssdInfoList.at(systemIndex).model);
        letters = QStringLiteral("(%1)").arg(lastSystem >= 0 ? ssdInfoList.at(lastSystem).diskLetter : QString());
        capacity = QStringLiteral("%1 GB").arg(lastSystem >= 0 ? ssdInfoList.at(lastSystem).capacity : QString());
    }
    sourceModelLabel = diskValue(sourcePanel, model, kDiskRow);
    sourceLettersLabel = diskValue(sourcePanel, letters, kLettersRow);
    sourceCapacityLabel = diskValue(sourcePanel, capacity, kCapacityRow);

    targetPanel = new SubWidget(this, 1);
    targetPanel->move(22, 186);
    addDiskCaptions(targetPanel, language, QStringLiteral("目标硬盘:"), QStringLiteral("Target Disk"), targetCaption,
                    targetDriveCaption, targetCapacityCaption);

    QStringList items;
    addDriveItems(items, ssdInfoList);
    targetChooser = makeDriveChooser(targetPanel, items, 15, 50, parentWidget(),
                                     QString::fromLatin1(kChooserStyle));
    // The first item is selected before the signal is connected. Otherwise the slot would run at
    // once and write to the target labels, which do not exist yet.
    targetChooser->setCurrentIndex(items.isEmpty() ? -1 : 0);
    targetChooser->move(330, 29);
    connect(targetChooser, SIGNAL(currentIndexChanged(int)), this, SLOT(onClickedCurrentIndexChanged(int)));

    QString targetLetters = kUnknown;
    QString targetCapacity = kUnknown;
    if (!empty) {
        // currentIndex was set to 0 by initDriveLists, so the rows below describe the same drive
        // as the item just selected in the chooser.
        const SSDInfo &target = ssdInfoList.at(currentIndex);
        targetLetters = target.diskLetter.isEmpty() ? unknownText() : QStringLiteral("(%1)").arg(target.diskLetter);
        targetCapacity = target.capacity.isEmpty() ? unknownText() : QStringLiteral("%1 GB").arg(target.capacity);
    }
    targetLettersLabel = diskValue(targetPanel, targetLetters, kLettersRow);
    targetCapacityLabel = diskValue(targetPanel, targetCapacity, kCapacityRow);

    progressPanel = new SubWidget(this, 2);
    progressPanel->move(22, 339);
    progressCaption = makeLabel(progressPanel, kCaptionStyle, 17, 50,
                                langText(language, QStringLiteral("迁移进度："), QStringLiteral("Progress:")));
    progressCaption->move(31, 36);

    progressBar = new QProgressBar(progressPanel);
    progressBar->setStyleSheet(QString::fromLatin1(kBarStyle));
    FontHelper::instance()->setFont(progressBar, 17, 50);
    progressBar->resize(QPixmap(kBarPicture).size());
    progressBar->move(120, 36);
    progressBar->setOrientation(Qt::Horizontal);
    // The range equals the percentages the worker reports, so progressCode can pass a value to the
    // bar unchanged.
    progressBar->setMinimum(0);
    progressBar->setMaximum(100);
    progressBar->setValue(0);
    progressBar->setTextVisible(true);
    progressBar->setFormat(QStringLiteral("%p%"));
    progressBar->setTextDirection(QProgressBar::TopToBottom);
    progressBar->setAlignment(Qt::AlignLeft | Qt::AlignHCenter);

    elapsedLabel = makeLabel(progressPanel, kTimeStyle, 13, 50,
                             langText(language, QStringLiteral("已用时间："), QStringLiteral("Elapsed Time:")));
    elapsedLabel->setAlignment(Qt::AlignLeft);
    elapsedLabel->move(120, 60);
    remainingLabel = makeLabel(progressPanel, kTimeStyle, 13, 50,
                               langText(language, QStringLiteral("剩余时间："), QStringLiteral("Remaining Time:")));
    remainingLabel->setAlignment(Qt::AlignLeft);
    remainingLabel->move(progressBar->width() * 72 / 100 + 108, 60);
    // Both times stay hidden until a confirmed START shows them, and the run's end hides them
    // again.
    elapsedLabel->hide();
    remainingLabel->hide();

    const QSize buttonSize = QPixmap(btnNorImage).size();
    startButton = new QPushButton(progressPanel);
    startButton->setStyleSheet(btnBaseStyle.arg(btnNorImage) + btnStateStyle.arg(QStringLiteral("pressed"), btnPreImage)
                               + btnStateStyle.arg(QStringLiteral("hover"), btnHorImage));
    FontHelper::instance()->setFont(startButton, 17, 50);
    startButton->setText(langText(language, QStringLiteral("开始"), QStringLiteral("START")));
    startButton->resize(buttonSize);
    startButton->move(171, 85);

    cancelButton = new QPushButton(progressPanel);
    cancelButton->setStyleSheet(busyLook());
    FontHelper::instance()->setFont(cancelButton, 17, 50);
    cancelButton->setText(langText(language, QStringLiteral("取消"), QStringLiteral("CANCEL")));
    cancelButton->resize(buttonSize);
    cancelButton->move(383, 85);
    cancelButton->setEnabled(false);

    connect(startButton, &QPushButton::clicked, this, &MigrationWidget::onClickedBtnBeginProgressBar);
    // clicked carries the button's checked state, which lands in the closing parameter. The button
    // is not checkable, so a click arrives as false; true is left for a caller that closes the
    // window.
    connect(cancelButton, &QPushButton::clicked, this, &MigrationWidget::onClickedBtnCancelProgressBar);
    writeLog(QStringLiteral("MigrationWidget::InitUI OK"));
}

// Replaces the data but touches no widget: until refreshDriveList runs, the chooser still shows
// the old drives while the list already holds the new ones.
void MigrationWidget::UpdateDriveInfo(const CAtaSmart &ata)
{
    // The copy is made before the lock and swapped in under it, which keeps the locked part short.
    // fresh is declared before lock, so the old data it ends up with is freed after the mutex is
    // released.
    CAtaSmart fresh(ata);
    QMutexLocker lock(&driveListMutex);
    m_ata.vars.swap(fresh.vars);
    currentIndex = 0;
    ssdInfoList.clear();
    InitAtaInfo(m_ata, ssdInfoList);
}

void MigrationWidget::refreshDriveList()
{
    QMutexLocker lock(&driveListMutex);
    const int i = findSystemDiskIndex();
    const bool haveSource = i < ssdInfoList.size();
    setFitted(sourceModelLabel, haveSource ? QStringLiteral("%1").arg(ssdInfoList.at(i).model) : kUnknown);
    // The letter comes from the system, not from the list, so it is shown even if no entry holds
    // the system disk; model and capacity then read UnKnown.
    setFitted(sourceLettersLabel, QStringLiteral("(%1:)").arg(getSystemDriveLetter()));
    setFitted(sourceCapacityLabel,
              haveSource ? QStringLiteral("%1 GB").arg(ssdInfoList.at(i).capacity) : kUnknown);

    // Clearing and filling change the chooser's index, and that runs onClickedCurrentIndexChanged
    // directly, inside this function. The slot locks driveListMutex again, so the mutex has to
    // allow a second lock by the thread that holds it. The -1 sent by the clearing is turned away
    // there.
    targetChooser->clear();
    QStringList items;
    for (const SSDInfo &info : ssdInfoList)
        items.append(QStringLiteral("%1 %2GB(%3)").arg(info.model, info.capacity, info.diskLetter));
    targetChooser->addItems(items);
    targetChooser->setCurrentIndex(0);

    // Also covers an empty list: index 0 is not below size 0, so the target rows keep the text
    // they had.
    if (currentIndex < 0 || currentIndex >= ssdInfoList.size())
        return;
    const SSDInfo &target = ssdInfoList.at(currentIndex);
    setFitted(targetLettersLabel, QStringLiteral("(%1)").arg(target.diskLetter));
    if (!target.capacity.isEmpty())
        setFitted(targetCapacityLabel, QStringLiteral("%1 GB").arg(target.capacity));
    else if (language == 0 || language == 1)
        setFitted(targetCapacityLabel, unknownText());
}

// Reads no list itself; its caller passes letters out of the list and holds driveListMutex
// meanwhile. Empty letters give the unknown text instead of an empty pair of brackets.
void MigrationWidget::showTargetLetters(const QString &letters)
{
    if (!letters.isEmpty())
        setFitted(targetLettersLabel, QStringLiteral("(%1)").arg(letters));
    else if (language == 0 || language == 1)
        setFitted(targetLettersLabel, unknownText());
}

void MigrationWidget::onClickedCurrentIndexChanged(int index)
{
    QMutexLocker lock(&driveListMutex);
    // Between a hand-over and the rebuild the chooser still lists the
    // drives before it; an index past the new list changes nothing.
    if (ssdInfoList.isEmpty() || index < 0 || index >= ssdInfoList.size())
        return;
    devTrace(QStringLiteral("onClickedCurrentIndexChanged"),
             QStringLiteral("%1-%2-%3").arg(index).arg(targetChooser->currentIndex()).arg(targetChooser->currentText()));
    // Remembered for refreshDriveList and onChangedLanguage, which look up the target through it.
    // START reads the chooser's own index instead.
    currentIndex = index;
    const SSDInfo &target = ssdInfoList.at(index);
    showTargetLetters(target.diskLetter);
    setFitted(targetCapacityLabel, QStringLiteral("%1 GB").arg(target.capacity));
}

// During a run this puts the progress caption back to its resting text; the next accepted report
// sets the migrating text again, in the new language.
void MigrationWidget::onChangedLanguage()
{
    language = readLanguage();
    if (language == 0 || language == 1) {
        sourceCaption->setText(langText(language, QStringLiteral("源硬盘:"), QStringLiteral("Source Disk:")));
        sourceDriveCaption->setText(langText(language, QStringLiteral("盘符:"), QStringLiteral("Drive:")));
        sourceCapacityCaption->setText(langText(language, QStringLiteral("容量:"), QStringLiteral("Capacity:")));
        targetCaption->setText(langText(language, QStringLiteral("目标硬盘:"), QStringLiteral("Target Disk")));
        targetDriveCaption->setText(langText(language, QStringLiteral("盘符:"), QStringLiteral("Drive:")));
        targetCapacityCaption->setText(langText(language, QStringLiteral("容量:"), QStringLiteral("Capacity:")));
        progressCaption->setText(langText(language, QStringLiteral("迁移进度："), QStringLiteral("Progress:")));
        startButton->setText(langText(language, QStringLiteral("开始"), QStringLiteral("START")));
        cancelButton->setText(langText(language, QStringLiteral("取消"), QStringLiteral("CANCEL")));
        // The captions need no drive data, so the lock starts here. The capacity is written again
        // because an unknown one is shown as a translated word.
        QMutexLocker lock(&driveListMutex);
        const bool known = currentIndex >= 0 && currentIndex < ssdInfoList.size()
                           && !ssdInfoList.at(currentIndex).capacity.isEmpty();
        setFitted(targetCapacityLabel,
                  known ? QStringLiteral("%1 GB").arg(ssdInfoList.at(currentIndex).capacity) : unknownText());
    }
    // setText alone does not resize a label, so a longer caption would be cut off after the
    // switch.
    for (QLabel *label : {sourceCaption, sourceDriveCaption, sourceCapacityCaption, targetCaption,
                          targetDriveCaption, targetCapacityCaption, progressCaption})
        label->adjustSize();
}

// ---------------------------------------------------------------- run control

void MigrationWidget::showMessage(const QString &chinese, const QString &english, int kind)
{
    MessageDialog *message =
        new MessageDialog(this, migrationTitle(language), langText(language, chinese, english), kind);
    // Blocks the caller until the message is closed, but exec() runs its own event loop: queued
    // calls from the worker still reach this page in the meantime.
    message->exec();
    delete message;
}

void MigrationWidget::setProgressCaption(bool migrating)
{
    if (migrating)
        setFitted(progressCaption, langText(language, QStringLiteral("正在迁移:"), QStringLiteral("Migrating:")));
    else
        setFitted(progressCaption, langText(language, QStringLiteral("迁移进度："), QStringLiteral("Progress:")));
}

// The label starts at 72 percent of the bar's width plus an offset for the language. With a bar
// 400 pixels wide that is 288 + 90 = 378 for Chinese and 288 + 53 = 341 for English, whose longer
// caption needs the room. Any other language leaves the label where it is.
void MigrationWidget::placeRemainingLabel()
{
    if (language == 1)
        remainingLabel->move(progressBar->width() * 72 / 100 + 90, 60);
    else if (language == 0)
        remainingLabel->move(progressBar->width() * 72 / 100 + 53, 60);
}

void MigrationWidget::onClickedBtnBeginProgressBar()
{
    // The numbers come only from entries within the list: the system disk
    // and the chooser's current item. A drive without a number ("-1") or a
    // missing entry starts nothing.
    // With each number goes the drive the page showed for it: the worker
    // checks, once it has opened them, that the numbers still name those
    // drives (a re-enumeration during the confirmation renumbers them).
    QString sourceId;
    QString targetId;
    DriveIdentity sourceDrive;
    DriveIdentity targetDrive;
    {
        // Everything needed from the list is copied out inside this block, because the list may be
        // replaced while the confirmation is open and the lock must not be held that long.
        QMutexLocker lock(&driveListMutex);
        const int system = findSystemDiskIndex();
        if (system >= 0 && system < ssdInfoList.size()) {
            sourceId = ssdInfoList.at(system).diskId;
            sourceDrive = ssdInfoList.at(system).identity;
        }
        const int chosen = targetChooser->currentIndex();
        if (chosen >= 0 && chosen < ssdInfoList.size()) {
            targetId = ssdInfoList.at(chosen).diskId;
            targetDrive = ssdInfoList.at(chosen).identity;
        }
    }
    bool sourceOk = false;
    bool targetOk = false;
    // The conversion reports failure for an empty text, a negative number and anything above
    // 65535. "2" gives 2 and true; "-1" gives 0 and false. The flag has to be tested, since the 0
    // of a failure looks like a real drive number.
    const ushort srcDisk = sourceId.toUShort(&sourceOk);
    const ushort dstDisk = targetId.toUShort(&targetOk);
    if (!sourceOk || !targetOk) {
        writeLog(QStringLiteral("srcDisk ID = %1, dstDisk ID = %2").arg(sourceId, targetId));
        writeLog(QStringLiteral("no drive number for the migration, nothing started"));
        showMessage(QStringLiteral("系统迁移失败。"), QStringLiteral("System migration failed."), MSG_MIGR_FAILED);
        return;
    }
    writeLog(QStringLiteral("srcDisk ID = %1, dstDisk ID = %2").arg(srcDisk).arg(dstDisk));
    // Refused before the confirmation opens, so the user is not asked about a copy of a disk onto
    // itself.
    if (!checkSourceNotTarget(srcDisk, dstDisk)) {
        showMessage(QStringLiteral("目标硬盘不可选择与源硬盘同样\n的设备。"),
                    QStringLiteral("The target drive cannot be the\nsame as the source drive."), MSG_MIGR_SAME_DISK);
        return;
    }

    startButton->setEnabled(false);
    cancelButton->setEnabled(false);
    startButton->setStyleSheet(busyLook());

    MigrationDialog *dialog = new MigrationDialog(this);
    const int answer = dialog->exec();
    delete dialog;
    if (answer != QDialog::Accepted) {
        // CANCEL needs no reset here: it was switched off before the dialog and no run has begun.
        startButton->setEnabled(true);
        startButton->setStyleSheet(baseLook());
        return;
    }

    elapsedLabel->show();
    remainingLabel->show();
    startButton->setEnabled(false);
    startButton->setStyleSheet(busyLook());
    cancelButton->setEnabled(true);
    cancelButton->setStyleSheet(baseLook());
    // Must come before the start signal below: it clears the previous run's outcome from
    // g_migrState. From then on a cancel is accepted, even if the worker's slot has not begun.
    resetProgress();

    // endThread cleared both pointers at the end of the previous run, so this one gets a thread
    // and a worker of its own.
    m_migThread = new QThread(this);
    if (!m_migWorker) {
        m_migWorker = new DataMigrWorker;
        // The worker is created without a parent, because an object that has one cannot be moved
        // to another thread.
        m_migWorker->moveToThread(m_migThread);
        // finished is emitted by the ending thread itself, which still carries out deferred
        // deletions at that point. The worker is therefore gone by the time wait() returns in
        // endThread.
        connect(m_migThread, &QThread::finished, m_migWorker, &QObject::deleteLater);
        connect(m_migThread, &QThread::finished, this, &MigrationWidget::setWorkerNull);
        connect(m_migWorker, &DataMigrWorker::workProgress, this, &MigrationWidget::progressCode);
        connect(m_migWorker, &DataMigrWorker::workResult, this, &MigrationWidget::resultCode);
        // Worker and page live in different threads, so these signals are queued. A queued call
        // waits until the worker's current slot returns, which is why stopping a run relies on the
        // atomic state word and a direct requestStop() call.
        connect(this, &MigrationWidget::sigStartDataMigrWork, m_migWorker, &DataMigrWorker::startDataMigrWork);
        connect(this, &MigrationWidget::sigCancelDataMigWork, m_migWorker, &DataMigrWorker::cancelDataMigWork);
        m_migThread->start(QThread::InheritPriority);
    }
    // progressCode ignores reports in any other state, so this is set before the job is sent.
    m_runState = Running;
    // Go by the value: true is sent when a run starts, false when it has ended or been cancelled.
    emit setEnableRefresh(true);
    // The identity keeps what the page showed, while the number is the one that was parsed and
    // checked above, so the worker gets both from the same moment.
    sourceDrive.number = srcDisk;
    targetDrive.number = dstDisk;
    emit sigStartDataMigrWork(sourceDrive, targetDrive);
}

void MigrationWidget::resetProgress()
{
    g_migrElapsedMs = 0;
    g_migrDeltaMs = 0;
    g_migrRemainingSec = 0;
    progressBar->setValue(0);
    // A plain store, not an exchange: it has to remove a cancel bit left by the previous run, or
    // setJobRunning would refuse to start this one. It cannot disturb an older job, because
    // endThread has waited for that job's thread.
    g_migrState = JOB_STARTED;
    if (language != 0 && language != 1)
        return;
    setFitted(elapsedLabel, langText(language, QStringLiteral("已用时间：%1"), QStringLiteral("Elapsed Time:%1"))
                                .arg(formatDuration(0)));
    remainingLabel->setText(langText(language, QStringLiteral("剩余时间：%1"), QStringLiteral("Remaining Time:%1"))
                                .arg(formatDuration(0)));
    placeRemainingLabel();
    remainingLabel->adjustSize();
}

void MigrationWidget::progressCode(qlonglong cTime, qlonglong aTime, int value)
{
    // Reports still queued when a run was cancelled, and anything outside
    // the copy's percentages, leave the page alone.
    if (m_runState != Running || value < 0 || value > 100)
        return;
    // Each report carries just the time since the one before, so the sum is the run's length.
    // Reports of 400, 600 and 500 ms add up to 1500, shown as 1 second because the fraction is cut
    // off.
    g_migrElapsedMs += cTime;
    targetChooser->setEnabled(false);
    if (language == 0 || language == 1) {
        setProgressCaption(true);
        setFitted(elapsedLabel,
                  langText(language, QStringLiteral("已用时间：%1"), QStringLiteral("Elapsed Time:%1"))
                      .arg(formatDuration(qint64(double(g_migrElapsedMs) / 1000.0))));
        // 0 stands for no estimate, and the label then keeps its last text. The test reads the
        // shared variable, which the worker may already have moved on; the number shown is the one
        // that travelled with this report.
        if (g_migrRemainingSec != 0) {
            remainingLabel->setText(
                langText(language, QStringLiteral("剩余时间：%1"), QStringLiteral("Remaining Time:%1"))
                    .arg(formatDuration(aTime)));
            placeRemainingLabel();
            remainingLabel->adjustSize();
        }
    }
    progressBar->setValue(value);
    startButton->setEnabled(false);
    if (value < 100) {
        cancelButton->setEnabled(true);
        return;
    }
    // Every sector is copied; the worker now rewrites the target's table.
    // A stop here could only leave a target without one, so CANCEL stays
    // off until the result arrives.
    m_runState = Finishing;
    // A click that was made before this report arrived is still handled correctly, because
    // requestJobCancel refuses a word that is already JOB_COPIED.
    cancelButton->setEnabled(false);
    cancelButton->setStyleSheet(busyLook());
}

void MigrationWidget::resultCode(int code)
{
    // Set first, so reports that are delivered while one of the messages below is open no longer
    // change the page.
    m_runState = Idle;
    if (code == 0) {
        targetChooser->setEnabled(true);
        setProgressCaption(false);
        writeLog(QStringLiteral("Data migration progress value = %1").arg(100));
        QString text;
        if (language == 1)
            text = QStringLiteral("<p style='line-height:30px; width:100% ; white-space: pre-wrap; '>")
                   + QStringLiteral("系统数据迁移完成，请关闭电脑并先擦除源\n磁盘，用目标磁盘替换源磁盘进行电脑启动。\n"
                                    "如源磁盘要继续作为数据盘使用，可进入BIOS\n设置目标磁盘未默认启动盘（详细操作见说\n明书）。")
                   + QStringLiteral("</p>");
        else if (language == 0)
            text = QStringLiteral("Complete.\nPlease shut down the computer and remove the\nsource disk first, and "
                                  "replace the source disk \nwith the target disk to start the computer.\nIf you "
                                  "want to use the source disk as a data disk,\nlogin to BIOS and set the target "
                                  "disk as the default\nboot disk. Click the \"Help\" for details.");
        emit setEnableRefresh(false);
        showRunEnded();
        progressBar->setValue(100);
        MessageDialog *message = new MessageDialog(this, migrationTitle(language), text, MSG_MIGR_DONE);
        message->exec();
        delete message;
        // After a wait in the Finishing branch of the cancel slot the thread is already gone and
        // the pointer null, so this test is needed.
        if (m_migThread)
            endThread(true);
        return;
    }

    // -5, -13 and -14 have the same causes as JOB_FAILED_5, JOB_FAILED_13 and JOB_FAILED_14. Any
    // code without a case of its own gets the general failure text.
    switch (code) {
    case -14:
        showMessage(QStringLiteral("目标磁盘无法写入，可能处于脱机\n状态，请设置磁盘联机！"),
                    QStringLiteral("Target device is offline, please set it\nonline!"), MSG_MIGR_TARGET);
        break;
    case -13:
        showMessage(QStringLiteral("磁盘容量不足，目标磁盘容量必须大于源\n磁盘系统分区的容量，请更换较大容量的\n固态硬盘(SSD)完成系统数据迁移!"),
                    QStringLiteral("Target disk capacity is less than the\ncapacity of the source disk system\n"
                                   "partition,exchange a bigger capacity\nSSD to finish the migration!"),
                    MSG_MIGR_TARGET);
        break;
    case -11:
        // After a cancel by the button, the worker's own -11 can arrive while cancelMigrWorker's
        // message is open. Without the flag the user would be told twice.
        if (!cancelReported)
            showMessage(QStringLiteral("用户已终止当前系统数据迁移。"),
                        QStringLiteral("You will terminate the system\ndata migration."), MSG_MIGR_STOPPED);
        break;
    case -5:
        showMessage(QStringLiteral("系统迁移失败，磁盘可能被占用,请拔插\n设备重试。"),
                    QStringLiteral("System migration failed, may be\noccupied,please unplug the device\nto try again."),
                    MSG_MIGR_BUSY);
        break;
    default:
        showMessage(QStringLiteral("系统迁移失败。"), QStringLiteral("System migration failed."), MSG_MIGR_FAILED);
        break;
    }
    writeLog(QStringLiteral("Data migration progress value = %1").arg(code));
    targetChooser->setEnabled(true);
    // Unlike a success, which leaves the bar at 100, a failed run goes back to 0.
    progressBar->setValue(0);
    showRunEnded();
    g_migrDeltaMs = 0;
    g_migrRemainingSec = 0;
    setProgressCaption(false);
    emit setEnableRefresh(false);
    if (m_migThread)
        endThread(true);
}

// Takes one of three ways: a cancel that comes too late is ignored, a closing window waits for a
// finished copy to be completed, and otherwise the page is reset and the worker stopped.
void MigrationWidget::onClickedBtnCancelProgressBar(bool closing)
{
    // The job's own word decides, not the page's view of it: the copy's
    // last report may still be queued. A job past its copy goes on to its
    // end; only the window's closing waits for it.
    if (m_migThread && !requestJobCancel(g_migrState)) {
        // Example: the word is JOB_COPIED but the report of 100 is still queued, so m_runState is
        // Running. A click returns here and the run goes on to its result; a closing window falls
        // through and waits.
        if (!closing && m_runState != Finishing) {
            devTrace(QStringLiteral("onClickedBtnCancelProgressBar"),
                     QStringLiteral("the copy is complete, the cancel comes too late"));
            return;
        }
        m_runState = Finishing;
    }
    if (m_runState == Finishing) {
        // The copy is complete and the table is being written (the window
        // is closing: CANCEL is off). Let the worker finish and show its
        // result rather than leave a target without a table.
        devTrace(QStringLiteral("onClickedBtnCancelProgressBar"),
                 QStringLiteral("the copy is complete, waiting for the partition table"));
        // No stop is requested. quit() takes effect once the worker's slot has returned, so the
        // wait inside lasts until the job is done, and the GUI thread stands still meanwhile.
        endThread(false);
        // The result was queued for this page while the GUI thread was waiting. Delivering it now
        // runs resultCode before the caller goes on closing; a queued progress report is dropped,
        // since the state is no longer Running.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        return;
    }
    targetChooser->setEnabled(true);
    emit setEnableRefresh(false);
    // Without a thread there is no run to stop: the chooser is enabled, the signal is sent, and
    // the rest of the page stays as it is.
    if (!m_migThread) {
        devTrace(QStringLiteral("onClickedBtnCancelProgressBar"),
                 QStringLiteral("m_migThread is NULL, You cancel the migration data!"));
        return;
    }
    devTrace(QStringLiteral("onClickedBtnCancelProgressBar"),
             QStringLiteral("m_migThread is not NULL, You cancel the migration data!"));
    g_migrDeltaMs = 0;
    g_migrRemainingSec = 0;
    progressBar->setValue(0);
    elapsedLabel->hide();
    remainingLabel->hide();
    startButton->setEnabled(true);
    startButton->setStyleSheet(QString::fromLatin1(kCancelIdleLook));
    cancelButton->setEnabled(false);
    cancelButton->setStyleSheet(QString::fromLatin1(kCancelBusyLook));
    // Must come before cancelMigrWorker, whose message loop delivers reports that are still
    // queued. In the Running state they would switch START off and CANCEL on again for a run that
    // no longer exists.
    m_runState = Idle;
    cancelMigrWorker(-11);
}

// A value other than -11 just clears the bar and is logged; stopping the thread and telling the
// user belong to -11.
void MigrationWidget::cancelMigrWorker(int value)
{
    progressBar->setValue(0);
    writeLog(QStringLiteral("cancel migration progress value = %1").arg(value));
    if (value != -11)
        return;
    // Set before the message below opens, because its event loop may deliver the worker's result,
    // and resultCode looks at this flag.
    cancelReported = true;
    // The thread is joined first, so the worker has really stopped when the user reads that it
    // has.
    if (m_migThread)
        endThread(true);
    showMessage(QStringLiteral("用户已终止当前系统数据迁移。"),
                QStringLiteral("You will terminate the system\ndata migration."), MSG_MIGR_STOPPED);
}

// m_migThread must not be null, as it is used without a test. The call blocks until the worker's
// current slot returns. With requestStop false the job runs to its end; with true the worker is
// asked to stop first.
void MigrationWidget::endThread(bool requestStop)
{
    // Called directly from this thread: a queued request would not be handled until the running
    // slot had returned.
    if (requestStop && m_migWorker)
        m_migWorker->requestStop();
    m_migThread->quit();
    // Needed before the delete, because destroying a QThread that is still running aborts the
    // program.
    m_migThread->wait();
    delete m_migThread;
    m_migThread = nullptr;
    // The thread's end has deleted the worker.
    m_migWorker = nullptr;
}

void MigrationWidget::setWorkerNull()
{
    // finished comes from the worker's thread, so this slot is queued. During endThread the GUI
    // thread is blocked in wait(), so the call arrives after both pointers were cleared there,
    // possibly from within a message's event loop.
    targetChooser->setEnabled(true);
    setProgressCaption(false);
    // A late end of an earlier thread must not forget the worker of a run
    // started since.
    if (!m_migThread)
        m_migWorker = nullptr;
}
