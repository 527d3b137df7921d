// pelorin-scan: runs one engine scan of the current machine the way the
// product's first scan does, and prints every drive record as JSON.
//
//   pelorin-scan [--log]
//
// The machine is the one PELORIN_MACHINE names (the demo machine when it is
// unset). The engine switches and scan options come from the product's
// settings file in the temporary folder, with the product's defaults where
// a key is missing; the file is only read. Each drive is printed as one
// JSON object on standard output, with every field of the drive record
// under its own name; with --log the scan's log records follow on standard
// error, so that standard output stays plain JSON.
#include "app/log.h"
#include "app/settings.h"
#include "engine/atasmart.h"
#include "platform/tempdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QStringList>

#include <cstdio>

namespace {

// ---------------------------------------------------------------- settings

// The product's settings file: its base name and ".ini" in the temporary
// folder. The tool has a name of its own for its log, so that it never
// clears the product's log.
QString productSettingsPath()
{
    // The path is put together at the moment of the call, so main asks for it only after the
    // private temporary folder has been set up.
    return QDir::tempPath() + QStringLiteral("/KavroPelorin.ini");
}

// Values handed to CAtaSmart::Init. configureEngine overwrites all five, and its own fallbacks
// repeat these defaults, so a changed default has to be changed in both places.
struct ScanOptions {
    bool useWmi = true;
    bool advancedDiskSearch = false;
    bool workaroundHD204UI = false;
    bool workaroundAdataSsd = true;
    bool hideNoSmartDisk = false;
};

// Narrows the result of readIniInt to int. A missing key gives defaultValue, so callers can pass a
// value such as -1 to tell "not set" from a real setting.
int readInt(const char *section, const char *key, int defaultValue, const QString &path)
{
    return int(readIniInt(QLatin1String(section), QLatin1String(key), defaultValue, path));
}

// The switches the main window gives its engine before the first scan.
ScanOptions configureEngine(CAtaSmart &ata, const QString &path)
{
    // Ties an ini key to the engine flag it controls. The pointer to member lets one loop set
    // flags that have different names, so a new switch needs only a new row in the table.
    struct Switch {
        const char *section;
        const char *key;
        int defaultValue;
        BOOL CAtaSmart::*flag;
    };
    // UsbMemory is the one row that is off unless the file turns it on.
    static const Switch switches[] = {
        {"USB", "SAT", 1, &CAtaSmart::FlagUsbSat},
        {"USB", "IODATA", 1, &CAtaSmart::FlagUsbIoData},
        {"USB", "Sunplus", 1, &CAtaSmart::FlagUsbSunplus},
        {"USB", "Logitec", 1, &CAtaSmart::FlagUsbLogitec},
        {"USB", "Prolific", 1, &CAtaSmart::FlagUsbProlific},
        {"USB", "JMicron", 1, &CAtaSmart::FlagUsbJMicron},
        {"USB", "Cypress", 1, &CAtaSmart::FlagUsbCypress},
        {"USB", "ASM1352R", 1, &CAtaSmart::FlagUsbASM1352R},
        {"USB", "UsbMemory", 0, &CAtaSmart::FlagUsbMemory},
        {"USB", "NVMeJMicron", 1, &CAtaSmart::FlagUsbNVMeJMicron},
        {"USB", "NVMeASMedia", 1, &CAtaSmart::FlagUsbNVMeASMedia},
        {"USB", "NVMeRealtek", 1, &CAtaSmart::FlagUsbNVMeRealtek},
        {"Setting", "MegaRAID", 1, &CAtaSmart::FlagMegaRAID},
    };
    // Any nonzero number counts as on and is stored as 1: a setting of 2 or -1 gives 1, and only 0
    // gives 0.
    for (const Switch &s : switches)
        ata.*(s.flag) = readInt(s.section, s.key, s.defaultValue, path) != 0 ? 1 : 0;

    // Unlike the switches above, this number reaches the engine unchanged and is not reduced to 0
    // or 1.
    ata.CsmiType = readInt("Setting", "CsmiType", 1, path);
    // ExecFailed has the last word: with AtaPassThroughSmart=1 and ExecFailed=1 the engine is
    // given 0. With ExecFailed at 0, the AtaPassThroughSmart setting decides.
    int passThroughSmart = readInt("Setting", "AtaPassThroughSmart", 1, path);
    if (readInt("Workaround", "ExecFailed", 0, path) != 0)
        passThroughSmart = 0;
    ata.SetAtaPassThroughSmart(passThroughSmart != 0 ? 1 : 0);

    // These are returned and not stored in the engine, because Init takes them as arguments.
    ScanOptions options;
    options.useWmi = readInt("Setting", "UseWMI", 1, path) != 0;
    options.advancedDiskSearch = readInt("Setting", "AdvancedDiskSearch", 0, path) != 0;
    options.workaroundHD204UI = readInt("Workaround", "HD204UI", 0, path) != 0;
    options.workaroundAdataSsd = readInt("Workaround", "AdataSsd", 1, path) != 0;
    options.hideNoSmartDisk = readInt("Setting", "HideNoSmartDisk", 0, path) != 0;
    return options;
}

// The per-drive settings and the health every scan owner gives each record
// after the scan.
void applyDriveSettings(CAtaSmart &ata, const QString &path)
{
    // The loop keeps the index because GetPowerOnHours and CheckDiskStatus name a drive by its
    // position in vars. DriveKey is the ini key under which each per-drive section holds this
    // drive's value.
    for (int i = 0; i < ata.vars.size(); ++i) {
        const QString key = ata.vars.at(i).DriveKey;
        // -1 stands for "no unit saved". The record then keeps the unit and the hours that the
        // scan gave it.
        const int unitSetting = int(readIniInt(QStringLiteral("PowerOnUnit"), key, -1, path));
        if (unitSetting >= 0) {
            // Two detected units outrank the saved one. If the scan found
            // POWER_ON_UNIT_TEN_MINUTES, a saved setting of another unit is ignored and ten
            // minutes stays; for a detected unit other than these two, the saved setting is used.
            const int detected = ata.vars.at(i).DetectedPowerOnUnit;
            const int unit = detected == POWER_ON_UNIT_HOURS_REBASED ? POWER_ON_UNIT_HOURS_REBASED
                             : detected == POWER_ON_UNIT_TEN_MINUTES ? POWER_ON_UNIT_TEN_MINUTES
                                                                     : unitSetting;
            // Unit and hours change together: hours worked out for the earlier unit would no
            // longer fit the new one.
            ata.vars[i].PowerOnUnit = unit;
            ata.vars[i].PowerOnHours = int(ata.GetPowerOnHours(i, unit));
        }
        DriveSmartInfo &record = ata.vars[i];
        // Without a saved limit the alarm is set at 60 for an SSD and at 50 for other drives.
        record.AlarmTemperature = int(readIniInt(QStringLiteral("AlarmTemperature"), key, record.IsSsd ? 60 : 50, path));
        // The section names must match the file letter for letter, since a section spelled
        // differently reads as missing and gives the default. That default is 1 for 05, C5 and C6,
        // but 10 for FF.
        record.ThresholdOfCaution05 = WORD(readIniInt(QStringLiteral("ThreasholdOfCaution05"), key, 1, path));
        record.ThresholdOfCautionC5 = WORD(readIniInt(QStringLiteral("ThreasholdOfCautionC5"), key, 1, path));
        record.ThresholdOfCautionC6 = WORD(readIniInt(QStringLiteral("ThreasholdOfCautionC6"), key, 1, path));
        record.ThresholdOfCautionFF = WORD(readIniInt(QStringLiteral("ThreasholdOfCautionFF"), key, 10, path));
        // This comes last, so that the record already holds this drive's limits and power-on
        // values when its status is worked out.
        ata.vars[i].DiskStatus = ata.CheckDiskStatus(i);
    }
}

// -------------------------------------------------------------------- JSON

// Members are written in the record's own order, which QJsonObject (sorted
// by name) would not keep.
class ObjectWriter
{
public:
    // The indent is the column of the closing brace; members stand two columns further in.
    explicit ObjectWriter(int indent) : m_indent(indent) {}

    // The value must already be valid JSON, as it is inserted unchanged. Text of several lines is
    // not indented again here, so a nested list has to be built with this writer's indent plus 2.
    void raw(const char *name, const QString &jsonValue)
    {
        m_members.append(QString(m_indent + 2, QLatin1Char(' ')) + quoted(QLatin1String(name))
                         + QStringLiteral(": ") + jsonValue);
    }
    // Integers are written digit by digit and never pass through a double, so 9007199254740993
    // stays exact. The overloads cover these four types; a long or unsigned long would be
    // ambiguous between them and needs a cast.
    void number(const char *name, qint64 value) { raw(name, QString::number(value)); }
    void number(const char *name, quint64 value) { raw(name, QString::number(value)); }
    void number(const char *name, int value) { raw(name, QString::number(value)); }
    void number(const char *name, uint value) { raw(name, QString::number(value)); }
    void real(const char *name, double value) { raw(name, realText(value)); }
    void text(const char *name, const QString &value) { raw(name, quoted(value)); }
    // Writes two lowercase digits for each byte, in memory order: the bytes 01 AB become "01ab".
    void hex(const char *name, const void *bytes, int length)
    {
        raw(name, quoted(QString::fromLatin1(QByteArray(static_cast<const char *>(bytes), length).toHex())));
    }

    // The opening brace gets no padding, because it follows a member name or the padding that
    // listOf adds. At indent 0 a single member gives "{", then the member two columns in, then "}"
    // in the first column.
    QString finish() const
    {
        const QString pad(m_indent, QLatin1Char(' '));
        if (m_members.isEmpty())
            return QStringLiteral("{}");
        return QStringLiteral("{\n") + m_members.join(QStringLiteral(",\n")) + QLatin1Char('\n') + pad
               + QLatin1Char('}');
    }

    // Leaves the escaping to Qt. A JSON document needs an array or object at the top, so the text
    // is wrapped in an array of one; the compact form is then ["text"], and dropping its first and
    // last byte leaves the quoted string.
    static QString quoted(const QString &text)
    {
        const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        return QString::fromUtf8(array.mid(1, array.size() - 2));
    }
    static QString realText(double value)
    {
        // NaN differs from itself, and infinity minus infinity is NaN, which differs from 0. For a
        // finite value both tests are false.
        if (value != value || value - value != 0.0)
            return QStringLiteral("null"); // JSON has no NaN or infinity
        // The shortest form that reads back as the same double: 0.1 is written as 0.1, without a
        // tail of rounding digits.
        return QString::number(value, 'g', QLocale::FloatingPointShortest);
    }

private:
    int m_indent;
    QStringList m_members;
};

// Pads only the first line of each item. The further lines must already carry their padding, so
// callers build the items with indent + 2.
QString listOf(const QStringList &items, int indent)
{
    if (items.isEmpty())
        return QStringLiteral("[]");
    const QString pad(indent + 2, QLatin1Char(' '));
    return QStringLiteral("[\n") + pad + items.join(QStringLiteral(",\n") + pad) + QLatin1Char('\n')
           + QString(indent, QLatin1Char(' ')) + QLatin1Char(']');
}

// Lists the whole Attribute array without stopping at AttributeCount, so entries beyond that count
// appear too.
QString attributesOf(const DriveSmartInfo &r, int indent)
{
    QStringList items;
    for (const SmartAttribute &a : r.Attribute) {
        ObjectWriter w(indent + 2);
        // The casts choose the int overload of number whatever integer type the field has.
        w.number("Id", int(a.Id));
        w.number("StatusFlags", int(a.StatusFlags));
        w.number("CurrentValue", int(a.CurrentValue));
        w.number("WorstValue", int(a.WorstValue));
        // sizeof gives the full length only because RawValue is an array inside the struct; a
        // pointer would give its own size.
        w.hex("RawValue", a.RawValue, int(sizeof a.RawValue));
        w.number("Reserved", int(a.Reserved));
        items.append(w.finish());
    }
    return listOf(items, indent);
}

// Entries keep their array order and are not matched to the attributes, so a reader has to pair
// the two lists by Id.
QString thresholdsOf(const DriveSmartInfo &r, int indent)
{
    QStringList items;
    for (const SmartThreshold &t : r.Threshold) {
        ObjectWriter w(indent + 2);
        w.number("Id", int(t.Id));
        w.number("ThresholdValue", int(t.ThresholdValue));
        w.hex("Reserved", t.Reserved, int(sizeof t.Reserved));
        items.append(w.finish());
    }
    return listOf(items, indent);
}

QString volumesOf(const DriveSmartInfo &r, int indent)
{
    QStringList items;
    for (const VolumeEntry &v : r.Volume) {
        ObjectWriter w(indent + 2);
        // A zero letter becomes an empty string, not a string holding a NUL character.
        w.text("Letter", v.Letter ? QString(QChar(v.Letter)) : QString());
        w.real("TotalSize", v.TotalSize);
        w.real("UsedSize", v.UsedSize);
        w.real("FreeSize", v.FreeSize);
        w.number("UsedPercent", v.UsedPercent);
        w.text("FileSystem", v.FileSystem);
        items.append(w.finish());
    }
    return listOf(items, indent);
}

// The fields are named by hand, so a field added to DriveSmartInfo appears in the output only when
// it gets a line here.
QString recordJson(const DriveSmartInfo &r)
{
    const int indent = 0;
    ObjectWriter w(indent);
    w.hex("IdentifyData", r.IdentifyData, int(sizeof r.IdentifyData));
    w.hex("SmartReadData", r.SmartReadData, int(sizeof r.SmartReadData));
    w.hex("SmartReadThreshold", r.SmartReadThreshold, int(sizeof r.SmartReadThreshold));
    // The list starts at the column of its member name: with indent 0 its closing bracket stands
    // at column 2, its objects at 4 and their members at 6.
    w.raw("Attribute", attributesOf(r, indent + 2));
    w.raw("Threshold", thresholdsOf(r, indent + 2));

    // Flags are printed as numbers, not as JSON true and false.
    w.number("IsSmartEnabled", r.IsSmartEnabled);
    w.number("IsSmartCorrect", r.IsSmartCorrect);
    w.number("IsThresholdCorrect", r.IsThresholdCorrect);
    w.number("IsRawValues8", r.IsRawValues8);
    w.number("IsRawValues7", r.IsRawValues7);
    w.number("IsThresholdBug", r.IsThresholdBug);
    w.number("IsSmartSupported", r.IsSmartSupported);
    w.number("IsLba48Supported", r.IsLba48Supported);
    w.number("IsAamSupported", r.IsAamSupported);
    w.number("IsApmSupported", r.IsApmSupported);
    w.number("IsAamEnabled", r.IsAamEnabled);
    w.number("IsApmEnabled", r.IsApmEnabled);
    w.number("IsNcqSupported", r.IsNcqSupported);
    w.number("IsNvCacheSupported", r.IsNvCacheSupported);
    w.number("IsDeviceSleepSupported", r.IsDeviceSleepSupported);
    w.number("IsPowerOnUncertain", r.IsPowerOnUncertain);
    w.number("IsSsd", r.IsSsd);
    w.number("IsTrimSupported", r.IsTrimSupported);
    w.number("IsVolatileWriteCachePresent", r.IsVolatileWriteCachePresent);
    w.number("IsNvme", r.IsNvme);
    w.number("IsUasp", r.IsUasp);

    w.number("PhysicalDriveId", r.PhysicalDriveId);
    w.number("ScsiPort", r.ScsiPort);
    w.number("ScsiTargetId", r.ScsiTargetId);
    w.real("UnallocatedSize", r.UnallocatedSize);
    w.real("DiskSizeMb", r.DiskSizeMb);
    w.real("UsedSize", r.UsedSize);
    w.real("UnusedSize", r.UnusedSize);
    w.number("UsedPercent", r.UsedPercent);
    w.number("TotalDiskSize", r.TotalDiskSize);
    // The casts here and at NvCacheSize pick the unsigned 64-bit overload explicitly.
    w.number("NumberOfSectors", quint64(r.NumberOfSectors));
    w.number("DiskSizeChs", r.DiskSizeChs);
    w.number("DiskSizeLba28", r.DiskSizeLba28);
    w.number("DiskSizeLba48", r.DiskSizeLba48);
    w.number("DiskSizeWmi", r.DiskSizeWmi);
    w.number("BufferSize", r.BufferSize);
    w.number("NvCacheSize", quint64(r.NvCacheSize));
    w.number("DetectedPowerOnUnit", r.DetectedPowerOnUnit);
    w.number("PowerOnUnit", r.PowerOnUnit);
    w.number("AttributeCount", r.AttributeCount);
    w.number("DetectedPowerOnHours", r.DetectedPowerOnHours);
    w.number("PowerOnHours", r.PowerOnHours);
    w.number("PowerOnRawValue", r.PowerOnRawValue);
    w.number("PowerOnCount", r.PowerOnCount);
    w.number("Temperature", r.Temperature);
    w.real("TemperatureMultiplier", r.TemperatureMultiplier);
    w.number("RotationRate", r.RotationRate);
    w.number("HostWrites", r.HostWrites);
    w.number("HostReads", r.HostReads);
    w.number("GBytesErased", r.GBytesErased);
    w.number("NandWrites", r.NandWrites);
    w.number("WearLevelingCount", r.WearLevelingCount);
    w.number("Life", r.Life);
    // Plain numbers are kept on one line, so this list is joined here and not by listOf. With no
    // flags it comes out as [].
    QStringList modes;
    for (int flag : r.CounterModeFlags)
        modes.append(QString::number(flag));
    w.raw("CounterModeFlags", QLatin1Char('[') + modes.join(QStringLiteral(", ")) + QLatin1Char(']'));
    w.number("DiskStatus", r.DiskStatus);
    w.number("DriveLetterMap", r.DriveLetterMap);
    w.raw("Volume", volumesOf(r, indent + 2));
    w.number("AlarmTemperature", r.AlarmTemperature);
    w.number("InterfaceType", r.InterfaceType);
    w.number("CommandType", r.CommandType);
    w.number("VendorSubType", r.VendorSubType);
    w.number("VendorId", r.VendorId);
    w.number("UsbVendorId", r.UsbVendorId);
    w.number("UsbProductId", r.UsbProductId);
    w.number("ThresholdOfCaution05", int(r.ThresholdOfCaution05));
    w.number("ThresholdOfCautionC5", int(r.ThresholdOfCautionC5));
    w.number("ThresholdOfCautionC6", int(r.ThresholdOfCautionC6));
    w.number("ThresholdOfCautionFF", int(r.ThresholdOfCautionFF));
    w.hex("BusAddress", r.BusAddress, int(sizeof r.BusAddress));

    w.text("SerialNumber", r.SerialNumber);
    w.text("SerialNumberReverse", r.SerialNumberReverse);
    w.text("FirmwareRev", r.FirmwareRev);
    w.text("FirmwareRevReverse", r.FirmwareRevReverse);
    w.text("Model", r.Model);
    w.text("ModelReverse", r.ModelReverse);
    w.text("ModelWmi", r.ModelWmi);
    w.text("DriveKey", r.DriveKey);
    w.text("DriveLetter", r.DriveLetter);
    w.text("MaxTransferMode", r.MaxTransferMode);
    w.text("CurrentTransferMode", r.CurrentTransferMode);
    w.text("MajorVersion", r.MajorVersion);
    w.text("MinorVersion", r.MinorVersion);
    w.text("Interface", r.Interface);
    w.text("Enclosure", r.Enclosure);
    w.text("CommandTypeString", r.CommandTypeString);
    w.text("VendorCode", r.VendorCode);
    w.text("PnpDeviceId", r.PnpDeviceId);
    w.text("SmartKeyName", r.SmartKeyName);
    return w.finish();
}

// Writes the exact bytes by count, so the output is UTF-8 whatever the locale.
void printUtf8(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

// The records this process wrote to its log file, with the log's CR LF
// line ends as plain line ends.
void printLog()
{
    // A log that cannot be opened is passed over in silence: the drive records are already printed
    // and the exit code stays 0.
    QFile file(logFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray bytes = file.readAll();
    // The longest sequence has to go first. If CR LF were replaced before it, CR CR LF would
    // shrink to CR LF, and the last replacement would turn that into two line ends, showing a
    // blank line.
    bytes.replace("\r\r\n", "\n"); // a line break inside a message
    bytes.replace("\r\n", "\n");
    bytes.replace('\r', '\n');
    // Ends the last record with a line end if it lacks one; an empty log prints nothing.
    if (!bytes.isEmpty() && !bytes.endsWith('\n'))
        bytes.append('\n');
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

// The caller picks the stream: standard output when help was asked for, standard error after a
// wrong argument.
void printUsage(FILE *stream)
{
    std::fputs("usage: pelorin-scan [--log]\n"
               "Scans the machine named by PELORIN_MACHINE (the demo machine when unset) with the\n"
               "engine switches of the product's settings file, and prints one JSON object per drive.\n"
               "  --log   also print the scan's log records (on standard error)\n",
               stream);
}

} // namespace

// Exit codes: 0 after a scan or for help, 2 for an unknown argument, 3 when there is no private
// temporary folder. A scan that finds no drives prints no record and still returns 0.
int main(int argc, char **argv)
{
    QString tempFault;
    // An empty path means failure, and tempFault then holds the reason. This precedes every use of
    // the temporary folder in main.
    if (sim::ensurePrivateTempDir(&tempFault).isEmpty()) {
        std::fprintf(stderr, "pelorin-scan: %s\n", qPrintable(tempFault));
        return 3;
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pelorin-scan"));

    bool withLog = false;
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    // Arguments are taken from left to right and the first decisive one ends the program: "--help
    // x" prints the help and returns 0, while "x --help" returns 2.
    for (const QString &argument : arguments) {
        if (argument == QLatin1String("--log")) {
            withLog = true;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            printUsage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "pelorin-scan: unknown argument \"%s\"\n", qPrintable(argument));
            printUsage(stderr);
            return 2;
        }
    }

    sim::prepareMachine();
    const QString settings = productSettingsPath();

    // The order matters: the switches are set before Init scans with them, and the drive settings
    // follow because they work on the records in ata.vars.
    CAtaSmart ata;
    const ScanOptions options = configureEngine(ata, settings);
    ata.Init(options.useWmi, options.advancedDiskSearch, options.workaroundHD204UI, options.workaroundAdataSsd,
             options.hideNoSmartDisk);
    applyDriveSettings(ata, settings);

    // The objects follow one another without an enclosing array or commas, and each spans several
    // lines. A reader has to accept a sequence of JSON values, not one document or one object per
    // line.
    for (const DriveSmartInfo &record : ata.vars) {
        printUtf8(stdout, recordJson(record));
        std::fputc('\n', stdout);
    }
    // Standard output is buffered, so without this flush the log could appear before the records
    // when both streams go to the same place.
    std::fflush(stdout);
    if (withLog)
        printLog();
    return 0;
}
