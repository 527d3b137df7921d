/*
 * Shows one drive of the last scan: details, usage bar, health, life and temperature, with a
 * chooser to switch drives. m_ata and ssdInfoList run in parallel and share currentIndex, all
 * under driveListMutex, because the scan thread replaces them in UpdateDriveInfo. That call
 * touches no widget; refreshDriveList must follow on the GUI thread to rebuild the chooser, whose
 * slot then fills the panels. Between the two, m_listSerial runs ahead of m_chooserSerial, and the
 * slots do not pair the old chooser with the new list.
 */
#include "pages/drive/drivewidget.h"

#include "app/backgroundwidget.h"
#include "app/fonthelper.h"
#include "app/log.h"
#include "app/settings.h"
#include "app/widgethelpers.h"
#include "pages/drive/drivechooser.h"
#include "pages/drive/driveinfowidget.h"
#include "pages/drive/healthwidget.h"
#include "pages/drive/lifetime.h"
#include "pages/drive/lifewidget.h"
#include "pages/drive/smartdialog.h"
#include "pages/drive/temperaturewidget.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMutexLocker>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {
const QString kCaptionStyle = QStringLiteral("QLabel{color: #003CA6;}");
const QString kValueStyle = QStringLiteral("QLabel{color: #5873ba;}");
const QString kUnknown = QStringLiteral("UnKnown");

// The design of the details panel is drawn on the 655 x 242 picture.
constexpr int kDesignWidth = 655;
constexpr int kDesignHeight = 242;

// Design rows of the caption/value pairs.
constexpr int kRowSerial = 58;
constexpr int kRowFirmware = 95;
constexpr int kRowInterface = 132;
constexpr int kRowCapacity = 55;
constexpr int kRowUnallocated = 95;
constexpr int kRowWritten = 132;
constexpr int kRowUsage = 175;

} // namespace

DriveWidget::DriveWidget(QWidget *parent, const CAtaSmart &ata, int width, int height)
    : ParentWidget(parent), m_ata(ata), m_width(width), m_height(height)
{
    InitUI();
}

DriveWidget::~DriveWidget()
{
    devTrace(QStringLiteral("~DriveWidget"), QStringLiteral("~DriveWidget"));
    writeLog(QStringLiteral("~DriveWidget"));
    // The panel's labels first, then the panel that holds them.
    QLabel **panelLabels[] = {&panelLogoLabel, &titleLabel,         &serialCaption,    &serialValue,
                              &firmwareCaption, &firmwareValue,     &interfaceCaption, &interfaceValue,
                              &capacityCaption, &capacityValue,     &unallocatedCaption, &unallocatedValue,
                              &writtenCaption,  &writtenValue,      &usedCaption,      &usedLegend,
                              &usedValue,       &availableCaption,  &availableLegend,  &availableValue};
    // Each pointer is cleared after its delete. Labels deleted after the panel would be freed
    // twice, since the panel destroys its children.
    for (QLabel **label : panelLabels) {
        delete *label;
        *label = nullptr;
    }
    delete usageBar;
    usageBar = nullptr;
    delete detailsPanel;
    detailsPanel = nullptr;
    delete headerLogoLabel;
    headerLogoLabel = nullptr;
    delete driveCaptionLabel;
    driveCaptionLabel = nullptr;
    delete driveChooser;
    driveChooser = nullptr;
    delete smartButton;
    smartButton = nullptr;
}

// Turns a design x into a panel x. Multiplying first keeps the integer division from dropping
// everything: on a panel 600 wide, 65 gives 600 * 65 / 655 = 59, while 65 / 655 alone is 0.
// detailsPanel must exist.
int DriveWidget::scaledX(int designX) const
{
    return detailsPanel->width() * designX / kDesignWidth;
}

int DriveWidget::scaledY(int designY) const
{
    return detailsPanel->height() * designY / kDesignHeight;
}

// The order matters: the header reads the drive list, the details need the panel's size for their
// places and the list for their values, and the three lower panels start from the first drive.
void DriveWidget::InitUI()
{
    resize(m_width, m_height);
    initHeader();

    detailsPanel = new DriveInfoWidget(this);
    detailsPanel->move(16, 35);
    initDetails();

    smartButton = new QPushButton(this);
    smartButton->setStyleSheet(QStringLiteral(
        "QPushButton{border-image:url(:/image/drive/btn_smart_nor.png);background-repeat:no-repeat;"
        "border:none;border-radius:0px;color: #FFFFFF;text-align:center;}QPushButton:hover{border-image:"
        "url(:/image/drive/btn_smart_hor.png);color: #FFFFFF;text-align:center;}QPushButton:pressed{"
        "border-image:url(:/image/drive/btn_smart_pre.png);color: #FFFFFF;text-align:center;}"));
    FontHelper::instance()->setFont(smartButton, 16, 75);
    smartButton->setText(QStringLiteral("S.M.A.R.T."));
    smartButton->resize(QPixmap(QStringLiteral(":/image/drive/btn_smart_nor.png")).size());
    smartButton->move(546, 0);
    smartButton->setEnabled(!m_ata.vars.isEmpty());
    connect(smartButton, &QPushButton::clicked, this, &DriveWidget::onClickedBtnSmart);

    const bool any = !ssdInfoList.isEmpty();
    healthPanel = new HealthWidget(this, any ? ssdInfoList.at(0).health : QString());
    healthPanel->move(16, 285);
    lifeValue = 0;
    int life = 0;
    {
        // GetLifeTimeValue expects its caller to hold the lock. The lock ends before the panel is
        // built.
        QMutexLocker lock(&driveListMutex);
        life = GetLifeTimeValue();
    }
    lifePanel = new LifeWidget(this, life);
    lifePanel->move(236, 285);
    temperaturePanel = new TemperatureWidget(this, any ? ssdInfoList.at(0).temperature.toInt() : 0);
    temperaturePanel->move(456, 285);

    // Direct connections run the panels' slots inside the emit, so they have handled the change
    // before onChangedLanguage returns.
    connect(this, &DriveWidget::sigChangedLanguage, healthPanel, &HealthWidget::onChangedLanguage,
            Qt::DirectConnection);
    connect(this, &DriveWidget::sigChangedLanguage, lifePanel, &LifeWidget::onChangedLanguage,
            Qt::DirectConnection);
    connect(this, &DriveWidget::sigChangedLanguage, temperaturePanel,
            &TemperatureWidget::onChangedLanguage, Qt::DirectConnection);
    writeLog(QStringLiteral("DriveWidget::InitUI OK"));
}

// Fills the drive list, then the chooser from it. This must come before initDetails, which shows
// the drive at currentIndex.
void DriveWidget::initHeader()
{
    language = readLanguage();
    addDriveHeader(language, 50, headerLogoLabel, driveCaptionLabel);

    currentIndex = 0;
    ssdInfoList.clear();
    InitAtaInfo(m_ata, ssdInfoList);
    QStringList items;
    addDriveItems(items, ssdInfoList);

    driveChooser = addDriveChooser(items);
    driveChooser->setCurrentIndex(0);
    // Connected after the first selection, since the slot uses the panels that InitUI builds
    // later.
    connect(driveChooser, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DriveWidget::onClickedCbbCurrentIndexChanged);
}

// Creates the text labels empty, gives the captions their places and texts, then puts the values
// beside them. A value gets no place at creation, as its x depends on the caption's width in the
// current language.
void DriveWidget::initDetails()
{
    QWidget *panel = detailsPanel;
    panelLogoLabel = pictureLabel(panel, QStringLiteral(":/image/child/ssdLogo20.png"), Qt::AlignLeft);
    panelLogoLabel->move(scaledX(37), scaledY(20));

    titleLabel = makeLabel(panel, kCaptionStyle, 18, 75, QString(), Qt::AlignCenter);
    titleLabel->move(scaledX(60), scaledY(18));

    serialCaption = makeLabel(panel, kCaptionStyle, 17, 50, QString());
    serialCaption->move(scaledX(65), scaledY(kRowSerial));
    serialValue = makeLabel(panel, kValueStyle, 17, 50, QString());

    firmwareCaption = makeLabel(panel, kCaptionStyle, 17, 50, QString(), Qt::AlignCenter);
    firmwareCaption->move(scaledX(65), scaledY(kRowFirmware));
    firmwareValue = makeLabel(panel, kValueStyle, 17, 50, QString(), Qt::AlignCenter);

    interfaceCaption = makeLabel(panel, kCaptionStyle, 17, 50, QString(), Qt::AlignCenter);
    interfaceCaption->move(scaledX(65), scaledY(kRowInterface));
    interfaceValue = makeLabel(panel, kValueStyle, 17, 50, QString(), Qt::AlignLeft);

    capacityCaption = makeLabel(panel, kCaptionStyle, 17, 50, QString(), Qt::AlignCenter);
    capacityCaption->move(scaledX(405), scaledY(kRowCapacity));
    capacityValue = makeLabel(panel, kValueStyle, 17, 50, QString(), Qt::AlignCenter);

    unallocatedCaption = makeLabel(panel, kCaptionStyle, 17, 50, QString(), Qt::AlignCenter);
    unallocatedCaption->move(scaledX(405), scaledY(kRowUnallocated));
    unallocatedValue = makeLabel(panel, kValueStyle, 17, 50, QString(), Qt::AlignCenter);

    writtenCaption = makeLabel(panel, kCaptionStyle, 17, 50, QString(), Qt::AlignCenter);
    writtenCaption->move(scaledX(405), scaledY(kRowWritten));
    writtenValue = makeLabel(panel, kValueStyle, 17, 50, QString(), Qt::AlignCenter);

    usageBar = new QProgressBar(panel);
    usageBar->setStyleSheet(QStringLiteral(
        "QProgressBar{border-image:url(:/image/drive/bgkProgressBar.png);color:white;}QProgressBar::chunk{"
        "background:#003CA6;}QProgressBar{text-align:right;color:#5873ba;margin-right:11ex;}"));
    FontHelper::instance()->setFont(usageBar, 12, 50);
    usageBar->setRange(0, 100);
    usageBar->setOrientation(Qt::Horizontal);
    usageBar->resize(287, 18);
    usageBar->move(scaledX(44), scaledY(kRowUsage));

    usedLegend = pictureLabel(panel, QStringLiteral(":/image/drive/usedRect20.png"), Qt::AlignCenter);
    usedLegend->move(scaledX(354), scaledY(kRowUsage));
    usedCaption = makeLabel(panel, kCaptionStyle, 13, 57, QString());
    usedCaption->move(scaledX(378), scaledY(kRowUsage));
    usedValue = makeLabel(panel, kCaptionStyle, 13, 57, QString());

    availableLegend = pictureLabel(panel, QStringLiteral(":/image/drive/avaiRect20.png"), Qt::AlignCenter);
    availableLegend->move(scaledX(477), scaledY(kRowUsage));
    availableCaption = makeLabel(panel, kCaptionStyle, 13, 57, QString());
    availableCaption->move(scaledX(499), scaledY(kRowUsage));
    availableValue = makeLabel(panel, kCaptionStyle, 13, 57, QString());

    // The captions get their language's texts and the values their places
    // right after them, exactly as a language change does.
    setFitted(serialCaption, langText(language, QStringLiteral("序列号："), QStringLiteral("Serial Number:")));
    setFitted(firmwareCaption, langText(language, QStringLiteral("固件版本："), QStringLiteral("FW Version:")));
    setFitted(interfaceCaption, langText(language, QStringLiteral("接口："), QStringLiteral("Interface:")));
    setFitted(capacityCaption, langText(language, QStringLiteral("容量："), QStringLiteral("Capacity:")));
    setFitted(unallocatedCaption,
              langText(language, QStringLiteral("未分配："), QStringLiteral("Undistributed:")));
    setFitted(writtenCaption,
              langText(language, QStringLiteral("已写入字节总计："), QStringLiteral("Written Bytes:")));
    setFitted(usedCaption, langText(language, QStringLiteral("已用："), QStringLiteral("Used:")));
    setFitted(availableCaption, langText(language, QStringLiteral("可用："), QStringLiteral("Available:")));
    layoutValues();

    // Held to the end of the method, since showSelected reads the list without locking.
    QMutexLocker lock(&driveListMutex);
    showSelected();
}

// Puts each value at its caption's right edge: a caption at x 65 and 120 wide gives x 185. It must
// run after each change of the caption texts, or values overlap them or stand apart.
void DriveWidget::layoutValues()
{
    const auto after = [this](QLabel *value, QLabel *caption, int designRow) {
        value->move(caption->x() + caption->width(), scaledY(designRow));
    };
    after(serialValue, serialCaption, kRowSerial);
    after(firmwareValue, firmwareCaption, kRowFirmware);
    after(interfaceValue, interfaceCaption, kRowInterface);
    after(capacityValue, capacityCaption, kRowCapacity);
    after(unallocatedValue, unallocatedCaption, kRowUnallocated);
    after(writtenValue, writtenCaption, kRowWritten);
    after(usedValue, usedCaption, kRowUsage);
    after(availableValue, availableCaption, kRowUsage);
}

// Fills the details from the drive at currentIndex; the caller holds driveListMutex. An empty list
// or an index out of range shows kUnknown in the title and the values and sets the bar to 0, so
// nothing of an earlier drive remains in the panel.
void DriveWidget::showSelected()
{
    if (ssdInfoList.isEmpty() || currentIndex < 0 || currentIndex >= ssdInfoList.size()) {
        for (QLabel *label : {titleLabel, writtenValue, serialValue, firmwareValue, interfaceValue,
                              capacityValue, unallocatedValue, usedValue, availableValue})
            setFitted(label, kUnknown);
        usageBar->setValue(0);
        return;
    }
    const SSDInfo &info = ssdInfoList.at(currentIndex);
    setFitted(titleLabel, QStringLiteral("%1 %2GB").arg(info.model, info.capacity));
    setFitted(writtenValue, isAllDigits(info.hostWrites) ? QStringLiteral("%1GB").arg(info.hostWrites) : kUnknown);
    setFitted(serialValue, QStringLiteral("%1").arg(info.serialNumber));
    setFitted(firmwareValue, QStringLiteral("%1").arg(info.firmware));
    setFitted(interfaceValue, interfaceText());
    setFitted(capacityValue, QStringLiteral("%1GB").arg(info.capacity));
    // A percent that is not a number fails the test as well.
    usageBar->setValue(info.percent >= 0 ? int(info.percent) : 0);
    // One decimal is kept: an unlocationsize of 2500 shows as 2.5GB.
    setFitted(unallocatedValue, QStringLiteral("%1GB").arg(info.unlocationsize / 1000.0, 0, 'f', 1));
    setFitted(usedValue, QStringLiteral("%1GB").arg(info.usedsize / 1024.0, 0, 'f', 1));
    setFitted(availableValue, QStringLiteral("%1GB").arg(info.unusedsize / 1024.0, 0, 'f', 1));
}

// Checks the index itself, so it also answers for an empty list when called on its own. The caller
// holds the lock.
QString DriveWidget::interfaceText()
{
    if (ssdInfoList.isEmpty() || currentIndex < 0 || currentIndex >= ssdInfoList.size())
        return kUnknown;
    return QStringLiteral("%1").arg(ssdInfoList.at(currentIndex).interface);
}

// Works out the life of the drive at currentIndex, keeps it in lifeValue and returns it; the
// caller holds driveListMutex. Every path that ends without a computed life sets both to 0, so 0
// also stands for no drive, a model that fails the prefix test or a calculation without a result.
int DriveWidget::GetLifeTimeValue()
{
    if (m_ata.vars.isEmpty()) {
        lifeValue = 0;
        writeLog(QStringLiteral("当前设备个数为0"));
        return 0;
    }
    // The index is tested against both lists, since the details come from one and the disk size
    // from the other.
    if (currentIndex < 0 || currentIndex >= ssdInfoList.size() || currentIndex >= m_ata.vars.size()) {
        lifeValue = 0;
        return 0;
    }
    const SSDInfo &info = ssdInfoList.at(currentIndex);
    // The prefix test minds case, so a name in other capitals is not calculated.
    if (!info.model.startsWith(QLatin1String("Kavro"))) {
        lifeValue = 0;
        writeLog(QStringLiteral("当前设备%1(%2)非卡沃设备，寿命暂且不做计算.").arg(info.model, info.diskLetter));
        return 0;
    }
    const lifetime::Result result =
        lifetime::compute(info, m_ata.vars.at(currentIndex).DiskSizeMb, language);
    // Cleared first, so a calculation that yields no result leaves no old life behind.
    lifeValue = 0;
    writeLog(result.logText);
    if (!result.computed)
        return 0;
    lifeValue = result.life;
    devTrace(QStringLiteral("GetLifeTimeValue"),
             QStringLiteral("LIFE = %1").arg(result.ratio, 0, 'f', 2));
    return lifeValue;
}

// Moves the panels to the chosen drive. It runs on the user's choice and also inside
// refreshDriveList, while that already holds driveListMutex, so the mutex must allow a second lock
// by the same thread.
void DriveWidget::onClickedCbbCurrentIndexChanged(int index)
{
    QMutexLocker lock(&driveListMutex);
    if (ssdInfoList.isEmpty() || index == -1 || index >= ssdInfoList.size())
        return;
    // The chooser still lists the drives before the last hand-over; its
    // rebuild follows at once and shows the first of the new ones.
    if (chooserIsStale())
        return;
    devTrace(QStringLiteral("onClickedCbbCurrentIndexChanged"),
             QStringLiteral("Current Index=%1, index=%2").arg(currentIndex).arg(index));
    const int chosen = driveChooser->currentIndex();
    if (chosen < 0 || chosen >= ssdInfoList.size())
        return;
    currentIndex = chosen;
    devTrace(QStringLiteral("onClickedCbbCurrentIndexChanged"),
             QStringLiteral("You Changed to Current Index=%1").arg(currentIndex));
    // currentIndex must be set first: showSelected and GetLifeTimeValue both read it.
    showSelected();
    const SSDInfo &info = ssdInfoList.at(currentIndex);
    healthPanel->updateHealth(info.health);
    lifePanel->setValue(GetLifeTimeValue());
    temperaturePanel->setValue(info.temperature);
}

// Rereads the language, rewrites the captions and moves the values, whose places follow the new
// caption widths. The values themselves keep their texts.
void DriveWidget::onChangedLanguage()
{
    language = readLanguage();
    setFitted(driveCaptionLabel, langText(language, QStringLiteral("设备"), QStringLiteral("Drive")));
    setFitted(serialCaption, langText(language, QStringLiteral("序列号："), QStringLiteral("Serial Number:")));
    setFitted(firmwareCaption, langText(language, QStringLiteral("固件版本："), QStringLiteral("FW Version:")));
    setFitted(interfaceCaption, langText(language, QStringLiteral("接口："), QStringLiteral("Interface:")));
    setFitted(capacityCaption, langText(language, QStringLiteral("容量："), QStringLiteral("Capacity:")));
    setFitted(unallocatedCaption,
              langText(language, QStringLiteral("未分配："), QStringLiteral("Undistributed:")));
    setFitted(writtenCaption,
              langText(language, QStringLiteral("已写入字节总计："), QStringLiteral("Written Bytes:")));
    setFitted(usedCaption, langText(language, QStringLiteral("已用："), QStringLiteral("Used:")));
    setFitted(availableCaption, langText(language, QStringLiteral("可用："), QStringLiteral("Available:")));
    layoutValues();

    int life = 0;
    {
        QMutexLocker lock(&driveListMutex);
        // While the chooser waits for its rebuild the panels keep the life
        // of the drive they show; the rebuild brings the new one.
        life = chooserIsStale() ? lifeValue : GetLifeTimeValue();
    }
    // Sent after the lock is released, so the panels' slots do not run under it.
    emit sigChangedLanguage(language, life);
}

// Opens the table of the selected drive over a veil on the main window. The dialog gets a copied
// engine and model, so the lock is not held while it is open and a scan can still hand over its
// list.
void DriveWidget::onClickedBtnSmart()
{
    // The model and the engine are taken together, so a hand-over cannot
    // slip in between and open another drive's table.
    QString model;
    CAtaSmart engine;
    {
        QMutexLocker lock(&driveListMutex);
        if (ssdInfoList.isEmpty() || chooserIsStale() || currentIndex < 0
            || currentIndex >= ssdInfoList.size())
            return;
        model = ssdInfoList.at(currentIndex).model;
        engine = m_ata;
    }

    overlay = new BackgroundWidget(this);
    // Closing the veil also deletes it, so there is no delete for it below.
    overlay->setAttribute(Qt::WA_DeleteOnClose);
    overlay->setCoveredWidget(findMainWindow());
    overlay->show();
    devTrace(QStringLiteral("onClickedBtnSmart"), QStringLiteral("Select Disk Model=%1").arg(model));

    SmartDialog *dialog = new SmartDialog(this, engine, model);
    dialog->setModal(true);
    // exec runs its own event loop, so signals and timers still reach the page until the table
    // closes. The veil may be gone by then, hence the test below.
    const int result = dialog->exec();
    delete dialog;
    devTrace(QStringLiteral("onClickedBtnSmart"),
             QStringLiteral("S.M.A.R.T Infomation You can see = %1!").arg(result));
    // The table can only be closed, which gives 0; the veil goes either way
    // so that it never stays over the window.
    if (overlay)
        QTimer::singleShot(200, overlay.data(), &QWidget::close);
}

// Takes over a scan's drive list. UpdateWorker calls it on the scan thread, so it changes data and
// no widgets. The selection returns to the first drive, as an old index may not fit the new list.
void DriveWidget::UpdateDriveInfo(const CAtaSmart &ata)
{
    // Copied before the lock, to keep the GUI thread's wait short. fresh is declared before lock,
    // so the old list it receives in the swap is freed after the lock is released.
    CAtaSmart fresh(ata);
    QMutexLocker lock(&driveListMutex);
    devTrace(QStringLiteral("UpdateDriveInfo"),
             QStringLiteral("before size:%1-%2").arg(ata.vars.size()).arg(m_ata.vars.size()));
    m_ata.vars.swap(fresh.vars);
    devTrace(QStringLiteral("UpdateDriveInfo"),
             QStringLiteral("after size:%1-%2").arg(ata.vars.size()).arg(m_ata.vars.size()));
    currentIndex = 0;
    ssdInfoList.clear();
    InitAtaInfo(m_ata, ssdInfoList);
    // The raised serial marks the chooser as out of date until refreshDriveList copies it.
    ++m_listSerial;
}

// The second half of a hand-over: rebuilds the chooser from the new list and ends its stale state.
// It works on widgets, so it belongs on the GUI thread.
void DriveWidget::refreshDriveList()
{
    QMutexLocker lock(&driveListMutex);
    // Set before the chooser changes. Otherwise the slot started by addItems would take the
    // chooser for stale and leave the panels on the old drive.
    m_chooserSerial = m_listSerial;
    // Clearing gives index -1, which the chooser slot ignores; adding the
    // items selects index 0, and the slot shows that drive at once.
    driveChooser->clear();
    QStringList items;
    addDriveItems(items, ssdInfoList);
    driveChooser->addItems(items);
    driveChooser->setCurrentIndex(0);
    // With no drives the slot returns early, so the unknown texts are set here.
    if (ssdInfoList.isEmpty())
        showSelected();
    // A page that started without drives gets its button once drives come.
    smartButton->setEnabled(!m_ata.vars.isEmpty());
}
