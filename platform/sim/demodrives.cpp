// The demo machine's five drives and their volumes: a Kavro SATA SSD with
// the system volume and an upgradable firmware, a Kavro NVMe SSD, a
// third-party hard disk whose S.M.A.R.T. calls for caution, an SSD in a
// USB enclosure, and an empty Kavro SSD larger than the system disk as a
// migration target. Every image is a thin sparse file, so erasing or
// migrating in the demo costs no disk space.
#include "platform/sim/blockbuilder.h"
#include "platform/sim/demoparts.h"
#include "platform/sim/machine.h"
#include "platform/sim/partitions.h"

#include <QFile>
#include <QJsonArray>

namespace sim {

namespace {

// Counts of 512-byte sectors: 937,703,088 * 512 is 480,103,981,056 bytes. Image length, partition
// table, IDENTIFY data and JSON description all take their size from these constants, so changing
// one here keeps them in step.
const quint64 kSystemSectors = 937703088ULL;   // 480 GB
const quint64 kNvmeSectors = 1000215216ULL;    // 512 GB
const quint64 kHddSectors = 1953525168ULL;     // 1 TB
const quint64 kUsbSectors = 488397168ULL;      // 250 GB
const quint64 kTargetSectors = 1875385008ULL;  // 960 GB

// The system disk's GPT: EFI system, Microsoft reserved, basic data.
const quint64 kEfiFirst = 2048, kEfiLast = 206847;
// First and last sectors are both inclusive, and each partition starts right after the one before.
// The EFI partition has 204,800 sectors (100 MiB), this one 32,768 (16 MiB).
const quint64 kMsrFirst = 206848, kMsrLast = 239615;
const quint64 kSystemDataFirst = 239616;
// Leaves the 33 sectors at the end of the disk that the backup GPT takes, then rounds down to a
// multiple of 2048 sectors (1 MiB) by integer division. For 937,703,088 sectors the quotient is
// 457,862, so the last sector is 937,701,375.
const quint64 kSystemDataLast = (kSystemSectors - 33) / 2048 * 2048 - 1;

// Follows the reserved partition, written further down as sectors 2048 to 34815; the two places
// must change together.
const quint64 kNvmeDataFirst = 34816;
const quint64 kNvmeDataLast = (kNvmeSectors - 33) / 2048 * 2048 - 1;

// Partition type GUIDs, the same on every GPT disk. The GUIDs written out in demoDrives() are
// different: they identify one disk or one partition and must be unique.
const char *kEfiType = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";
const char *kMsrType = "E3C9E316-0B5C-4DB8-817D-F92DF00215AE";
const char *kBasicDataType = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";

// JSON has no binary type, so blocks travel as hex text of twice their length: 1,024 characters
// for a 512-byte block, 8,192 for a 4,096-byte one.
QString hex(const QByteArray &bytes) { return QString::fromLatin1(bytes.toHex()); }

// Truncating first drops whatever an earlier run left in the image, and setting the length writes
// no data. The file is closed when f goes out of scope, before the caller lets the table writers
// work on the same path.
bool makeImage(const QString &path, quint64 sectors)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.resize(qint64(sectors * 512));
}

// A Kavro SATA SSD's counters: Phison-style attributes with host writes in
// GB (0xF1) and the remaining life in 0xE7.
QByteArray kavroSataSmart(uint64_t hours, uint64_t cycles, uint64_t unsafe, uint8_t life,
                          uint64_t hostWritesGb, uint64_t eraseAverage, int temperature)
{
    // Life is used for the current, worst and raw value of 0xE7, so all three agree. The raw value
    // of 0xC2 packs three numbers into 16-bit steps: 33 degrees with the fixed 18 and 52 gives the
    // bytes 21 00 12 00 34 00. Its current value is the temperature itself, cut to eight bits.
    return SmartData()
        .attribute(0x01, 100, 100, 0, 0x0032)
        .attribute(0x09, 100, 100, hours, 0x0012)
        .attribute(0x0C, 100, 100, cycles, 0x0012)
        .attribute(0xA8, 100, 100, 0, 0x0012)
        .attribute(0xAA, 100, 100, 0, 0x0013)
        .attribute(0xAD, 100, 100, eraseAverage, 0x0012)
        .attribute(0xC0, 100, 100, unsafe, 0x0012)
        .attribute(0xC2, uint8_t(temperature), 70, uint64_t(temperature) | (18ULL << 16) | (52ULL << 32), 0x0022)
        .attribute(0xDA, 100, 100, 0, 0x0032)
        .attribute(0xE7, life, life, life, 0x0013)
        .attribute(0xF1, 100, 100, hostWritesGb, 0x0032)
        .bytes();
}

QByteArray kavroSataThresholds()
{
    // Lists the same ids in the same order as kavroSataSmart(), so entry n of both blocks
    // describes one attribute; add or move an id in both. Only 0x01, 0xAA and 0xE7 have a limit
    // above 0, and of these only 0xE7 varies between drives, with life 92 or 100 against a limit
    // of 5.
    return SmartThresholds()
        .threshold(0x01, 50)
        .threshold(0x09, 0)
        .threshold(0x0C, 0)
        .threshold(0xA8, 0)
        .threshold(0xAA, 10)
        .threshold(0xAD, 0)
        .threshold(0xC0, 0)
        .threshold(0xC2, 0)
        .threshold(0xDA, 0)
        .threshold(0xE7, 5)
        .threshold(0xF1, 0)
        .bytes();
}

// Path and LUN are fixed at 0, so port and target together must tell the drives apart. The five
// drives use 0/0, 1/0, 0/1, 2/0 and 0/2.
QJsonObject scsi(int port, int target)
{
    return QJsonObject{{"port", port}, {"path", 0}, {"target", target}, {"lun", 0}};
}

} // namespace

// Recreates the five image files in the folder and returns their descriptions. Each call wipes
// what the images held before, such as the result of an earlier migration. The folder must already
// exist, since opening a file does not create it.
QJsonArray demoDrives(const QString &folder)
{
    // The same file names appear again, without the folder, under "image" in the descriptions
    // below, and both must match.
    const QString system = folder + QStringLiteral("/kavro-ks570-480.img");
    const QString nvme = folder + QStringLiteral("/kavro-kn750-512.img");
    const QString hdd = folder + QStringLiteral("/wdc-wd10ezex.img");
    const QString usb = folder + QStringLiteral("/usb-860evo-250.img");
    const QString target = folder + QStringLiteral("/kavro-ks570-960.img");

    // For each disk the image is created first, because that step truncates the file; the
    // partition table and boot sectors written after it would otherwise be lost.
    makeImage(system, kSystemSectors);
    // Three partitions, each given as type GUID, own GUID, first sector, last sector, name and a
    // final 64-bit value in which the EFI entry alone has bit 63 set.
    writeGptImage(system, kSystemSectors, guidFromString("6B3D1E8A-4C2F-4F6B-9B1E-2A7C5D40E311"),
                  {{guidFromString(kEfiType), guidFromString("0C7E2A91-33B4-4D1A-8F6E-91B2A4C7D001"),
                    kEfiFirst, kEfiLast, QStringLiteral("EFI system partition"), 0x8000000000000000ULL},
                   {guidFromString(kMsrType), guidFromString("5A1F9E22-7B0C-4E53-A3D4-18C6F2B9E002"),
                    kMsrFirst, kMsrLast, QStringLiteral("Microsoft reserved partition"), 0},
                   {guidFromString(kBasicDataType), guidFromString("9D4E7C13-2A68-4B0F-B5E1-6F3A8C2D9003"),
                    kSystemDataFirst, kSystemDataLast, QStringLiteral("Basic data partition"), 0}});
    // Offsets are in bytes, so the first sector is multiplied by 512: 2048 becomes 1,048,576. The
    // name is the eight-character field of a boot sector, hence the blanks after NTFS. The
    // reserved partition holds no file system and gets no boot sector.
    writeBootSector(system, kEfiFirst * 512, "MSDOS5.0");
    writeBootSector(system, kSystemDataFirst * 512, "NTFS    ");

    makeImage(nvme, kNvmeSectors);
    // A data disk without an EFI partition: the 16 MiB reserved partition comes first and the data
    // partition takes the rest, ending at sector 1,000,214,527.
    writeGptImage(nvme, kNvmeSectors, guidFromString("2F8B6A5C-91D3-4E27-8C40-7B1E3D5A6F20"),
                  {{guidFromString(kMsrType), guidFromString("7E3A1B9C-4D2F-4A68-9E15-C3B2A1F0D004"),
                    2048, 34815, QStringLiteral("Microsoft reserved partition"), 0},
                   {guidFromString(kBasicDataType), guidFromString("1B6C8D2E-5F3A-4C71-A9E8-D4F2B7C3E005"),
                    kNvmeDataFirst, kNvmeDataLast, QStringLiteral("Basic data partition"), 0}});
    writeBootSector(nvme, kNvmeDataFirst * 512, "NTFS    ");

    makeImage(hdd, kHddSectors);
    // One partition of type 0x07, not marked active, from sector 2048 to the end of the disk. MBR
    // keeps no backup copy at the end, so nothing is held back there. Its length of 1,953,523,120
    // sectors fits the 32-bit field; a disk of more than about 2 TB would not.
    writeMbrImage(hdd, kHddSectors, 0x5C3A91E7u, {{0x00, 0x07, 2048, uint32_t(kHddSectors - 2048)}});
    writeBootSector(hdd, 2048ULL * 512, "NTFS    ");

    makeImage(usb, kUsbSectors);
    // Type 0x07 again, as MBR uses the same code for NTFS and exFAT; the boot sector name is what
    // tells them apart.
    writeMbrImage(usb, kUsbSectors, 0x1E4D7A26u, {{0x00, 0x07, 2048, uint32_t(kUsbSectors - 2048)}});
    writeBootSector(usb, 2048ULL * 512, "EXFAT   ");

    // Gets neither a partition table nor a boot sector, so it reads as zeros throughout, and
    // demoVolumes() has no volume on it.
    makeImage(target, kTargetSectors);

    QJsonArray drives;
    // Model, serial, firmware and sector count are given twice, as plain JSON and inside the
    // IDENTIFY block, and must be changed together. Sector counts go in as double, the number type
    // of JSON, which holds integers exactly up to 2^53. The counters passed are 3172 hours, 1123
    // power cycles, 37 unsafe shutdowns, 92 percent life, 24576 GB written, an erase average of 18
    // and 33 degrees.
    drives.append(QJsonObject{
        {"number", 0},
        {"image", QStringLiteral("kavro-ks570-480.img")},
        {"sectors", double(kSystemSectors)},
        {"bus", "sata"},
        {"thin", true},
        {"scsi", scsi(0, 0)},
        {"model", "Kavro KS570 480GB"},
        {"serial", "KV5702201180043"},
        {"firmware", "2.1.4.1S"},
        {"firmwareFamily", "TARNWICK"},
        {"identify", hex(AtaIdentify::sataDrive("Kavro KS570 480GB", "KV5702201180043", "2.1.4.1S",
                                                kSystemSectors, true)
                             .bytes())},
        {"smartData", hex(kavroSataSmart(3172, 1123, 37, 92, 24576, 18, 33))},
        {"smartThresholds", hex(kavroSataThresholds())},
    });
    // An NVMe drive is described by controller, namespace and health blocks in place of the ATA
    // ones. The namespace reports a third of its blocks as used, 333,405,072, close to what volume
    // D has occupied. Data units count 512,000 bytes each, so 27,115,840 written units are about
    // 13.9 TB. The spare of 100 stays well above its threshold of 10.
    drives.append(QJsonObject{
        {"number", 1},
        {"image", QStringLiteral("kavro-kn750-512.img")},
        {"sectors", double(kNvmeSectors)},
        {"bus", "nvme"},
        {"thin", true},
        {"scsi", scsi(1, 0)},
        {"model", "Kavro KN750 512GB"},
        {"serial", "KN7502203150207"},
        {"firmware", "2.2.0.2N"},
        {"nvmeIdentify", hex(NvmeIdentifyController()
                                 .pciVendor(0x1E4B, 0x1E4B)
                                 .model("Kavro KN750 512GB")
                                 .serial("KN7502203150207")
                                 .firmware("2.2.0.2N")
                                 .version(1, 3)
                                 .namespaceCount(1)
                                 .datasetManagement()
                                 .volatileWriteCache()
                                 .bytes())},
        {"nvmeNamespace", hex(NvmeIdentifyNamespace().size(kNvmeSectors, 9).used(kNvmeSectors / 3).bytes())},
        {"nvmeHealth", hex(NvmeHealthLog()
                               .temperatureCelsius(38)
                               .availableSpare(100)
                               .availableSpareThreshold(10)
                               .percentageUsed(3)
                               .dataUnitsRead(38450112)
                               .dataUnitsWritten(27115840)
                               .hostReadCommands(512733918)
                               .hostWriteCommands(398120554)
                               .controllerBusyTime(1190)
                               .powerCycles(842)
                               .powerOnHours(2214)
                               .unsafeShutdowns(41)
                               .bytes())},
    });
    // Passing false for ssd gives this drive a rotation rate of 7200 and a buffer size. None of
    // its attributes has fallen to its threshold: reallocated sectors (0x05) stand at 196 against
    // 140. The warning signs are in the raw values alone, 24 reallocated, 6 pending (0xC5) and 2
    // uncorrectable (0xC6), so raising the thresholds or zeroing these counts would change what
    // the disk demonstrates.
    drives.append(QJsonObject{
        {"number", 2},
        {"image", QStringLiteral("wdc-wd10ezex.img")},
        {"sectors", double(kHddSectors)},
        {"bus", "sata"},
        {"thin", true},
        {"scsi", scsi(0, 1)},
        {"model", "WDC WD10EZEX-08WN4A0"},
        {"serial", "WD-WCC6Y3KF9XLD"},
        {"firmware", "01.01A01"},
        {"identify", hex(AtaIdentify::sataDrive("WDC WD10EZEX-08WN4A0", "WD-WCC6Y3KF9XLD", "01.01A01",
                                                kHddSectors, false)
                             .bytes())},
        // Reallocated and pending sectors: a disk to watch.
        {"smartData", hex(SmartData()
                              .attribute(0x01, 200, 200, 14, 0x002F)
                              .attribute(0x03, 173, 172, 4316, 0x0027)
                              .attribute(0x04, 99, 99, 1864, 0x0032)
                              .attribute(0x05, 196, 196, 24, 0x0033)
                              .attribute(0x07, 200, 200, 0, 0x002E)
                              .attribute(0x09, 62, 62, 28311, 0x0032)
                              .attribute(0x0A, 100, 100, 0, 0x0032)
                              .attribute(0x0B, 100, 100, 0, 0x0032)
                              .attribute(0x0C, 99, 99, 1852, 0x0032)
                              .attribute(0xC0, 200, 200, 87, 0x0032)
                              .attribute(0xC1, 199, 199, 5613, 0x0032)
                              .attribute(0xC2, 112, 103, 35, 0x0022)
                              .attribute(0xC4, 196, 196, 4, 0x0032)
                              .attribute(0xC5, 200, 200, 6, 0x0032)
                              .attribute(0xC6, 200, 200, 2, 0x0030)
                              .attribute(0xC7, 200, 200, 0, 0x0032)
                              .attribute(0xC8, 200, 200, 0, 0x0008)
                              .bytes())},
        {"smartThresholds", hex(SmartThresholds()
                                    .threshold(0x01, 51)
                                    .threshold(0x03, 21)
                                    .threshold(0x04, 0)
                                    .threshold(0x05, 140)
                                    .threshold(0x07, 0)
                                    .threshold(0x09, 0)
                                    .threshold(0x0A, 0)
                                    .threshold(0x0B, 0)
                                    .threshold(0x0C, 0)
                                    .threshold(0xC0, 0)
                                    .threshold(0xC1, 0)
                                    .threshold(0xC2, 0)
                                    .threshold(0xC4, 0)
                                    .threshold(0xC5, 0)
                                    .threshold(0xC6, 0)
                                    .threshold(0xC7, 0)
                                    .threshold(0xC8, 0)
                                    .bytes())},
    });
    // The enclosure answers with two identities. The INQUIRY strings are short, 16 characters for
    // the product and 4 for the revision, so they show "SSD 860 EVO 250G" and "RVT0", while the
    // full model and firmware are in the IDENTIFY block. Raw 0xF1 counts 512-byte sectors here,
    // not GB as on the Kavro drives: 2^21 sectors are 1 GiB, so 7500 << 21 stands for 7500 GiB. In
    // 0xBE the current value 71 is 100 minus the raw 29 degrees.
    drives.append(QJsonObject{
        {"number", 3},
        {"image", QStringLiteral("usb-860evo-250.img")},
        {"sectors", double(kUsbSectors)},
        {"bus", "usb"},
        {"transports", QJsonArray{"sat"}},
        {"thin", true},
        {"scsi", scsi(2, 0)},
        {"usbVendorId", 0x174C},
        {"usbProductId", 0x55AA},
        {"inquiry", QJsonObject{{"vendor", "Samsung"}, {"product", "SSD 860 EVO 250G"}, {"revision", "RVT0"}}},
        {"model", "Samsung SSD 860 EVO 250GB"},
        {"serial", "S3YHNX0M204715K"},
        {"firmware", "RVT04B6Q"},
        {"identify", hex(AtaIdentify::sataDrive("Samsung SSD 860 EVO 250GB", "S3YHNX0M204715K", "RVT04B6Q",
                                                kUsbSectors, true)
                             .bytes())},
        {"smartData", hex(SmartData()
                              .attribute(0x05, 100, 100, 0, 0x0033)
                              .attribute(0x09, 98, 98, 5231, 0x0032)
                              .attribute(0x0C, 99, 99, 854, 0x0032)
                              .attribute(0xB1, 97, 97, 31, 0x0013)
                              .attribute(0xB3, 100, 100, 0, 0x0013)
                              .attribute(0xB5, 100, 100, 0, 0x0032)
                              .attribute(0xB6, 100, 100, 0, 0x0032)
                              .attribute(0xB7, 100, 100, 0, 0x0013)
                              .attribute(0xBB, 100, 100, 0, 0x0032)
                              .attribute(0xBE, 71, 55, 29, 0x0032)
                              .attribute(0xC3, 200, 200, 0, 0x001A)
                              .attribute(0xC7, 100, 100, 0, 0x003E)
                              .attribute(0xEB, 99, 99, 33, 0x0012)
                              .attribute(0xF1, 99, 99, 7500ULL << 21, 0x0032)
                              .bytes())},
        {"smartThresholds", hex(SmartThresholds()
                                    .threshold(0x05, 10)
                                    .threshold(0x09, 0)
                                    .threshold(0x0C, 0)
                                    .threshold(0xB1, 0)
                                    .threshold(0xB3, 10)
                                    .threshold(0xB5, 10)
                                    .threshold(0xB6, 10)
                                    .threshold(0xB7, 10)
                                    .threshold(0xBB, 0)
                                    .threshold(0xBE, 0)
                                    .threshold(0xC3, 0)
                                    .threshold(0xC7, 0)
                                    .threshold(0xEB, 0)
                                    .threshold(0xF1, 0)
                                    .bytes())},
    });
    drives.append(QJsonObject{
        {"number", 4},
        {"image", QStringLiteral("kavro-ks570-960.img")},
        {"sectors", double(kTargetSectors)},
        {"bus", "sata"},
        {"thin", true},
        {"scsi", scsi(0, 2)},
        {"model", "Kavro KS570 960GB"},
        {"serial", "KV5702204090118"},
        {"firmware", "2.1.8.1S"},
        {"firmwareFamily", "TARNWICK"},
        {"identify", hex(AtaIdentify::sataDrive("Kavro KS570 960GB", "KV5702204090118", "2.1.8.1S",
                                                kTargetSectors, true)
                             .bytes())},
        {"smartData", hex(kavroSataSmart(12, 5, 0, 100, 3, 0, 30))},
        {"smartThresholds", hex(kavroSataThresholds())},
    });
    return drives;
}

// Describes the volumes without touching the image files. Each extent names its disk by the
// "number" used in demoDrives() and takes its bounds from the same constants as the partition
// tables, so volumes and partitions cover the same sectors. Drive 4 is absent because it is blank.
QJsonArray demoVolumes()
{
    // Turns inclusive sector bounds into a byte offset and length, hence the + 1. For volume E,
    // sectors 2048 to 1,953,525,167 give the offset 1,048,576 and the length 1,000,203,837,440.
    auto extent = [](int disk, quint64 first, quint64 last) {
        return QJsonArray{QJsonObject{{"disk", disk},
                                      {"offset", double(first * 512)},
                                      {"length", double((last - first + 1) * 512)}}};
    };
    // Each total equals the length of the volume's single extent; for C that is 937,461,760
    // sectors or 479,980,421,120 bytes. The free sizes below are fixed numbers, so they must stay
    // under these totals if a disk is made smaller.
    const double systemBytes = double((kSystemDataLast - kSystemDataFirst + 1) * 512);
    const double nvmeBytes = double((kNvmeDataLast - kNvmeDataFirst + 1) * 512);
    const double hddBytes = double((kHddSectors - 2048) * 512);
    const double usbBytes = double((kUsbSectors - 2048) * 512);
    QJsonArray volumes;
    // Drive type 3 is the Windows value for a fixed disk. Serial numbers are unsigned 32-bit
    // values and pass through double because some, such as 0x8E21D7B3 of volume D, exceed a signed
    // int.
    volumes.append(QJsonObject{{"letter", "C"}, {"driveType", 3}, {"fileSystem", "NTFS"},
                               {"label", ""}, {"serialNumber", double(0x4A6E1C2Fu)},
                               {"totalBytes", systemBytes}, {"freeBytes", 287651037184.0},
                               {"extents", extent(0, kSystemDataFirst, kSystemDataLast)}});
    // About 170.9 GB of this volume are occupied, which goes with the third of the namespace that
    // drive 1 reports as used; change the two together.
    volumes.append(QJsonObject{{"letter", "D"}, {"driveType", 3}, {"fileSystem", "NTFS"},
                               {"label", "Data"}, {"serialNumber", double(0x8E21D7B3u)},
                               {"totalBytes", nvmeBytes}, {"freeBytes", 341207613440.0},
                               {"extents", extent(1, kNvmeDataFirst, kNvmeDataLast)}});
    // An MBR partition running to the end of the disk, so the last sector is the sector count
    // minus one.
    volumes.append(QJsonObject{{"letter", "E"}, {"driveType", 3}, {"fileSystem", "NTFS"},
                               {"label", "Backup"}, {"serialNumber", double(0x2C9F4E10u)},
                               {"totalBytes", hddBytes}, {"freeBytes", 193562083328.0},
                               {"extents", extent(2, 2048, kHddSectors - 1)}});
    // Type 3 here as well, although the disk sits behind USB: it is listed as a fixed disk, not a
    // removable one. The file system has to agree with the EXFAT boot sector written to this
    // image.
    volumes.append(QJsonObject{{"letter", "F"}, {"driveType", 3}, {"fileSystem", "exFAT"},
                               {"label", "Portable"}, {"serialNumber", double(0x6D1A3B58u)},
                               {"totalBytes", usbBytes}, {"freeBytes", 171828338688.0},
                               {"extents", extent(3, 2048, kUsbSectors - 1)}});
    return volumes;
}

} // namespace sim
