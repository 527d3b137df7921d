#pragma once
#include "app/parentdialog.h"
#include "engine/atasmart.h" // general settings and attribute-name tables: m_ataSmart
#include "mainwindow/pages.h"
#include <QString>

class QCloseEvent;
class QKeyEvent;
class QLabel;
class QPushButton;
class QStackedWidget;
class QThread;
class QToolButton;
class ScanDialog;
class UpdateWorker;

// The main window: the left column with the page buttons, the window
// buttons, About and Help, and the stack of the five pages. Building it
// runs the program's start-up work, the first drive scan included; it owns
// the thread the refresh scans run on.
class PelorinDlg : public ParentDialog
{
    Q_OBJECT
public:
    explicit PelorinDlg(QWidget *parent = nullptr);
    ~PelorinDlg() override;

signals:
    void updateWork(DriveWidget *widgetDrive, MigrationWidget *widgetMigration, UpdateWidget *widgetUpdate,
                    EraseWidget *widgetErase, SettingsWidget *widgetSettings);
    void cancelDataMigWork(bool flag);

public slots:
    void onClickedBtnExit();
    void onClickedBtnIcon();
    void onChangedLanguage();
    void onScanFinished();
    void onScanDriveInfo();
    void onUpdateCode(int code);
    void setWorkerNull();

private slots:
    void onClickedBtnAbout();
    void onClickedBtnHelp();
    void onClickedBtnRefresh();
    void onClickedtBtnDriver();
    void onClickedtBtnMigration();
    void onClickedtBtnUpdate();
    void onClickedtBtnErase();
    void onClickedBtnSetts();
    void onEnableRefresh(bool flag);

protected:
    void closeEvent(QCloseEvent *event) override;
    // Escape would reject the dialog and end the program behind the user's
    // back, past the close path and its cancel request: it is ignored.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void initWidgets();
    void initDialog(int width, int height);
    // The first scan, on the GUI thread, before any page exists.
    void InitAta(int useWmi, int advancedDiskSearch, int hd204ui, int adataSsd);
    // Flips one transport switch of the engine and stores it.
    void toggleSwitch(int index);

    void setPageButtonImage(QPushButton *button, const QString &picture, int x, int y);
    // Shows page as selected in the pictures of a language (0 or 1).
    void applyPageSet(int page, int lang);
    void showPage(int page, const char *slotName);
    // Refresh is possible only while neither a scan nor a migration runs.
    void updateRefreshButton();

    // general settings and attribute-name tables
    // Writes both attribute-name tables into the temporary folder, then
    // loads the general settings and configures m_ataSmart (texttables/).
    void InitINI();
    void LoadGeneralSettings();
    QString m_langINI;
    QString m_langCnINI;
    QString m_productINI;
    int m_advancedDiskSearch = 0;
    int m_workaroundHD204UI = 0;
    int m_workaroundAdataSsd = 0;
    int m_hideNoSmartDisk = 0;
    int m_ataPassThroughSmart = 0;
    CAtaSmart m_ataSmart;
    friend class TestTextTables;
    // end of general settings and attribute-name tables

    void *m_deviceNotify = nullptr;
    int m_useWmi = 1;

    QWidget *m_leftWidget = nullptr;
    QLabel *m_titleLabel = nullptr;
    QPushButton *m_btnClose = nullptr;
    QPushButton *m_btnMinimize = nullptr;
    QPushButton *m_btnRefresh = nullptr;
    QPushButton *m_btnHelp = nullptr;
    QPushButton *m_btnAbout = nullptr;
    QToolButton *m_tbtnAbout = nullptr;
    QToolButton *m_tbtnHelp = nullptr;
    QPushButton *m_btnLogo = nullptr;
    // drive, migration, firmware, erase, settings
    QPushButton *m_pageButtons[5] = {};
    ScanDialog *m_scanDialog = nullptr;
    QThread *m_scanThread = nullptr;
    UpdateWorker *m_worker = nullptr;
    int language = 0;

    DriveWidget *m_driveWidget = nullptr;
    MigrationWidget *m_migrationWidget = nullptr;
    UpdateWidget *m_updateWidget = nullptr;
    EraseWidget *m_eraseWidget = nullptr;
    SettingsWidget *m_settingsWidget = nullptr;
    QStackedWidget *m_pageStack = nullptr;
    QString m_logoPicture;

    bool m_scanRunning = false;
    bool m_migrationRunning = false;

    friend class TestMainWindow;
    friend class TestDiskopsPages;
    friend class TestFirmware;
};
