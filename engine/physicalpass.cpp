// The part of a scan that needs no WMI: every physical drive number that no
// record holds yet is probed, the list is sorted by drive number, SCSI ports
// are probed directly when the advanced search is on, and each disk learns
// which drive letters lie on it.
#include "app/log.h"
#include "engine/diskhelpers.h"
#include "engine/scancontext.h"
#include "platform/fileapi.h"
#include "platform/winioctl.h"
#include "platform/wstr.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Fills and orders the drive list held in ata.vars. scanPhysicalDrives opens a drive number
// through describeDrive, which filters it and names its interface, and then lets GetDiskInfo build
// the record; scanScsiPorts asks GetDiskInfo by port and target instead. Both then look at the
// last record of the list to repair reversed identity texts, so sorting has to wait until a
// probing loop has ended. mapDriveLetters collects a letter mask per disk number in the scan
// context and afterwards copies the masks to the records, so it can serve only records that exist
// by then.
const int kMaxPhysicalDrive = 55;
const int kMaxScsiPort = 15;
const int kMaxScsiTarget = 7;

bool hasDrive(const CAtaSmart &ata, int physicalDriveId)
{
    for (const DriveSmartInfo &record : ata.vars)
        if (record.PhysicalDriveId == physicalDriveId)
            return true;
    return false;
}

// The first rule needs three things together: one of two model prefixes, a firmware that does not
// start with 1AQ10003, and the workaround switched on. The second rule ignores firmware and
// settings and matches its names anywhere in the model text.
bool excludedModel(const CAtaSmart &ata, const QString &model, const QString &firmware)
{
    if ((model.startsWith(QLatin1String("SAMSUNG HD155UI")) || model.startsWith(QLatin1String("SAMSUNG HD204UI")))
        && !firmware.startsWith(QLatin1String("1AQ10003")) && ata.WorkaroundHD204UI)
        return true;
    return model.contains(QLatin1String("FuzeDrive")) || model.contains(QLatin1String("StoreMI"));
}

// What describeDrive hands to GetDiskInfo. The defaults stand for a drive that is neither NVMe nor
// USB.
struct ProbeTarget {
    int interfaceType = INTERFACE_TYPE_UNKNOWN;
    int usbVendorId = 0;
};

// Opens drive N and decides whether and how it is probed. False when N is
// passed over; the handle is closed on every path.
bool describeDrive(CAtaSmart &ata, int number, ProbeTarget *target)
{
    HANDLE handle = ata.GetIoCtrlHandle(BYTE(number));
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    // A local destructor closes the handle, so the early returns below need no CloseHandle of
    // their own.
    struct Closer {
        HANDLE h;
        ~Closer() { CloseHandle(h); }
    } closer{handle};

    DISK_GEOMETRY geometry;
    std::memset(&geometry, 0, sizeof geometry);
    DWORD returned = 0;
    // A short answer counts as a failure, because MediaType would then be read from the zeroed
    // structure. Removable media end here too: just FixedMedia goes on.
    if (!DeviceIoControl(handle, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry, sizeof geometry, &returned,
                         nullptr)
        || returned != sizeof geometry || geometry.MediaType != FixedMedia)
        return false;

    std::vector<BYTE> buffer;
    if (!queryDeviceDescriptor(handle, buffer, &returned))
        return false;
    const QString model = descriptorText(buffer, returned,
                                         descriptorField(buffer, offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductIdOffset)));
    const QString firmware = descriptorText(
        buffer, returned, descriptorField(buffer, offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductRevisionOffset)));
    target->interfaceType = descriptorField(buffer, offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType)) == BusTypeNvme
                                ? INTERFACE_TYPE_NVME
                                : INTERFACE_TYPE_UNKNOWN;
    if (excludedModel(ata, model, firmware))
        return false;

    writeLog(QStringLiteral("USB-HDD Check"));
    // The query reuses the buffer, which is possible because model and firmware have already been
    // copied into strings. If it fails, the interface type found by the first query stays in
    // force.
    if (queryDeviceDescriptor(handle, buffer, &returned)) {
        writeLog(QStringLiteral("Check Bus Type"));
        if (descriptorField(buffer, offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType)) == BusTypeUsb) {
            writeLog(QStringLiteral("Bus Type = USB"));
            target->interfaceType = INTERFACE_TYPE_USB;
            target->usbVendorId = 0xFFFF;
        }
    }
    return true;
}

void correctReversedModel(DriveSmartInfo &record, bool logged)
{
    if (logged)
        writeLog(QStringLiteral("Check Reverse"));
    if (hasReversedModelPrefix(record.Model)) {
        if (logged)
            writeLog(QStringLiteral("Reverse"));
        useUnswappedIdentity(record);
    }
}

} // namespace

// Negative when a sorts first, zero when equal, positive otherwise. Two records without a drive
// number are ordered by byte 28 of their bus addresses. A record without a number precedes a
// numbered one: -1 against 3 gives -4.
int CompareDriveRecords(const DriveSmartInfo &a, const DriveSmartInfo &b)
{
    if (a.PhysicalDriveId == -1 && b.PhysicalDriveId == -1)
        return int(a.BusAddress[28]) - int(b.BusAddress[28]);
    // Drive numbers lie far inside the int range, so the difference cannot
    // overflow.
    return a.PhysicalDriveId - b.PhysicalDriveId;
}

// Removing the blanks before cutting makes differently spaced spellings of a model give the same
// key: "AB 12 CD 34 EF" becomes "AB12CD34EF" and then "AB12CD34". A shorter name yields a shorter
// key.
QString modelCheckKey(const QString &model)
{
    QString key = model;
    key.remove(QLatin1Char(' '));
    return key.left(8);
}

// The comparison is case-sensitive and looks at the start of the text alone, so "OTHS" matches but
// "oths" does not.
bool hasReversedModelPrefix(const QString &model)
{
    static const char *const prefixes[] = {"DW C", "iHat", "ASSM", "aMtx", "OTHS", "UFIJ"};
    for (const char *prefix : prefixes)
        if (model.startsWith(QLatin1String(prefix)))
            return true;
    return false;
}

// AddDisk stores each identity text twice, before and after exchanging the bytes of every word;
// this takes the form from before the exchange. The key is made from model and serial number, so
// it must be rebuilt after both are replaced.
void useUnswappedIdentity(DriveSmartInfo &record)
{
    record.SerialNumber = record.SerialNumberReverse;
    record.FirmwareRev = record.FirmwareRevReverse;
    record.Model = record.ModelReverse;
    record.DriveKey = CAtaSmart::MakeDriveKey(record.Model, record.SerialNumber);
}

void scanPhysicalDrives(CAtaSmart &ata, ScanContext &scan)
{
    for (int number = 0; number <= kMaxPhysicalDrive; ++number) {
        ata.PreviousCount = ata.vars.size();
        // Passing over known numbers keeps a drive from being opened and probed twice. The black
        // list is indexed directly, so it needs an entry for every number up to kMaxPhysicalDrive.
        if (hasDrive(ata, number) || scan.blackListedDrive[number])
            continue;
        ProbeTarget target;
        if (!describeDrive(ata, number, &target))
            continue;

        writeLog(QStringLiteral("DO:GetDiskInfo"));
        if (!ata.GetDiskInfo(number, -1, -1, target.interfaceType, COMMAND_TYPE_UNKNOWN, target.usbVendorId, 0,
                             -1, 0, FALSE, FALSE, QString(), FALSE, FALSE))
            continue;
        writeLog(QStringLiteral("OK:GetDiskInfo"));
        ata.PreviousCount = ata.vars.size();
        if (ata.vars.isEmpty())
            continue;
        DriveSmartInfo &record = ata.vars.last();
        correctReversedModel(record, true);
        // The interface text found during identification is kept inside the brackets: "Serial ATA"
        // becomes "USB (Serial ATA)".
        if (target.interfaceType == INTERFACE_TYPE_USB) {
            record.Interface = QStringLiteral("USB (%1)").arg(record.Interface);
            record.InterfaceType = INTERFACE_TYPE_USB;
        }
    }
    writeLog(QStringLiteral("OK:GetDiskInfo - PhysicalDrive"));
}

void sortDriveRecords(CAtaSmart &ata)
{
    // Stable, so that records that compare equal (two RAID drives behind
    // the same port identifier) keep the order in which they were found.
    std::stable_sort(ata.vars.begin(), ata.vars.end(), [](const DriveSmartInfo &a, const DriveSmartInfo &b) {
        // The sort needs a strict less-than; answering true for equal records would break its
        // contract.
        return CompareDriveRecords(a, b) < 0;
    });
    writeLog(QStringLiteral("OK:qsort"));
}

// Tries 16 ports with 8 targets each, 128 probes in all. The drive number is passed as -1, and
// AddDisk refuses such a find when a record with the same model and serial number exists, unless
// it came from a RAID walk.
void scanScsiPorts(CAtaSmart &ata)
{
    for (int port = 0; port <= kMaxScsiPort; ++port) {
        for (int targetId = 0; targetId <= kMaxScsiTarget; ++targetId) {
            if (!ata.GetDiskInfo(-1, port, targetId, INTERFACE_TYPE_UNKNOWN, COMMAND_TYPE_UNKNOWN, 0, 0, -1, 0,
                                 FALSE, FALSE, QString(), FALSE, FALSE))
                continue;
            ata.PreviousCount = ata.vars.size();
            if (!ata.vars.isEmpty())
                correctReversedModel(ata.vars.last(), false);
        }
    }
    writeLog(QStringLiteral("OK:GetDiskInfo - Scsi"));
}

void mapDriveLetters(CAtaSmart &ata, ScanContext &scan)
{
    writeLog(QStringLiteral("Drive Letter Mapping - Start"));
    for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
        const int bit = int(letter - u'A');
        const char16_t root[] = {letter, u':', u'\\', 0};
        writeLog(wstr::toQString(root));
        const UINT type = GetDriveTypeW(root);
        // Removable drives count from C on, and just when the scan has met a USB memory target; A
        // and B stay out.
        const bool removableStick = type == DRIVE_REMOVABLE && letter >= u'C' && scan.usbMemoryTargetSeen;
        if (type != DRIVE_FIXED && !removableStick)
            continue;

        // No backslash may follow the colon here: "\\.\C:" opens the volume itself, while
        // "\\.\C:\" would name its root directory.
        const char16_t path[] = {u'\\', u'\\', u'.', u'\\', letter, u':', 0};
        writeLog(wstr::toQString(path));
        HANDLE volume = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (volume == INVALID_HANDLE_VALUE) {
            writeLog(QStringLiteral("Drive Letter Mapping - INVALID_HANDLE_VALUE"));
            continue;
        }
        // Room for four extents: a volume on more disks than that is not
        // mapped.
        BYTE buffer[sizeof(VOLUME_DISK_EXTENTS) + 3 * sizeof(DISK_EXTENT)] = {};
        DWORD returned = 0;
        const BOOL ok = DeviceIoControl(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, buffer,
                                        sizeof buffer, &returned, nullptr);
        CloseHandle(volume);
        if (!ok) {
            writeLog(QStringLiteral("Drive Letter Mapping - bResult == FALSE"));
            continue;
        }
        VOLUME_DISK_EXTENTS extents;
        std::memcpy(&extents, buffer, sizeof extents);
        writeLog(QStringLiteral("volumeDiskExtents.NumberOfDiskExtents = %1").arg(extents.NumberOfDiskExtents));
        if (extents.NumberOfDiskExtents < 1 || extents.NumberOfDiskExtents > 3)
            continue;
        for (DWORD n = 0; n < extents.NumberOfDiskExtents; ++n) {
            DISK_EXTENT extent;
            // Copying the extent out of the byte buffer avoids reading a structure through a
            // pointer that may not be aligned for it.
            std::memcpy(&extent, buffer + offsetof(VOLUME_DISK_EXTENTS, Extents) + n * sizeof(DISK_EXTENT),
                        sizeof extent);
            // The upper limit protects the index into letterMasks; the loop over the records below
            // uses the same one.
            if (extent.ExtentLength.QuadPart == 0 || extent.DiskNumber >= 256)
                continue;
            // Bit 0 is A and bit 25 is Z, so E on disk 1 sets 0x10 in letterMasks[1]. A volume
            // spread over two disks puts its letter on both.
            scan.letterMasks[extent.DiskNumber] |= 1u << bit;
            writeLog(QStringLiteral("n = %1, pDiskExtent->DiskNumber = %2 - driverMap = %3")
                         .arg(n)
                         .arg(extent.DiskNumber)
                         .arg(scan.letterMasks[extent.DiskNumber]));
        }
    }
    writeLog(QStringLiteral("Drive Letter Mapping - End"));

    ata.PreviousCount = ata.vars.size();
    for (DriveSmartInfo &record : ata.vars) {
        if (record.PhysicalDriveId < 0 || record.PhysicalDriveId >= 256)
            continue;
        const DWORD mask = scan.letterMasks[record.PhysicalDriveId];
        QString letters;
        for (int b = 0; b < 26; ++b) {
            if (!(mask & (1u << b)))
                continue;
            const QChar letter(char16_t(u'A' + b));
            letters += letter + QStringLiteral(": ");
            record.DriveLetterMap |= 1u << b;
            writeLog(QStringLiteral("Info:%1").arg(letter));
        }
        // A mask of 0x14 gives "C: E: ", trimmed to "C: E:" when the record had no letters yet.
        // The text is appended to what is there, so a second run over the same records would
        // repeat the letters.
        record.DriveLetter = (record.DriveLetter + letters).trimmed();
    }
}
