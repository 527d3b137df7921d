// The capacity of each drive and the use of its volumes, measured once the
// drive letters are known.
#include "app/log.h"
#include "engine/atasmart.h"
#include "engine/diskhelpers.h"
#include "platform/fileapi.h"
#include "platform/wstr.h"

namespace {

const double kBytesPerMiB = 1048576.0;
// Partitions without a letter (EFI, reserved, recovery) take up some space
// on every disk; a difference up to this many MiB is no unallocated space.
const double kUnallocatedSlackMiB = 300.0;

// Used over total as a whole percentage; nothing used of nothing is 0%.
int wholePercent(double used, double total)
{
    if (!(total > 0.0))
        return 0;
    return int(used / total * 100.0);
}

} // namespace

void CAtaSmart::UpdateCapacityInfo(int index)
{
    if (index < 0 || index >= vars.size())
        return;
    DriveSmartInfo &record = vars[index];

    double sizeMiB = 0.0;
    if (record.PhysicalDriveId >= 0) {
        HANDLE disk = openPhysicalDriveHandle(uint16_t(record.PhysicalDriveId));
        if (disk == INVALID_HANDLE_VALUE)
            return;
        sizeMiB = double(getDiskSectorCount(disk)) * 512.0 / 1024.0 / 1024.0;
        CloseHandle(disk);
    }
    if (sizeMiB != 0.0)
        record.DiskSizeMb = sizeMiB;

    double totalSum = 0.0;
    double usedSum = 0.0;
    double freeSum = 0.0;
    int k = 0;
    for (int b = 0; b < 26; ++b) {
        if (!(record.DriveLetterMap & (1u << b)))
            continue;
        VolumeEntry &volume = record.Volume[k];
        volume = VolumeEntry();

        const char16_t letter = char16_t(u'A' + b);
        const char16_t root[] = {letter, u':', 0};
        ULARGE_INTEGER freeToCaller, totalBytes, freeBytes;
        freeToCaller.QuadPart = totalBytes.QuadPart = freeBytes.QuadPart = 0;
        if (!GetDiskFreeSpaceExW(root, &freeToCaller, &totalBytes, &freeBytes)) {
            totalBytes.QuadPart = 0;
            freeBytes.QuadPart = 0;
        }

        const char16_t rootDir[] = {letter, u':', u'\\', 0};
        char16_t fileSystem[MAX_PATH + 1] = {};
        if (!GetVolumeInformationW(rootDir, nullptr, 0, nullptr, nullptr, nullptr, fileSystem, MAX_PATH))
            fileSystem[0] = 0;

        const quint64 total = totalBytes.QuadPart;
        const quint64 free = freeBytes.QuadPart;
        // A volume never has more free space than it has space; should the
        // system say so, nothing counts as used rather than a wrapped figure.
        const quint64 used = free < total ? total - free : 0;
        volume.Letter = letter;
        volume.TotalSize = double(total) / kBytesPerMiB;
        volume.UsedSize = double(used) / kBytesPerMiB;
        volume.FreeSize = double(free) / kBytesPerMiB;
        volume.UsedPercent = wholePercent(double(used), double(total));
        volume.FileSystem = wstr::toQString(fileSystem).left(10);

        totalSum += volume.TotalSize;
        usedSum += volume.UsedSize;
        freeSum += volume.FreeSize;
        ++k;
    }

    record.UnallocatedSize = record.DiskSizeMb - totalSum;
    record.UnusedSize = freeSum;
    record.UsedSize = usedSum;
    record.UsedPercent = wholePercent(usedSum, freeSum + usedSum);
    if (record.UnallocatedSize <= kUnallocatedSlackMiB)
        record.UnallocatedSize = 0.0;

    writeLog(QStringLiteral("DriverIndex=%1 PhysicalId=%2 Info:Unlocationsize=%3 Unusedsize=%4 Usedsize=%5 "
                            "Percent=%6 Interface=%7|%8")
                 .arg(index)
                 .arg(record.PhysicalDriveId)
                 .arg(QString::number(record.UnallocatedSize, 'g', 6))
                 .arg(QString::number(record.UnusedSize, 'g', 6))
                 .arg(QString::number(record.UsedSize, 'g', 6))
                 .arg(record.UsedPercent)
                 .arg(record.CurrentTransferMode)
                 .arg(record.MaxTransferMode));
}
