// Vendor families: which family a solid-state drive belongs to, judged from
// its model, firmware and the ids of its first attributes.
//
// The order of the decision matters: several makers ship controllers of
// others, and a model may match more than one family's texts. The first
// step that claims a drive decides.
#include "engine/atasmart.h"

#include <initializer_list>

// The position of a code is its family number, so inserting or dropping an entry shifts the code
// of each later family. A code can't be turned back into a family, because some appear twice: "oz"
// at 9 and 14, "ki" at 17 and 22, "re" at 20 and 42.
const char *const VendorCodeTable[49] = {
    "",   "",   "mt", "ix", "jm", "il", "sg", "sf", "mi", "oz", // 0-9
    "st", "wd", "px", "sd", "oz", "to", "co", "ki", "m2", "nv", // 10-19
    "re", "sk", "ki", "ss", "id", "ap", "sm", "ph", "ma", "mk", // 20-29
    "ym", "sc", "",   "",   "",   "",   "",   "",   "",   "",   // 30-39
    "",   "",   "re", "",   "",   "",   "",   "",   "",         // 40-48
};

namespace {

// True when the first attribute ids are exactly these, in this order.
// Entries after them are not looked at, nor is AttributeCount.
bool signature(const DriveSmartInfo &asi, std::initializer_list<int> ids)
{
    int i = 0;
    for (int id : ids) {
        // The bound is checked before the read, so a list longer than the attribute array fails
        // instead of running past its end. Because this is a prefix test, a short list also
        // matches drives that a longer list with the same beginning was meant for.
        if (i >= CAtaSmart::MaxAttributes || asi.Attribute[i].Id != id)
            return false;
        ++i;
    }
    return true;
}

// Case counts here, so callers that want to ignore it pass an upper-cased model and upper-case
// needles.
bool startsWithAny(const QString &text, std::initializer_list<const char *> needles)
{
    for (const char *n : needles)
        if (text.startsWith(QLatin1String(n)))
            return true;
    return false;
}

bool containsAny(const QString &text, std::initializer_list<const char *> needles)
{
    for (const char *n : needles)
        if (text.contains(QLatin1String(n)))
            return true;
    return false;
}

// Found at position 1 or later; a find at position 0 does not count.
bool containsAfterFirst(const QString &text, const char *needle)
{
    // The search starts at index 1 and gives -1 when nothing is found. "8U" in "8U" therefore
    // fails, while "8U" in "X8U" is found at 1 and passes.
    return text.indexOf(QLatin1String(needle), 1) >= 1;
}

bool containsAnyAfterFirst(const QString &text, std::initializer_list<const char *> needles)
{
    for (const char *n : needles)
        if (containsAfterFirst(text, n))
            return true;
    return false;
}

// Writes the three identity fields together and leaves VendorSubType and the counter flags as the
// predicates set them. A SmartKeyName chosen by a predicate is overwritten, so a family whose key
// varies by model must not be finished through this call.
void setFamily(DriveSmartInfo &asi, int family, const char *key, const char *code)
{
    asi.VendorId = family;
    asi.SmartKeyName = QString::fromLatin1(key);
    asi.VendorCode = QString::fromLatin1(code);
}

QString vendorCode(int family)
{
    // The limit is computed from the table, so it follows when the table grows. A family outside
    // it gets a null string instead of a read past the end.
    if (family < 0 || family >= int(sizeof(VendorCodeTable) / sizeof(VendorCodeTable[0])))
        return QString();
    return QString::fromLatin1(VendorCodeTable[family]);
}

} // namespace

// -------------------------------------------------------------- predicates

bool CAtaSmart::IsSsdModelName(DriveSmartInfo &asi)
{
    const QString &m = asi.Model;
    // Purely a name test, case-sensitive and without any write to the record. DecideSsdVendor uses
    // it to treat a drive as solid-state even when IsSsd was not set.
    return startsWithAny(m, {"OCZ", "SPCC", "PATRIOT"}) || containsAny(m, {"Solid", "SSD", "SiliconHardDisk"})
           || startsWithAny(m, {"PHOTOFAST", "STT_FTM", "Super Talent"});
}

// Once the model contains "SanDisk" the drive is claimed, and the steps below only choose the
// variant. They return at the first match, so their order decides for a model that fits several.
// Family id, sub type and key are all set here; the caller adds just the vendor code.
bool CAtaSmart::IsSsdSanDisk(DriveSmartInfo &asi)
{
    const QString &m = asi.Model;
    if (!m.contains(QLatin1String("SanDisk")))
        return false;
    // The default id; the HP, Lenovo and Dell branches below replace it.
    asi.VendorId = VendorFamily::SanDisk;

    // X600 counts only together with "2280". An X600 without it, and without any of the other
    // texts, runs down to the last step, which sets the same flag and key but sub type 5 instead
    // of 1.
    if ((m.contains(QLatin1String("X600")) && m.contains(QLatin1String("2280")))
        || containsAny(m, {"X400", "X300", "X110", "SD5"})) {
        asi.CounterModeFlags[5] = 1;
        asi.VendorSubType = 1;
        asi.SmartKeyName = QStringLiteral("SmartSanDiskGb");
        return true;
    }
    // "1006" selects the HP variants, and a further "8U" separates the two families. Both share
    // sub type 3 and leave the counter flags alone.
    if (containsAfterFirst(m, "1006")) {
        asi.VendorSubType = 3;
        if (containsAfterFirst(m, "8U")) {
            asi.VendorId = VendorFamily::SanDiskHpVenus;
            asi.SmartKeyName = QStringLiteral("SmartSanDiskHpVenus");
        } else {
            asi.VendorId = VendorFamily::SanDiskHp;
            asi.SmartKeyName = QStringLiteral("SmartSanDiskHp");
        }
        return true;
    }
    if (m.contains(QLatin1String("G1001"))) {
        asi.CounterModeFlags[6] = 1;
        asi.VendorSubType = 5;
        // Any one of the three texts is enough for the Helen/Venus family. Flag 6 and sub type 5
        // were already set for both outcomes.
        if (containsAnyAfterFirst(m, {"6S", "7S", "8U"})) {
            asi.VendorId = VendorFamily::SanDiskLenovoHelenVenus;
            asi.SmartKeyName = QStringLiteral("SmartSanDiskLenovoHelenVenus");
        } else {
            asi.VendorId = VendorFamily::SanDiskLenovo;
            asi.SmartKeyName = QStringLiteral("SmartSanDiskLenovo");
        }
        return true;
    }
    // Unlike the Lenovo branch, which shares sub type 5, this one sets no counter flag.
    if (containsAny(m, {"G1012", "Z400s 2.5"})) {
        asi.VendorId = VendorFamily::SanDiskDell;
        asi.VendorSubType = 5;
        asi.SmartKeyName = QStringLiteral("SmartSanDiskDell");
        return true;
    }
    if (m.contains(QLatin1String("iSSD P4"))) {
        asi.VendorSubType = 1;
        asi.SmartKeyName = QStringLiteral("SmartSanDiskGb");
        return true;
    }
    // This branch and the next give the same key and sub type; what separates them is the counter
    // flag, 4 here and 3 there.
    if (containsAny(m, {"SDSSDP", "SDSSDRC"})) {
        asi.CounterModeFlags[4] = 1;
        asi.VendorSubType = 1;
        asi.SmartKeyName = QStringLiteral("SmartSanDisk");
        return true;
    }
    if (containsAny(m, {"SSD U100", "SSD U110", "SSD i100", "SSD i110", "pSSD"})) {
        asi.CounterModeFlags[3] = 1;
        asi.VendorSubType = 1;
        asi.SmartKeyName = QStringLiteral("SmartSanDisk");
        return true;
    }
    // Reached by each SanDisk model that no step above took, so the predicate can't answer false
    // after the name matched.
    asi.CounterModeFlags[5] = 1;
    asi.VendorSubType = 5;
    asi.SmartKeyName = QStringLiteral("SmartSanDiskGb");
    return true;
}

// The blank is part of both prefixes: "WD Blue" matches, "WDS500" does not. Only the sub type is
// written here; the caller supplies id, key and code.
bool CAtaSmart::IsSsdWdc(DriveSmartInfo &asi)
{
    if (!startsWithAny(asi.Model, {"WDC ", "WD "}))
        return false;
    asi.VendorSubType = asi.Model.contains(QLatin1String("SA530")) ? 3 : 5;
    return true;
}

// Sets id and key itself because the key differs between models; the caller adds only the code
// "st".
bool CAtaSmart::IsSsdSeagate(DriveSmartInfo &asi)
{
    const QString &m = asi.Model;
    // The attribute ids are tried before the name, so a drive with these fifteen leading ids is
    // claimed whatever its model says. This path leaves CounterModeFlags[1] untouched.
    if (signature(asi, {0x01, 0x05, 0x09, 0x0C, 0x64, 0x66, 0x67, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xB1, 0xB7, 0xBB})) {
        asi.SmartKeyName = QStringLiteral("SmartSeagateIronWolf");
        asi.VendorSubType = 5;
        asi.VendorId = VendorFamily::Seagate;
        return true;
    }
    // "STT" is shut out because IsSsdModelName accepts "STT_FTM" drives, which the bare "ST"
    // prefix would otherwise claim for this family.
    const bool byName = m.startsWith(QLatin1String("Seagate"))
                        || (m.startsWith(QLatin1String("ST")) && !m.startsWith(QLatin1String("STT")))
                        || m.startsWith(QLatin1String("ZA"));
    if (!byName)
        return false;
    // BarraCuda is tested first, so such a model keeps flag 1 set even if it also contains "HM" or
    // "FP". Otherwise "ST240HM000" contains "HM" and gets flag 1 cleared, while a model with
    // neither text gets it set.
    if (m.contains(QLatin1String("BarraCuda"))) {
        asi.SmartKeyName = QStringLiteral("SmartSeagateBarraCuda");
        asi.CounterModeFlags[1] = 1;
    } else if (containsAny(m, {"HM", "FP"})) {
        asi.SmartKeyName = QStringLiteral("SmartSeagate");
        asi.CounterModeFlags[1] = 0;
    } else {
        asi.SmartKeyName = QStringLiteral("SmartSeagate");
        asi.CounterModeFlags[1] = 1;
    }
    asi.VendorSubType = 5;
    asi.VendorId = VendorFamily::Seagate;
    return true;
}

bool CAtaSmart::IsSsdToshiba(DriveSmartInfo &asi)
{
    if (!asi.Model.contains(QLatin1String("Toshiba")))
        return false;
    // The listed series get sub type 4 and all other models of this family 5.
    asi.VendorSubType =
        containsAny(asi.Model, {"THNSNC", "THNSNJ", "THNSNK", "KSG60", "TL100", "TR150", "TR200"}) ? 4 : 5;
    return true;
}

bool CAtaSmart::IsSsdIntel(DriveSmartInfo &asi)
{
    // The first two signatures agree in six ids and part at the seventh, 0xE1 against 0xE8; the
    // third leaves them at the sixth. No sub type is written, so the record keeps the one it came
    // with.
    return asi.Model.contains(QLatin1String("INTEL")) || asi.Model.toUpper().contains(QLatin1String("SOLIDIGM"))
           || signature(asi, {0x03, 0x04, 0x05, 0x09, 0x0C, 0xC0, 0xE1})
           || signature(asi, {0x03, 0x04, 0x05, 0x09, 0x0C, 0xC0, 0xE8, 0xE9})
           || signature(asi, {0x03, 0x04, 0x05, 0x09, 0x0C, 0xAA, 0xAB, 0xAC});
}

bool CAtaSmart::IsSsdSamsung(DriveSmartInfo &asi)
{
    // Kept in a variable because this signature alone also sets the sub type. A drive recognised
    // by its name or by one of the other signatures keeps the sub type it had.
    const bool first = signature(asi, {0x05, 0x09, 0x0C, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xB2, 0xB4});
    if (first)
        asi.VendorSubType = 5;
    return containsAny(asi.Model, {"SAMSUNG", "MZ-"}) || first
           || signature(asi, {0x05, 0x09, 0x0C, 0xB1, 0xB3, 0xB5, 0xB6})
           || signature(asi, {0x09, 0x0C, 0xB2, 0xB3, 0xB4})
           || signature(asi, {0x09, 0x0C, 0xB1, 0xB2, 0xB3, 0xB4, 0xB7})
           || signature(asi, {0x09, 0x0C, 0xAF, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4});
}

// Has to be asked before IsSsdMicron, whose "MICRON", "MTFD" and "CT...SSD" tests would claim the
// same drives.
bool CAtaSmart::IsSsdMicronMU03(DriveSmartInfo &asi)
{
    const QString upper = asi.Model.toUpper();
    if (startsWithAny(upper, {"MICRON_M600", "MICRON M600", "MICRON_M550", "MICRON M550", "MICRON_M510",
                              "MICRON M510", "MICRON_M500", "MICRON M500", "MICRON_1300", "MICRON 1300",
                              "MICRON_1100", "MICRON 1100", "MTFDDA"})) {
        asi.VendorSubType = 1;
        return true;
    }
    const bool crucialName = containsAny(upper, {"M500SSD", "MX500SSD", "BX500SSD", "MX300SSD", "BX300SSD",
                                                 "MX200SSD", "BX200SSD", "MX100SSD", "BX100SSD"})
                             || upper.startsWith(QLatin1String("MTFD"));
    // Firmware with "MU01" is left to IsSsdMicron. "CT500MX500SSD1" contains "MX500SSD", so with
    // other firmware it gets sub type 4 here; with MU01 this answers false and the "CT" plus "SSD"
    // test there takes it.
    if (crucialName && !asi.FirmwareRev.contains(QLatin1String("MU01"))) {
        asi.VendorSubType = 4;
        return true;
    }
    return false;
}

bool CAtaSmart::IsSsdMicron(DriveSmartInfo &asi)
{
    const QString upper = asi.Model.toUpper();
    // Writes nothing to the record. A "C500" model whose firmware starts with "H" fails the name
    // tests and can be claimed only by the signature at the end.
    return startsWithAny(upper, {"P600", "C600", "M6-", "M600", "P500"})
           || (upper.startsWith(QLatin1String("C500")) && !asi.FirmwareRev.startsWith(QLatin1String("H")))
           || startsWithAny(upper, {"M5-", "M500", "P400", "C400", "M4-", "M400", "P300", "C300", "M3-", "M300"})
           || (upper.startsWith(QLatin1String("CT")) && upper.contains(QLatin1String("SSD")))
           || startsWithAny(upper, {"CRUCIAL", "MICRON", "MTFD"})
           || signature(asi, {0x01, 0x05, 0x09, 0x0C, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xB5, 0xB7});
}

bool CAtaSmart::IsSsdOcz(DriveSmartInfo &asi)
{
    const QString upper = asi.Model.toUpper();
    // The OCZ name is required in both cases, and beyond it either the Trion name or the
    // signature. Other OCZ models fall through to IsSsdOczVector, which accepts the bare prefix,
    // so this predicate must be asked first.
    return upper.startsWith(QLatin1String("OCZ"))
           && (upper.startsWith(QLatin1String("OCZ-TRION"))
               || signature(asi, {0x01, 0x03, 0x04, 0x05, 0x09, 0x0C, 0xE8, 0xE9}));
}

bool CAtaSmart::IsSsdOczVector(DriveSmartInfo &asi)
{
    const QString upper = asi.Model.toUpper();
    return startsWithAny(upper, {"OCZ", "PANASONIC RP-SSB"})
           || signature(asi, {0x05, 0x09, 0x0C, 0xAB, 0xAE, 0xC3, 0xC4, 0xC5, 0xC6});
}

bool CAtaSmart::IsSsdSsstc(DriveSmartInfo &asi)
{
    return containsAny(asi.Model, {"CV8-", "CVB-", "ER2-"});
}

bool CAtaSmart::IsSsdPlextor(DriveSmartInfo &asi)
{
    // The two "CSSD-" entries are whole model names, not a series prefix, so other models
    // beginning with "CSSD-" are not claimed by name.
    return startsWithAny(asi.Model, {"PLEXTOR", "LITEON", "CV6-CQ", "CSSD-S6T128NM3PQ", "CSSD-S6T256NM3PQ"})
           || signature(asi, {0x01, 0x05, 0x09, 0x0C, 0xB1, 0xB2, 0xB5, 0xB6});
}

// The name alone is not enough: a series that is not listed answers false with nothing written,
// and later steps may still claim the drive by its attribute ids. A match sets the key and sub
// type, and the caller adds id and code.
bool CAtaSmart::IsSsdKingston(DriveSmartInfo &asi)
{
    const QString &m = asi.Model;
    if (!m.contains(QLatin1String("KINGSTON")))
        return false;
    if (containsAny(m, {"SM2280", "SEDC400", "SKC310", "SHSS", "SUV300", "SKC400"})) {
        asi.SmartKeyName = QStringLiteral("SmartKingston");
        asi.VendorSubType = 5;
        return true;
    }
    if (m.contains(QLatin1String("SA400"))) {
        // Firmware 03070009 reports life in the normalised value; SBFK62C3
        // reports none at all (its life attribute then reads as worn out).
        if (asi.FirmwareRev.startsWith(QLatin1String("03070009")))
            asi.CounterModeFlags[1] = 0;
        else if (asi.FirmwareRev.startsWith(QLatin1String("SBFK62C3")))
            asi.CounterModeFlags[0] = 1;
        else
            asi.CounterModeFlags[1] = 1;
        asi.SmartKeyName = QStringLiteral("SmartKingstonSA400");
        asi.VendorSubType = 5;
        return true;
    }
    // The one Kingston series with sub type 4; the other branches use 5.
    if (m.contains(QLatin1String("KC600"))) {
        asi.SmartKeyName = QStringLiteral("SmartKingstonKC600");
        asi.VendorSubType = 4;
        return true;
    }
    if (m.contains(QLatin1String("DC500"))) {
        asi.SmartKeyName = QStringLiteral("SmartKingstonDC500");
        asi.VendorSubType = 5;
        return true;
    }
    if (containsAny(m, {"SUV400", "SUV500"})) {
        asi.SmartKeyName = QStringLiteral("SmartKingstonSuv");
        asi.VendorSubType = 5;
        return true;
    }
    return false;
}

bool CAtaSmart::IsSsdSKhynix(DriveSmartInfo &asi)
{
    const QString &m = asi.Model;
    // The name prefixes count only at the start here, while the sub type rules below look for
    // "HFS" anywhere in the model.
    const bool yes = m.contains(QLatin1String("SK hynix")) || startsWithAny(m, {"HFS", "SHG"});
    if (yes)
        asi.SmartKeyName = QStringLiteral("SmartSKhynix");
    // The sub type is written whatever the answer: the families decided
    // later that set none of their own keep it.
    const bool hfs = m.contains(QLatin1String("HFS"));
    // Within HFS models, "TND" or "MND" sets flag 2 and "TNF" sets flag 1; the sub type is 5 in
    // both cases. The flags, like the sub type, are written even when the answer is false.
    if (hfs && containsAny(m, {"TND", "MND"})) {
        asi.CounterModeFlags[2] = 1;
        asi.VendorSubType = 5;
    } else if (hfs && m.contains(QLatin1String("TNF"))) {
        asi.CounterModeFlags[1] = 1;
        asi.VendorSubType = 5;
    } else if (containsAny(m, {"SC311", "SC401"})) {
        asi.VendorSubType = 1;
        asi.CounterModeFlags[1] = 1;
    } else {
        asi.VendorSubType = 5;
    }
    return yes;
}

bool CAtaSmart::IsSsdSiliconMotion(DriveSmartInfo &asi)
{
    const QString &m = asi.Model;
    // The three lists share their first four ids, so the fifth and later ones carry the
    // distinction.
    bool candidate = signature(asi, {0x01, 0x05, 0x09, 0x0C, 0xA0, 0xA1, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7})
                     || signature(asi, {0x01, 0x05, 0x09, 0x0C, 0x94, 0x95, 0x96, 0x97, 0x9F, 0xA0, 0xA1})
                     || signature(asi, {0x01, 0x05, 0x09, 0x0C, 0xA0, 0xA1, 0xA3, 0x94, 0x95, 0x96, 0x97});
    // The name is consulted only when no signature fits.
    if (!candidate) {
        if (m.startsWith(QLatin1String("TS"))) {
            // Transcend drives built on this controller mark the vendor
            // area of their S.M.A.R.T. data.
            const BYTE b0 = asi.SmartReadData[400];
            const BYTE b1 = asi.SmartReadData[401];
            candidate = (b0 == 'T' && b1 == 'S') || (b0 == 'S' && b1 == 'M');
        } else {
            candidate = m.startsWith(QLatin1String("ADATA SX950"));
        }
    }
    if (!candidate)
        return false;
    // These models leave CounterModeFlags[1] as it is; it is not cleared. The others have it set
    // to 1. No sub type is written, so the value left by IsSsdSKhynix stays, normally 5.
    const bool normalisedLife = (m.startsWith(QLatin1String("SSD")) && asi.FirmwareRev.startsWith(QLatin1String("FW")))
                                || startsWithAny(m, {"WT200", "WT100", "WT ", "tecmiyo"});
    if (!normalisedLife)
        asi.CounterModeFlags[1] = 1;
    return true;
}

bool CAtaSmart::IsSsdMarvell(DriveSmartInfo &asi)
{
    // The second list is the first without 0xA1.
    const bool yes = signature(asi, {0x05, 0x09, 0x0C, 0xA1, 0xA4, 0xA5, 0xA6, 0xA7})
                     || signature(asi, {0x05, 0x09, 0x0C, 0xA4, 0xA5, 0xA6, 0xA7});
    if (yes)
        asi.VendorSubType = 5;
    // Runs whether or not a signature matched. On a match it replaces the 5 just written;
    // otherwise the 4 remains in the record for a later family that sets no sub type of its own.
    if (asi.Model.toUpper().startsWith(QLatin1String("LEXAR")) && asi.FirmwareRev.startsWith(QLatin1String("SN")))
        asi.VendorSubType = 4;
    return yes;
}

bool CAtaSmart::IsSsdMaxiotek(DriveSmartInfo &asi)
{
    const QString upper = asi.Model.toUpper();
    if (upper.startsWith(QLatin1String("MAXIO"))) {
        asi.VendorSubType = 5;
        return true;
    }
    if (upper.startsWith(QLatin1String("CUSO C5S-EVO"))) {
        asi.VendorSubType = 1;
        return true;
    }
    // A drive claimed by signature alone keeps the sub type left by the earlier predicates,
    // whereas the two names above set their own.
    return signature(asi, {0x05, 0x09, 0x0C, 0xA7, 0xA8, 0xA9});
}

bool CAtaSmart::IsSsdApacer(DriveSmartInfo &asi)
{
    // Firmware beginning with "AP", "SF" or "PN" is enough on its own, whatever the model. With a
    // test this broad, moving the step up the chain would take drives from the families now asked
    // before it.
    if (!startsWithAny(asi.Model, {"Apacer", "ZADAK"}) && !startsWithAny(asi.FirmwareRev, {"AP", "SF", "PN"}))
        return false;
    asi.VendorSubType = 1;
    asi.CounterModeFlags[1] = 1;
    asi.SmartKeyName = QStringLiteral("SmartApacer");
    return true;
}

bool CAtaSmart::IsSsdYmtc(DriveSmartInfo &asi)
{
    // Matches the name anywhere in the model, unlike the prefix tests of the next two predicates.
    if (!asi.Model.contains(QLatin1String("ZHITAI")))
        return false;
    asi.VendorSubType = 1;
    asi.SmartKeyName = QStringLiteral("SmartYmtc");
    return true;
}

bool CAtaSmart::IsSsdScy(DriveSmartInfo &asi)
{
    if (!asi.Model.startsWith(QLatin1String("SCY")))
        return false;
    asi.VendorSubType = 4;
    asi.SmartKeyName = QStringLiteral("SmartScy");
    return true;
}

bool CAtaSmart::IsSsdRecadata(DriveSmartInfo &asi)
{
    if (!asi.Model.startsWith(QLatin1String("RECADATA")))
        return false;
    asi.VendorSubType = 5;
    return true;
}

bool CAtaSmart::IsSsdGeneric(DriveSmartInfo &asi)
{
    // Writing 0 matters as much as writing 1: it removes the sub type that IsSsdSKhynix or
    // IsSsdMarvell left behind while answering false.
    asi.VendorSubType = asi.Model.startsWith(QLatin1String("ADATA SP580")) ? 1 : 0;
    return true;
}

// ---------------------------------------------------------------- decision

void CAtaSmart::DecideSsdVendor(DriveSmartInfo &asi)
{
    const QString &m = asi.Model;

    // The name can only raise IsSsd, not clear it. A drive that neither the name nor the flag
    // marks as solid-state gets the general family and its counters, and no vendor predicate runs.
    if (IsSsdModelName(asi)) {
        asi.IsSsd = 1;
    } else if (!asi.IsSsd) {
        setFamily(asi, VendorFamily::General, "Smart", VendorCodeTable[VendorFamily::General]);
        ApplyVendorCounters(asi);
        return;
    }

    // Predicates may write to the record while they answer, so moving a step can change the sub
    // type or flags of families decided after it, not just which family wins. SanDisk needs the
    // table lookup because its predicate picks among several family ids.
    if (IsSsdSanDisk(asi)) {
        asi.VendorCode = vendorCode(asi.VendorId);
    } else if (IsSsdWdc(asi)) {
        setFamily(asi, VendorFamily::Wdc, "SmartWdc", "wd");
    } else if (IsSsdSeagate(asi)) {
        asi.VendorCode = QStringLiteral("st");
    } else if ((asi.Attribute[0].Id == 0xBB && asi.AttributeCount == 1) || m.startsWith(QLatin1String("MTRON"))) {
        // The count is tested as well because signature() ignores it; with the single id 0xBB it
        // would match any drive whose list merely begins with that id.
        setFamily(asi, VendorFamily::Mtron, "SmartMtron", "mt");
    } else if (IsSsdToshiba(asi)) {
        setFamily(asi, VendorFamily::Toshiba, "SmartToshiba", "to");
    } else if (signature(asi, {0x01, 0x02, 0x03, 0x05, 0x07, 0x08, 0x09, 0x0A, 0x0C, 0xA7, 0xA8, 0xA9, 0xAA, 0xAD, 0xAF})
               || m.startsWith(QLatin1String("ADATA SU700"))) {
        // This list and the next agree in their first nine ids; the tenth, 0xA7 or 0xA8, decides
        // between the 66x and 61x keys.
        setFamily(asi, VendorFamily::JMicron, "SmartJMicron66x", "jm");
    } else if (signature(asi, {0x01, 0x02, 0x03, 0x05, 0x07, 0x08, 0x09, 0x0A, 0x0C, 0xA8, 0xAF, 0xC0, 0xC2})) {
        setFamily(asi, VendorFamily::JMicron, "SmartJMicron61x", "jm");
    } else if (signature(asi, {0x0C, 0x09, 0xC2, 0xE5, 0xE8, 0xE9})) {
        // The ids are compared in stored order, so 0x0C before 0x09 is part of the pattern.
        setFamily(asi, VendorFamily::JMicron, "SmartJMicron60x", "jm");
        asi.IsRawValues8 = 1;
    } else if (signature(asi, {0x01, 0x09, 0x0C, 0xB8, 0xC3, 0xC4})) {
        setFamily(asi, VendorFamily::Indilinx, "SmartIndilinx", "ix");
        asi.IsRawValues8 = 1;
    } else if (m.contains(QLatin1String("INTEL SSDSCKHB"))) {
        // Must stay ahead of IsSsdIntel, which accepts any model containing "INTEL".
        setFamily(asi, VendorFamily::IntelDc, "SmartIntelDc", "id");
    } else if (IsSsdIntel(asi)) {
        setFamily(asi, VendorFamily::Intel, "SmartIntel", "il");
    } else if (IsSsdSamsung(asi)) {
        setFamily(asi, VendorFamily::Samsung, "SmartSamsung", "sg");
    } else if (IsSsdMicronMU03(asi)) {
        setFamily(asi, VendorFamily::MicronMU03, "SmartMicronMU03", "m2");
    } else if (IsSsdMicron(asi)) {
        setFamily(asi, VendorFamily::Micron, "SmartMicron", "mi");
    } else if (m.contains(QLatin1String("SandForce")) || signature(asi, {0x01, 0x05, 0x09, 0x0C, 0x0D, 0x64, 0xAA})
               || signature(asi, {0x01, 0x05, 0x09, 0x0C, 0xAB, 0xAC})) {
        setFamily(asi, VendorFamily::SandForce, "SmartSandForce", "sf");
        asi.IsRawValues7 = 1;
    } else if (IsSsdOcz(asi)) {
        setFamily(asi, VendorFamily::Ocz, "SmartOcz", "oz");
    } else if (IsSsdOczVector(asi)) {
        setFamily(asi, VendorFamily::OczVector, "SmartOczVector", "oz");
    } else if (IsSsdSsstc(asi)) {
        setFamily(asi, VendorFamily::Ssstc, "SmartSsstc", "ss");
    } else if (IsSsdPlextor(asi)) {
        setFamily(asi, VendorFamily::Plextor, "SmartPlextor", "px");
    } else if (IsSsdKingston(asi)) {
        // setFamily is avoided here because it would replace the series-specific key that
        // IsSsdKingston chose.
        asi.VendorId = VendorFamily::Kingston;
        asi.VendorCode = QStringLiteral("ki");
    } else if (m.startsWith(QLatin1String("Corsair"))) {
        setFamily(asi, VendorFamily::Corsair, "SmartCorsair", "co");
    } else if (signature(asi, {0x01, 0x05, 0x09, 0x0C, 0xA1, 0xA2, 0xA3, 0xA4, 0xA6, 0xA7})) {
        asi.VendorSubType = 5;
        setFamily(asi, VendorFamily::Realtek, "SmartRealtek", "re");
    } else if (IsSsdSKhynix(asi)) {
        setFamily(asi, VendorFamily::SKhynix, "SmartSKhynix", "sk");
    } else if (m.contains(QLatin1String("KIOXIA"))) {
        // Replaces the sub type that IsSsdSKhynix wrote just before while turning this drive down.
        asi.VendorSubType = 4;
        setFamily(asi, VendorFamily::Kioxia, "SmartKioxia", "ki");
    } else if (IsSsdSiliconMotion(asi)) {
        setFamily(asi, VendorFamily::SiliconMotion, "SmartSiliconMotion", "sm");
    } else if (signature(asi, {0x01, 0x09, 0x0C, 0xA8, 0xAA, 0xAD, 0xC0, 0xC2, 0xDA, 0xE7, 0xF1})
               || signature(asi, {0x01, 0x09, 0x0C, 0xA8, 0xAA, 0xAD, 0xC0, 0xDA, 0xE7, 0xF1})) {
        asi.CounterModeFlags[1] = 1;
        // Firmware starting with "S9" gets sub type 2, any other 5. The two signatures differ only
        // in whether 0xC2 is present.
        asi.VendorSubType = asi.FirmwareRev.startsWith(QLatin1String("S9")) ? 2 : 5;
        setFamily(asi, VendorFamily::Phison, "SmartPhison", "ph");
    } else if (IsSsdMarvell(asi)) {
        setFamily(asi, VendorFamily::Marvell, "SmartMarvell", "ma");
    } else if (IsSsdMaxiotek(asi)) {
        setFamily(asi, VendorFamily::Maxiotek, "SmartMaxiotek", "mk");
    } else if (IsSsdApacer(asi)) {
        setFamily(asi, VendorFamily::Apacer, "SmartApacer", "ap");
    } else if (IsSsdYmtc(asi)) {
        setFamily(asi, VendorFamily::Ymtc, "SmartYmtc", "ym");
    } else if (IsSsdScy(asi)) {
        setFamily(asi, VendorFamily::Scy, "SmartScy", "sc");
    } else if (IsSsdRecadata(asi)) {
        // Shares the code "re" with Realtek, so only VendorId and the key tell the two apart.
        setFamily(asi, VendorFamily::Recadata, "SmartRecadata", "re");
    } else {
        // Called for the sub type it writes; its answer is always true and is not needed.
        IsSsdGeneric(asi);
        setFamily(asi, VendorFamily::Ssd, "SmartSsd", VendorCodeTable[VendorFamily::Ssd]);
        return; // the generic family has no counter rules
    }
    // Comes last so that family, sub type and flags are settled before the counters are worked
    // out.
    ApplyVendorCounters(asi);
}
