#include "firmware/upgradefwworker.h"

#include "app/log.h"
#include "platform/wstr.h"
#include "settings/syscommand.h"

#include "engine/diskhelpers.h"
#include "platform/fileapi.h"
#include "platform/regularfile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QProcess>
#include <QSettings>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The tool's close request, and the wait before it is killed.
constexpr int kCloseWaitMs = 1000;
// A tool that printed nothing, or no outcome yet, is run again after this
// pause rather than at once.
constexpr int kRerunPauseMs = 1000;
// A killed process is gone within this time.
constexpr int kKillWaitMs = 5000;
// A tool being started is running (or has failed to) within this time.
constexpr int kStartWaitMs = 30000;

std::function<void(qint64)> &toolStartedHook()
{
    static std::function<void(qint64)> hook;
    return hook;
}

// A process handle that names one process for good: a signal sent through
// it never reaches another process that got the number after it ended.
int openProcessHandle(qint64 pid)
{
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
}

void signalProcess(int pidFd, int signal)
{
    ::syscall(SYS_pidfd_send_signal, pidFd, signal, nullptr, 0);
}

// True once the process behind pidFd has ended (or within ms).
bool waitForEnd(int pidFd, int ms)
{
    pollfd p{pidFd, POLLIN, 0};
    for (;;) {
        const int n = ::poll(&p, 1, ms);
        if (n < 0 && errno == EINTR)
            continue;
        return n != 0;
    }
}

QByteArray fileBytes(const QString &path, bool *ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

} // namespace

UpgradeFWWorker::UpgradeFWWorker() : QObject(nullptr) {}

void UpgradeFWWorker::setToolStartedHookForTests(const std::function<void(qint64)> &hook)
{
    toolStartedHook() = hook;
}

void UpgradeFWWorker::setConfirmedDrive(const DriveIdentity &identity)
{
    confirmed = identity;
    haveConfirmed = true;
}

bool UpgradeFWWorker::driveIsFree(uint physicalId, QString *why) const
{
    if (!haveConfirmed) {
        *why = QStringLiteral("no drive was confirmed");
        return false;
    }
    if (int(physicalId) != confirmed.number) {
        *why = QStringLiteral("drive %1 was confirmed, not %2").arg(confirmed.number).arg(physicalId);
        return false;
    }
    if (physicalId > 0xFFFFu) {
        *why = QStringLiteral("the drive has no number it can be opened by");
        return false;
    }
    HANDLE disk = openPhysicalDriveHandle(WORD(physicalId));
    if (disk == INVALID_HANDLE_VALUE) {
        *why = QStringLiteral("the drive cannot be opened (error %1)").arg(GetLastError());
        return false;
    }
    bool free = driveStillIs(disk, confirmed, why);
    // The lock a migration or an erase holds on its drive for the whole
    // job (and the tool for its flash): taken and given back at once, it
    // tells whether one is under way, in this program or another.
    if (free && !LockVolume(disk)) {
        *why = QStringLiteral("the drive is in use by another job (error %1)").arg(GetLastError());
        free = false;
    } else if (free) {
        UnlockVolume(disk);
    }
    CloseHandle(disk);
    return free;
}

UpgradeFWWorker::~UpgradeFWWorker()
{
    stopTool();
    if (toolProcess) {
        toolProcess->close();
        delete toolProcess;
        toolProcess = nullptr;
    }
}

QString UpgradeFWWorker::commandLine(const QString &tool, uint physicalId, const QString &image,
                                     const QString &result)
{
    for (const QString &path : {tool, image, result})
        if (path.contains(QLatin1Char('"')))
            return QString();
    // Every path is quoted, so a blank or an "&" in the temporary folder
    // stays inside its argument; the interpreter drops the outer pair of
    // quotes around the whole line. One pass over the place markers, so a
    // "%2" in a folder name stays what it is.
    return QStringLiteral("cmd /c \"\"%1\" --updatewexo \\\\.\\PHYSICALDRIVE%2 fw=\"%3\" output=\"%4\"\"")
        .arg(tool, QString::number(int(physicalId)), image, result);
}

QString UpgradeFWWorker::resultFilePath(const QString &folder, uint physicalId)
{
    return folder + QStringLiteral("/%1_Physicaldrive%2_FW.ini")
                        .arg(QCoreApplication::applicationName(), QString::number(physicalId));
}

bool UpgradeFWWorker::ensureCopy(const QString &resource, const QString &target, bool program)
{
    // Nothing that is not a regular file is changed or written through: a
    // link planted here would hand its target's mode and bytes over.
    if (!sim::removeUnlessRegularFile(target))
        return false;
    bool haveResource = false;
    const QByteArray wanted = fileBytes(resource, &haveResource);
    if (!haveResource)
        return QFileInfo(target).isFile();
    bool haveCopy = false;
    if (QFileInfo(target).isFile() && fileBytes(target, &haveCopy) == wanted && haveCopy)
        return true;
    // A copy from an earlier version, a truncated one or someone else's:
    // only the carried file is run or flashed.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    QFile::remove(target);
    if (!QFile::copy(resource, target))
        return false;
    const QFile::Permissions permissions =
        program ? QFile::ReadOwner | QFile::ExeOwner | QFile::ReadUser | QFile::ExeUser
                : QFile::ReadOwner | QFile::ReadUser;
    QFile::setPermissions(target, permissions);
    bool copied = false;
    return fileBytes(target, &copied) == wanted && copied;
}

void UpgradeFWWorker::pause(int ms)
{
    QMutexLocker lock(&pauseMutex);
    if (!stopRequested.loadAcquire())
        pauseWake.wait(&pauseMutex, ulong(ms));
}

void UpgradeFWWorker::startUpgradeFWWork(uint physicalId)
{
    writeLog(QStringLiteral("start upgrade fw work"));
    const QString temp = QDir::tempPath();
    const QString tool = temp + QStringLiteral("/quellan_nvme.exe");
    const QString image = temp + QStringLiteral("/tarnwick.fw");
    if (!ensureCopy(QStringLiteral(":/fw/quellan_nvme.exe"), tool, true)
        || !ensureCopy(QStringLiteral(":/fw/tarnwick.fw"), image, false)) {
        writeLog(QStringLiteral("the update tool or the firmware image could not be put into %1").arg(temp));
        reportFinal(-1, errCode);
        return;
    }
    // The flag starts clear with the worker, which serves one update; it
    // is not cleared here, so a stop asked for while the copies were being
    // checked (the dialog going away) still holds.
    writeLog(QStringLiteral("physicalId=%1").arg(physicalId));

    const QString resultFile = resultFilePath(temp, physicalId);
    const QString command = commandLine(tool, physicalId, image, resultFile);
    if (command.isEmpty() || command.toUtf8().size() > kCommandBufferSize - 1) {
        // Cut to the buffer, the line would name other files than these.
        writeLog(QStringLiteral("dos command does not fit, nothing run: %1")
                     .arg(command.isEmpty() ? temp : command));
        reportFinal(-1, errCode);
        return;
    }

    while (!stopRequested.loadAcquire()) {
        devTrace(QStringLiteral("startUpgradeFWWork"), QStringLiteral("physicalId=%1").arg(physicalId));
        devTrace(QStringLiteral("startUpgradeFWWork"), QStringLiteral("dos command=%1").arg(command));
        // Checked before every start: the drive may have been renumbered,
        // or a migration or an erase may have taken it, since the last run.
        QString why;
        if (!driveIsFree(physicalId, &why)) {
            writeLog(QStringLiteral("drive %1 is not updated: %2").arg(physicalId).arg(why));
            reportFinal(-1, errCode);
            return;
        }
        // A result left by an earlier run must never be read as this one's.
        if (QFileInfo::exists(resultFile) || QFileInfo(resultFile).isSymLink()) {
            if (!QFile::remove(resultFile)) {
                writeLog(QStringLiteral("the old result %1 could not be removed").arg(resultFile));
                reportFinal(-1, errCode);
                return;
            }
        }
        const QString result = executeCmd(command);
        writeLog(QStringLiteral("result=%1").arg(result));
        if (stopRequested.loadAcquire())
            break;
        if (lastRunEnd != RunEnd::Normal && result.isEmpty()) {
            // Starting it again at once would only fail again.
            writeLog(lastRunEnd == RunEnd::NotStarted ? QStringLiteral("the update tool did not start")
                                                      : QStringLiteral("the update tool died"));
            reportFinal(-2, errCode);
            return;
        }
        if (result.isEmpty()) {
            pause(kRerunPauseMs);
            continue;
        }
        if (!QFileInfo::exists(resultFile)) {
            writeLog(QStringLiteral("log is not found!"));
            reportFinal(-2, errCode);
            return;
        }
        QSettings ini(resultFile, QSettings::IniFormat);
        progress = ini.value(QStringLiteral("Status/Process"), 0).toInt();
        errCode = ini.value(QStringLiteral("Status/ErrCode"), QString()).toString();
        resultText = ini.value(QStringLiteral("Status/Result"), QString()).toString();
        writeLog(QStringLiteral("progressValue=%1, errCode=%2").arg(progress).arg(errCode));
        switch (judge(progress, errCode, resultText)) {
        case Verdict::Again:
            pause(kRerunPauseMs);
            break;
        case Verdict::Failed:
            // How far it got is reported before the failure, unless it reads
            // as a success: NG decides then.
            if (!(progress == 100 && errCode == QLatin1String("0x0000")) && !ended.loadAcquire())
                emit workProgress(progress, errCode);
            writeLog(QStringLiteral("Upgrade FW NG"));
            reportFinal(-3, errCode);
            return;
        case Verdict::Progress:
            // A busy drive is asked again after a pause, not at once.
            emit workProgress(progress, errCode);
            pause(kRerunPauseMs);
            break;
        case Verdict::Passed:
            reportFinal(progress, errCode);
            writeLog(QStringLiteral("Upgrade FW PASS"));
            stopRequested.storeRelease(1);
            break;
        }
    }
}

UpgradeFWWorker::Verdict UpgradeFWWorker::judge(int progress, const QString &errCode, const QString &resultText)
{
    if (progress <= 0)
        return Verdict::Again;
    if (resultText == QLatin1String("NG"))
        return Verdict::Failed;
    if (progress == 100 && errCode == QLatin1String("0x0000"))
        return Verdict::Passed;
    return Verdict::Progress;
}

QString UpgradeFWWorker::executeCmd(const QString &command)
{
    delete toolProcess;
    toolProcess = new QProcess;
    lastRunEnd = RunEnd::Normal;
    {
        // A stop asked for before this point starts nothing; one asked for
        // from here on waits until the tool can be stopped.
        QMutexLocker lock(&processMutex);
        if (stopRequested.loadAcquire())
            return QString();
        toolStarting = true;
    }
    // The line after "cmd /c " goes to the interpreter as one argument; it
    // splits it as the Windows interpreter does.
    const QString prefix = QStringLiteral("cmd /c ");
    const QString line = command.startsWith(prefix) ? command.mid(prefix.size()) : command;
    toolProcess->start(syscommand::systemProgramPath(QStringLiteral("cmd")), {QStringLiteral("/c"), line},
                       QIODevice::ReadWrite);
    devTrace(QStringLiteral("executeCmd"), QStringLiteral(" start the cmd......"));
    const bool started = toolProcess->waitForStarted(-1);
    if (started && toolStartedHook())
        toolStartedHook()(toolProcess->processId());
    {
        QMutexLocker lock(&processMutex);
        if (started)
            runningPidFd = openProcessHandle(toolProcess->processId());
        toolStarting = false;
        toolStartDone.wakeAll();
    }
    if (!started) {
        lastRunEnd = RunEnd::NotStarted;
        toolProcess->close();
        return QString();
    }
    // A stop asked for without stopping the tool (the dialog going away)
    // is carried out here.
    if (stopRequested.loadAcquire())
        stopTool();
    toolProcess->waitForFinished(-1);
    {
        QMutexLocker lock(&processMutex);
        if (runningPidFd >= 0)
            ::close(runningPidFd);
        runningPidFd = -1;
    }
    if (toolProcess->exitStatus() == QProcess::CrashExit)
        lastRunEnd = RunEnd::Crashed;

    QString result;
    if (!stopRequested.loadAcquire())
        result = syscommand::answerOf(wstr::fromAnsi(toolProcess->readAllStandardOutput()), command);
    toolProcess->close();
    return result;
}

void UpgradeFWWorker::stopTool()
{
    int pidFd = -1;
    {
        QMutexLocker lock(&processMutex);
        // A tool that is being started cannot be stopped yet, and left alone
        // it would run on behind the reported end.
        QDeadlineTimer deadline(kStartWaitMs);
        while (toolStarting && !deadline.hasExpired())
            toolStartDone.wait(&processMutex, deadline);
        if (runningPidFd >= 0)
            pidFd = ::dup(runningPidFd);
    }
    if (pidFd < 0)
        return;
    // The close request first; a tool that ignores it is killed.
    signalProcess(pidFd, SIGTERM);
    if (!waitForEnd(pidFd, kCloseWaitMs)) {
        devTrace(QStringLiteral("cancelFWWork"), QStringLiteral("I will waitForFinished kill the Update FW process...."));
        signalProcess(pidFd, SIGKILL);
        waitForEnd(pidFd, kKillWaitMs);
    }
    ::close(pidFd);
}

void UpgradeFWWorker::cancelFWWork()
{
    stopRequested.storeRelease(1);
    writeLog(QStringLiteral("I will cancel the Update FW process"));
    cancelled.storeRelease(1);
    {
        QMutexLocker lock(&pauseMutex);
        pauseWake.wakeAll();
    }
    // The tool is stopped before the report: the report opens a modal
    // message, and the tool must not go on flashing behind it.
    stopTool();
    reportFinal(-4, QString());
}

void UpgradeFWWorker::reportFinal(int value, const QString &code)
{
    // The work and a cancel may both reach an end at once; only the first
    // is reported, so an update never ends twice (nor as failed after it
    // passed).
    if (ended.testAndSetOrdered(0, 1))
        emit workProgress(value, code);
}

void UpgradeFWWorker::setDone()
{
    stopRequested.storeRelease(1);
    QMutexLocker lock(&pauseMutex);
    pauseWake.wakeAll();
}
