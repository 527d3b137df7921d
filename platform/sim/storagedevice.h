#pragma once
// What a storage HANDLE stands for, and the one entry that answers device
// requests on it. The Win32 entry points (storageapi.cpp) only resolve
// names and handles; everything a request does happens behind
// deviceControl(), so another backend could stand behind the same
// declarations.
#include "platform/sim/diskimage.h"
#include "platform/sim/handles.h"
#include "platform/sim/storagemodel.h"

#include <QByteArray>
#include <mutex>

namespace sim {

class DeviceHandle : public HandleObject
{
public:
    enum Kind { Disk, Volume, Port };
    ~DeviceHandle() override;

    Kind kind = Disk;
    DWORD access = 0;        // GENERIC_READ / GENERIC_WRITE of the open
    std::mutex mutex;        // position and lock state
    quint64 position = 0;
    bool locked = false;
    bool dismounted = false;
    QString driveLock;       // the lock files (devicelocks.h) of the drive
    QString volumeLock;      // and of the volume

    bool hasDrive = false;   // Disk: always; Volume: the disk of its first extent
    DriveSpec drive;
    DiskImage image;
    quint64 base = 0;        // first byte of the device on the image
    quint64 limit = 0;       // bytes the device holds

    // What the machine says now about the drive: still there, and the
    // volumes on it. Re-read when this process changed the machine or
    // kViewRefreshMs after the last look, not at every transfer.
    std::mutex viewMutex;
    quint64 viewEpoch = 0;
    qint64 viewCheckedMs = 0;
    bool viewPresent = true;
    QVector<VolumeSpec> viewVolumes; // those with an extent on this disk

    VolumeSpec volume;       // Volume
    PortSpec port;           // Port
    QVector<DriveSpec> portDrives;
};

// Answers one DeviceIoControl request. in holds a copy of the caller's
// input (the caller may pass the same buffer for both directions); out is
// written with at most outLength bytes and only on success. Returns 0 or
// the Windows error; *returned is the byte count the caller sees.
DWORD deviceControl(DeviceHandle &handle, DWORD code, const QByteArray &in, unsigned char *out,
                    DWORD outLength, DWORD *returned);

// Volume and drive locks are the system's (devicelocks.h). A dismount is
// this process's; it lasts while the handle that asked for it stays open
// (the next open would mount the volume again).
void markVolumeDismounted(QChar letter, const void *owner);
void releaseVolumeDismounts(const void *owner);

// A write through a physical-drive handle onto the sectors of a volume the
// file system still has mounted (neither locked nor dismounted) is refused
// with ERROR_ACCESS_DENIED; a lock of the drive does not lock its volumes.
DWORD mountedVolumeRefusal(DeviceHandle &handle, quint64 offset, quint64 count);

// ERROR_DEVICE_NOT_CONNECTED once the handle's drive is gone from the
// machine (pulled, or its entry taken out of machine.json), else 0.
DWORD driveGoneError(DeviceHandle &handle);

} // namespace sim
