#pragma once
// The migration's partition tables: the source's GPT or MBR read and
// checked before the copy, the target's rewritten for its size after it.
// The routines work on drive handles the migration worker opened and never
// close one. The GPT reader also runs over a plain byte buffer (a disk
// image in memory), so the same checks can be exercised without a drive.
#include "platform/win32.h"

#include <QByteArray>
#include <QVector>
#include <array>
#include <cstdint>
#include <functional>

// The standard CRC-32 (zlib's, the one GPT uses). Start with 0; a result
// can be passed to the next call to cover several pieces.
quint32 Crc32Update(quint32 crc, const void *data, quint32 length);

// False, after a log line, when the two drive numbers are the same.
bool checkSourceNotTarget(ushort sourceDisk, ushort targetDisk);

constexpr quint32 GPT_ENTRY_SIZE = 128;
constexpr quint32 GPT_MAX_ENTRIES = 256;
constexpr quint32 GPT_MIN_ARRAY_SECTORS = 32;

using GptEntry = std::array<uint8_t, GPT_ENTRY_SIZE>;

struct GptInfo {
    HANDLE handle = nullptr;
    quint32 sectorSize = 512;
    quint64 sectorCount = 0;
    uint8_t header[512] = {};
    quint32 lastValidIndex = 0;
    quint32 systemIndex = 0;
    // The backup header and array matched the primary at the last read.
    bool backupMatches = false;
    QVector<GptEntry> entries; // in on-disk order; bad entries zeroed
};

struct MbrInfo {
    HANDLE handle = nullptr;
    quint32 sectorSize = 512;
    quint64 sectorCount = 0;
    quint32 entryCount = 0;
    quint32 systemIndex = 0;
    quint32 sectorsPerTrack = 0, heads = 0, cylinders = 0;
    uint8_t sector0[512] = {};
};

// Signature, revision and header size (92..bufferSize); the header CRC
// (strict: a wrong one fails; lenient: the copy receives the computed
// value; when it agrees the field is left 0); 4..256 entries, a multiple of
// 4, of 128 bytes each. 0 valid, -1 invalid.
int checkGptHeader(uint8_t *header, quint32 bufferSize, bool strict);
// A primary header that holds together on a disk of sectorCount sectors:
// MyLBA 1, the entry array from LBA 2 on and ending before FirstUsableLBA,
// FirstUsableLBA <= LastUsableLBA < sectorCount. (An AlternateLBA outside
// the disk is read as no backup.) 0 or -1.
int checkGptGeometry(const uint8_t *header, quint64 sectorCount);

void gptNameToAscii(const uint8_t name[72], char out[37]);

// Reads 'count' sectors from 'lba' into 'buffer'; false with *error set
// when the medium refuses.
using SectorReader = std::function<bool(quint64 lba, uint8_t *buffer, quint32 count, DWORD *error)>;

// The GPT reader over any medium of sectorCount 512-byte sectors. 0 or -1.
int readGpt(GptInfo *info, const SectorReader &read, quint64 sectorCount, bool strict);
// The same over a disk image held in memory (its size is the disk's).
int readGptFromBuffer(GptInfo *info, const QByteArray &image, bool strict);

int openGTP(GptInfo *info, HANDLE disk, bool strict);

// The sectors the rewrite of a GPT for a disk of targetSectors writes: the
// primary header at LBA 1, the entry array at the source's place, the
// backup array and the backup header at the end.
struct GptRewrite {
    QByteArray primaryHeader;  // 512 bytes
    QByteArray backupHeader;   // 512 bytes
    QByteArray entryArray;     // whole sectors, 128-byte entries
    quint64 primaryArrayLba = 0;
    quint64 backupArrayLba = 0;
    quint64 backupHeaderLba = 0;
};
// False, after its log line, when the source's partitions do not fit.
bool planGptRewrite(const GptInfo &info, quint64 targetSectors, GptRewrite *out);

// Rewrites the target's GPT and reads it back strictly, backup included.
// 0, or -1 when a partition does not fit, a write fails or the table read
// back does not check out.
int modifyGpt(GptInfo *info, HANDLE target);

int checkBootSector(const uint8_t sector[512]);
int listBootablePartitions(MbrInfo *info);
int findSystemPartition(MbrInfo *info);
int openMBR(MbrInfo *info, HANDLE disk);
// False, after its log line, when the system entry ends past a disk of
// targetSectors.
bool mbrSystemFits(const MbrInfo &info, quint64 targetSectors);
// 0, or -1 when the system partition does not fit or the write fails.
int modifyMbr(MbrInfo *info, HANDLE target);
