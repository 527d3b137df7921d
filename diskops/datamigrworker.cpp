#include "diskops/datamigrworker.h"

#include "app/log.h"
#include "diskops/jobstate.h"
#include "diskops/partitiontable.h"
#include "diskops/sectorloops.h"
#include "engine/diskhelpers.h"
#include "engine/driveidentity.h"
#include "platform/fileapi.h"

#include "diskops/workersupport.h"

#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <cstring>

namespace {

std::atomic<int> g_settleMs{1000};

const QString kTag = QStringLiteral("startDataMigrWork");

void trace(const QString &message)
{
    devTrace(kTag, message);
}

quint32 stateOf(int result)
{
    switch (result) {
    case MIGR_OK: return JOB_DONE;
    case MIGR_LOCK: return JOB_FAILED_5;
    case MIGR_CANCELLED: return JOB_CANCEL;
    case MIGR_TOO_SMALL: return JOB_FAILED_13;
    case MIGR_OFFLINE: return JOB_FAILED_14;
    default: return JOB_FAILED;
    }
}

int loopResult(int r)
{
    switch (r) {
    case -2: return MIGR_CANCELLED;
    case -1: return MIGR_READ;
    case -3: return MIGR_ESTIMATE;
    default: return MIGR_WRITE;
    }
}

struct Reporter {
    DataMigrWorker *worker;
    ReportGate gate;
};
} // namespace

static void migrProgressCallback(qint64 deltaMs, qint64 remainingSec, int code, void *context)
{
    Reporter *r = static_cast<Reporter *>(context);
    int value = g_migrCancelFlag.load() ? 0 : code;
    // The last report moves the job past the copy before the page hears of
    // it: from then on a cancel is refused, so the page never shows a stop
    // for a job that goes on to rewrite the table. A cancel that came first
    // wins, and the loop stops on it.
    if (value == 100 && !markJobCopied(g_migrState))
        value = 0;
    if (r->gate.pass(&deltaMs, value))
        emit r->worker->workProgress(deltaMs, remainingSec, value);
}

DataMigrWorker::DataMigrWorker(QObject *parent) : StoppableWorker(parent)
{
    qRegisterMetaType<DriveIdentity>();
}

DataMigrWorker::~DataMigrWorker() = default;

void DataMigrWorker::setSettleMsForTests(int ms)
{
    g_settleMs.store(ms);
}

namespace {
// Whether the drive open on handle is the one the user confirmed; says why
// not in the log.
bool stillConfirmed(HANDLE handle, const DriveIdentity &confirmed, const char *which)
{
    QString why;
    if (driveStillIs(handle, confirmed, &why))
        return true;
    writeLog(QStringLiteral("%1 disk %2 is not the drive confirmed: %3")
                 .arg(QLatin1String(which))
                 .arg(confirmed.number)
                 .arg(why));
    return false;
}
} // namespace

void DataMigrWorker::startDataMigrWork(const DriveIdentity &sourceDrive, const DriveIdentity &targetDrive)
{
    writeLog(QStringLiteral("0.start data migration..."));
    QElapsedTimer started;
    started.start();
    g_migrCancelFlag.store(false);
    setJobRunning(g_migrState);
    clearStop();

    HANDLE source = INVALID_HANDLE_VALUE, target = INVALID_HANDLE_VALUE;
    // Set once the job has written to the target or deleted its layout:
    // only then does a failure leave it to be cleaned up.
    bool targetChanged = false;
    int result = MIGR_OK;
    bool isGpt = false;
    GptInfo gpt;
    MbrInfo mbr;

    auto closeHandles = [&] {
        if (source != INVALID_HANDLE_VALUE)
            CloseHandle(source);
        if (target != INVALID_HANDLE_VALUE)
            CloseHandle(target);
    };
    // A stop request before the target was touched ends the job silently;
    // once it was, the job ends through its end steps as cancelled.
    enum Checkpoint { Go, Quit, Cancel };
    auto checkpoint = [&]() -> Checkpoint {
        if (!isStopRequested())
            return Go;
        return targetChanged ? Cancel : Quit;
    };

    // Numbers outside a drive number's range open nothing.
    const ushort srcDisk = ushort(qBound(0, sourceDrive.number, 0xFFFF));
    const ushort dstDisk = ushort(qBound(0, targetDrive.number, 0xFFFF));
    const bool numbered = srcDisk == sourceDrive.number && dstDisk == targetDrive.number;

    do {
        if (srcDisk == dstDisk) {
            trace(QStringLiteral("select disk err"));
            result = MIGR_SAME_DISK;
            break;
        }
        writeLog(QStringLiteral("1.begin data migration :%1--to--%2").arg(srcDisk).arg(dstDisk));

        source = numbered ? openPhysicalDriveHandle(srcDisk) : INVALID_HANDLE_VALUE;
        if (source == INVALID_HANDLE_VALUE) {
            trace(QStringLiteral("src disk createfile err(%1)-(%2)").arg(srcDisk).arg(GetLastError()));
            result = MIGR_OPEN_SOURCE;
            break;
        }
        // The numbers may have passed to other drives since the user chose:
        // a drive that is not the one confirmed counts as one not opened.
        if (!stillConfirmed(source, sourceDrive, "src")) {
            result = MIGR_OPEN_SOURCE;
            break;
        }
        if (checkpoint() == Quit) {
            closeHandles();
            return;
        }
        writeLog(QStringLiteral("2.src disk createfile success."));

        target = openPhysicalDriveHandle(dstDisk);
        if (target == INVALID_HANDLE_VALUE) {
            trace(QStringLiteral("dst disk createfile err(%1)-(%2)").arg(dstDisk).arg(GetLastError()));
            result = MIGR_OPEN_TARGET;
            break;
        }
        if (!stillConfirmed(target, targetDrive, "dst")) {
            result = MIGR_OPEN_TARGET;
            break;
        }
        if (checkpoint() == Quit) {
            closeHandles();
            return;
        }
        writeLog(QStringLiteral("3.dst disk createfile success."));

        DRIVE_LAYOUT_INFORMATION_EX layout;
        std::memset(&layout, 0, sizeof layout);
        if (getDriveLayoutEx(source, &layout) != 0) {
            trace(QStringLiteral("GetDiskDriveLayout break, Error=%1").arg(GetLastError()));
            result = MIGR_LAYOUT_READ;
            break;
        }
        isGpt = isGptStyle(layout.PartitionStyle);
        writeLog(QStringLiteral("4.src driver isGpt=%1").arg(isGpt ? 1 : 0));

        // Everything that can refuse the job without writing is decided
        // here, before the target's layout is deleted: a refused job leaves
        // the target as it was.
        const quint32 sourceSector = driveBytesPerSector(source);
        const quint32 targetSector = driveBytesPerSector(target);
        if (sourceSector != SECTOR_BYTES || targetSector != SECTOR_BYTES) {
            trace(QStringLiteral("sector size err src=%1 dst=%2").arg(sourceSector).arg(targetSector));
            result = MIGR_SECTOR_SIZE;
            break;
        }
        quint64 total = 0;
        if (isGpt) {
            if (openGTP(&gpt, source, true) != 0) {
                trace(QStringLiteral("read src disk info err"));
                result = MIGR_BAD_GPT;
                break;
            }
            writeLog(QStringLiteral("8.openGTP success."));
            writeLog(QStringLiteral("9.begin to data migration, system partiton : %1").arg(gpt.systemIndex));
            total = gpt.sectorCount;
        } else {
            if (openMBR(&mbr, source) != 0) {
                writeLog(QStringLiteral("read src disk info err\n"));
                result = MIGR_BAD_MBR;
                break;
            }
            total = mbr.sectorCount;
            if (total == 0) {
                writeLog(QStringLiteral("read src disk info err\n"));
                result = MIGR_BAD_MBR;
                break;
            }
            writeLog(QStringLiteral("8.openMBR success."));
        }
        const quint64 targetSectors = getDiskSectorCount(target);
        if (targetSectors < total) {
            result = MIGR_TOO_SMALL;
            break;
        }
        if (!isGpt)
            writeLog(QStringLiteral("9.getDiskSize success. src=%1, dst=%2").arg(total).arg(targetSectors));
        // The rewrite's fit test needs no write: a table that cannot be
        // rebuilt for the target is refused while the target is untouched,
        // not after a whole copy over its deleted layout.
        GptRewrite plan;
        if (isGpt ? !planGptRewrite(gpt, targetSectors, &plan) : !mbrSystemFits(mbr, targetSectors)) {
            result = MIGR_TOO_SMALL;
            break;
        }
        if (checkpoint() == Quit) {
            closeHandles();
            return;
        }

        const int deleted = deleteDriveLayout(target);
        if (deleted == int(ERROR_WRITE_PROTECT)) {
            trace(QStringLiteral("offline failed, Error=%1").arg(deleted));
            result = MIGR_OFFLINE;
            break;
        }
        if (deleted == 0)
            targetChanged = true;
        if (Checkpoint c = checkpoint()) {
            if (c == Quit) {
                closeHandles();
                return;
            }
            result = MIGR_CANCELLED;
            break;
        }
        writeLog(QStringLiteral("5.dst disk destroy disk success."));

        settleFor(g_settleMs.load());

        if (!LockVolume(target)) {
            trace(QStringLiteral("Locking volume failed"));
            result = MIGR_LOCK;
            break;
        }
        writeLog(QStringLiteral("6.dst disk FSCTL_LOCK_VOLUME success."));

        if (!testdevicereadyfor_write(target)) {
            trace(QStringLiteral("target device not ready failed, Error=%1").arg(GetLastError()));
            result = MIGR_OFFLINE;
            break;
        }
        targetChanged = true;
        writeLog(QStringLiteral("7.dst disk test ready write."));

        if (jobCancelled(g_migrState) || isStopRequested()) {
            result = MIGR_CANCELLED;
            break;
        }
        if (!seekTo(source, 0) || !seekTo(target, 0)) {
            result = MIGR_SEEK;
            break;
        }

        emit workProgress(started.elapsed(), 0, 0);
        Reporter reporter{this, {}};
        const int r = movebyte_ssd(source, target, total, &g_migrDeltaMs, &g_migrRemainingSec,
                                   &g_migrCancelFlag, migrProgressCallback, &reporter);
        if (r != 0) {
            if (isGpt)
                writeLog(QStringLiteral("data migration err-end"));
            else
                trace(QStringLiteral("data migration err-end\n"));
            result = loopResult(r);
            break;
        }
        if (isGpt) {
            writeLog(QStringLiteral("data migration end-recovery gpt"));
            if (modifyGpt(&gpt, target) != 0)
                result = MIGR_WRITE;
        } else {
            writeLog(QStringLiteral("10.data migration end-recovery mbr"));
            if (modifyMbr(&mbr, target) != 0)
                result = MIGR_WRITE;
        }
    } while (false);

    if (target != INVALID_HANDLE_VALUE) {
        dismountVolume(target);
        UnlockVolume(target);
    }
    if (result != MIGR_OK) {
        if (target != INVALID_HANDLE_VALUE && targetChanged && deleteDriveLayout(target) == 0)
            writeLog(QStringLiteral("dst disk del success, please re-plug disk and retry"));
        writeLog(QStringLiteral("system migration err, del partitons and restart"));
    }
    if (result == MIGR_OK) {
        QThread::msleep(quint64(g_settleMs.load()));
        trace(QStringLiteral("system migration success"));
    }
    g_migrState.store(stateOf(result));
    emit workResult(result);
    writeLog(QStringLiteral("12.dwRet=%1").arg(result));
    closeHandles();
}

void DataMigrWorker::cancelDataMigWork(bool flag)
{
    // Past the copy's last report the job is no longer stopped.
    if (requestJobCancel(g_migrState))
        g_migrCancelFlag.store(flag);
    requestStop();
}
