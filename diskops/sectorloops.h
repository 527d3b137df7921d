#pragma once
// The raw-disk engine of the migration and the secure erase: speed
// estimates, the copy loop, the erase loop and the ready test. They work on
// handles the workers opened and never open, lock or close one. Positions
// and counts are in 512-byte units; every transfer is a whole 64 KiB chunk
// (or the disk's last, shorter one) at its own offset, and a transfer that
// moves fewer bytes than asked has failed.
#include "diskops/jobstate.h"
#include "platform/win32.h"

constexpr int SECTOR_BYTES = 512;
constexpr int CHUNK_SECTORS = 128;
constexpr int CHUNK_BYTES = CHUNK_SECTORS * SECTOR_BYTES;
constexpr int SPEED_SAMPLES = 12;
constexpr int SPEED_SAMPLE_CHUNKS = 8;
constexpr quint64 READY_TEST_OFFSET = 51200;

// A speed estimate that found no sample position inside the disk: there is
// no estimate, which is not a failure.
constexpr float NO_SPEED_ESTIMATE = -1.0f;

// Fills count positions (count raised to 4 when smaller) in ascending
// order, each about half a slice before the end of one of count equal
// slices of the disk. Positions may lie outside the disk on tiny disks.
void calcSamplePositions(quint64 totalSectors, int count, qint64 *positions);

// The loops' and estimates' clock in nanoseconds; tests replace it to give
// the estimate a known speed (nullptr: the monotonic clock).
using LoopClock = qint64 (*)();
void setLoopClockForTests(LoopClock clock);

// Average milliseconds per chunk measured on a monotonic clock finer than a
// microsecond: > 0 when measured, 0 when a transfer failed, and
// NO_SPEED_ESTIMATE when no sample fits inside the disk. Samples never run
// past the disk's end, and the copy's stay off its first and last chunk.
// The erase's alignSectors (the drive's sector size in 512-byte units)
// rounds every sample position down to a whole sector. The handles are
// left at byte 0.
float calcspeedsec_ssd(HANDLE source, quint64 totalSectors, HANDLE target, int chunkSectors);
float calerasespeedsec_ssd(HANDLE device, quint64 totalSectors, int chunkSectors,
                           quint32 alignSectors = 1);

// Copies sectors 0..totalSectors-1 of source onto target, each chunk to
// its own offset and the first chunk last. 0 copied; -1 a
// source read failed; -2 stopped by the cancel bit of g_migrState or by
// *cancelFlag; -3 the speed estimate failed; -4 a target write failed.
int movebyte_ssd(HANDLE source, HANDLE target, quint64 totalSectors, ReportVariable *deltaMs,
                 ReportVariable *remainingSec, const std::atomic<bool> *cancelFlag,
                 ProgressCallback callback, void *context);

// Writes zeros over sectors 0..totalSectors-1 (512-byte units) of a drive
// whose logical sector is bytesPerSector (a power of two, 512..65536).
// 0 erased; -1 the speed estimate failed (the whole disk is still written);
// -2 stopped by the cancel bit of g_eraseState; -3 at least one chunk write
// failed (every other chunk is still written, each at its own offset).
int erasebyte_ssd(HANDLE device, quint64 totalSectors, ReportVariable *deltaMs,
                  ReportVariable *remainingSec, ProgressCallback callback, void *context,
                  quint32 bytesPerSector = SECTOR_BYTES);

// True when one zeroed sector of the drive's size could be written at byte
// 51,200 rounded down to a sector boundary. The position is not restored.
bool testdevicereadyfor_write(HANDLE device, quint32 bytesPerSector = SECTOR_BYTES);

// The drive's logical sector size from its geometry; 0 when the geometry
// cannot be read.
quint32 driveBytesPerSector(HANDLE device);

// The transfers every routine here and the partition tables use: a seek to
// a byte, and a read or write that has failed unless it moved every byte
// (*error: the system's code, or ERROR_HANDLE_EOF for a short transfer the
// system called a success).
bool seekTo(HANDLE device, quint64 byte);
bool readExact(HANDLE device, void *buffer, DWORD bytes, DWORD *error);
bool writeExact(HANDLE device, const void *buffer, DWORD bytes, DWORD *error);
