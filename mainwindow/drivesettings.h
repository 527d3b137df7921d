#pragma once
// What both scans take from the settings file: the transport switches
// before the enumeration and the per-drive settings after it.
#include "app/settings.h"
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

// The engine options besides the transport switches, which every engine
// that scans takes from the settings file before each scan (the first
// scan's and the refresh's alike, or RAID drives found at start would be
// gone after a refresh): the pass-through S.M.A.R.T. path, off for good
// once a pass-through command failed on this machine, and the RAID
// registration mode. Only reads the file. Inline, as the start-up settings
// load that calls it lives in a library below this one.
inline void loadEngineOptions(CAtaSmart &ata, const QString &settingsPath)
{
    const QString setting = QStringLiteral("Setting");
    const bool passThrough = readIniInt(setting, QStringLiteral("AtaPassThroughSmart"), 1, settingsPath) != 0
                             && readIniInt(QStringLiteral("Workaround"), QStringLiteral("ExecFailed"), 0,
                                           settingsPath) == 0;
    ata.SetAtaPassThroughSmart(passThrough ? 1 : 0);
    ata.CsmiType = int(readIniInt(setting, QStringLiteral("CsmiType"), 1, settingsPath));
}

// The per-drive settings of record index (keyed by its DriveKey): the
// power-on unit, the alarm temperature and the caution thresholds, then
// the drive's status, which depends on the thresholds.
void applyDriveSettings(CAtaSmart &ata, int index, const QString &settingsPath);
