// The file API over the simulated machine: device names, handles, sector
// I/O, the page allocator and the volume queries. Device requests go to
// sim::deviceControl.
#include "platform/fileapi.h"
#include "platform/sim/machine.h"
#include "platform/sim/storagedevice.h"
#include "platform/sim/devicelocks.h"
#include "platform/sim/devicecommands.h"
#include "platform/wstr.h"

#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <cstring>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using sim::DeviceHandle;

// ---- DOS device names ----
struct DosDevices {
    // Guards targets. It is not recursive, so it has to be released before a name is resolved
    // further.
    std::mutex mutex;
    QHash<QString, QStringList> targets; // upper-case name -> definitions, newest last
};
DosDevices &dosDevices()
{
    static DosDevices d;
    return d;
}

// Accepts 0 to 999 in plain form: "7" passes, while "07", "1000" and empty text do not. *out is
// left alone on failure.
bool parseNumber(const QString &text, int *out)
{
    if (text.isEmpty() || text.size() > 3)
        return false;
    if (text.size() > 1 && text[0] == QLatin1Char('0'))
        return false;
    for (QChar c : text)
        if (!c.isDigit())
            return false;
    *out = text.toInt();
    return true;
}

// Opens a whole drive. Offsets on the handle are offsets on the drive, so base is 0 and limit is
// the drive's size. *error is written on failure alone.
std::shared_ptr<DeviceHandle> openDisk(int number, DWORD *error)
{
    auto h = std::make_shared<DeviceHandle>();
    if (!sim::findDrive(number, &h->drive)) {
        *error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    h->kind = DeviceHandle::Disk;
    h->hasDrive = true;
    h->image.open(h->drive);
    h->driveLock = sim::driveLockPath(h->drive);
    h->base = 0;
    h->limit = h->drive.bytes();
    return h;
}

// A port handle is given no drive and no range; transfer() and SetFilePointerEx() refuse it by its
// kind.
std::shared_ptr<DeviceHandle> openPort(int port, DWORD *error)
{
    auto h = std::make_shared<DeviceHandle>();
    if (!sim::findPort(port, &h->port, &h->portDrives)) {
        *error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    h->kind = DeviceHandle::Port;
    return h;
}

// Offsets on a volume handle count from the start of the volume's first extent, and transfer()
// adds base to reach the drive. Further extents are not mapped.
std::shared_ptr<DeviceHandle> openVolume(QChar letter, DWORD *error)
{
    auto h = std::make_shared<DeviceHandle>();
    if (!sim::findVolume(letter, &h->volume)) {
        *error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    h->kind = DeviceHandle::Volume;
    h->volumeLock = sim::volumeLockPath(letter);
    // A volume without extents, or on a drive that is not found, still opens, but hasDrive is not
    // set and transfer() answers ERROR_NOT_READY.
    if (!h->volume.extents.isEmpty()) {
        const sim::VolumeExtent &e = h->volume.extents.first();
        if (sim::findDrive(e.disk, &h->drive)) {
            h->hasDrive = true;
            h->image.open(h->drive);
            h->base = e.offset;
            // The extent is cut to what the drive holds: 100 MiB at offset 10 MiB on a 60 MiB
            // drive gives a limit of 50 MiB. A drive that ends at or before the offset gives 0,
            // where a plain subtraction would wrap round.
            h->limit = qMin<quint64>(e.length, h->drive.bytes() > e.offset ? h->drive.bytes() - e.offset : 0);
        }
    }
    return h;
}

std::shared_ptr<DeviceHandle> openRawTarget(const QString &target, DWORD *error)
{
    // \Device\HarddiskN\DR0 and \Device\HarddiskN\Partition0 are disk N.
    static const QLatin1String harddisk("\\Device\\Harddisk");
    if (target.startsWith(harddisk, Qt::CaseInsensitive)) {
        // "\Device\Harddisk2\DR0" leaves "2\DR0", with the number before the backslash and the
        // tail after it. "\Device\HarddiskVolume1" has the prefix too but no number, and ends as
        // not found without being tried as a port.
        const QString rest = target.mid(harddisk.size());
        const int slash = rest.indexOf(QLatin1Char('\\'));
        int number = -1;
        const QString tail = slash < 0 ? QString() : rest.mid(slash + 1);
        if (slash > 0 && parseNumber(rest.left(slash), &number) &&
            (tail.compare(QLatin1String("DR0"), Qt::CaseInsensitive) == 0 ||
             tail.compare(QLatin1String("Partition0"), Qt::CaseInsensitive) == 0))
            return openDisk(number, error);
        *error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    auto h = std::make_shared<DeviceHandle>();
    if (sim::findPortByDeviceName(target, &h->port, &h->portDrives)) {
        h->kind = DeviceHandle::Port;
        return h;
    }
    *error = ERROR_FILE_NOT_FOUND;
    return nullptr;
}

std::shared_ptr<DeviceHandle> openDeviceName(const QString &name, DWORD *error, int depth = 0)
{
    // PhysicalDriveN, ScsiN:, X: and the names DefineDosDeviceW made; the
    // object manager compares names without regard to case.
    static const QLatin1String physical("PhysicalDrive");
    // The built-in forms are tried before the definitions, so a definition named "C:" or
    // "PhysicalDrive0" does not replace the device of that name.
    int number = -1;
    if (name.startsWith(physical, Qt::CaseInsensitive) && parseNumber(name.mid(physical.size()), &number))
        return openDisk(number, error);
    // "Scsi2:" has 6 characters, so mid(4, 1) yields "2". "Scsi:" yields empty text, which
    // parseNumber() refuses.
    if (name.startsWith(QLatin1String("Scsi"), Qt::CaseInsensitive) && name.endsWith(QLatin1Char(':')) &&
        parseNumber(name.mid(4, name.size() - 5), &number))
        return openPort(number, error);
    if (name.size() == 2 && name[1] == QLatin1Char(':') && name[0].isLetter() && name[0].unicode() < 128)
        return openVolume(name[0].toUpper(), error);

    QString target;
    {
        // The lock covers the lookup alone, because the recursion below takes the same mutex
        // again. The newest definition wins.
        DosDevices &d = dosDevices();
        std::lock_guard<std::mutex> lock(d.mutex);
        const QStringList defs = d.targets.value(name.toUpper());
        if (!defs.isEmpty())
            target = defs.last();
    }
    // The depth limit ends names that refer to each other: definitions found at depths 0 to 4 are
    // followed, five in a chain, and one found at depth 5 counts as not found.
    if (target.isEmpty() || depth > 4) {
        *error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    // A target with the four-character device prefix is a device name again and is resolved from
    // the start; anything else is taken as a device path.
    if (target.startsWith(QLatin1String("\\\\.\\")))
        return openDeviceName(target.mid(4), error, depth + 1);
    return openRawTarget(target, error);
}

// Both CreateFile forms end here. A path has to begin with one of the two device prefixes, which
// are four characters long and are cut off before the name is resolved.
HANDLE createFile(const QString &path, DWORD access, DWORD disposition, LPOVERLAPPED)
{
    if (path.isEmpty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (!path.startsWith(QLatin1String("\\\\.\\")) && !path.startsWith(QLatin1String("\\\\?\\"))) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Devices are not created by opening them, so CREATE_NEW fails before the name is looked up.
    // It is also the lowest disposition, which lets the next test catch 0 as well as values that
    // are too high.
    if (disposition == CREATE_NEW) {
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
    }
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    DWORD error = ERROR_FILE_NOT_FOUND;
    std::shared_ptr<DeviceHandle> h = openDeviceName(path.mid(4), &error);
    if (!h) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    // transfer() tests the separate read and write bits, so GENERIC_ALL has to be spread over
    // them.
    if (access & GENERIC_ALL)
        access |= GENERIC_READ | GENERIC_WRITE;
    h->access = access;
    SetLastError(ERROR_SUCCESS);
    return sim::registerHandle(h);
}

// Sector I/O: whole sectors from a sector boundary, all or nothing.
BOOL transfer(HANDLE file, void *readBuffer, const void *writeBuffer, DWORD count, LPDWORD done,
              LPOVERLAPPED overlapped)
{
    // The direction follows from which buffer is given, so a write has to arrive with a non-null
    // writeBuffer.
    const bool writing = writeBuffer != nullptr;
    if (done)
        *done = 0;
    // A live handle of another kind gives ERROR_INVALID_FUNCTION, and one that is not known gives
    // ERROR_INVALID_HANDLE.
    std::shared_ptr<DeviceHandle> h = sim::lookupHandleAs<DeviceHandle>(file);
    if (!h) {
        SetLastError(sim::lookupHandle(file) ? ERROR_INVALID_FUNCTION : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (overlapped || (!done && !overlapped)) {
        // Windows needs the count unless the request is asynchronous.
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (h->kind == DeviceHandle::Port) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    if (!(h->access & (writing ? GENERIC_WRITE : GENERIC_READ))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (count && !(writing ? writeBuffer : readBuffer)) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    // Held from the first use of the position until it has moved, so two transfers on one handle
    // cannot start from the same place.
    std::lock_guard<std::mutex> lock(h->mutex);
    // A zero-length request succeeds at an unaligned position and even without a drive; the count
    // stays 0.
    if (count == 0) {
            return TRUE;
    }
    const DWORD sectorSize = h->hasDrive ? h->drive.sectorSize : 512;
    // With 512-byte sectors, position 512 and count 1024 pass, while position 256 or count 100 is
    // refused.
    if (h->position % sectorSize || count % sectorSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!h->hasDrive) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    if (const DWORD gone = sim::driveGoneError(*h)) {
        SetLastError(gone);
        return FALSE;
    }
    // A volume write needs this handle to have the volume locked or dismounted; either is enough,
    // as long as no other handle holds the lock.
    if (writing && h->kind == DeviceHandle::Volume &&
        ((!h->locked && !h->dismounted) || sim::lockHeldByAnother(h->volumeLock, h.get()))) {
        // A mounted file system does not let raw writes through, nor does
        // another holder of the volume's lock.
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (writing && h->kind == DeviceHandle::Disk && sim::lockHeldByAnother(h->driveLock, h.get())) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Written as a subtraction so that position + count cannot overflow; the first half keeps the
    // subtraction from wrapping. With limit 4096 and position 3584, 512 bytes pass and 1024 fail:
    // a request that runs over the end is refused, not shortened.
    if (h->position > h->limit || count > h->limit - h->position) {
        SetLastError(ERROR_SECTOR_NOT_FOUND);
        return FALSE;
    }
    // From here on the offset is in bytes from the start of the drive, for a volume handle too.
    const quint64 at = h->base + h->position;
    if (!writing && h->kind == DeviceHandle::Disk)
        noteMediumRead(h->drive, at);
    // ~0 means that no pull is planned. Otherwise the planned sector has to lie inside the
    // transfer, counted in 512-byte units: with pullAtSector 10, 2048 bytes from sector 8 cover
    // sectors 8 to 11 and hit it. The test comes before the image is touched, so no data moves.
    if (h->drive.pullAtSector != ~0ULL && at / 512 <= h->drive.pullAtSector &&
        (at + count) / 512 > h->drive.pullAtSector) {
        // The drive goes away in the middle of this transfer.
        sim::pullDrive(h->drive);
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return FALSE;
    }
    // A write through a disk handle can land inside a mounted volume, so its range is checked
    // here; volume handles have passed the lock test above.
    if (writing && h->kind == DeviceHandle::Disk) {
        if (const DWORD refused = sim::mountedVolumeRefusal(*h, at, count)) {
            SetLastError(refused);
            return FALSE;
        }
    }
    const DWORD err = writing ? h->image.write(at, writeBuffer, count) : h->image.read(at, readBuffer, count);
    if (err) {
        SetLastError(err);
        return FALSE;
    }
    // Moved after success alone: a failed transfer leaves the position where it was and the count
    // at 0.
    h->position += count;
    *done = count;
    return TRUE;
}

// Yields the drive letter in upper case, or a null QChar with *ok false. With needBackslash the
// path has to be a bare root such as "C:\"; without it, "c:" and "c:\temp" give C as well.
QChar letterOfRoot(LPCWSTR root, bool needBackslash, bool *ok)
{
    *ok = false;
    QString path = root ? wstr::toQString(root) : QString();
    // A null root stands for the drive of the system directory: "C:\Windows\system32" is cut to
    // "C:\", which also meets the backslash rule below.
    if (!root) {
        const QString system = sim::Machine::instance()
                                   .root()
                                   .value(QStringLiteral("system"))
                                   .toObject()
                                   .value(QStringLiteral("systemDirectory"))
                                   .toString(QStringLiteral("C:\\Windows\\system32"));
        path = system.left(3);
    }
    if (path.startsWith(QLatin1String("\\\\?\\")) || path.startsWith(QLatin1String("\\\\.\\")))
        path = path.mid(4);
    if (path.size() < 2 || !path[0].isLetter() || path[0].unicode() >= 128 || path[1] != QLatin1Char(':'))
        return QChar();
    if (needBackslash && (path.size() != 3 || (path[2] != QLatin1Char('\\') && path[2] != QLatin1Char('/'))))
        return QChar();
    *ok = true;
    return path[0].toUpper();
}

// A null buffer means the caller does not want the text and counts as success. size is in
// characters with the terminator, so "NTFS" needs 5. Text that does not fit is not copied in part.
bool copyName(const QString &text, LPWSTR buffer, DWORD size)
{
    if (!buffer)
        return true;
    if (DWORD(text.size()) + 1 > size)
        return false;
    std::memcpy(buffer, text.utf16(), size_t(text.size()) * sizeof(WCHAR));
    buffer[text.size()] = 0;
    return true;
}

QMutex &allocationMutex()
{
    static QMutex m;
    return m;
}
// Size of the live mappings by base address, guarded by allocationMutex(). munmap() needs a
// length, but a release request comes with size 0.
QHash<quintptr, size_t> &allocations()
{
    static QHash<quintptr, size_t> a;
    return a;
}

} // namespace

// Share mode, security attributes, flags and template file have no effect in this form or the wide
// one.
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD, LPSECURITY_ATTRIBUTES,
                   DWORD creationDisposition, DWORD, HANDLE)
{
    if (!fileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return createFile(QString::fromLocal8Bit(fileName), desiredAccess, creationDisposition, nullptr);
}

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD, LPSECURITY_ATTRIBUTES,
                   DWORD creationDisposition, DWORD, HANDLE)
{
    if (!fileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return createFile(wstr::toQString(fileName), desiredAccess, creationDisposition, nullptr);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped)
{
    return transfer(file, buffer, nullptr, bytesToRead, bytesRead, overlapped);
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped)
{
    // A zero-byte write may come with a null buffer. The address of this byte takes its place so
    // that transfer() still sees a write; it is not read, since the count is 0.
    static const char none = 0;
    return transfer(file, nullptr, buffer ? buffer : (bytesToWrite ? nullptr : &none), bytesToWrite,
                    bytesWritten, overlapped);
}

// A position past the end or off a sector boundary is accepted here; transfer() refuses it once
// data is to be moved.
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD moveMethod)
{
    std::shared_ptr<DeviceHandle> h = sim::lookupHandleAs<DeviceHandle>(file);
    if (!h) {
        SetLastError(sim::lookupHandle(file) ? ERROR_INVALID_FUNCTION : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (h->kind == DeviceHandle::Port) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    // The same lock as in transfer(), so a relative move does not start from a position that a
    // running transfer is about to change.
    std::lock_guard<std::mutex> lock(h->mutex);
    qint64 origin;
    switch (moveMethod) {
    case FILE_BEGIN: origin = 0; break;
    case FILE_CURRENT: origin = qint64(h->position); break;
    // The end is that of the handle's own range, which for a volume is the mapped extent and not
    // the whole drive.
    case FILE_END: origin = qint64(h->limit); break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const qint64 target = origin + distance.QuadPart;
    if ((distance.QuadPart < 0 && target > origin) || target < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return FALSE;
    }
    h->position = quint64(target);
    if (newPosition)
        newPosition->QuadPart = target;
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distanceLow, PLONG distanceHigh, DWORD moveMethod)
{
    LARGE_INTEGER distance;
    // With a high half the low half is plain bits: -512 comes as low 0xFFFFFE00 and high -1.
    // Without one the low half is a signed number and is extended, so -512 stays -512.
    if (distanceHigh) {
        distance.u.LowPart = DWORD(distanceLow);
        distance.u.HighPart = *distanceHigh;
    } else {
        distance.QuadPart = distanceLow;
    }
    LARGE_INTEGER position;
    if (!SetFilePointerEx(file, distance, &position, moveMethod))
        return INVALID_SET_FILE_POINTER;
    if (distanceHigh) {
        *distanceHigh = position.u.HighPart;
    } else if (position.u.HighPart != 0) {
        // The new position does not fit the 32-bit answer: the move is undone.
        LARGE_INTEGER back;
        back.QuadPart = position.QuadPart - distance.QuadPart;
        SetFilePointerEx(file, back, nullptr, FILE_BEGIN);
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // The low half of a valid position can be 0xFFFFFFFF, the same as INVALID_SET_FILE_POINTER.
    // Clearing the last error lets the caller tell the two apart.
    SetLastError(ERROR_SUCCESS);
    return position.u.LowPart;
}

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID inBuffer, DWORD inBufferSize, LPVOID outBuffer,
                     DWORD outBufferSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped)
{
    std::shared_ptr<DeviceHandle> h = sim::lookupHandleAs<DeviceHandle>(device);
    if (!h) {
        SetLastError(sim::lookupHandle(device) ? ERROR_INVALID_FUNCTION : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Requests are synchronous here, so an OVERLAPPED is refused and the count pointer is
    // required.
    if (overlapped || !bytesReturned) {
        SetLastError(overlapped ? ERROR_INVALID_PARAMETER : ERROR_NOACCESS);
        return FALSE;
    }
    *bytesReturned = 0;
    if ((inBufferSize && !inBuffer) || (outBufferSize && !outBuffer)) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    // The request works on a copy, as the system buffer does: the engine
    // passes one buffer for both directions.
    const QByteArray in = inBufferSize ? QByteArray(static_cast<const char *>(inBuffer), int(inBufferSize))
                                       : QByteArray();
    DWORD returned = 0;
    // The length is handed to the caller before the error is looked at, so a failed request can
    // still report one.
    const DWORD err = sim::deviceControl(*h, code, in, static_cast<unsigned char *>(outBuffer),
                                         outBufferSize, &returned);
    *bytesReturned = returned;
    if (err) {
        SetLastError(err);
        return FALSE;
    }
    return TRUE;
}

// Reserving and committing are one step: either flag maps zero-filled pages with the given
// protection. A caller's address is refused, so a reserved range cannot be committed by a second
// call.
LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect)
{
    if (size == 0 || !(allocationType & (MEM_COMMIT | MEM_RESERVE)) ||
        (protect != PAGE_READWRITE && protect != PAGE_READONLY && protect != PAGE_NOACCESS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (address) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return nullptr;
    }
    const int prot = protect == PAGE_READWRITE ? PROT_READ | PROT_WRITE
                     : protect == PAGE_READONLY ? PROT_READ
                                                : PROT_NONE;
    void *p = ::mmap(nullptr, size, prot, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    QMutexLocker lock(&allocationMutex());
    allocations().insert(quintptr(p), size);
    return p;
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType)
{
    // Held across both munmap() and erase(). Another thread may be given the freed address at
    // once, but it cannot record its mapping until the old entry is gone. The address has to be
    // the base that VirtualAlloc() returned.
    QMutexLocker lock(&allocationMutex());
    auto it = allocations().find(quintptr(address));
    if (it == allocations().end()) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    if (freeType == MEM_RELEASE) {
        // A release gives back the whole block, so a size is refused.
        if (size != 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        ::munmap(address, it.value());
        allocations().erase(it);
        return TRUE;
    }
    // The contents are dropped, but the mapping and its entry stay, so a readable range reads as
    // zeros afterwards. Size 0 means the whole block.
    if (freeType == MEM_DECOMMIT) {
        ::madvise(address, size ? size : it.value(), MADV_DONTNEED);
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

// An unusable path and an unknown letter give the same answer, and the last error is not set.
UINT GetDriveTypeW(LPCWSTR rootPathName)
{
    bool ok = false;
    const QChar letter = letterOfRoot(rootPathName, false, &ok);
    sim::VolumeSpec v;
    if (!ok || !sim::findVolume(letter, &v))
        return DRIVE_NO_ROOT_DIR;
    return v.driveType;
}

DWORD GetLogicalDrives()
{
    DWORD mask = 0;
    // Bit 0 is A, so volumes C and D give 4 + 8 = 12. The shift relies on letters being upper-case
    // A to Z.
    for (const sim::VolumeSpec &v : sim::allVolumes())
        mask |= 1u << (v.letter.unicode() - 'A');
    return mask;
}

BOOL GetDiskFreeSpaceExW(LPCWSTR directoryName, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree)
{
    bool ok = false;
    // A directory below the root will do, since the letter alone counts.
    const QChar letter = letterOfRoot(directoryName, false, &ok);
    sim::VolumeSpec v;
    if (!ok) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    if (!sim::findVolume(letter, &v)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (v.fileSystem.isEmpty()) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    if (freeToCaller)
        freeToCaller->QuadPart = v.freeBytesToCaller;
    if (total)
        total->QuadPart = v.totalBytes;
    if (totalFree)
        totalFree->QuadPart = v.freeBytes;
    return TRUE;
}

BOOL GetVolumeInformationW(LPCWSTR rootPathName, LPWSTR volumeNameBuffer, DWORD volumeNameSize,
                           LPDWORD volumeSerialNumber, LPDWORD maximumComponentLength,
                           LPDWORD fileSystemFlags, LPWSTR fileSystemNameBuffer, DWORD fileSystemNameSize)
{
    bool ok = false;
    // Unlike the free-space query, this one insists on a bare root with its trailing slash.
    const QChar letter = letterOfRoot(rootPathName, true, &ok);
    if (!ok) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    sim::VolumeSpec v;
    if (!sim::findVolume(letter, &v)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (v.fileSystem.isEmpty()) {
        // A volume without a recognised file system is not ready.
        SetLastError(ERROR_UNRECOGNIZED_VOLUME);
        return FALSE;
    }
    // The label is copied first, so it may already be filled in when the file system name does not
    // fit. The numbers below are written once both have succeeded.
    if (!copyName(v.label, volumeNameBuffer, volumeNameSize) ||
        !copyName(v.fileSystem, fileSystemNameBuffer, fileSystemNameSize)) {
        SetLastError(ERROR_BAD_LENGTH);
        return FALSE;
    }
    if (volumeSerialNumber)
        *volumeSerialNumber = v.serialNumber;
    if (maximumComponentLength)
        *maximumComponentLength = v.maxComponentLength;
    if (fileSystemFlags)
        *fileSystemFlags = v.fileSystemFlags;
    return TRUE;
}

BOOL DefineDosDeviceW(DWORD flags, LPCWSTR deviceName, LPCWSTR targetPath)
{
    // Names are kept in upper case because openDeviceName() looks them up that way.
    const QString name = wstr::toQString(deviceName).toUpper();
    if (name.isEmpty() || name.contains(QLatin1Char('\\'))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DosDevices &d = dosDevices();
    std::lock_guard<std::mutex> lock(d.mutex);
    // operator[] creates an empty list for a new name, so the branches that add nothing take the
    // entry out again. defs refers into the hash and must not be used after that removal.
    QStringList &defs = d.targets[name];
    if (flags & DDD_REMOVE_DEFINITION) {
        const QString target = wstr::toQString(targetPath);
        bool removed = false;
        // Without a target the newest definition goes, which brings the one before it back into
        // effect.
        if (target.isEmpty() && !defs.isEmpty()) {
            defs.removeLast();
            removed = true;
        } else {
            // Searches from the newest and removes one match. A prefix in any case is enough by
            // default: "\device\harddisk1" removes "\Device\Harddisk1\DR0". With the exact flag
            // the whole text has to agree, case included.
            for (int i = defs.size() - 1; i >= 0 && !removed; --i) {
                const bool match = (flags & DDD_EXACT_MATCH_ON_REMOVE)
                                       ? defs[i] == target
                                       : defs[i].startsWith(target, Qt::CaseInsensitive);
                if (match) {
                    defs.removeAt(i);
                    removed = true;
                }
            }
        }
        if (defs.isEmpty())
            d.targets.remove(name);
        if (!removed) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        return TRUE;
    }
    const QString target = wstr::toQString(targetPath);
    if (target.isEmpty()) {
        if (defs.isEmpty())
            d.targets.remove(name);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Without the raw flag the target is a DOS path: "\\.\X" forms are kept
    // as device paths, anything else names no device here.
    defs.append(target);
    return TRUE;
}
