/*
 * Shows one drive of a shared list and starts the firmware check for it. A scan thread replaces
 * the list through UpdateDriveInfo(); refreshDriveList() then rebuilds the chooser on the GUI
 * thread, and a later choice reaches showSelected() through the chooser's slot. The list, the
 * selected index and two serial counters are shared under driveListMutex, which is recursive
 * because methods holding it call others that lock it. While the counters differ, neither a choice
 * nor a check is acted on. The check copies the selected entry's data and opens one of two dialogs
 * by revision.
 */
#include "firmware/updatewidget.h"

#include "app/fonthelper.h"
#include "app/log.h"
#include "app/settings.h"
#include "app/widgethelpers.h"
#include "firmware/checkdialog.h"
#include "firmware/upgradefwdialog.h"
#include "pages/drive/drivechooser.h"

#include <QComboBox>
#include <QLabel>
#include <QMutexLocker>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

namespace {
const QString kPanelPicture = QStringLiteral(":/image/update/bkgDriveInfo.png");
const QString kCaptionStyle = QStringLiteral("QLabel{color: #003CA6;border-style: none;}");
const QString kValueStyle = QStringLiteral("QLabel{color: #5873ba;}");
const QString kUnknown = QStringLiteral("UnKnown");
// Left edge of the values in the panel, and what the model may take of
// the panel's width.
constexpr int kValueX = 370;
// Ten more than kValueX, so the shortened model ends 10 pixels before the panel's right edge: a
// panel 700 wide leaves 320 pixels, from 370 to 690.
constexpr int kModelMargin = 380;

QString captionDrive(int language) { return langText(language, QStringLiteral("设备"), QStringLiteral("Drive")); }
QString captionModel(int language)
{
    return langText(language, QStringLiteral("名称："), QStringLiteral("Model Name:"));
}
QString captionSerial(int language)
{
    return langText(language, QStringLiteral("序列号："), QStringLiteral("Serial Number:"));
}
QString captionFirmware(int language)
{
    return langText(language, QStringLiteral("当前固件版本："), QStringLiteral("Current Fireware Version:"));
}
QString checkText(int language) { return langText(language, QStringLiteral("检查版本"), QStringLiteral("CHECK")); }
} // namespace

CoreWidget::CoreWidget(QWidget *parent) : QWidget(parent)
{
    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
}

void CoreWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Applies to the picture only; the labels are child widgets and paint themselves at full
    // opacity.
    painter.setOpacity(0.7);
    painter.drawPixmap(rect(), QPixmap(kPanelPicture));
}

UpdateWidget::UpdateWidget(QWidget *parent, const CAtaSmart &ata, int width, int height)
    : ParentWidget(parent), m_ata(ata), m_width(width), m_height(height)
{
    InitUI();
}

UpdateWidget::~UpdateWidget()
{
    devTrace(QStringLiteral("~UpdateWidget"), QStringLiteral("~UpdateWidget"));
    writeLog(QStringLiteral("~UpdateWidget"));
    // The panel's labels and logo before the panel itself.
    for (QLabel **label : {&panelLogoLabel, &titleLabel, &modelCaption, &modelValue, &serialCaption,
                           &serialValue, &firmwareCaption, &firmwareValue}) {
        // These labels are children of the panel. Deleting the panel first would free them too and
        // leave the pointers dangling for this loop.
        delete *label;
        *label = nullptr;
    }
    delete detailsPanel;
    detailsPanel = nullptr;
    delete headerLogoLabel;
    headerLogoLabel = nullptr;
    delete driveCaptionLabel;
    driveCaptionLabel = nullptr;
    delete driveChooser;
    driveChooser = nullptr;
    delete checkButton;
    checkButton = nullptr;
}

bool UpdateWidget::isUpgradable(const QString &firmware)
{
    for (const char *revision : {"2.1.0.1S", "2.1.4.1S", "2.1.7.1S"})
        if (firmware == QLatin1String(revision))
            return true;
    return false;
}

void UpdateWidget::InitUI()
{
    // The size comes first because the button below is centred with width(). The header comes
    // before the details because it fills language and ssdInfoList, which the details read.
    resize(m_width, m_height);
    initHeader();
    initDetails();

    checkButton = new QPushButton(this);
    checkButton->setStyleSheet(QStringLiteral(
        "QPushButton{border-image:url(:/image/migration/btn_nor.png);background-repeat:no-repeat;border:none;"
        "border-radius:0px;color: white;text-align:center;padding-bottom:1px;}QPushButton:hover{border-image:"
        "url(:/image/migration/btn_hor.png);color: #FFFFFF;text-align:center;padding-bottom:1px;}"
        "QPushButton:checked{border-image:url(:/image/migration/btn_pre.png);color: #FFFFFF;text-align:center;"
        "padding-bottom:1px;}"));
    FontHelper::instance()->setFont(checkButton, 17, 50);
    checkButton->setText(checkText(language));
    checkButton->setFocusPolicy(Qt::NoFocus);
    checkButton->resize(QPixmap(QStringLiteral(":/image/migration/btnBegNor.png")).size());
    // A page 900 wide and a button 180 wide give x = 360.
    checkButton->move((width() - checkButton->width()) / 2, 325);
    connect(checkButton, &QPushButton::clicked, this, &UpdateWidget::onClickedBtnChecked);
    writeLog(QStringLiteral("UpdateWidget::InitUI OK"));
}

void UpdateWidget::initHeader()
{
    language = readLanguage();
    addDriveHeader(language, 75, headerLogoLabel, driveCaptionLabel);

    currentIndex = 0;
    ssdInfoList.clear();
    InitAtaInfo(m_ata, ssdInfoList);
    QStringList items;
    addDriveItems(items, ssdInfoList);

    driveChooser = addDriveChooser(items);
    // Connected only after the chooser has been made with its items, so an index change during
    // that step cannot reach the slot. The slot would write to labels that initDetails() has not
    // created yet.
    connect(driveChooser, SIGNAL(currentIndexChanged(int)), this, SLOT(onClickedCbbCurrentIndexChanged(int)));
}

void UpdateWidget::initDetails()
{
    detailsPanel = new CoreWidget(this);
    detailsPanel->move(22, 121);
    detailsPanel->resize(QPixmap(kPanelPicture).size());
    CoreWidget *panel = detailsPanel;

    panelLogoLabel = pictureLabel(panel, QStringLiteral(":/image/child/ssdLogo20.png"), Qt::AlignLeft);
    panelLogoLabel->move(56, 14);
    // The captions line up with the logo's right edge, so a wider logo picture moves them right;
    // the values stay at kValueX.
    const int x0 = panelLogoLabel->width() + 56;

    const bool any = !ssdInfoList.isEmpty();
    // A copy, so that an empty list still gives a usable record; each text below tests any before
    // it reads from it.
    const SSDInfo first = any ? ssdInfoList.at(0) : SSDInfo();
    titleLabel = makeLabel(panel, kCaptionStyle, 17, 75,
                           any ? QStringLiteral("%1 %2GB").arg(first.model, first.capacity) : kUnknown,
                           Qt::AlignCenter);
    titleLabel->move(x0, 13);
    modelCaption = makeLabel(panel, kCaptionStyle, 17, 50, captionModel(language));
    modelCaption->move(x0, 45);
    serialCaption = makeLabel(panel, kCaptionStyle, 17, 50, captionSerial(language));
    serialCaption->move(x0, 73);
    firmwareCaption = makeLabel(panel, kCaptionStyle, 17, 50, captionFirmware(language));
    firmwareCaption->move(x0, 101);

    modelValue = makeLabel(panel, kValueStyle, 17, 50, QString());
    modelValue->move(kValueX, 45);
    // Fills the label just created. It needs modelValue for the font metrics and the panel's final
    // width, so it cannot run earlier in this method.
    showDriveInfo();
    serialValue = makeLabel(panel, kValueStyle, 17, 50,
                            any ? QStringLiteral("%1").arg(first.serialNumber) : kUnknown);
    serialValue->move(kValueX, 73);
    firmwareValue = makeLabel(panel, kValueStyle, 17, 50, any ? QStringLiteral("%1").arg(first.firmware) : kUnknown);
    firmwareValue->move(kValueX, 101);
}

void UpdateWidget::showDriveInfo()
{
    QMutexLocker lock(&driveListMutex);
    const bool valid = currentIndex >= 0 && currentIndex < ssdInfoList.size();
    const QString full = valid ? QStringLiteral("%1").arg(ssdInfoList.at(currentIndex).model) : kUnknown;
    // Measured with the label's own font. A model that is too long ends in an ellipsis, and the
    // tool tip set below still gives it in full.
    const QString shown =
        modelValue->fontMetrics().elidedText(full, Qt::ElideRight, detailsPanel->width() - kModelMargin);
    modelValue->setText(shown);
    modelValue->setToolTip(full);
    modelValue->adjustSize();
}

void UpdateWidget::showSelected()
{
    // Both callers hold driveListMutex, which keeps the info reference below valid while the
    // labels are set. showDriveInfo() locks it once more, which works only because the mutex is
    // recursive.
    const bool valid = currentIndex >= 0 && currentIndex < ssdInfoList.size();
    if (!valid) {
        for (QLabel *label : {titleLabel, modelValue, serialValue, firmwareValue})
            setFitted(label, kUnknown);
        return;
    }
    const SSDInfo &info = ssdInfoList.at(currentIndex);
    setFitted(titleLabel, QStringLiteral("%1 %2GB").arg(info.model, info.capacity));
    showDriveInfo();
    setFitted(serialValue, QStringLiteral("%1").arg(info.serialNumber));
    setFitted(firmwareValue, QStringLiteral("%1").arg(info.firmware));
}

void UpdateWidget::onClickedCbbCurrentIndexChanged(int index)
{
    QMutexLocker lock(&driveListMutex);
    if (ssdInfoList.isEmpty() || index == -1)
        return;
    // The chooser still lists the drives before the last hand-over; its
    // rebuild follows at once and shows the first of the new ones.
    if (chooserIsStale())
        return;
    // The argument serves only to filter out -1, which a cleared chooser reports. The row is read
    // from the chooser itself and checked against the list before it becomes currentIndex, so a
    // row beyond the list leaves the selection as it was.
    const int chosen = driveChooser->currentIndex();
    if (chosen < 0 || chosen >= ssdInfoList.size())
        return;
    currentIndex = chosen;
    showSelected();
}

void UpdateWidget::onClickedBtnChecked()
{
    // A running update keeps its dialog open; nothing may start a second
    // tool on the drive meanwhile.
    if (m_upgradeDialog && m_upgradeDialog->isUpdating())
        return;
    // Copied out so the lock can be dropped before exec(). The dialog's event loop runs as long as
    // it is open, and a lock held that long would block UpdateDriveInfo(); a hand-over in that
    // time also clears the list that info refers to.
    int physicalId = 0;
    QString firmware;
    DriveIdentity identity;
    {
        QMutexLocker lock(&driveListMutex);
        // No drive (or a chooser that no longer matches the list): there
        // is nothing to check.
        if (ssdInfoList.isEmpty() || chooserIsStale() || currentIndex < 0 || currentIndex >= ssdInfoList.size())
            return;
        const SSDInfo &info = ssdInfoList.at(currentIndex);
        physicalId = info.diskId.toInt();
        firmware = info.firmware;
        identity = info.identity;
    }
    writeLog(QStringLiteral("Current firmware version = %1, physicalId=%2").arg(firmware, QString::number(uint(physicalId))));
    if (isUpgradable(firmware)) {
        devTrace(QStringLiteral("onClickedBtnChecked"),
                 QStringLiteral("The current firmware version %1 can be upgraded.").arg(firmware));
        // The dialog is a child of the page and could be destroyed while exec() runs. The QPointer
        // then becomes null, which the test after exec() relies on. m_upgradeDialog makes the same
        // dialog visible to a further click, which asks it isUpdating().
        QPointer<UpgradeFWDialog> dialog = new UpgradeFWDialog(this, physicalId, identity);
        m_upgradeDialog = dialog;
        dialog->exec();
        // A dialog that ran an update holds its firmware thread and the
        // worker idling on it; kept, every update would add a thread for the
        // rest of the run. Its exec has returned, so the outcome has been
        // shown and no slot of it is still on the stack; its destructor stops
        // any tool still running before it waits for the thread, and the
        // worker's queued reports go with it. A dialog closed before UPDATE
        // holds nothing and stays, as the notice does.
        if (dialog && dialog->startedUpdate())
            delete dialog;
    } else {
        CheckDialog *dialog = new CheckDialog(this);
        dialog->exec();
    }
}

void UpdateWidget::onChangedLanguage()
{
    language = readLanguage();
    // Another language value keeps the captions as they are. The drive values, "UnKnown" included,
    // are the same in both languages and need no update.
    if (language == 0 || language == 1) {
        driveCaptionLabel->setText(captionDrive(language));
        modelCaption->setText(captionModel(language));
        serialCaption->setText(captionSerial(language));
        firmwareCaption->setText(captionFirmware(language));
        checkButton->setText(checkText(language));
    }
    // The captions are placed by hand, so nothing else resizes them here; without this a longer
    // text, such as "Serial Number:" after the Chinese caption, could be cut off.
    for (QLabel *label : {driveCaptionLabel, modelCaption, serialCaption, firmwareCaption})
        label->adjustSize();
}

void UpdateWidget::UpdateDriveInfo(const CAtaSmart &ata)
{
    // Copied before the lock is taken, so the GUI thread does not wait for the copy. The swap
    // leaves the old data in fresh, which is declared before the lock and therefore destroyed
    // after it is released.
    CAtaSmart fresh(ata);
    QMutexLocker lock(&driveListMutex);
    m_ata.vars.swap(fresh.vars);
    currentIndex = 0;
    ssdInfoList.clear();
    InitAtaInfo(m_ata, ssdInfoList);
    // Marks the chooser stale: after the first hand-over the list is at 1 and the chooser at 0. If
    // a second one arrives before the refresh, the list is at 2 and one refresh catches up with
    // both.
    ++m_listSerial;
}

void UpdateWidget::refreshDriveList()
{
    QMutexLocker lock(&driveListMutex);
    // Set before the chooser changes, because clear() and addItems() emit currentIndexChanged at
    // once. The slot ignores the -1 from clear(); the 0 from the first rows passes its stale test
    // only because the serials already match. The slot runs on this thread and locks the mutex
    // again.
    m_chooserSerial = m_listSerial;
    driveChooser->clear();
    QStringList items;
    addDriveItems(items, ssdInfoList);
    driveChooser->addItems(items);
    driveChooser->setCurrentIndex(0);
    // Needed for an empty list: the slot returns early then, and the previous drive's values would
    // stay on show.
    if (currentIndex < 0 || currentIndex >= ssdInfoList.size()) {
        showSelected();
        return;
    }
    const SSDInfo &info = ssdInfoList.at(currentIndex);
    setFitted(titleLabel, QStringLiteral("%1 %2GB").arg(info.model, info.capacity));
    // In full here; the tool tip keeps the text it had.
    setFitted(modelValue, QStringLiteral("%1").arg(info.model));
    setFitted(serialValue, QStringLiteral("%1").arg(info.serialNumber));
    setFitted(firmwareValue, QStringLiteral("%1").arg(info.firmware));
}

int UpdateWidget::driveCount()
{
    QMutexLocker lock(&driveListMutex);
    // A snapshot: a hand-over may change the list as soon as the lock is released, so the count is
    // no guarantee for a later index.
    return ssdInfoList.size();
}

QStringList UpdateWidget::driveModels()
{
    // Held for the whole loop, so the names all come from one hand-over. The caller gets its own
    // list and needs no lock to read it.
    QMutexLocker lock(&driveListMutex);
    QStringList models;
    for (const SSDInfo &info : ssdInfoList)
        models.append(info.model);
    return models;
}
