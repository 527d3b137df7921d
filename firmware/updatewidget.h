#pragma once
// The firmware page: the drive chooser, the chosen drive's model, serial
// number and firmware revision, and CHECK, which offers the update for the
// three revisions that have one.
#include "engine/atasmart.h"
#include "pages/drive/parentwidget.h"

#include <QList>
#include <QPointer>
#include <QRecursiveMutex>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class UpgradeFWDialog;

// The details panel: its picture, slightly transparent.
class CoreWidget : public QWidget
{
    Q_OBJECT
public:
    explicit CoreWidget(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

class UpdateWidget : public ParentWidget
{
    Q_OBJECT
public:
    UpdateWidget(QWidget *parent, const CAtaSmart &ata, int width, int height);
    ~UpdateWidget() override;

    // Scan thread: takes the new drive list and rebuilds the display
    // records under the lock. Touches no widget.
    void UpdateDriveInfo(const CAtaSmart &ata);
    // GUI thread, after the hand-over: rebuilds the chooser and shows the
    // first drive.
    void refreshDriveList();

    // The firmware revisions an update exists for.
    static bool isUpgradable(const QString &firmware);

    // What the page holds, read under its lock.
    int driveCount();
    QStringList driveModels();

public slots:
    void onClickedBtnChecked();
    void onClickedCbbCurrentIndexChanged(int index);
    void onChangedLanguage();

private:
    void InitUI();
    void initHeader();
    void initDetails();
    void showDriveInfo();
    // Sets the title, serial and firmware values from the selected entry,
    // or "UnKnown" without one.
    void showSelected();
    bool chooserIsStale() const { return m_listSerial != m_chooserSerial; }

    CAtaSmart m_ata;
    int m_width = 0;
    int m_height = 0;
    QLabel *headerLogoLabel = nullptr;
    QLabel *driveCaptionLabel = nullptr;
    QComboBox *driveChooser = nullptr;
    CoreWidget *detailsPanel = nullptr;
    QLabel *panelLogoLabel = nullptr;
    QLabel *titleLabel = nullptr;
    QLabel *modelCaption = nullptr;
    QLabel *modelValue = nullptr;
    QLabel *serialCaption = nullptr;
    QLabel *serialValue = nullptr;
    QLabel *firmwareCaption = nullptr;
    QLabel *firmwareValue = nullptr;
    QPushButton *checkButton = nullptr;
    QList<SSDInfo> ssdInfoList;
    int currentIndex = 0;
    int language = 0;
    QRecursiveMutex driveListMutex;
    // Hand-overs taken and hand-overs the chooser shows, both under the
    // lock: between the two the chooser's rows no longer match the list,
    // and CHECK must not pick a drive by them.
    quint64 m_listSerial = 0;
    quint64 m_chooserSerial = 0;
    // The update dialog last opened, while it exists.
    QPointer<UpgradeFWDialog> m_upgradeDialog;

    friend class TestFirmware;
    friend class TestMainWindow;
};
