// Vendor counter rules: host writes and reads, NAND writes, erased and
// wear counters, life and (for one family) temperature, derived from the
// vendor-specific attributes once a drive's family is known.
//
// The rules are one table: attribute id, the families it applies to, an
// optional sub-type condition, and the effect. For one attribute at most one
// row matches; entries are walked in block order, so a later entry's write
// replaces an earlier one's.
#include "engine/atasmart.h"

#include <QtEndian>

#include <cstring>
#include <initializer_list>

namespace {

// Turns a drive's raw attribute entries into figures such as host writes, NAND writes and life,
// using rules chosen by drive family. ApplyVendorCounters makes one bit from VendorId, looks up
// each attribute in kRules and hands the matching row's effect to apply, which decodes the raw
// bytes or the current value and stores the result in the same DriveSmartInfo. VendorId,
// VendorSubType, CounterModeFlags and the attribute block must be filled in before the call,
// because they choose both the row and the way its value is read. A field that no matching row
// writes keeps what it held before.
enum class Effect {
    ErasedRaw32,
    LifeB,
    LifeCurrentMinus100,
    WearRaw32LifeCur,
    LifeCur,
    LifeCurrentUnbounded,
    LifeWear230,
    Life231,
    Life233,
    HostReadsRaw32,
    HostWritesRaw32,
    HostWritesShift5,
    HostWritesShift21,
    HostWritesUnit,
    HostWritesRaw32IfS5ElseShift5,
    HostWritesRaw32IfS5ElseShift21,
    HostReadsShift5,
    HostReadsShift21,
    HostReadsUnit,
    HostReadsRaw32IfS5ElseShift5,
    HostReadsRaw32IfS5ElseShift21,
    NandRaw32,
    NandShift5,
    NandShift16,
    NandShift17,
    NandShift21,
    NandShift21IfS1ElseRaw32,
    TemperatureRaw0,
};

// Negative, so it cannot be confused with the sub types 1 to 5 that the rules and unit helpers
// test for.
constexpr int kAnySubType = -1;

struct Rule {
    int id;
    // The mask has 64 bits, so a family number must lie between 0 and 63.
    uint64_t families; // bit n: family n
    int subType;       // kAnySubType or the sub type the row needs
    Effect effect;
};

// Sets one bit per listed family: numbers 3 and 5 give 8 + 32 = 40. A number of 64 or more would
// shift past the mask, which is undefined in C++.
constexpr uint64_t fam(std::initializer_list<int> families)
{
    uint64_t mask = 0;
    for (int f : families)
        mask |= uint64_t(1) << f;
    return mask;
}

using F = VendorFamily;

// Rows that share an id must not share a family, unless their sub types keep them apart, since the
// scan stops at the first match. Different ids may write the same field: for SanDisk both 0xE6 and
// 0xE7 set Life, so the one later in the attribute block decides, even when its result is -1.
const Rule kRules[] = {
    {0x64, fam({F::SandForce}), kAnySubType, Effect::ErasedRaw32},
    {0xA9, fam({F::Realtek, F::SiliconMotion}), kAnySubType, Effect::LifeB},
    {0xA9, fam({F::Kingston}), 4, Effect::LifeB},
    {0xAD, fam({F::Toshiba, F::Kioxia}), kAnySubType, Effect::LifeCurrentMinus100},
    {0xB1, fam({F::Samsung}), kAnySubType, Effect::WearRaw32LifeCur},
    {0xBB, fam({F::Mtron}), kAnySubType, Effect::LifeCur},
    {0xC6, fam({F::OczVector}), kAnySubType, Effect::HostReadsRaw32},
    {0xC7, fam({F::OczVector}), kAnySubType, Effect::HostWritesRaw32},
    {0xC9, fam({F::SanDiskHp, F::SanDiskHpVenus}), kAnySubType, Effect::LifeCurrentUnbounded},
    {0xCA, fam({F::Micron, F::MicronMU03, F::IntelDc}), kAnySubType, Effect::LifeCur},
    {0xD1, fam({F::Indilinx}), kAnySubType, Effect::LifeCur},
    {0xE1, fam({F::Intel}), kAnySubType, Effect::HostWritesShift5},
    {0xE6, fam({F::Wdc, F::SanDisk}), kAnySubType, Effect::LifeWear230},
    {0xE6, fam({F::SanDiskDell, F::SanDiskLenovo}), kAnySubType, Effect::LifeCurrentUnbounded},
    {0xE7,
     fam({F::JMicron, F::SandForce, F::Seagate, F::SanDisk, F::Corsair, F::Kingston, F::Realtek, F::SKhynix,
          F::Ssstc, F::Apacer, F::Phison, F::Maxiotek, F::Ymtc, F::Scy, F::Recadata}),
     kAnySubType, Effect::Life231},
    {0xE8, fam({F::Plextor}), kAnySubType, Effect::LifeCur},
    {0xE8, fam({F::Ocz}), kAnySubType, Effect::HostWritesShift21},
    {0xE9, fam({F::Intel, F::Ocz, F::OczVector, F::SKhynix}), kAnySubType, Effect::Life233},
    {0xE9, fam({F::SanDiskLenovoHelenVenus}), kAnySubType, Effect::LifeCur},
    {0xE9, fam({F::Seagate, F::Wdc, F::Plextor, F::Kingston, F::Ssstc}), kAnySubType, Effect::NandRaw32},
    {0xE9, fam({F::SanDisk, F::SanDiskLenovo}), 5, Effect::NandRaw32},
    {0xE9, fam({F::JMicron}), kAnySubType, Effect::NandShift21},
    {0xE9, fam({F::Maxiotek}), kAnySubType, Effect::NandShift21IfS1ElseRaw32},
    {0xEA, fam({F::Seagate, F::Kingston}), kAnySubType, Effect::NandRaw32},
    {0xEA, fam({F::SKhynix}), 5, Effect::NandRaw32},
    {0xEB, fam({F::IntelDc}), kAnySubType, Effect::HostWritesShift5},
    {0xF1, fam({F::Toshiba}), kAnySubType, Effect::HostWritesRaw32IfS5ElseShift5},
    {0xF1, fam({F::IntelDc}), kAnySubType, Effect::NandShift5},
    {0xF1, fam({F::Intel, F::Plextor, F::Kioxia, F::SiliconMotion}), kAnySubType, Effect::HostWritesShift5},
    {0xF1,
     fam({F::SandForce, F::Seagate, F::Wdc, F::OczVector, F::Corsair, F::Kingston, F::MicronMU03, F::Realtek,
          F::SKhynix, F::Ssstc, F::Phison, F::Marvell, F::Maxiotek, F::Ymtc, F::Scy, F::Recadata, F::SanDiskDell,
          F::SanDiskHp, F::SanDiskHpVenus, F::SanDiskLenovo, F::SanDiskLenovoHelenVenus}),
     kAnySubType, Effect::HostWritesUnit},
    {0xF1, fam({F::Samsung, F::SanDisk}), kAnySubType, Effect::HostWritesRaw32IfS5ElseShift21},
    {0xF1, fam({F::JMicron, F::Apacer}), kAnySubType, Effect::HostWritesShift21},
    {0xF2, fam({F::Toshiba}), kAnySubType, Effect::HostReadsRaw32IfS5ElseShift5},
    {0xF2, fam({F::Intel, F::Plextor, F::SiliconMotion}), kAnySubType, Effect::HostReadsShift5},
    {0xF2,
     fam({F::SandForce, F::Seagate, F::Wdc, F::OczVector, F::Corsair, F::Kingston, F::MicronMU03, F::Realtek,
          F::SKhynix, F::Ssstc, F::Marvell, F::Maxiotek, F::Ymtc, F::Scy, F::Recadata, F::SanDiskDell,
          F::SanDiskHp, F::SanDiskHpVenus, F::SanDiskLenovo, F::SanDiskLenovoHelenVenus}),
     kAnySubType, Effect::HostReadsUnit},
    {0xF2, fam({F::Samsung, F::SanDisk}), kAnySubType, Effect::HostReadsRaw32IfS5ElseShift21},
    {0xF2, fam({F::JMicron}), kAnySubType, Effect::HostReadsShift21},
    {0xF2, fam({F::Micron}), kAnySubType, Effect::LifeCur},
    {0xF3, fam({F::Ymtc}), kAnySubType, Effect::TemperatureRaw0},
    {0xF3, fam({F::Intel}), kAnySubType, Effect::NandShift5},
    {0xF5, fam({F::Micron}), kAnySubType, Effect::NandShift17},
    {0xF5, fam({F::MicronMU03, F::SiliconMotion, F::Scy}), kAnySubType, Effect::NandShift5},
    {0xF5, fam({F::Kingston}), 4, Effect::NandShift5},
    {0xF5, fam({F::Recadata}), kAnySubType, Effect::NandRaw32},
    {0xF6, fam({F::Micron, F::MicronMU03}), kAnySubType, Effect::HostWritesShift21},
    {0xF9, fam({F::Intel, F::Wdc, F::Realtek, F::SanDiskHp, F::SanDiskHpVenus, F::SanDiskLenovoHelenVenus}),
     kAnySubType, Effect::NandRaw32},
    {0xF9, fam({F::SanDisk}), 5, Effect::NandRaw32},
    {0xF9, fam({F::OczVector}), kAnySubType, Effect::NandShift16},
    {0xFA, fam({F::Realtek}), kAnySubType, Effect::NandRaw32},
};

// Reads the raw bytes as a little-endian number, so bytes 01 02 followed by zeros give 0x0201 =
// 513.
uint64_t raw48(const SmartAttribute &a)
{
    // Bytes beyond the raw value must stay zero, otherwise they would become the high bits of the
    // result.
    uchar bytes[8] = {};
    std::memcpy(bytes, a.RawValue, sizeof a.RawValue);
    return qFromLittleEndian<quint64>(bytes);
}

// Takes the first four raw bytes only; whatever the drive keeps in the higher ones does not reach
// the result.
uint64_t raw32(const SmartAttribute &a)
{
    return raw48(a) & 0xFFFFFFFFu;
}

// Every derived counter keeps its low 32 bits.
INT low32(uint64_t v)
{
    return INT(uint32_t(v & 0xFFFFFFFFu));
}

// Scales raw host writes by a power of two that depends on the sub type. Raw 4194304 gives 2 for
// sub type 1, 4096 for 2, 65536 for 3 and 131072 for 4; other sub types keep the low 32 bits
// unscaled.
uint64_t hostUnit(uint64_t raw, int subType)
{
    switch (subType) {
    case 1: return raw >> 21;
    case 2: return raw >> 10;
    case 3: return raw >> 6;
    case 4: return raw >> 5;
    default: return raw & 0xFFFFFFFFu;
    }
}

// Host reads do not count in MiB units: sub type 2 reads 32 raw bits.
uint64_t readUnit(uint64_t raw, int subType)
{
    switch (subType) {
    case 1: return raw >> 21;
    case 3: return raw >> 6;
    case 4: return raw >> 5;
    // Sub type 2 lands here, so raw 4194304 stays 4194304 where hostUnit would give 4096.
    default: return raw & 0xFFFFFFFFu;
    }
}

// Life is a percentage with -1 for an unusable value: 100 stays 100, 101 becomes -1.
int lifeCur(int current)
{
    return current > 100 ? -1 : current;
}

// Picks the source of the life value by flag, and flag 2 wins over flag 1. With a first raw byte
// of 30, flag 2 gives 100 - 30 = 70 and flag 1 gives 30; with neither set the current value is
// used.
int lifeB(const DriveSmartInfo &asi, const SmartAttribute &a)
{
    int v;
    if (asi.CounterModeFlags[2])
        v = 100 - a.RawValue[0];
    else if (asi.CounterModeFlags[1])
        v = a.RawValue[0];
    else
        v = a.CurrentValue;
    // The range check comes after the subtraction, so a raw byte of 130 under flag 2 gives -30 and
    // ends as -1.
    return (v < 0 || v > 100) ? -1 : v;
}

// Carries out one effect without checking family or sub type again; the caller has matched the row
// already.
void apply(DriveSmartInfo &asi, const SmartAttribute &a, Effect effect)
{
    // The shifting effects need the full raw value: 0x100000000 >> 21 is 2048, while its low 32
    // bits alone would give 0.
    const uint64_t raw = raw48(a);
    const int s = asi.VendorSubType;
    switch (effect) {
    case Effect::ErasedRaw32: asi.GBytesErased = low32(raw32(a)); break;
    case Effect::LifeB: asi.Life = lifeB(asi, a); break;
    case Effect::LifeCurrentMinus100: {
        // Maps current values 100 to 200 onto life 0 to 100: 185 gives 85, while 90 gives -10 and
        // is stored as -1.
        const int v = a.CurrentValue - 100;
        asi.Life = (v < 0 || v > 100) ? -1 : v;
        break;
    }
    // One attribute feeds two fields here, wear from the raw value and life from the current
    // value.
    case Effect::WearRaw32LifeCur:
        asi.WearLevelingCount = low32(raw32(a));
        asi.Life = lifeCur(a.CurrentValue);
        break;
    case Effect::LifeCur: asi.Life = lifeCur(a.CurrentValue); break;
    // No upper limit, unlike lifeCur: a current value of 120 is stored as 120.
    case Effect::LifeCurrentUnbounded: asi.Life = a.CurrentValue; break;
    case Effect::LifeWear230: {
        int v;
        // The flags are tested in order of precedence: flag 3 gives no life at all, whatever the
        // others say.
        if (asi.CounterModeFlags[3])
            v = -1;
        else if (asi.CounterModeFlags[4])
            v = 100 - qFromLittleEndian<quint16>(a.RawValue) / 100;
        else if (asi.CounterModeFlags[6] && !asi.CounterModeFlags[5])
            v = a.CurrentValue;
        else
            v = 100 - a.RawValue[1];
        // Only the lower end is limited, which catches a used share above 100 percent; a current
        // value above 100 would pass through.
        asi.Life = v < 0 ? -1 : v;
        break;
    }
    // Flag 0 overrules the choices lifeB makes from flags 1 and 2.
    case Effect::Life231: asi.Life = asi.CounterModeFlags[0] ? -1 : lifeB(asi, a); break;
    case Effect::Life233: {
        // Flag 1 selects the first raw byte as the remaining life. Flag 2, which makes lifeB
        // subtract, has no effect here.
        const int v = asi.CounterModeFlags[1] ? a.RawValue[0] : a.CurrentValue;
        asi.Life = v > 100 ? -1 : v;
        break;
    }
    case Effect::HostReadsRaw32: asi.HostReads = low32(raw32(a)); break;
    case Effect::HostWritesRaw32: asi.HostWrites = low32(raw32(a)); break;
    case Effect::HostWritesShift5: asi.HostWrites = low32(raw >> 5); break;
    case Effect::HostWritesShift21: asi.HostWrites = low32(raw >> 21); break;
    case Effect::HostWritesUnit: asi.HostWrites = low32(hostUnit(raw, s)); break;
    // Sub type 5 stores the count unscaled: raw 640 gives 640 there and 640 / 32 = 20 otherwise.
    case Effect::HostWritesRaw32IfS5ElseShift5: asi.HostWrites = low32(s == 5 ? raw32(a) : raw >> 5); break;
    case Effect::HostWritesRaw32IfS5ElseShift21: asi.HostWrites = low32(s == 5 ? raw32(a) : raw >> 21); break;
    case Effect::HostReadsShift5: asi.HostReads = low32(raw >> 5); break;
    case Effect::HostReadsShift21: asi.HostReads = low32(raw >> 21); break;
    case Effect::HostReadsUnit: asi.HostReads = low32(readUnit(raw, s)); break;
    case Effect::HostReadsRaw32IfS5ElseShift5: asi.HostReads = low32(s == 5 ? raw32(a) : raw >> 5); break;
    case Effect::HostReadsRaw32IfS5ElseShift21: asi.HostReads = low32(s == 5 ? raw32(a) : raw >> 21); break;
    case Effect::NandRaw32: asi.NandWrites = low32(raw32(a)); break;
    case Effect::NandShift5: asi.NandWrites = low32(raw >> 5); break;
    case Effect::NandShift16: asi.NandWrites = low32(raw >> 16); break;
    case Effect::NandShift17: asi.NandWrites = low32(raw >> 17); break;
    case Effect::NandShift21: asi.NandWrites = low32(raw >> 21); break;
    case Effect::NandShift21IfS1ElseRaw32: asi.NandWrites = low32(s == 1 ? raw >> 21 : raw32(a)); break;
    case Effect::TemperatureRaw0:
        // A zero byte counts as no reading and leaves the temperature that was already there.
        if (a.RawValue[0] != 0)
            asi.Temperature = a.RawValue[0];
        // Tests the field rather than the byte, so an earlier temperature of 100 or more is also
        // replaced by -1000.
        if (asi.Temperature >= 100)
            asi.Temperature = -1000;
        break;
    }
}

} // namespace

void CAtaSmart::ApplyVendorCounters(DriveSmartInfo &asi)
{
    const int family = asi.VendorId;
    // The family becomes a shift count below, so it has to be checked first. Outside 0 to 63
    // nothing in asi is changed.
    if (family < 0 || family >= 64)
        return;
    const uint64_t bit = uint64_t(1) << family;
    // The stored count is limited to MaxAttributes before it bounds the walk over the attribute
    // block.
    int count = asi.AttributeCount;
    if (count > MaxAttributes)
        count = MaxAttributes;
    for (int i = 0; i < count; ++i) {
        const SmartAttribute &a = asi.Attribute[i];
        for (const Rule &rule : kRules) {
            // No row has id 0, so an entry with a zero id passes through without effect.
            if (rule.id != a.Id || !(rule.families & bit))
                continue;
            // A wrong sub type skips only this row: SanDisk's 0xE9 counts as NAND writes for sub
            // type 5 and is ignored for the others.
            if (rule.subType != kAnySubType && rule.subType != asi.VendorSubType)
                continue;
            apply(asi, a, rule.effect);
            // Leaves the rule scan only; the outer loop goes on with the next attribute.
            break;
        }
    }
}
