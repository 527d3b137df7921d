#pragma once
// The identity of a drive as the user saw it when confirming a job that
// writes to it. Drive numbers are handed out afresh whenever the system
// re-enumerates its disks (an unplug and plug-in), so a job carries this
// with the number and checks it on the handle it is about to write through.
#include "platform/win32.h"

#include <QMetaType>
#include <QString>

struct DriveSmartInfo;

struct DriveIdentity {
    int number = -1;
    QString model;
    QString serial;
    QString serialReverse; // the same serial read with its bytes swapped
    double sizeMb = 0.0;   // MiB, as the scan measured the disk; 0 unknown
};
Q_DECLARE_METATYPE(DriveIdentity)

// The identity of a scanned drive record.
DriveIdentity driveIdentityOf(const DriveSmartInfo &record);

// Whether the drive open on disk is the one identity describes: its storage
// descriptor's serial number and product and its size, each where both
// sides know it. A drive that says nothing comparable is not taken for the
// confirmed one. On a mismatch *why (when given) says what differed.
bool driveStillIs(HANDLE disk, const DriveIdentity &identity, QString *why = nullptr);
