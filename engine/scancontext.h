#pragma once
// What one drive scan keeps between its stages, and the stages themselves.
//
// CAtaSmart::Init owns one ScanContext for the length of a scan; the WMI
// stages, the physical-drive pass and the drive-letter mapping read and
// write it. Nothing in it outlives the scan.
#include "engine/atasmart.h"
#include "engine/wmisession.h"

#include <QString>
#include <QStringList>

struct ScanContext {
    WmiSession wmi;

    // Bit n of letterMasks[d] is set when drive letter 'A' + n lies on
    // disk d.
    DWORD letterMasks[256] = {};
    // The WMI disk scan saw a target it treats as a USB memory stick; the
    // drive-letter mapping then also maps removable volumes.
    bool usbMemoryTargetSeen = false;
    // Drive numbers that sit behind a controller on which disks must not
    // be probed, so that the physical-drive pass leaves them alone too.
    bool blackListedDrive[256] = {};

    // The controller tree while the IDE and SCSI stages build it: the
    // block of the controller under way and the blocks already finished.
    QString treeBlock;
    QStringList treeBlocks;
};

// ---- controller discovery (WMI) ----
// Each returns false when its top-level query failed, which ends the WMI
// stages of the scan. Exceptions leave the stage; the caller's handler
// logs them.
bool scanSignedDrivers(CAtaSmart &ata, ScanContext &scan);
bool scanIdeControllers(CAtaSmart &ata, ScanContext &scan);
bool scanScsiControllers(CAtaSmart &ata, ScanContext &scan);
bool scanUsbControllers(CAtaSmart &ata, ScanContext &scan);
// Appends the finished blocks of the IDE and SCSI stages to ControllerMap
// and logs it. Runs once the SCSI stage has ended, however it ended, so that
// what the IDE stage found is never lost to a SCSI stage that failed.
void writeControllerMap(CAtaSmart &ata, ScanContext &scan);

// ---- the WMI disk-drive scan ----
// Returns false when the query failed. Handles an exception of one disk
// object itself; an exception outside the objects leaves it.
bool scanWmiDiskDrives(CAtaSmart &ata, ScanContext &scan);

// ---- without WMI ----
void scanPhysicalDrives(CAtaSmart &ata, ScanContext &scan);
void sortDriveRecords(CAtaSmart &ata);
void scanScsiPorts(CAtaSmart &ata);
void mapDriveLetters(CAtaSmart &ata, ScanContext &scan);

// Sort order of the drive list: drives reached only through a RAID port
// (drive number -1) first, ordered by their CSMI port identifier, then
// the others by drive number. Negative, 0 or positive as a sorts before,
// with or after b.
int CompareDriveRecords(const DriveSmartInfo &a, const DriveSmartInfo &b);

// The first eight characters of a model text without its blanks: what the
// WMI model check and the reversed-prefix test compare.
QString modelCheckKey(const QString &model);
// True when a model was read without the byte swap of the IDENTIFY text
// (its first four characters are one of the known vendor names with each
// pair of characters exchanged).
bool hasReversedModelPrefix(const QString &model);
// Replaces a record's identity texts by their unswapped forms and rebuilds
// its settings key.
void useUnswappedIdentity(DriveSmartInfo &record);
