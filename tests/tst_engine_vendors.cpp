// Vendor families and their counter rules: which family a drive is given
// from its model, firmware and attribute ids, and what its counters read.
#include "tests/testmain.h"
#include "engine/atasmart.h"
#include "platform/sim/blockbuilder.h"
#include "tests/support/machinefixture.h"

#include <cstring>

namespace {

using Ids = QVector<int>;

// One attribute to plant in a data block. The counters test passes current twice to the block
// builder and raw as it stands. An Attrs list keeps the order in which the entries are planted,
// and several rows depend on that order because a later entry can overwrite a counter set by an
// earlier one.
struct Attr {
    int id;
    int current;
    // Sixty-four bits wide although a SMART raw value has 48, so rows can plant values above 32
    // bits and show where a counter cuts them off.
    quint64 raw;
};
using Attrs = QVector<Attr>;

// Builds a drive record as far as the parsed attribute table and stops there. No family has been
// chosen yet: the caller either runs DecideSsdVendor on the record, or sets VendorId,
// VendorSubType and the flags by hand and runs ApplyVendorCounters. Anything a test wants to set
// by hand has to be set after this call, because each call starts a fresh record.
DriveSmartInfo recordWith(const QString &model, const QString &firmware, bool ssd, const sim::SmartData &data)
{
    DriveSmartInfo asi;
    // Comes before the assignments below, which would otherwise be exposed to the reset. The tests
    // also count on a known start: a counter that no rule touches is expected to read -1.
    asi.setInitialValues();
    asi.Model = model;
    asi.FirmwareRev = firmware;
    asi.IsSsd = ssd;
    // Pinned to one unit so that the records differ just in what the caller passes in. None of the
    // checks here looks at the power-on time.
    asi.DetectedPowerOnUnit = POWER_ON_UNIT_HOURS;
    const QByteArray block = data.bytes();
    // A SMART data sector is 512 bytes, and the block must hold at least that many. The bytes are
    // kept in a named local so that the pointer stays valid for the whole copy.
    std::memcpy(asi.SmartReadData, block.constData(), 512);
    // Takes nothing but the record, so the sector has to be in SmartReadData before this point.
    // Called earlier, it would parse a record without the planted attributes.
    CAtaSmart::FillSmartData(&asi);
    return asi;
}

// Plants the ids in exactly the order given, with normalised values of 100 and a raw value of 0,
// so the ids and their order are what a family can be recognised by. Callers may add further
// attributes or bytes to the result before handing it to recordWith.
sim::SmartData idsBlock(const Ids &ids)
{
    sim::SmartData data;
    for (int id : ids)
        data.attribute(quint8(id), 100, 100, 0);
    return data;
}

// Packs the seven mode flags into one number so that a row can state them in a single column and a
// failure shows them together. Flag n becomes bit n: a record with just CounterModeFlags[4] set
// gives 0b10000. The counters test does the reverse when it spreads its flags column over the
// array.
int flagMask(const DriveSmartInfo &asi)
{
    int mask = 0;
    // The bound of seven matches the loop in the counters test. If the flag array grows, both
    // loops have to follow, or a new flag would go unchecked in one test and unset in the other.
    for (int i = 0; i < 7; ++i)
        if (asi.CounterModeFlags[i])
            mask |= 1 << i;
    return mask;
}

// Sixteen ids, of which the broken variant in family_data repeats the first fourteen, turns the
// fifteenth from 0xAF into 0xB0 and then ends. That is enough to lose the family, so a match has
// to look at least that far.
const Ids kJMicron66x{0x01, 0x02, 0x03, 0x05, 0x07, 0x08, 0x09, 0x0A, 0x0C, 0xA7, 0xA8, 0xA9, 0xAA, 0xAD, 0xAF, 0xB1};
const Ids kJMicron61x{0x01, 0x02, 0x03, 0x05, 0x07, 0x08, 0x09, 0x0A, 0x0C, 0xA8, 0xAF, 0xC0, 0xC2};
// Not in ascending order: 0x0C stands before 0x09. The list must not be sorted, since idsBlock
// plants the ids as they stand here.
const Ids kJMicron60x{0x0C, 0x09, 0xC2, 0xE5, 0xE8, 0xE9};
const Ids kIndilinx{0x01, 0x09, 0x0C, 0xB8, 0xC3, 0xC4};
// Longer than what the broken variant needs: that one changes the seventh id, 0xAA to 0xAB, and
// the family is gone. The hard disk row uses this same list to show that a matching signature
// means nothing on a drive not taken for solid-state.
const Ids kSandForce{0x01, 0x05, 0x09, 0x0C, 0x0D, 0x64, 0xAA, 0xAB, 0xAC, 0xB1};
const Ids kSandForce2{0x01, 0x05, 0x09, 0x0C, 0xAB, 0xAC, 0xAE, 0xB1};
// The broken variant keeps the first six ids and has 0xB7 where 0xB6 stands here in seventh place.
// The ids from 0xB7 onwards are therefore not what that row tests.
const Ids kSamsung860{0x05, 0x09, 0x0C, 0xB1, 0xB3, 0xB5, 0xB6, 0xB7, 0xBB, 0xBE, 0xC3, 0xC7, 0xEB, 0xF1};
// Matching this list gives sub type 5 along with the Samsung family, whereas the other Samsung
// rows expect sub type 0. The last id counts: raising 0xB4 by one makes the drive generic.
const Ids kSamsungFirst{0x05, 0x09, 0x0C, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xB2, 0xB4};
// All fifteen ids take part up to the last one: with 0xBB raised to 0xBC the same model text,
// IRONWOLF 125, ends in the generic family.
const Ids kIronWolf{0x01, 0x05, 0x09, 0x0C, 0x64, 0x66, 0x67, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xB1, 0xB7, 0xBB};
const Ids kRealtek{0x01, 0x05, 0x09, 0x0C, 0xA1, 0xA2, 0xA3, 0xA4, 0xA6, 0xA7, 0xE7, 0xF1};
// The broken variant changes the eleventh id, 0xA7, to 0xA8 and leaves out the rest, so the two
// ids after 0xA7 are not what the row tests.
const Ids kSiliconMotion{0x01, 0x05, 0x09, 0x0C, 0xA0, 0xA1, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9};
// Also planted by the Transcend test, where it serves as the family a drive falls through to when
// its mark is not recognised. The broken variant changes the eleventh id, 0xF1, to 0xF2.
const Ids kPhison{0x01, 0x09, 0x0C, 0xA8, 0xAA, 0xAD, 0xC0, 0xC2, 0xDA, 0xE7, 0xF1, 0xF2};
const Ids kMarvell{0x05, 0x09, 0x0C, 0xA1, 0xA4, 0xA5, 0xA6, 0xA7, 0xF1};
const Ids kMaxiotek{0x05, 0x09, 0x0C, 0xA7, 0xA8, 0xA9};
// Three ids that match none of the signatures tested here. A row with this list is therefore
// decided by model and firmware alone, and one whose texts are not recognised either ends as
// generic solid-state or as a hard disk.
const Ids kPlain{0x01, 0x09, 0x0C};

} // namespace

// Needed for addColumn and QFETCH to carry an Attrs value through QVariant. Ids needs no such line
// because Qt registers a vector of int by itself, but Attr is a type Qt does not know. The macro
// specialises a Qt template and so has to stand at global scope, outside the unnamed namespace
// above.
Q_DECLARE_METATYPE(Attrs)

class TestEngineVendors : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this slot once, before the first test function, so the simulated machine is in
    // place before any record is built.
    void initTestCase()
    {
        pelorintest::useMachine(pelorintest::minimalMachine());
    }

    // ------------------------------------------------------ the decision

    void family_data()
    {
        // The first four columns are the drive as it goes in and the last five are what the
        // decision must have written into the record. Each row streams its values in this order
        // and with these exact types, which is why the family enumerators are wrapped in int.
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("firmware");
        // The value of IsSsd before the decision, not an expected result. Rows with false show
        // whether the name alone turns the drive into solid-state; family() checks the flag
        // afterwards against the family.
        QTest::addColumn<bool>("ssd");
        QTest::addColumn<Ids>("ids");
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("subType");
        QTest::addColumn<int>("flags"); // bit n: CounterModeFlags[n]

        using F = VendorFamily;
        // Hard disks: no step after the first is tried, whatever the ids.
        QTest::newRow("hard disk") << "ST1000DM003-1CH162" << "CC47" << false << kSandForce << int(F::General)
                                   << "Smart" << "" << 0 << 0;
        // Solid-state by name alone.
        QTest::newRow("ssd by name, generic") << "KAVRO KS600 SSD 512GB" << "K1.0.3" << false << kPlain
                                              << int(F::Ssd) << "SmartSsd" << "" << 0 << 0;
        // The generic family can still carry a sub type: this prefix gives 1 where other generic
        // drives have 0. With the same text further inside the model, a row near the end expects 0
        // again.
        QTest::newRow("generic ADATA SP580") << "ADATA SP580" << "V1.0" << true << kPlain << int(F::Ssd)
                                             << "SmartSsd" << "" << 1 << 0;
        // Starts with ST like the Seagate models below, yet has to end generic. It also goes in
        // with IsSsd false, so the longer prefix STT_FTM is what makes it solid-state.
        QTest::newRow("STT is not Seagate") << "STT_FTM28GX25H" << "1916" << false << kPlain << int(F::Ssd)
                                            << "SmartSsd" << "" << 0 << 0;
        // The rule needs 0xBB to be the sole attribute. The row with 0x09 planted after it expects
        // the generic family.
        QTest::newRow("Mtron by its only attribute") << "FLASH DRIVE 32G" << "0.19" << true << Ids{0xBB}
                                                     << int(F::Mtron) << "SmartMtron" << "mt" << 0 << 0;
        QTest::newRow("Mtron by name") << "MTRON MSD-SATA3025" << "0.19" << true << kPlain << int(F::Mtron)
                                       << "SmartMtron" << "mt" << 0 << 0;
        QTest::newRow("Indilinx") << "FLASH 64G" << "1.0" << true << kIndilinx << int(F::Indilinx)
                                  << "SmartIndilinx" << "ix" << 0 << 0;
        QTest::newRow("JMicron 66x, not SandForce") << "FLASH 128G" << "1.0" << true << kJMicron66x
                                                    << int(F::JMicron) << "SmartJMicron66x" << "jm" << 0 << 0;
        // ADATA names spread over several families: this prefix leads to JMicron, SX950 to Silicon
        // Motion and SP580 stays generic with sub type 1. A rule on the bare maker's name would
        // break two of the three.
        QTest::newRow("JMicron 66x by name") << "ADATA SU700" << "B170" << true << kPlain << int(F::JMicron)
                                             << "SmartJMicron66x" << "jm" << 0 << 0;
        QTest::newRow("JMicron 61x") << "FLASH 256G" << "1.0" << true << kJMicron61x << int(F::JMicron)
                                     << "SmartJMicron61x" << "jm" << 0 << 0;
        QTest::newRow("JMicron 60x") << "FLASH 16G" << "1.0" << true << kJMicron60x << int(F::JMicron)
                                     << "SmartJMicron60x" << "jm" << 0 << 0;
        QTest::newRow("Intel") << "INTEL SSDSC2BB240G4" << "D2010355" << true << kPlain << int(F::Intel)
                               << "SmartIntel" << "il" << 0 << 0;
        QTest::newRow("Solidigm") << "Solidigm SSDSC2KB480GZ" << "7CV10111" << true << kPlain << int(F::Intel)
                                  << "SmartIntel" << "il" << 0 << 0;
        // Differs from plain Intel by the text SSDSCKHB in the model. A later row with SSDSCKHA,
        // one letter away, stays with plain Intel. The split matters because the two families read
        // attribute 0xF1 differently: host writes for one, NAND writes for the other.
        QTest::newRow("Intel DC") << "INTEL SSDSCKHB120G4" << "D2010370" << true << kPlain << int(F::IntelDc)
                                  << "SmartIntelDc" << "id" << 0 << 0;
        // Name and signature both point to Samsung here, and sub type 5 shows that the signature
        // is still examined when the name would do. Sub type 5 makes the host counters read as
        // plain GB instead of sectors.
        QTest::newRow("Samsung by name and first signature") << "SAMSUNG MZ7LN256HCHP" << "EMT0100Q" << true
                                                             << kSamsungFirst << int(F::Samsung) << "SmartSamsung"
                                                             << "sg" << 5 << 0;
        // The name rule wants capitals, so this drive is claimed by its ids. The next row has the
        // same spelling without the ids and falls to the generic family.
        QTest::newRow("Samsung mixed case by signature") << "Samsung SSD 860 EVO 500GB" << "RVT01B6Q" << true
                                                         << kSamsung860 << int(F::Samsung) << "SmartSamsung"
                                                         << "sg" << 0 << 0;
        QTest::newRow("Samsung mixed case, other ids") << "Samsung SSD 850" << "EXM0" << true << kPlain
                                                       << int(F::Ssd) << "SmartSsd" << "" << 0 << 0;
        // Sub type 1 makes the host counters read as sectors, whereas the Crucial models below get
        // 4, the 32 MiB unit. Both are the same family, so a model put in the wrong group would
        // show wrong totals by a factor of 65536.
        QTest::newRow("Micron MU03 by prefix") << "Micron_M500_MTFDDAK240MAV" << "MU03" << true << kPlain
                                               << int(F::MicronMU03) << "SmartMicronMU03" << "m2" << 1 << 0;
        QTest::newRow("Crucial MX500") << "CT500MX500SSD1" << "M3CR023" << true << kPlain << int(F::MicronMU03)
                                       << "SmartMicronMU03" << "m2" << 4 << 0;
        // The same model as in the row above: the firmware text MU01 alone moves it from the MU03
        // family to plain Micron. That changes the counters too, since plain Micron takes no host
        // writes from 0xF1.
        QTest::newRow("Crucial MX500 firmware MU01") << "CT500MX500SSD1" << "MU01" << true << kPlain
                                                     << int(F::Micron) << "SmartMicron" << "mi" << 0 << 0;
        QTest::newRow("Micron") << "C300-CTFDDAC128MAG" << "0006" << true << kPlain << int(F::Micron)
                                << "SmartMicron" << "mi" << 0 << 0;
        QTest::newRow("SandForce by name") << "SandForce 1st Ed." << "320A13F0" << true << kPlain
                                           << int(F::SandForce) << "SmartSandForce" << "sf" << 0 << 0;
        // The name would fit the Corsair family, as it does for the Neutron further down. The
        // SandForce signature has to be tried first, or this drive would never reach the family of
        // its controller.
        QTest::newRow("Corsair with SandForce ids") << "Corsair Force GT" << "1.3.3" << true << kSandForce2
                                                    << int(F::SandForce) << "SmartSandForce" << "sf" << 0 << 0;
        QTest::newRow("Ocz Trion") << "OCZ-TRION100" << "SAFM11.2" << true << kPlain << int(F::Ocz) << "SmartOcz"
                                   << "oz" << 0 << 0;
        QTest::newRow("Ocz Vector") << "OCZ-VECTOR150" << "1.2" << true << kPlain << int(F::OczVector)
                                    << "SmartOczVector" << "oz" << 0 << 0;
        QTest::newRow("Panasonic as Ocz Vector") << "PANASONIC RP-SSB240GAK" << "1.0" << true << kPlain
                                                 << int(F::OczVector) << "SmartOczVector" << "oz" << 0 << 0;
        // Flag 1 goes with most Seagate rows and makes the remaining life come from the lowest raw
        // byte of 0xE7. The HM, FP and IronWolf rows expect it clear, so their life is the
        // normalised value.
        QTest::newRow("Seagate BarraCuda") << "Seagate BarraCuda SSD ZA500CM10002" << "STAS1024" << true << kPlain
                                           << int(F::Seagate) << "SmartSeagateBarraCuda" << "st" << 5 << 0b10;
        QTest::newRow("Seagate ZA") << "ZA480NM10001" << "SF44011J" << true << kPlain << int(F::Seagate)
                                    << "SmartSeagate" << "st" << 5 << 0b10;
        QTest::newRow("Seagate HM") << "ST240HM000-1G5152" << "STS1" << true << kPlain << int(F::Seagate)
                                    << "SmartSeagate" << "st" << 5 << 0;
        // The model text does not decide here. With the last id altered, the same name ends in the
        // generic family.
        QTest::newRow("Seagate IronWolf ids") << "IRONWOLF 125" << "SU3SC011" << true << kIronWolf
                                              << int(F::Seagate) << "SmartSeagateIronWolf" << "st" << 5 << 0;
        QTest::newRow("Wdc") << "WDC WDS500G2B0A-00SM50" << "X61130WD" << true << kPlain << int(F::Wdc)
                             << "SmartWdc" << "wd" << 5 << 0;
        // SA530 changes the sub type from 5 to 3, so host counters are read in units of 16 MiB, 64
        // to the GB, instead of as GB.
        QTest::newRow("Wdc SA530") << "WD Blue SA530 SSD" << "X61130WD" << true << kPlain << int(F::Wdc)
                                   << "SmartWdc" << "wd" << 3 << 0;
        QTest::newRow("Plextor") << "PLEXTOR PX-256M5Pro" << "1.02" << true << kPlain << int(F::Plextor)
                                 << "SmartPlextor" << "px" << 0 << 0;
        QTest::newRow("Liteon as Plextor") << "LITEON IT LMT-256M6M" << "DM8110C" << true << kPlain
                                           << int(F::Plextor) << "SmartPlextor" << "px" << 0 << 0;
        // TR200 is one of the Toshiba models with sub type 4, where 32 raw units make one GB. The
        // next row, a model outside that group, gets 5 and its raw number is taken as GB.
        QTest::newRow("Toshiba") << "Toshiba TR200" << "SBFA12.2" << true << kPlain << int(F::Toshiba)
                                 << "SmartToshiba" << "to" << 4 << 0;
        QTest::newRow("Toshiba other model") << "Toshiba Q300" << "SAFM11.2" << true << kPlain << int(F::Toshiba)
                                             << "SmartToshiba" << "to" << 5 << 0;
        QTest::newRow("TOSHIBA in capitals is not Toshiba") << "TOSHIBA THNSNJ256GCSU" << "JURA0101" << true
                                                            << kPlain << int(F::Ssd) << "SmartSsd" << "" << 0 << 0;
        QTest::newRow("Corsair") << "Corsair Neutron GTX" << "M311" << true << kPlain << int(F::Corsair)
                                 << "SmartCorsair" << "co" << 0 << 0;
        QTest::newRow("Kingston") << "KINGSTON SUV300S37A240G" << "505ABBF0" << true << kPlain << int(F::Kingston)
                                  << "SmartKingston" << "ki" << 5 << 0;
        // One model, three outcomes by firmware: this ordinary one sets flag 1, life from the raw
        // byte. SBFK62C3 sets flag 0, which suppresses the life figure, and 03070009 sets neither,
        // leaving the normalised value. Both firmware texts have to stand at the start, as two
        // later rows show.
        QTest::newRow("Kingston SA400") << "KINGSTON SA400S37240G" << "SBFK71E0" << true << kPlain
                                        << int(F::Kingston) << "SmartKingstonSA400" << "ki" << 5 << 0b10;
        QTest::newRow("Kingston SA400 SBFK62C3") << "KINGSTON SA400S37240G" << "SBFK62C3" << true << kPlain
                                                 << int(F::Kingston) << "SmartKingstonSA400" << "ki" << 5 << 0b1;
        QTest::newRow("Kingston SA400 03070009") << "KINGSTON SA400S37240G" << "03070009" << true << kPlain
                                                 << int(F::Kingston) << "SmartKingstonSA400" << "ki" << 5 << 0;
        QTest::newRow("Kingston KC600") << "KINGSTON SKC600512G" << "S4500105" << true << kPlain
                                        << int(F::Kingston) << "SmartKingstonKC600" << "ki" << 4 << 0;
        QTest::newRow("Kingston DC500") << "KINGSTON SEDC500M960G" << "SCEKJ2.3" << true << kPlain
                                        << int(F::Kingston) << "SmartKingstonDC500" << "ki" << 5 << 0;
        QTest::newRow("Kingston SUV500") << "KINGSTON SUV500240G" << "003056RI" << true << kPlain
                                         << int(F::Kingston) << "SmartKingstonSuv" << "ki" << 5 << 0;
        QTest::newRow("SanDisk SDSSDP") << "SanDisk SDSSDP064G" << "2.0.0" << true << kPlain << int(F::SanDisk)
                                        << "SmartSanDisk" << "sd" << 1 << 0b10000;
        // X600 gives sub type 1 only together with 2280. The next row drops 2280 and a later one
        // drops X600, and both get 5. The key stays SmartSanDiskGb in these cases, so the key does
        // not tell the unit of the counters: sub type 1 still means sectors.
        QTest::newRow("SanDisk X600 2280") << "SanDisk X600 2280 SATA SSD" << "X6101000" << true << kPlain
                                           << int(F::SanDisk) << "SmartSanDiskGb" << "sd" << 1 << 0b100000;
        QTest::newRow("SanDisk X600 without 2280") << "SanDisk X600 M.2" << "X6101000" << true << kPlain
                                                   << int(F::SanDisk) << "SmartSanDiskGb" << "sd" << 5 << 0b100000;
        // Flag 3 marks a drive whose wear attribute 0xE6 must not be turned into a life figure.
        // The SDSSDP row above sets flag 4 instead, where the wear is counted in hundredths of a
        // percent.
        QTest::newRow("SanDisk pSSD") << "SanDisk pSSD 16GB" << "1.0" << true << kPlain << int(F::SanDisk)
                                      << "SmartSanDisk" << "sd" << 1 << 0b1000;
        QTest::newRow("SanDisk iSSD P4") << "SanDisk iSSD P4 16GB" << "1.0" << true << kPlain << int(F::SanDisk)
                                         << "SmartSanDiskGb" << "sd" << 1 << 0;
        // The text 1006 leads to the HP families, and 8U elsewhere in the model picks the Venus
        // variant in the next row. G1001 does the same for Lenovo, where 6S, 7S or 8U picks Helen
        // Venus. These families have an empty vendor code, in line with the vendorCodeTable test.
        QTest::newRow("SanDisk HP") << "SanDisk SD9SN8W-256G-1006" << "X6107000" << true << kPlain
                                    << int(F::SanDiskHp) << "SmartSanDiskHp" << "" << 3 << 0;
        QTest::newRow("SanDisk HP Venus") << "SanDisk SD8SN8U-256G-1006" << "X6107000" << true << kPlain
                                          << int(F::SanDiskHpVenus) << "SmartSanDiskHpVenus" << "" << 3 << 0;
        QTest::newRow("SanDisk Lenovo") << "SanDisk SD9SB8W-256G-G1001" << "X6101000" << true << kPlain
                                        << int(F::SanDiskLenovo) << "SmartSanDiskLenovo" << "" << 5 << 0b1000000;
        QTest::newRow("SanDisk Lenovo Helen Venus") << "SanDisk SD8SB8U-256G-G1001" << "X6101000" << true << kPlain
                                                    << int(F::SanDiskLenovoHelenVenus)
                                                    << "SmartSanDiskLenovoHelenVenus" << "" << 5 << 0b1000000;
        // A text at position 0 is not counted, so 1006 is passed over here and G1001 decides. A
        // search that took position 0 for a hit would give the HP family.
        QTest::newRow("1006 at the start does not count") << "1006 SanDisk G1001" << "1.0" << true << kPlain
                                                          << int(F::SanDiskLenovo) << "SmartSanDiskLenovo" << ""
                                                          << 5 << 0b1000000;
        QTest::newRow("SanDisk Dell") << "SanDisk SD7SB6S-128G-G1012" << "X2180306" << true << kPlain
                                      << int(F::SanDiskDell) << "SmartSanDiskDell" << "" << 5 << 0;
        QTest::newRow("Realtek") << "FLASH 512G" << "1.0" << true << kRealtek << int(F::Realtek) << "SmartRealtek"
                                 << "re" << 5 << 0;
        // Flag 1 takes life from the raw byte. The TND row after it sets flag 2, where the raw
        // byte counts life already used and is subtracted from 100. Mixing them up would show a
        // new drive as worn out.
        QTest::newRow("SK hynix SC311") << "SK hynix SC311 SATA 256GB" << "70000P10" << true << kPlain
                                        << int(F::SKhynix) << "SmartSKhynix" << "sk" << 1 << 0b10;
        QTest::newRow("SK hynix HFS TND") << "HFS256G39TND-N210A" << "30001P10" << true << kPlain
                                          << int(F::SKhynix) << "SmartSKhynix" << "sk" << 5 << 0b100;
        // The vendor code ki is shared with Kingston, as re is by Realtek and Recadata below. A
        // code therefore does not identify a family; VendorId does.
        QTest::newRow("Kioxia") << "KIOXIA EXCERIA SATA SSD" << "ECFA11.3" << true << kPlain << int(F::Kioxia)
                                << "SmartKioxia" << "ki" << 4 << 0;
        QTest::newRow("Ssstc") << "CV8-8E128-11 SATA" << "CZJR0101" << true << kPlain << int(F::Ssstc)
                               << "SmartSsstc" << "ss" << 0 << 0;
        QTest::newRow("Silicon Motion") << "FLASH 240G" << "1.0" << true << kSiliconMotion << int(F::SiliconMotion)
                                        << "SmartSiliconMotion" << "sm" << 5 << 0b10;
        // The same ids as in the row before, but the WT200 prefix leaves flag 1 clear, so life
        // comes from the normalised value of 0xA9 and not from its raw byte.
        QTest::newRow("Silicon Motion, normalised life") << "WT200 128GB" << "1.0" << true << kSiliconMotion
                                                         << int(F::SiliconMotion) << "SmartSiliconMotion" << "sm"
                                                         << 5 << 0;
        QTest::newRow("ADATA SX950 as Silicon Motion") << "ADATA SX950" << "Q0922FS" << true << kPlain
                                                       << int(F::SiliconMotion) << "SmartSiliconMotion" << "sm" << 5
                                                       << 0b10;
        // Firmware starting with S9 gives sub type 2, under which 0xF1 counts MiB. The next row
        // has the same ids with other firmware and gets 5, where the raw number is GB. Read the
        // wrong way, host writes would be off by a factor of 1024.
        QTest::newRow("Phison S9") << "FLASH 120G" << "S9FM02.0" << true << kPhison << int(F::Phison)
                                   << "SmartPhison" << "ph" << 2 << 0b10;
        QTest::newRow("Phison") << "FLASH 480G" << "SBFM61.3" << true << kPhison << int(F::Phison) << "SmartPhison"
                                << "ph" << 5 << 0b10;
        QTest::newRow("Marvell") << "FLASH 1TB" << "1.0" << true << kMarvell << int(F::Marvell) << "SmartMarvell"
                                 << "ma" << 5 << 0;
        // The sub type becomes 4 when the Lexar name and firmware starting with SN come together.
        // Later rows show that Lexar in mixed case works as well, and that SN further inside the
        // firmware does not.
        QTest::newRow("Marvell, Lexar firmware SN") << "LEXAR NS100 512GB" << "SN12345" << true << kMarvell
                                                    << int(F::Marvell) << "SmartMarvell" << "ma" << 4 << 0;
        QTest::newRow("Maxiotek by name") << "MAXIO SSD 512GB" << "1.0" << true << kPlain << int(F::Maxiotek)
                                          << "SmartMaxiotek" << "mk" << 5 << 0;
        // CUSO selects sub type 1, so the NAND counter in 0xE9 is read as sectors. With 5, as for
        // MAXIO, or with 4, the 32 raw bits are taken as GB.
        QTest::newRow("Maxiotek CUSO") << "CUSO C5S-EVO 512G" << "1.0" << true << kPlain << int(F::Maxiotek)
                                       << "SmartMaxiotek" << "mk" << 1 << 0;
        QTest::newRow("Maxiotek by signature keeps sub type") << "FLASH 2TB" << "1.0" << true << kMaxiotek
                                                              << int(F::Maxiotek) << "SmartMaxiotek" << "mk" << 5
                                                              << 0;
        QTest::newRow("Apacer") << "Apacer AS340 240GB" << "1.0" << true << kPlain << int(F::Apacer)
                                << "SmartApacer" << "ap" << 1 << 0b10;
        QTest::newRow("Apacer by firmware") << "FLASH 60G" << "AP612PE0" << true << kPlain << int(F::Apacer)
                                            << "SmartApacer" << "ap" << 1 << 0b10;
        QTest::newRow("Ymtc") << "ZHITAI SC001 XT 512GB" << "ZTA09139" << true << kPlain << int(F::Ymtc)
                              << "SmartYmtc" << "ym" << 1 << 0;
        QTest::newRow("Scy") << "SCY S6 512GB" << "1.0" << true << kPlain << int(F::Scy) << "SmartScy" << "sc" << 4
                             << 0;
        QTest::newRow("Recadata") << "RECADATA RS100" << "1.0" << true << kPlain << int(F::Recadata)
                                  << "SmartRecadata" << "re" << 5 << 0;
        // Every text, prefix and signature of the chain: each row is claimed
        // through one of them alone, and the row after it shows where the
        // same drive goes when the text stands elsewhere or in another case.
        const auto add = [](const char *tag, const char *model, const char *firmware, bool ssd, const Ids &ids,
                            int family, const char *key, const char *code, int subType, int flags) {
            QTest::newRow(tag) << QString::fromLatin1(model) << QString::fromLatin1(firmware) << ssd << ids << family
                               << QString::fromLatin1(key) << QString::fromLatin1(code) << subType << flags;
        };
        // For drives that must fall through to the generic family although IsSsd goes in true. The
        // flags argument exists for the few rows where a step writes a counter flag and then does
        // not claim the drive, so the flag stays behind on a generic record.
        const auto generic = [&add](const char *tag, const char *model, const char *firmware, const Ids &ids,
                                    int flags = 0) {
            add(tag, model, firmware, true, ids, F::Ssd, "SmartSsd", "", 0, flags);
        };
        // The counterpart for names that must not pass for solid-state. IsSsd goes in false, and
        // the expected key, empty code and zero sub type and flags are those of a hard disk.
        const auto notSsd = [&add](const char *tag, const char *model) {
            add(tag, model, "1.0", false, kPlain, F::General, "Smart", "", 0, 0);
        };
        // Takes the list by value so that the shared constant stays intact. The length is kept and
        // one id raised by one, for example 0xA9 to 0xAA in kMaxiotek. This proves something only
        // when the last id belongs to the signature; for lists with extra ids at the end, such as
        // kRealtek, the broken version is written out by hand.
        const auto lastIdChanged = [](Ids ids) {
            ids.last() = ids.last() + 1;
            return ids;
        };

        // Goes in with IsSsd false. The OCZ prefix first makes it solid-state, and the later steps
        // then put it in the vendor family, so both stages of the decision are crossed.
        add("solid-state by OCZ prefix", "OCZ-AGILITY3", "2.15", false, kPlain, F::OczVector, "SmartOczVector",
            "oz", 0, 0);
        add("solid-state by SPCC prefix", "SPCC M.2 256GB", "1.0", false, kPlain, F::Ssd, "SmartSsd", "", 0, 0);
        add("solid-state by PATRIOT prefix", "PATRIOT P200 256GB", "1.0", false, kPlain, F::Ssd, "SmartSsd", "", 0,
            0);
        add("solid-state by Solid", "XYZ Solid 128", "1.0", false, kPlain, F::Ssd, "SmartSsd", "", 0, 0);
        add("solid-state by SiliconHardDisk", "SiliconHardDisk 64", "1.0", false, kPlain, F::Ssd, "SmartSsd", "", 0,
            0);
        add("solid-state by PHOTOFAST prefix", "PHOTOFAST G-MONSTER", "1.0", false, kPlain, F::Ssd, "SmartSsd", "",
            0, 0);
        add("solid-state by Super Talent prefix", "Super Talent UltraDrive", "1.0", false, kPlain, F::Ssd,
            "SmartSsd", "", 0, 0);
        notSsd("PATRIOT not at the start", "X PATRIOT P200");
        // Recognising solid-state by name is case-sensitive here, but the later OCZ family step is
        // not: ocz-trion100 and ocz-vertex4 are claimed further down because those rows go in with
        // IsSsd already true.
        notSsd("OCZ in other case", "ocz-agility3");
        notSsd("Solid in other case", "XYZ solid 128");
        notSsd("ssd in other case", "KAVRO ssd 128");
        notSsd("STT_FTM not at the start", "X STT_FTM28GX25H");

        // The SanDisk rule wants the mixed-case spelling, the reverse of Samsung, Kingston and
        // Plextor, whose names count in capitals. Comparing without regard to case would move rows
        // like this one out of the generic family.
        generic("SanDisk in capitals is not SanDisk", "SANDISK SDSSDA240G", "1.0", kPlain);
        add("SanDisk X400", "SanDisk X400 M.2 2280", "X4152012", true, kPlain, F::SanDisk, "SmartSanDiskGb", "sd", 1,
            0b100000);
        add("SanDisk X300", "SanDisk X300 SSD", "X4152012", true, kPlain, F::SanDisk, "SmartSanDiskGb", "sd", 1,
            0b100000);
        add("SanDisk X110", "SanDisk X110 M.2", "X2311010", true, kPlain, F::SanDisk, "SmartSanDiskGb", "sd", 1,
            0b100000);
        add("SanDisk SD5", "SanDisk SD5SG2128G", "X2311010", true, kPlain, F::SanDisk, "SmartSanDiskGb", "sd", 1,
            0b100000);
        add("SanDisk 2280 without X600", "SanDisk Z 2280", "1.0", true, kPlain, F::SanDisk, "SmartSanDiskGb", "sd",
            5, 0b100000);
        // Both texts are present but 8U stands at position 0 and does not count, so the result is
        // the plain HP family and not Venus. The matching row for Lenovo has 6S at the start.
        add("SanDisk 8U at the start does not count", "8USanDisk 1006", "1.0", true, kPlain, F::SanDiskHp,
            "SmartSanDiskHp", "", 3, 0);
        add("SanDisk Lenovo 6S", "SanDisk SD6SB1M-G1001", "1.0", true, kPlain, F::SanDiskLenovoHelenVenus,
            "SmartSanDiskLenovoHelenVenus", "", 5, 0b1000000);
        add("SanDisk Lenovo 7S", "SanDisk SD7SB2Q-G1001", "1.0", true, kPlain, F::SanDiskLenovoHelenVenus,
            "SmartSanDiskLenovoHelenVenus", "", 5, 0b1000000);
        add("SanDisk 6S at the start does not count", "6SanDisk G1001", "1.0", true, kPlain, F::SanDiskLenovo,
            "SmartSanDiskLenovo", "", 5, 0b1000000);
        // The Dell family is reached here without the text G1012, by Z400s and 2.5 in the model.
        add("SanDisk Z400s 2.5", "SanDisk Z400s 2.5 128GB", "1.0", true, kPlain, F::SanDiskDell, "SmartSanDiskDell",
            "", 5, 0);
        add("SanDisk SDSSDRC", "SanDisk SDSSDRC032G", "1.0", true, kPlain, F::SanDisk, "SmartSanDisk", "sd", 1,
            0b10000);
        add("SanDisk SSD U100", "SanDisk SSD U100 128GB", "1.0", true, kPlain, F::SanDisk, "SmartSanDisk", "sd", 1,
            0b1000);
        add("SanDisk SSD U110", "SanDisk SSD U110 128GB", "1.0", true, kPlain, F::SanDisk, "SmartSanDisk", "sd", 1,
            0b1000);
        add("SanDisk SSD i100", "SanDisk SSD i100 32GB", "1.0", true, kPlain, F::SanDisk, "SmartSanDisk", "sd", 1,
            0b1000);
        add("SanDisk SSD i110", "SanDisk SSD i110 32GB", "1.0", true, kPlain, F::SanDisk, "SmartSanDisk", "sd", 1,
            0b1000);

        // The blank after WD belongs to the prefix. A model beginning with WDS is not claimed,
        // while WDC and WD followed by a blank are, as the rows further up show.
        generic("WD without its blank", "WDS500G2B0A", "X61130WD", kPlain);
        generic("WDC not at the start", "X WDC WDS500G", "1.0", kPlain);
        add("Seagate FP", "ST480FP0021", "1.0", true, kPlain, F::Seagate, "SmartSeagate", "st", 5, 0);
        add("Seagate other model", "ST500LM000 SSD", "1.0", true, kPlain, F::Seagate, "SmartSeagate", "st", 5, 0b10);
        // Capitals lose just the BarraCuda key. The drive remains in the Seagate family with the
        // same sub type and flag, because the Seagate prefix still fits.
        add("Seagate BARRACUDA in capitals", "Seagate BARRACUDA 120", "1.0", true, kPlain, F::Seagate,
            "SmartSeagate", "st", 5, 0b10);
        generic("Seagate not at the start", "Nytro Seagate 240", "1.0", kPlain);
        generic("ZA not at the start", "XZA480NM10001", "1.0", kPlain);
        generic("IronWolf signature broken", "IRONWOLF 125", "1.0", lastIdChanged(kIronWolf));

        // Holds the single-attribute rule for Mtron to its condition: 0xBB comes first as
        // required, but a second attribute follows.
        generic("0xBB followed by another attribute", "FLASH 32G", "1.0", Ids{0xBB, 0x09});
        generic("MTRON in other case", "Mtron MSD-SATA3025", "1.0", kPlain);

        add("Toshiba THNSNC", "Toshiba THNSNC128GBSJ", "1.0", true, kPlain, F::Toshiba, "SmartToshiba", "to", 4, 0);
        add("Toshiba THNSNJ", "Toshiba THNSNJ256GCSU", "1.0", true, kPlain, F::Toshiba, "SmartToshiba", "to", 4, 0);
        add("Toshiba THNSNK", "Toshiba THNSNK256GCS8", "1.0", true, kPlain, F::Toshiba, "SmartToshiba", "to", 4, 0);
        add("Toshiba KSG60", "Toshiba KSG60ZMV256G", "1.0", true, kPlain, F::Toshiba, "SmartToshiba", "to", 4, 0);
        add("Toshiba TL100", "Toshiba TL100", "1.0", true, kPlain, F::Toshiba, "SmartToshiba", "to", 4, 0);
        add("Toshiba TR150", "Toshiba TR150", "1.0", true, kPlain, F::Toshiba, "SmartToshiba", "to", 4, 0);

        // Written out rather than made with lastIdChanged, because altering the final 0xB1 of the
        // full list would not touch the ids this row is meant to break. Here the change falls on
        // the fifteenth id.
        generic("JMicron 66x signature broken", "FLASH 128G", "1.0",
                Ids{0x01, 0x02, 0x03, 0x05, 0x07, 0x08, 0x09, 0x0A, 0x0C, 0xA7, 0xA8, 0xA9, 0xAA, 0xAD, 0xB0});
        generic("ADATA SU700 not at the start", "X ADATA SU700", "1.0", kPlain);
        generic("JMicron 61x signature broken", "FLASH 256G", "1.0", lastIdChanged(kJMicron61x));
        generic("JMicron 60x signature broken", "FLASH 16G", "1.0", lastIdChanged(kJMicron60x));
        generic("Indilinx signature broken", "FLASH 64G", "1.0", lastIdChanged(kIndilinx));

        add("INTEL SSDSCKHA is plain Intel", "INTEL SSDSCKHA120G4", "1.0", true, kPlain, F::Intel, "SmartIntel",
            "il", 0, 0);
        generic("Intel in mixed case", "Intel SSD 520", "400i", kPlain);
        // The three Intel signatures share their first five ids and part after 0x0C. Each is
        // tested on a neutral model name, and each is then broken in its last id, so no name can
        // hide a signature that compares too few ids.
        const Ids intel1{0x03, 0x04, 0x05, 0x09, 0x0C, 0xC0, 0xE1};
        const Ids intel2{0x03, 0x04, 0x05, 0x09, 0x0C, 0xC0, 0xE8, 0xE9};
        const Ids intel3{0x03, 0x04, 0x05, 0x09, 0x0C, 0xAA, 0xAB, 0xAC};
        add("Intel signature E1", "FLASH 80G", "1.0", true, intel1, F::Intel, "SmartIntel", "il", 0, 0);
        add("Intel signature E8 E9", "FLASH 80G", "1.0", true, intel2, F::Intel, "SmartIntel", "il", 0, 0);
        add("Intel signature AA AB AC", "FLASH 80G", "1.0", true, intel3, F::Intel, "SmartIntel", "il", 0, 0);
        generic("Intel signature E1 broken", "FLASH 80G", "1.0", lastIdChanged(intel1));
        generic("Intel signature E8 E9 broken", "FLASH 80G", "1.0", lastIdChanged(intel2));
        generic("Intel signature AA AB AC broken", "FLASH 80G", "1.0", lastIdChanged(intel3));

        // Sub type 0, unlike the row where the first Samsung signature is present. The host
        // counters of this drive are therefore read as sectors.
        add("Samsung by name alone", "SAMSUNG SSD 850 PRO 256GB", "EXM02B6Q", true, kPlain, F::Samsung,
            "SmartSamsung", "sg", 0, 0);
        add("Samsung MZ-", "MZ-7TE256", "EXT0", true, kPlain, F::Samsung, "SmartSamsung", "sg", 0, 0);
        const Ids samsung3{0x09, 0x0C, 0xB2, 0xB3, 0xB4};
        const Ids samsung4{0x09, 0x0C, 0xB1, 0xB2, 0xB3, 0xB4, 0xB7};
        const Ids samsung5{0x09, 0x0C, 0xAF, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4};
        add("Samsung signature B2 B3 B4", "FLASH 64G", "1.0", true, samsung3, F::Samsung, "SmartSamsung", "sg", 0, 0);
        add("Samsung signature B1 .. B7", "FLASH 64G", "1.0", true, samsung4, F::Samsung, "SmartSamsung", "sg", 0, 0);
        add("Samsung signature AF .. B4", "FLASH 64G", "1.0", true, samsung5, F::Samsung, "SmartSamsung", "sg", 0, 0);
        generic("Samsung first signature broken", "FLASH 64G", "1.0", lastIdChanged(kSamsungFirst));
        // Breaks the signature at its seventh id, 0xB6 to 0xB7. Raising the last id of kSamsung860
        // would change 0xF1 instead, far behind that place.
        generic("Samsung signature B1 B3 B5 B6 broken", "FLASH 64G", "1.0",
                Ids{0x05, 0x09, 0x0C, 0xB1, 0xB3, 0xB5, 0xB7});
        generic("Samsung signature B2 B3 B4 broken", "FLASH 64G", "1.0", lastIdChanged(samsung3));
        generic("Samsung signature B1 .. B7 broken", "FLASH 64G", "1.0", lastIdChanged(samsung4));
        generic("Samsung signature AF .. B4 broken", "FLASH 64G", "1.0", lastIdChanged(samsung5));

        // These model prefixes lead to the MU03 family with sub type 1 even though the firmware is
        // MU01, the text that sends the CT and MTFDKBA models to plain Micron. The model doubles
        // as the row tag, so the list must not hold the same text twice.
        for (const char *model : {"MICRON_M600 256GB", "MICRON M600 256GB", "Micron_M550_MTFD", "MICRON M550",
                                  "MICRON_M510", "MICRON M510", "MICRON M500", "MICRON_1300_MTFD", "MICRON 1300",
                                  "MICRON_1100_MTFD", "MICRON 1100", "MTFDDAK256MBF"})
            add(model, model, "MU01", true, kPlain, F::MicronMU03, "SmartMicronMU03", "m2", 1, 0);
        for (const char *model : {"CT240M500SSD1", "CT500BX500SSD1", "CT750MX300SSD1", "CT525BX300SSD1",
                                  "CT500MX200SSD1", "CT480BX200SSD1", "CT512MX100SSD1", "CT256BX100SSD1",
                                  "MTFDKBA512TFH"})
            add(model, model, "M3CR023", true, kPlain, F::MicronMU03, "SmartMicronMU03", "m2", 4, 0);
        // The same model as the last one in the loop above, with just the firmware changed.
        // MTFDDAK256MBF, which also begins with MTFD, keeps the MU03 family under MU01 because the
        // earlier group claims it.
        add("MTFD with firmware MU01", "MTFDKBA512TFH", "MU01", true, kPlain, F::Micron, "SmartMicron", "mi", 0, 0);
        add("MICRON_M400 is plain Micron", "MICRON_M400", "0609", true, kPlain, F::Micron, "SmartMicron", "mi", 0, 0);

        for (const char *model : {"P600 256GB", "C600 256GB", "M6-CT128", "M600 X", "P500 X", "C500 X", "M5-CT128",
                                  "M500 X", "P400E", "C400-MTFD", "M4-CT128M4SSD2", "M400 X", "P300 X", "C300 X",
                                  "M3-CT128", "M300 X", "CT256M4SSD2", "CRUCIAL X", "Crucial X", "Micron X"})
            add(model, model, "0309", true, kPlain, F::Micron, "SmartMicron", "mi", 0, 0);
        // A firmware starting with H keeps a C500 out of the Micron family. The next row has the H
        // in second place and is claimed, so the firmware test is on the start and not on the
        // whole text.
        generic("C500 with firmware H", "C500 X", "H309", kPlain);
        add("C500 with H not at the start", "C500 X", "0H09", true, kPlain, F::Micron, "SmartMicron", "mi", 0, 0);
        // The CT prefix needs SSD somewhere in the model as well. CT256M4SSD2 in the loop above
        // has both parts and is taken for Micron.
        generic("CT without SSD", "CT256M4", "0309", kPlain);
        generic("P600 not at the start", "XP600", "0309", kPlain);
        const Ids micron{0x01, 0x05, 0x09, 0x0C, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xB5, 0xB7};
        add("Micron signature", "FLASH 128G", "1.0", true, micron, F::Micron, "SmartMicron", "mi", 0, 0);
        generic("Micron signature broken", "FLASH 128G", "1.0", lastIdChanged(micron));

        add("SandForce by signature", "FLASH 60G", "1.0", true, kSandForce, F::SandForce, "SmartSandForce", "sf",
            0, 0);
        generic("SandForce in capitals", "SANDFORCE 1ST", "1.0", kPlain);
        generic("SandForce signature broken", "FLASH 60G", "1.0", Ids{0x01, 0x05, 0x09, 0x0C, 0x0D, 0x64, 0xAB});
        generic("SandForce AB AC signature broken", "FLASH 60G", "1.0", Ids{0x01, 0x05, 0x09, 0x0C, 0xAB, 0xAD});

        // This signature works only together with the OCZ name. With the ids broken, the name
        // still leads to the Ocz Vector family; with the ids intact but another name, the drive is
        // generic.
        const Ids ocz{0x01, 0x03, 0x04, 0x05, 0x09, 0x0C, 0xE8, 0xE9};
        add("Ocz by signature", "OCZ-ARC100", "1.0", true, ocz, F::Ocz, "SmartOcz", "oz", 0, 0);
        add("Ocz Trion in lower case", "ocz-trion100", "1.0", true, kPlain, F::Ocz, "SmartOcz", "oz", 0, 0);
        add("Ocz signature broken", "OCZ-ARC100", "1.0", true, lastIdChanged(ocz), F::OczVector, "SmartOczVector",
            "oz", 0, 0);
        generic("Ocz signature without the name", "FLASH 240G", "1.0", ocz);
        // Unlike the Ocz signature above, these nine ids are enough without any name. The last of
        // them, 0xC6, is part of the match.
        const Ids oczVector{0x05, 0x09, 0x0C, 0xAB, 0xAE, 0xC3, 0xC4, 0xC5, 0xC6};
        add("Ocz Vector by signature", "FLASH 240G", "1.0", true, oczVector, F::OczVector, "SmartOczVector", "oz", 0,
            0);
        generic("Ocz Vector signature broken", "FLASH 240G", "1.0", lastIdChanged(oczVector));
        add("Ocz Vector in lower case", "ocz-vertex4", "1.5", true, kPlain, F::OczVector, "SmartOczVector", "oz",
            0, 0);
        generic("Panasonic not at the start", "X PANASONIC RP-SSB240", "1.0", kPlain);

        add("Ssstc CVB-", "CVB-8D256", "1.0", true, kPlain, F::Ssstc, "SmartSsstc", "ss", 0, 0);
        add("Ssstc ER2-", "ER2-GD240", "1.0", true, kPlain, F::Ssstc, "SmartSsstc", "ss", 0, 0);

        add("Plextor CV6-CQ", "CV6-CQ256", "1.0", true, kPlain, F::Plextor, "SmartPlextor", "px", 0, 0);
        add("Plextor CSSD-S6T128NM3PQ", "CSSD-S6T128NM3PQ", "1.0", true, kPlain, F::Plextor, "SmartPlextor", "px", 0,
            0);
        add("Plextor CSSD-S6T256NM3PQ", "CSSD-S6T256NM3PQ", "1.0", true, kPlain, F::Plextor, "SmartPlextor", "px", 0,
            0);
        const Ids plextor{0x01, 0x05, 0x09, 0x0C, 0xB1, 0xB2, 0xB5, 0xB6};
        add("Plextor by signature", "FLASH 256G", "1.0", true, plextor, F::Plextor, "SmartPlextor", "px", 0, 0);
        generic("Plextor signature broken", "FLASH 256G", "1.0", lastIdChanged(plextor));
        generic("LITEON not at the start", "X LITEON S960", "1.0", kPlain);
        generic("Plextor in mixed case", "Plextor PX-256M5Pro", "1.02", kPlain);

        for (const char *model : {"KINGSTON SM2280S3120G", "KINGSTON SEDC400S37480G", "KINGSTON SKC310S37A240G",
                                  "KINGSTON SHSS37A240G", "KINGSTON SKC400S37128G"})
            add(model, model, "1.0", true, kPlain, F::Kingston, "SmartKingston", "ki", 5, 0);
        add("Kingston SUV400", "KINGSTON SUV400S37240G", "1.0", true, kPlain, F::Kingston, "SmartKingstonSuv", "ki",
            5, 0);
        add("Kingston SA400 03070009 not at the start", "KINGSTON SA400S37240G", "X03070009", true, kPlain,
            F::Kingston, "SmartKingstonSA400", "ki", 5, 0b10);
        add("Kingston SA400 SBFK62C3 not at the start", "KINGSTON SA400S37240G", "XSBFK62C3", true, kPlain,
            F::Kingston, "SmartKingstonSA400", "ki", 5, 0b10);
        // The Kingston name is not enough: the model has to belong to one of the listed series. A
        // new series falls to the generic family, with no vendor counters, until it is added to
        // the rule.
        generic("Kingston other model", "KINGSTON SV300S37A120G", "1.0", kPlain);
        generic("Kingston in mixed case", "Kingston SUV300S37A240G", "1.0", kPlain);

        generic("Corsair in capitals", "CORSAIR FORCE LE", "1.0", kPlain);
        generic("Realtek signature broken", "FLASH 512G", "1.0", Ids{0x01, 0x05, 0x09, 0x0C, 0xA1, 0xA2, 0xA3, 0xA4,
                                                                     0xA6, 0xA8});

        add("SK hynix SHG", "SHGS31-500GS-2", "1.0", true, kPlain, F::SKhynix, "SmartSKhynix", "sk", 5, 0);
        add("SK hynix HFS MND", "HFS256G32MND-2200A", "1.0", true, kPlain, F::SKhynix, "SmartSKhynix", "sk", 5, 0b100);
        // TNF sets flag 1 where TND and MND set flag 2. The same raw byte, say 10, then means 10
        // percent left on one drive and 90 percent left on the other.
        add("SK hynix HFS TNF", "HFS512G39TNF-N3A0A", "1.0", true, kPlain, F::SKhynix, "SmartSKhynix", "sk", 5, 0b10);
        add("SK hynix SC401", "SK hynix SC401 SATA 512GB", "1.0", true, kPlain, F::SKhynix, "SmartSKhynix", "sk", 1,
            0b10);
        add("SK hynix other model", "SK hynix SE3010", "1.0", true, kPlain, F::SKhynix, "SmartSKhynix", "sk", 5, 0);
        // Not SK hynix, yet the counter flag is written on the way.
        generic("HFS not at the start", "X HFS256G39TND", "1.0", kPlain, 0b100);
        generic("TND without HFS", "FLASH TND256", "1.0", kPlain);
        generic("TNF without HFS", "FLASH TNF256", "1.0", kPlain);
        generic("SK hynix in capitals", "SK HYNIX SC311", "1.0", kPlain, 0b10);

        generic("Kioxia in mixed case", "Kioxia Exceria", "1.0", kPlain);

        const Ids siliconMotion2{0x01, 0x05, 0x09, 0x0C, 0x94, 0x95, 0x96, 0x97, 0x9F, 0xA0, 0xA1};
        // Not ascending: 0x94 follows 0xA3. The order has to stay as written, since the ids are
        // planted one after the other in this sequence.
        const Ids siliconMotion3{0x01, 0x05, 0x09, 0x0C, 0xA0, 0xA1, 0xA3, 0x94, 0x95, 0x96, 0x97};
        add("Silicon Motion second signature", "FLASH 240G", "1.0", true, siliconMotion2, F::SiliconMotion,
            "SmartSiliconMotion", "sm", 5, 0b10);
        add("Silicon Motion third signature", "FLASH 240G", "1.0", true, siliconMotion3, F::SiliconMotion,
            "SmartSiliconMotion", "sm", 5, 0b10);
        generic("Silicon Motion signature broken", "FLASH 240G", "1.0",
                Ids{0x01, 0x05, 0x09, 0x0C, 0xA0, 0xA1, 0xA3, 0xA4, 0xA5, 0xA6, 0xA8});
        generic("Silicon Motion second signature broken", "FLASH 240G", "1.0", lastIdChanged(siliconMotion2));
        generic("Silicon Motion third signature broken", "FLASH 240G", "1.0", lastIdChanged(siliconMotion3));
        generic("ADATA SX950 not at the start", "X ADATA SX950", "1.0", kPlain);
        // Two conditions together clear flag 1: a model beginning with SSD and firmware beginning
        // with FW. The next two rows take away one of them at a time, and the flag is set again.
        add("Silicon Motion SSD with firmware FW", "SSD 240GB", "FW1.0", true, kSiliconMotion, F::SiliconMotion,
            "SmartSiliconMotion", "sm", 5, 0);
        add("Silicon Motion SSD with other firmware", "SSD 240GB", "1.0", true, kSiliconMotion, F::SiliconMotion,
            "SmartSiliconMotion", "sm", 5, 0b10);
        add("Silicon Motion FW firmware, other model", "FLASH 240G", "FW1.0", true, kSiliconMotion,
            F::SiliconMotion, "SmartSiliconMotion", "sm", 5, 0b10);
        for (const char *model : {"WT100 SSD", "WT 240GB", "tecmiyo 240GB"})
            add(model, model, "1.0", true, kSiliconMotion, F::SiliconMotion, "SmartSiliconMotion", "sm", 5, 0);
        add("Silicon Motion WT200 not at the start", "X WT200", "1.0", true, kSiliconMotion, F::SiliconMotion,
            "SmartSiliconMotion", "sm", 5, 0b10);

        // The second Phison signature lacks 0xC2, so the ids from 0xDA onwards stand one place
        // earlier than in kPhison. Its last id, 0xF1, still takes part in the match.
        const Ids phison2{0x01, 0x09, 0x0C, 0xA8, 0xAA, 0xAD, 0xC0, 0xDA, 0xE7, 0xF1};
        add("Phison second signature", "FLASH 480G", "SBFM61.3", true, phison2, F::Phison, "SmartPhison", "ph", 5,
            0b10);
        add("Phison S9 not at the start", "FLASH 120G", "XS9FM02", true, kPhison, F::Phison, "SmartPhison", "ph", 5,
            0b10);
        generic("Phison signature broken", "FLASH 480G", "1.0",
                Ids{0x01, 0x09, 0x0C, 0xA8, 0xAA, 0xAD, 0xC0, 0xC2, 0xDA, 0xE7, 0xF2});
        generic("Phison second signature broken", "FLASH 480G", "1.0", lastIdChanged(phison2));

        const Ids marvell2{0x05, 0x09, 0x0C, 0xA4, 0xA5, 0xA6, 0xA7};
        add("Marvell second signature", "FLASH 1TB", "1.0", true, marvell2, F::Marvell, "SmartMarvell", "ma", 5, 0);
        generic("Marvell signature broken", "FLASH 1TB", "1.0", Ids{0x05, 0x09, 0x0C, 0xA1, 0xA4, 0xA5, 0xA6, 0xA8});
        generic("Marvell second signature broken", "FLASH 1TB", "1.0", lastIdChanged(marvell2));
        add("Marvell, Lexar in mixed case", "Lexar NS100 512GB", "SN12345", true, kMarvell, F::Marvell,
            "SmartMarvell", "ma", 4, 0);
        add("Marvell, Lexar with SN not at the start", "LEXAR NS100 512GB", "XSN12345", true, kMarvell, F::Marvell,
            "SmartMarvell", "ma", 5, 0);

        // Not Marvell, yet the Lexar sub type is written on the way and the
        // family found by signature keeps it.
        add("Lexar firmware SN kept by a later family", "LEXAR X 512GB", "SN12345", true, kMaxiotek, F::Maxiotek,
            "SmartMaxiotek", "mk", 4, 0);
        add("Maxiotek in mixed case", "Maxio SSD 512GB", "1.0", true, kPlain, F::Maxiotek, "SmartMaxiotek", "mk", 5,
            0);
        generic("Maxiotek signature broken", "FLASH 2TB", "1.0", lastIdChanged(kMaxiotek));
        generic("MAXIO not at the start", "X MAXIO 512GB", "1.0", kPlain);

        // A model starting "ZADAK" starts "ZA" too: the Seagate step comes first.
        add("ZADAK is claimed by Seagate", "ZADAK TWSS3 256GB", "1.0", true, kPlain, F::Seagate, "SmartSeagate", "st",
            5, 0b10);
        add("Apacer by firmware SF", "FLASH 60G", "SFPS0105", true, kPlain, F::Apacer, "SmartApacer", "ap", 1, 0b10);
        add("Apacer by firmware PN", "FLASH 60G", "PN0105", true, kPlain, F::Apacer, "SmartApacer", "ap", 1, 0b10);
        generic("Apacer firmware not at the start", "FLASH 60G", "XAP612PE", kPlain);
        generic("Apacer in capitals", "APACER AS340", "1.0", kPlain);

        generic("ZHITAI in mixed case", "Zhitai SC001", "1.0", kPlain);
        generic("SCY not at the start", "X SCY S6", "1.0", kPlain);
        generic("RECADATA not at the start", "X RECADATA RS100", "1.0", kPlain);
        generic("ADATA SP580 not at the start", "X ADATA SP580", "1.0", kPlain);
    }
    // Runs the decision once per row. DecideSsdVendor writes its whole result into the record, and
    // QTEST compares each field with the column of the same row. Three general rules that need no
    // column are checked after that.
    void family()
    {
        QFETCH(QString, model);
        QFETCH(QString, firmware);
        QFETCH(bool, ssd);
        QFETCH(Ids, ids);
        DriveSmartInfo asi = recordWith(model, firmware, ssd, idsBlock(ids));
        CAtaSmart::DecideSsdVendor(asi);
        QTEST(asi.VendorId, "family");
        QTEST(asi.SmartKeyName, "key");
        QTEST(asi.VendorCode, "code");
        QTEST(asi.VendorSubType, "subType");
        QTEST(flagMask(asi), "flags");
        // Holds for each row, whatever IsSsd was on the way in: the hard disk family is the one
        // case in which the flag is clear. A rule that picks a family by name but forgets the flag
        // is caught here.
        QCOMPARE(bool(asi.IsSsd), asi.VendorId != VendorFamily::General);
        // Tested by key and not by family, because JMicron 60x shares its family with 61x and 66x,
        // which must have the eight-byte raw layout switched off.
        QCOMPARE(bool(asi.IsRawValues8), asi.SmartKeyName == QLatin1String("SmartIndilinx")
                                             || asi.SmartKeyName == QLatin1String("SmartJMicron60x"));
        QCOMPARE(bool(asi.IsRawValues7), asi.VendorId == VendorFamily::SandForce);
    }

    // Transcend drives on a Silicon Motion controller mark their data block.
    void transcendByVendorBytes_data()
    {
        // Two characters, written to two neighbouring bytes of the data block. A row needs at
        // least two, since the test reads both by index.
        QTest::addColumn<QByteArray>("mark");
        QTest::addColumn<int>("family");
        QTest::newRow("TS") << QByteArray("TS") << int(VendorFamily::SiliconMotion);
        QTest::newRow("SM") << QByteArray("SM") << int(VendorFamily::SiliconMotion);
        // The model and firmware are the same as in the rows above. With an unknown mark the
        // Transcend step passes the drive on, and the planted Phison ids claim it.
        QTest::newRow("other mark: on to Phison") << QByteArray("XX") << int(VendorFamily::Phison);
    }
    void transcendByVendorBytes()
    {
        QFETCH(QByteArray, mark);
        sim::SmartData data = idsBlock(kPhison);
        // Bytes 400 and 401 lie behind the attribute table, which in a SMART sector has 30 entries
        // of 12 bytes starting at offset 2 and so ends at byte 361. The mark cannot disturb the
        // ids planted before it.
        data.byteAt(400, quint8(mark[0])).byteAt(401, quint8(mark[1]));
        DriveSmartInfo asi = recordWith(QStringLiteral("TS128GSSD230S"), QStringLiteral("P0919H"), true, data);
        CAtaSmart::DecideSsdVendor(asi);
        QTEST(asi.VendorId, "family");
    }

    // The table is indexed by family number and must have a readable entry for each number up to
    // 48, including those with no code of their own. A shifted entry would show up as a code in
    // one of the empty ranges or as a wrong one for SanDisk or NVMe.
    void vendorCodeTable()
    {
        QCOMPARE(QString::fromLatin1(VendorCodeTable[VendorFamily::SanDisk]), QStringLiteral("sd"));
        QCOMPARE(QString::fromLatin1(VendorCodeTable[VendorFamily::NVMe]), QStringLiteral("nv"));
        // An empty and a null QString compare equal, so the check accepts either form of an empty
        // code.
        for (int f = VendorFamily::SanDiskDell; f <= 48; ++f)
            QCOMPARE(QString::fromLatin1(VendorCodeTable[f]), QString());
        // A gap in the table: these numbers have no code either, though they stand before the
        // range checked above.
        for (int f = 32; f <= 41; ++f)
            QCOMPARE(QString::fromLatin1(VendorCodeTable[f]), QString());
    }

    // Counters come with the decision: a Samsung drive's host writes are
    // ready once its family is known; the generic family gets none.
    void decisionAppliesCounters()
    {
        sim::SmartData samsung = idsBlock({0x05, 0x09, 0x0C, 0xB1, 0xB3, 0xB5, 0xB6});
        // One GB is 2^21 sectors of 512 bytes, so this raw value stands for 1234 GB. The cast
        // comes before the shift because 1234 << 21 is about 2.59 billion and does not fit in a
        // signed 32-bit int.
        samsung.attribute(0xF1, 99, 99, quint64(1234) << 21);
        DriveSmartInfo asi = recordWith(QStringLiteral("SAMSUNG SSD 850 EVO"), QStringLiteral("EMT01B6Q"), true,
                                        samsung);
        CAtaSmart::DecideSsdVendor(asi);
        QCOMPARE(asi.VendorId, int(VendorFamily::Samsung));
        QCOMPARE(asi.HostWrites, 1234);

        // Plants the same attribute, 0xF1, for a drive of the generic family. The raw value is
        // there and parsed, but no rule gives it a meaning, so the counter has to stay at -1.
        sim::SmartData generic = idsBlock(kPlain);
        generic.attribute(0xF1, 99, 99, 1234);
        DriveSmartInfo other = recordWith(QStringLiteral("KAVRO KS600 SSD"), QStringLiteral("K1.0.3"), true, generic);
        CAtaSmart::DecideSsdVendor(other);
        QCOMPARE(other.VendorId, int(VendorFamily::Ssd));
        QCOMPARE(other.HostWrites, -1);
    }

    // ---------------------------------------------------------- counters

    void counters_data()
    {
        QTest::addColumn<int>("family");
        // Chooses the unit of the host counters for families that follow it, in raw units to the
        // GB: 1 has 2^21 (sectors), 2 has 1024, 3 has 64 and 4 has 32. For 0 and 5 the low 32 raw
        // bits are taken as they are. Some families ignore it and keep a fixed unit.
        QTest::addColumn<int>("subType");
        // The same bit layout as flagMask. For 0xE7, bit 0 suppresses life, bit 1 reads it from
        // raw byte 0 and bit 2 subtracts that byte from 100. For the SanDisk wear in 0xE6, bit 3
        // suppresses life, bit 4 means hundredths, bit 5 reads the second raw byte and bit 6 takes
        // the normalised value.
        QTest::addColumn<int>("flags");
        QTest::addColumn<Attrs>("attrs");
        // In this and the next three columns -1 means unknown. That is different from 0, which is
        // a real reading: a life of 0 is a worn-out drive.
        QTest::addColumn<int>("hostWrites");
        QTest::addColumn<int>("hostReads");
        QTest::addColumn<int>("nandWrites");
        QTest::addColumn<int>("life");

        using F = VendorFamily;
        const quint64 gb21 = quint64(1) << 21; // one GB in 512-byte sectors
        QTest::newRow("hard disk: nothing") << int(F::General) << 0 << 0
                                            << Attrs{{0xF1, 100, 5000}, {0xE7, 90, 0}} << -1 << -1 << -1 << -1;
        // The raw counts are divided by 2^21, giving 100 and 50. Life comes from the normalised
        // value of 0xB1, 97; its raw value, 12, is the wear count and must not end up in the life
        // field.
        QTest::newRow("Samsung sectors") << int(F::Samsung) << 0 << 0
                                         << Attrs{{0xB1, 97, 12}, {0xF1, 99, 100 * gb21}, {0xF2, 99, 50 * gb21}}
                                         << 100 << 50 << -1 << 97;
        // The same family with sub type 5: 1234 is already GB. Divided as sectors it would come
        // out as 0.
        QTest::newRow("Samsung sub type 5 in GB") << int(F::Samsung) << 5 << 0
                                                  << Attrs{{0xF1, 99, 1234}, {0xF2, 99, 567}} << 1234 << 567 << -1
                                                  << -1;
        // 0xE1 first gives 32000 / 32 = 1000 and 0xF1 then overwrites it with 64000 / 32 = 2000.
        // The attributes are worked through in the order of the block and the last one that sets a
        // field stands.
        QTest::newRow("Intel 32 MiB units, later entry wins") << int(F::Intel) << 0 << 0
                                                              << Attrs{{0xE1, 100, 32 * 1000}, {0xF1, 100, 32 * 2000},
                                                                       {0xF2, 100, 32 * 300}, {0xF3, 100, 32 * 4000},
                                                                       {0xE9, 98, 0}}
                                                              << 2000 << 300 << 4000 << 98;
        QTest::newRow("Intel life from raw byte") << int(F::Intel) << 0 << 0b10 << Attrs{{0xE9, 100, 97}} << -1
                                                  << -1 << -1 << 97;
        QTest::newRow("Intel NAND from F9") << int(F::Intel) << 0 << 0 << Attrs{{0xF9, 100, 777}} << -1 << -1 << 777
                                            << -1;
        // For this family 0xEB carries the host writes, 320 / 32 = 10, and 0xF1 the NAND writes,
        // 224 / 32 = 7. Treating it like plain Intel would put the 7 in the wrong column.
        QTest::newRow("Intel DC: F1 is NAND") << int(F::IntelDc) << 0 << 0
                                              << Attrs{{0xEB, 100, 32 * 10}, {0xF1, 100, 32 * 7}, {0xCA, 99, 0}}
                                              << 10 << -1 << 7 << 99;
        // 0xCA first sets life to 95. 0xF2 follows with 101, which is out of range, and the result
        // is -1: an invalid later value wipes the earlier one instead of being skipped.
        QTest::newRow("Micron: F2 life after CA") << int(F::Micron) << 0 << 0
                                                  << Attrs{{0xCA, 95, 0}, {0xF6, 100, 40 * gb21},
                                                           {0xF5, 100, quint64(9) << 17}, {0xF2, 101, 0}}
                                                  << 40 << -1 << 9 << -1;
        QTest::newRow("Micron MU03: later of F1 and F6") << int(F::MicronMU03) << 1 << 0
                                                        << Attrs{{0xF6, 100, 5 * gb21}, {0xF1, 100, 6 * gb21},
                                                                 {0xF5, 100, 32 * 8}}
                                                        << 6 << -1 << 8 << -1;
        QTest::newRow("SandForce") << int(F::SandForce) << 0 << 0
                                   << Attrs{{0x64, 100, 500}, {0xE7, 90, 0}, {0xF1, 100, 321}, {0xF2, 100, 123}}
                                   << 321 << 123 << -1 << 90;
        QTest::newRow("JMicron sectors") << int(F::JMicron) << 5 << 0
                                         << Attrs{{0xF1, 100, 3 * gb21}, {0xF2, 100, 2 * gb21}, {0xE9, 100, 4 * gb21},
                                                  {0xE7, 88, 0}}
                                         << 3 << 2 << 4 << 88;
        // Sub type 2 divides the writes by 1024 but leaves the reads alone, so the same raw number
        // gives 2 in one column and 2048 in the other.
        QTest::newRow("Seagate MiB writes, 32-bit reads") << int(F::Seagate) << 2 << 0
                                                          << Attrs{{0xF1, 100, 2048}, {0xF2, 100, 2048}}
                                                          << 2 << 2048 << -1 << -1;
        QTest::newRow("Seagate NAND") << int(F::Seagate) << 5 << 0 << Attrs{{0xE9, 100, 10}, {0xEA, 100, 20}} << -1
                                      << -1 << 20 << -1;
        // The wear is in the second raw byte: 10 << 8 means 10 percent used, hence a life of 90.
        // The 300 from 0xE9 is taken as GB without conversion.
        QTest::newRow("Wdc wear") << int(F::Wdc) << 5 << 0
                                  << Attrs{{0xE6, 100, 10 << 8}, {0xE9, 100, 300}, {0xF1, 100, 100}, {0xF2, 100, 50}}
                                  << 100 << 50 << 300 << 90;
        QTest::newRow("Wdc 16 MiB units") << int(F::Wdc) << 3 << 0 << Attrs{{0xF1, 100, 64 * 5}} << 5 << -1 << -1
                                          << -1;
        // 10000 hundredths are 100 percent used, so life is 0. The next row has 65535, which is
        // 655 percent; 100 minus that is negative and is reported as unknown.
        QTest::newRow("SanDisk wear in hundredths, worn") << int(F::SanDisk) << 1 << 0b10000
                                                          << Attrs{{0xE6, 100, 10000}} << -1 << -1 << -1 << 0;
        QTest::newRow("SanDisk wear in hundredths, beyond") << int(F::SanDisk) << 1 << 0b10000
                                                            << Attrs{{0xE6, 100, 0xFFFF}} << -1 << -1 << -1 << -1;
        QTest::newRow("SanDisk wear not reported") << int(F::SanDisk) << 1 << 0b1000 << Attrs{{0xE6, 100, 5 << 8}}
                                                   << -1 << -1 << -1 << -1;
        QTest::newRow("SanDisk wear as current value") << int(F::SanDisk) << 5 << 0b1000000
                                                       << Attrs{{0xE6, 87, 5 << 8}} << -1 << -1 << -1 << 87;
        // Bits 5 and 6 are both set. The raw byte gives 100 - 5 = 95 and takes precedence over the
        // normalised 87, which the row before yields with bit 6 alone.
        QTest::newRow("SanDisk raw byte wins over current") << int(F::SanDisk) << 5 << 0b1100000
                                                            << Attrs{{0xE6, 87, 5 << 8}} << -1 << -1 << -1 << 95;
        QTest::newRow("SanDisk GB counters") << int(F::SanDisk) << 5 << 0
                                             << Attrs{{0xE9, 100, 700}, {0xF1, 100, 500}, {0xF2, 100, 400},
                                                      {0xF9, 100, 800}}
                                             << 500 << 400 << 800 << -1;
        // SanDisk NAND writes are counted under sub type 5 only, so 0xE9 is passed over here. The
        // host writes are still read, as sectors.
        QTest::newRow("SanDisk sectors: no NAND") << int(F::SanDisk) << 1 << 0
                                                  << Attrs{{0xE9, 100, 700}, {0xF1, 100, 5 * gb21}} << 5 << -1 << -1
                                                  << -1;
        // The normalised value is passed on without a limit in this family, as in the HP row
        // below. Code that shows Life has to cope with values above 100.
        QTest::newRow("SanDisk Dell life above 100") << int(F::SanDiskDell) << 5 << 0 << Attrs{{0xE6, 150, 0}}
                                                     << -1 << -1 << -1 << 150;
        QTest::newRow("SanDisk HP life above 100") << int(F::SanDiskHp) << 3 << 0
                                                   << Attrs{{0xC9, 120, 0}, {0xF1, 100, 64 * 9}} << 9 << -1 << -1
                                                   << 120;
        // For this family 0xE9 is the life and 0xF9 the NAND writes. In the plain SanDisk family
        // both of them are NAND counters.
        QTest::newRow("SanDisk Lenovo Helen Venus") << int(F::SanDiskLenovoHelenVenus) << 5 << 0
                                                    << Attrs{{0xE9, 99, 0}, {0xF9, 100, 55}} << -1 << -1 << 55 << 99;
        // Life is the normalised value of 0xAD minus 100, so 100 gives 0. In the next row 99 would
        // give -1 and counts as unknown; further down 200 gives 100 and 201 is refused.
        QTest::newRow("Toshiba GB") << int(F::Toshiba) << 5 << 0
                                    << Attrs{{0xAD, 100, 0}, {0xF1, 100, 42}, {0xF2, 100, 24}} << 42 << 24 << -1 << 0;
        QTest::newRow("Toshiba 32 MiB") << int(F::Toshiba) << 4 << 0
                                        << Attrs{{0xAD, 99, 0}, {0xF1, 100, 32 * 42}, {0xF2, 100, 32 * 24}} << 42
                                        << 24 << -1 << -1;
        QTest::newRow("Kioxia above 200") << int(F::Kioxia) << 4 << 0 << Attrs{{0xAD, 201, 0}, {0xF1, 100, 32 * 3}}
                                          << 3 << -1 << -1 << -1;
        // Under sub type 4 life comes from 0xA9 and NAND writes from 0xF5, here 192 / 32 = 6. The
        // next row has the same two attributes under sub type 5 and expects neither to be used.
        QTest::newRow("Kingston sub type 4") << int(F::Kingston) << 4 << 0
                                             << Attrs{{0xA9, 80, 0}, {0xF5, 100, 32 * 6}, {0xF1, 100, 32 * 7}} << 7
                                             << -1 << 6 << 80;
        QTest::newRow("Kingston sub type 5: no 169") << int(F::Kingston) << 5 << 0
                                                     << Attrs{{0xA9, 80, 0}, {0xF5, 100, 32 * 6}} << -1 << -1 << -1
                                                     << -1;
        // 0xC6 holds the reads and 0xC7 the writes, so their order is the reverse of the expected
        // columns. The NAND counter in 0xF9 has 65536 units to the GB: 33 << 16 gives 33.
        QTest::newRow("Ocz Vector") << int(F::OczVector) << 0 << 0
                                    << Attrs{{0xC6, 100, 11}, {0xC7, 100, 22}, {0xE9, 93, 0},
                                             {0xF9, 100, quint64(33) << 16}}
                                    << 22 << 11 << 33 << 93;
        QTest::newRow("Ocz") << int(F::Ocz) << 0 << 0 << Attrs{{0xE8, 100, 44 * gb21}, {0xE9, 101, 0}} << 44 << -1
                             << -1 << -1;
        // The unit is 32 to the GB although the sub type is 5, so Plextor does not follow the sub
        // type for host counters. The 66 from 0xE9 is taken unconverted.
        QTest::newRow("Plextor") << int(F::Plextor) << 5 << 0
                                 << Attrs{{0xE8, 96, 0}, {0xE9, 100, 66}, {0xF1, 100, 32 * 5}, {0xF2, 100, 32 * 4}}
                                 << 5 << 4 << 66 << 96;
        QTest::newRow("Mtron") << int(F::Mtron) << 5 << 0 << Attrs{{0xBB, 91, 0}} << -1 << -1 << -1 << 91;
        QTest::newRow("Indilinx") << int(F::Indilinx) << 5 << 0 << Attrs{{0xD1, 92, 0}} << -1 << -1 << -1 << 92;
        QTest::newRow("Realtek") << int(F::Realtek) << 5 << 0b10
                                 << Attrs{{0xA9, 100, 85}, {0xF1, 100, 12}, {0xF2, 100, 13}, {0xFA, 100, 14}} << 12
                                 << 13 << 14 << 85;
        QTest::newRow("SK hynix") << int(F::SKhynix) << 5 << 0b100
                                  << Attrs{{0xE7, 100, 10}, {0xEA, 100, 17}, {0xF1, 100, 18}} << 18 << -1 << 17 << 90;
        QTest::newRow("Silicon Motion") << int(F::SiliconMotion) << 5 << 0b10
                                        << Attrs{{0xA9, 100, 77}, {0xF1, 100, 32 * 3}, {0xF2, 100, 32 * 2},
                                                 {0xF5, 100, 32 * 9}}
                                        << 3 << 2 << 9 << 77;
        // Sub type 2 gives 8192 / 1024 = 8 GB written. The 5 in 0xF2 is planted to show that this
        // family does not take host reads from it.
        QTest::newRow("Phison: no host reads") << int(F::Phison) << 2 << 0b10
                                               << Attrs{{0xE7, 100, 99}, {0xF1, 100, 1024 * 8}, {0xF2, 100, 5}} << 8
                                               << -1 << -1 << 99;
        QTest::newRow("Maxiotek sectors") << int(F::Maxiotek) << 1 << 0 << Attrs{{0xE9, 100, 3 * gb21}} << -1 << -1
                                          << 3 << -1;
        QTest::newRow("Maxiotek GB") << int(F::Maxiotek) << 5 << 0 << Attrs{{0xE9, 100, 3}} << -1 << -1 << 3 << -1;
        QTest::newRow("Apacer") << int(F::Apacer) << 1 << 0b10 << Attrs{{0xE7, 100, 81}, {0xF1, 100, 2 * gb21}} << 2
                                << -1 << -1 << 81;
        QTest::newRow("Recadata") << int(F::Recadata) << 5 << 0 << Attrs{{0xF5, 100, 71}, {0xE7, 64, 0}} << -1 << -1
                                  << 71 << 64;
        QTest::newRow("Scy") << int(F::Scy) << 4 << 0 << Attrs{{0xF5, 100, 32 * 4}, {0xF1, 100, 32 * 5}} << 5 << -1
                             << 4 << -1;
        // Families that share the long host-unit rows; the entry standing
        // after the one that counts shows a row the family has no part in.
        QTest::newRow("Corsair: no NAND counter") << int(F::Corsair) << 0 << 0
                                                  << Attrs{{0xE7, 91, 0}, {0xF1, 100, 1234}, {0xF2, 100, 567},
                                                           {0xE9, 100, 500}}
                                                  << 1234 << 567 << -1 << 91;
        QTest::newRow("Ssstc: NAND from E9, not EA") << int(F::Ssstc) << 0 << 0
                                                     << Attrs{{0xE7, 88, 0}, {0xE9, 100, 300}, {0xEA, 100, 999},
                                                              {0xF1, 100, 400}, {0xF2, 100, 200}}
                                                     << 400 << 200 << 300 << 88;
        QTest::newRow("Marvell: no life attribute") << int(F::Marvell) << 4 << 0
                                                    << Attrs{{0xE7, 50, 0}, {0xF1, 100, 32 * 6}, {0xF2, 100, 32 * 5}}
                                                    << 6 << 5 << -1 << -1;
        QTest::newRow("Ymtc sectors, no NAND counter") << int(F::Ymtc) << 1 << 0
                                                       << Attrs{{0xE7, 93, 0}, {0xF1, 100, 2 * gb21},
                                                                {0xF2, 100, 3 * gb21}, {0xE9, 100, 77}}
                                                       << 2 << 3 << -1 << 93;
        QTest::newRow("SanDisk HP Venus") << int(F::SanDiskHpVenus) << 3 << 0
                                          << Attrs{{0xC9, 95, 0}, {0xF1, 100, 64 * 4}, {0xF2, 100, 64 * 3},
                                                   {0xF9, 100, 66}}
                                          << 4 << 3 << 66 << 95;
        QTest::newRow("SanDisk Lenovo: NAND from E9, not F9") << int(F::SanDiskLenovo) << 5 << 0b1000000
                                                              << Attrs{{0xE6, 97, 0}, {0xE9, 100, 700},
                                                                       {0xF1, 100, 500}, {0xF2, 100, 400},
                                                                       {0xF9, 100, 800}}
                                                              << 500 << 400 << 700 << 97;
        // Both 0xE9 and 0xEA are NAND counters here, and the one standing later in the block wins:
        // 20, not 10. In the Ssstc row further up, 0xEA does not count and the 300 from 0xE9
        // stays.
        QTest::newRow("Kingston sub type 5") << int(F::Kingston) << 5 << 0b10
                                             << Attrs{{0xE7, 100, 85}, {0xE9, 100, 10}, {0xEA, 100, 20},
                                                      {0xF1, 100, 30}, {0xF2, 100, 40}}
                                             << 30 << 40 << 20 << 85;
        QTest::newRow("Kingston SA400 without life") << int(F::Kingston) << 5 << 0b1 << Attrs{{0xE7, 100, 85}}
                                                     << -1 << -1 << -1 << -1;
        QTest::newRow("Seagate life from raw byte") << int(F::Seagate) << 5 << 0b10 << Attrs{{0xE7, 100, 95}}
                                                    << -1 << -1 << -1 << 95;
        // The division by 32 comes first and the cut to 32 bits after it: 0x123456789ABC >> 5 is
        // 0x91A2B3C4D5, of which 0xA2B3C4D5 remains. As a signed int that is negative, and the row
        // expects just this value. Cutting first would give another number.
        QTest::newRow("upper bits cut off") << int(F::Intel) << 0 << 0 << Attrs{{0xF1, 100, 0x123456789ABCULL}}
                                            << int(quint32(0x123456789ABCULL >> 5)) << -1 << -1 << -1;
        // Each family of each rule on its own, so that no other entry of the
        // block hides a family the rule misses; and families the rule is not
        // for, which keep the field unknown.
        const auto row = [](const QByteArray &tag, int family, int subType, int flags, const Attrs &attrs, int hw,
                            int hr, int nw, int life) {
            QTest::newRow(tag.constData()) << family << subType << flags << attrs << hw << hr << nw << life;
        };
        // Puts the family number into the row tag, so rows made in a loop have different names and
        // a failure tells which family missed the rule.
        const auto tag = [](const char *what, int family) {
            return QByteArray(what) + ", family " + QByteArray::number(family);
        };
        for (int f : {F::Realtek, F::SiliconMotion})
            row(tag("A9 life", f), f, 5, 0, Attrs{{0xA9, 77, 0}}, -1, -1, -1, 77);
        for (int f : {F::Phison, F::Kioxia})
            row(tag("A9 no life", f), f, 4, 0, Attrs{{0xA9, 77, 0}}, -1, -1, -1, -1);
        row("AD current 200", F::Toshiba, 5, 0, Attrs{{0xAD, 200, 0}}, -1, -1, -1, 100);
        row("AD current 50", F::Toshiba, 5, 0, Attrs{{0xAD, 50, 0}}, -1, -1, -1, -1);
        // Just above the lower end: 101 - 100 leaves a life of 1. Together with the rows for 200
        // and 50 it fixes the offset as well as the limits.
        row("AD current 101", F::Kioxia, 4, 0, Attrs{{0xAD, 101, 0}}, -1, -1, -1, 1);
        row(tag("AD no life", F::Intel), F::Intel, 0, 0, Attrs{{0xAD, 150, 0}}, -1, -1, -1, -1);
        row(tag("BB no life", F::Intel), F::Intel, 0, 0, Attrs{{0xBB, 91, 0}}, -1, -1, -1, -1);
        row(tag("C6 C7 not counted", F::Ocz), F::Ocz, 0, 0, Attrs{{0xC6, 100, 11}, {0xC7, 100, 22}}, -1, -1, -1, -1);
        row(tag("C9 no life", F::SanDiskLenovo), F::SanDiskLenovo, 5, 0, Attrs{{0xC9, 120, 0}}, -1, -1, -1, -1);
        for (int f : {F::Micron, F::MicronMU03, F::IntelDc})
            row(tag("CA life", f), f, 1, 0, Attrs{{0xCA, 77, 0}}, -1, -1, -1, 77);
        row(tag("CA no life", F::Intel), F::Intel, 0, 0, Attrs{{0xCA, 77, 0}}, -1, -1, -1, -1);
        row("CA life 100", F::Micron, 0, 0, Attrs{{0xCA, 100, 0}}, -1, -1, -1, 100);
        row("CA life 101", F::Micron, 0, 0, Attrs{{0xCA, 101, 0}}, -1, -1, -1, -1);
        // The extra 31 is the largest remainder below one GB. The result stays 1000, so the
        // division rounds down; many rows below add such a remainder for the same reason.
        row("E1 host writes", F::Intel, 0, 0, Attrs{{0xE1, 100, 32 * 1000 + 31}}, 1000, -1, -1, -1);
        row(tag("E1 not counted", F::IntelDc), F::IntelDc, 0, 0, Attrs{{0xE1, 100, 32 * 1000}}, -1, -1, -1, -1);
        row("E6 wear: 100 used", F::Wdc, 5, 0, Attrs{{0xE6, 100, 100 << 8}}, -1, -1, -1, 0);
        row("E6 wear: 101 used", F::Wdc, 5, 0, Attrs{{0xE6, 100, 101 << 8}}, -1, -1, -1, -1);
        // The low raw byte is full and the second one is 0. Life has to be 100, which shows that
        // the wear is taken from the second byte alone.
        row("E6 wear: nothing used", F::SanDisk, 5, 0, Attrs{{0xE6, 100, 0xFF}}, -1, -1, -1, 100);
        // 10099 / 100 is 100 in whole numbers, so life is still 0. The next row, 10100, reaches
        // 101 and becomes unknown.
        row("E6 hundredths: 100.99 used", F::SanDisk, 1, 0b10000, Attrs{{0xE6, 100, 10099}}, -1, -1, -1, 0);
        row("E6 hundredths: 101 used", F::SanDisk, 1, 0b10000, Attrs{{0xE6, 100, 10100}}, -1, -1, -1, -1);
        // Only the low 16 raw bits count: 0x010000 + 500 is read as 500, which is 5 percent used
        // and 95 left.
        row("E6 hundredths: high raw bytes ignored", F::SanDisk, 1, 0b10000, Attrs{{0xE6, 100, 0x010000 + 500}}, -1,
            -1, -1, 95);
        row("E6 current value above 100 kept", F::SanDisk, 5, 0b1000000, Attrs{{0xE6, 120, 5 << 8}}, -1, -1, -1, 120);
        row(tag("E6 no life", F::Seagate), F::Seagate, 5, 0, Attrs{{0xE6, 100, 10 << 8}}, -1, -1, -1, -1);
        row("E6 current value, unbounded", F::SanDiskLenovo, 5, 0, Attrs{{0xE6, 255, 0}}, -1, -1, -1, 255);
        // Sub type 5 and no flags, so life is the plain normalised value. SanDisk belongs here
        // too, although its usual life attribute is 0xE6.
        for (int f : {F::JMicron, F::SandForce, F::Seagate, F::SanDisk, F::Corsair, F::Kingston, F::Realtek,
                      F::SKhynix, F::Ssstc, F::Apacer, F::Phison, F::Maxiotek, F::Ymtc, F::Scy, F::Recadata})
            row(tag("E7 life", f), f, 5, 0, Attrs{{0xE7, 64, 0}}, -1, -1, -1, 64);
        for (int f : {F::Toshiba, F::Samsung, F::Wdc, F::Intel, F::Kioxia})
            row(tag("E7 no life", f), f, 5, 0, Attrs{{0xE7, 64, 0}}, -1, -1, -1, -1);
        row("E7 current 100", F::JMicron, 5, 0, Attrs{{0xE7, 100, 0}}, -1, -1, -1, 100);
        row("E7 current 101", F::JMicron, 5, 0, Attrs{{0xE7, 101, 0}}, -1, -1, -1, -1);
        row("E7 raw life 100", F::Phison, 5, 0b10, Attrs{{0xE7, 100, 100}}, -1, -1, -1, 100);
        row("E7 raw life 101", F::Phison, 5, 0b10, Attrs{{0xE7, 100, 101}}, -1, -1, -1, -1);
        // 0x0150 has 0x50, or 80, in its lowest byte. Read as a whole it would be 336 and refused
        // as above 100.
        row("E7 raw life reads byte 0 only", F::Phison, 5, 0b10, Attrs{{0xE7, 100, 0x0150}}, -1, -1, -1, 0x50);
        row("E7 100 minus raw: 100 used", F::SKhynix, 5, 0b100, Attrs{{0xE7, 100, 100}}, -1, -1, -1, 0);
        row("E7 100 minus raw: 101 used", F::SKhynix, 5, 0b100, Attrs{{0xE7, 100, 101}}, -1, -1, -1, -1);
        row("E7 100 minus raw: 150 used", F::SKhynix, 5, 0b100, Attrs{{0xE7, 100, 150}}, -1, -1, -1, -1);
        row("E7 100 minus raw: nothing used", F::SKhynix, 5, 0b100, Attrs{{0xE7, 50, 0}}, -1, -1, -1, 100);
        // With bits 1 and 2 both set, the subtraction wins: 100 - 30 = 70. The next row adds bit
        // 0, which beats both and leaves life unknown.
        row("E7 100 minus raw wins over raw", F::SKhynix, 5, 0b110, Attrs{{0xE7, 50, 30}}, -1, -1, -1, 70);
        row("E7 missing life wins over the rest", F::SKhynix, 5, 0b111, Attrs{{0xE7, 50, 30}}, -1, -1, -1, -1);
        row(tag("E8 not counted", F::Intel), F::Intel, 0, 0, Attrs{{0xE8, 96, 44u << 21}}, -1, -1, -1, -1);
        row("E8 life 101", F::Plextor, 5, 0, Attrs{{0xE8, 101, 0}}, -1, -1, -1, -1);
        for (int f : {F::Intel, F::Ocz, F::OczVector, F::SKhynix})
            row(tag("E9 life", f), f, 5, 0, Attrs{{0xE9, 77, 0}}, -1, -1, -1, 77);
        row("E9 life 100", F::Intel, 0, 0, Attrs{{0xE9, 100, 0}}, -1, -1, -1, 100);
        // The normalised value is 50 and the raw byte 100. Getting 100 shows that flag 1 switches
        // the source; the row after it shows that the limit of 100 applies to the raw byte as
        // well.
        row("E9 raw life 100", F::Intel, 0, 0b10, Attrs{{0xE9, 50, 100}}, -1, -1, -1, 100);
        row("E9 raw life 101", F::Intel, 0, 0b10, Attrs{{0xE9, 50, 101}}, -1, -1, -1, -1);
        row("E9 life of family 47: 100", F::SanDiskLenovoHelenVenus, 5, 0, Attrs{{0xE9, 100, 0}}, -1, -1, -1, 100);
        row("E9 life of family 47: 101", F::SanDiskLenovoHelenVenus, 5, 0, Attrs{{0xE9, 101, 0}}, -1, -1, -1, -1);
        for (int f : {F::Seagate, F::Wdc, F::Plextor, F::Kingston, F::Ssstc})
            row(tag("E9 NAND", f), f, 1, 0, Attrs{{0xE9, 100, 0x1234}}, -1, -1, 0x1234, -1);
        // For these two families the counter depends on sub type 5, while the families in the loop
        // above are read with sub type 1. The next row shows it missing under sub type 4.
        for (int f : {F::SanDisk, F::SanDiskLenovo})
            row(tag("E9 NAND in GB", f), f, 5, 0, Attrs{{0xE9, 100, 0x1234}}, -1, -1, 0x1234, -1);
        row(tag("E9 no NAND, sub type 4", F::SanDiskLenovo), F::SanDiskLenovo, 4, 0, Attrs{{0xE9, 100, 0x1234}}, -1,
            -1, -1, -1);
        for (int f : {F::Samsung, F::Toshiba, F::Corsair})
            row(tag("E9 no NAND", f), f, 5, 0, Attrs{{0xE9, 100, 0x1234}}, -1, -1, -1, -1);
        row("EA NAND, SK hynix in GB", F::SKhynix, 5, 0, Attrs{{0xEA, 100, 17}}, -1, -1, 17, -1);
        row("EA no NAND, SK hynix sub type 1", F::SKhynix, 1, 0, Attrs{{0xEA, 100, 17}}, -1, -1, -1, -1);
        for (int f : {F::Seagate, F::Kingston})
            row(tag("EA NAND", f), f, 1, 0, Attrs{{0xEA, 100, 0x4321}}, -1, -1, 0x4321, -1);
        row(tag("EA no NAND", F::Wdc), F::Wdc, 5, 0, Attrs{{0xEA, 100, 0x4321}}, -1, -1, -1, -1);
        row(tag("EB not counted", F::Intel), F::Intel, 0, 0, Attrs{{0xEB, 100, 32 * 10}}, -1, -1, -1, -1);

        // 32 * 7 + 31 is 255 raw units; divided by 32 that gives 7. A family missing from the rule
        // would read -1, and one that ignored the sub type would show a different number.
        for (int f : {F::SandForce, F::Seagate, F::Wdc, F::OczVector, F::Corsair, F::Kingston, F::MicronMU03,
                      F::Realtek, F::SKhynix, F::Ssstc, F::Phison, F::Marvell, F::Maxiotek, F::Ymtc, F::Scy,
                      F::Recadata, F::SanDiskDell, F::SanDiskHp, F::SanDiskHpVenus, F::SanDiskLenovo,
                      F::SanDiskLenovoHelenVenus})
            row(tag("F1 host writes in the sub type's unit", f), f, 4, 0, Attrs{{0xF1, 100, 32 * 7 + 31}}, 7, -1, -1,
                -1);
        // Sub type 1 would mean sectors in the families above and give 0 for such a small raw
        // value. Getting 7 proves that these families have 32 units to the GB regardless of sub
        // type.
        for (int f : {F::Intel, F::Plextor, F::Kioxia, F::SiliconMotion})
            row(tag("F1 host writes in 32 MiB", f), f, 1, 0, Attrs{{0xF1, 100, 32 * 7 + 31}}, 7, -1, -1, -1);
        // The mirror case: sub type 5 would hand the raw number through, but these two families
        // divide by 2^21 all the same.
        for (int f : {F::JMicron, F::Apacer})
            row(tag("F1 host writes in sectors", f), f, 5, 0, Attrs{{0xF1, 100, 7 * gb21 + gb21 - 1}}, 7, -1, -1,
                -1);
        // Both families know two readings: sub type 5 takes the raw number as GB, and sub type 4
        // divides by 2^21. The 32 MiB unit that 4 selects elsewhere is not used for them. 7 * 2^21
        // is 14680064, so the cast to int loses nothing.
        for (int f : {F::Samsung, F::SanDisk}) {
            row(tag("F1 host writes in GB", f), f, 5, 0, Attrs{{0xF1, 100, 7 * gb21}}, int(7 * gb21), -1, -1, -1);
            row(tag("F1 host writes in sectors, sub type 4", f), f, 4, 0, Attrs{{0xF1, 100, 7 * gb21}}, 7, -1, -1,
                -1);
        }
        row("F1 Toshiba sub type 4 in 32 MiB", F::Toshiba, 4, 0, Attrs{{0xF1, 100, 32 * 7 + 31}}, 7, -1, -1, -1);
        row("F1 Toshiba sub type 5 in GB", F::Toshiba, 5, 0, Attrs{{0xF1, 100, 32 * 7}}, 32 * 7, -1, -1, -1);
        for (int f : {F::Mtron, F::Indilinx, F::Micron, F::Ocz})
            row(tag("F1 not counted", f), f, 5, 0, Attrs{{0xF1, 100, 1234}}, -1, -1, -1, -1);
        // The unit of the host counter by sub type, on one family.
        row("F1 sub type 0: 32 raw bits", F::Seagate, 0, 0, Attrs{{0xF1, 100, 0x1200000034ULL}}, 0x34, -1, -1, -1);
        row("F1 sub type 1: sectors", F::Seagate, 1, 0, Attrs{{0xF1, 100, 7 * gb21 + gb21 - 1}}, 7, -1, -1, -1);
        row("F1 sub type 2: MiB", F::Seagate, 2, 0, Attrs{{0xF1, 100, 1024 * 7 + 1023}}, 7, -1, -1, -1);
        row("F1 sub type 3: 16 MiB", F::Seagate, 3, 0, Attrs{{0xF1, 100, 64 * 7 + 63}}, 7, -1, -1, -1);
        row("F1 sub type 5: 32 raw bits", F::Seagate, 5, 0, Attrs{{0xF1, 100, 0x1200000034ULL}}, 0x34, -1, -1, -1);

        // The same families as for 0xF1 except Phison, whose reads are not counted. A family added
        // to one of the two rules has to be considered for the other as well.
        for (int f : {F::SandForce, F::Seagate, F::Wdc, F::OczVector, F::Corsair, F::Kingston, F::MicronMU03,
                      F::Realtek, F::SKhynix, F::Ssstc, F::Marvell, F::Maxiotek, F::Ymtc, F::Scy, F::Recadata,
                      F::SanDiskDell, F::SanDiskHp, F::SanDiskHpVenus, F::SanDiskLenovo, F::SanDiskLenovoHelenVenus})
            row(tag("F2 host reads in the sub type's unit", f), f, 4, 0, Attrs{{0xF2, 100, 32 * 6 + 31}}, -1, 6, -1,
                -1);
        for (int f : {F::Intel, F::Plextor, F::SiliconMotion})
            row(tag("F2 host reads in 32 MiB", f), f, 1, 0, Attrs{{0xF2, 100, 32 * 6 + 31}}, -1, 6, -1, -1);
        row("F2 JMicron in sectors", F::JMicron, 5, 0, Attrs{{0xF2, 100, 6 * gb21 + gb21 - 1}}, -1, 6, -1, -1);
        for (int f : {F::Samsung, F::SanDisk}) {
            row(tag("F2 host reads in GB", f), f, 5, 0, Attrs{{0xF2, 100, 6 * gb21}}, -1, int(6 * gb21), -1, -1);
            row(tag("F2 host reads in sectors, sub type 4", f), f, 4, 0, Attrs{{0xF2, 100, 6 * gb21}}, -1, 6, -1, -1);
        }
        row("F2 Toshiba sub type 4 in 32 MiB", F::Toshiba, 4, 0, Attrs{{0xF2, 100, 32 * 6 + 31}}, -1, 6, -1, -1);
        row("F2 Toshiba sub type 5 in GB", F::Toshiba, 5, 0, Attrs{{0xF2, 100, 32 * 6}}, -1, 32 * 6, -1, -1);
        for (int f : {F::Kioxia, F::Apacer, F::IntelDc, F::Ocz})
            row(tag("F2 not counted", f), f, 5, 0, Attrs{{0xF2, 100, 1234}}, -1, -1, -1, -1);
        row("F2 sub type 1: sectors", F::Seagate, 1, 0, Attrs{{0xF2, 100, 6 * gb21 + gb21 - 1}}, -1, 6, -1, -1);
        row("F2 sub type 3: 16 MiB", F::Seagate, 3, 0, Attrs{{0xF2, 100, 64 * 6 + 63}}, -1, 6, -1, -1);
        row("F2 sub type 0: 32 raw bits", F::Seagate, 0, 0, Attrs{{0xF2, 100, 0x1200000034ULL}}, -1, 0x34, -1, -1);
        // For plain Micron 0xF2 is a life value and not a read counter. Here 100 is still
        // accepted; the 101 in an earlier row is not.
        row("F2 Micron life 100", F::Micron, 0, 0, Attrs{{0xF2, 100, 0}}, -1, -1, -1, 100);

        row(tag("F3 no NAND", F::IntelDc), F::IntelDc, 0, 0, Attrs{{0xF3, 100, 32 * 4000}}, -1, -1, -1, -1);
        // This counter has 2^17 units to the GB. The value planted is one unit short of 10 GB, and
        // the result is 9.
        row("F5 Micron in 128 KiB", F::Micron, 0, 0, Attrs{{0xF5, 100, (quint64(9) << 17) + (1 << 17) - 1}}, -1, -1,
            9, -1);
        for (int f : {F::MicronMU03, F::SiliconMotion, F::Scy})
            row(tag("F5 NAND in 32 MiB", f), f, 1, 0, Attrs{{0xF5, 100, 32 * 9 + 31}}, -1, -1, 9, -1);
        // The same attribute that the families above divide by 32 is taken as GB here, so 288
        // stays 288.
        row("F5 Recadata in GB", F::Recadata, 1, 0, Attrs{{0xF5, 100, 32 * 9}}, -1, -1, 32 * 9, -1);
        for (int f : {F::Intel, F::Phison})
            row(tag("F5 no NAND", f), f, 1, 0, Attrs{{0xF5, 100, 32 * 9}}, -1, -1, -1, -1);
        for (int f : {F::Micron, F::MicronMU03})
            row(tag("F6 host writes in sectors", f), f, 1, 0, Attrs{{0xF6, 100, 5 * gb21 + gb21 - 1}}, 5, -1, -1, -1);
        row(tag("F6 not counted", F::IntelDc), F::IntelDc, 1, 0, Attrs{{0xF6, 100, 5 * gb21}}, -1, -1, -1, -1);
        // Sub type 1 does not matter for these families. For SanDisk it does: the two rows after
        // the loop expect the counter under sub type 5 and not under 1.
        for (int f : {F::Intel, F::Wdc, F::Realtek, F::SanDiskHp, F::SanDiskHpVenus, F::SanDiskLenovoHelenVenus})
            row(tag("F9 NAND in GB", f), f, 1, 0, Attrs{{0xF9, 100, 0x2345}}, -1, -1, 0x2345, -1);
        row("F9 SanDisk sub type 1: no NAND", F::SanDisk, 1, 0, Attrs{{0xF9, 100, 0x2345}}, -1, -1, -1, -1);
        row("F9 SanDisk sub type 5", F::SanDisk, 5, 0, Attrs{{0xF9, 100, 0x2345}}, -1, -1, 0x2345, -1);
        row("F9 Ocz Vector in 64 KiB", F::OczVector, 0, 0, Attrs{{0xF9, 100, (quint64(33) << 16) + 0xFFFF}}, -1, -1,
            33, -1);
        row(tag("F9 no NAND", F::Samsung), F::Samsung, 5, 0, Attrs{{0xF9, 100, 0x2345}}, -1, -1, -1, -1);
        row(tag("FA no NAND", F::SiliconMotion), F::SiliconMotion, 5, 0, Attrs{{0xFA, 100, 14}}, -1, -1, -1, -1);
        // The largest part of the raw value is above bit 31 and is dropped, which leaves 0x34.
        // Under sub type 1 the same attribute would be divided as sectors.
        row("E9 Maxiotek sub type 4: 32 raw bits", F::Maxiotek, 4, 0, Attrs{{0xE9, 100, 0x1200000034ULL}}, -1, -1,
            0x34, -1);
        row("E9 JMicron NAND in sectors", F::JMicron, 5, 0, Attrs{{0xE9, 100, 4 * gb21 + gb21 - 1}}, -1, -1, 4, -1);
        row("E8 Ocz host writes in sectors", F::Ocz, 0, 0, Attrs{{0xE8, 100, 44 * gb21 + gb21 - 1}}, 44, -1, -1,
            -1);
        row("EB Intel DC in 32 MiB", F::IntelDc, 0, 0, Attrs{{0xEB, 100, 32 * 10 + 31}}, 10, -1, -1, -1);
        row("F1 Intel DC NAND in 32 MiB", F::IntelDc, 0, 0, Attrs{{0xF1, 100, 32 * 7 + 31}}, -1, -1, 7, -1);
        row("F3 Intel NAND in 32 MiB", F::Intel, 0, 0, Attrs{{0xF3, 100, 32 * 4000 + 31}}, -1, -1, 4000, -1);
    }
    // Bypasses the decision: family, sub type and flags are written straight into the record, so
    // each counter rule is tested without a model name or signature that leads to it. Combinations
    // that the decision would not produce can be tried this way too.
    void counters()
    {
        QFETCH(int, family);
        QFETCH(int, subType);
        QFETCH(int, flags);
        QFETCH(Attrs, attrs);
        sim::SmartData data;
        for (const Attr &a : attrs)
            data.attribute(quint8(a.id), quint8(a.current), quint8(a.current), a.raw);
        DriveSmartInfo asi = recordWith(QStringLiteral("FLASH"), QStringLiteral("1.0"), true, data);
        // Set after recordWith has returned, since that call begins by resetting the record, and
        // before ApplyVendorCounters, which reads them.
        asi.VendorId = family;
        asi.VendorSubType = subType;
        // Spreads the column over the flag array, bit i to flag i, and clears the flags whose bit
        // is not set.
        for (int i = 0; i < 7; ++i)
            asi.CounterModeFlags[i] = (flags >> i) & 1;
        CAtaSmart::ApplyVendorCounters(asi);
        QTEST(asi.HostWrites, "hostWrites");
        QTEST(asi.HostReads, "hostReads");
        QTEST(asi.NandWrites, "nandWrites");
        QTEST(asi.Life, "life");
    }

    // Runs one parsed record through two families in turn, which shows that the meaning of an
    // attribute depends on VendorId at the time of the call and not on the parsing.
    void erasedAndWear()
    {
        DriveSmartInfo asi = recordWith(QStringLiteral("FLASH"), QStringLiteral("1.0"), true,
                                        sim::SmartData().attribute(0x64, 100, 100, 4321).attribute(0xB1, 90, 90, 55));
        asi.VendorId = VendorFamily::SandForce;
        CAtaSmart::ApplyVendorCounters(asi);
        QCOMPARE(asi.GBytesErased, 4321);
        QCOMPARE(asi.WearLevelingCount, -1); // 0xB1 counts wear for Samsung only
        asi.VendorId = VendorFamily::Samsung;
        CAtaSmart::ApplyVendorCounters(asi);
        QCOMPARE(asi.WearLevelingCount, 55);
        // One attribute feeds two fields: the raw 55 is the wear count and the normalised 90 the
        // life.
        QCOMPARE(asi.Life, 90);
    }

    // The erased and wear counters take 32 raw bits.
    void erasedAndWearWidth_data()
    {
        QTest::addColumn<quint64>("raw");
        QTest::addColumn<int>("value");
        QTest::newRow("beyond 16 bits") << quint64(0x12345678) << 0x12345678;
        // 0xAB stands in bits 40 to 47 and is dropped, leaving 0x10, which is 16. The row above
        // shows that a narrower cut, to 16 bits, would be wrong too.
        QTest::newRow("beyond 32 bits cut off") << quint64(0x00AB00000010) << 16;
    }
    // Puts the same raw value into both attributes and checks each under the family that uses it,
    // so one row covers both counters.
    void erasedAndWearWidth()
    {
        QFETCH(quint64, raw);
        DriveSmartInfo asi = recordWith(QStringLiteral("FLASH"), QStringLiteral("1.0"), true,
                                        sim::SmartData().attribute(0x64, 100, 100, raw).attribute(0xB1, 90, 90, raw));
        asi.VendorId = VendorFamily::SandForce;
        CAtaSmart::ApplyVendorCounters(asi);
        QTEST(asi.GBytesErased, "value");
        asi.VendorId = VendorFamily::Samsung;
        CAtaSmart::ApplyVendorCounters(asi);
        QTEST(asi.WearLevelingCount, "value");
    }

    void ymtcTemperature_data()
    {
        QTest::addColumn<int>("parsed"); // from attribute 194
        QTest::addColumn<int>("raw0");   // of attribute 0xF3
        QTest::addColumn<int>("temperature");
        QTest::newRow("F3 sets it") << 40 << 45 << 45;
        QTest::newRow("F3 without value keeps it") << 40 << 0 << 40;
        // 100 is refused and the result is -1000, the mark for an unknown temperature. The valid
        // 40 from attribute 194 is not brought back.
        QTest::newRow("F3 of 100 is unknown") << 40 << 100 << -1000;
    }
    void ymtcTemperature()
    {
        QFETCH(int, parsed);
        QFETCH(int, raw0);
        // The parser takes 40 from attribute 0xC2 first. ApplyVendorCounters then works on that
        // value, which is why the row with a raw 0 in 0xF3 still ends at 40.
        DriveSmartInfo asi = recordWith(QStringLiteral("ZHITAI SC001"), QStringLiteral("1.0"), true,
                                        sim::SmartData().attribute(0xC2, 100, 100, quint64(parsed))
                                            .attribute(0xF3, 100, 100, quint64(raw0)));
        asi.VendorId = VendorFamily::Ymtc;
        CAtaSmart::ApplyVendorCounters(asi);
        QTEST(asi.Temperature, "temperature");
    }

    // The range check applies to whatever temperature is in the record, not just to a value taken
    // from 0xF3. Here that attribute holds 0 and sets nothing, yet the 120 already present becomes
    // unknown.
    void ymtcTemperatureTurnsAnEarlierHighValueUnknown()
    {
        DriveSmartInfo asi = recordWith(QStringLiteral("ZHITAI SC001"), QStringLiteral("1.0"), true,
                                        sim::SmartData().attribute(0xF3, 100, 100, 0));
        // Set by hand after parsing and before the counters are applied, so it stands for an
        // earlier reading that is too high.
        asi.Temperature = 120;
        asi.VendorId = VendorFamily::Ymtc;
        CAtaSmart::ApplyVendorCounters(asi);
        QCOMPARE(asi.Temperature, -1000);
    }
};

// The moc output is included after the class because Q_OBJECT is used in a source file and not in
// a header: the generated code needs the full class definition in view.
PELORIN_TEST_MAIN(TestEngineVendors)
#include "tst_engine_vendors.moc"
