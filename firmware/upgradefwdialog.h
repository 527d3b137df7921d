#pragma once
// Asks whether to update the drive's firmware, then runs the update on a
// worker thread behind an animation and ends with the outcome's message.
// While the update runs the dialog has no button and cannot be closed.
#include "app/parentdialog.h"
#include "engine/driveidentity.h"

#include <QString>

class QLabel;
class QMovie;
class QPushButton;
class QThread;
class UpgradeFWWorker;

class UpgradeFWDialog : public ParentDialog
{
    Q_OBJECT
public:
    // identity: the drive as the page showed it; the update runs only on
    // that drive.
    UpgradeFWDialog(QWidget *parent, int physicalId, const DriveIdentity &identity);
    ~UpgradeFWDialog() override;

    // True from UPDATE until the update's final code has arrived.
    bool isUpdating() const { return m_updating; }
    // True once UPDATE has started the firmware thread.
    bool startedUpdate() const { return fwThread != nullptr; }

    // How long an update may take before it is cancelled, 300000 ms. Tests
    // shorten it; 0 or less restores the default. Not a user setting.
    static void setWatchdogMsForTests(int ms);

signals:
    void upgradeFW(uint physicalId);
    void cancelFW();

public slots:
    void stopProcess();
    void onClickedBtnUpgrade();
    void onClickedBtnCancel();
    void onClickedBtnClose();
    void progressCode(int value, QString errCode);
    void setWorkerNull();

public:
    // Escape and the window's close are refused while the update runs.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void InitUI();
    // Closes the dialog for good once the update has ended.
    void closeAfterUpdate();

    int language = 0;
    QPushButton *iconCloseButton = nullptr;
    QLabel *titleLabel = nullptr;
    QLabel *questionLabel = nullptr;
    QLabel *noteLabel = nullptr;
    QLabel *warningLabel = nullptr;
    QLabel *smallWarningLabel = nullptr;
    QMovie *loadingMovie = nullptr;
    QLabel *animationLabel = nullptr;
    QLabel *statusLabel = nullptr;
    QPushButton *updateButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QThread *fwThread = nullptr;
    UpgradeFWWorker *worker = nullptr;
    int physicalId = 0;
    DriveIdentity identity;
    bool succeeded = false;
    bool m_updating = false;
    // A final code (success or failure) has been shown; later ones, and
    // the watchdog after it, are only logged.
    bool m_ended = false;

    friend class TestFirmware;
};
