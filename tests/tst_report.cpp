// The text report: its bytes for small drive records, the demo machine's
// report re-read against the scan, and the export's save with its outcomes.
#include "tests/testmain.h"
#include "tests/support/machinefixture.h"

#include "app/messagedialog.h"
#include "app/settings.h"
#include "mainwindow/drivesettings.h"
#include "mainwindow/makerlinks.h"
#include "platform/sim/machine.h"
#include "settings/settingsexport.h"
#include "settings/settingswidget.h"
#include "settings/textreport.h"
#include "texttables/attributenametable.h"
#include "texttables/attributesection.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTextCodec>
#include <QTimer>
#include <QtEndian>

#include <csignal>
#include <cstring>
#include <functional>
#include <linux/capability.h>
#include <memory>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

// Builds drive records by hand next to the bytes the report must hold for them, runs
// textreport::build on both, and compares byte for byte or line by line. A second path scans a
// simulated machine in this process and again in a child process, then checks the report of the
// first scan against the JSON of the second. The saving tests put the target folder into a failing
// state for a scope, or drive the settings page's export while a timer answers the modal dialogs
// it opens. The machine in use and the export's save path are shared state, which init() resets
// before a test or data row runs.
Q_DECLARE_METATYPE(QVector<DriveSmartInfo>)
Q_DECLARE_METATYPE(textreport::SaveResult)

namespace {

// ------------------------------------------------------------ expectations

const QByteArray kRule(80, '-');

// Fills a dump or section title up to 76 characters with dashes. "-- SMART_NVME " has 14
// characters, so 62 dashes follow. The space at the end of the title belongs to the argument, and
// the dashes start right after it.
QByteArray rule76(const QByteArray &start) { return start + QByteArray(76 - start.size(), '-'); }

// The system values written here are those of baseInput(), so the two must change together. Both
// arguments bring their own line ends, a CR for a line. The four blanks before diskLines belong to
// the template and not to an entry: the first drive is therefore indented and a second one is not,
// and an empty list still leaves a line of four blanks.
QByteArray header(const QByteArray &mapLines, const QByteArray &diskLines, bool english = true)
{
    // The two section titles are filled to 80 characters: "------ Controller Map " has 22 and
    // takes 58 dashes, "------ Disk List " has 17 and takes 63. In the date the month and day have
    // two digits, while the hour 9 stays a single digit.
    return kRule + "\r"
           // the maker's address, in the report's language
           + "KavroPelorin V1.0 (C) 2023-2026 "
           + (english ? makerlinks::englishSite() : makerlinks::chineseSite()).toLatin1() + "\r"
           + kRule + "\r"
           + "    \r"
             "        OS : Windows 10 Professional x64\r"
             "  Processor: Intel(R) Core(TM) i5-12400F\r"
             "    Memory : 15.91 GB\r"
             "Main Board Model : MS-7D15\r"
             "BIOS Version     : ALASKA - 1072009\r"
             "      Date : 2023/02/28 9:05:07\r"
             "    \r"
           + "------ Controller Map " + QByteArray(58, '-') + "\r" + mapLines + "    \r"
           + "------ Disk List " + QByteArray(63, '-') + "\r" + "    " + diskLines + "    \r";
}

// Row label of the dumps, three upper-case digits in the given base. Word rows count in decimal,
// label3(250, 10) being "250:", and byte rows in hex, label3(496, 16) being "1F0:".
QByteArray label3(int n, int base) { return QByteArray::number(n, base).toUpper().rightJustified(3, '0') + ":"; }

// The IDENTIFY dump without character column, zeros but for the given rows.
QByteArray identifyDump(const QMap<int, QByteArray> &rows = {})
{
    // A given row replaces the whole line, so its text must carry its own label. The map's key is
    // the first word of the row and has to be a multiple of ten, or the loop does not look it up.
    QByteArray out = rule76("-- IDENTIFY_DEVICE ") + "\r"
                     + "        0    1    2    3    4    5    6    7    8    9\r";
    // The block has 256 words, so 25 rows of ten leave six words for the row labelled 250.
    for (int w = 0; w <= 250; w += 10)
        out += rows.value(w, label3(w, 10) + QByteArray(" 0000").repeated(w == 250 ? 6 : 10)) + "\r";
    // The extra CR gives the blank line that ends a dump. The expected report's closing CR LF
    // comes after it.
    return out + "\r";
}

// Expected dump of a 512-byte block that holds zeros: 32 rows of 16 bytes, labelled 000 to 1F0 in
// hex, closed by a blank line like the IDENTIFY dump.
QByteArray zeroBlockDump(const QByteArray &title)
{
    QByteArray out = rule76(title) + "\r" + "     +0 +1 +2 +3 +4 +5 +6 +7 +8 +9 +A +B +C +D +E +F\r";
    for (int o = 0; o < 512; o += 16)
        out += label3(o, 16) + QByteArray(" 00").repeated(16) + "\r";
    return out + "\r";
}

// Dumps of a drive that is not NVMe, in the order the report prints them. The NVMe section has no
// threshold block and puts its dumps together itself.
QByteArray ataDumps(const QMap<int, QByteArray> &identifyRows)
{
    return identifyDump(identifyRows) + zeroBlockDump("-- SMART_READ_DATA ")
           + zeroBlockDump("-- SMART_READ_THRESHOLD ");
}

// Maps the simulated machine's ANSI code page to the codec for reading the report back. 936 gives
// GBK, and every other number gives windows-1252. Qt owns the codec, so callers do not delete it.
QTextCodec *codecOf(int acp)
{
    return QTextCodec::codecForName(acp == 936 ? "GBK" : "windows-1252");
}

// ---------------------------------------------------------------- records

void setWord(DriveSmartInfo &r, int word, quint16 value) { qToLittleEndian(value, r.IdentifyData + 2 * word); }

// Writes entry j and the threshold of the same index with the same id, since the report pairs the
// two by index. The caller keeps j inside the arrays. StatusFlags and Reserved are not touched, so
// a test that needs them sets them afterwards.
void setAttribute(DriveSmartInfo &r, int j, BYTE id, BYTE current, BYTE worst, quint64 raw, BYTE threshold = 0)
{
    r.Attribute[j].Id = id;
    r.Attribute[j].CurrentValue = current;
    r.Attribute[j].WorstValue = worst;
    uchar bytes[8];
    // The raw value is stored low byte first whatever the host's byte order, and just as many low
    // bytes are copied as RawValue holds. 0x13E becomes 3E 01 00 00 00 00 and is expected in the
    // report as 00000000013E, high byte first.
    qToLittleEndian(raw, bytes);
    std::memcpy(r.Attribute[j].RawValue, bytes, sizeof r.Attribute[j].RawValue);
    r.Threshold[j].Id = id;
    r.Threshold[j].ThresholdValue = threshold;
}

// Starting point of the fixtures. A test sets the fields it is about, and the others keep what
// setInitialValues() gives them. The USB section relies on that: it expects UNKNOWN for a
// temperature and a power-on count that its record does not set.
DriveSmartInfo blankRecord()
{
    DriveSmartInfo r;
    r.setInitialValues();
    return r;
}

// Record behind nvmeSection(); a change to one needs the same change in the other.
DriveSmartInfo nvmeRecord()
{
    DriveSmartInfo r = blankRecord();
    r.Model = "Kavro KN750 512GB";
    r.FirmwareRev = "KN7A01";
    r.SerialNumber = "KV0001";
    r.Interface = "NVM Express";
    r.MajorVersion = "NVM Express 1.4";
    r.CurrentTransferMode = "PCIe 3.0 x4";
    r.MaxTransferMode = "PCIe 4.0 x4";
    r.DriveLetter = "D:";
    r.SmartKeyName = "SmartNVMe";
    r.CommandType = CMD_TYPE_NVME_STORAGE_QUERY;
    r.CommandTypeString = "sq";
    r.VendorId = VendorFamily::NVMe;
    r.PhysicalDriveId = 1;
    // A port of -1 is expected as X for both port and target, so the disk list shows [1/X/X, sq].
    r.ScsiPort = -1;
    r.ScsiTargetId = -1;
    // Sizes are in units of a thousandth of a GB: 512110 is printed as 512.1 GB. The WMI size on
    // the next line has no place in the NVMe section, which shows the total alone.
    r.TotalDiskSize = 512110;
    r.DiskSizeWmi = 512108;
    r.PowerOnHours = 1234;
    r.PowerOnUnit = POWER_ON_UNIT_HOURS;
    r.PowerOnCount = 56;
    r.HostReads = 100;
    r.HostWrites = 200;
    r.NandWrites = 300; // no place in the NVMe template
    // The report gives both scales: 45 * 9 / 5 + 32 = 113, hence "45 C (113 F)".
    r.Temperature = 45;
    r.DiskStatus = DISK_STATUS_GOOD;
    r.Life = 97;
    r.IsSmartSupported = r.IsTrimSupported = r.IsVolatileWriteCachePresent = 1;
    // Three entries count, but two rows are expected: entries 0 and 1 are printed, entry 2 is
    // skipped for its id 0, and entry 3 has an id yet lies past the count.
    r.AttributeCount = 3;
    setAttribute(r, 0, 0x01, 0, 0, 0);
    setAttribute(r, 1, 0x02, 0, 0, 0x13E);
    // entry 2 is empty; entry 3 lies beyond the count
    setAttribute(r, 3, 0x0C, 0, 0, 0x4D2);
    return r;
}

// Expected section for nvmeRecord(). The language changes the units and the attribute names, while
// the labels stay English. The Chinese texts are spelled as code page 936 bytes, so the comparison
// does not lean on a codec. The title ends in CR CR LF where the other sections have a plain CR,
// and the attribute rows carry no current, worst or threshold columns.
QByteArray nvmeSection(bool english)
{
    return kRule + "\r"
           + " (01) Kavro KN750 512GB\r\r\n"
           + kRule + "\r"
           + "              Model : Kavro KN750 512GB\r"
             "        Firmware : KN7A01\r"
             "   Serial Number : KV0001\r"
             "       Disk Size : 512.1 GB\r"
             "       Interface : NVM Express\r"
             "        Standard : NVM Express 1.4\r"
             "   Transfer Mode : PCIe 3.0 x4 | PCIe 4.0 x4\r"
           + (english ? "  Power On Hours : 1234 hours\r"
                        "  Power On Count : 56 count\r"
                      : "  Power On Hours : 1234 \xd0\xa1\xca\xb1\r"
                        "  Power On Count : 56 \xb4\xce\r")
           + "      Host Reads : 100 GB\r"
             "     Host Writes : 200 GB\r"
             "     Temperature : 45 C (113 F)\r"
             "   Health Status : GOOD (97 %)\r"
             "   Features : S.M.A.R.T., TRIM, VolatileWriteCache, \r"
             "   Drive Letter : D:\r"
             "   \r"
           + rule76("-- S.M.A.R.T. ") + "\r"
           + "ID RawValues(6) Attribute Name\r"
           + (english ? "01 000000000000 Critical Warning\r"
                        "02 00000000013E Composite Temperature\r"
                      // the names in code page 936
                      : "01 000000000000 \xd1\xcf\xd6\xd8\xbe\xaf\xb8\xe6\xb1\xea\xd6\xbe\r"
                        "02 00000000013E \xd7\xdb\xba\xcf\xce\xc2\xb6\xc8\r")
           + "\r" + identifyDump() + zeroBlockDump("-- SMART_NVME ");
}

// Solid state drive on SATA that fills nearly all the optional lines of the section, matched by
// kAtaSection. Several values sit on an edge where the report changes its wording.
DriveSmartInfo ataRecord()
{
    DriveSmartInfo r = blankRecord();
    r.Model = "Kavro KS570 480GB";
    r.FirmwareRev = "S5FW01";
    r.SerialNumber = "KS0002";
    r.Interface = "Serial ATA";
    r.MajorVersion = "ACS-3";
    r.MinorVersion = "ACS-3 Revision 5";
    r.CurrentTransferMode = "SATA/600";
    r.MaxTransferMode = "SATA/600";
    r.DriveLetter = "C:";
    r.SmartKeyName = "SmartSsd";
    r.CommandType = CMD_TYPE_PHYSICAL_DRIVE;
    r.CommandTypeString = "pd1";
    r.VendorId = VendorFamily::Ssd;
    // The total comes first in the size line, and then in brackets CHS, LBA28, LBA48 and WMI:
    // 8422, 137438, 480103 and 480101 become 8.4/137.4/480.1/480.1.
    r.TotalDiskSize = 480103;
    r.DiskSizeChs = 8422;
    r.DiskSizeLba28 = 137438;
    r.DiskSizeLba48 = 480103;
    r.DiskSizeWmi = 480101;
    r.IsLba48Supported = 1;
    r.IsSsd = 1;
    // 65535 sectors of 512 bytes are 33553920 bytes, that is 32767 KB after rounding down. For
    // this SSD the line reads ">= 32767 KB", and usbRecord() has the same size without the sign.
    r.BufferSize = 65535 * 512;
    r.NvCacheSize = 64ull << 20;
    r.NumberOfSectors = 937703088;
    r.RotationRate = 1;
    // The low five bits of word 75 hold the queue depth less one, so 31 is printed as 32. In
    // usbRecord() the word is 32, whose low five bits are zero, and the depth becomes 1.
    setWord(r, 75, 31);
    // Words 91 and 94 hold the APM and AAM levels, printed in hex with their state. IsApmEnabled
    // is set below and gives [ON]; the AAM flag is left alone and gives [OFF]. Both words must
    // also appear in row 090 of the dump.
    setWord(r, 91, 0x80FE);
    setWord(r, 94, 0x8080);
    // Zero hours make the report fall back to the detected count. The expected line is "10 hours
    // (?)": the 10 is printed as it stands, not converted from minutes, and the question mark
    // needs both the minutes unit and the uncertain flag.
    r.PowerOnHours = 0;
    r.PowerOnUnit = POWER_ON_UNIT_HOURS;
    r.DetectedPowerOnHours = 10;
    r.DetectedPowerOnUnit = POWER_ON_UNIT_MINUTES;
    r.IsPowerOnUncertain = 1;
    r.PowerOnCount = 7;
    r.HostWrites = 1500;
    r.NandWrites = 1600;
    r.WearLevelingCount = 3;
    // Checks the sign in the Fahrenheit value: -5 * 9 / 5 + 32 = 23.
    r.Temperature = -5;
    r.DiskStatus = DISK_STATUS_CAUTION;
    // Zero is a known life and is printed as "(0 %)". A record that leaves Life at its initial
    // value gets no percentage, as in the USB section.
    r.Life = 0;
    r.IsSmartSupported = r.IsApmSupported = r.IsAamSupported = r.IsNcqSupported = 1;
    r.IsTrimSupported = r.IsDeviceSleepSupported = r.IsVolatileWriteCachePresent = 1;
    r.IsApmEnabled = 1;
    r.IsThresholdCorrect = 1;
    r.AttributeCount = 3;
    setAttribute(r, 0, 0x05, 100, 100, 0, 10);
    // If thresholds were counted along with the printed rows, this 99 would turn up beside
    // attribute 09. That row must show __0, the threshold at its own index 2.
    r.Threshold[1].ThresholdValue = 99; // under an empty entry
    setAttribute(r, 2, 0x09, 99, 7, 0x0A, 0);
    return r;
}

// Expected section for ataRecord(). The constant is built before main() runs and reads kRule, so
// it has to stay below kRule in this file. Values of the three narrow columns are filled to three
// places with underscores, and the uneven blanks before some labels are part of the format.
const QByteArray kAtaSection = kRule + "\r"
    + " (01) Kavro KS570 480GB\r"
    + kRule + "\r"
    + "           Model : Kavro KS570 480GB\r"
      "        Firmware : S5FW01\r"
      "   Serial Number : KS0002\r"
      "       Disk Size : 480.1 GB (8.4/137.4/480.1/480.1)\r"
      "     Buffer Size : >= 32767 KB\r"
      "      NV Cache Size : 64 MB\r   Queue Depth : 32\r    # of Sectors : 937703088\r"
      "   Rotation Rate : ---- (SSD)\r"
      "       Interface : Serial ATA\r"
      "   Major Version : ACS-3\r"
      "   Minor Version : ACS-3 Revision 5\r"
      "   Transfer Mode : SATA/600 | SATA/600\r"
      "  Power On Hours : 10 hours (?)\r"
      "  Power On Count : 7 count\r"
      "     Host Writes : 1500 GB\r     NAND Writes : 1600 GB\rWear Level Count : 3\r"
      "     Temperature : -5 C (23 F)\r"
      "   Health Status : CAUTION (0 %)\r"
      "        Features : S.M.A.R.T., APM, AAM, NCQ, TRIM, DevSleep, VolatileWriteCache, \r"
      "       APM Level : 80FEh [ON]\r"
      "       AAM Level : 8080h [OFF]\r"
      "    Drive Letter : C:\r"
      "       \r"
    + rule76("-- S.M.A.R.T. ") + "\r"
    + "ID Cur Wor Thr RawValues(6) Attribute Name\r"
      "05 100 100 _10 000000000000 Reallocated Sectors Count\r"
      "09 _99 __7 __0 00000000000A Power-On Hours\r"
      "\r"
    + ataDumps({{70, "070: 0000 0000 0000 0000 0000 001F 0000 0000 0000 0000"},
                {90, "090: 0000 80FE 0000 0000 8080 0000 0000 0000 0000 0000"}});

// Hard disk behind a USB bridge with little known about it, matched by kUsbSection. No attributes
// are set, so the S.M.A.R.T. table is absent altogether and the dumps follow the drive letter
// directly.
DriveSmartInfo usbRecord()
{
    DriveSmartInfo r = blankRecord();
    r.Model = "WDC WD5000AAKX";
    r.FirmwareRev = "15.01H15";
    r.SerialNumber = "WD-WCAYU1234567";
    r.Interface = "USB (Serial ATA)";
    r.MinorVersion = "ATA8-ACS version 4"; // no major version: not printed
    r.SmartKeyName = "Smart";
    r.CommandType = CMD_TYPE_JMICRON;
    r.CommandTypeString = "jm1";
    r.Enclosure = "JMicron USB Bridge";
    r.UsbVendorId = 0x152D;
    r.UsbProductId = 0x0578;
    r.PhysicalDriveId = 2;
    r.ScsiPort = -1;
    r.ScsiTargetId = -1;
    // One below the step from MB to GB. The total stays "999 MB", and the bracket values change to
    // GB with two decimals, 998 giving 1.00.
    r.TotalDiskSize = 999;
    r.DiskSizeChs = 998;
    r.BufferSize = 65535 * 512; // a hard disk: no ">="
    r.NumberOfSectors = 1951744;
    r.RotationRate = 7200;
    setWord(r, 75, 32);
    // Zero hours with no detected count leave nothing to print, so the line reads UNKNOWN. In
    // ataRecord() the same zero is replaced by the detected count.
    r.PowerOnHours = 0;
    r.DiskStatus = DISK_STATUS_GOOD;
    return r;
}

// An enclosure line adds CR CR LF before the model line, whose label then has 8 blanks in front
// instead of 11. Both power management levels show dashes because the record does not report the
// features as supported.
const QByteArray kUsbSection = kRule + "\r"
    + " (01) WDC WD5000AAKX\r"
    + kRule + "\r"
    + "          Enclosure : JMicron USB Bridge (V=152D, P=0578, jm1)\r\r\n"
      "        Model : WDC WD5000AAKX\r"
      "        Firmware : 15.01H15\r"
      "   Serial Number : WD-WCAYU1234567\r"
      "       Disk Size : 999 MB (1.00/----/----/----)\r"
      "     Buffer Size : 32767 KB\r"
      "      Queue Depth : 1\r    # of Sectors : 1951744\r"
      "   Rotation Rate : 7200 RPM\r"
      "       Interface : USB (Serial ATA)\r"
      "   Major Version : UNKNOWN\r"
      "   Minor Version : UNKNOWN\r"
      "   Transfer Mode :  | \r"
      "  Power On Hours : UNKNOWN\r"
      "  Power On Count : UNKNOWN\r"
      "     Temperature : UNKNOWN\r"
      "   Health Status : GOOD\r"
      "        Features : \r"
      "       APM Level : ----\r"
      "       AAM Level : ----\r"
      "    Drive Letter : \r"
      "       \r"
    + ataDumps({{70, "070: 0000 0000 0000 0000 0000 0020 0000 0000 0000 0000"}});

// Record with command type 23, for which the report prints UNKNOWN for the queue depth, sector
// count, rotation rate and features. The record fills the fields behind these on purpose, so the
// test shows that the command type decides and not a missing value.
DriveSmartInfo amdRc2Record()
{
    DriveSmartInfo r = blankRecord();
    r.Model = "ST2000DM001-1CH164";
    r.FirmwareRev = "CC26";
    r.SerialNumber = "Z1E0AAAA";
    r.Interface = "Serial ATA";
    r.MajorVersion = "ATA8-ACS";
    r.CurrentTransferMode = "SATA/600";
    r.MaxTransferMode = "SATA/600";
    r.DriveLetter = "G:";
    r.SmartKeyName = "Smart";
    r.CommandType = 23;
    // Without a drive number the disk list shows X first and then port and target as they are:
    // [X/1/2, ]. The blank after the comma stays although the command type text is empty.
    r.PhysicalDriveId = -1;
    r.ScsiPort = 1;
    r.ScsiTargetId = 2;
    r.TotalDiskSize = 2000398;
    r.DiskSizeChs = 8422;
    r.DiskSizeLba28 = 137438;
    r.DiskSizeLba48 = 2000398;
    r.DiskSizeWmi = 2000396;
    r.IsLba48Supported = 1;
    r.BufferSize = 65536;
    r.NumberOfSectors = 3907029168ull;
    r.RotationRate = 7200;
    setWord(r, 75, 31);
    r.IsSmartSupported = r.IsNcqSupported = 1;
    r.PowerOnHours = 20000;
    r.PowerOnUnit = POWER_ON_UNIT_HOURS;
    r.PowerOnCount = 300;
    // Lowest temperature still printed as a number. Whole-number division gives -299 * 9 / 5 =
    // -538, and adding 32 gives -506. A row of smallRecords lowers it by one more degree and
    // expects UNKNOWN.
    r.Temperature = -299;
    r.DiskStatus = DISK_STATUS_BAD;
    r.AttributeCount = 1;
    setAttribute(r, 0, 0xC2, 36, 45, 0x24, 0);
    return r;
}

// Expected section for amdRc2Record(). The size line has no bracket, and the threshold column
// shows dashes because IsThresholdCorrect is not set. With a major version present, an empty minor
// version prints as empty and not as UNKNOWN.
const QByteArray kAmdRc2Section = kRule + "\r"
    + " (01) ST2000DM001-1CH164\r"
    + kRule + "\r"
    + "           Model : ST2000DM001-1CH164\r"
      "        Firmware : CC26\r"
      "   Serial Number : Z1E0AAAA\r"
      "       Disk Size : 2000.4 GB\r"
      "     Buffer Size : 64 KB\r"
      "      Queue Depth : UNKNOWN\r    # of Sectors : UNKNOWN\r"
      "   Rotation Rate : UNKNOWN\r"
      "       Interface : Serial ATA\r"
      "   Major Version : ATA8-ACS\r"
      "   Minor Version : \r"
      "   Transfer Mode : SATA/600 | SATA/600\r"
      "  Power On Hours : 20000 hours\r"
      "  Power On Count : 300 count\r"
      "     Temperature : -299 C (-506 F)\r"
      "   Health Status : BAD\r"
      "        Features : UNKNOWN\r"
      "       APM Level : ----\r"
      "       AAM Level : ----\r"
      "    Drive Letter : G:\r"
      "       \r"
    + rule76("-- S.M.A.R.T. ") + "\r"
    + "ID Cur Wor Thr RawValues(6) Attribute Name\r"
      "C2 _36 _45 --- 000000000024 Temperature\r"
      "\r"
    + ataDumps({{70, "070: 0000 0000 0000 0000 0000 001F 0000 0000 0000 0000"}});

// System values shared by the tests, the same as in header() and newPage(). The time is fixed so
// that the expected bytes do not change from run to run; its one-digit hour covers the unpadded
// form. Drives, controller map and language are left to the caller.
textreport::Input baseInput()
{
    textreport::Input input;
    input.os = "Windows 10 Professional x64";
    input.processor = "Intel(R) Core(TM) i5-12400F";
    input.memory = "15.91 GB";
    input.mainBoard = "MS-7D15";
    input.bios = "ALASKA - 1072009";
    input.time = QDateTime(QDate(2023, 2, 28), QTime(9, 5, 7));
    return input;
}

// The lines of a report file (CR alone ends a line; the LF of a CR LF is
// dropped with it).
QStringList reportLines(const QByteArray &bytes, int acp)
{
    // CR CR LF turns into an extra empty entry: "A\r\r\nB" gives "A", "" and "B". A text that ends
    // in a CR gives an empty last entry. Tests that address lines by offset count these entries.
    QString text = codecOf(acp)->toUnicode(bytes);
    text.remove(QLatin1Char('\n'));
    return text.split(QLatin1Char('\r'));
}

// Returns the rest of the first line that starts with the label. The label includes its leading
// blanks, which differ between the NVMe and the other template. With several drives in a report
// the caller passes one drive's lines, or the first drive would answer for the others.
QString valueAfter(const QStringList &lines, const QString &label)
{
    for (const QString &l : lines) {
        if (l.startsWith(label))
            return l.mid(label.size());
    }
    // A missing line yields this text instead of an empty one, so that a comparison with an empty
    // value fails too and names the label.
    return QStringLiteral("<no line %1>").arg(label);
}

// ----------------------------------------------------------- the machine

// Lets file permissions apply to this thread also when the tests run as
// root, whose capabilities would otherwise write into a read-only folder.
class PermissionsApply
{
public:
    // Clears the capabilities that let root pass over permission bits, and keeps the old set for
    // the destructor. If either system call fails, nothing is changed and m_dropped stays false;
    // FolderCondition then finds out by a trial write whether the folder is really closed.
    PermissionsApply()
    {
        if (geteuid() != 0)
            return;
        // Version 3 of the interface passes 64 capability bits as two 32-bit structures, hence the
        // arrays of two. A pid of 0 means the calling thread, so other threads keep their rights.
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0;
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        // Works on a copy because m_saved must keep the full set for the restore.
        __user_cap_data_struct reduced[2];
        std::memcpy(reduced, m_saved, sizeof reduced);
        // The structure is chosen by cap / 32 and the bit by cap % 32. Just the effective set
        // loses the bits. The permitted set keeps them, which is what allows the destructor to
        // switch them on again.
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            reduced[cap / 32].effective &= ~(1u << (cap % 32));
        m_dropped = syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~PermissionsApply()
    {
        if (m_dropped) {
            m_header.version = _LINUX_CAPABILITY_VERSION_3;
            m_header.pid = 0;
            syscall(SYS_capset, &m_header, m_saved);
        }
    }

private:
    __user_cap_header_struct m_header {};
    __user_cap_data_struct m_saved[2] {};
    bool m_dropped = false;
};

// A file-size limit on this process, as a full disk would stop the writes;
// the signal such a write raises is ignored, so the write fails instead.
class FileSizeLimit
{
public:
    // The signal is set to ignored before the limit goes down, since its default action would end
    // the process on the first write past the limit. The limit covers the whole process and files
    // of any kind, so the scope should hold little more than the save.
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        // Lowers the soft limit alone. Raising it again up to an unchanged hard limit needs no
        // privilege, so the destructor can put it back for an ordinary user as well.
        rlimit limited = m_saved;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Undoes the steps in reverse: the limit is lifted while the signal is still ignored, and then
    // the earlier handler returns.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved {};
    void (*m_handler)(int) = nullptr;
};

// The folder a save goes to, as a row names it, for the length of a scope:
// "read-only" with its permissions applied, "full" with a file-size limit,
// any other as it is.
class FolderCondition
{
public:
    // False where the folder's permissions could not be changed.
    bool apply(const QString &place, const QString &folder)
    {
        // Puts the folder into the named state; the capability and size restrictions last as long
        // as this object. The folder's own mode is not restored at the end of the scope, so
        // callers give the write permission back themselves after it.
        if (place == "read-only") {
            if (!QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner))
                return false;
            m_permissions.reset(new PermissionsApply);
            // Mode bits alone do not prove that a write will fail, so a file is created as a
            // trial. When that works, the trial file is removed, the capabilities come back and
            // the folder is made writable again, and the caller skips the row.
            QFile probe(folder + "/probe");
            if (probe.open(QIODevice::WriteOnly)) {
                probe.remove();
                m_permissions.reset();
                QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                m_writableAnyway = true;
            }
        } else if (place == "full") {
            // The limit must lie below the size of the file being saved. saveOutcome() writes 2000
            // * 5 = 10000 bytes, and in an exported report the dumps of one ATA drive alone take
            // 1410 + 2 * 1696 = 4802 bytes.
            m_limit.reset(new FileSizeLimit(4096));
        }
        return true;
    }
    // The folder stayed writable for this user: the row cannot be tried.
    bool writableAnyway() const { return m_writableAnyway; }

private:
    std::unique_ptr<PermissionsApply> m_permissions;
    std::unique_ptr<FileSizeLimit> m_limit;
    bool m_writableAnyway = false;
};

// Drives in the order the tool prints them. A caller checks that errors is empty before it uses
// the list, since a failed run or parse leaves the list empty.
struct ScanResult {
    QList<QJsonObject> drives;
    QString errors;
};

// Starts pelorin-scan from the test program's folder and returns one JSON object per drive. The
// machine folder goes in through the child's environment, so the scan is done by a separate
// process and shares no state with the records made here.
ScanResult runScanTool(const QString &machineFolder)
{
    ScanResult result;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PELORIN_MACHINE"), machineFolder);
    process.setProcessEnvironment(environment);
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/pelorin-scan"), QStringList());
    // Waits up to a minute. The wait also returns false when the tool could not be started, so
    // both cases end with the same error text.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        result.errors = QStringLiteral("pelorin-scan did not finish");
        return result;
    }
    QByteArray out = process.readAllStandardOutput().trimmed();
    // The tool prints its objects one after another, which is not a single JSON document. A
    // closing brace alone on a line followed by an opening one marks the border, where a comma
    // goes in, and the brackets added below turn the whole into an array. Empty output becomes
    // "[]", which means no drives and no error.
    out.replace("\n}\n{", "\n},\n{");
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson("[" + out + "]", &error);
    if (error.error != QJsonParseError::NoError)
        result.errors = QStringLiteral("no JSON from pelorin-scan: ") + error.errorString();
    for (const QJsonValue &value : document.array())
        result.drives.append(value.toObject());
    return result;
}

// The names the built-in table gives, by section and key; a later row
// replaces an earlier one, as the table's writers do.
QHash<QString, QString> attributeNames(bool english)
{
    // Keys are the section and the attribute id joined by a slash, in the form "SmartNVMe/0C".
    // QHash::insert overwrites an existing key, which gives the later row its precedence.
    QHash<QString, QString> names;
    int count = 0;
    const AttributeNameRow *rows = attributeNameRows(&count);
    for (int i = 0; i < count; ++i) {
        names.insert(QString::fromUtf8(rows[i].section) + QLatin1Char('/') + QString::fromUtf8(rows[i].key),
                     QString::fromUtf8(english ? rows[i].english : rows[i].chinese));
    }
    return names;
}

// Prints 16-bit words from a byte offset as the IDENTIFY dump does, a blank before each. The words
// are stored low byte first, so the bytes 1F 00 give " 001F". The array must hold at least from +
// 2 * words bytes.
QByteArray hexWords(const QByteArray &bytes, int from, int words)
{
    QByteArray text;
    for (int k = 0; k < words; ++k)
        text += ' ' + QByteArray::number(qFromLittleEndian<quint16>(bytes.constData() + from + 2 * k), 16)
                          .toUpper().rightJustified(4, '0');
    return text;
}

// The demo machine in a folder of its own, at the given ANSI code page, made
// the current machine. Empty when it cannot be written.
QString demoMachine(int acp)
{
    // The folder is kept per code page and used again when its machine.json exists, so the data
    // rows for one code page share the same machine.
    const QString folder = QDir::tempPath() + QStringLiteral("/demo-%1").arg(acp);
    if (!QFile::exists(folder + "/machine.json")) {
        QDir().mkpath(folder);
        QString error;
        if (!sim::writeDemoMachine(folder, &error))
            return QString();
        QFile file(folder + "/machine.json");
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        // The demo machine is written first and its "acp" value then replaced, with the rest of
        // the JSON carried over. The file is closed before QSaveFile puts the new one in its
        // place.
        QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        QJsonObject system = root.value("system").toObject();
        system.insert("acp", acp);
        root.insert("system", system);
        QSaveFile out(folder + "/machine.json");
        if (!out.open(QIODevice::WriteOnly))
            return QString();
        out.write(QJsonDocument(root).toJson());
        if (!out.commit())
            return QString();
    }
    // The variable is set before the reset, so that a machine loaded after it comes from this
    // folder. init() switches back to the minimal machine before the next test.
    qputenv("PELORIN_MACHINE", QFile::encodeName(folder));
    sim::Machine::resetForTests();
    return folder;
}

// A record of the fixtures with one thing changed.
template <typename Change> DriveSmartInfo changed(DriveSmartInfo r, Change change)
{
    // The record arrives by value, so the change does not reach the fixture it was made from. The
    // callable takes a DriveSmartInfo reference.
    change(r);
    return r;
}

// A section of the fixtures with one line's text changed.
QByteArray withLine(QByteArray section, const QByteArray &from, const QByteArray &to)
{
    // Replaces the first occurrence in a copy of the section. If the text is not there, the result
    // is a message in place of the section, so a fixture edited later makes the comparison fail
    // with the reason instead of testing unchanged bytes.
    const int at = section.indexOf(from);
    return at < 0 ? QByteArray("<" + from + " not in the section>") : section.replace(at, from.size(), to);
}

// With shown false the action ended without a MessageDialog. The texts are the non-empty labels of
// the dialog, its title included, in no order a test may rely on.
struct ShownMessage {
    bool shown = false;
    QStringList texts;
};

} // namespace

// Qt Test calls the private slots in the order declared. A slot whose name ends in _data supplies
// the rows for the test of the same name and is not run as a test itself. The helpers below the
// slots are plain private methods, because a slot there would be run as a test.
class TestTextReport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void columnTexts_data();
    void columnTexts();
    void smallRecords_data();
    void smallRecords();
    void diskListAddress_data();
    void diskListAddress();
    void diskSize_data();
    void diskSize();
    void attributeLayouts_data();
    void attributeLayouts();
    void namesThroughTheFamilyLookup_data();
    void namesThroughTheFamilyLookup();
    void chineseNameFallbacks();
    void dumpCharacterColumns_data();
    void dumpCharacterColumns();
    void valuesGoInOnce();
    void attributeRowsStopAtTheRecordsEnd();

    void demoMachineReport_data();
    void demoMachineReport();

    void saveOutcome_data();
    void saveOutcome();
    void exportOutcome_data();
    void exportOutcome();
    void exportButtonOnTheDemoPage();
    void saveDialog_data();
    void saveDialog();
    void saveDialogUnderTheWindowSkin_data();
    void saveDialogUnderTheWindowSkin();

private:
    // What message the export brings up, answered as soon as it shows.
    ShownMessage runExport(SettingsWidget &page);
    ShownMessage messageShownBy(const std::function<void()> &act);
    std::unique_ptr<SettingsWidget> newPage(const QVector<DriveSmartInfo> &drives);
};

void TestTextReport::initTestCase()
{
    // Registers the vector type used as a column of the data tables; the declaration at the top of
    // the file makes it known to QVariant.
    qRegisterMetaType<QVector<DriveSmartInfo>>();
}

// Runs before every test function and again before every data row. Clearing the save path matters
// for the dialog tests: a path left over from exportOutcome() would answer the export in place of
// the file dialog. Tests that need another machine or code page set it after this.
void TestTextReport::init()
{
    pelorintest::useMachine(pelorintest::minimalMachine(1252));
    settingsexport::clearSavePathForTests();
}

// ------------------------------------------------------------- the columns

void TestTextReport::columnTexts_data()
{
    QTest::addColumn<unsigned>("value");
    QTest::addColumn<char>("printable");
    QTest::addColumn<QString>("column");
    QTest::newRow("0") << 0u << '.' << "__0";
    QTest::newRow("7") << 7u << '.' << "__7";
    QTest::newRow("9") << 9u << '.' << "__9";
    QTest::newRow("10") << 10u << '.' << "_10";
    QTest::newRow("31") << 31u << '.' << "_31";
    QTest::newRow("blank") << 32u << ' ' << "_32";
    QTest::newRow("99") << 99u << 'c' << "_99";
    QTest::newRow("100") << 100u << 'd' << "100";
    QTest::newRow("tilde") << 126u << '~' << "126";
    QTest::newRow("delete") << 127u << '.' << "127";
    QTest::newRow("253") << 253u << '.' << "253";
    // The character is chosen by the low byte and the column by the whole value. 999 is 0x3E7,
    // whose low byte E7 is not printable, but its three digits still fit the column.
    QTest::newRow("999 (low byte E7)") << 999u << '.' << "999";
    // Four digits do not fit the three-place column, and the result is empty rather than cut.
    QTest::newRow("1000 (low byte E8)") << 1000u << '.' << "";
    // 0x141 has the low byte 0x41, the letter A, while the column shows the full value 321.
    QTest::newRow("0x141 (low byte A)") << 0x141u << 'A' << "321";
}

void TestTextReport::columnTexts()
{
    QFETCH(unsigned, value);
    QFETCH(char, printable);
    QFETCH(QString, column);
    QCOMPARE(toPrintableChar(value), printable);
    QCOMPARE(formatAttrValue(value), column);
}

// ----------------------------------------------------------- whole reports

void TestTextReport::smallRecords_data()
{
    QTest::addColumn<QVector<DriveSmartInfo>>("drives");
    QTest::addColumn<QString>("controllerMap");
    QTest::addColumn<bool>("english");
    QTest::addColumn<int>("acp");
    QTest::addColumn<QByteArray>("expected");

    // Without drives the report still has its whole header and the closing CR LF.
    QTest::newRow("no drives") << QVector<DriveSmartInfo>() << QString() << true << 1252
                               << header("", "") + "\r\n";
    // The controller map goes in with CR LF line ends and must come out with CR alone, like the
    // lines around it.
    QTest::newRow("NVMe") << QVector<DriveSmartInfo>{nvmeRecord()}
                          << "Standard NVM Express Controller\r\n  Kavro KN750 512GB\r\n" << true << 1252
                          << header("Standard NVM Express Controller\r  Kavro KN750 512GB\r",
                                    "(01) Kavro KN750 512GB : 512.1 GB [1/X/X, sq]\r")
                                 + nvmeSection(true) + "\r\n";
    // Both the language and the code page change here, and the header must then carry the Chinese
    // site's address.
    QTest::newRow("NVMe, Chinese, code page 936")
        << QVector<DriveSmartInfo>{nvmeRecord()} << QString() << false << 936
        << header("", "(01) Kavro KN750 512GB : 512.1 GB [1/X/X, sq]\r", false) + nvmeSection(false) + "\r\n";
    QTest::newRow("ATA") << QVector<DriveSmartInfo>{ataRecord()} << QString() << true << 1252
                         << header("", "(01) Kavro KS570 480GB : 480.1 GB [0/0/0, pd1]\r") + kAtaSection
                                + "\r\n";
    QTest::newRow("USB bridge") << QVector<DriveSmartInfo>{usbRecord()} << QString() << true << 1252
                                << header("", "(01) WDC WD5000AAKX : 999 MB [2/X/X, jm1] (V=152D, P=0578)\r")
                                       + kUsbSection + "\r\n";
    QTest::newRow("command type 23") << QVector<DriveSmartInfo>{amdRc2Record()} << QString() << true << 1252
                                     << header("", "(01) ST2000DM001-1CH164 : 2000.4 GB [X/1/2, ]\r")
                                            + kAmdRc2Section + "\r\n";
    // -299 C is still a temperature (the row above); -300 is none.
    QTest::newRow("temperature -300 is unknown")
        << QVector<DriveSmartInfo>{changed(amdRc2Record(), [](DriveSmartInfo &r) { r.Temperature = -300; })}
        << QString() << true << 1252
        << header("", "(01) ST2000DM001-1CH164 : 2000.4 GB [X/1/2, ]\r")
               + withLine(kAmdRc2Section, "Temperature : -299 C (-506 F)\r", "Temperature : UNKNOWN\r") + "\r\n";
    // The question mark doubts a count in minutes alone (the ATA row has one).
    for (const int unit : {int(POWER_ON_UNIT_HOURS), int(POWER_ON_UNIT_TEN_MINUTES), int(POWER_ON_UNIT_SECONDS)}) {
        // Starts from the ATA record, whose unit is minutes, and changes nothing but the unit. The
        // count stays 10 and the rest of the section has to remain the same.
        QTest::addRow("uncertain count, unit %d: no (?)", unit)
            << QVector<DriveSmartInfo>{changed(ataRecord(), [unit](DriveSmartInfo &r) { r.DetectedPowerOnUnit = unit; })}
            << QString() << true << 1252
            << header("", "(01) Kavro KS570 480GB : 480.1 GB [0/0/0, pd1]\r")
                   + withLine(kAtaSection, "Power On Hours : 10 hours (?)\r", "Power On Hours : 10 hours\r")
                   + "\r\n";
    }
}

void TestTextReport::smallRecords()
{
    QFETCH(QVector<DriveSmartInfo>, drives);
    QFETCH(QString, controllerMap);
    QFETCH(bool, english);
    QFETCH(int, acp);
    QFETCH(QByteArray, expected);
    // Replaces the machine that init() set up, as the code page has to be in place before the
    // report's text is encoded.
    pelorintest::useMachine(pelorintest::minimalMachine(acp));

    textreport::Input input = baseInput();
    input.drives = drives;
    input.controllerMap = controllerMap;
    input.englishNames = english;
    const QByteArray bytes = textreport::build(input);
    if (bytes != expected) {
        // The first line that differs says more than two whole files.
        const QList<QByteArray> got = bytes.split('\r');
        const QList<QByteArray> want = expected.split('\r');
        for (int i = 0; i < qMin(got.size(), want.size()); ++i)
            QCOMPARE(got.at(i), want.at(i));
        // Catches a report that ends early or runs on after an equal start, which the loop over
        // the shorter length does not see.
        QCOMPARE(got.size(), want.size());
    }
    // Runs in both cases. When the bytes are equal it is the one check of the test, so it must not
    // move into the branch above.
    QCOMPARE(bytes, expected);
}

void TestTextReport::diskListAddress_data()
{
    QTest::addColumn<int>("commandType");
    QTest::addColumn<int>("drive");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("usbVendor");
    QTest::addColumn<int>("usbProduct");
    QTest::addColumn<QString>("vendorCode");
    QTest::addColumn<QString>("expected");

    // For a CSMI drive the third number comes from the port byte of the bus address and not from
    // the SCSI target. The test stores 5 there while the row gives target 9, so [3/2/5] shows
    // which one was used.
    QTest::newRow("CSMI drive: port byte") << 12 << 3 << 2 << 9 << 0 << 0 << "" << " [3/2/5, cs]";
    QTest::newRow("CSMI, no drive number") << 12 << -1 << 2 << 9 << 0 << 0 << "" << " [X/2/5, cs]";
    QTest::newRow("no drive number") << 1 << -1 << 2 << 9 << 0 << 0 << "" << " [X/2/9, cs]";
    // No number wins over the port: the port is printed as it is, and no USB ids.
    QTest::newRow("no drive number, negative port") << 1 << -1 << -1 << 9 << 0x0BDA << 0x9210 << ""
                                                    << " [X/-1/9, cs]";
    // A negative port on a drive that has a number prints X/X and adds the USB ids in hex. The
    // rows after it show what leaves the ids out: either id being zero, or a port that is not
    // negative.
    QTest::newRow("USB ids") << 4 << 4 << -1 << 0 << 0x0BDA << 0x9210 << "" << " [4/X/X, cs] (V=0BDA, P=9210)";
    QTest::newRow("USB product 0") << 4 << 4 << -1 << 0 << 0x0BDA << 0 << "" << " [4/X/X, cs]";
    QTest::newRow("USB vendor 0") << 4 << 4 << -1 << 0 << 0 << 0x9210 << "" << " [4/X/X, cs]";
    QTest::newRow("port and target") << 1 << 0 << 1 << 2 << 0x0BDA << 0x9210 << "" << " [0/1/2, cs]";
    QTest::newRow("vendor code") << 1 << 0 << 1 << 2 << 0 << 0 << "ph" << " [0/1/2, cs] - ph";
}

void TestTextReport::diskListAddress()
{
    QFETCH(int, commandType);
    QFETCH(int, drive);
    QFETCH(int, port);
    QFETCH(int, target);
    QFETCH(int, usbVendor);
    QFETCH(int, usbProduct);
    QFETCH(QString, vendorCode);
    QFETCH(QString, expected);

    DriveSmartInfo r = blankRecord();
    r.Model = "M";
    r.TotalDiskSize = 1000;
    r.CommandType = commandType;
    r.CommandTypeString = "cs";
    r.PhysicalDriveId = drive;
    r.ScsiPort = port;
    r.ScsiTargetId = target;
    // The byte the CSMI rows expect as third number. It differs from the targets in the table, so
    // a mix-up of the two sources cannot go unnoticed.
    r.BusAddress[28] = 5;
    r.UsbVendorId = usbVendor;
    r.UsbProductId = usbProduct;
    r.VendorCode = vendorCode;
    textreport::Input input = baseInput();
    // The same drive twice, to check the step from one entry to the next: the first has the
    // template's four blanks in front and the second starts at the margin.
    input.drives = {r, r};
    const QStringList lines = reportLines(textreport::build(input), 1252);
    const int list = lines.indexOf(QRegularExpression("^------ Disk List -+$"));
    QVERIFY(list > 0);
    QCOMPARE(lines.at(list + 1), "    (01) M : 1.0 GB" + expected);
    QCOMPARE(lines.at(list + 2), "(02) M : 1.0 GB" + expected);
    QCOMPARE(lines.at(list + 3), QStringLiteral("    "));
}

void TestTextReport::diskSize_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("wmi");
    QTest::addColumn<bool>("lba48");
    QTest::addColumn<int>("vendor");
    QTest::addColumn<int>("commandType");
    QTest::addColumn<QString>("diskSize");
    QTest::addColumn<QString>("listSize");

    // Below 1000 the sizes use MB for the total and two decimals in the bracket, so a CHS size of
    // 500 reads 0.50. From 1000 on there is one decimal, 500 reads 0.5 and 137 reads 0.1. A size
    // that is missing, or LBA48 without support for it, becomes four dashes.
    QTest::newRow("WMI size, 999 MB") << 999 << 990 << true << 0 << 1 << "999 MB (0.50/----/----/0.99)" << "999 MB";
    QTest::newRow("WMI size, 1000 MB, LBA48") << 1000 << 999 << true << 0 << 1 << "1.0 GB (0.5/0.1/1.0/1.0)"
                                              << "1.0 GB";
    QTest::newRow("WMI size, no LBA48") << 1000 << 999 << false << 0 << 1 << "1.0 GB (0.5/0.1/----/1.0)"
                                        << "1.0 GB";
    QTest::newRow("no WMI size, 999 MB") << 999 << 0 << true << 0 << 1 << "999 MB (0.50/----/----/----)"
                                         << "999 MB";
    QTest::newRow("no WMI size, LBA48") << 1000 << 0 << true << 0 << 1 << "1.0 GB (0.5/0.1/1.0/----)" << "1.0 GB";
    QTest::newRow("no WMI size, no LBA48") << 1000 << 0 << false << 0 << 1 << "1.0 GB (0.5/0.1/----/----)"
                                           << "1.0 GB";
    // The two places differ for NVMe. The section prints GB at any size, 999 / 1000 rounding to
    // 1.0, while the disk list keeps "999 MB".
    QTest::newRow("NVMe") << 999 << 990 << true << 19 << 17 << "1.0 GB" << "999 MB";
    // Command type 23 drops the bracket. 1560 shows the rounding: 1.56 becomes 1.6.
    QTest::newRow("command type 23") << 1560 << 990 << true << 0 << 23 << "1.6 GB" << "1.6 GB";
}

void TestTextReport::diskSize()
{
    QFETCH(int, total);
    QFETCH(int, wmi);
    QFETCH(bool, lba48);
    QFETCH(int, vendor);
    QFETCH(int, commandType);
    QFETCH(QString, diskSize);
    QFETCH(QString, listSize);

    DriveSmartInfo r = blankRecord();
    r.Model = "M";
    r.TotalDiskSize = DWORD(total);
    r.DiskSizeChs = 500;
    r.DiskSizeLba28 = 137;
    r.DiskSizeLba48 = DWORD(total);
    r.DiskSizeWmi = DWORD(wmi);
    r.IsLba48Supported = lba48;
    r.VendorId = vendor;
    r.CommandType = commandType;
    textreport::Input input = baseInput();
    input.drives = {r};
    const QStringList lines = reportLines(textreport::build(input), 1252);
    QCOMPARE(valueAfter(lines, "       Disk Size : "), diskSize);
    // Takes the first two words after the drive's name, number and unit, and leaves out the
    // address in brackets that follows.
    QCOMPARE(valueAfter(lines, "    (01) M : ").section(QLatin1Char(' '), 0, 1), listSize);
}

void TestTextReport::attributeLayouts_data()
{
    QTest::addColumn<int>("vendor");
    QTest::addColumn<bool>("raw8");
    QTest::addColumn<bool>("raw7");
    QTest::addColumn<bool>("thresholds");
    QTest::addColumn<QString>("columns");
    QTest::addColumn<QString>("row");

    // Entry: id C2, current 100, worst 8, raw 01..06 (low first), reserved 07;
    // threshold 42.
    QTest::newRow("NVMe") << 19 << false << false << true << "ID RawValues(6) Attribute Name"
                          << "C2 060504030201 Temperature";
    // The seventh byte is the entry's reserved byte and goes in front as the highest: 07 and then
    // 06 to 01.
    QTest::newRow("SandForce") << 7 << false << true << true << "ID Cur Wor Thr Raw Values (7) Attribute Name"
                               << "C2 100 __8 _42 07060504030201 Temperature";
    // The flag changes the column title alone. The row follows the family, so it keeps seven raw
    // bytes, and it shows the threshold 42 although thresholds are marked as not read.
    QTest::newRow("SandForce, no seven-byte flag")
        << 7 << false << false << false << "ID Cur Wor Thr RawValues(6) Attribute Name"
        << "C2 100 __8 _42 07060504030201 Temperature";
    // Here the current value stays a column of its own, and the worst value 8 is appended as the
    // lowest raw byte: 07, 06 to 01, then 08.
    QTest::newRow("JMicron, eight bytes") << 4 << true << false << true << "ID Raw Values (8)   Attribute Name"
                                          << "C2 100 0706050403020108 Temperature";
    QTest::newRow("JMicron, six bytes") << 4 << false << false << true
                                        << "ID Cur Wor Thr RawValues(6) Attribute Name"
                                        << "C2 100 __8 _42 060504030201 Temperature";
    // Worst and current both move into the raw value, after the six raw bytes: 08 and then 64,
    // which is 100 in hex. The reserved byte does not appear.
    QTest::newRow("Indilinx") << 3 << true << false << true << "ID Raw Values (8)   Attribute Name"
                              << "C2 0605040302010864 Temperature";
    QTest::newRow("thresholds read") << 0 << false << false << true << "ID Cur Wor Thr RawValues(6) Attribute Name"
                                     << "C2 100 __8 _42 060504030201 Temperature";
    QTest::newRow("no thresholds") << 0 << false << false << false << "ID Cur Wor Thr RawValues(6) Attribute Name"
                                   << "C2 100 __8 --- 060504030201 Temperature";
    // The column title follows the eight-byte flag, but the row keeps the plain layout because the
    // vendor is none of the special families.
    QTest::newRow("eight-byte header, six-byte rows")
        << 0 << true << false << false << "ID Raw Values (8)   Attribute Name"
        << "C2 100 __8 --- 060504030201 Temperature";
}

void TestTextReport::attributeLayouts()
{
    QFETCH(int, vendor);
    QFETCH(bool, raw8);
    QFETCH(bool, raw7);
    QFETCH(bool, thresholds);
    QFETCH(QString, columns);
    QFETCH(QString, row);

    DriveSmartInfo r = blankRecord();
    r.SmartKeyName = "Smart";
    r.VendorId = vendor;
    r.IsRawValues8 = raw8;
    r.IsRawValues7 = raw7;
    r.IsThresholdCorrect = thresholds;
    r.AttributeCount = 1;
    // Each byte has its own value, so the printed order tells where a digit pair came from. The
    // status flags set below appear in no expected row.
    setAttribute(r, 0, 0xC2, 100, 8, 0x060504030201ull, 42);
    r.Attribute[0].StatusFlags = 0x0032;
    r.Attribute[0].Reserved = 0x07;
    textreport::Input input = baseInput();
    input.drives = {r};
    const QStringList lines = reportLines(textreport::build(input), 1252);
    const int section = lines.indexOf(QString::fromLatin1(rule76("-- S.M.A.R.T. ")));
    QVERIFY(section > 0);
    // Compares three lines, the column title, the row and the blank line after it, which also
    // shows that one entry gives just one row.
    QCOMPARE(lines.mid(section + 1, 3), (QStringList{columns, row, QString()}));
}

void TestTextReport::namesThroughTheFamilyLookup_data()
{
    QTest::addColumn<QString>("familyKey");
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("name");

    // The engine's keys for these families differ from their sections' names.
    QTest::newRow("Indilinx, English") << "SmartIndilinx" << 0xD1 << true << "Remaining Drive Life";
    QTest::newRow("Indilinx, Chinese") << "SmartIndilinx" << 0xD1 << false << QString::fromUtf8("剩余使用寿命");
    QTest::newRow("Seagate, English") << "SmartSeagate" << 0x10 << true << "Spare Blocks Available";
    // The record has the NVMe key but not the NVMe vendor. The names follow the key and the
    // columns follow the vendor, so this row still has current, worst and threshold columns.
    QTest::newRow("its own section") << "SmartNVMe" << 0x0C << true << "Power On Hours";
    QTest::newRow("no section, English") << "SmartNoSuchFamily" << 0x09 << true << "Vendor Specific";
    QTest::newRow("no section, Chinese") << "SmartNoSuchFamily" << 0x09 << false
                                         << QString::fromUtf8("厂商特定项目");
}

void TestTextReport::namesThroughTheFamilyLookup()
{
    QFETCH(QString, familyKey);
    QFETCH(int, id);
    QFETCH(bool, english);
    QFETCH(QString, name);
    // Code page 936 can hold the Chinese names. Under 1252 they would be lost in the encoding
    // before they could be compared.
    pelorintest::useMachine(pelorintest::minimalMachine(936));

    DriveSmartInfo r = blankRecord();
    r.SmartKeyName = familyKey;
    r.AttributeCount = 1;
    setAttribute(r, 0, BYTE(id), 1, 1, 0);
    textreport::Input input = baseInput();
    input.drives = {r};
    input.englishNames = english;
    const QStringList lines = reportLines(textreport::build(input), 936);
    const QString key = QStringLiteral("%1").arg(id, 2, 16, QLatin1Char('0')).toUpper();
    QCOMPARE(valueAfter(lines, key + " __1 __1 --- 000000000000 "), name);
}

void TestTextReport::chineseNameFallbacks()
{
    // Language files of the test's own in the temporary folder, where the
    // report keeps its copies: an existing copy is never replaced.
    const QString english = QDir::tempPath() + "/English.lang";
    const QString chinese = QDir::tempPath() + "/Simplified Chinese.lang";
    const auto writeFile = [](const QString &path, const QString &text) {
        QFile::remove(path); // a copy out of the resources is read-only
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    };
    // The texts differ from the built-in ones, so a match proves that the files were read.
    // Attribute 02 is missing from the Chinese file and 03 from both. In Chinese the names must be
    // the file's own for 01, the English "Two" for 02, and the Chinese vendor text for 03.
    writeFile(english, "[Smart]\r\nVENDOR_SPECIFIC=Theirs\r\n[SmartT]\r\n01=One\r\n02=Two\r\n");
    writeFile(chinese, QString::fromUtf8("[Smart]\r\nVENDOR_SPECIFIC=他们的\r\n[SmartT]\r\n01=一\r\n"));
    // A failed check returns from the test at once, so the cleanup hangs on the scope. Files left
    // behind would give later tests these names, as an existing copy is used as it is.
    const auto restore = qScopeGuard([&] {
        QFile::remove(english);
        QFile::remove(chinese);
    });
    pelorintest::useMachine(pelorintest::minimalMachine(936));

    DriveSmartInfo r = blankRecord();
    r.SmartKeyName = "SmartT";
    r.AttributeCount = 3;
    for (int j = 0; j < 3; ++j)
        setAttribute(r, j, BYTE(j + 1), 1, 1, 0);
    textreport::Input input = baseInput();
    input.drives = {r};
    const QString rest = QStringLiteral(" __1 __1 --- 000000000000 ");
    for (bool englishNames : {true, false}) {
        input.englishNames = englishNames;
        const QStringList lines = reportLines(textreport::build(input), 936);
        const int section = lines.indexOf(QString::fromLatin1(rule76("-- S.M.A.R.T. ")));
        QVERIFY(section > 0);
        const QStringList rows = englishNames
                                     ? QStringList{"01" + rest + "One", "02" + rest + "Two", "03" + rest + "Theirs"}
                                     : QStringList{"01" + rest + QString::fromUtf8("一"), "02" + rest + "Two",
                                                   "03" + rest + QString::fromUtf8("他们的")};
        QCOMPARE(lines.mid(section + 2, 3), rows);
    }
}

void TestTextReport::dumpCharacterColumns_data()
{
    QTest::addColumn<int>("asciiView");
    QTest::addColumn<QStringList>("rows");

    // Words 20 to 29 and 250 to 255. 4B61 7672 6F20 are the letters "Kavro" and a blank, high byte
    // first, after seven zero words that give 14 dots.
    const QString identify020 = "020: 0000 0000 0000 0000 0000 0000 0000 4B61 7672 6F20";
    const QString identify250 = "250: 0000 0000 0000 0000 0000 4142";
    const QString smart000 = "000: 10 48 65 6C 6C 6F 7E 7F 20 00 00 00 00 00 00 FF";
    const QString threshold1F0 = "1F0: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 20";
    // The short last row is padded so that its characters stand under those of the full rows: four
    // missing words of five places and the usual gap of two make 22 blanks.
    QTest::newRow("character column")
        << 1
        << QStringList{identify020 + "  " + QString(14, '.') + "Kavro ", identify250 + QString(22, ' ') + "..........AB",
                       smart000 + "  .Hello~. .......", threshold1F0 + "  " + QString(15, '.') + " "};
    QTest::newRow("none") << 0 << QStringList{identify020, identify250, smart000, threshold1F0};
}

void TestTextReport::dumpCharacterColumns()
{
    QFETCH(int, asciiView);
    QFETCH(QStringList, rows);

    DriveSmartInfo r = blankRecord();
    // A device text: two characters a word, the first in the high byte.
    setWord(r, 27, 0x4B61);
    setWord(r, 28, 0x7672);
    setWord(r, 29, 0x6F20);
    setWord(r, 255, 0x4142);
    const QByteArray smart("\x10Hello~\x7f ", 9);
    std::memcpy(r.SmartReadData, smart.constData(), size_t(smart.size()));
    // Byte 15 lies outside the printable range and must show as a dot. With the six zeros before
    // it, that makes the seven dots at the end of the row.
    r.SmartReadData[15] = 0xFF;
    r.SmartReadThreshold[511] = 0x20;
    textreport::Input input = baseInput();
    input.drives = {r};
    input.asciiView = asciiView;
    const QStringList lines = reportLines(textreport::build(input), 1252);
    // contains() compares entire lines. The rows without a character column therefore also prove
    // that nothing, not even a blank, follows the last hex digit.
    for (const QString &row : rows)
        QVERIFY2(lines.contains(row), qPrintable(row));
}

void TestTextReport::valuesGoInOnce()
{
    // The values look like the template's own placeholders. A report that replaced one placeholder
    // after another would find those texts again and fill them in; the expected lines keep them as
    // they were given.
    DriveSmartInfo r = blankRecord();
    r.Model = "Kavro %SERIAL_NUMBER% %DISK_LIST%";
    r.SerialNumber = "S1";
    r.FirmwareRev = "%I%";
    r.DriveLetter = "%MODEL%";
    r.Enclosure = "Box %TEMPERATURE%";
    r.TotalDiskSize = 10;
    textreport::Input input = baseInput();
    input.drives = {r};
    input.os = "%PROCESSOR% OS";
    input.processor = "CPU %MEMORY% %DATE%";
    input.memory = "%CONTROLLER_MAP%";
    input.controllerMap = "Map %OS%\r\n";
    input.bios = "%PRODUCT%";
    const QStringList lines = reportLines(textreport::build(input), 1252);
    for (const QString &expected : QStringList{
             "        OS : %PROCESSOR% OS",
             "  Processor: CPU %MEMORY% %DATE%",
             "    Memory : %CONTROLLER_MAP%",
             "BIOS Version     : %PRODUCT%",
             "Map %OS%",
             "    (01) Kavro %SERIAL_NUMBER% %DISK_LIST% : 10 MB [0/0/0, ]",
             " (01) Kavro %SERIAL_NUMBER% %DISK_LIST%",
             "          Enclosure : Box %TEMPERATURE% (V=0000, P=0000, )",
             "        Model : Kavro %SERIAL_NUMBER% %DISK_LIST%",
             "        Firmware : %I%",
             "   Serial Number : S1",
             "    Drive Letter : %MODEL%",
         })
        QVERIFY2(lines.contains(expected), qPrintable(expected));
}

void TestTextReport::attributeRowsStopAtTheRecordsEnd()
{
    DriveSmartInfo r = blankRecord();
    r.SmartKeyName = "Smart";
    r.IsThresholdCorrect = 1;
    // The count is larger than the entry array, as a damaged record might claim. The rows must
    // stop with the array and not with the count.
    r.AttributeCount = 40;
    // Has to run before the loop that sets the threshold ids, because setAttribute() writes the id
    // of the threshold too and would replace the AA marks.
    for (int j = 0; j < CAtaSmart::MaxAttributes; ++j)
        setAttribute(r, j, BYTE(j + 1), 100, 100, 0, 0xBB);
    // What lies after the attribute entries: an entry read past them would
    // show id AA.
    for (SmartThreshold &t : r.Threshold)
        t.Id = 0xAA;
    textreport::Input input = baseInput();
    input.drives = {r};
    const QStringList lines = reportLines(textreport::build(input), 1252);
    const int section = lines.indexOf(QString::fromLatin1(rule76("-- S.M.A.R.T. ")));
    QVERIFY(section > 0);
    QCOMPARE(lines.at(section + 2).left(3), QStringLiteral("01 "));
    // Rows start two lines below the section title, so the thirtieth is at 31 and its id is 1E,
    // which is 30 in hex. The blank line and the IDENTIFY title have to follow directly.
    QCOMPARE(lines.at(section + 31).left(3), QStringLiteral("1E "));
    QCOMPARE(lines.at(section + 32), QString());
    QCOMPARE(lines.at(section + 33), QString::fromLatin1(rule76("-- IDENTIFY_DEVICE ")));
}

// ------------------------------------------------------------ demo machine

void TestTextReport::demoMachineReport_data()
{
    // The Chinese report under 1252 is a case of its own: the code page lacks these characters,
    // and the expected texts go through the same loss.
    QTest::addColumn<int>("acp");
    QTest::addColumn<bool>("english");
    QTest::newRow("English, 1252") << 1252 << true;
    QTest::newRow("Chinese, 1252") << 1252 << false;
    QTest::newRow("English, 936") << 936 << true;
    QTest::newRow("Chinese, 936") << 936 << false;
}

void TestTextReport::demoMachineReport()
{
    QFETCH(int, acp);
    QFETCH(bool, english);

    const QString folder = demoMachine(acp);
    QVERIFY(!folder.isEmpty());

    // The records as the main window's first scan leaves them.
    CAtaSmart ata;
    // The stored switches are loaded before Init(), which does the scan, and the settings of a
    // single drive are applied afterwards, when the drives are known.
    loadTransportSwitches(ata, settingsFilePath());
    ata.Init(true, false, false, true, false);
    for (int i = 0; i < ata.vars.size(); ++i)
        applyDriveSettings(ata, i, settingsFilePath());
    const ScanResult scan = runScanTool(folder);
    QVERIFY2(scan.errors.isEmpty(), qPrintable(scan.errors));
    QCOMPARE(scan.drives.size(), 5);
    // With equal counts, index n stands for the same drive in both lists. The loop below checks
    // model and serial number before it relies on that.
    QCOMPARE(ata.vars.size(), scan.drives.size());

    textreport::Input input = baseInput();
    input.drives = ata.vars;
    input.controllerMap = ata.ControllerMap;
    input.englishNames = english;
    // The character column is on, so dump rows have text after the hex digits. The comparisons
    // below cut the rows to the hex part for that reason.
    input.asciiView = 1;
    const QByteArray bytes = textreport::build(input);

    // Line ends: LF only after the CR that ends the NVMe title line, an
    // enclosure line and the report.
    int nvme = 0;
    int enclosures = 0;
    for (const QJsonObject &d : scan.drives) {
        nvme += d.value("VendorId").toInt() == 19;
        enclosures += !d.value("Enclosure").toString().isEmpty();
    }
    QVERIFY(nvme > 0 && enclosures > 0);
    // The report is plain code page text and must not start with a UTF-8 or UTF-16 byte order
    // mark.
    QVERIFY(!bytes.startsWith("\xEF\xBB\xBF") && !bytes.startsWith("\xFF\xFE"));
    // The last dump's blank line, then the report's own LF.
    QVERIFY(bytes.endsWith("\r\r\r\n"));
    QCOMPARE(bytes.count('\n'), nvme + enclosures + 1);
    // The two counts together prove that no LF stands anywhere without two CRs before it.
    QCOMPARE(bytes.count("\r\r\n"), nvme + enclosures + 1);

    QTextCodec *codec = codecOf(acp);
    const QString hoursUnit = english ? QStringLiteral("hours") : QString::fromUtf8("小时");
    const QString countUnit = english ? QStringLiteral("count") : QString::fromUtf8("次");
    // What the code page keeps of a text.
    const auto kept = [codec](const QString &text) { return codec->toUnicode(codec->fromUnicode(text)); };
    const QHash<QString, QString> englishNames = attributeNames(true);
    const QHash<QString, QString> chineseNames = attributeNames(false);

    const QStringList lines = reportLines(bytes, acp);
    QCOMPARE(valueAfter(lines, "        OS : "), input.os);
    QCOMPARE(valueAfter(lines, "KavroPelorin V1.0 (C) 2023-2026 "),
             english ? makerlinks::englishSite() : makerlinks::chineseSite());
    QVERIFY(!input.controllerMap.isEmpty());
    const QString mapFirstLine = input.controllerMap.section(QStringLiteral("\r\n"), 0, 0);
    QVERIFY(lines.contains(kept(mapFirstLine)));

    for (int n = 0; n < scan.drives.size(); ++n) {
        const QJsonObject d = scan.drives.at(n);
        const DriveSmartInfo &record = ata.vars.at(n);
        const QString model = d.value("Model").toString();
        QCOMPARE(record.Model, model);
        QCOMPARE(record.SerialNumber, d.value("SerialNumber").toString());
        QCOMPARE(int(record.TotalDiskSize), d.value("TotalDiskSize").toInt());
        QCOMPARE(record.PowerOnHours, d.value("PowerOnHours").toInt());
        QCOMPARE(record.AttributeCount, d.value("AttributeCount").toInt());

        const QString title = QStringLiteral(" (%1) %2").arg(n + 1, 2, 10, QLatin1Char('0')).arg(kept(model));
        const int start = lines.indexOf(title);
        QVERIFY2(start > 0, qPrintable(title));
        // Cuts the report from this drive's title to the next one's. valueAfter() returns the
        // first match, so it needs the lines of one drive.
        const int next = n + 1 < scan.drives.size()
                             ? lines.indexOf(QStringLiteral(" (%1) ").arg(n + 2, 2, 10, QLatin1Char('0'))
                                                 + kept(scan.drives.at(n + 1).value("Model").toString()),
                                             start)
                             : lines.size();
        const QStringList drive = lines.mid(start, next - start);
        const bool isNvme = d.value("VendorId").toInt() == 19;

        const QString enclosure = d.value("Enclosure").toString();
        // Blanks before the model label: 14 in the NVMe template, 11 in the other, and three fewer
        // when an enclosure line comes first. The hand-made sections show the same: 14 for NVMe,
        // 11 for ATA and 8 for the USB drive.
        const int indent = (isNvme ? 14 : 11) - (enclosure.isEmpty() ? 0 : 3);
        QVERIFY(drive.contains(kept(QString(indent, ' ') + "Model : " + model)));
        QCOMPARE(valueAfter(drive, "        Firmware : "), kept(d.value("FirmwareRev").toString()));
        QCOMPARE(valueAfter(drive, "   Serial Number : "), kept(d.value("SerialNumber").toString()));
        QCOMPARE(valueAfter(drive, "       Interface : "), kept(d.value("Interface").toString()));
        const double total = d.value("TotalDiskSize").toDouble();
        // Compares the start of the value alone, since a bracket with the other sizes may follow.
        // The check expects GB, so it suits drives of 1000 MB and more.
        QVERIFY(valueAfter(drive, "       Disk Size : ").startsWith(QString::number(total / 1000, 'f', 1) + " GB"));
        QCOMPARE(valueAfter(drive, "  Power On Hours : "),
                 QString::number(d.value("PowerOnHours").toInt()) + ' ' + kept(hoursUnit));
        const int count = d.value("PowerOnCount").toInt();
        QCOMPARE(valueAfter(drive, "  Power On Count : "),
                 count != 0 ? QString::number(count) + ' ' + kept(countUnit) : QStringLiteral("UNKNOWN"));
        const int t = d.value("Temperature").toInt();
        // Whole-number arithmetic as in the report: 45 gives 81 + 32 = 113, and a fraction is cut
        // off.
        QCOMPARE(valueAfter(drive, "     Temperature : "), QStringLiteral("%1 C (%2 F)").arg(t).arg(t * 9 / 5 + 32));
        const QString status = QStringList{"UNKNOWN", "GOOD", "CAUTION", "BAD"}.at(d.value("DiskStatus").toInt());
        const int life = d.value("Life").toInt();
        QCOMPARE(valueAfter(drive, "   Health Status : "),
                 life >= 0 ? status + QStringLiteral(" (%1 %)").arg(life) : status);
        QCOMPARE(valueAfter(drive, isNvme ? "   Drive Letter : " : "    Drive Letter : "),
                 d.value("DriveLetter").toString());
        if (!enclosure.isEmpty())
            QVERIFY(valueAfter(drive, "          Enclosure : ").startsWith(kept(enclosure) + " ("));

        // Attributes: one row per entry in use, with its raw bytes and the
        // name the family's section gives.
        const QJsonArray attributes = d.value("Attribute").toArray();
        // Some family keys differ from the names of their table sections, so the key is translated
        // before the names are looked up.
        const QString section = attributeNameSection(d.value("SmartKeyName").toString());
        const QString fallback = english ? QStringLiteral("Vendor Specific") : QString::fromUtf8("厂商特定项目");
        QStringList rows;
        for (int j = 0; j < d.value("AttributeCount").toInt(); ++j) {
            const QJsonObject a = attributes.at(j).toObject();
            if (a.value("Id").toInt() == 0)
                continue;
            const QString id = QStringLiteral("%1").arg(a.value("Id").toInt(), 2, 16, QLatin1Char('0')).toUpper();
            const QByteArray raw = QByteArray::fromHex(a.value("RawValue").toString().toLatin1());
            QString rawText;
            // The scan gives the raw bytes low first and the report prints them high first, so the
            // loop runs downwards.
            for (int b = 5; b >= 0; --b)
                rawText += QStringLiteral("%1").arg(uchar(raw.at(b)), 2, 16, QLatin1Char('0')).toUpper();
            // The English name is the base, and a Chinese one replaces it when the table has one
            // that is not empty. The vendor text comes last. chineseNameFallbacks() checks the
            // same order with small files.
            QString name = englishNames.value(section + '/' + id);
            if (!english && !chineseNames.value(section + '/' + id).isEmpty())
                name = chineseNames.value(section + '/' + id);
            if (name.isEmpty())
                name = fallback;
            rows.append(id + ' ' + rawText + ' ' + kept(name));
        }
        QVERIFY(!rows.isEmpty());
        const int smart = drive.indexOf(QString::fromLatin1(rule76("-- S.M.A.R.T. ")));
        QVERIFY(smart > 0);
        QStringList printed;
        for (const QString &row : drive.mid(smart + 2, rows.size())) {
            // The value columns between id and raw bytes are not in the scan's
            // record as text; the id, raw bytes and name are.
            const QStringList parts = row.split(' ');
            // Split at blanks, an NVMe row has its raw bytes in part 1, the others in part 4 after
            // current, worst and threshold. The remaining parts are joined again because names
            // contain blanks.
            const int rawAt = isNvme ? 1 : 4;
            printed.append(parts.at(0) + ' ' + parts.mid(rawAt).join(' '));
        }
        QCOMPARE(printed, rows);
        // A blank line right after the expected rows shows that the table has no further ones.
        QCOMPARE(drive.at(smart + 2 + rows.size()), QString());

        // Dumps: the blocks as the scan read them.
        const QByteArray identify = QByteArray::fromHex(d.value("IdentifyData").toString().toLatin1());
        const int dump = drive.indexOf(QString::fromLatin1(rule76("-- IDENTIFY_DEVICE ")));
        QVERIFY(dump > 0);
        for (int w = 0; w <= 250; w += 10) {
            const QString row = drive.at(dump + 2 + w / 10);
            // Four characters of label and five per word. The row at 250 has 256 - 250 = 6 words,
            // so 34 characters are compared and the character column is left out.
            QCOMPARE(row.left(4 + 5 * qMin(10, 256 - w)),
                     QString::fromLatin1(label3(w, 10) + hexWords(identify, 2 * w, qMin(10, 256 - w))));
        }
        const QList<QPair<const char *, const char *>> blocks =
            isNvme ? QList<QPair<const char *, const char *>>{{"-- SMART_NVME ", "SmartReadData"}}
                   : QList<QPair<const char *, const char *>>{{"-- SMART_READ_DATA ", "SmartReadData"},
                                                              {"-- SMART_READ_THRESHOLD ", "SmartReadThreshold"}};
        QCOMPARE(drive.contains(QString::fromLatin1(rule76("-- SMART_READ_THRESHOLD "))), !isNvme);
        for (const auto &block : blocks) {
            const QByteArray data = QByteArray::fromHex(d.value(block.second).toString().toLatin1());
            const int at = drive.indexOf(QString::fromLatin1(rule76(block.first)));
            QVERIFY2(at > 0, block.first);
            for (int o = 0; o < 512; o += 16) {
                QByteArray hex;
                for (int k = 0; k < 16; ++k)
                    hex += ' ' + data.mid(o + k, 1).toHex().toUpper();
                // Skips the title and the column line, then compares four characters of label and
                // 16 * 3 = 48 of hex.
                QCOMPARE(drive.at(at + 2 + o / 16).left(4 + 48), QString::fromLatin1(label3(o, 16) + hex));
            }
        }
    }
}

// ------------------------------------------------------------------ saving

void TestTextReport::saveOutcome_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<bool>("older");
    QTest::addColumn<textreport::SaveResult>("result");

    using textreport::SaveResult;
    QTest::newRow("new file") << "writable" << false << SaveResult::Saved;
    QTest::newRow("over an older file") << "writable" << true << SaveResult::Saved;
    // NotOpened means that no file could be opened for writing, NotWritten that the data did not
    // fit. In both cases an older file at the path has to survive unchanged.
    QTest::newRow("read-only folder") << "read-only" << true << SaveResult::NotOpened;
    QTest::newRow("full disk") << "full" << true << SaveResult::NotWritten;
    QTest::newRow("full disk, no older file") << "full" << false << SaveResult::NotWritten;
    QTest::newRow("missing folder") << "missing" << false << SaveResult::NotOpened;
}

void TestTextReport::saveOutcome()
{
    QFETCH(QString, place);
    QFETCH(bool, older);
    QFETCH(textreport::SaveResult, result);
    const bool saved = result == textreport::SaveResult::Saved;

    QTemporaryDir dir(QDir::tempPath() + "/save-XXXXXX");
    QVERIFY(dir.isValid());
    const QString folder = place == "missing" ? dir.path() + "/gone" : dir.path();
    const QString path = folder + "/report.txt";
    const QByteArray olderBytes = "an older report\r\n";
    if (older) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(olderBytes);
    }
    // 10000 bytes, well above the 4096 that the "full" condition allows for a file.
    const QByteArray bytes = QByteArray("line\r").repeated(2000);

    QString error;
    textreport::SaveResult got;
    {
        // The condition lives in a scope of its own, so capabilities and size limit are back to
        // normal before the results are read and compared.
        FolderCondition condition;
        QVERIFY(condition.apply(place, folder));
        if (condition.writableAnyway())
            QSKIP("this user writes into read-only folders");
        got = textreport::save(path, bytes, &error);
    }
    // The read-only row leaves the folder without write permission, and the temporary folder could
    // not be emptied when it is deleted. For the missing folder the call has no effect.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(got, result);
    // The error text must be filled exactly when the save fails.
    QCOMPARE(error.isEmpty(), saved);

    QFile file(path);
    if (saved) {
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
    } else if (older) {
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), olderBytes);
    } else {
        QVERIFY(!file.exists());
    }
    // Nothing half-written is left beside it.
    const QStringList expected = (saved || older) ? QStringList{"report.txt"} : QStringList();
    // Hidden files are listed as well, so a temporary file left by a failed save would show. A
    // missing folder gives an empty list.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), expected);
}

// Builds a page without scanning a machine and gives it the values of baseInput(), so its export
// can be compared with a report built directly from that input. The caller owns the page through
// the pointer.
std::unique_ptr<SettingsWidget> TestTextReport::newPage(const QVector<DriveSmartInfo> &drives)
{
    CAtaSmart ata;
    ata.vars = drives;
    ata.ControllerMap = "Controller\r\n";
    std::unique_ptr<SettingsWidget> page(new SettingsWidget(nullptr, ata, 668, 508));
    // The rows as the page would show them.
    QLabel **values[] = {&page->m_cpuValue, &page->m_ramValue, &page->m_boardValue, &page->m_biosValue};
    const QStringList texts{"Intel(R) Core(TM) i5-12400F", "15.91 GB", "MS-7D15", "ALASKA - 1072009"};
    for (int i = 0; i < 4; ++i) {
        // The label may not exist yet on a new page. The table holds pointers to the page's
        // members, so a label made here is stored in the page itself, with the page as its parent.
        if (!*values[i])
            *values[i] = new QLabel(page.get());
        (*values[i])->setText(texts.at(i));
    }
    page->m_osName = "Windows 10 Professional x64";
    page->m_asciiView = 0;
    return page;
}

ShownMessage TestTextReport::runExport(SettingsWidget &page)
{
    return messageShownBy([&page] { page.onClickedBtnExport(); });
}

// The dialog runs its own event loop inside act(), so the test code after the call waits until it
// closes. The timer is started before, fires within that loop, notes the texts and closes the
// dialog. If no message appears, act() simply returns and shown stays false.
ShownMessage TestTextReport::messageShownBy(const std::function<void()> &act)
{
    ShownMessage message;
    QTimer closer;
    closer.setInterval(10);
    connect(&closer, &QTimer::timeout, [&message] {
        // Other modal widgets, or none, leave the cast empty and the timer tries again at its next
        // tick. This helper does not answer a file dialog, so its callers set a save path first.
        auto *dialog = qobject_cast<MessageDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        message.shown = true;
        for (QLabel *label : dialog->findChildren<QLabel *>()) {
            if (!label->text().isEmpty())
                message.texts.append(label->text());
        }
        dialog->done(0);
    });
    closer.start();
    act();
    return message;
}

void TestTextReport::exportOutcome_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<int>("language");
    QTest::addColumn<QStringList>("message");

    const QStringList saved{"Save", "The log is saved successfully!"};
    const QStringList failed{"Save", "The log is saved failure!"};
    QTest::newRow("saved") << "writable" << 0 << saved;
    QTest::newRow("saved, Chinese")
        << "writable" << 1 << QStringList{QString::fromUtf8("保存"), QString::fromUtf8("日志保存成功！")};
    QTest::newRow("read-only folder") << "read-only" << 0 << failed;
    QTest::newRow("full disk") << "full" << 0 << failed;
    QTest::newRow("full disk, Chinese")
        << "full" << 1 << QStringList{QString::fromUtf8("保存"), QString::fromUtf8("日志保存失败！")};
    QTest::newRow("missing folder") << "missing" << 0 << failed;
    // An empty list means that no message may appear at all, which is different from a message
    // with another text.
    QTest::newRow("cancelled") << "cancelled" << 0 << QStringList();
}

void TestTextReport::exportOutcome()
{
    QFETCH(QString, place);
    QFETCH(int, language);
    QFETCH(QStringList, message);

    QVERIFY(setRegValue("LANG", QByteArray::number(language)));
    QTemporaryDir dir(QDir::tempPath() + "/export-XXXXXX");
    QVERIFY(dir.isValid());
    const QString folder = place == "missing" ? dir.path() + "/gone" : dir.path();
    const QString path = folder + "/KavroPelorin.txt";
    const QByteArray olderBytes = "an older report\r\n";
    if (place != "missing") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(olderBytes);
    }
    // Stands in for the user's choice in the file dialog. An empty path counts as a cancelled
    // dialog, after which the older file must be untouched.
    settingsexport::setSavePathForTests(place == "cancelled" ? QString() : path);

    const QVector<DriveSmartInfo> drives{ataRecord(), nvmeRecord()};
    auto page = newPage(drives);
    page->language = language;
    // The copies of the language files exist before any limit applies.
    languageFileCopy("English.lang");
    languageFileCopy("Simplified Chinese.lang");

    ShownMessage shown;
    {
        FolderCondition condition;
        QVERIFY(condition.apply(place, folder));
        if (condition.writableAnyway())
            QSKIP("this user writes into read-only folders");
        shown = runExport(*page);
    }
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Checked before the texts, because with an empty list the loop below would pass even if a
    // message had come up.
    QCOMPARE(shown.shown, !message.isEmpty());
    for (const QString &text : message)
        QVERIFY2(shown.texts.contains(text), qPrintable(shown.texts.join(" | ")));
    QCOMPARE(page->m_englishNames, language == 0);

    QFile file(path);
    if (place == "writable") {
        // The report of the page's drives and rows, at the time it gives.
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const QStringList lines = reportLines(bytes, 1252);
        // The export takes the current time, which the test cannot know beforehand. It reads the
        // time back from the report and builds the expected report with it, so the full bytes can
        // still be compared.
        const QDateTime time = QDateTime::fromString(valueAfter(lines, "      Date : "), "yyyy/MM/dd H:mm:ss");
        QVERIFY(time.isValid());
        textreport::Input input = baseInput();
        input.drives = drives;
        // newPage() gave the map a CR LF. The export leaves the page's own map with CR alone,
        // which is checked a few lines below.
        input.controllerMap = "Controller\r";
        input.englishNames = language == 0;
        input.time = time;
        QCOMPARE(bytes, textreport::build(input));
        QCOMPARE(page->m_ataSmart.ControllerMap, QStringLiteral("Controller\r"));
    } else if (place == "missing") {
        QVERIFY(!QFileInfo::exists(folder));
    } else {
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), olderBytes);
    }
    if (place != "missing")
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"KavroPelorin.txt"});
}

void TestTextReport::exportButtonOnTheDemoPage()
{
    QVERIFY(!demoMachine(1252).isEmpty());
    QVERIFY(setRegValue("LANG", "0"));
    CAtaSmart ata;
    loadTransportSwitches(ata, settingsFilePath());
    ata.Init(true, false, false, true, false);
    QCOMPARE(ata.vars.size(), 5);
    SettingsWidget page(nullptr, ata, 668, 508);
    const QString path = QDir::tempPath() + "/demo-report.txt";
    settingsexport::setSavePathForTests(path);

    // Clicks the real button, so the connection from button to export is tested too; runExport()
    // calls the method directly.
    QVERIFY2(messageShownBy([&page] { page.m_exportButton->click(); }).shown, "no export message came");

    // The header carries the page's rows as it shows them.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = reportLines(file.readAll(), 1252);
    QCOMPARE(valueAfter(lines, "        OS : "), QStringLiteral("Windows 10 Professional x64"));
    // Rules out that two empty texts are compared. The processor's name is taken from the page
    // instead of being spelled out here.
    QVERIFY(!page.m_cpuValue->text().isEmpty());
    QCOMPARE(valueAfter(lines, "  Processor: "), page.m_cpuValue->text());
    QCOMPARE(valueAfter(lines, "    Memory : "), QStringLiteral("15.91 GB"));
    QCOMPARE(valueAfter(lines, "Main Board Model : "), QStringLiteral("MS-7D15"));
    QCOMPARE(valueAfter(lines, "BIOS Version     : "), QStringLiteral("ALASKA - 1072009"));
    for (int n = 1; n <= 5; ++n)
        QVERIFY(lines.contains(QStringLiteral(" (%1) ").arg(n, 2, 10, QLatin1Char('0')) + ata.vars.at(n - 1).Model));
}

void TestTextReport::saveDialog_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("typed"); // into the dialog's name field; empty: Cancel
    QTest::addColumn<QString>("older"); // a file in the folder before the export
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("files"); // in the folder afterwards
    const QString saved = "The log is saved successfully!";
    const QString failed = "The log is saved failure!";
    QTest::newRow("English, saved") << 0 << "chosen.txt" << "" << "Save as" << saved << QStringList{"chosen.txt"};
    QTest::newRow("Chinese, saved") << 1 << "chosen.txt" << "" << QString::fromUtf8("另存为")
                                    << QString::fromUtf8("日志保存成功！") << QStringList{"chosen.txt"};
    QTest::newRow("cancelled") << 0 << "" << "" << "Save as" << "" << QStringList();
    // The system forbids the quote; the toolkit's dialog would read the
    // name as a list and write b.txt.
    QTest::newRow("a double quote in the name") << 0 << "a\"b.txt" << "" << "Save as" << failed << QStringList();
    // The existing b.txt must keep its bytes, and no question about replacing it may come up.
    QTest::newRow("a double quote, the other file exists")
        << 0 << "a\"b.txt" << "b.txt" << "Save as" << failed << QStringList{"b.txt"};
}

void TestTextReport::saveDialog()
{
    QFETCH(int, language);
    QFETCH(QString, typed);
    QFETCH(QString, older);
    QFETCH(QString, caption);
    QFETCH(QString, message);
    QFETCH(QStringList, files);

    QVERIFY(setRegValue("LANG", QByteArray::number(language)));
    auto page = newPage({ataRecord()});
    page->language = language;
    QTemporaryDir folder(QDir::tempPath() + "/chosen-XXXXXX");
    QVERIFY(folder.isValid());
    const QByteArray olderBytes = "an older file\r\n";
    if (!older.isEmpty()) {
        QFile file(folder.filePath(older));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(olderBytes);
    }

    QString title;
    QString proposed;
    QStringList filters;
    QStringList shownTexts;
    QStringList questions;
    // The button click is queued and the timer may fire again before the dialog closes. The flag
    // keeps the dialog from being filled in and confirmed twice.
    bool dialogAnswered = false;
    QTimer answer;
    answer.setInterval(10);
    connect(&answer, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (auto *chooser = qobject_cast<QFileDialog *>(modal)) {
            if (dialogAnswered)
                return;
            dialogAnswered = true;
            // Caption, proposed name and filters are read before the directory and the name are
            // changed below, as those changes would alter the proposal.
            title = chooser->windowTitle();
            proposed = chooser->selectedFiles().value(0);
            filters = chooser->nameFilters();
            if (typed.isEmpty()) {
                chooser->reject();
                return;
            }
            // Typed into the name field and confirmed with the dialog's own
            // button, as the user does. The field has the focus then, so
            // the dialog leaves its text alone.
            chooser->setDirectory(folder.path());
            auto *name = chooser->findChild<QLineEdit *>("fileNameEdit");
            QApplication::setActiveWindow(chooser);
            name->setFocus();
            name->setText(typed);
            auto *buttons = chooser->findChild<QDialogButtonBox *>("buttonBox");
            // The button is found by its role, as its text depends on the language. The click is
            // queued so that the timer's handler returns first; the dialogs that the click brings
            // up can then be answered by the same timer.
            for (QAbstractButton *button : buttons->buttons())
                if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
                    QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
        } else if (auto *question = qobject_cast<QMessageBox *>(modal)) {
            questions << question->text();
            // Answered with Yes so that the test does not hang. The question is still recorded and
            // makes the check for an empty list fail afterwards.
            question->button(QMessageBox::Yes)->click();
        } else if (auto *shown = qobject_cast<MessageDialog *>(modal)) {
            for (QLabel *label : shown->findChildren<QLabel *>())
                if (!label->text().isEmpty())
                    shownTexts << label->text();
            shown->done(0);
        }
    });
    answer.start();
    page->onClickedBtnExport();

    QVERIFY2(dialogAnswered, "the export shows no save dialog");
    QCOMPARE(title, caption);
    // The proposal is the application's name with .txt in the current folder, not in the folder
    // the test chooses later.
    QCOMPARE(proposed, QDir::current().absoluteFilePath(QCoreApplication::applicationName() + ".txt"));
    QCOMPARE(filters, QStringList{"All Files (*.txt)"});
    QVERIFY2(questions.isEmpty(), qPrintable(questions.join(" | ")));
    if (message.isEmpty())
        QVERIFY2(shownTexts.isEmpty(), qPrintable(shownTexts.join(" | ")));
    else
        QVERIFY2(shownTexts.contains(message), qPrintable(shownTexts.join(" | ")));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), files);
    if (!older.isEmpty()) {
        QFile file(folder.filePath(older));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), olderBytes);
    }
    if (files.contains("chosen.txt")) {
        QFile written(folder.filePath("chosen.txt"));
        QVERIFY(written.open(QIODevice::ReadOnly));
        // A report begins with the header's line of dashes, which is enough here to tell it from
        // an empty or foreign file.
        QVERIFY(written.readAll().startsWith("-----"));
    }
}

// Under the main window, whose skin is a rule for every QDialog below it,
// the file dialog and the dialogs it opens itself (the question before an
// existing file is replaced) keep the toolkit's plain background instead of
// the window's picture.
void TestTextReport::saveDialogUnderTheWindowSkin_data()
{
    QTest::addColumn<bool>("existing");
    QTest::newRow("the file dialog") << false;
    QTest::newRow("its replace question") << true;
}

void TestTextReport::saveDialogUnderTheWindowSkin()
{
    QFETCH(bool, existing);

    QWidget window;
    window.setStyleSheet(QStringLiteral(
        "QDialog{border-image:url(:/image/main/bkg_Pelorin.png);color:white;border-radius:15px;}"));
    window.resize(851, 602);
    auto page = newPage({ataRecord()});
    // Style sheets reach child widgets, so the page has to be below the window for the skin to
    // apply to dialogs opened from it.
    page->setParent(&window);
    const QString path = QDir::tempPath() + QStringLiteral("/skinned.txt");
    // A file left by an earlier run would bring up the replace question in the row that tests the
    // file dialog alone.
    QFile::remove(path);
    if (existing) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("older report\r\n");
    }

    // Taken from the application and not from the window, whose style sheet would be what the test
    // wants to rule out.
    const QColor plain = QApplication::palette().color(QPalette::Window);
    QColor seen;
    QTimer answer;
    answer.setInterval(10);
    connect(&answer, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        // Draws the dialog into an image and takes a pixel in the middle of the width, three rows
        // from the top, in the margin above the contents.
        const auto background = [modal] {
            return modal->grab().toImage().pixelColor(modal->width() / 2, 3);
        };
        if (auto *files = qobject_cast<QFileDialog *>(modal)) {
            // In the row with an existing file, the colour is left to the question. If that
            // question does not appear, seen stays invalid and the test fails instead of passing
            // on the file dialog's colour.
            if (!existing)
                seen = background();
            files->findChild<QLineEdit *>("fileNameEdit")->setText(path);
            // Queued for the same reason as the click in saveDialog(): accepting opens the replace
            // question, which this timer has to answer next.
            QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
        } else if (auto *question = qobject_cast<QMessageBox *>(modal)) {
            seen = background();
            question->button(QMessageBox::Yes)->click();
        } else if (auto *message = qobject_cast<MessageDialog *>(modal)) {
            message->done(0);
        }
    });
    answer.start();
    page->onClickedBtnExport();
    // Takes the page out of the window again, which leaves the pointer as its sole owner.
    page->setParent(nullptr);

    QVERIFY(seen.isValid());
    // Compares the colours as #rrggbb texts, so the alpha value plays no part and a failure prints
    // both colours readably.
    QCOMPARE(seen.name(), plain.name());
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY(written.readAll().startsWith("-----"));
}

// The moc output is included after this because the class with Q_OBJECT is defined in a source
// file and not in a header; it needs the full class above it.
PELORIN_TEST_MAIN(TestTextReport)
#include "tst_report.moc"
