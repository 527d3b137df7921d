#pragma once
// Runs the firmware update tool against one drive on the firmware thread
// and reports signed progress codes: 1 to 100 as the tool's result file
// gives them, -1 nothing could be run (no copies, no line that fits, or
// the drive is not the one confirmed or is held by another job), -2 a run
// ended without a result, -3 the tool said NG (after the Process value it
// reached), -4 cancelled.
#include "engine/driveidentity.h"

#include <QAtomicInt>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QWaitCondition>
#include <functional>

class QProcess;

class UpgradeFWWorker : public QObject
{
    Q_OBJECT
public:
    UpgradeFWWorker();
    ~UpgradeFWWorker() override;

    // The drive the user confirmed; set before the work starts. Before
    // every start of the tool the drive at the number must still be this
    // one and not held by a migration or an erase, else nothing runs.
    void setConfirmedDrive(const DriveIdentity &identity);

    // The work; firmware thread. A worker serves one update.
    void startUpgradeFWWork(uint physicalId);
    // One tool run; the cleaned-up text the tool printed, empty when it
    // printed nothing (or the run was stopped).
    QString executeCmd(const QString &command);
    // Stops the running tool, then reports -4. Called on the GUI thread
    // while the firmware thread may be waiting for the tool.
    void cancelFWWork();
    // Ends the work after the current run without a report.
    void setDone();
    // Stops a running tool without any report (the dialog going away).
    void stopTool();

    // The command line for one drive with the tool, image and result file
    // at the given paths; empty when a path cannot be quoted safely (it
    // holds a double quote, which no Windows file name has).
    static QString commandLine(const QString &tool, uint physicalId, const QString &image,
                               const QString &result);
    // The result file the tool writes for that drive in the folder.
    static QString resultFilePath(const QString &folder, uint physicalId);
    // What one result file means: nothing yet (run the tool again without a
    // report), progress to report before running again, success, or failure.
    // NG decides even beside Process 100 and "0x0000": a result that says
    // both is no success.
    enum class Verdict { Again, Progress, Passed, Failed };
    static Verdict judge(int progress, const QString &errCode, const QString &resultText);

    // The command line must fit the fixed buffer it is formatted into.
    static constexpr int kCommandBufferSize = 1024;

    // Test seam: called on the firmware thread with the process id once a
    // tool run has started and before the cancel can see it, so a test can
    // land a cancel in that window. Empty to remove.
    static void setToolStartedHookForTests(const std::function<void(qint64)> &hook);

signals:
    void workProgress(int value, QString errCode);

private:
    // Puts the tool and the image into the temporary folder unless an
    // identical copy is there; false when one cannot be made.
    bool ensureCopy(const QString &resource, const QString &target, bool program);
    // Whether the drive at the number is still the confirmed one and free
    // of every other job; on false *why says what stood in the way.
    bool driveIsFree(uint physicalId, QString *why) const;
    // Waits up to ms for a stop request.
    void pause(int ms);
    // Emits the one final code of the update, unless one was emitted.
    void reportFinal(int value, const QString &code);

    QAtomicInt stopRequested;
    int progress = 0;
    QString resultText;
    QString errCode;
    QProcess *toolProcess = nullptr;
    QAtomicInt cancelled;
    QAtomicInt ended;

    // How the last run ended: it never started, or died of a signal.
    enum class RunEnd { Normal, NotStarted, Crashed };
    RunEnd lastRunEnd = RunEnd::Normal;

    // Guards the handle of the running tool, which the cancel uses from
    // the GUI thread while the firmware thread waits for the tool.
    QMutex processMutex;
    int runningPidFd = -1;
    // A run is between its start and the publication of its handle; a
    // stop waits for it rather than finding nothing to stop.
    bool toolStarting = false;
    QWaitCondition toolStartDone;
    DriveIdentity confirmed;
    bool haveConfirmed = false;
    QMutex pauseMutex;
    QWaitCondition pauseWake;
};
