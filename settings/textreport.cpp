/*
 * Builds the text report from one Input value and saves it. buildText fills a header template,
 * which includes the list of drives, then appends for each drive a filled description, the
 * attribute table and hexadecimal dumps of the raw blocks. The pieces are plain strings whose
 * lines end in CR; encode runs once over the whole text, expands LF and converts it to the ANSI
 * code page, and save puts the bytes on disk. No state is kept between calls, so a report depends
 * on its Input and on the language files read for units and attribute names.
 */
#include "settings/textreport.h"

#include "app/settings.h"
#include "mainwindow/makerlinks.h"
#include "platform/wstr.h"
#include "texttables/attributesection.h"

#include <QHash>
#include <QSaveFile>
#include <QtEndian>

#include <cstdarg>
#include <cstdio>
#include <initializer_list>

namespace {

// The engine knows no transport for this value; drives read through the AMD
// RAID library carry it, and much of their record is not measured.
constexpr int kCommandTypeAmdRc2 = 23;

const QChar CR = QLatin1Char('\r');
const QChar LF = QLatin1Char('\n');

// Numbers as the C library prints them, so that rounding and padding are
// those of printf and not the toolkit's. Texts are joined by the callers.
QString cfmt(const char *format, ...)
{
    char buffer[128];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (length < 0)
        return QString();
    // vsnprintf returns the length the whole text would have had, so a longer result is cut to the
    // 127 characters the buffer holds.
    return QString::fromLatin1(buffer, qMin(length, int(sizeof buffer) - 1));
}

// A rule of width characters: start, then ch up to the width.
QString line(QChar ch, int width, const char *start = "")
{
    QString text = QString::fromLatin1(start);
    // The start counts towards the width: "------ Controller Map " has 22 characters, so 58 dashes
    // follow for a width of 80. A start longer than the width is kept whole, because a negative
    // count gives an empty string.
    return text + QString(width - text.size(), ch);
}

// Fills a template in one pass: each placeholder of the template is
// replaced by its value, and a value is never searched again, so a drive or
// system text that holds a placeholder's name prints as it stands.
QString fill(const QString &templ, const QHash<QString, QString> &values)
{
    QString out;
    out.reserve(templ.size() * 2);
    int i = 0;
    while (i < templ.size()) {
        if (templ.at(i) == QLatin1Char('%')) {
            // When the text between two percent signs is no known key, only the first sign is
            // copied, so the second can still open a placeholder. In "5%%I%" the pair "%%" is
            // unknown, one sign goes out, and the scan then finds "%I%". An unknown placeholder
            // therefore stays in the report as written.
            const int end = templ.indexOf(QLatin1Char('%'), i + 1);
            if (end > i) {
                const auto it = values.constFind(templ.mid(i, end - i + 1));
                if (it != values.constEnd()) {
                    out += it.value();
                    i = end + 1;
                    continue;
                }
            }
        }
        out += templ.at(i);
        ++i;
    }
    return out;
}

QString joinLines(std::initializer_list<QString> lines)
{
    // The CR follows each line, the last one too, so templates can be joined to further text
    // without adding a line end.
    QString text;
    for (const QString &l : lines)
        text += l + CR;
    return text;
}

QString headerTemplate(bool english)
{
    // The language decides only the site shown in the second line; the labels are English in both
    // reports.
    const QString site = english ? makerlinks::englishSite() : makerlinks::chineseSite();
    const QString rule = line(QLatin1Char('-'), 80);
    return joinLines({
        rule,
        QStringLiteral("%PRODUCT% %VERSION% (C) 2023-2026 ") + site,
        rule,
        QStringLiteral("    "),
        QStringLiteral("        OS : %OS%"),
        QStringLiteral("  Processor: %PROCESSOR%"),
        QStringLiteral("    Memory : %MEMORY%"),
        QStringLiteral("Main Board Model : %MAINBOARDMODEL%"),
        QStringLiteral("BIOS Version     : %BIOSVERSION%"),
        QStringLiteral("      Date : %DATE%"),
        QStringLiteral("    "),
        line(QLatin1Char('-'), 80, "------ Controller Map "),
        QStringLiteral("%CONTROLLER_MAP%    "),
        line(QLatin1Char('-'), 80, "------ Disk List "),
        QStringLiteral("    %DISK_LIST%    "),
    });
}

QString nvmeTemplate()
{
    // This template has no places for buffer size, queue depth, sector count, rotation rate or the
    // NAND and wear counters. driveSection fills in those values all the same, and fill simply
    // never looks them up.
    const QString rule = line(QLatin1Char('-'), 80);
    return rule + CR + QStringLiteral(" (%I%) %MODEL%") + CR + LF
           + joinLines({
               rule,
               QStringLiteral("   %ENCLOSURE%           Model : %MODEL%"),
               QStringLiteral("        Firmware : %FIRMWARE%"),
               QStringLiteral("   Serial Number : %SERIAL_NUMBER%"),
               QStringLiteral("       Disk Size : %TOTAL_DISK_SIZE%"),
               QStringLiteral("       Interface : %INTERFACE%"),
               QStringLiteral("        Standard : %MAJOR_VERSION%"),
               QStringLiteral("   Transfer Mode : %TRANSFER_MODE%"),
               QStringLiteral("  Power On Hours : %POWER_ON_HOURS%"),
               QStringLiteral("  Power On Count : %POWER_ON_COUNT%"),
               QStringLiteral("%HOST_READS%%HOST_WRITES%     Temperature : %TEMPERATURE%"),
               QStringLiteral("   Health Status : %DISK_STATUS%"),
               QStringLiteral("   Features : %SUPPORTED_FEATURE%"),
               QStringLiteral("   Drive Letter : %DRIVE_LETTER%"),
           })
           + QStringLiteral("   ");
}

QString ataTemplate()
{
    // Some placeholders share a line with the label after them because their values bring their
    // own CR. With a host-reads value of -1, "%HOST_READS%" becomes empty and the next item moves
    // up, leaving no blank line. A value added to such a place must either end in CR or be empty.
    const QString rule = line(QLatin1Char('-'), 80);
    return joinLines({
               rule,
               QStringLiteral(" (%I%) %MODEL%"),
               rule,
               QStringLiteral("   %ENCLOSURE%        Model : %MODEL%"),
               QStringLiteral("        Firmware : %FIRMWARE%"),
               QStringLiteral("   Serial Number : %SERIAL_NUMBER%"),
               QStringLiteral("       Disk Size : %TOTAL_DISK_SIZE%"),
               QStringLiteral("     Buffer Size : %BUFFER_SIZE%"),
               QStringLiteral("   %NV_CACHE_SIZE%   %QUEUE_DEPTH%    # of Sectors : %NUMBER_OF_SECTORS%"),
               QStringLiteral("   Rotation Rate : %ROTATION_RATE%"),
               QStringLiteral("       Interface : %INTERFACE%"),
               QStringLiteral("   Major Version : %MAJOR_VERSION%"),
               QStringLiteral("   Minor Version : %MINOR_VERSION%"),
               QStringLiteral("   Transfer Mode : %TRANSFER_MODE%"),
               QStringLiteral("  Power On Hours : %POWER_ON_HOURS%"),
               QStringLiteral("  Power On Count : %POWER_ON_COUNT%"),
               QStringLiteral("%HOST_READS%%HOST_WRITES%%NAND_WRITES%%GBYTES_ERASED%%WEAR_LEVELING_COUNT%"
                              "     Temperature : %TEMPERATURE%"),
               QStringLiteral("   Health Status : %DISK_STATUS%"),
               QStringLiteral("        Features : %SUPPORTED_FEATURE%"),
               QStringLiteral("       APM Level : %APM_LEVEL%"),
               QStringLiteral("       AAM Level : %AAM_LEVEL%"),
               QStringLiteral("    Drive Letter : %DRIVE_LETTER%"),
           })
           + QStringLiteral("       ");
}

// ------------------------------------------------------------------ values

WORD identifyWord(const DriveSmartInfo &d, int n)
{
    // n counts 16-bit words, low byte first: word 75 comes from bytes 150 and 151. identifyDump
    // asks for words 0 to 255, so IdentifyData must hold at least 512 bytes.
    return qFromLittleEndian<quint16>(d.IdentifyData + 2 * n);
}

bool isNvme(const DriveSmartInfo &d) { return d.VendorId == VendorFamily::NVMe; }
bool isAmdRc2(const DriveSmartInfo &d) { return d.CommandType == kCommandTypeAmdRc2; }

QString unitText(const char *key, bool english)
{
    return getLangText(QStringLiteral("Dialog"), QLatin1String(key), english);
}

QString diskListLine(const DriveSmartInfo &d, int n)
{
    QString text = cfmt("(%02d) ", n) + d.Model + QStringLiteral(" : ");
    // The size is in units of 1000 to the GB: 500107 prints as "500.1 GB", while 512 stays below
    // the limit and prints as "512 MB".
    if (d.TotalDiskSize >= 1000)
        text += cfmt("%.1f GB", d.TotalDiskSize / 1000.0);
    else
        text += cfmt("%d MB", int(d.TotalDiskSize));

    // [drive/port/target, type]: a drive without a number shows X; a drive
    // behind no SCSI port (USB) shows X for both and its USB ids after.
    const QString drive = d.PhysicalDriveId < 0 ? QStringLiteral("X") : cfmt("%d", d.PhysicalDriveId);
    QString place;
    bool usb = false;
    // CSMI is tested first, so such a drive shows its port and a byte of its bus address even when
    // the port is negative, and is never taken for a USB drive.
    if (d.CommandType == CMD_TYPE_CSMI) {
        place = cfmt("%d/%d", d.ScsiPort, int(d.BusAddress[28]));
    } else if (d.PhysicalDriveId >= 0 && d.ScsiPort < 0) {
        place = QStringLiteral("X/X");
        usb = true;
    } else {
        place = cfmt("%d/%d", d.ScsiPort, d.ScsiTargetId);
    }
    text += QStringLiteral(" [") + drive + QLatin1Char('/') + place + QStringLiteral(", ") + d.CommandTypeString
            + QLatin1Char(']');
    // Both ids must be non-zero, or neither is shown. They are padded to four hexadecimal digits,
    // so 0x1AB and 0x2 print as "(V=01AB, P=0002)".
    if (usb && d.UsbVendorId != 0 && d.UsbProductId != 0)
        text += cfmt(" (V=%04X, P=%04X)", unsigned(d.UsbVendorId), unsigned(d.UsbProductId));
    if (!d.VendorCode.isEmpty())
        text += QStringLiteral(" - ") + d.VendorCode;
    return text + CR;
}

QString diskSize(const DriveSmartInfo &d)
{
    const double t = d.TotalDiskSize / 1000.0;
    if (isNvme(d) || isAmdRc2(d))
        return cfmt("%.1f GB", t);
    // Total, then CHS/LBA28/LBA48/WMI; a size below 1000 MB shows in MB,
    // its parts to two places and without the LBA sizes.
    const bool small = d.TotalDiskSize < 1000;
    // For a total of 500107 with parts 8455, 137438 and 500107 and no WMI size, the result is
    // "500.1 GB (8.5/137.4/500.1/----)". A total and CHS size of 512, again without a WMI size,
    // give "512 MB (0.51/----/----/----)". The dashes keep four fields between the brackets, so
    // each keeps its position.
    const char *part = small ? "%.2f" : "%.1f";
    const QString none = QStringLiteral("----");
    const QString l28 = small ? none : cfmt(part, d.DiskSizeLba28 / 1000.0);
    const QString l48 = small || !d.IsLba48Supported ? none : cfmt(part, d.DiskSizeLba48 / 1000.0);
    const QString w = d.DiskSizeWmi != 0 ? cfmt(part, d.DiskSizeWmi / 1000.0) : none;
    return (small ? cfmt("%d MB", int(d.TotalDiskSize)) : cfmt("%.1f GB", t)) + QStringLiteral(" (")
           + cfmt(part, d.DiskSizeChs / 1000.0) + QLatin1Char('/') + l28 + QLatin1Char('/') + l48 + QLatin1Char('/')
           + w + QLatin1Char(')');
}

QString powerOnHours(const DriveSmartInfo &d, const QString &unit)
{
    int hours;
    int hoursUnit;
    // A reported value counts only when positive; 0 falls through to the detected one. There 0 is
    // accepted and only a negative value means unknown, so a detected 0 prints as zero hours. The
    // unit is taken from the same source as the hours, because it decides about the question mark
    // below.
    if (d.PowerOnHours > 0) {
        hours = d.PowerOnHours;
        hoursUnit = d.PowerOnUnit;
    } else if (d.DetectedPowerOnHours >= 0) {
        hours = d.DetectedPowerOnHours;
        hoursUnit = d.DetectedPowerOnUnit;
    } else {
        return QStringLiteral("UNKNOWN");
    }
    QString text = cfmt("%d ", hours) + unit;
    if (hoursUnit == POWER_ON_UNIT_MINUTES && d.IsPowerOnUncertain)
        text += QStringLiteral(" (?)");
    return text;
}

QString diskStatus(const DriveSmartInfo &d)
{
    QString text;
    switch (d.DiskStatus) {
    case DISK_STATUS_GOOD: text = QStringLiteral("GOOD"); break;
    case DISK_STATUS_CAUTION: text = QStringLiteral("CAUTION"); break;
    case DISK_STATUS_BAD: text = QStringLiteral("BAD"); break;
    default: text = QStringLiteral("UNKNOWN"); break;
    }
    // A negative Life means there is no percentage to show, while 0 is a real value and prints as
    // "(0 %)". With a good status and a Life of 98 the text is "GOOD (98 %)".
    if (d.Life >= 0)
        text += cfmt(" (%d %%)", d.Life);
    return text;
}

// A counter line of its own, or nothing when the drive reports none.
QString counterLine(int value, const char *format)
{
    // Only -1 means absent; a counter of 0 still gets its line. The format must take exactly one
    // int, and the CR is added here so that callers do not put one in it.
    return value == -1 ? QString() : cfmt(format, value) + CR;
}

QString features(const DriveSmartInfo &d)
{
    if (isAmdRc2(d))
        return QStringLiteral("UNKNOWN");
    // The order of this table is the order in the report. Each name carries its own separator, so
    // a drive with only S.M.A.R.T. and NCQ gives "S.M.A.R.T., NCQ, ", and one with no flag set
    // gives an empty text.
    const struct {
        BOOL flag;
        const char *name;
    } list[] = {
        {d.IsSmartSupported, "S.M.A.R.T., "},
        {d.IsApmSupported, "APM, "},
        {d.IsAamSupported, "AAM, "},
        {d.IsNcqSupported, "NCQ, "},
        {d.IsTrimSupported, "TRIM, "},
        {d.IsDeviceSleepSupported, "DevSleep, "},
        {d.IsVolatileWriteCachePresent, "VolatileWriteCache, "},
    };
    QString text;
    for (const auto &f : list) {
        if (f.flag)
            text += QLatin1String(f.name);
    }
    return text;
}

QString level(BOOL supported, BOOL enabled, WORD word)
{
    if (!supported)
        return QStringLiteral("----");
    // The whole identify word is printed, not just a level taken from it: 0x80FE on a drive with
    // the feature enabled gives "80FEh [ON]".
    return cfmt("%04Xh", unsigned(word)) + (enabled ? QStringLiteral(" [ON]") : QStringLiteral(" [OFF]"));
}

QString driveSection(const DriveSmartInfo &d, int n, bool english)
{
    // Each placeholder used in either template needs an entry here, even if its value is empty,
    // because fill prints a name it cannot find. A new placeholder must be added in both places.
    QHash<QString, QString> v;
    v.insert(QStringLiteral("%I%"), cfmt("%02d", n));
    QString enclosure;
    if (!d.Enclosure.isEmpty()) {
        enclosure = QStringLiteral("       Enclosure : ") + d.Enclosure
                    + cfmt(" (V=%04X, P=%04X, ", unsigned(d.UsbVendorId), unsigned(d.UsbProductId))
                    + d.CommandTypeString + QLatin1Char(')');
        if (!d.VendorCode.isEmpty())
            enclosure += QStringLiteral(" - ") + d.VendorCode;
        enclosure += CR;
        enclosure += LF;
    }
    v.insert(QStringLiteral("%ENCLOSURE%"), enclosure);
    v.insert(QStringLiteral("%MODEL%"), d.Model);
    v.insert(QStringLiteral("%FIRMWARE%"), d.FirmwareRev);
    v.insert(QStringLiteral("%SERIAL_NUMBER%"), d.SerialNumber);
    v.insert(QStringLiteral("%INTERFACE%"), d.Interface);
    const QString unknown = QStringLiteral("UNKNOWN");
    v.insert(QStringLiteral("%MAJOR_VERSION%"), d.MajorVersion.isEmpty() ? unknown : d.MajorVersion);
    v.insert(QStringLiteral("%MINOR_VERSION%"), d.MajorVersion.isEmpty() ? unknown : d.MinorVersion);
    v.insert(QStringLiteral("%TRANSFER_MODE%"),
             d.CurrentTransferMode + QStringLiteral(" | ") + d.MaxTransferMode);
    v.insert(QStringLiteral("%NUMBER_OF_SECTORS%"),
             isAmdRc2(d) ? unknown : cfmt("%lld", static_cast<long long>(d.NumberOfSectors)));
    v.insert(QStringLiteral("%DISK_STATUS%"), diskStatus(d));
    v.insert(QStringLiteral("%POWER_ON_HOURS%"), powerOnHours(d, unitText("POWER_ON_HOURS_UNIT", english)));
    v.insert(QStringLiteral("%POWER_ON_COUNT%"),
             d.PowerOnCount != 0
                 ? cfmt("%d ", d.PowerOnCount) + unitText("POWER_ON_COUNT_UNIT", english)
                 : unknown);
    // The size is held in bytes and shifted down to MB: 268435456 prints as 256 MB. Zero gives an
    // empty value, and the queue depth then starts the line.
    v.insert(QStringLiteral("%NV_CACHE_SIZE%"),
             d.NvCacheSize == 0 ? QString()
                                : cfmt("   NV Cache Size : %d MB", int(d.NvCacheSize >> 20)) + CR);
    v.insert(QStringLiteral("%HOST_WRITES%"), counterLine(d.HostWrites, "     Host Writes : %d GB"));
    v.insert(QStringLiteral("%HOST_READS%"), counterLine(d.HostReads, "      Host Reads : %d GB"));
    v.insert(QStringLiteral("%NAND_WRITES%"), counterLine(d.NandWrites, "     NAND Writes : %d GB"));
    v.insert(QStringLiteral("%GBYTES_ERASED%"), counterLine(d.GBytesErased, "   GBytes Erased : %d GB"));
    v.insert(QStringLiteral("%WEAR_LEVELING_COUNT%"),
             counterLine(d.WearLevelingCount, "Wear Level Count : %d"));
    // Counted in 64 bits: a reported temperature far out of range must not
    // overflow on its way to Fahrenheit.
    const long long t = d.Temperature;
    // A temperature of -300 or lower counts as no reading. The integer division drops the
    // fraction: 37 C gives 333 / 5 = 66, plus 32 is 98 F.
    v.insert(QStringLiteral("%TEMPERATURE%"),
             d.Temperature > -300 ? cfmt("%lld C (%lld F)", t, t * 9 / 5 + 32) : unknown);
    v.insert(QStringLiteral("%TOTAL_DISK_SIZE%"), diskSize(d));
    QString buffer;
    // 65535 blocks of 512 bytes is the largest size a 16-bit block count can express, so for an
    // SSD it is shown as a lower bound, ">= 32767 KB". Another drive with the same value prints
    // "32767 KB", and 0 means unknown.
    if (d.IsSsd && d.BufferSize == 65535u * 512u)
        buffer = cfmt(">= %d KB", int(d.BufferSize / 1024));
    else if (d.BufferSize != 0)
        buffer = cfmt("%d KB", int(d.BufferSize / 1024));
    else
        buffer = unknown;
    v.insert(QStringLiteral("%BUFFER_SIZE%"), buffer);
    const WORD word75 = identifyWord(d, 75);
    QString queue;
    if (isAmdRc2(d))
        queue = QStringLiteral("Queue Depth : UNKNOWN");
    else if (word75 < 32)
        queue = cfmt("Queue Depth : %d", word75 + 1);
    else
        queue = QStringLiteral("Queue Depth : 1");
    v.insert(QStringLiteral("%QUEUE_DEPTH%"), queue + CR);
    QString rotation;
    if (isAmdRc2(d))
        rotation = unknown;
    else if (d.RotationRate == 1)
        rotation = QStringLiteral("---- (SSD)");
    else if (d.RotationRate != 0)
        rotation = cfmt("%d RPM", d.RotationRate);
    else
        rotation = unknown;
    v.insert(QStringLiteral("%ROTATION_RATE%"), rotation);
    v.insert(QStringLiteral("%SUPPORTED_FEATURE%"), features(d));
    v.insert(QStringLiteral("%AAM_LEVEL%"), level(d.IsAamSupported, d.IsAamEnabled, identifyWord(d, 94)));
    v.insert(QStringLiteral("%APM_LEVEL%"), level(d.IsApmSupported, d.IsApmEnabled, identifyWord(d, 91)));
    v.insert(QStringLiteral("%DRIVE_LETTER%"), d.DriveLetter);

    return fill((isNvme(d) ? nvmeTemplate() : ataTemplate()) + CR, v);
}

// ---------------------------------------------------------------- S.M.A.R.T.

// The name of one attribute from the copies of the language files: in a
// Chinese report the Chinese name, else the English one, else the fallback.
QString attributeName(const QString &section, const QString &key, bool english,
                      const QString &fallback)
{
    const QString englishFile = languageFileCopy(QStringLiteral("English.lang"));
    if (english)
        return readIniText(section, key, fallback, englishFile);
    // The empty default lets a missing English name be told from a found one. The outcome then
    // serves as the default of the Chinese lookup, so each step is used only when the one before
    // it has nothing.
    const QString englishName = readIniText(section, key, QString(), englishFile);
    const QString chineseFile = languageFileCopy(QStringLiteral("Simplified Chinese.lang"));
    return readIniText(section, key, englishName.isEmpty() ? fallback : englishName, chineseFile);
}

QString hexBytes(const BYTE *entry, int from, int downTo)
{
    QString text;
    // Both ends are included, and the highest offset is printed first, so a counter stored low
    // byte first reads as one number. With bytes 39 30 00 00 00 00 at offsets 5 to 10, the result
    // is "000000003039", which is 12345.
    for (int b = from; b >= downTo; --b)
        text += cfmt("%02X", unsigned(entry[b]));
    return text;
}

QString smartSection(const DriveSmartInfo &d, bool english)
{
    const QString fallback = getLangText(QStringLiteral("Smart"), QStringLiteral("VENDOR_SPECIFIC"), english);
    // A drive without attributes gets no section at all, not even the heading.
    if (d.AttributeCount == 0)
        return QString();

    QString text = line(QLatin1Char('-'), 76, "-- S.M.A.R.T. ") + CR;
    // The heading goes by the raw-value flags, while the rows below go by the vendor first.
    // Whoever changes one chain must check the other, or the columns no longer match their titles.
    if (isNvme(d))
        text += QStringLiteral("ID RawValues(6) Attribute Name");
    else if (d.IsRawValues8)
        text += QStringLiteral("ID Raw Values (8)   Attribute Name");
    else if (d.IsRawValues7)
        text += QStringLiteral("ID Cur Wor Thr Raw Values (7) Attribute Name");
    else
        text += QStringLiteral("ID Cur Wor Thr RawValues(6) Attribute Name");
    text += CR;

    const QString section = attributeNameSection(d.SmartKeyName);
    // The record holds 30 entries whatever its count claims.
    const int count = qBound(0, d.AttributeCount, CAtaSmart::MaxAttributes);
    for (int j = 0; j < count; ++j) {
        const SmartAttribute &attribute = d.Attribute[j];
        // Id 0 marks an empty entry. The loop skips it instead of stopping, so entries after a gap
        // are still listed.
        if (attribute.Id == 0)
            continue;
        // The rows read the attribute through its bytes, so the offsets passed to hexBytes depend
        // on the layout of SmartAttribute. The usual raw value is the six bytes 5 to 10; the wider
        // forms also take in neighbouring bytes.
        const BYTE *entry = reinterpret_cast<const BYTE *>(&attribute);
        const QString id = cfmt("%02X", unsigned(attribute.Id));
        const QString name = attributeName(section, id, english, fallback);
        const QString current = formatAttrValue(attribute.CurrentValue);
        const QString worst = formatAttrValue(attribute.WorstValue);
        // Thresholds are paired by position, not by id: entry j of both arrays must describe the
        // same attribute.
        const QString threshold = formatAttrValue(d.Threshold[j].ThresholdValue);
        const QChar blank = QLatin1Char(' ');
        QString row;
        // The first matching case wins. SandForce stands before the threshold test, so its rows
        // show a threshold even when IsThresholdCorrect is false; an ordinary drive then shows
        // "---" instead. A normal row with id 05, values 100 and 100, threshold 10 and raw value 0
        // reads "05 100 100 _10 000000000000", then the name.
        if (isNvme(d))
            row = id + blank + hexBytes(entry, 10, 5);
        else if (d.VendorId == VendorFamily::SandForce)
            row = id + blank + current + blank + worst + blank + threshold + blank + hexBytes(entry, 11, 5);
        else if (d.VendorId == VendorFamily::JMicron && d.IsRawValues8)
            row = id + blank + current + blank + hexBytes(entry, 11, 4);
        else if (d.VendorId == VendorFamily::Indilinx)
            row = id + blank + hexBytes(entry, 10, 3);
        else if (d.IsThresholdCorrect)
            row = id + blank + current + blank + worst + blank + threshold + blank + hexBytes(entry, 10, 5);
        else
            row = id + blank + current + blank + worst + QStringLiteral(" --- ") + hexBytes(entry, 10, 5);
        text += row + blank + name + CR;
    }
    return text + CR;
}

// --------------------------------------------------------------------- dumps

QString identifyDump(const DriveSmartInfo &d, bool ascii)
{
    QString text = line(QLatin1Char('-'), 76, "-- IDENTIFY_DEVICE ") + CR;
    text += QStringLiteral("        0    1    2    3    4    5    6    7    8    9") + CR;
    for (int w = 0; w < 256; w += 10) {
        // 256 is no multiple of ten, so the last row starts at word 250 and has six words. Without
        // this limit the loop would read past the block.
        const int words = qMin(10, 256 - w);
        QString row = cfmt("%03d:", w);
        QString chars;
        for (int k = 0; k < words; ++k) {
            const WORD word = identifyWord(d, w + k);
            row += cfmt(" %04X", unsigned(word));
            // ATA strings keep the earlier character in the high byte of a word, so that byte goes
            // first: 0x4142 shows as "AB".
            chars += QLatin1Char(toPrintableChar(word >> 8));
            chars += QLatin1Char(toPrintableChar(word));
        }
        if (ascii)
            row += QString(2 + 5 * (10 - words), QLatin1Char(' ')) + chars;
        text += row + CR;
    }
    return text + CR;
}

QString blockDump(const char *title, const BYTE *block, bool ascii)
{
    QString text = line(QLatin1Char('-'), 76, title) + CR;
    text += QStringLiteral("     +0 +1 +2 +3 +4 +5 +6 +7 +8 +9 +A +B +C +D +E +F") + CR;
    // The length is fixed: 32 rows of 16 bytes, with offsets 000 to 1F0. The caller must pass a
    // block of at least 512 bytes, since only a pointer arrives here.
    for (int o = 0; o < 512; o += 16) {
        QString row = cfmt("%03X:", unsigned(o));
        QString chars;
        for (int k = 0; k < 16; ++k) {
            row += cfmt(" %02X", unsigned(block[o + k]));
            chars += QLatin1Char(toPrintableChar(block[o + k]));
        }
        if (ascii)
            row += QStringLiteral("  ") + chars;
        text += row + CR;
    }
    return text + CR;
}

} // namespace

char toPrintableChar(unsigned value)
{
    // Only the low byte counts, so identifyDump can pass a whole word for its second character.
    // Control bytes and those above 0x7E become a dot, which keeps a CR or zero in the drive's
    // data from breaking the row.
    const unsigned byte = value & 0xFFu;
    return byte >= 0x20 && byte <= 0x7E ? char(byte) : '.';
}

QString formatAttrValue(unsigned value)
{
    // Underscores pad the value to three places so that the columns line up: 7 gives "__7", 42
    // gives "_42" and 100 stays "100". A value of 1000 or more does not fit and gives an empty
    // text.
    if (value < 10)
        return cfmt("__%1u", value);
    if (value < 100)
        return cfmt("_%2u", value);
    if (value < 1000)
        return cfmt("%3u", value);
    return QString();
}

namespace textreport {

QString buildText(const Input &input)
{
    // The list is built before the header because it is one of the header's values. Its numbers
    // start at 1 and match those of the drive sections below, which follow the same order.
    QString diskList;
    for (int i = 0; i < input.drives.size(); ++i)
        diskList += diskListLine(input.drives.at(i), i + 1);

    const QDateTime &time = input.time;
    QHash<QString, QString> header;
    header.insert(QStringLiteral("%PRODUCT%"), QStringLiteral("KavroPelorin"));
    header.insert(QStringLiteral("%VERSION%"), QStringLiteral("V1.0"));
    // The hour is not padded, but minutes and seconds are, as in 7:04:09.
    header.insert(QStringLiteral("%DATE%"),
                  cfmt("%04d/%02d/%02d %d:%02d:%02d", time.date().year(), time.date().month(),
                       time.date().day(), time.time().hour(), time.time().minute(), time.time().second()));
    // Line feeds are taken out of the map, since encode would expand each of them to CR LF.
    header.insert(QStringLiteral("%CONTROLLER_MAP%"), QString(input.controllerMap).remove(LF));
    header.insert(QStringLiteral("%OS%"), input.os);
    header.insert(QStringLiteral("%PROCESSOR%"), input.processor);
    header.insert(QStringLiteral("%MEMORY%"), input.memory);
    header.insert(QStringLiteral("%MAINBOARDMODEL%"), input.mainBoard);
    header.insert(QStringLiteral("%BIOSVERSION%"), input.bios);
    header.insert(QStringLiteral("%DISK_LIST%"), diskList);

    QString text = fill(headerTemplate(input.englishNames), header);
    const bool ascii = input.asciiView != 0;
    for (int i = 0; i < input.drives.size(); ++i) {
        const DriveSmartInfo &d = input.drives.at(i);
        text += driveSection(d, i + 1, input.englishNames);
        text += smartSection(d, input.englishNames);
        text += identifyDump(d, ascii);
        // The same field is dumped for both kinds of drive, only under another title. The
        // threshold block follows for drives that are not NVMe.
        text += blockDump(isNvme(d) ? "-- SMART_NVME " : "-- SMART_READ_DATA ", d.SmartReadData, ascii);
        if (!isNvme(d))
            text += blockDump("-- SMART_READ_THRESHOLD ", d.SmartReadThreshold, ascii);
    }
    return text + LF;
}

QByteArray encode(const QString &text)
{
    QString lines = text;
    // Only LF is expanded; a CR standing alone passes through unchanged. This is done on a copy,
    // before the conversion to bytes.
    lines.replace(LF, QStringLiteral("\r\n"));
    return wstr::toAnsi(lines);
}

QByteArray build(const Input &input) { return encode(buildText(input)); }

SaveResult save(const QString &path, const QByteArray &bytes, QString *error)
{
    // QSaveFile writes beside the target and renames only after its writes
    // succeeded; otherwise it removes its file. Its commit does not look at
    // the flush it makes while closing, though: a disk that fills up at the
    // last buffer would pass. So the buffer goes out here, where the result
    // is seen.
    QSaveFile file(path);
    SaveResult result = SaveResult::NotOpened;
    if (file.open(QIODevice::WriteOnly)) {
        // The order matters: each step runs only if the one before it succeeded, so a short write
        // or failed flush never reaches commit, and the target keeps its old content.
        result = file.write(bytes) == bytes.size() && file.flush() && file.commit() ? SaveResult::Saved
                                                                                   : SaveResult::NotWritten;
    }
    if (result != SaveResult::Saved) {
        // The message is read before cancelWriting, which sets an error state of its own. The
        // caller may pass null when it does not want the text.
        if (error)
            *error = file.errorString();
        if (file.isOpen())
            file.cancelWriting();
    }
    return result;
}

} // namespace textreport
