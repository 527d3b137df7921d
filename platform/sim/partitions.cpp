/*
 * Decodes the partition table of a drive image, clears it with the means to undo that, and writes
 * fresh tables and boot sectors into plain files. Reading starts at sector 0: a protective entry
 * there leads to the GPT reader, tried at LBA 1 and then at the last LBA, while other tables are
 * decoded from the MBR itself. Deletion saves the old bytes of a sector before overwriting it, and
 * undo replays them backwards. Reader and writers share little-endian fields, 512-byte sectors and
 * one CRC routine.
 */
#include "platform/sim/partitions.h"
#include "platform/sim/diskimage.h"

#include <QFile>
#include <QtEndian>
#include <zlib.h>
#include <cstdio>
#include <cstring>
#include <vector>

namespace sim {

namespace {

bool isZeroGuid(const unsigned char *p)
{
    for (int i = 0; i < 16; ++i)
        if (p[i])
            return false;
    return true;
}

// Reads a GPT whose header sits at lba; false when it does not check out.
bool readGpt(DiskImage &image, quint64 lba, LayoutInfo *out)
{
    // out is written after the last check has passed, so a failed attempt leaves the caller's
    // layout as it was and another header can be tried with the same object.
    unsigned char header[512];
    if (lba * 512 + 512 > image.size() || image.readRaw(lba * 512, header, 512) != 0)
        return false;
    if (std::memcmp(header, "EFI PART", 8) != 0)
        return false;
    const uint32_t headerSize = qFromLittleEndian<quint32>(header + 12);
    if (headerSize < 92 || headerSize > 512)
        return false;
    const uint32_t storedCrc = qFromLittleEndian<quint32>(header + 16);
    // The header checksum is defined over the header with its own field at zero, so the stored
    // value is saved first and then blanked in the buffer.
    qToLittleEndian<quint32>(0, header + 16);
    if (crc32Update(0, header, headerSize) != storedCrc)
        return false;
    const uint64_t entryLba = qFromLittleEndian<quint64>(header + 72);
    const uint32_t count = qFromLittleEndian<quint32>(header + 80), entrySize = qFromLittleEndian<quint32>(header + 84);
    // These bounds hold the array to 1024 * 4096 bytes, 4 MiB, which keeps the int conversion and
    // the entry offsets below in range. A table of 128 entries of 128 bytes takes 16384.
    if (count == 0 || count > 1024 || entrySize < 128 || entrySize > 4096 || entrySize % 8)
        return false;
    const quint64 arrayBytes = quint64(count) * entrySize;
    if (entryLba * 512 + arrayBytes > image.size())
        return false;
    QByteArray entries(int(arrayBytes), '\0');
    if (image.readRaw(entryLba * 512, entries.data(), arrayBytes) != 0)
        return false;
    if (crc32Update(0, entries.constData(), size_t(arrayBytes)) != qFromLittleEndian<quint32>(header + 88))
        return false;
    out->style = PARTITION_STYLE_GPT;
    std::memcpy(&out->diskId, header + 56, 16);
    out->firstUsableLba = qFromLittleEndian<quint64>(header + 40);
    out->lastUsableLba = qFromLittleEndian<quint64>(header + 48);
    out->maxPartitionCount = count;
    DWORD number = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char *e = reinterpret_cast<const unsigned char *>(entries.constData()) + i * entrySize;
        if (isZeroGuid(e))
            continue;
        PartitionEntryInfo p;
        std::memcpy(&p.gptType, e, 16);
        std::memcpy(&p.gptId, e + 16, 16);
        const uint64_t first = qFromLittleEndian<quint64>(e + 32), last = qFromLittleEndian<quint64>(e + 40);
        p.startBytes = first * 512;
        // The last LBA is inclusive: first 34 and last 34 give one sector, 512 bytes. An entry
        // whose last lies before its first gets length 0 instead of wrapping round.
        p.lengthBytes = last >= first ? (last - first + 1) * 512 : 0;
        p.attributes = qFromLittleEndian<quint64>(e + 48);
        for (int c = 0; c < 36; ++c)
            p.name[c] = WCHAR(qFromLittleEndian<quint16>(e + 56 + 2 * c));
        // Numbers count used entries from 1, not table slots: with slots 0 and 2 in use, the
        // partitions are 1 and 2.
        p.number = ++number;
        out->partitions.append(p);
    }
    return true;
}

} // namespace

// Pass 0 to start, or the previous result to continue over a further block.
uint32_t crc32Update(uint32_t crc, const void *data, size_t length)
{
    return uint32_t(::crc32_z(crc, static_cast<const Bytef *>(data), length));
}

LayoutInfo readLayout(DiskImage &image)
{
    LayoutInfo layout;
    unsigned char mbr[512];
    if (image.size() < 512 || image.readRaw(0, mbr, 512) != 0)
        return layout;
    if (mbr[510] != 0x55 || mbr[511] != 0xAA)
        return layout;
    bool protective = false;
    for (int i = 0; i < 4; ++i)
        if (mbr[446 + 16 * i + 4] == 0xEE)
            protective = true;
    if (protective) {
        // A damaged primary header is replaced by the backup, as the driver does.
        if (readGpt(image, 1, &layout))
            return layout;
        const quint64 last = image.size() / 512 - 1;
        if (readGpt(image, last, &layout))
            return layout;
        return LayoutInfo();
    }
    layout.style = PARTITION_STYLE_MBR;
    layout.mbrSignature = qFromLittleEndian<quint32>(mbr + 440);
    DWORD number = 0;
    for (int i = 0; i < 4; ++i) {
        const unsigned char *e = mbr + 446 + 16 * i;
        PartitionEntryInfo p;
        p.mbrType = e[4];
        p.bootIndicator = e[0] == 0x80;
        p.hiddenSectors = qFromLittleEndian<quint32>(e + 8);
        p.startBytes = quint64(qFromLittleEndian<quint32>(e + 8)) * 512;
        p.lengthBytes = quint64(qFromLittleEndian<quint32>(e + 12)) * 512;
        // Unlike the GPT reader, this loop appends empty slots too, with number 0, so an MBR
        // layout has four entries. Used, empty, used, empty gives the numbers 1, 0, 2, 0.
        if (p.mbrType != 0 && p.lengthBytes != 0)
            p.number = ++number;
        layout.partitions.append(p);
    }
    return layout;
}

DWORD undoLayoutDeletion(DiskImage &image, const LayoutUndo &undo)
{
    // Goes on after a failed write so that as many sectors as possible come back, and reports the
    // first error. The reverse order restores the MBR, which was saved first, last.
    DWORD first = 0;
    for (int i = undo.sectors.size() - 1; i >= 0; --i) {
        const DWORD err = image.writeRaw(undo.sectors[i].first, undo.sectors[i].second.constData(), 512);
        if (err && !first)
            first = err;
    }
    return first;
}

DWORD deleteLayout(DiskImage &image, LayoutUndo *undo)
{
    if (image.writeProtected())
        return ERROR_WRITE_PROTECT;
    if (image.size() < 512)
        return ERROR_NOT_READY;
    LayoutUndo done;
    // Each sector is kept as it was before it is written, so that what goes
    // with the deletion can still undo it.
    auto overwrite = [&](quint64 offset, const unsigned char *before, const unsigned char *after) {
        done.sectors.append(qMakePair(offset, QByteArray(reinterpret_cast<const char *>(before), 512)));
        return image.writeRaw(offset, after, 512);
    };
    unsigned char sector[512];
    DWORD err = image.readRaw(0, sector, 512);
    if (err)
        return err;
    unsigned char cleared[512];
    std::memcpy(cleared, sector, 512);
    // From byte 440 to the end are 72 bytes: 4 of signature, 2 reserved, 64 of partition entries
    // and 2 of boot signature. The boot code before them is kept.
    std::memset(cleared + 440, 0, 72);
    if ((err = overwrite(0, sector, cleared)))
        return err;
    const quint64 lastLba = image.size() / 512 - 1;
    // The primary header is read for its alternate LBA here, because the loop below clears it. An
    // alternate outside the image is ignored.
    QVector<quint64> headers{1, lastLba};
    if (image.size() >= 1024 && image.readRaw(512, sector, 512) == 0 &&
        std::memcmp(sector, "EFI PART", 8) == 0) {
        const quint64 alternate = qFromLittleEndian<quint64>(sector + 32);
        if (alternate > 1 && alternate <= lastLba)
            headers.append(alternate);
    }
    const unsigned char zero[512] = {};
    for (quint64 lba : headers) {
        if (lba > lastLba || image.readRaw(lba * 512, sector, 512) != 0)
            continue;
        // A sector listed twice, such as an alternate equal to the last LBA, holds zeros on the
        // second pass and fails this test, so it is neither saved nor written again.
        if (std::memcmp(sector, "EFI PART", 8) != 0)
            continue;
        if ((err = overwrite(lba * 512, sector, zero)))
            return err;
    }
    if (undo)
        *undo = done;
    return 0;
}

GUID guidFromString(const char *text)
{
    GUID g{};
    unsigned int d1 = 0, d2 = 0, d3 = 0, b[8] = {};
    // Fields that sscanf does not reach stay zero, so malformed text gives a partly or wholly zero
    // GUID and no error.
    std::sscanf(text, "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &d1, &d2, &d3, &b[0], &b[1], &b[2],
                &b[3], &b[4], &b[5], &b[6], &b[7]);
    g.Data1 = d1;
    g.Data2 = WORD(d2);
    g.Data3 = WORD(d3);
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = BYTE(b[i]);
    return g;
}

namespace {
bool writeAt(QFile &f, quint64 offset, const void *data, qint64 size)
{
    return f.seek(qint64(offset)) && f.write(static_cast<const char *>(data), size) == size;
}

// GPT stores three little-endian fields, then eight bytes in order: Data1 0xEBD0A0A2 becomes A2 A0
// D0 EB.
void putGuid(unsigned char *p, const GUID &g)
{
    qToLittleEndian<quint32>(g.Data1, p);
    qToLittleEndian<quint16>(g.Data2, p + 4);
    qToLittleEndian<quint16>(g.Data3, p + 6);
    std::memcpy(p + 8, g.Data4, 8);
}
} // namespace

bool writeGptImage(const QString &path, quint64 sectors, const GUID &diskId,
                   const QVector<GptPartitionSpec> &partitions)
{
    QFile f(path);
    // The MBR, two headers and two arrays of 32 sectors take 67 sectors, so 68 leaves LBA 34 as
    // the one usable sector. The file is not truncated, so bytes outside the written tables stay.
    if (!f.open(QIODevice::ReadWrite) || sectors < 68)
        return false;
    unsigned char mbr[512] = {};
    unsigned char *e = mbr + 446;
    e[1] = 0x00, e[2] = 0x02, e[3] = 0x00;
    e[4] = 0xEE;
    e[5] = 0xFF, e[6] = 0xFF, e[7] = 0xFF;
    qToLittleEndian<quint32>(1, e + 8);
    qToLittleEndian<quint32>(uint32_t(qMin<quint64>(sectors - 1, 0xFFFFFFFFu)), e + 12);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;

    const uint32_t count = 128, entrySize = 128;
    std::vector<unsigned char> entries(count * entrySize, 0);
    // Specs past 128 are dropped and names are cut at 36 UTF-16 units; the zeroed buffer ends a
    // shorter name.
    for (int i = 0; i < partitions.size() && i < int(count); ++i) {
        unsigned char *p = entries.data() + i * entrySize;
        const GptPartitionSpec &s = partitions[i];
        putGuid(p, s.type);
        putGuid(p + 16, s.id);
        qToLittleEndian<quint64>(s.firstLba, p + 32);
        qToLittleEndian<quint64>(s.lastLba, p + 40);
        qToLittleEndian<quint64>(s.attributes, p + 48);
        for (int c = 0; c < s.name.size() && c < 36; ++c)
            qToLittleEndian<quint16>(s.name[c].unicode(), p + 56 + 2 * c);
    }
    const uint32_t arrayCrc = crc32Update(0, entries.data(), entries.size());
    auto header = [&](quint64 myLba, quint64 alternateLba, quint64 entryLba) {
        std::vector<unsigned char> h(512, 0);
        unsigned char *p = h.data();
        std::memcpy(p, "EFI PART", 8);
        qToLittleEndian<quint32>(0x00010000, p + 8);
        qToLittleEndian<quint32>(92, p + 12);
        qToLittleEndian<quint64>(myLba, p + 24);
        qToLittleEndian<quint64>(alternateLba, p + 32);
        qToLittleEndian<quint64>(34, p + 40);
        // The last usable LBA lies just before the backup array: with 2048 sectors it is 2014, the
        // array takes 2015 to 2046 and the backup header 2047.
        qToLittleEndian<quint64>(sectors - 34, p + 48);
        putGuid(p + 56, diskId);
        qToLittleEndian<quint64>(entryLba, p + 72);
        qToLittleEndian<quint32>(count, p + 80);
        qToLittleEndian<quint32>(entrySize, p + 84);
        qToLittleEndian<quint32>(arrayCrc, p + 88);
        // Computed last, over the finished fields, while the checksum field itself is still zero,
        // as readGpt() expects.
        qToLittleEndian<quint32>(crc32Update(0, p, 92), p + 16);
        return h;
    };
    const std::vector<unsigned char> primary = header(1, sectors - 1, 2);
    const std::vector<unsigned char> backup = header(sectors - 1, 1, sectors - 33);
    const qint64 arrayBytes = qint64(entries.size());
    return writeAt(f, 0, mbr, 512) && writeAt(f, 512, primary.data(), 512) &&
           writeAt(f, 1024, entries.data(), arrayBytes) &&
           writeAt(f, (sectors - 33) * 512, entries.data(), arrayBytes) &&
           writeAt(f, (sectors - 1) * 512, backup.data(), 512);
}

bool writeMbrImage(const QString &path, quint64 sectors, uint32_t diskSignature,
                   const QVector<MbrPartitionSpec> &partitions)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || sectors < 1)
        return false;
    unsigned char mbr[512] = {};
    qToLittleEndian<quint32>(diskSignature, mbr + 440);
    for (int i = 0; i < partitions.size() && i < 4; ++i) {
        unsigned char *e = mbr + 446 + 16 * i;
        e[0] = partitions[i].status;
        // The old cylinder/head/sector fields get fixed filler; readLayout() goes by the LBA
        // fields at offsets 8 and 12.
        e[1] = 0xFE, e[2] = 0xFF, e[3] = 0xFF;
        e[4] = partitions[i].type;
        e[5] = 0xFE, e[6] = 0xFF, e[7] = 0xFF;
        qToLittleEndian<quint32>(partitions[i].firstLba, e + 8);
        qToLittleEndian<quint32>(partitions[i].sectorCount, e + 12);
    }
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    return writeAt(f, 0, mbr, 512);
}

bool writeBootSector(const QString &path, quint64 offset, const char *oemName)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    unsigned char s[512] = {};
    s[0] = 0xEB, s[1] = 0x52, s[2] = 0x90;
    // A longer name is cut at 8 bytes so that it cannot run into the sector size at offset 11; a
    // shorter one is followed by zeros.
    std::memcpy(s + 3, oemName, qMin<size_t>(8, std::strlen(oemName)));
    s[11] = 0x00, s[12] = 0x02; // 512 bytes per sector
    s[510] = 0x55;
    s[511] = 0xAA;
    return writeAt(f, offset, s, 512);
}

} // namespace sim
