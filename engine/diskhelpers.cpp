// Disk and volume handle helpers shared by the scan, the migration and the
// secure erase.
#include "engine/diskhelpers.h"
#include "engine/transport.h"

#include "app/log.h"

#include <QByteArray>
#include <QtEndian>
#include <cstring>
#include <new>

// Wraps Windows device control requests and turns their answers into sector counts, status codes
// and text. The disk size helpers build on getDiskGeometryEx, and the three volume requests share
// volumeRequest. For descriptor details, queryDeviceDescriptor has to run first; its buffer then
// goes to descriptorField and descriptorText, the latter also needing the returned byte count.
// Failure looks different from helper to helper (0, -1, FALSE or a system error code), so a caller
// must test each by its own rule.
HANDLE openPhysicalDriveHandle(WORD driveNumber)
{
    HANDLE h = xport::openDeviceA(xport::physicalDrivePathA(driveNumber));
    if (h == INVALID_HANDLE_VALUE)
        devTrace(QStringLiteral("openPhysicalDriveHandle"),
                 QStringLiteral("hDevice = INVALID_HANDLE_VALUE, Error=%1").arg(GetLastError()));
    return h;
}

// Returns 0 for a null buffer, a failed request, a short answer or a negative size. A disk of
// 1000204886016 bytes gives 1953525168. The buffer may have been written to even when the result
// is 0, so test the result before using the geometry.
ULONGLONG getDiskGeometryEx(HANDLE disk, DISK_GEOMETRY_EX *geometry)
{
    if (!geometry)
        return 0;
    DWORD returned = 0;
    if (!DeviceIoControl(disk, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, geometry,
                         sizeof(DISK_GEOMETRY_EX), &returned, nullptr))
        return 0;
    // A driver that fills less than the disk size has told us nothing.
    if (returned < offsetof(DISK_GEOMETRY_EX, DiskSize) + sizeof(LARGE_INTEGER))
        return 0;
    // A negative size would turn into a huge count in the unsigned cast below.
    if (geometry->DiskSize.QuadPart < 0)
        return 0;
    return ULONGLONG(geometry->DiskSize.QuadPart) / 512;
}

// For callers that need only the size: the geometry goes into a local structure and is dropped.
ULONGLONG getDiskSectorCount(HANDLE disk)
{
    DISK_GEOMETRY_EX geometry;
    std::memset(&geometry, 0, sizeof(geometry));
    return getDiskGeometryEx(disk, &geometry);
}

LONGLONG getVolumeLength(WCHAR driveLetter)
{
    // Without a trailing backslash the path names the volume itself, not its root directory.
    const QString path = QStringLiteral("\\\\.\\%1:").arg(QChar(driveLetter));
    xport::Handle volume(xport::openDeviceW(path));
    if (!volume.valid())
        return -1;
    GET_LENGTH_INFORMATION length;
    std::memset(&length, 0, sizeof(length));
    DWORD returned = 0;
    // A failed request is no length: the caller compares the value with
    // partition positions, and 0 would look like an empty volume.
    if (!DeviceIoControl(volume.get(), IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length,
                         sizeof(length), &returned, nullptr)
        || returned < sizeof(length))
        return -1;
    // Rounds down to whole 512-byte units: 104857600 bytes give 204800.
    return length.Length.QuadPart / 512;
}

// The driver must have room for every partition entry or the request fails, so the layout is read
// into a larger local buffer and only its start is copied out. The partition count in the copy can
// therefore exceed the single entry that comes with it. A null layout just tests whether the
// layout can be read.
int getDriveLayoutEx(HANDLE disk, DRIVE_LAYOUT_INFORMATION_EX *layout)
{
    // Room for the head and 26 partition entries.
    constexpr DWORD kLayoutBytes = 3840;
    // With a 48-byte head and 144-byte entries this needs 48 + 26 * 144 = 3792 bytes, which fits
    // into 3840.
    static_assert(offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry)
                          + 26 * sizeof(PARTITION_INFORMATION_EX)
                      <= kLayoutBytes,
                  "layout buffer");
    QByteArray buffer(int(kLayoutBytes), '\0');
    DWORD returned = 0;
    if (!DeviceIoControl(disk, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, buffer.data(),
                         kLayoutBytes, &returned, nullptr)) {
        // Saved before the message is built, because later calls may overwrite the thread's last
        // error.
        const DWORD error = GetLastError();
        writeLog(QStringLiteral("IOCTL_DISK_GET_DRIVE_LAYOUT_EX Error: %1\n").arg(error));
        return -1;
    }
    if (layout)
        std::memcpy(layout, buffer.constData(), sizeof(DRIVE_LAYOUT_INFORMATION_EX));
    return 0;
}

bool isGptStyle(DWORD partitionStyle)
{
    return partitionStyle == PARTITION_STYLE_GPT;
}

// Works in two steps, and the result tells which one failed: a positive system error means the
// deletion was refused, while -1 means the layout is already deleted but the system was not
// brought up to date.
int deleteDriveLayout(HANDLE disk)
{
    DWORD returned = 0;
    if (!DeviceIoControl(disk, IOCTL_DISK_DELETE_DRIVE_LAYOUT, nullptr, 0, nullptr, 0, &returned,
                         nullptr)) {
        const DWORD error = GetLastError();
        writeLog(QStringLiteral("IOCTL_DISK_DELETE_DRIVE_LAYOUT Error: %1").arg(error));
        return int(error);
    }
    // Without this request Windows could go on using the partition table it has cached.
    if (!DeviceIoControl(disk, IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0, nullptr, 0, &returned,
                         nullptr)) {
        const DWORD error = GetLastError();
        writeLog(QStringLiteral("IOCTL_DISK_UPDATE_PROPERTIES Error: %1\n").arg(error));
        return -1;
    }
    return 0;
}

// Asks twice: first for the descriptor's header, which names the full size, then for the whole
// descriptor in a buffer of that size. busType may be null and is written only on success.
int queryStorageProperty(int driveNumber, WORD *busType)
{
    xport::Handle drive(xport::openDeviceW(xport::physicalDrivePathW(driveNumber)));
    if (!drive.valid()) {
        writeLog(QStringLiteral("CreateFile() Error: %1\n").arg(GetLastError()));
        return -1;
    }
    STORAGE_PROPERTY_QUERY query;
    std::memset(&query, 0, sizeof(query));
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;

    STORAGE_DESCRIPTOR_HEADER header;
    std::memset(&header, 0, sizeof(header));
    DWORD returned = 0;
    if (!DeviceIoControl(drive.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), &header,
                         sizeof(header), &returned, nullptr)) {
        writeLog(QStringLiteral("IOCTL_STORAGE_QUERY_PROPERTY Error: %1\n").arg(GetLastError()));
        return -1;
    }

    // The size the driver names is asked for as it is, within reason: a
    // device descriptor with its identity strings is a few hundred bytes.
    constexpr DWORD kMaxDescriptor = 64 * 1024;
    DWORD size = header.Size;
    // Keeps the second buffer at least as large as the header, even if the driver reports a size
    // of 0.
    if (size < sizeof(STORAGE_DESCRIPTOR_HEADER))
        size = sizeof(STORAGE_DESCRIPTOR_HEADER);
    if (size > kMaxDescriptor)
        size = kMaxDescriptor;
    // Running out of memory ends as -1 instead of an exception. From here on every return has to
    // free the buffer first.
    BYTE *descriptor = new (std::nothrow) BYTE[size];
    if (!descriptor)
        return -1;
    std::memset(descriptor, 0, size);
    returned = 0;
    const BOOL ok = DeviceIoControl(drive.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query),
                                    descriptor, size, &returned, nullptr);
    if (!ok) {
        writeLog(QStringLiteral("IOCTL_STORAGE_QUERY_PROPERTY Error: %1\n").arg(GetLastError()));
        delete[] descriptor;
        return -1;
    }
    // A descriptor that ends before its bus type does not have one.
    constexpr DWORD kBusTypeEnd = offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType) + sizeof(STORAGE_BUS_TYPE);
    // Both tests guard the read below: the driver must have delivered the bus type, and the buffer
    // must be long enough to hold it.
    if (returned < kBusTypeEnd || size < kBusTypeEnd) {
        writeLog(QStringLiteral("IOCTL_STORAGE_QUERY_PROPERTY Error: %1\n").arg(ERROR_INVALID_DATA));
        delete[] descriptor;
        return -1;
    }
    const DWORD bus = qFromLittleEndian<quint32>(descriptor + offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType));
    delete[] descriptor;
    if (busType)
        *busType = WORD(bus & 0xFFFF);
    return 0;
}

namespace {
// Sends a control code that carries no data either way. The two names serve only the trace line,
// which is written when the request fails and trace is set.
BOOL volumeRequest(HANDLE volume, DWORD code, const char *name, const char *codeName, bool trace)
{
    DWORD returned = 0;
    const BOOL ret = DeviceIoControl(volume, code, nullptr, 0, nullptr, 0, &returned, nullptr);
    if (!ret && trace) {
        const DWORD error = GetLastError();
        devTrace(QLatin1String(name), QStringLiteral("ret=%1, DeviceIoControl %2 err=%3")
                                          .arg(ret)
                                          .arg(QLatin1String(codeName))
                                          .arg(error));
    }
    return ret;
}
} // namespace

// Windows ties the lock to this handle, so closing the handle releases it too.
BOOL LockVolume(HANDLE volume)
{
    return volumeRequest(volume, FSCTL_LOCK_VOLUME, "LockVolume", "FSCTL_LOCK_VOLUME", true);
}

BOOL UnlockVolume(HANDLE volume)
{
    return volumeRequest(volume, FSCTL_UNLOCK_VOLUME, "UnlockVolume", "FSCTL_UNLOCK_VOLUME", true);
}

// A failed dismount leaves no trace line; the return value is the only sign of it.
BOOL dismountVolume(HANDLE volume)
{
    return volumeRequest(volume, FSCTL_DISMOUNT_VOLUME, "dismountVolume", "FSCTL_DISMOUNT_VOLUME", false);
}

// The buffer is always 4096 bytes long afterwards, so its size says nothing about how much the
// drive answered; that is in returned, which must not be null.
bool queryDeviceDescriptor(HANDLE handle, std::vector<BYTE> &buffer, DWORD *returned)
{
    constexpr DWORD kDescriptorBufferSize = 4096;
    buffer.assign(kDescriptorBufferSize, 0);
    STORAGE_PROPERTY_QUERY query;
    std::memset(&query, 0, sizeof query);
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    *returned = 0;
    return DeviceIoControl(handle, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, buffer.data(),
                           kDescriptorBufferSize, returned, nullptr)
           != FALSE;
}

// Gives 0 when the four bytes do not fit into the buffer, so a caller cannot tell that from a
// stored 0. Copying the bytes also allows offsets that are not aligned.
DWORD descriptorField(const std::vector<BYTE> &buffer, size_t offset)
{
    DWORD value = 0;
    if (offset + sizeof value <= buffer.size())
        std::memcpy(&value, buffer.data() + offset, sizeof value);
    return value;
}

QString descriptorText(const std::vector<BYTE> &buffer, DWORD returned, DWORD offset)
{
    // Neither the reported count nor the buffer size is enough alone; the smaller one bounds the
    // search.
    const DWORD end = qMin<DWORD>(returned, DWORD(buffer.size()));
    if (offset == 0 || offset >= end)
        return QString();
    DWORD stop = offset;
    // Text without a closing zero ends with the answer: offset 100 with 108 bytes returned gives
    // at most 8 bytes. Padding spaces are kept.
    while (stop < end && buffer[stop] != 0)
        ++stop;
    return QString::fromUtf8(reinterpret_cast<const char *>(buffer.data() + offset), int(stop - offset));
}
