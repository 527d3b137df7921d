// The engine object: its defaults, the system flags it decides once, and
// the drive record's starting values.
#include "engine/atasmart.h"

#include "app/log.h"
#include "engine/versiontest.h"
#include "platform/sysinfo.h"

const char *const CommandTypeCode[23] = {
    "un", // COMMAND_TYPE_UNKNOWN
    "pd", // CMD_TYPE_PHYSICAL_DRIVE
    "sm", // CMD_TYPE_SCSI_MINIPORT
    "si", // CMD_TYPE_SILICON_IMAGE
    "sa", // CMD_TYPE_SAT
    "sp", // CMD_TYPE_SUNPLUS
    "io", // CMD_TYPE_IO_DATA
    "lo", // CMD_TYPE_LOGITEC
    "pr", // CMD_TYPE_PROLIFIC
    "jm", // CMD_TYPE_JMICRON
    "cy", // CMD_TYPE_CYPRESS
    "pr", // CMD_TYPE_SAT_ASM1352R shares the Prolific code
    "cs", // CMD_TYPE_CSMI
    "cp", // CMD_TYPE_CSMI_PHYSICAL_DRIVE
    "",   // 14: no transport
    "ns", // CMD_TYPE_NVME_SAMSUNG
    "ni", // CMD_TYPE_NVME_INTEL
    "sq", // CMD_TYPE_NVME_STORAGE_QUERY
    "nj", // CMD_TYPE_NVME_JMICRON
    "na", // CMD_TYPE_NVME_ASMEDIA
    "nr", // CMD_TYPE_NVME_REALTEK
    "nt", // CMD_TYPE_NVME_INTEL_RST
    "mr", // CMD_TYPE_MEGARAID
};

QString commandTypeCode(int commandType)
{
    if (commandType < 0 || commandType >= int(sizeof(CommandTypeCode) / sizeof(CommandTypeCode[0])))
        return QString();
    return QString::fromLatin1(CommandTypeCode[commandType]);
}

QString CAtaSmart::MakeCommandTypeString(int commandType, BYTE target)
{
    QString text = commandTypeCode(commandType);
    const bool ataDevicePath = commandType == CMD_TYPE_PHYSICAL_DRIVE
                               || (commandType >= CMD_TYPE_SAT && commandType <= CMD_TYPE_SAT_ASM1352R);
    if (ataDevicePath)
        text += target == 0xB0 ? QLatin1Char('2') : QLatin1Char('1');
    return text;
}

void DriveSmartInfo::setInitialValues()
{
    DetectedPowerOnHours = -1;
    PowerOnHours = -1;
    PowerOnRawValue = -1;
    Temperature = -1000;
    TemperatureMultiplier = 1.0;
    HostWrites = -1;
    HostReads = -1;
    GBytesErased = -1;
    NandWrites = -1;
    WearLevelingCount = -1;
    Life = -1;
}

namespace {
// The product version the toolkit reports for the running system, read as
// a whole decimal number ("10", "11"); "8.1" or any other text counts as 0.
int productVersionNumber()
{
    bool ok = false;
    const int value = sim::productVersion().trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}
} // namespace

CAtaSmart::CAtaSmart()
{
    writeLog(QStringLiteral("Welcome to use the Kavro's storage device"));

    // Some systems answer the version functions with the version the
    // program was manifested for (6.2), while the product version still
    // tells the truth; either is enough.
    const bool windows10 = IsWindowsVersionOrGreater(10, 0, 0) || IsWindowsVersionOrGreater(11, 0, 0)
                           || productVersionNumber() >= 10;
    if (windows10) {
        IsWindows10OrLater = 1;
        AtaPassThroughAvailable = 1;
        AtaPassThroughSmart = 1;
    } else if (IsWindowsVersionOrGreater(6, 0, 0) || IsWindowsVersionOrGreater(5, 2, 0)) {
        AtaPassThroughAvailable = 1;
        AtaPassThroughSmart = 1;
    } else if (IsWindowsVersionOrGreater(5, 1, 0) && IsWindowsVersionOrGreater(5, 1, 2)) {
        AtaPassThroughAvailable = 1;
        AtaPassThroughSmart = 1;
    }
}

CAtaSmart::~CAtaSmart() = default;

void CAtaSmart::SetAtaPassThroughSmart(int on)
{
    AtaPassThroughSmart = on;
}
