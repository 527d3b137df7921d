// S.M.A.R.T. parsing, the disk status and the power-on hours.
//
// Every loop over a record's attributes is bounded by the 30 slots the
// record has, whatever AttributeCount holds: a record copied from a stale
// or foreign source must not make the engine read past its arrays.
#include "engine/atasmart.h"

#include "app/log.h"

#include <QtEndian>

#include <cstring>

namespace {
// Data and threshold blocks share this layout: entry k starts at byte 2 + 12 * k, so the last of
// the 30 entries ends before byte 362.
constexpr int kBlockEntryOffset = 2;
constexpr int kBlockEntrySize = 12;

// A count of -1 becomes 0 and one of 200 becomes 30, so a loop up to the result stays within the
// record's arrays.
int boundedCount(int count)
{
    if (count < 0)
        return 0;
    return count > CAtaSmart::MaxAttributes ? CAtaSmart::MaxAttributes : count;
}

// Only the lowest four bytes of the raw value are used; the bytes above them are dropped.
DWORD raw32(const SmartAttribute &a)
{
    return qFromLittleEndian<quint32>(a.RawValue);
}

// Raw bytes 2C 01 give 300, for example; higher bytes are ignored.
int raw16(const SmartAttribute &a)
{
    return qFromLittleEndian<quint16>(a.RawValue);
}

// Raw power-on counters at or above this value on drives that count hours
// are rebased counters (some Intel SSDs start from 894803).
constexpr DWORD kRebasedThreshold = 0xDA000;
// The threshold above is 892928, a little below this base. A counter between the two would come
// out negative when rebased, which FillSmartData turns into 0 hours.
constexpr int kPowerOnBase = 894803;

// These ids matter only for hard disks: there, a value below its threshold counts as a failure
// just for an id in this list. On an SSD every id counts.
bool isCriticalId(int id)
{
    return (id >= 1 && id <= 13) || id == 22 || (id >= 187 && id <= 189) || (id >= 191 && id <= 193)
           || (id >= 195 && id <= 209) || id == 211 || id == 212 || (id >= 220 && id <= 228)
           || id == 230 || id == 231 || id == 240 || id == 250 || id == 254;
}

// The attribute that carries the remaining life for a family, as the
// status judges it.
bool isLifeAttribute(int id, const DriveSmartInfo &asi)
{
    // The same id means different things to different makers, so id and family must both match.
    // Attribute 177 is the remaining life for Samsung but not for SandForce, which uses 231. An
    // entry that does not match goes on to the later tests of CheckDiskStatus.
    const int v = asi.VendorId;
    switch (id) {
    case 169:
        return v == VendorFamily::Realtek || v == VendorFamily::SiliconMotion
               || (v == VendorFamily::Kingston && asi.VendorSubType == 4);
    case 173:
        return v == VendorFamily::Kioxia;
    case 177:
        return v == VendorFamily::Samsung;
    case 187:
        return v == VendorFamily::Mtron;
    case 209:
        return v == VendorFamily::Indilinx;
    case 232:
        return v == VendorFamily::Plextor;
    case 202:
        return v == VendorFamily::Micron || v == VendorFamily::MicronMU03 || v == VendorFamily::IntelDc;
    case 231:
        switch (v) {
        case VendorFamily::JMicron:
        case VendorFamily::SandForce:
        case VendorFamily::SanDisk:
        case VendorFamily::Corsair:
        case VendorFamily::Kingston:
        case VendorFamily::Realtek:
        case VendorFamily::SKhynix:
        case VendorFamily::Ssstc:
        case VendorFamily::Apacer:
        case VendorFamily::Maxiotek:
        case VendorFamily::Ymtc:
        case VendorFamily::Scy:
        case VendorFamily::Recadata:
            return true;
        default:
            return false;
        }
    case 233:
        return v == VendorFamily::Intel || v == VendorFamily::Ocz || v == VendorFamily::OczVector
               || v == VendorFamily::SKhynix || v == VendorFamily::SanDiskLenovoHelenVenus;
    default:
        return false;
    }
}

int bounded0to100(int v)
{
    return v < 0 ? 0 : (v > 100 ? 100 : v);
}

bool startsWithVirtualDisk(const QString &model)
{
    return model.startsWith(QLatin1String("Parallels")) || model.startsWith(QLatin1String("VMware"))
           || model.startsWith(QLatin1String("QEMU"));
}
} // namespace

// ------------------------------------------------------------ power-on

DWORD CAtaSmart::ConvertPowerOnValue(DWORD rawValue, int powerOnUnit)
{
    // The divisions drop the remainder: 90 minutes, 180 half minutes or 5400 seconds each give 1
    // hour. An unknown unit gives 0 rather than a guess.
    switch (powerOnUnit) {
    case POWER_ON_UNIT_UNKNOWN:
        return 0;
    case POWER_ON_UNIT_MINUTES:
        return rawValue / 60;
    case POWER_ON_UNIT_HALF_MINUTES:
        return rawValue / 120;
    case POWER_ON_UNIT_SECONDS:
        return rawValue / 3600;
    case POWER_ON_UNIT_TEN_MINUTES:
        return rawValue / 6;
    default: // hours, rebased hours and units this program does not know
        return rawValue;
    }
}

DWORD CAtaSmart::GetPowerOnHours(int index, int powerOnUnit) const
{
    if (index < 0 || index >= vars.size())
        return 0;
    const DriveSmartInfo &record = vars.at(index);
    // No raw counter (NVMe drives count hours themselves; a drive without
    // S.M.A.R.T. data has none): converting the -1 marker by a unit would
    // make up millions of hours, so the hours the record has are kept.
    if (record.PowerOnRawValue < 0)
        return DWORD(record.PowerOnHours);
    // The stored raw value has already been rebased by FillSmartData, so the rebased unit needs no
    // second subtraction here.
    return ConvertPowerOnValue(DWORD(record.PowerOnRawValue), powerOnUnit);
}

// -------------------------------------------------------------- parsing

bool CAtaSmart::FillSmartData(DriveSmartInfo *asi)
{
    asi->AttributeCount = 0;
    int n = 0;
    for (int k = 0; k < MaxAttributes; ++k) {
        // Entries are packed: n advances only after an entry with an id, so an empty one is
        // overwritten by the next. Since n never exceeds k, the slot is always inside the array.
        // Slots can therefore differ from positions in the block, which is why FillSmartThreshold
        // matches by id.
        SmartAttribute &a = asi->Attribute[n];
        std::memcpy(&a, asi->SmartReadData + kBlockEntryOffset + kBlockEntrySize * k, sizeof(a));
        if (a.Id == 0)
            continue;

        switch (a.Id) {
        case 0x09: {
            DWORD value = raw32(a);
            // A counter is rebased when the unit was detected as such, or when it is large and the
            // drive counts hours or has an Intel model. A raw value of 894903 gives 100 hours. The
            // top byte of the four is masked off before the base is subtracted.
            if (asi->DetectedPowerOnUnit == POWER_ON_UNIT_HOURS_REBASED
                || (value >= kRebasedThreshold
                    && (asi->DetectedPowerOnUnit == POWER_ON_UNIT_HOURS
                        || asi->Model.startsWith(QLatin1String("Intel"))))) {
                asi->PowerOnUnit = POWER_ON_UNIT_HOURS_REBASED;
                const int rebased = int(raw32(a) & 0xFFFFFF) - kPowerOnBase;
                value = rebased < 0 ? 0 : DWORD(rebased);
            }
            // A record whose unit in use is still unknown converts by the
            // unit detected from its model; otherwise a drive that counts
            // plain hours (the detected unit the registration does not
            // carry over) would show 0 hours.
            if (asi->PowerOnUnit == POWER_ON_UNIT_UNKNOWN)
                asi->PowerOnUnit = asi->DetectedPowerOnUnit;
            // The value is kept after rebasing but before unit conversion, so GetPowerOnHours can
            // convert it again with another unit.
            asi->PowerOnRawValue = INT(value);
            asi->DetectedPowerOnHours = INT(ConvertPowerOnValue(value, asi->DetectedPowerOnUnit));
            asi->PowerOnHours = INT(ConvertPowerOnValue(value, asi->PowerOnUnit));
            break;
        }
        case 0x0C:
            asi->PowerOnCount = INT(raw32(a));
            break;
        case 0xBE: // airflow temperature
            // A reading outside 1 to 99 leaves the temperature as it was. When 0xC2 follows with a
            // usable reading it replaces this one; when its first raw byte is 0, this one normally
            // stands.
            if (a.RawValue[0] >= 1 && a.RawValue[0] <= 99)
                asi->Temperature = a.RawValue[0];
            break;
        case 0xC2:
            // Older Samsung disks report tenths of a degree in two bytes.
            if (asi->Model.startsWith(QLatin1String("SAMSUNG SV"))
                && (a.RawValue[1] != 0 || a.RawValue[0] > 70)) {
                // Raw bytes 5E 01 are 350 tenths and give 35 degrees. A first byte above 70 with a
                // zero second byte is also read as tenths, so 250 gives 25.
                asi->Temperature = raw16(a) / 10;
            } else if (a.RawValue[0] != 0) {
                if (asi->TemperatureMultiplier >= 1.0)
                    asi->Temperature = a.RawValue[0];
                else
                    asi->Temperature = int(a.RawValue[0] * asi->TemperatureMultiplier);
            }
            // -1000 marks a missing temperature, as in FillNVMeHealthValues, so an implausible
            // reading is not shown as a real one.
            if (asi->Temperature >= 100)
                asi->Temperature = -1000;
            break;
        default:
            break;
        }
        ++n;
    }
    asi->AttributeCount = n;
    return n > 0;
}

bool CAtaSmart::FillSmartThreshold(DriveSmartInfo *asi)
{
    // AttributeCount must already be set, so FillSmartData has to run first; with a count of 0 no
    // threshold of the block is matched.
    const int attributeCount = boundedCount(asi->AttributeCount);
    int count = 0;
    for (int k = 0; k < MaxAttributes; ++k) {
        const BYTE *entry = asi->SmartReadThreshold + kBlockEntryOffset + kBlockEntrySize * k;
        if (entry[0] == 0)
            continue;
        for (int j = 0; j < attributeCount; ++j) {
            if (asi->Attribute[j].Id == entry[0]) {
                // The threshold goes into the slot of the attribute, not its own position in the
                // block, because CheckDiskStatus pairs both arrays by index. There is no break, so
                // each slot with this id receives it.
                std::memcpy(&asi->Threshold[j], entry, sizeof(SmartThreshold));
                ++count;
            }
        }
    }
    // Micron drives may keep the threshold in the attribute entry's last
    // byte and send an empty threshold block.
    if (asi->VendorId == VendorFamily::Micron && count == 0) {
        for (int j = 0; j < MaxAttributes; ++j) {
            if (asi->Attribute[j].Reserved != 0) {
                asi->Threshold[j].Id = asi->Attribute[j].Id;
                asi->Threshold[j].ThresholdValue = asi->Attribute[j].Reserved;
                ++count;
            }
        }
    }
    return count > 0;
}

// Only the ids and their order are compared, not the values, since counters and temperatures may
// change between two reads of a healthy drive. Equal counts are checked first, so one bound fits
// both records.
bool CAtaSmart::CheckSmartAttributeCorrect(const DriveSmartInfo *asi1, const DriveSmartInfo *asi2)
{
    if (asi1->AttributeCount != asi2->AttributeCount) {
        writeLog(QStringLiteral("asi1->AttributeCount != asi2->AttributeCount"));
        return false;
    }
    const int count = boundedCount(asi1->AttributeCount);
    for (int i = 0; i < count; ++i) {
        if (asi1->Attribute[i].Id != asi2->Attribute[i].Id) {
            writeLog(QStringLiteral("asi1->Attribute[i].Id != asi2->Attribute[i].Id"));
            return false;
        }
    }
    return true;
}

// The health log is recast as 15 attributes with ids 1 to 15, where slot k holds id k + 1.
// CheckDiskStatus depends on these places: slot 0 is the critical warning, slot 2 the available
// spare and slot 3 its threshold. The caller must supply 15 slots and at least 182 bytes of log.
void CAtaSmart::FillNVMeSmartData(const BYTE *healthLog, SmartAttribute *attributes)
{
    struct Field {
        int offset;
        int width; // bytes copied into the raw value
    };
    static const Field fields[15] = {
        {0, 1},   {1, 2},   {3, 1},   {4, 1},   {5, 1},   {32, 6},  {48, 6},  {64, 6},
        {80, 6},  {96, 6},  {112, 6}, {128, 6}, {144, 6}, {160, 6}, {176, 6},
    };
    for (int k = 0; k < 15; ++k) {
        SmartAttribute &a = attributes[k];
        // Fields narrower than the raw value leave its upper bytes alone, so the slot is cleared
        // first. Of the 16-byte counters only the low six bytes are kept.
        std::memset(&a, 0, sizeof(a));
        a.Id = BYTE(k + 1);
        std::memcpy(a.RawValue, healthLog + fields[k].offset, size_t(fields[k].width));
    }
}

void CAtaSmart::FillNVMeHealthValues(DriveSmartInfo &asi)
{
    const BYTE *log = asi.SmartReadData;
    auto low64 = [log](int offset) { return qFromLittleEndian<quint64>(log + offset); };

    // The log gives the temperature in Kelvin from byte 1 on: 310 becomes 37 degrees. A 0, or a
    // result above 100, is stored as the missing marker -1000.
    const int kelvin = qFromLittleEndian<quint16>(log + 1);
    const int celsius = kelvin - 273;
    asi.Temperature = (kelvin == 0 || celsius > 100) ? -1000 : celsius;
    // Byte 5 is the percentage of the rated life used, and it may go beyond 100. A value of 3
    // leaves 97, and 120 is held at 0.
    const int life = 100 - log[5];
    asi.Life = life < 0 ? 0 : life;
    // A data unit is 1,000 sectors of 512 bytes: units x 1000 / 2^21 is GB.
    asi.HostReads = INT(uint32_t((low64(32) * 1000u) >> 21));
    // For example, 2097152 units give exactly 1000. Only the low 64 bits of the 128-bit counter
    // take part.
    asi.HostWrites = INT(uint32_t((low64(48) * 1000u) >> 21));
    asi.PowerOnCount = INT(uint32_t(low64(112)));
    asi.DetectedPowerOnHours = asi.PowerOnHours = INT(uint32_t(low64(128)));
    FillNVMeSmartData(log, asi.Attribute);
    asi.AttributeCount = 15;
}

// --------------------------------------------------------------- status

int CAtaSmart::CheckDiskStatus(int index)
{
    if (vars.isEmpty() || index < 0 || index >= vars.size())
        return DISK_STATUS_UNKNOWN;
    DriveSmartInfo &asi = vars[index];

    // NVMe drives are judged by the health log alone and return from this block, so the attribute
    // thresholds and family rules below do not apply to them.
    if (asi.VendorId == VendorFamily::NVMe) {
        if (startsWithVirtualDisk(asi.Model))
            return DISK_STATUS_UNKNOWN;
        if (asi.Attribute[0].RawValue[0] != 0) // critical warning
            return DISK_STATUS_BAD;
        const int spare = asi.Attribute[2].RawValue[0];
        const int limit = asi.Attribute[3].RawValue[0];
        // A spare threshold outside 1 to 100 is ignored. With a limit of 10, a spare of 9 is bad,
        // 10 is caution and 11 passes. A limit of 100 is excepted at equality, because a drive
        // with its full spare would otherwise show caution.
        if (limit >= 1 && limit <= 100) {
            if (spare < limit)
                return DISK_STATUS_BAD;
            if (spare == limit && limit != 100)
                return DISK_STATUS_CAUTION;
        }
        return asi.Life > int(asi.ThresholdOfCautionFF) ? DISK_STATUS_GOOD : DISK_STATUS_CAUTION;
    }

    // A hard disk needs valid thresholds to be judged. An SSD may do without them, since its life
    // attribute can decide.
    if (!asi.IsSmartCorrect || !(asi.IsThresholdCorrect || asi.IsSsd) || asi.IsThresholdBug)
        return DISK_STATUS_UNKNOWN;

    const int count = boundedCount(asi.AttributeCount);
    const int family = asi.VendorId;
    const int lifeLimit = asi.ThresholdOfCautionFF;
    int bad = 0;
    bool caution = false;
    // This stays true until an entry is found that can support a verdict, so a record with nothing
    // to judge by is not reported as good.
    bool unknown = true;

    for (int i = 0; i < count; ++i) {
        const SmartAttribute &a = asi.Attribute[i];
        const int id = a.Id;
        const int current = a.CurrentValue;
        const int raw0 = a.RawValue[0];
        const int raw1 = a.RawValue[1];
        const int thr = asi.Threshold[i].ThresholdValue;

        // Two entries with the same id: the block cannot be trusted.
        for (int j = 0; j < i; ++j) {
            if (asi.Attribute[j].Id != 0 && asi.Attribute[j].Id == a.Id)
                return DISK_STATUS_UNKNOWN;
        }

        // These entries take no part in the threshold test. Attribute 194 is a temperature, not a
        // measure of wear. The SandForce case has a current value of 0, which would fall below any
        // threshold that is set.
        const bool skipThreshold =
            (family == VendorFamily::SandForce && id == 1 && current == 0 && raw0 == 0 && raw1 == 0)
            || (id == 232 && asi.CounterModeFlags[3]) || id == 194 || (asi.IsSsd && asi.IsRawValues8);
        // A threshold of 0 means none is set, and only a value strictly below it fails: with a
        // threshold of 50, 50 passes and 49 counts. The entry still goes through the tests below.
        if (!skipThreshold && thr != 0 && current < thr && (asi.IsSsd || isCriticalId(id)))
            ++bad;

        if (asi.IsSsd && thr != 0)
            unknown = false;

        if (id == 5 || id == 197 || id == 198) {
            // Four raw bytes of FF are treated as no count rather than as a huge number of
            // sectors.
            const bool allSet = a.RawValue[0] == 0xFF && a.RawValue[1] == 0xFF && a.RawValue[2] == 0xFF
                                && a.RawValue[3] == 0xFF;
            if (!allSet) {
                const int limit = id == 5 ? asi.ThresholdOfCaution05
                                          : (id == 197 ? asi.ThresholdOfCautionC5 : asi.ThresholdOfCautionC6);
                // A limit of 0 turns the warning off, and reaching the limit is enough: with a
                // limit of 1, a single sector means caution. SSDs are not warned by these counts.
                if (limit != 0 && raw16(a) >= limit && !asi.IsSsd)
                    caution = true;
            }
            // For a hard disk the threshold test above does not clear unknown, so the mere
            // presence of one of these attributes does, whatever its count.
            if (!asi.IsSsd)
                unknown = false;
            continue;
        }

        if (isLifeAttribute(id, asi)) {
            unknown = false;
            int d;
            if (asi.CounterModeFlags[0])
                d = -1;
            else if (asi.CounterModeFlags[2])
                d = 100 - raw0;
            else if (asi.CounterModeFlags[1])
                d = raw0;
            else
                d = current;
            // Flag 2 means the raw byte counts used life and flag 1 that it counts remaining life,
            // so 30 and 70 respectively both give 70. A used value of 255 gives -155, which is
            // held at 0.
            const int v = bounded0to100(d);
            if (v == 0) {
                bad = 1;
                continue;
            }
            // The drive's threshold is on the scale of the current value, so it is not compared
            // with a life taken from the raw bytes.
            if (!asi.CounterModeFlags[1] && !asi.CounterModeFlags[2] && v < thr) {
                bad = 1;
                continue;
            }
            if (v <= lifeLimit)
                caution = true;
            continue;
        }

        if (id == 230 && (family == VendorFamily::Wdc || family == VendorFamily::SanDisk)) {
            unknown = false;
            // With flag 4 the raw value is used life in hundredths of a percent: 2550 gives 100 -
            // 25 = 75. Otherwise the second raw byte holds the whole percentage, so 12 gives 88.
            const int v = bounded0to100(asi.CounterModeFlags[4] ? 100 - raw16(a) / 100 : 100 - raw1);
            // With this flag the entry makes the drive judgeable but its value does not affect the
            // result.
            if (asi.CounterModeFlags[3])
                continue;
            if (v == 0)
                bad = 1;
            if (v <= lifeLimit)
                caution = true;
            continue;
        }

        if ((id == 230 && (family == VendorFamily::SanDiskDell || family == VendorFamily::SanDiskLenovo))
            || (id == 201 && (family == VendorFamily::SanDiskHp || family == VendorFamily::SanDiskHpVenus))) {
            unknown = false;
            const int v = current > 100 ? 100 : current;
            // The remaining life is written back to the record here, so for these families a
            // status check also updates what the record holds.
            asi.Life = v;
            if (v == 0)
                bad = 1;
            else if (v <= lifeLimit)
                caution = true;
            continue;
        }
    }

    // The order is the ranking: a failed value is reported even when nothing else could be judged,
    // and good is left only for a drive with at least one usable entry and no warning.
    if (bad > 0)
        return DISK_STATUS_BAD;
    if (unknown)
        return DISK_STATUS_UNKNOWN;
    if (caution)
        return DISK_STATUS_CAUTION;
    return DISK_STATUS_GOOD;
}
