#pragma once
// Disk and volume handle helpers: opening a physical drive, its size,
// geometry, layout and bus type, deleting its layout, and locking,
// unlocking and dismounting a volume. The capacities of a scan use two of
// them; the migration and the secure erase use all, so their results and
// failure results are part of their contract.
//
// Helpers that take a handle neither open nor close it; the others close
// what they open before they return. None keeps state.
#include "platform/winioctl.h"

#include <QString>
#include <vector>

// "\\.\PhysicalDriveN" opened for reading and writing, shared both ways.
// The handle is the caller's; INVALID_HANDLE_VALUE on failure.
HANDLE openPhysicalDriveHandle(WORD driveNumber);

// Disk size in bytes divided by 512, whatever the sector size; 0 when the
// geometry cannot be read.
ULONGLONG getDiskSectorCount(HANDLE disk);
// The same, with the 40-byte geometry left in the caller's buffer.
ULONGLONG getDiskGeometryEx(HANDLE disk, DISK_GEOMETRY_EX *geometry);

// Length of the volume of a drive letter in 512-byte units; -1 when the
// volume cannot be opened or does not tell its length.
LONGLONG getVolumeLength(WCHAR driveLetter);

// The layout head and its first partition entry (192 bytes) copied to the
// caller. 0, or -1 when the layout cannot be read (also for a disk with
// more than 26 partitions).
int getDriveLayoutEx(HANDLE disk, DRIVE_LAYOUT_INFORMATION_EX *layout);

// True for the GPT partition style (1) only.
bool isGptStyle(DWORD partitionStyle);

// Deletes the partition layout and has the system re-read the disk.
// 0; the system error of a failed deletion (19 for a write-protected
// disk); or -1 when the update fails.
int deleteDriveLayout(HANDLE disk);

// The storage bus type of a drive (7 is USB). 0, or -1 when the drive
// cannot be opened or queried.
int queryStorageProperty(int driveNumber, WORD *busType);

// One request each, no retry; the request's non-zero result, or 0.
BOOL LockVolume(HANDLE volume);
BOOL UnlockVolume(HANDLE volume);
BOOL dismountVolume(HANDLE volume);

// The storage device descriptor of an open drive, in a buffer of a few KiB
// (identity strings included); false when the request fails.
bool queryDeviceDescriptor(HANDLE handle, std::vector<BYTE> &buffer, DWORD *returned);
// A 32-bit field of the descriptor at a byte offset.
DWORD descriptorField(const std::vector<BYTE> &buffer, size_t offset);
// The zero-terminated text at an offset of a returned descriptor; empty when
// the offset is 0 or points outside the bytes the drive returned.
QString descriptorText(const std::vector<BYTE> &buffer, DWORD returned, DWORD offset);
