#pragma once
// Partition tables on a simulated drive's image, read the way the disk
// driver reads them for the layout request, cleared the way the layout
// deletion clears them, and written for the demo machine's drives.
#include "platform/winioctl.h"

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QVector>
#include <cstdint>

namespace sim {

class DiskImage;

uint32_t crc32Update(uint32_t crc, const void *data, size_t length);

struct PartitionEntryInfo {
    quint64 startBytes = 0, lengthBytes = 0;
    DWORD number = 0;
    BYTE mbrType = 0;
    bool bootIndicator = false;
    DWORD hiddenSectors = 0;
    GUID gptType{}, gptId{};
    DWORD64 attributes = 0;
    WCHAR name[36] = {};
};

struct LayoutInfo {
    PARTITION_STYLE style = PARTITION_STYLE_RAW;
    DWORD mbrSignature = 0;
    GUID diskId{};
    quint64 firstUsableLba = 0, lastUsableLba = 0;
    DWORD maxPartitionCount = 0;
    QVector<PartitionEntryInfo> partitions;
};

// The layout the image holds now; RAW when sector 0 carries no boot
// signature or a protective MBR has no valid GPT behind it.
LayoutInfo readLayout(DiskImage &image);

// The sectors a layout deletion changed, as they were before it.
struct LayoutUndo {
    QVector<QPair<quint64, QByteArray>> sectors; // byte offset, 512 bytes
};

// Clears the MBR partition entries, disk signature and boot signature and
// both GPT headers; 0 or the Windows error (ERROR_WRITE_PROTECT first). One
// that succeeds leaves in *undo what undoLayoutDeletion() needs to put the
// table back.
DWORD deleteLayout(DiskImage &image, LayoutUndo *undo = nullptr);
// Puts the sectors a deletion cleared back; 0 or the Windows error.
DWORD undoLayoutDeletion(DiskImage &image, const LayoutUndo &undo);

// Writers for the demo machine (plain files, before any handle exists).
struct GptPartitionSpec {
    GUID type;
    GUID id;
    quint64 firstLba, lastLba;
    QString name;
    DWORD64 attributes = 0;
};
bool writeGptImage(const QString &path, quint64 sectors, const GUID &diskId,
                   const QVector<GptPartitionSpec> &partitions);
struct MbrPartitionSpec {
    BYTE status, type;
    uint32_t firstLba, sectorCount;
};
bool writeMbrImage(const QString &path, quint64 sectors, uint32_t diskSignature,
                   const QVector<MbrPartitionSpec> &partitions);
// A boot sector with an OEM name and the boot signature at a byte offset.
bool writeBootSector(const QString &path, quint64 offset, const char *oemName);

GUID guidFromString(const char *text); // "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"

} // namespace sim
