#pragma once
// What both scans take from the settings file: the transport switches
// before the enumeration and the per-drive settings after it.
#include "engine/atasmart.h"

#include <QString>

struct TransportSwitch {
    const char *key;
    const char *section;
    int defaultValue;
    BOOL CAtaSmart::*flag;
};

// The thirteen switches, in the order they are read and written back.
const TransportSwitch *transportSwitches(int *count);

// Sets each engine flag to 1 when its key holds a non-zero number (its
// default when missing) and writes every key back as "1" or "0".
void loadTransportSwitches(CAtaSmart &ata, const QString &settingsPath);

// The per-drive settings of record index (keyed by its DriveKey): the
// power-on unit, the alarm temperature and the caution thresholds, then
// the drive's status, which depends on the thresholds.
void applyDriveSettings(CAtaSmart &ata, int index, const QString &settingsPath);
