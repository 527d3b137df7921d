// Registration of an ATA drive: from its IDENTIFY DEVICE block and the
// S.M.A.R.T. data read over the transport that answered, one record of the
// drive list, or a refusal.
#include "engine/atasmart.h"
#include "engine/transport.h"

#include "app/log.h"
#include "platform/ntddscsi.h"

#include <QtEndian>

#include <cstring>

namespace {

// Turns a 512-byte IDENTIFY block into a DriveSmartInfo at the end of vars, or returns FALSE.
// AddDisk checks and unswaps the identity texts, looks for the same drive among the existing
// records, decodes features and sizes, and then reads S.M.A.R.T. data with the calls that belong
// to the command type. Two records travel together: asi is the one that is kept, while asiCheck
// just receives repeated reads for comparison. An older record to be replaced stays in the list
// until the new one has passed its last test. The small readers at the top address the block by
// 16-bit word index, low byte first.
WORD word(const BYTE *block, int index)
{
    return qFromLittleEndian<quint16>(block + 2 * index);
}

// The index still counts 16-bit words, and the lower word comes first: index 60 covers bytes 120
// to 123, that is words 60 and 61.
DWORD dword(const BYTE *block, int index)
{
    return qFromLittleEndian<quint32>(block + 2 * index);
}

// Bit 0 is the lowest bit of the word, so b must lie between 0 and 15.
bool bit(const BYTE *block, int index, int b)
{
    return (word(block, index) >> b) & 1;
}

// Identity fields of the IDENTIFY block: first byte and length.
constexpr int kSerialOffset = 20, kSerialLength = 20;
// Offsets are in bytes, twice the word index: byte 46 is word 23 and byte 54 is word 27. The
// lengths are even, as swapWords needs to reach every byte.
constexpr int kFirmwareOffset = 46, kFirmwareLength = 8;
constexpr int kModelOffset = 54, kModelLength = 40;

// The text check of one field: a DEL refuses the drive, the first control
// character becomes a blank and ends the check of that field.
bool checkField(BYTE *field, int length)
{
    for (int i = 0; i < length; ++i) {
        const BYTE b = field[i];
        if (b == 0x7F)
            return false;
        // A zero byte does not count as a control character here and stays as it is, and so do
        // bytes from 0x80 up.
        if (b >= 0x01 && b <= 0x1F) {
            field[i] = ' ';
            break;
        }
    }
    return true;
}

// IDENTIFY texts carry the two characters of each word in exchanged order, so "BADC" becomes
// "ABCD". With an odd length the last byte would stay where it is.
void swapWords(BYTE *field, int length)
{
    for (int i = 0; i + 1 < length; i += 2)
        std::swap(field[i], field[i + 1]);
}

// The leading decimal digits of a text as a number (0 when it starts with
// none).
int leadingNumber(const QString &text)
{
    int value = 0;
    for (QChar c : text) {
        // isDigit also accepts digits of other scripts; the second test limits the number to ASCII
        // ones.
        if (!c.isDigit() || c.unicode() > 127)
            break;
        // Stops before the int can overflow: the largest value that still takes a digit is
        // 100000000, which gives at most 1000000009. Digits after that are ignored.
        if (value > 100000000)
            break;
        value = value * 10 + c.digitValue();
    }
    return value;
}

const BYTE kMegaRaidEnableSmart[12] = {0xA1, 0x08, 0x0E, 0xD8, 0x01, 0x00, 0x4F, 0xC2, 0x00, 0xB0, 0x00, 0x00};

} // namespace

// identify must point to 512 bytes, and sasPhyEntity, when not null, to as many bytes as
// BusAddress holds. TRUE means that the new record is the last one in vars. FALSE does not promise
// an untouched list, because the duplicate search may already have given an older record its drive
// number.
BOOL CAtaSmart::AddDisk(INT physicalDriveId, INT scsiPort, INT scsiTargetId, BYTE target,
                        INT commandType, const BYTE *identify, const BYTE *sasPhyEntity,
                        const QString &pnpDeviceId)
{
    PreviousCount = vars.size();
    if (PreviousCount >= MaxDrives || !identify)
        return FALSE;

    DriveSmartInfo asi;
    DriveSmartInfo asiCheck;
    std::memcpy(asi.IdentifyData, identify, 512);
    asi.PhysicalDriveId = physicalDriveId;
    asi.ScsiPort = scsiPort;
    asi.ScsiTargetId = scsiTargetId;
    asi.CommandType = commandType;
    asi.VendorCode = QString();
    if (sasPhyEntity)
        std::memcpy(asi.BusAddress, sasPhyEntity, sizeof(asi.BusAddress));
    asi.CommandTypeString = MakeCommandTypeString(commandType, target);
    asi.setInitialValues();
    asi.PnpDeviceId = pnpDeviceId;

    // The second read goes over the same transport as the first.
    asiCheck.PhysicalDriveId = physicalDriveId;
    asiCheck.ScsiPort = scsiPort;
    asiCheck.ScsiTargetId = scsiTargetId;
    asiCheck.CommandType = commandType;
    asiCheck.PnpDeviceId = pnpDeviceId;
    std::memcpy(asiCheck.BusAddress, asi.BusAddress, sizeof(asi.BusAddress));

    BYTE work[512];
    // The text check and the swap rewrite bytes in place, so they work on a copy and
    // asi.IdentifyData keeps what the drive delivered.
    std::memcpy(work, identify, 512);
    if (!checkField(work + kSerialOffset, kSerialLength) || !checkField(work + kFirmwareOffset, kFirmwareLength)
        || !checkField(work + kModelOffset, kModelLength))
        return FALSE;

    // These three texts must be taken before swapWords runs. They serve drives that deliver their
    // texts in plain order, for which useUnswappedIdentity later puts them in place of the swapped
    // ones.
    asi.SerialNumberReverse = xport::fieldText(work + kSerialOffset, kSerialLength);
    asi.FirmwareRevReverse = xport::fieldText(work + kFirmwareOffset, kFirmwareLength);
    asi.ModelReverse = xport::fieldText(work + kModelOffset, kModelLength);
    swapWords(work + kSerialOffset, kSerialLength);
    swapWords(work + kFirmwareOffset, kFirmwareLength);
    swapWords(work + kModelOffset, kModelLength);
    asi.SerialNumber = xport::fieldText(work + kSerialOffset, kSerialLength);
    asi.FirmwareRev = xport::fieldText(work + kFirmwareOffset, kFirmwareLength);
    asi.Model = xport::fieldText(work + kModelOffset, kModelLength);

    // An empty serial number is accepted; model and firmware must both be present.
    if (asi.Model.isEmpty() || asi.FirmwareRev.isEmpty()) {
        writeLog(QStringLiteral("asi.Model.IsEmpty() || asi.FirmwareRev.IsEmpty()"));
        return FALSE;
    }

    // ---- the same drive seen before ----
    // A record without a drive number stands for its drive only when it came
    // through a RAID port walk. Found again through a port (the SCSI pass
    // reaches a physical drive whose driver answers the port's identify
    // too), it must not replace the record that holds the drive's number,
    // letters and WMI facts: without the number nothing could open it.
    const bool raidWalk = commandType == CMD_TYPE_CSMI || commandType == CMD_TYPE_MEGARAID;
    int duplicate = -1;
    for (int i = 0; i < vars.size(); ++i) {
        const DriveSmartInfo &r = vars.at(i);
        // The same drive means equal model and equal serial number; firmware and transport play no
        // part.
        if (r.Model != asi.Model || r.SerialNumber != asi.SerialNumber)
            continue;
        if (physicalDriveId == -1 && !raidWalk)
            return FALSE;
        // The older record takes over the drive number just found. Unless CsmiType is 1, that is
        // all and the new record is dropped; with 1, the older record is also a candidate for
        // replacement at the end.
        if (r.PhysicalDriveId == -1) {
            // A drive first found behind a CSMI port is also this physical
            // drive.
            vars[i].PhysicalDriveId = asi.PhysicalDriveId;
            if (CsmiType != 1)
                return FALSE;
            writeLog(QStringLiteral("vars[i].CommandType = CMD_TYPE_CSMI_PHYSICAL_DRIVE"));
            vars[i].CommandType = CMD_TYPE_CSMI_PHYSICAL_DRIVE;
            vars[i].CommandTypeString = commandTypeCode(CMD_TYPE_CSMI_PHYSICAL_DRIVE);
            duplicate = i;
            break;
        }
        // A record that already holds a model from WMI wins over the new one. Otherwise its index
        // is remembered and the search goes on, so with several matches the last one is replaced.
        if (!r.ModelWmi.isEmpty())
            return FALSE;
        duplicate = i;
    }

    // The dots are removed before the number is read, so firmware "3.4.6" and "3.4.6A" both give
    // 346 and halve the temperature factor.
    if (asi.Model.startsWith(QLatin1String("ADATA SSD"))
        && leadingNumber(QString(asi.FirmwareRev).remove(QLatin1Char('.'))) == 346)
        asi.TemperatureMultiplier = 0.5;

    asi.DriveKey = MakeDriveKey(asi.Model, asi.SerialNumber);

    const BYTE *id = asi.IdentifyData;
    const int major = GetAtaMajorVersion(word(id, 80), asi.MajorVersion);
    GetAtaMinorVersion(word(id, 81), asi.MinorVersion);
    const int transferMode = GetTransferMode(word(id, 63), word(id, 76), word(id, 77), word(id, 88),
                                             asi.CurrentTransferMode, asi.MaxTransferMode,
                                             asi.Interface, asi.InterfaceType);
    asi.DetectedPowerOnUnit = DetectPowerOnUnit(asi.Model, asi.FirmwareRev, major, transferMode);
    // Just these two detected units are taken over at this point; for others PowerOnUnit keeps the
    // value it had, while DetectedPowerOnUnit records the finding.
    if (asi.DetectedPowerOnUnit == POWER_ON_UNIT_TEN_MINUTES
        || asi.DetectedPowerOnUnit == POWER_ON_UNIT_HOURS_REBASED)
        asi.PowerOnUnit = asi.DetectedPowerOnUnit;

    // ---- feature bits ----
    if (major >= 3) {
        if (bit(id, 82, 0))
            asi.IsSmartSupported = 1;
        // Word 83 says that the feature exists and the same bit of word 86 that it is switched on.
        // The acoustic management bits further down follow the same pattern.
        if (bit(id, 83, 3)) {
            asi.IsApmSupported = 1;
            asi.IsApmEnabled = bit(id, 86, 3);
        }
    }
    if (major >= 5) {
        if (bit(id, 83, 9)) {
            asi.IsAamSupported = 1;
            asi.IsAamEnabled = bit(id, 86, 9);
        }
        if (bit(id, 83, 10))
            asi.IsLba48Supported = 1;
    }
    if (major >= 6 && bit(id, 76, 8))
        asi.IsNcqSupported = 1;
    if (major >= 7) {
        if (bit(id, 214, 0))
            asi.IsNvCacheSupported = 1;
        if (bit(id, 169, 0))
            asi.IsTrimSupported = 1;
        // The value 1 marks a drive without rotating media, and 1025 to 65534 is a speed in
        // revolutions per minute, such as 7200. Other values, including 0 for not reported, leave
        // both fields alone.
        const WORD rotation = word(id, 217);
        if (rotation == 1) {
            asi.IsSsd = 1;
            asi.RotationRate = 1;
        } else if (rotation >= 1025 && rotation <= 65534) {
            asi.RotationRate = rotation;
        }
        if (bit(id, 78, 8))
            asi.IsDeviceSleepSupported = 1;
    }
    if (asi.Model.toUpper().startsWith(QLatin1String("MAXTOR")) && asi.DetectedPowerOnUnit == POWER_ON_UNIT_MINUTES)
        asi.IsPowerOnUncertain = 1;

    // ---- geometry and sizes ----
    bool repaired = false;
    // The geometry is held to 16383 cylinders, 16 heads and 63 sectors. A value that had to be cut
    // sets repaired, which near the end of the method decides whether the drive is refused.
    ULONGLONG cylinders = word(work, 1), heads = word(work, 3), sectorsPerTrack = word(work, 6);
    if (cylinders > 16383) {
        cylinders = 16383;
        repaired = true;
    }
    if (heads > 16) {
        heads = 16;
        repaired = true;
    }
    if (sectorsPerTrack > 63) {
        sectorsPerTrack = 63;
        repaired = true;
    }
    const DWORD words60 = dword(work, 60);
    const ULONGLONG sectors28 = words60 & 0x0FFFFFFF;
    // Words 100 and 101 give the low 32 bits and word 102 the upper 16 of the 48-bit sector count.
    const ULONGLONG sectors48 = ULONGLONG(dword(work, 100)) | (ULONGLONG(word(work, 102)) << 32);
    ULONGLONG logicalSectorSize = 512;
    const WORD w106 = word(work, 106);
    // Word 106 is valid only when bit 15 is clear and bit 14 is set. Bit 12 then announces a
    // sector length in words 117 and 118, counted in 16-bit words: 2048 there means 4096 bytes.
    // Low bits of 3, eight logical sectors in a physical one, are taken as 512 bytes without
    // looking further.
    if ((w106 & 0xC000) == 0x4000) {
        if ((w106 & 0x000F) == 3) {
            logicalSectorSize = 512;
        } else if (w106 & 0x1000) {
            const DWORD words117 = dword(work, 117);
            logicalSectorSize = (words117 == 256 || words117 == 0) ? 512 : 2 * ULONGLONG(words117);
        }
    }
    const bool forced = words60 == 0x01100003;

    // A zero factor would make the CHS capacity zero, so such a block is refused before any
    // S.M.A.R.T. command is sent.
    if (cylinders == 0 || heads == 0 || sectorsPerTrack == 0)
        return FALSE;

    // Sizes are in units of 1024 * 1024 bytes. The full geometry of 16383 * 16 * 63 sectors gives
    // 8063, and 8014 after the deduction. Deducting only above 1024 keeps the unsigned value from
    // wrapping.
    ULONGLONG chs = cylinders * heads * sectorsPerTrack * 512 / (1024 * 1024);
    if (chs > 1024)
        chs -= 49;
    asi.DiskSizeChs = DWORD(chs);
    asi.NumberOfSectors = cylinders * heads * sectorsPerTrack;
    asi.DiskSizeLba28 = 0;
    // NumberOfSectors starts with the CHS product and is overwritten by the 28-bit and then the
    // 48-bit count, so this order lets the widest usable addressing win. The test for more than 49
    // protects the subtraction.
    if (sectors28 != 0) {
        const ULONGLONG m = sectors28 * 512 / (1024 * 1024);
        if (m > 49) {
            asi.DiskSizeLba28 = DWORD(m - 49);
            asi.NumberOfSectors = sectors28;
        }
    }
    asi.DiskSizeLba48 = 0;
    if (asi.IsLba48Supported) {
        // 48-bit count times a sector size the drive names: up to 81 bits.
        const unsigned __int128 bytes = static_cast<unsigned __int128>(sectors48) * logicalSectorSize;
        // Shifting 81 bits right by 20 leaves at most 61, which fit into 64. For example,
        // 1953525168 sectors of 512 bytes give 953869, stored as 953820.
        const ULONGLONG m = ULONGLONG(bytes >> 20);
        if (m > 49) {
            asi.DiskSizeLba48 = DWORD(m - 49);
            asi.NumberOfSectors = sectors48;
        }
    }
    asi.BufferSize = DWORD(word(id, 21)) * 512;
    if (asi.IsNvCacheSupported)
        asi.NvCacheSize = ULONGLONG(dword(id, 215)) * 512;
    // A count wider than 28 bits in words 60 and 61, or a CHS size below one unit, leaves the
    // total at zero. The sizes per addressing mode are kept even so.
    if (words60 > 0x0FFFFFFF || chs == 0) {
        asi.TotalDiskSize = 0;
        asi.UnallocatedSize = 0;
        asi.DiskSizeMb = 0;
    } else {
        if (asi.DiskSizeLba48 > asi.DiskSizeLba28)
            asi.TotalDiskSize = asi.DiskSizeLba48;
        else if (asi.DiskSizeLba28 > asi.DiskSizeChs)
            asi.TotalDiskSize = asi.DiskSizeLba28;
        else
            asi.TotalDiskSize = asi.DiskSizeChs;
        asi.DiskSizeMb = double(asi.TotalDiskSize);
    }
    // Runs after the total has been chosen, so clearing the 48-bit size here does not change
    // TotalDiskSize.
    if (asi.IsLba48Supported && words60 < 0x0FFFFFFF && asi.DiskSizeLba28 != asi.DiskSizeLba48)
        asi.DiskSizeLba48 = 0;

    // ---- S.M.A.R.T. ----
    if (asi.IsSmartSupported || forced || AdvancedDiskSearch) {
        // A double read: the first read decides, the second only confirms
        // that the drive answers the same attributes twice.
        auto doubleRead = [&](auto read, const char *afterVendorLine) -> bool {
            if (!read(&asi))
                return false;
            DecideSsdVendor(asi);
            if (afterVendorLine)
                writeLog(QLatin1String(afterVendorLine));
            read(&asiCheck);
            if (CheckSmartAttributeCorrect(&asi, &asiCheck))
                asi.IsSmartCorrect = 1;
            return true;
        };
        auto thresholds = [&](auto read) {
            if (read(&asi))
                asi.IsThresholdCorrect = 1;
            // Set even when the threshold read fails, because this lambda runs only after
            // attribute data have been read.
            asi.IsSmartEnabled = 1;
        };
        // A double read with its thresholds; when the two reads did not
        // agree and S.M.A.R.T. could be switched on, all of it once more.
        // The lines are the ones the transport logs on the way, if any.
        struct RetryLines {
            const char *firstAgree = nullptr, *retry = nullptr, *secondAgree = nullptr;
        };
        auto readOrEnableAndRead = [&](auto data, auto limits, auto enable, RetryLines lines = {}) {
            if (doubleRead(data, lines.firstAgree))
                thresholds(limits);
            // The order of the two tests matters: enable sends a command to the drive, and it must
            // not go out once the data are confirmed. It is also tried when the first read failed
            // altogether.
            if (asi.IsSmartCorrect || !enable())
                return;
            if (lines.retry)
                writeLog(QLatin1String(lines.retry));
            if (doubleRead(data, lines.secondAgree))
                thresholds(limits);
        };
        // A drive number of -1 would become 255 here. The cases that address a drive by port and
        // target or by phy do not use this value.
        const BYTE pd = BYTE(physicalDriveId);

        switch (commandType) {
        case CMD_TYPE_PHYSICAL_DRIVE: {
            // Does the work of doubleRead and thresholds for this transport, but with a log line
            // that carries the drive number and is written only when both reads agree.
            auto round = [&](const QString &agreeLine) {
                if (!GetSmartAttributePd(pd, target, &asi))
                    return;
                DecideSsdVendor(asi);
                GetSmartAttributePd(pd, target, &asiCheck);
                if (CheckSmartAttributeCorrect(&asi, &asiCheck)) {
                    writeLog(agreeLine);
                    asi.IsSmartCorrect = 1;
                }
                if (GetSmartThresholdPd(pd, target, &asi))
                    asi.IsThresholdCorrect = 1;
                asi.IsSmartEnabled = 1;
            };
            writeLog(QStringLiteral("GetSmartAttributePd(%1) - 1").arg(physicalDriveId));
            round(QStringLiteral("GetSmartAttributePd(%1) - 1A").arg(physicalDriveId));
            if (!asi.IsSmartCorrect) {
                bool enabled = false;
                // The pass-through command comes first where the system offers it. The older
                // driver request below is sent only if that was not possible or did not succeed.
                if (AtaPassThroughAvailable && AtaPassThroughSmart) {
                    writeLog(QStringLiteral("SendAtaCommandPd - SMART_CONTROL_STATUS (ATA_PASS_THROUGH)"));
                    enabled = SendAtaCommandPd(pd, target, SMART_CMD, ENABLE_SMART, 0, nullptr, 0);
                }
                if (!enabled) {
                    writeLog(QStringLiteral("SendAtaCommandPd - SMART_CONTROL_STATUS"));
                    xport::Handle drive(GetIoCtrlHandle(pd));
                    if (drive.valid()) {
                        // The request goes in without its data byte, but
                        // is built in a structure of its own size.
                        SENDCMDINPARAMS params;
                        std::memset(&params, 0, sizeof(params));
                        params.cBufferSize = 0;
                        xport::fillSmartRegisters(&params.irDriveRegs, ENABLE_SMART, target);
                        params.bDriveNumber = 0;
                        SENDCMDOUTPARAMS out;
                        std::memset(&out, 0, sizeof(out));
                        DWORD returned = 0;
                        enabled = DeviceIoControl(drive.get(), SMART_SEND_DRIVE_COMMAND, &params,
                                                  DWORD(offsetof(SENDCMDINPARAMS, bBuffer)), &out,
                                                  DWORD(offsetof(SENDCMDOUTPARAMS, bBuffer)), &returned, nullptr)
                                  != FALSE;
                    }
                }
                if (enabled) {
                    writeLog(QStringLiteral("GetSmartAttributePd(%1) - 2").arg(physicalDriveId));
                    round(QStringLiteral("GetSmartAttributePd(%1) - 2A").arg(physicalDriveId));
                }
            }
            // Some drivers answer the threshold request with the data block
            // (or neither read wrote anything); such data are not S.M.A.R.T.
            if (std::memcmp(asi.SmartReadData, asi.SmartReadThreshold, 512) == 0
                && asi.VendorId != VendorFamily::Indilinx) {
                // Clearing IsSmartCorrect has effects further down: hours, temperature and status
                // are set to unknown, and the new record can no longer replace an older one. Two
                // buffers that are both still zero end up here as well.
                writeLog(QStringLiteral("asi.SmartReadData == asi.SmartReadThreshold"));
                asi.IsSmartCorrect = 0;
                asi.IsThresholdCorrect = 0;
                asi.IsSmartEnabled = 0;
            }
            break;
        }
        case CMD_TYPE_SCSI_MINIPORT: {
            auto data = [&](DriveSmartInfo *r) { return GetSmartAttributeScsi(scsiPort, scsiTargetId, r); };
            auto limits = [&](DriveSmartInfo *r) { return GetSmartThresholdScsi(scsiPort, scsiTargetId, r); };
            readOrEnableAndRead(data, limits, [&] { return ControlSmartStatusScsi(scsiPort, scsiTargetId, ENABLE_SMART); });
            break;
        }
        case CMD_TYPE_SILICON_IMAGE: {
            writeLog(QStringLiteral("GetSmartAttributeSi(physicalDriveId, &asi)"));
            if (!GetSmartAttributeSi(pd, &asi))
                break;
            DecideSsdVendor(asi);
            writeLog(QStringLiteral("GetSmartAttributeSi(physicalDriveId, &asiCheck)"));
            GetSmartAttributeSi(pd, &asiCheck);
            writeLog(QStringLiteral("CheckSmartAttributeCorrect(&asi, &asiCheck) - 1"));
            if (CheckSmartAttributeCorrect(&asi, &asiCheck)) {
                asi.IsSmartCorrect = 1;
                // asiCheck is filled a third time, now through the physical drive call. Thresholds
                // are requested over that path only if it shows the same attributes as the first
                // one.
                GetSmartAttributePd(pd, 0xA0, &asiCheck);
                writeLog(QStringLiteral("CheckSmartAttributeCorrect(&asi, &asiCheck) - 2"));
                if (CheckSmartAttributeCorrect(&asi, &asiCheck)) {
                    writeLog(QStringLiteral("GetSmartThresholdPd"));
                    GetSmartThresholdPd(pd, 0xA0, &asi);
                    asi.IsThresholdCorrect = 1;
                }
            }
            asi.IsSmartEnabled = 1;
            break;
        }
        case CMD_TYPE_SAT:
        case CMD_TYPE_SUNPLUS:
        case CMD_TYPE_IO_DATA:
        case CMD_TYPE_LOGITEC:
        case CMD_TYPE_PROLIFIC:
        case CMD_TYPE_JMICRON:
        case CMD_TYPE_CYPRESS:
        case CMD_TYPE_SAT_ASM1352R: {
            // Eight bridge types share these calls. The reads get no command type as an argument,
            // but both records carry it in CommandType, which was filled in for asiCheck too.
            auto data = [&](DriveSmartInfo *r) { return GetSmartAttributeSat(pd, target, r); };
            auto limits = [&](DriveSmartInfo *r) { return GetSmartThresholdSat(pd, target, r); };
            writeLog(xport::format(QStringLiteral("GetSmartAttributeSat(%1) - 1 [%2]"),
                                   {QString::number(physicalDriveId), commandTypeCode(commandType)}));
            readOrEnableAndRead(data, limits, [&] { return ControlSmartStatusSat(pd, target, ENABLE_SMART, commandType); },
                                {"GetSmartAttributeSat - 1A", "GetSmartAttributeSat - 2", "GetSmartAttributeSat - 2A"});
            break;
        }
        case CMD_TYPE_CSMI: {
            // Without an address from the caller, the record's own BusAddress is used, so the
            // calls get a valid pointer in either case.
            const BYTE *phy = sasPhyEntity ? sasPhyEntity : asi.BusAddress;
            auto data = [&](DriveSmartInfo *r) { return GetSmartAttributeCsmi(scsiPort, phy, r); };
            auto limits = [&](DriveSmartInfo *r) { return GetSmartThresholdCsmi(scsiPort, phy, r); };
            readOrEnableAndRead(data, limits, [&] { return ControlSmartStatusCsmi(scsiPort, phy, ENABLE_SMART); });
            break;
        }
        case CMD_TYPE_MEGARAID: {
            auto data = [&](DriveSmartInfo *r) { return GetSmartAttributeMegaRAID(scsiPort, scsiTargetId, r); };
            auto limits = [&](DriveSmartInfo *r) { return GetSmartThresholdMegaRAID(scsiPort, scsiTargetId, r); };
            readOrEnableAndRead(data, limits, [&] {
                return SendPassThroughCommandMegaRAID(scsiPort, scsiTargetId, nullptr, 512, kMegaRaidEnableSmart,
                                                      sizeof(kMegaRaidEnableSmart));
            });
            break;
        }
        default:
            // A command type without a case above is refused, though only if the S.M.A.R.T. block
            // was entered at all.
            return FALSE;
        }
    }

    if (asi.VendorId == VendorFamily::SandForce
        && ((asi.Model.startsWith(QLatin1String("OCZ-VERTEX3")) && asi.FirmwareRev.startsWith(QLatin1String("2.02")))
            || (asi.Model.startsWith(QLatin1String("OCZ-VERTEX2")) && asi.FirmwareRev.startsWith(QLatin1String("1.27")))))
        asi.IsThresholdBug = 1;
    if (asi.Model.startsWith(QLatin1String("SSD G2 Series")) && asi.FirmwareRev.startsWith(QLatin1String("3.6.5")))
        asi.IsThresholdBug = 1;

    // A drive without confirmed data stays eligible for the list, but values that an unconfirmed
    // read may have left behind must not be shown. The hours of -1 also keep the offset correction
    // below from applying.
    if (!asi.IsSmartCorrect) {
        asi.DetectedPowerOnHours = -1;
        asi.PowerOnHours = -1;
        asi.PowerOnRawValue = -1;
        asi.PowerOnCount = 0;
        asi.Temperature = -1000;
        asi.DiskStatus = DISK_STATUS_UNKNOWN;
    }

    // Some Intel firmware reports its hours with this offset added.
    if (asi.Model.startsWith(QLatin1String("Intel")) && asi.PowerOnHours > 894803) {
        asi.PowerOnRawValue -= 894803;
        asi.DetectedPowerOnHours -= 894803;
        asi.PowerOnHours -= 894803;
    }

    // A cut geometry is tolerated only in the advanced search and for command types numbered below
    // CMD_TYPE_SAT, so the order of those constants matters here.
    if (repaired && !(AdvancedDiskSearch && commandType < CMD_TYPE_SAT))
        return FALSE;

    // An older record gives way only to one with confirmed data; otherwise it stays and the new
    // one is dropped. The index is still valid because vars has not changed size since the search.
    // The replacement goes to the end of the list, not to the old position.
    if (duplicate >= 0) {
        if (!asi.IsSmartCorrect)
            return FALSE;
        vars.remove(duplicate);
    }
    vars.append(asi);
    return TRUE;
}
