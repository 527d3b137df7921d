#pragma once
#include "engine/atasmart.h"
#include "pages/drive/parentwidget.h"

#include <QList>
#include <QPointer>
#include <QRecursiveMutex>

class BackgroundWidget;
class DriveInfoWidget;
class HealthWidget;
class LifeWidget;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class TemperatureWidget;

// The first page: identity, capacity, usage, health, life and temperature
// of the drive picked in the chooser, and the way to its S.M.A.R.T. table.
class DriveWidget : public ParentWidget
{
    Q_OBJECT
public:
    DriveWidget(QWidget *parent, const CAtaSmart &ata, int width, int height);
    ~DriveWidget() override;

    // Scan thread: takes the new drive list and rebuilds the display
    // records under the lock. Touches no widget.
    void UpdateDriveInfo(const CAtaSmart &ata);
    // GUI thread, after every page has had its hand-over: rebuilds the
    // chooser and shows the first drive.
    void refreshDriveList();

    // Remaining life of the selected drive; the caller holds the lock.
    int GetLifeTimeValue();
    // "UnKnown" without drives, else the selected drive's transfer modes.
    QString interfaceText();

signals:
    void sigChangedLanguage(int index, int lifeValue);

public slots:
    void onClickedBtnSmart();
    void onClickedCbbCurrentIndexChanged(int index);
    void onChangedLanguage();

private:
    void InitUI();
    void initHeader();
    void initDetails();
    // Fills the title, the values and the usage bar from the selected
    // entry, or "UnKnown" without one.
    void showSelected();
    void layoutValues();
    // True while the chooser still lists the drives of an earlier hand-over.
    bool chooserIsStale() const { return m_listSerial != m_chooserSerial; }
    int scaledX(int designX) const;
    int scaledY(int designY) const;

    CAtaSmart m_ata;
    int m_width = 0;
    int m_height = 0;
    int currentIndex = 0;
    QList<SSDInfo> ssdInfoList;

    QLabel *headerLogoLabel = nullptr;
    QLabel *driveCaptionLabel = nullptr;
    QComboBox *driveChooser = nullptr;
    DriveInfoWidget *detailsPanel = nullptr;
    QLabel *panelLogoLabel = nullptr;
    QLabel *titleLabel = nullptr;
    QLabel *serialCaption = nullptr;
    QLabel *serialValue = nullptr;
    QLabel *firmwareCaption = nullptr;
    QLabel *firmwareValue = nullptr;
    QLabel *interfaceCaption = nullptr;
    QLabel *interfaceValue = nullptr;
    QLabel *capacityCaption = nullptr;
    QLabel *capacityValue = nullptr;
    QLabel *unallocatedCaption = nullptr;
    QLabel *unallocatedValue = nullptr;
    QLabel *writtenCaption = nullptr;
    QLabel *writtenValue = nullptr;
    QProgressBar *usageBar = nullptr;
    QLabel *usedCaption = nullptr;
    QLabel *usedLegend = nullptr;
    QLabel *usedValue = nullptr;
    QLabel *availableCaption = nullptr;
    QLabel *availableLegend = nullptr;
    QLabel *availableValue = nullptr;
    QPushButton *smartButton = nullptr;
    HealthWidget *healthPanel = nullptr;
    LifeWidget *lifePanel = nullptr;
    TemperatureWidget *temperaturePanel = nullptr;
    int lifeValue = 0;
    int language = 0;
    // Released by itself once closed; the pointer then reads null.
    QPointer<BackgroundWidget> overlay;
    QRecursiveMutex driveListMutex;
    // Hand-overs taken and hand-overs the chooser shows, both under the
    // lock: between a hand-over and the chooser's rebuild the chooser's
    // rows no longer match the lists, and nothing picks a drive by them.
    quint64 m_listSerial = 0;
    quint64 m_chooserSerial = 0;

    friend class TestDrivePage;
    friend class TestMainWindow;
};
