/*
 * Carries settings between the settings file and the drive engine in two stages. Before a scan,
 * loadTransportSwitches() walks one table to set the engine's flags and store them back in normal
 * form. After it, applyDriveSettings() completes one drive record with the values found under that
 * drive's key and then has the engine judge the drive. The main window also reaches the table
 * through transportSwitches() and addresses its entries by position.
 */
#include "mainwindow/drivesettings.h"

#include "app/settings.h"

namespace {
// A new switch needs just a row here, since the loops take their length from the table. UsbMemory
// is the one entry that is off by default.
const TransportSwitch kSwitches[] = {
    {"SAT", "USB", 1, &CAtaSmart::FlagUsbSat},
    {"IODATA", "USB", 1, &CAtaSmart::FlagUsbIoData},
    {"Sunplus", "USB", 1, &CAtaSmart::FlagUsbSunplus},
    {"Logitec", "USB", 1, &CAtaSmart::FlagUsbLogitec},
    {"Prolific", "USB", 1, &CAtaSmart::FlagUsbProlific},
    {"JMicron", "USB", 1, &CAtaSmart::FlagUsbJMicron},
    {"Cypress", "USB", 1, &CAtaSmart::FlagUsbCypress},
    {"ASM1352R", "USB", 1, &CAtaSmart::FlagUsbASM1352R},
    {"UsbMemory", "USB", 0, &CAtaSmart::FlagUsbMemory},
    {"NVMeJMicron", "USB", 1, &CAtaSmart::FlagUsbNVMeJMicron},
    {"NVMeASMedia", "USB", 1, &CAtaSmart::FlagUsbNVMeASMedia},
    {"NVMeRealtek", "USB", 1, &CAtaSmart::FlagUsbNVMeRealtek},
    {"MegaRAID", "Setting", 1, &CAtaSmart::FlagMegaRAID},
};
} // namespace

const TransportSwitch *transportSwitches(int *count)
{
    *count = int(sizeof(kSwitches) / sizeof(kSwitches[0]));
    return kSwitches;
}

void loadTransportSwitches(CAtaSmart &ata, const QString &settingsPath)
{
    for (const TransportSwitch &s : kSwitches) {
        const unsigned int value = readIniInt(QString::fromLatin1(s.section), QString::fromLatin1(s.key),
                                              s.defaultValue, settingsPath);
        // Any non-zero number becomes 1, so a stored 5 sets the flag to 1 and is written back as
        // "1".
        ata.*s.flag = value != 0 ? 1 : 0;
    }
    for (const TransportSwitch &s : kSwitches) {
        writeIniString(QString::fromLatin1(s.section), QString::fromLatin1(s.key),
                       ata.*s.flag ? QStringLiteral("1") : QStringLiteral("0"), settingsPath);
    }
}

void applyDriveSettings(CAtaSmart &ata, int index, const QString &settingsPath)
{
    DriveSmartInfo &record = ata.vars[index];
    const QString key = record.DriveKey;

    // The default of -1 is negative after the cast, so a drive without a stored unit keeps its
    // PowerOnUnit and PowerOnHours.
    const int unit = int(readIniInt(QStringLiteral("PowerOnUnit"), key, -1, settingsPath));
    if (unit >= 0) {
        // A drive whose counter was recognised as a rebased or ten-minute
        // counter keeps that unit whatever the file says.
        int chosen = unit;
        if (record.DetectedPowerOnUnit == 6)
            chosen = 6;
        else if (record.DetectedPowerOnUnit == 5)
            chosen = 5;
        record.PowerOnUnit = chosen;
        record.PowerOnHours = INT(ata.GetPowerOnHours(index, chosen));
    }

    record.AlarmTemperature =
        int(readIniInt(QStringLiteral("AlarmTemperature"), key, record.IsSsd ? 60 : 50, settingsPath));
    // The file may hold any number; a threshold keeps its low 16 bits.
    record.ThresholdOfCaution05 = WORD(readIniInt(QStringLiteral("ThreasholdOfCaution05"), key, 1, settingsPath));
    // The keys must keep this spelling, or values already stored under them would be passed over
    // for the defaults. A stored 65537 is kept as 1.
    record.ThresholdOfCautionC5 = WORD(readIniInt(QStringLiteral("ThreasholdOfCautionC5"), key, 1, settingsPath));
    record.ThresholdOfCautionC6 = WORD(readIniInt(QStringLiteral("ThreasholdOfCautionC6"), key, 1, settingsPath));
    record.ThresholdOfCautionFF = WORD(readIniInt(QStringLiteral("ThreasholdOfCautionFF"), key, 10, settingsPath));
    const int status = ata.CheckDiskStatus(index);
    ata.vars[index].DiskStatus = status;
}
