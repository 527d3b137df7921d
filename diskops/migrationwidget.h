#pragma once
// The migration page: the system disk as the source, a chooser for the
// target, and the progress area from which a migration is started, watched
// and cancelled. The migration itself runs on a thread the page owns for
// one job at a time.
#include "engine/atasmart.h"
#include "pages/drive/parentwidget.h"

#include <QList>
#include <QRecursiveMutex>
#include <QString>
#include <QWidget>

class DataMigrWorker;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QThread;

// Milliseconds of migration work reported so far. GUI thread only.
extern qint64 g_migrElapsedMs;

// One of the page's three picture panels (source, target, progress).
class SubWidget : public QWidget
{
    Q_OBJECT
public:
    SubWidget(QWidget *parent, int step);

    int step = 0; // 0..2, picks ":/image/migration/bkg_migration_<step + 1>.png"

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setStepBackground();
    QString picture() const;
};

class MigrationWidget : public ParentWidget
{
    Q_OBJECT
public:
    MigrationWidget(QWidget *parent, const CAtaSmart &ata, int width, int height);
    ~MigrationWidget() override;

    // Scan thread: takes the new drive list and rebuilds the display
    // records under the lock. Touches no widget.
    void UpdateDriveInfo(const CAtaSmart &ata);
    // GUI thread, after the hand-over: the source labels and the chooser.
    void refreshDriveList();

signals:
    // The drives as the page showed them, with their numbers.
    void sigStartDataMigrWork(const DriveIdentity &source, const DriveIdentity &target);
    void sigCancelDataMigWork(bool flag);
    // true once a migration has been started, false when it has ended.
    void setEnableRefresh(bool flag);

public slots:
    void onClickedCurrentIndexChanged(int index);
    void onClickedBtnBeginProgressBar();
    // closing: the window is closing, and a job past its copy is waited for.
    void onClickedBtnCancelProgressBar(bool closing = false);
    void onChangedLanguage();
    void setWorkerNull();
    // The copy's progress: milliseconds since the previous report, remaining
    // seconds and the percentage.
    void progressCode(qlonglong cTime, qlonglong aTime, int value);
    // The job's end report: 0 migrated, negative the failure or cancel.
    void resultCode(int code);
    void cancelMigrWorker(int value);

private:
    // Where a run stands. The copy's 100 is not the end: the worker still
    // rewrites the target's partition table and then reports its result.
    enum RunState { Idle, Running, Finishing };

    void InitUI();
    void initDriveLists();
    int findSystemDiskIndex();
    void resetProgress();
    void placeRemainingLabel();
    void setProgressCaption(bool migrating);
    void showMessage(const QString &chinese, const QString &english, int kind);
    // Ends the thread of the current run and forgets it; the thread's end
    // deletes the worker.
    void endThread(bool requestStop);
    void showTargetLetters(const QString &letters);
    QString unknownText() const;

    QString idleLook() const;
    QString busyLook() const;
    QString baseLook() const;
    // A run's end, however it went: the times hidden, START offered again,
    // CANCEL off.
    void showRunEnded();

    SubWidget *sourcePanel = nullptr;
    QLabel *sourceCaption = nullptr;
    QLabel *sourceModelLabel = nullptr;
    QLabel *sourceDriveCaption = nullptr;
    QLabel *sourceLettersLabel = nullptr;
    QLabel *sourceCapacityCaption = nullptr;
    QLabel *sourceCapacityLabel = nullptr;
    SubWidget *targetPanel = nullptr;
    QLabel *targetCaption = nullptr;
    QLabel *targetDriveCaption = nullptr;
    QLabel *targetCapacityCaption = nullptr;
    QComboBox *targetChooser = nullptr;
    QLabel *targetLettersLabel = nullptr;
    QLabel *targetCapacityLabel = nullptr;
    SubWidget *progressPanel = nullptr;
    QLabel *progressCaption = nullptr;
    QProgressBar *progressBar = nullptr;
    QLabel *elapsedLabel = nullptr;
    QLabel *remainingLabel = nullptr;
    QPushButton *startButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QThread *m_migThread = nullptr;
    DataMigrWorker *m_migWorker = nullptr;
    int currentIndex = 0;
    CAtaSmart m_ata;
    int m_width = 0;
    int m_height = 0;
    QList<SSDInfo> ssdInfoList;
    int language = 0;
    bool cancelReported = false;
    QString btnNorImage;
    QString btnPreImage;
    QString btnHorImage;
    QString btnBaseStyle;
    QString btnStateStyle;
    QRecursiveMutex driveListMutex;
    RunState m_runState = Idle;

    friend class TestDiskopsPages;
    friend class TestMainWindow;
};
