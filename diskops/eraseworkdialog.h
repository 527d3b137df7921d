#pragma once
// The erase's progress: it starts the erase worker on a thread of its own
// when it is built, shows the percentage with the elapsed and remaining
// time, lets the user cancel, and ends with a message on the outcome.
#include "app/parentdialog.h"
#include "engine/driveidentity.h"

class DataEraseWorker;
class QLabel;
class QProgressBar;
class QPushButton;
class QThread;

// Milliseconds of erase work reported so far; zeroed for each dialog. GUI
// thread only.
extern qint64 g_eraseElapsedMs;

class EraseWorkDialog : public ParentDialog
{
    Q_OBJECT
public:
    // drive: the drive confirmed, which the worker checks before it writes.
    EraseWorkDialog(QWidget *parent, const DriveIdentity &drive);
    ~EraseWorkDialog() override;

    // After the modal run: a cancel closes the dialog before the worker has
    // reported. Waits for the erase thread to end and handles what it sent,
    // so the outcome's message is shown before the dialog is released.
    void finishRun();

signals:
    void sigStartDataEraseWork(const DriveIdentity &drive);
    void sigCancelDataEraseWork();

public slots:
    // Escape and a close request of the window system cancel like the
    // close buttons while the erase runs.
    void reject() override;

private slots:
    void onClickedBtnNo();
    void setWorkerNull();
    void progressCode(qlonglong cTime, qlonglong aTime, int code);
    // The job's end report: 100 erased, negative the failure or stop.
    void resultCode(int code);

private:
    void InitUI();
    void startWork();
    void cancelRun();
    void placeEnglishRemaining();
    void showProgress(qlonglong cTime, qlonglong aTime, int code);
    void failureEnd(bool stopped);
    void showEndMessage(const QString &chinese, const QString &english, int kind);

    int diskId = -1;
    DriveIdentity drive;
    int language = 0;
    QLabel *titleLabel = nullptr;
    QPushButton *closeButton = nullptr;
    QPushButton *iconCloseButton = nullptr;
    QLabel *elapsedLabel = nullptr;
    QLabel *remainingLabel = nullptr;
    QProgressBar *progressBar = nullptr;
    QThread *eraseThread = nullptr;
    DataEraseWorker *worker = nullptr;
    bool m_ended = false;     // the outcome has been handled
    bool m_cancelled = false; // the user cancelled

    friend class TestDiskopsPages;
};
