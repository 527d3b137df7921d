/*
 * Erases one drive that is not on USB and ends with one result code. Checks that write nothing
 * (bus type, identity, layout, geometry) come first; then the layout is deleted, the volume
 * locked, writing tested and the sector count handed to erasebyte_ssd, whose progress returns
 * through eraseProgressCallback as workProgress signals. A failed step sets its code and breaks
 * out of a single-pass loop, so report, unlock and close stand once at the end. A stop seen
 * between steps closes the handle and adds no report.
 */
#include "diskops/dataeraseworker.h"

#include "app/log.h"
#include "diskops/jobstate.h"
#include "diskops/sectorloops.h"
#include "engine/diskhelpers.h"
#include "platform/fileapi.h"

#include "diskops/workersupport.h"

#include <QDebug>
#include <QElapsedTimer>
#include <atomic>
#include <cstring>

namespace {

std::atomic<int> g_settleMs{1000};

const QString kTag = QStringLiteral("startDataEraseWork");

void trace(const QString &message)
{
    devTrace(kTag, message);
}

// The mask test accepts powers of two only: 4096 & 4095 is 0, while 520 & 519 is 512 and is
// refused. The lower bound also keeps out 0, by which the sector count would be divided.
bool validSectorSize(quint32 bytes)
{
    return bytes >= SECTOR_BYTES && bytes <= CHUNK_BYTES && (bytes & (bytes - 1)) == 0;
}

struct Reporter {
    DataEraseWorker *worker;
    ReportGate gate;
};
} // namespace

// The loop knows no Qt object, so the worker and its gate travel through context. The gate gets
// deltaMs by address and runs first: what is emitted is the value it leaves there.
static void eraseProgressCallback(qint64 deltaMs, qint64 remainingSec, int code, void *context)
{
    Reporter *r = static_cast<Reporter *>(context);
    if (r->gate.pass(&deltaMs, code))
        emit r->worker->workProgress(deltaMs, remainingSec, code);
}

DataEraseWorker::DataEraseWorker(QObject *parent) : StoppableWorker(parent)
{
    // A queued signal can carry a DriveIdentity to the worker's thread only once the type is
    // registered.
    qRegisterMetaType<DriveIdentity>();
}

DataEraseWorker::~DataEraseWorker() = default;

void DataEraseWorker::setSettleMsForTests(int ms)
{
    g_settleMs.store(ms);
}

void DataEraseWorker::startDataEraseWork(const DriveIdentity &drive)
{
    const int diskId = drive.number;
    QElapsedTimer started;
    started.start();
    setJobRunning(g_eraseState);
    WORD busType = 0;
    // Only a drive known to be on USB is refused here; when the query fails the job goes on.
    if (queryStorageProperty(diskId, &busType) == 0 && busType == BusTypeUsb) {
        emit workResult(ERASE_USB);
        return;
    }
    clearStop();
    trace(QStringLiteral("1.busType = %1").arg(busType));

    // The range is tested before the cast, since WORD(65536) would be 0 and name another drive.
    const HANDLE handle = diskId >= 0 && diskId <= 0xFFFF ? openPhysicalDriveHandle(WORD(diskId))
                                                          : INVALID_HANDLE_VALUE;
    if (handle == INVALID_HANDLE_VALUE) {
        trace(QStringLiteral("disk createfile err(%1)-(%2)").arg(diskId).arg(GetLastError()));
        emit workResult(ERASE_OPEN);
        return;
    }
    // The number may have passed to another drive since the user confirmed
    // it (a re-enumeration): that drive counts as one that did not open.
    QString why;
    if (!driveStillIs(handle, drive, &why)) {
        const QString line = QStringLiteral("disk %1 is not the drive confirmed: %2").arg(diskId).arg(why);
        trace(line);
        writeLog(line);
        CloseHandle(handle);
        emit workResult(ERASE_OPEN);
        return;
    }
    // Ends a stopped job without a workResult of its own, so whoever asked for the stop must not
    // wait for one.
    auto quit = [&] { CloseHandle(handle); };
    if (isStopRequested())
        return quit();
    trace(QStringLiteral("2.disk createfile success."));

    int code = 0;
    do {
        DRIVE_LAYOUT_INFORMATION_EX layout;
        std::memset(&layout, 0, sizeof layout);
        if (getDriveLayoutEx(handle, &layout) != 0) {
            trace(QStringLiteral("GetDiskDriveLayout break, Error=%1").arg(GetLastError()));
            code = ERASE_LAYOUT_READ;
            break;
        }
        trace(QStringLiteral("3.driver isGpt=%1").arg(isGptStyle(layout.PartitionStyle) ? 1 : 0));

        // The drive's size is learnt before anything is deleted: a drive
        // that cannot tell it keeps its layout.
        DISK_GEOMETRY geometry;
        std::memset(&geometry, 0, sizeof geometry);
        DWORD returned = 0;
        if (!DeviceIoControl(handle, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry,
                             sizeof geometry, &returned, nullptr)) {
            trace(QStringLiteral("IOCTL_DISK_GET_DRIVE_GEOMETRY Error = %1").arg(GetLastError()));
            code = ERASE_GEOMETRY;
            break;
        }
        PARTITION_INFORMATION partition;
        std::memset(&partition, 0, sizeof partition);
        if (!DeviceIoControl(handle, IOCTL_DISK_GET_PARTITION_INFO, nullptr, 0, &partition,
                             sizeof partition, &returned, nullptr)) {
            trace(QStringLiteral("IOCTL_DISK_GET_PARTITION_INFO Error = %1").arg(GetLastError()));
            code = ERASE_GEOMETRY;
            break;
        }
        const quint32 bytesPerSector = geometry.BytesPerSector;
        // A negative length must not reach the cast to quint64 below, where it would become a huge
        // sector count.
        if (!validSectorSize(bytesPerSector) || partition.PartitionLength.QuadPart < 0) {
            trace(QStringLiteral("IOCTL_DISK_GET_DRIVE_GEOMETRY Error = %1").arg(ERROR_INVALID_DATA));
            code = ERASE_GEOMETRY;
            break;
        }

        const int deleted = deleteDriveLayout(handle);
        // Write protection is the one deletion error that ends the job; after others the lock and
        // the ready test decide.
        if (deleted == int(ERROR_WRITE_PROTECT)) {
            trace(QStringLiteral("offline failed, Error=%1").arg(deleted));
            code = ERASE_WRITE_PROTECT;
            break;
        }
        if (isStopRequested())
            return quit();
        trace(QStringLiteral("4.disk destroy disk success."));

        settleFor(g_settleMs.load());

        if (!LockVolume(handle)) {
            trace(QStringLiteral("Locking volume failed"));
            code = ERASE_LOCK;
            break;
        }
        trace(QStringLiteral("5.disk FSCTL_LOCK_VOLUME success."));

        if (!testdevicereadyfor_write(handle, bytesPerSector)) {
            trace(QStringLiteral("target device not ready failed, Error=%1").arg(GetLastError()));
            code = ERASE_NOT_READY;
            break;
        }
        trace(QStringLiteral("6.disk test ready write."));

        // Counted in the drive's own sectors, then scaled to 512-byte units for the loop:
        // 1,000,204,886,016 bytes at 4096 per sector give 244,190,646 sectors, and times 8 that is
        // 1,953,525,168 units.
        const quint64 totalSectors = quint64(partition.PartitionLength.QuadPart) / bytesPerSector;
        trace(QStringLiteral("7.totalSectors=%1").arg(totalSectors));
        if (isStopRequested())
            return quit();
        emit workProgress(started.elapsed(), 0, 0);

        Reporter reporter{this, {}};
        // The loop counts 512-byte units; the drive's own sectors are whole
        // multiples of them, so every chunk stays aligned.
        const int r = erasebyte_ssd(handle, totalSectors * (bytesPerSector / SECTOR_BYTES),
                                    &g_eraseDeltaMs, &g_eraseRemainingSec, eraseProgressCallback,
                                    &reporter, bytesPerSector);
        trace(QStringLiteral("10.data erase dwRet=%1").arg(r));
        if (r == -1 || r == -3) {
            code = ERASE_FAILED;
            break;
        }
        // Whatever else is not 0, such as -2, counts as a stop and not as a failure.
        if (r != 0) {
            code = ERASE_STOPPED;
            break;
        }
        qDebug().noquote() << QStringLiteral("Erasing.......");
        // Set along with the report, so that the check after the loop does not send a second one.
        code = ERASE_OK;
        // The drive is erased: that is reported whatever is asked next.
        emit workResult(ERASE_OK);
        if (isStopRequested())
            return quit();
        trace(QStringLiteral("11.data erase end..."));
    } while (false);

    if (code != ERASE_OK)
        emit workResult(code);
    UnlockVolume(handle);
    trace(QStringLiteral("12.Safe Erase Data Release..."));
    CloseHandle(handle);
}

// Must be called directly from another thread: startDataEraseWork occupies its own thread while it
// runs, so a call queued there could wait until the erase is over. The stop request is what the
// job polls between its steps.
void DataEraseWorker::cancelDataEraseWork()
{
    g_eraseState.store(JOB_CANCEL);
    requestStop();
}
