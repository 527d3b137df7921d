// Drive description texts and keys: the ATA standard a drive follows, its
// transfer modes, the unit of its power-on counter and its settings key.
// All pure functions of their arguments.
#include "engine/atasmart.h"

#include <initializer_list>

namespace {

struct MinorVersionText {
    WORD code;
    const char *text;
};

// GetAtaMinorVersion searches this table from the top for an exact code, so the order carries no
// meaning but a code must appear only once. Codes with no entry, such as 0x0020, are shown there
// as a number.
const MinorVersionText kMinorVersions[] = {
    {0x0001, "ATA (ATA-1) X3T9.2 781D prior to revision 4"},
    {0x0002, "ATA-1 published, ANSI X3.221-1994"},
    {0x0003, "ATA (ATA-1) X3T10 781D revision 4"},
    {0x0004, "ATA-2 published, ANSI X3.279-1996"},
    {0x0005, "ATA-2 X3T10 948D prior to revision 2k"},
    {0x0006, "ATA-3 X3T10 2008D revision 1"},
    {0x0007, "ATA-2 X3T10 948D revision 2k"},
    {0x0008, "ATA-3 X3T10 2008D revision 0"},
    {0x0009, "ATA-2 X3T10 948D revision 3"},
    {0x000A, "ATA-3 published, ANSI X3.298-199x"},
    {0x000B, "ATA-3 X3T10 2008D revision 6"},
    {0x000C, "ATA-3 X3T13 2008D revision 7 and 7a"},
    {0x000D, "ATA/ATAPI-4 X3T13 1153D version 6"},
    {0x000E, "ATA/ATAPI-4 T13 1153D version 13"},
    {0x000F, "ATA/ATAPI-4 X3T13 1153D version 7"},
    {0x0010, "ATA/ATAPI-4 T13 1153D version 18"},
    {0x0011, "ATA/ATAPI-4 T13 1153D version 15"},
    {0x0012, "ATA/ATAPI-4 published, ANSI INCITS 317-1998"},
    {0x0013, "ATA/ATAPI-5 T13 1321D version 3"},
    {0x0014, "ATA/ATAPI-4 T13 1153D version 14"},
    {0x0015, "ATA/ATAPI-5 T13 1321D version 1"},
    {0x0016, "ATA/ATAPI-5 published, ANSI INCITS 340-2000"},
    {0x0017, "ATA/ATAPI-4 T13 1153D version 17"},
    {0x0018, "ATA/ATAPI-6 T13 1410D version 0"},
    {0x0019, "ATA/ATAPI-6 T13 1410D version 3a"},
    {0x001A, "ATA/ATAPI-7 T13 1532D version 1"},
    {0x001B, "ATA/ATAPI-6 T13 1410D version 2"},
    {0x001C, "ATA/ATAPI-6 T13 1410D version 1"},
    {0x001D, "ATA/ATAPI-7 published ANSI INCITS 397-2005."},
    {0x001E, "ATA/ATAPI-7 T13 1532D version 0"},
    {0x001F, "ACS-3 Revision 3b"},
    {0x0021, "ATA/ATAPI-7 T13 1532D version 4a"},
    {0x0022, "ATA/ATAPI-6 published, ANSI INCITS 361-2002"},
    {0x0027, "ATA8-ACS version 3c"},
    {0x0028, "ATA8-ACS version 6"},
    {0x0029, "ATA8-ACS version 4"},
    {0x0031, "ACS-2 Revision 2"},
    {0x0033, "ATA8-ACS version 3e"},
    {0x0039, "ATA8-ACS version 4c"},
    {0x0042, "ATA8-ACS version 3f"},
    {0x0052, "ATA8-ACS version 3b"},
    {0x005E, "ACS-4 Revision 5"},
    {0x006D, "ACS-3 Revision 5"},
    {0x0082, "ACS-2 published, ANSI INCITS 482-2012"},
    {0x009C, "ACS-4 published, ANSI INCITS 529-2018"},
    {0x0107, "ATA8-ACS version 2d"},
    {0x010A, "ACS-3 published, ANSI INCITS 522-2014"},
    {0x0110, "ACS-2 Revision 3"},
    {0x011B, "ACS-3 Revision 4"},
};

// The comparison is case-sensitive, so callers pass text already in upper case and needles written
// in upper case.
bool startsWithAny(const QString &text, std::initializer_list<const char *> needles)
{
    for (const char *n : needles)
        if (text.startsWith(QLatin1String(n)))
            return true;
    return false;
}

// The integer at the start of text as the C library reads one: leading
// blanks, an optional sign, then digits; 0 when there are none.
int leadingInteger(const QString &text)
{
    int i = 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    // The sign matters to DetectPowerOnUnit, which looks for a range of negative values: "-33"
    // must give -33, not 33.
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    long long value = 0;
    while (i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9')) {
        if (value < 1000000000LL)
            value = value * 10 + (text[i].unicode() - '0');
        ++i;
    }
    return int(negative ? -value : value);
}

// The decimal number at the start of text ("1.059"), 0 when there is none.
// Read by hand: the C library's reader follows the user's locale, and a
// firmware revision always writes its point as '.'.
double leadingDecimal(const QString &text)
{
    int i = 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    double value = 0.0;
    // isDigit also accepts the digits of other scripts, whose codes would give nonsense after
    // subtracting '0'; the limit of 128 keeps only ASCII digits.
    while (i < text.size() && text[i].isDigit() && text[i].unicode() < 128) {
        value = value * 10.0 + (text[i].unicode() - '0');
        ++i;
    }
    // Each digit after the point weighs a tenth of the one before: "1.25" adds 2 * 0.1 and then 5
    // * 0.01 to 1. A second point ends the number, so "1.2.3" reads as 1.2.
    if (i < text.size() && text[i] == QLatin1Char('.')) {
        ++i;
        double scale = 0.1;
        while (i < text.size() && text[i].isDigit() && text[i].unicode() < 128) {
            value += (text[i].unicode() - '0') * scale;
            scale /= 10.0;
            ++i;
        }
    }
    return negative ? -value : value;
}

} // namespace

// Takes the highest set bit from 14 down to 1 as the version, since a drive may set a bit for each
// standard it supports. For 0x01F0 bit 8 wins, giving "ATA8-ACS" and 8; for 0x03F0 bit 9 wins,
// giving "ACS-2" and 9. A word of 0x0000 or 0xFFFF returns 0 and leaves majorVersion as the caller
// passed it.
int CAtaSmart::GetAtaMajorVersion(WORD word80, QString &majorVersion)
{
    if (word80 == 0x0000 || word80 == 0xFFFF)
        return 0;
    int n = 0;
    for (int b = 14; b >= 1; --b) {
        if (word80 & (1u << b)) {
            n = b;
            break;
        }
    }
    if (n >= 9)
        majorVersion = QStringLiteral("ACS-%1").arg(n - 7);
    else if (n == 8)
        majorVersion = QStringLiteral("ATA8-ACS");
    else if (n >= 4)
        majorVersion = QStringLiteral("ATA/ATAPI-%1").arg(n);
    else if (n >= 1)
        majorVersion = QStringLiteral("ATA-%1").arg(n);
    else
        majorVersion = QStringLiteral("----");
    return n;
}

// Unlike GetAtaMajorVersion, this writes its text on every path, so the caller's old value never
// survives.
void CAtaSmart::GetAtaMinorVersion(WORD word81, QString &minorVersion)
{
    if (word81 == 0x0000 || word81 == 0xFFFF) {
        minorVersion = QStringLiteral("----");
        return;
    }
    for (const MinorVersionText &entry : kMinorVersions) {
        if (entry.code == word81) {
            minorVersion = QString::fromLatin1(entry.text);
            return;
        }
    }
    // An unlisted code stays visible as four hex digits, padded with zeros: 0x0020 becomes "----
    // [0020h]".
    minorVersion = QStringLiteral("---- [%1h]").arg(word81, 4, 16, QLatin1Char('0'));
}

// Works from the oldest interface to the newest, each block overwriting what the earlier ones set,
// so the order of the blocks decides the answer. The texts and the returned mode are set
// separately: a block may change one and leave the other from an earlier block. With no mode bits
// at all both texts stay empty and the result is TRANSFER_MODE_PIO.
int CAtaSmart::GetTransferMode(WORD word63, WORD word76, WORD word77, WORD word88,
                               QString &currentTransferMode, QString &maxTransferMode,
                               QString &interfaceText, INT &interfaceType)
{
    static const char *const udmaTexts[7] = {"UDMA/16", "UDMA/25", "UDMA/33", "UDMA/44",
                                             "UDMA/66", "UDMA/100", "UDMA/133"};
    maxTransferMode.clear();
    currentTransferMode.clear();
    interfaceText = QStringLiteral("Parallel ATA");
    interfaceType = INTERFACE_TYPE_PATA;
    int result = TRANSFER_MODE_PIO;

    if (word63 & 0x0700) {
        maxTransferMode = currentTransferMode = QStringLiteral("PIO/DMA");
        result = TRANSFER_MODE_PIO_DMA;
    }
    // The low byte of word88 holds the supported modes and the high byte the selected one. For
    // 0x203F bit 5 is the highest supported, giving "UDMA/100" as maximum, and bit 13 selects the
    // same mode as current. Adding b to TRANSFER_MODE_ULTRA_DMA_16 needs the seven constants to be
    // consecutive and in the order of udmaTexts.
    for (int b = 6; b >= 0; --b) {
        if (word88 & (1u << b)) {
            maxTransferMode = QString::fromLatin1(udmaTexts[b]);
            result = TRANSFER_MODE_ULTRA_DMA_16 + b;
            break;
        }
    }
    // When no mode is selected, currentTransferMode keeps what the word63 block left: "PIO/DMA" or
    // empty.
    for (int b = 6; b >= 0; --b) {
        if (word88 & (1u << (8 + b))) {
            currentTransferMode = QString::fromLatin1(udmaTexts[b]);
            break;
        }
    }
    // Only the texts and the interface type change here; result keeps its parallel value unless
    // one of the speed bits below is set.
    if (word76 != 0x0000 && word76 != 0xFFFF) {
        maxTransferMode = currentTransferMode = QStringLiteral("SATA/150");
        interfaceText = QStringLiteral("Serial ATA");
        interfaceType = INTERFACE_TYPE_SATA;
    }
    // The fastest bit is tested first because a drive also sets the bits of the slower speeds:
    // 0x000E has all three and gives "SATA/600". The current speed is reset to "----" until word77
    // names it.
    if (word76 & 0x0010) {
        maxTransferMode = currentTransferMode = QStringLiteral("----");
        result = TRANSFER_MODE_SATA_UNNAMED;
    } else if (word76 & 0x0008) {
        currentTransferMode = QStringLiteral("----");
        maxTransferMode = QStringLiteral("SATA/600");
        result = TRANSFER_MODE_SATA_600;
    } else if (word76 & 0x0004) {
        currentTransferMode = QStringLiteral("----");
        maxTransferMode = QStringLiteral("SATA/300");
        result = TRANSFER_MODE_SATA_300;
    } else if (word76 & 0x0002) {
        currentTransferMode = QStringLiteral("----");
        maxTransferMode = QStringLiteral("SATA/150");
        result = TRANSFER_MODE_SATA_150;
    }
    // Bits 1 to 3 hold the negotiated speed: 0x0006 shifted right by one is 3, "SATA/600". This
    // must follow the word76 block, which would otherwise overwrite it with "----"; other values
    // leave the text alone.
    switch ((word77 >> 1) & 0x7) {
    case 3: currentTransferMode = QStringLiteral("SATA/600"); break;
    case 2: currentTransferMode = QStringLiteral("SATA/300"); break;
    case 1: currentTransferMode = QStringLiteral("SATA/150"); break;
    default: break;
    }
    return result;
}

// Picks the unit by model prefix first; the four brand branches at the top return on their own, so
// the firmware tests further down apply only to other models. The model is compared in upper case,
// the firmware exactly as given.
int CAtaSmart::DetectPowerOnUnit(const QString &model, const QString &firmware, int majorVersion,
                                 int transferModeType)
{
    const QString m = model.toUpper();

    // A majorVersion of 0, which GetAtaMajorVersion returns for an unreported version, also falls
    // on the seconds side.
    if (m.startsWith(QLatin1String("FUJITSU")))
        return majorVersion < 8 ? POWER_ON_UNIT_SECONDS : POWER_ON_UNIT_HOURS;
    if (m.startsWith(QLatin1String("HITACHI_DK")))
        return POWER_ON_UNIT_MINUTES;
    // The >= test relies on the transfer mode constants rising with speed, so faster SATA modes
    // also count in hours.
    if (m.startsWith(QLatin1String("MAXTOR"))) {
        if (transferModeType >= TRANSFER_MODE_SATA_300
            || startsWithAny(m, {"MAXTOR 6H", "MAXTOR 7H500", "MAXTOR 6L0", "MAXTOR 4K"}))
            return POWER_ON_UNIT_HOURS;
        return POWER_ON_UNIT_MINUTES;
    }
    if (m.startsWith(QLatin1String("SAMSUNG"))) {
        if (transferModeType >= TRANSFER_MODE_SATA_300)
            return POWER_ON_UNIT_HOURS;
        // Only the last three characters count: firmware "100-33" leaves "-33", which reads as -33
        // and lies within -39 to -23, so the unit is half minutes. "100" reads as 100 and leaves
        // the decision to the model prefix.
        const int v = leadingInteger(firmware.size() > 3 ? firmware.right(3) : firmware);
        if ((v >= -39 && v <= -23)
            || startsWithAny(m, {"SAMSUNG SV", "SAMSUNG SP", "SAMSUNG HM", "SAMSUNG MP"}))
            return POWER_ON_UNIT_HALF_MINUTES;
        return POWER_ON_UNIT_HOURS;
    }

    // Firmware that does not start with a number reads as 0 and so passes the f < 1.059 tests,
    // like any revision below that.
    const double f = leadingDecimal(firmware);
    if (m.startsWith(QLatin1String("CFD_CSSD-S6TM128NMPQ"))
        || (m.startsWith(QLatin1String("CFD_CSSD-S6TM256NMPQ")) && firmware.startsWith(QLatin1String("VM21")))
        || firmware.startsWith(QLatin1String("VN21")) || m.contains(QLatin1String("PX-128M2P"))
        || (m.contains(QLatin1String("PX-256M2P")) && f < 1.059)
        || (m.startsWith(QLatin1String("CORSAIR PERFORMANCE PRO")) && f < 1.059))
        return POWER_ON_UNIT_TEN_MINUTES;

    // Both the prefix and "A3" somewhere in the model are required; otherwise the plain hours
    // below apply.
    if (startsWithAny(m, {"INTEL SSDSC2CW", "INTEL SSDSC2BW", "INTEL SSDSC2CT"}) && m.contains(QLatin1String("A3")))
        return POWER_ON_UNIT_HOURS_REBASED;

    return POWER_ON_UNIT_HOURS;
}

// Joins model and serial without a separator, then drops the forbidden characters: "A/B" and "1:2"
// give "AB12". Changing the order or the removed set would give a known drive a different key, and
// settings stored under the old one would no longer be found.
QString CAtaSmart::MakeDriveKey(const QString &model, const QString &serialNumber)
{
    QString key = model + serialNumber;
    // The characters a Windows file or INI key name may not hold.
    for (const QChar c : {QLatin1Char('\\'), QLatin1Char('/'), QLatin1Char(':'), QLatin1Char('*'),
                          QLatin1Char('?'), QLatin1Char('"'), QLatin1Char('<'), QLatin1Char('>'),
                          QLatin1Char('|')})
        key.remove(c);
    return key;
}
