/*
 * Carries a partition table from a source disk to a target of another size. For GPT, openGTP or
 * readGptFromBuffer wraps its medium in a SectorReader and readGpt fills a GptInfo with the
 * checked header and entries; modifyGpt then has planGptRewrite build the new sectors in memory,
 * writes them to the target and runs the reader over the result. For MBR, openMBR loads sector 0
 * and picks the system entry, and modifyMbr writes that sector out if the entry fits. The info
 * structure is the only state passed between the two halves, so it must be filled from the source
 * before a modify call switches its handle to the target.
 */
#include "diskops/partitiontable.h"

#include "app/log.h"
#include "diskops/sectorloops.h"
#include "engine/diskhelpers.h"
#include "platform/fileapi.h"

#include <QtEndian>
#include <cstdio>
#include <cstring>
#include <zlib.h>

namespace {

// Header fields by byte offset.
enum : int {
    H_SIGNATURE = 0,
    H_REVISION = 8,
    H_SIZE = 12,
    // The header's CRC is computed with this field itself taken as 0, so code that checks or makes
    // a CRC clears it first.
    H_CRC = 16,
    H_MY_LBA = 24,
    H_ALTERNATE_LBA = 32,
    H_FIRST_USABLE = 40,
    H_LAST_USABLE = 48,
    H_DISK_GUID = 56,
    H_ENTRY_LBA = 72,
    H_ENTRY_COUNT = 80,
    H_ENTRY_SIZE = 84,
    // The last field used here: it ends at byte 88 + 4 = 92, which is why checkGptHeader refuses a
    // header size below 92.
    H_ARRAY_CRC = 88,
};
// Offsets inside one 128-byte entry. The name runs from 56 to the entry's end, 72 bytes or 36
// UTF-16 units.
enum : int { E_STARTING_LBA = 32, E_ENDING_LBA = 40, E_NAME = 56 };

// Compared raw with the first 16 bytes of an entry, so it is kept in on-disk byte order.
const uint8_t kBasicDataType[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                    0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};

// The pointer forms of Qt's endian helpers accept unaligned addresses, so these work at any offset
// of a byte buffer.
quint32 u32(const uint8_t *p, int offset) { return qFromLittleEndian<quint32>(p + offset); }
quint64 u64(const uint8_t *p, int offset) { return qFromLittleEndian<quint64>(p + offset); }
void put32(uint8_t *p, int offset, quint32 v) { qToLittleEndian<quint32>(v, p + offset); }
void put64(uint8_t *p, int offset, quint64 v) { qToLittleEndian<quint64>(v, p + offset); }

quint32 entryCount(const uint8_t *header) { return u32(header, H_ENTRY_COUNT); }

// Sectors of a 128-byte entry array.
quint64 arraySectors(quint32 count) { return (quint64(count) * GPT_ENTRY_SIZE + 511) / 512; }

// Works on a copy, so the caller's header keeps its CRC field. The size is capped at 512 to stay
// inside both buffers, and only the copied bytes are summed.
quint32 headerCrc(const uint8_t *header)
{
    uint8_t copy[512];
    const quint32 size = qMin<quint32>(u32(header, H_SIZE), 512);
    std::memcpy(copy, header, size);
    put32(copy, H_CRC, 0);
    return Crc32Update(0, copy, size);
}

// Judged by the two LBAs alone, so an entry that readGpt zeroed as bad counts as empty whatever
// type or name it had on disk.
bool entryIsEmpty(const GptEntry &e)
{
    return u64(e.data(), E_STARTING_LBA) == 0 && u64(e.data(), E_ENDING_LBA) == 0;
}

// The seek error is fetched at once, before another call can replace the thread's last error. The
// seek moves the handle's own file position, so two users of one handle must not interleave.
bool readAt(HANDLE h, quint64 lba, uint8_t *buffer, quint32 count, DWORD *error)
{
    if (!seekTo(h, lba * 512)) {
        *error = GetLastError();
        return false;
    }
    return readExact(h, buffer, count * 512, error);
}

bool writeAt(HANDLE h, quint64 lba, const void *buffer, quint32 bytes, DWORD *error)
{
    if (!seekTo(h, lba * 512)) {
        *error = GetLastError();
        return false;
    }
    return writeExact(h, buffer, bytes, error);
}

// Captures the handle by value and does not own it: the reader is usable only while the caller
// keeps that handle open.
SectorReader handleReader(HANDLE h)
{
    return [h](quint64 lba, uint8_t *buffer, quint32 count, DWORD *error) {
        return readAt(h, lba, buffer, count, error);
    };
}

} // namespace

quint32 Crc32Update(quint32 crc, const void *data, quint32 length)
{
    return quint32(::crc32(uLong(crc), static_cast<const Bytef *>(data), uInt(length)));
}

bool checkSourceNotTarget(ushort sourceDisk, ushort targetDisk)
{
    if (sourceDisk == targetDisk) {
        writeLog(QStringLiteral("src==dst err=%1").arg(sourceDisk));
        return false;
    }
    return true;
}

// Changes the buffer it checks: the CRC field is cleared before the sum and is not put back, even
// when a strict check fails. A caller that still needs the stored CRC must pass a copy. Lenient
// mode accepts a wrong CRC, but signature, revision, sizes and entry count are refused in both
// modes.
int checkGptHeader(uint8_t *header, quint32 bufferSize, bool strict)
{
    if (std::memcmp(header + H_SIGNATURE, "EFI PART", 8) != 0)
        return -1;
    const quint32 size = u32(header, H_SIZE);
    if (size < 92 || size > bufferSize || size > 512 || u32(header, H_REVISION) != 0x00010000)
        return -1;
    const quint32 stored = u32(header, H_CRC);
    put32(header, H_CRC, 0);
    const quint32 computed = Crc32Update(0, header, size);
    if (stored != computed) {
        if (strict)
            return -1;
        put32(header, H_CRC, computed);
    }
    // Entries are kept and checked as 128-byte records, four to a sector;
    // any other shape would be read past its end or in part.
    const quint32 count = entryCount(header);
    if (count < 4 || count > GPT_MAX_ENTRIES || count % 4 != 0 ||
        u32(header, H_ENTRY_SIZE) != GPT_ENTRY_SIZE)
        return -1;
    return 0;
}

// The comparison entryLba > first comes before first - entryLba, because the unsigned difference
// would wrap to a huge number otherwise. With 128 entries the array takes 32 sectors, so an array
// at LBA 2 with FirstUsableLBA 34 just fits (32 > 34 - 2 is false), while FirstUsableLBA 33 is
// refused.
int checkGptGeometry(const uint8_t *header, quint64 sectorCount)
{
    const quint64 entryLba = u64(header, H_ENTRY_LBA);
    const quint64 first = u64(header, H_FIRST_USABLE), last = u64(header, H_LAST_USABLE);
    const quint64 sectors = arraySectors(entryCount(header));
    if (u64(header, H_MY_LBA) != 1 || entryLba < 2 || entryLba > first || sectors > first - entryLba)
        return -1;
    // An AlternateLBA past the end (a disk cloned onto a smaller one, say)
    // only means there is no backup to read; the rewrite makes a new one.
    if (first > last || last >= sectorCount)
        return -1;
    return 0;
}

// Keeps the low byte of each UTF-16LE unit and drops the high one, which is enough for comparing
// with a plain ASCII name. A full 36-unit name has no terminator of its own, hence the 37th byte.
void gptNameToAscii(const uint8_t name[72], char out[37])
{
    for (int i = 0; i < 36; ++i)
        out[i] = char(name[2 * i]);
    out[36] = 0;
}

// Success means the primary table is usable; it says nothing about the backup, which callers must
// read from backupMatches. Most backup problems therefore return 0 with that flag still false, but
// a failed read inside the backup array returns -1.
int readGpt(GptInfo *info, const SectorReader &read, quint64 sectorCount, bool strict)
{
    // The reset below would lose the handle the caller put in, so it is carried across.
    const HANDLE handle = info->handle;
    *info = GptInfo();
    info->handle = handle;
    info->sectorSize = 512;
    info->sectorCount = sectorCount;

    DWORD error = 0;
    if (!read(1, info->header, 1, &error)) {
        writeLog(QStringLiteral("openGTP ReadFile()-1 Error: %1\n").arg(error));
        return -1;
    }
    uint8_t *h = info->header;
    if (checkGptHeader(h, 512, strict) != 0 || checkGptGeometry(h, sectorCount) != 0) {
        writeLog(QStringLiteral("bad gpt header\n"));
        return -1;
    }

    // These values passed checkGptHeader and checkGptGeometry, so the count is a multiple of 4
    // within the limit and the loop below stays between the array's start and FirstUsableLBA.
    const quint32 count = entryCount(h);
    const quint64 entryLba = u64(h, H_ENTRY_LBA);
    const quint64 firstUsable = u64(h, H_FIRST_USABLE), lastUsable = u64(h, H_LAST_USABLE);
    quint32 arrayCrc = 0;
    uint8_t sector[512];
    info->entries.reserve(int(count));
    for (quint32 s = 0; s < count / 4; ++s) {
        if (!read(entryLba + s, sector, 1, &error)) {
            writeLog(QStringLiteral("openGTP ReadFile()-2 failed to read partition entry %1-%2\n")
                         .arg(s)
                         .arg(error));
            return -1;
        }
        for (int k = 0; k < 4; ++k) {
            // Four entries to a sector: the last record (k = 3) of array sector 2 is entry 11.
            const quint32 i = s * 4 + quint32(k);
            GptEntry entry;
            std::memcpy(entry.data(), sector + k * GPT_ENTRY_SIZE, GPT_ENTRY_SIZE);
            // Summed before a bad entry is cleared below, since the stored CRC covers the bytes as
            // they are on disk.
            arrayCrc = Crc32Update(arrayCrc, entry.data(), GPT_ENTRY_SIZE);
            char name[37];
            gptNameToAscii(entry.data() + E_NAME, name);
            // Both the name and the type have to match; other partitions can share the type.
            if (info->systemIndex == 0 && std::strcmp(name, "Basic data partition") == 0 &&
                std::memcmp(entry.data(), kBasicDataType, 16) == 0)
                info->systemIndex = i;
            const quint64 start = u64(entry.data(), E_STARTING_LBA);
            const quint64 end = u64(entry.data(), E_ENDING_LBA);
            // An unused entry has both LBAs 0 and skips the range test. A used one must lie wholly
            // within the usable area, ends included.
            if (start != 0 || end != 0) {
                if (start < firstUsable || end < start || end > lastUsable) {
                    writeLog(QStringLiteral("bad lba in partition entry %1\n").arg(i));
                    entry.fill(0);
                } else {
                    info->lastValidIndex = i;
                }
            }
            // Bad and unused entries are appended too, so a position in the list equals the
            // on-disk index. systemIndex and the backup comparison rely on that.
            info->entries.append(entry);
        }
    }
    // A zeroed bad entry must not stay the system partition.
    if (info->systemIndex && entryIsEmpty(info->entries[int(info->systemIndex)]))
        info->systemIndex = 0;

    if (arrayCrc != u32(h, H_ARRAY_CRC)) {
        writeLog(QStringLiteral("W: bad ptbl crc\n"));
        if (strict)
            return -1;
        // Lenient mode goes on with the computed value, in memory only; nothing is written to the
        // medium here.
        put32(h, H_ARRAY_CRC, arrayCrc);
    }

    const quint64 alternate = u64(h, H_ALTERNATE_LBA);
    // Without a plausible place for a backup the primary still counts as read, and backupMatches
    // stays false.
    if (!(alternate > 2 && alternate < sectorCount))
        return 0;
    uint8_t backup[512];
    if (!read(alternate, backup, 1, &error)) {
        writeLog(QStringLiteral("openGTP ReadFile()-3 bad backup read\n"));
        return 0;
    }
    // The lenient check repairs a wrong CRC in the copy; a backup that
    // needed it is not one a reader can start from. (The strict check
    // writes into what it checks, so it gets a copy of its own.)
    uint8_t strictCopy[512];
    std::memcpy(strictCopy, backup, sizeof strictCopy);
    const bool backupCrcHeld = checkGptHeader(strictCopy, 512, true) == 0;
    const bool backupHeaderOk = checkGptHeader(backup, 512, false) == 0;
    if (!backupHeaderOk)
        writeLog(QStringLiteral("bad backup header\n"));
    // The backup must mirror the primary: its own LBA and the alternate one change places, while
    // usable range, disk GUID and entry shape are equal. Comparing the count also makes the loop
    // below, which is bounded by the primary's count, valid for the backup array.
    if (u64(backup, H_MY_LBA) != alternate || u64(backup, H_ALTERNATE_LBA) != 1 ||
        u64(backup, H_FIRST_USABLE) != firstUsable || u64(backup, H_LAST_USABLE) != lastUsable ||
        std::memcmp(backup + H_DISK_GUID, h + H_DISK_GUID, 16) != 0 || entryCount(backup) != count ||
        u32(backup, H_ENTRY_SIZE) != u32(h, H_ENTRY_SIZE)) {
        writeLog(QStringLiteral("W: bad backup gpt\n"));
        return 0;
    }
    const quint64 backupLba = u64(backup, H_ENTRY_LBA);
    // The backup array has to lie after the usable area and end before the backup header. On a
    // 1000-sector disk with the header at 999, a 32-sector array at 967 fits exactly (32 > 999 -
    // 967 is false). The test backupLba >= alternate comes first so that the subtraction cannot
    // wrap.
    if (backupLba <= lastUsable || backupLba >= alternate || arraySectors(count) > alternate - backupLba) {
        writeLog(QStringLiteral("W: bad backup gpt\n"));
        return 0;
    }
    bool differs = false;
    quint32 backupCrc = 0;
    for (quint32 s = 0; s < count / 4; ++s) {
        if (!read(backupLba + s, sector, 1, &error)) {
            writeLog(QStringLiteral("openGTP ReadFile()-3 failed to read partition entry %1-%2\n")
                         .arg(s)
                         .arg(error));
            return -1;
        }
        // The sum runs over every sector even after a difference was found; only the comparison
        // stops, so that a single mismatch is logged.
        backupCrc = Crc32Update(backupCrc, sector, 512);
        for (int k = 0; k < 4 && !differs; ++k) {
            const GptEntry &primary = info->entries[int(s * 4 + quint32(k))];
            // Compared with the entries as kept, so one that was zeroed above differs from a
            // backup that still holds its original bytes.
            if (std::memcmp(sector + k * GPT_ENTRY_SIZE, primary.data(), GPT_ENTRY_SIZE) != 0) {
                writeLog(QStringLiteral("mismatched backup partition entry %1\n").arg(s));
                differs = true;
            }
        }
    }
    // A lenient pass alone is not enough: the header's stored CRC, the entries and the array's CRC
    // must all have held without repair.
    info->backupMatches = backupHeaderOk && backupCrcHeld && !differs && backupCrc == u32(backup, H_ARRAY_CRC);
    return 0;
}

int readGptFromBuffer(GptInfo *info, const QByteArray &image, bool strict)
{
    // Rounds down, so a trailing piece shorter than a sector is not part of the disk.
    const quint64 sectors = quint64(image.size()) / 512;
    const SectorReader read = [&image, sectors](quint64 lba, uint8_t *buffer, quint32 count,
                                                DWORD *error) {
        // Written as a subtraction because lba + count could overflow for a wild LBA taken from a
        // damaged header. With 100 sectors, LBA 99 and count 1 pass, and LBA 100 and count 1 fail.
        if (lba > sectors || count > sectors - lba) {
            *error = ERROR_SECTOR_NOT_FOUND;
            return false;
        }
        std::memcpy(buffer, image.constData() + lba * 512, size_t(count) * 512);
        return true;
    };
    info->handle = nullptr;
    return readGpt(info, read, sectors, strict);
}

int openGTP(GptInfo *info, HANDLE disk, bool strict)
{
    // Set before the call because readGpt keeps only the handle when it resets the structure.
    info->handle = disk;
    return readGpt(info, handleReader(disk), getDiskSectorCount(disk), strict);
}

// Builds everything in memory and touches no disk, so a refusal leaves the target as it was.
// Entries keep their LBAs; only the headers and the backup's place depend on the target's size.
bool planGptRewrite(const GptInfo &info, quint64 targetSectors, GptRewrite *out)
{
    const uint8_t *source = info.header;
    const quint32 count = entryCount(source);
    // At least 32 sectors are set aside even for a short array: 128 entries need exactly 32, 256
    // entries need 64, and 4 entries need one but still reserve 32.
    const quint64 reserved = qMax<quint64>(arraySectors(count), GPT_MIN_ARRAY_SECTORS);
    const quint64 systemEnd = info.systemIndex < quint32(info.entries.size())
                                  ? u64(info.entries[int(info.systemIndex)].data(), E_ENDING_LBA)
                                  : 0;
    quint64 lastEnd = 0;
    for (const GptEntry &e : info.entries)
        lastEnd = qMax(lastEnd, u64(e.data(), E_ENDING_LBA));
    // The backup array and header take the disk's last reserved + 1 sectors.
    if (systemEnd > targetSectors || targetSectors < reserved + 3 ||
        lastEnd > targetSectors - reserved - 2 ||
        u64(source, H_FIRST_USABLE) > targetSectors - reserved - 2) {
        writeLog(QStringLiteral("no enough space for data migration\n"));
        return false;
    }

    // The array is rebuilt from the kept entries, with bad ones already zeroed, so its CRC is
    // computed afresh below and not taken from the source header.
    out->entryArray = QByteArray(int(arraySectors(count) * 512), '\0');
    for (quint32 i = 0; i < count && i < quint32(info.entries.size()); ++i)
        std::memcpy(out->entryArray.data() + i * GPT_ENTRY_SIZE, info.entries[int(i)].data(),
                    GPT_ENTRY_SIZE);
    const quint32 arrayCrc = Crc32Update(0, out->entryArray.constData(), count * GPT_ENTRY_SIZE);

    uint8_t h[512];
    std::memcpy(h, source, 512);
    const quint64 myLba = u64(h, H_MY_LBA);
    // For 1000 sectors and 32 reserved this gives 966: the backup array starts at 967, the
    // reserved area ends at 998 and the backup header sits at 999. The size test above has already
    // ruled out a wrap below zero.
    const quint64 lastUsable = targetSectors - reserved - 2;
    put32(h, H_ARRAY_CRC, arrayCrc);
    put64(h, H_ALTERNATE_LBA, targetSectors - 1);
    put64(h, H_LAST_USABLE, lastUsable);
    // Must follow the other changes, as the CRC covers them all, the array's CRC included.
    put32(h, H_CRC, headerCrc(h));
    out->primaryHeader = QByteArray(reinterpret_cast<const char *>(h), 512);
    out->primaryArrayLba = u64(h, H_ENTRY_LBA);

    // The same buffer now becomes the backup header: the two header LBAs change places and the
    // entry LBA points to the copy at the end. LastUsableLBA and the array CRC stay shared, and
    // the header CRC has to be made again.
    put64(h, H_MY_LBA, targetSectors - 1);
    put64(h, H_ALTERNATE_LBA, myLba);
    put64(h, H_ENTRY_LBA, lastUsable + 1);
    put32(h, H_CRC, headerCrc(h));
    out->backupHeader = QByteArray(reinterpret_cast<const char *>(h), 512);
    out->backupArrayLba = lastUsable + 1;
    out->backupHeaderLba = targetSectors - 1;
    return true;
}

// Expects the info read from the source. The new table is planned before the first write, so a
// target that is too small is left untouched; a later failure returns at once and leaves the
// sectors written so far. On success the info is replaced by what was read back; on failure it
// keeps the source's entries, but with the target's handle and sector count.
int modifyGpt(GptInfo *info, HANDLE target)
{
    info->handle = target;
    info->sectorCount = getDiskSectorCount(target);
    GptRewrite plan;
    if (!planGptRewrite(*info, info->sectorCount, &plan))
        return -1;
    writeLog(QStringLiteral("begin to update GPT\n"));
    DWORD error = 0;
    if (!writeAt(target, 1, plan.primaryHeader.constData(), 512, &error)) {
        writeLog(QStringLiteral("modifyGpt WriteFile()-1 Error: %1\n").arg(error));
        return -1;
    }
    const quint32 arrayBytes = quint32(plan.entryArray.size());
    if (!writeAt(target, plan.primaryArrayLba, plan.entryArray.constData(), arrayBytes, &error)) {
        writeLog(QStringLiteral("modifyGpt WriteFile()-2 Error: %1\n").arg(error));
        return -1;
    }
    if (!seekTo(target, plan.backupArrayLba * 512)) {
        writeLog(QStringLiteral("SetFilePointerEx Error: %1\n").arg(GetLastError()));
        return -1;
    }
    if (!writeAt(target, plan.backupArrayLba, plan.entryArray.constData(), arrayBytes, &error)) {
        writeLog(QStringLiteral("modifyGpt WriteFile()-3 Error: %1\n").arg(error));
        return -1;
    }
    // Placed by its own LBA and not right behind the array, since a short array does not fill the
    // reserved sectors.
    if (!writeAt(target, plan.backupHeaderLba, plan.backupHeader.constData(), 512, &error)) {
        writeLog(QStringLiteral("modifyGpt WriteFile()-4 Error: %1\n").arg(error));
        return -1;
    }
    // The table just written must read back whole, backup included: a
    // target that does not would not start.
    GptInfo check;
    // openGTP returns 0 even when the backup is missing or differs, so the flag has to be tested
    // as well.
    if (openGTP(&check, target, true) != 0 || !check.backupMatches)
        return -1;
    *info = check;
    return 0;
}

// The signature is byte 0x55 followed by 0xAA, which reads as 0xAA55 in little-endian order.
// Failure is 1 here, not -1, so callers should test for non-zero.
int checkBootSector(const uint8_t sector[512])
{
    if (qFromLittleEndian<quint16>(sector + 510) == 0xAA55)
        return 0;
    writeLog(QStringLiteral("No valid bootsector found on device"));
    return 1;
}

// Looks at the status byte of each 16-byte entry, at 446, 462, 478 and 494. A recognised status is
// counted, and an unused slot with status 0 is among them. Only 0x80 sets systemIndex, and the
// last such entry wins. The count is added to what is there, so the info must start out reset, as
// openMBR does.
int listBootablePartitions(MbrInfo *info)
{
    for (quint32 i = 0; i < 4; ++i) {
        switch (info->sector0[446 + 16 * i]) {
        case 0x80:
            ++info->entryCount;
            writeLog(QStringLiteral("%1 partition - bootable(0~base)").arg(i));
            info->systemIndex = i;
            break;
        case 0x00:
            ++info->entryCount;
            writeLog(QStringLiteral(" non-bootable"));
            break;
        case 0x81:
            ++info->entryCount;
            writeLog(QStringLiteral(" bootable lba"));
            break;
        case 0x01:
            ++info->entryCount;
            writeLog(QStringLiteral(" non-bootable lba"));
            break;
        default:
            writeLog(QStringLiteral(" invalid partition status"));
            break;
        }
    }
    return 0;
}

// Finds the entry by size: the length of the volume that holds the system directory is compared
// with each entry's sector count at offset 12. The first equal one wins. When none matches, the
// result is still 0 and systemIndex keeps its earlier value; -1 means that the volume's length
// could not be had.
int findSystemPartition(MbrInfo *info)
{
    WCHAR folder[260] = {};
    GetSystemDirectoryW(folder, 260);
    const WCHAR letter = folder[0];
    const LONGLONG length = letter ? getVolumeLength(letter) : 0;
    if (length <= 0)
        return -1;
    for (quint32 i = 0; i < 4; ++i) {
        // Compared in 64 bits so that a length beyond 2^32 cannot match an entry by its low half
        // alone.
        if (quint64(u32(info->sector0 + 446 + 16 * i, 12)) == quint64(length)) {
            info->systemIndex = i;
            break;
        }
    }
    char text[96];
    std::snprintf(text, sizeof text, "sys driver:%c, secsize=%u, part(%d(0base~))", char(letter),
                  unsigned(length), int(info->systemIndex));
    writeLog(QString::fromLatin1(text));
    return 0;
}

int openMBR(MbrInfo *info, HANDLE disk)
{
    *info = MbrInfo();
    info->handle = disk;
    DISK_GEOMETRY_EX geometry;
    // Cleared so that fields the query does not fill are read as 0 below.
    std::memset(&geometry, 0, sizeof geometry);
    info->sectorCount = getDiskGeometryEx(disk, &geometry);
    info->sectorsPerTrack = geometry.Geometry.SectorsPerTrack;
    info->heads = geometry.Geometry.TracksPerCylinder;
    info->cylinders = quint32(geometry.Geometry.Cylinders.QuadPart);
    devTrace(QStringLiteral("openMBR"), QStringLiteral("Cylinders:%1 Heads:%2 Sectors per track:%3")
                                            .arg(info->cylinders)
                                            .arg(info->heads)
                                            .arg(info->sectorsPerTrack));
    writeLog(QStringLiteral("disk info:cylinder: %1 \thead: %2\tsector: %3")
                 .arg(info->cylinders)
                 .arg(info->heads)
                 .arg(info->sectorsPerTrack));
    DWORD error = 0;
    if (!readAt(disk, 0, info->sector0, 1, &error)) {
        writeLog(QStringLiteral("ReadFile() Error: %1\n").arg(error));
        return -1;
    }
    if (checkBootSector(info->sector0) != 0) {
        writeLog(QStringLiteral("bad mbr header\n"));
        return -1;
    }
    // The order matters: the active flag gives a first choice of system entry, and a match by
    // volume size then replaces it. The second result is ignored because the first choice remains
    // when the lookup fails.
    listBootablePartitions(info);
    findSystemPartition(info);
    return 0;
}

// Start plus length is the first sector after the partition, so an end equal to targetSectors
// still fits: start 2048 and length 1000000 need a disk of at least 1002048 sectors. The mask
// keeps the index within the table's four entries.
bool mbrSystemFits(const MbrInfo &info, quint64 targetSectors)
{
    // The sum in 64 bits: in 32 an entry reaching past 2^32 sectors would
    // wrap round to a small end and pass.
    const uint8_t *e = info.sector0 + 446 + 16 * (info.systemIndex & 3);
    const quint64 end = quint64(u32(e, 8)) + u32(e, 12);
    if (end > targetSectors) {
        writeLog(QStringLiteral("no enough space for data migration\n"));
        return false;
    }
    return true;
}

// Expects the info from openMBR on the source. Unlike the GPT rewrite nothing is recomputed: the
// stored sector goes to LBA 0 byte for byte, boot code included, and is not read back.
int modifyMbr(MbrInfo *info, HANDLE target)
{
    info->handle = target;
    info->sectorCount = getDiskSectorCount(target);
    if (!mbrSystemFits(*info, info->sectorCount))
        return -1;
    DWORD error = 0;
    if (!writeAt(target, 0, info->sector0, 512, &error)) {
        writeLog(QStringLiteral("modifyMbr WriteFile()-1 Error: %1\n").arg(error));
        return -1;
    }
    return 0;
}
