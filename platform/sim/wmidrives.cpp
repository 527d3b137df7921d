// WMI rows that follow from the drives and from the system facts.
#include "platform/sim/wmidrives.h"
#include "platform/sim/machine.h"
#include "platform/sim/storagemodel.h"
#include "platform/winioctl.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QRegExp>
#include <QSet>

namespace sim {
namespace wmi {

namespace {

// Builds WMI rows as JSON objects from the machine description: disk drives with their USB device
// and failure-prediction data, plug-and-play entities, and BIOS, board and product facts.
// deriveDisks parses each drive and sorts it into a bus kind, which steers the model text, the
// plug-and-play id and the interface name. Values given in the description are laid over these
// defaults, and only then is the id used to name the failure-prediction rows, so that order
// matters. No state is kept between calls.
enum class Kind { Ata, Nvme, Usb, Scsi, Ieee1394 };

// The bus type decides before the nvme flag does, so an NVMe drive behind a USB bridge counts as
// Usb. The flag matters only for bus types not listed.
Kind kindOf(const DriveSpec &d)
{
    switch (d.busType) {
    case BusTypeUsb: return Kind::Usb;
    case BusTypeNvme: return Kind::Nvme;
    case BusTypeAta:
    case BusTypeSata:
    case BusTypeAtapi: return Kind::Ata;
    case BusType1394: return Kind::Ieee1394;
    case BusTypeScsi:
    case BusTypeRAID:
    case BusTypeSas:
    case BusTypeFibre:
    case BusTypeiScsi: return Kind::Scsi;
    default: return d.nvme ? Kind::Nvme : Kind::Ata;
    }
}

QString computerName(const QJsonObject &system)
{
    const QString name = system.value(QStringLiteral("computerName")).toString();
    // Covers a missing entry, an empty one and one that is not text.
    return name.isEmpty() ? QStringLiteral("DESKTOP-PELORIN") : name;
}

// Identity fields have a fixed length and are padded with blanks, hence the trimming.
QString latin(const QByteArray &b) { return QString::fromLatin1(b).trimmed(); }

// ATA texts come with the two bytes of each word swapped.
QString ataText(const QByteArray &identify, int firstWord, int words)
{
    // A block too short for the field gives an empty text instead of a read past its end; words 27
    // to 46, for instance, need 94 bytes.
    if (identify.size() < (firstWord + words) * 2)
        return QString();
    QByteArray text;
    // The stored bytes "IDKS1 " come out as "DISK 1".
    for (int w = firstWord; w < firstWord + words; ++w) {
        text.append(identify[2 * w + 1]);
        text.append(identify[2 * w]);
    }
    return latin(text);
}

// A text given in the description wins, then the NVMe identify block, then the ATA one. NVMe
// positions count bytes, ATA positions count words of two bytes.
QString identityText(const DriveSpec &d, const QString &given, int ataWord, int ataWords,
                     int nvmeOffset, int nvmeLength)
{
    if (!given.trimmed().isEmpty())
        return given.trimmed();
    if (d.nvme && d.identify.size() >= nvmeOffset + nvmeLength)
        return latin(d.identify.mid(nvmeOffset, nvmeLength));
    return ataText(d.identify, ataWord, ataWords);
}

// The parts of a plug-and-play id: upper case, blanks as underscores.
QString idPart(const QString &text, int maxLength)
{
    // Trimmed again after the cut, which may end on a blank: "Fast Disk" cut to 5 becomes "FAST",
    // not "FAST_".
    QString s = text.trimmed().toUpper().left(maxLength).trimmed();
    s.replace(QLatin1Char(' '), QLatin1Char('_'));
    return s;
}

// Seven hex digits that stay the same from run to run for the same drive. The drive number is
// mixed in so that drives with equal or empty serials still get different input. MD5 serves only
// to spread the ids.
QString instanceHash(const DriveSpec &d)
{
    const QByteArray digest = QCryptographicHash::hash(
        (d.serial + QLatin1Char('/') + QString::number(d.number)).toUtf8(), QCryptographicHash::Md5);
    return QString::fromLatin1(digest.toHex().left(7)).toUpper();
}

QString scsiAddressDigits(const DriveSpec &d)
{
    // Two decimal digits each for path, target and unit: path 0, target 1, unit 0 gives "000100".
    return QStringLiteral("%1%2%3")
        .arg(d.scsiPath, 2, 10, QLatin1Char('0'))
        .arg(d.scsiTarget, 2, 10, QLatin1Char('0'))
        .arg(d.scsiLun, 2, 10, QLatin1Char('0'));
}

// What the disk class driver builds from the device's identity: the
// storage port's SCSI\DISK id, or USBSTOR's for a bulk-only USB drive.
QString derivedPnpId(const DriveSpec &d, Kind kind, const QString &model, const QString &firmware)
{
    QString vendor = latin(d.inquiryVendor);
    QString product = latin(d.inquiryProduct);
    // Without an inquiry product the model is split at its first blank, provided the leading word
    // fits the 8 characters of a vendor field: "ACME Disk 500" gives vendor "ACME" and product
    // "Disk 500". An NVMe model stays whole because its id has a fixed vendor.
    if (product.isEmpty()) {
        const int blank = model.indexOf(QLatin1Char(' '));
        if (kind != Kind::Nvme && blank > 0 && blank <= 8) {
            vendor = model.left(blank);
            product = model.mid(blank + 1);
        } else {
            product = model;
        }
    }
    switch (kind) {
    case Kind::Usb: {
        QString serial = d.serial.trimmed().toUpper();
        // Only letters and digits survive, so "ab-12 3" becomes "AB123". If nothing is left, the
        // hash stands in, so the instance part is never empty.
        serial.remove(QRegExp(QStringLiteral("[^0-9A-Z]")));
        if (serial.isEmpty())
            serial = instanceHash(d);
        const QString revision = latin(d.inquiryRevision).isEmpty() ? firmware : latin(d.inquiryRevision);
        // With vendor "ACME", product "Disk 500", revision "1.0" and serial "AB123" this gives
        // USBSTOR\DISK&VEN_ACME&PROD_DISK_500&REV_1.0\AB123&0. The arg overload with several texts
        // fills all places in one pass, so a percent sign inside a product name is not taken for a
        // place marker.
        return QStringLiteral("USBSTOR\\DISK&VEN_%1&PROD_%2&REV_%3\\%4&0")
            .arg(idPart(vendor, 8), idPart(product, 16), idPart(revision, 4), serial);
    }
    case Kind::Nvme:
        return QStringLiteral("SCSI\\DISK&VEN_NVME&PROD_%1\\5&%2&0&%3")
            .arg(idPart(product, 16), instanceHash(d), scsiAddressDigits(d));
    case Kind::Ata:
        return QStringLiteral("SCSI\\DISK&VEN_%1&PROD_%2\\4&%3&0&%4")
            .arg(idPart(vendor, 8), idPart(product, 16), instanceHash(d), scsiAddressDigits(d));
    // This form carries no SCSI address digits; the hash alone tells instances apart.
    case Kind::Ieee1394:
        return QStringLiteral("SBP2\\%1&%2&LUN0\\%3")
            .arg(idPart(vendor, 8), idPart(product, 16), instanceHash(d));
    case Kind::Scsi:
    default:
        return QStringLiteral("SCSI\\DISK&VEN_%1&PROD_%2\\5&%3&0&%4")
            .arg(idPart(vendor, 8), idPart(product, 16), instanceHash(d), scsiAddressDigits(d));
    }
}

QString wmiModel(const DriveSpec &d, Kind kind, const QString &model)
{
    // The outer trim drops the joining blank when vendor or product is missing, and leaves an
    // empty text when both are, which selects the model below.
    const QString inquiry = (latin(d.inquiryVendor) + QLatin1Char(' ') + latin(d.inquiryProduct)).trimmed();
    switch (kind) {
    case Kind::Usb: return (inquiry.isEmpty() ? model : inquiry) + QStringLiteral(" USB Device");
    case Kind::Ieee1394: return (inquiry.isEmpty() ? model : inquiry) + QStringLiteral(" IEEE 1394 SBP2 Device");
    case Kind::Scsi: return (inquiry.isEmpty() ? model : inquiry) + QStringLiteral(" SCSI Disk Device");
    // ATA and NVMe drives show the plain model without a bus suffix.
    default: return model;
    }
}

QString interfaceType(Kind kind)
{
    switch (kind) {
    case Kind::Ata: return QStringLiteral("IDE");
    case Kind::Usb: return QStringLiteral("USB");
    case Kind::Ieee1394: return QStringLiteral("1394");
    // NVMe drives report SCSI as well, in line with the SCSI\DISK ids built for them.
    default: return QStringLiteral("SCSI");
    }
}

int partitionsOn(int disk, const QJsonObject &root)
{
    // What the volumes tell; partitions without a volume (EFI, reserved)
    // are not counted.
    int count = 0;
    for (const QJsonValue &v : root.value(QStringLiteral("volumes")).toArray()) {
        VolumeSpec volume;
        QString error;
        // A volume that does not parse is passed over, so one bad entry does not spoil the count
        // for the others.
        if (!parseVolume(v.toObject(), &volume, &error))
            continue;
        // Extents are counted, not volumes: a volume spanning two disks adds one to each, and one
        // with two extents on the same disk adds two.
        for (const VolumeExtent &e : volume.extents)
            if (e.disk == disk)
                ++count;
    }
    return count;
}

// Copies the members of over into row, replacing existing ones. The names in skip are compared
// exactly, including case.
void overlay(QJsonObject &row, const QJsonObject &over, const QSet<QString> &skip = {})
{
    for (auto it = over.begin(); it != over.end(); ++it) {
        if (skip.contains(it.key()))
            continue;
        // Property names are matched without regard to case.
        for (auto r = row.begin(); r != row.end(); ++r) {
            // If row has "Size" and over has "size", the old member is removed first; otherwise
            // the row would hold both spellings. An identical key needs no removal because insert
            // replaces its value.
            if (r.key().compare(it.key(), Qt::CaseInsensitive) == 0 && r.key() != it.key()) {
                row.erase(r);
                // The erase invalidates the iterator, so the loop must not go on with it.
                break;
            }
        }
        row.insert(it.key(), it.value());
    }
}

} // namespace

// Respells a plug-and-play id as storage instance names show it:
// SCSI\DISK&VEN_NVME&PROD_DISK_500\5&1A2B3C4&0&000000 becomes
// SCSI\Disk&Ven_NVME&Prod_DISK_500\5&1a2b3c4&0&000000_0.
QString storageInstanceName(const QString &pnpDeviceId)
{
    QStringList parts = pnpDeviceId.split(QLatin1Char('\\'));
    // An id without bus, device and instance parts keeps its spelling and gets only the suffix.
    if (parts.size() < 3)
        return pnpDeviceId + QStringLiteral("_0");
    QStringList tokens = parts[1].split(QLatin1Char('&'));
    for (QString &t : tokens) {
        // Only the word before the first underscore changes case; the vendor or product text after
        // it stays as it was.
        const int underscore = t.indexOf(QLatin1Char('_'));
        const QString word = underscore < 0 ? t : t.left(underscore);
        const QString spelled = word.left(1).toUpper() + word.mid(1).toLower();
        t = underscore < 0 ? spelled : spelled + t.mid(underscore);
    }
    parts[1] = tokens.join(QLatin1Char('&'));
    parts[2] = parts[2].toLower();
    return parts.join(QLatin1Char('\\')) + QStringLiteral("_0");
}

QVector<DerivedDisk> deriveDisks(const QJsonObject &root)
{
    QVector<DerivedDisk> out;
    const QJsonObject system = root.value(QStringLiteral("system")).toObject();
    const QJsonArray drives = root.value(QStringLiteral("drives")).toArray();
    const QString folder = Machine::resolveFolder();
    for (int i = 0; i < drives.size(); ++i) {
        const QJsonObject entry = drives[i].toObject();
        const QJsonValue wmiOverride = entry.value(QStringLiteral("wmi"));
        // "wmi": false hides a drive from these rows altogether, whereas an object there overrides
        // single properties.
        if (wmiOverride.isBool() && !wmiOverride.toBool())
            continue;
        DriveSpec d;
        QString error;
        // Entries that do not parse or have a negative number are left out without an error, and
        // the remaining drives are still derived.
        if (!parseDrive(entry, i, folder, &d, &error) || d.number < 0)
            continue;
        const Kind kind = kindOf(d);
        // The last four numbers are the ATA word and word count, then the NVMe byte offset and
        // length. Both describe the same width: 20 words or 40 bytes for the model, 20 characters
        // for the serial, 8 for the firmware.
        const QString model = identityText(d, d.model, 27, 20, 24, 40);
        const QString serial = identityText(d, d.serial, 10, 10, 4, 20);
        QString firmware = identityText(d, d.firmware, 23, 4, 64, 8);
        // For a USB drive the inquiry revision takes precedence, even over a firmware text given
        // in the description.
        if (kind == Kind::Usb && !latin(d.inquiryRevision).isEmpty())
            firmware = latin(d.inquiryRevision);
        const QString diskModel = wmiModel(d, kind, model);
        QString pnp = entry.value(QStringLiteral("pnpDeviceId")).toString();
        if (pnp.isEmpty())
            pnp = derivedPnpId(d, kind, model, firmware);

        // Windows reports the size of whole cylinders of 255 heads and 63
        // sectors per track, so it is somewhat below the disk's real size.
        const qint64 cylinders = qint64(d.sectors / (255 * 63));
        const bool loaded = d.sectors > 0;
        const bool removable = d.removable;
        QJsonArray caps{3, 4};
        QJsonArray capText{QStringLiteral("Random Access"), QStringLiteral("Supports Writing")};
        // USB drives list this capability even when they are not marked removable; the media type
        // further down still separates the two cases.
        if (removable || kind == Kind::Usb) {
            caps.append(7);
            capText.append(QStringLiteral("Supports Removable Media"));
        }
        QJsonObject disk{
            {"BytesPerSector", 512},
            {"Capabilities", caps},
            {"CapabilityDescriptions", capText},
            {"Caption", diskModel},
            {"ConfigManagerErrorCode", 0},
            {"ConfigManagerUserConfig", false},
            {"CreationClassName", QStringLiteral("Win32_DiskDrive")},
            {"Description", QStringLiteral("Disk drive")},
            {"DeviceID", QStringLiteral("\\\\.\\PHYSICALDRIVE%1").arg(d.number)},
            {"FirmwareRevision", firmware},
            {"Index", d.number},
            {"InterfaceType", interfaceType(kind)},
            {"Manufacturer", QStringLiteral("(Standard disk drives)")},
            {"MediaLoaded", loaded},
            {"MediaType", removable ? QStringLiteral("Removable Media")
                          : kind == Kind::Usb ? QStringLiteral("External hard disk media")
                                              : QStringLiteral("Fixed hard disk media")},
            {"Model", diskModel},
            {"Name", QStringLiteral("\\\\.\\PHYSICALDRIVE%1").arg(d.number)},
            {"Partitions", partitionsOn(d.number, root)},
            {"PNPDeviceID", pnp},
            {"SCSIBus", d.scsiPath},
            {"SCSILogicalUnit", d.scsiLun},
            {"SCSIPort", d.scsiPort},
            {"SCSITargetId", d.scsiTarget},
            {"SectorsPerTrack", 63},
            {"SerialNumber", serial},
            {"Status", QStringLiteral("OK")},
            {"SystemCreationClassName", QStringLiteral("Win32_ComputerSystem")},
            {"SystemName", computerName(system)},
            {"TotalHeads", 255},
            {"TracksPerCylinder", 255},
        };
        // Without sectors the size properties are left out rather than reported as zero.
        if (loaded) {
            // Written as text, the way WMI hands out 64-bit numbers, and so not subject to the
            // precision of a JSON double. cylinders is a qint64, so the whole product is computed
            // in 64 bits.
            disk.insert(QStringLiteral("Size"), QString::number(cylinders * 255 * 63 * 512));
            disk.insert(QStringLiteral("TotalCylinders"), QString::number(cylinders));
            disk.insert(QStringLiteral("TotalTracks"), QString::number(cylinders * 255));
            disk.insert(QStringLiteral("TotalSectors"), QString::number(cylinders * 255 * 63));
        }
        // Failure prediction is on by default for ATA drives only; other kinds need
        // "failurePredict": true in the override.
        bool predict = kind == Kind::Ata;
        if (wmiOverride.isObject()) {
            const QJsonObject over = wmiOverride.toObject();
            const QJsonValue p = over.value(QStringLiteral("failurePredict"));
            if (p.isBool())
                predict = p.toBool();
            // failurePredict is a switch and not a WMI property, so it is kept out of the row.
            overlay(disk, over, {QStringLiteral("failurePredict")});
            // Read back because the override may have changed the id, and the instance names below
            // have to follow the one the row shows.
            pnp = disk.value(QStringLiteral("PNPDeviceID")).toString();
        }

        DerivedDisk derived;
        derived.number = d.number;
        derived.diskDrive = disk;
        const QJsonValue vid = entry.value(QStringLiteral("usbVendorId"));
        const QJsonValue pid = entry.value(QStringLiteral("usbProductId"));
        // Both ids must be numbers; otherwise usbDevice stays unset.
        if (kind == Kind::Usb && vid.isDouble() && pid.isDouble()) {
            // The bulk-only device the disk sits on; USB names a device
            // instance by the serial number the device reports.
            QString serial = d.serial.trimmed().toUpper();
            // The same reduction as in derivedPnpId, so this id and a derived USBSTOR id share
            // their serial.
            serial.remove(QRegExp(QStringLiteral("[^0-9A-Z]")));
            if (serial.isEmpty())
                serial = instanceHash(d);
            // Vendor 1234, product 22136 and serial "AB123" give USB\VID_04D2&PID_5678\AB123; the
            // final upper-casing is needed because arg writes hex digits in lower case.
            const QString id = QStringLiteral("USB\\VID_%1&PID_%2\\%3")
                                   .arg(vid.toInt(), 4, 16, QLatin1Char('0'))
                                   .arg(pid.toInt(), 4, 16, QLatin1Char('0'))
                                   .arg(serial)
                                   .toUpper();
            derived.usbDevice = inlineEntityRow(
                QJsonObject{
                    {"ClassGuid", QStringLiteral("{36fc9e60-c465-11cf-8056-444553540000}")},
                    {"DeviceID", id},
                    {"Manufacturer", QStringLiteral("Compatible USB storage device")},
                    {"Name", QStringLiteral("USB Mass Storage Device")},
                    {"PNPClass", QStringLiteral("USB")},
                    {"Service", QStringLiteral("USBSTOR")},
                },
                system);
        }
        // A drive without S.M.A.R.T. data (an all-zero block) reports no
        // failure prediction.
        const bool hasSmart = d.smartData.size() >= 512 && d.smartData.left(512).count('\0') != 512;
        // The id is required too, since the instance name is what ties these rows to the disk.
        if (predict && hasSmart && !pnp.isEmpty()) {
            derived.failurePredictData = QJsonObject{
                {"Active", true},
                {"InstanceName", storageInstanceName(pnp)},
                {"Length", 512},
                {"VendorSpecific", bytesToJson(d.smartData.left(512))},
            };
            // Thresholds are optional: a short block leaves that row unset while the data row
            // remains. Both rows carry the same instance name, so a client can pair them.
            if (d.smartThresholds.size() >= 512)
                derived.failurePredictThresholds = QJsonObject{
                    {"Active", true},
                    {"InstanceName", storageInstanceName(pnp)},
                    {"VendorSpecific", bytesToJson(d.smartThresholds.left(512))},
                };
        }
        // Skipped drives leave no gap, so a disk is identified by its number, not by its position
        // in the result.
        out.append(derived);
    }
    return out;
}

// Works from the finished disk row rather than from the drive, so overrides of the id or the model
// show up in the entity as well.
QJsonObject diskEntityRow(const QJsonObject &diskDrive, const QJsonObject &system)
{
    // Compares without case because overlay may have replaced a key by another spelling. A
    // property that is not there gives null.
    auto property = [&](const char *name) {
        for (auto it = diskDrive.begin(); it != diskDrive.end(); ++it)
            if (it.key().compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return it.value();
        return QJsonValue();
    };
    const QJsonValue pnp = property("PNPDeviceID");
    const QJsonValue model = property("Model");
    return QJsonObject{
        {"Caption", model},
        {"ClassGuid", QStringLiteral("{4d36e967-e325-11ce-bfc1-08002be10318}")},
        {"ConfigManagerErrorCode", 0},
        {"ConfigManagerUserConfig", false},
        {"CreationClassName", QStringLiteral("Win32_PnPEntity")},
        {"Description", QStringLiteral("Disk drive")},
        {"DeviceID", pnp},
        {"Manufacturer", QStringLiteral("(Standard disk drives)")},
        {"Name", model},
        {"PNPClass", QStringLiteral("DiskDrive")},
        {"PNPDeviceID", pnp},
        {"Present", true},
        {"Service", QStringLiteral("disk")},
        {"Status", QStringLiteral("OK")},
        {"SystemCreationClassName", QStringLiteral("Win32_ComputerSystem")},
        {"SystemName", computerName(system)},
    };
}

// Completes a device from the description: common defaults first, then values derived from its id
// and name, then the device's own members.
QJsonObject inlineEntityRow(const QJsonObject &device, const QJsonObject &system)
{
    QJsonObject row{
        {"ConfigManagerErrorCode", 0},
        {"ConfigManagerUserConfig", false},
        {"CreationClassName", QStringLiteral("Win32_PnPEntity")},
        {"Present", true},
        {"Status", QStringLiteral("OK")},
        {"SystemCreationClassName", QStringLiteral("Win32_ComputerSystem")},
        {"SystemName", computerName(system)},
    };
    // One id or name in the device fills the related properties too, so the description need not
    // repeat them.
    for (auto it = device.begin(); it != device.end(); ++it) {
        if (it.key().compare(QLatin1String("DeviceID"), Qt::CaseInsensitive) == 0)
            row.insert(QStringLiteral("PNPDeviceID"), it.value());
        if (it.key().compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0) {
            row.insert(QStringLiteral("Caption"), it.value());
            row.insert(QStringLiteral("Description"), it.value());
        }
    }
    // Comes last so that an explicit Caption, Description or PNPDeviceID beats the one derived
    // above.
    overlay(row, device);
    return row;
}

// Picks defaults by class name, compared with case, and lays the given facts over them. A class
// not named here gets the facts alone.
QJsonObject systemFactRow(const QString &className, const QJsonObject &fact,
                          const QJsonObject &system)
{
    QJsonObject row;
    if (className == QLatin1String("Win32_BIOS")) {
        const QString smbios = fact.value(QStringLiteral("SMBIOSBIOSVersion")).toString();
        // A missing Name falls back to the SMBIOS version. With Version "A1" and SMBIOSBIOSVersion
        // "F5", BIOSVersion is ["A1", "F5"] and Name, Caption and Description are "F5".
        const QString name = fact.value(QStringLiteral("Name")).toString(smbios);
        QJsonArray versions;
        if (fact.contains(QStringLiteral("Version")))
            versions.append(fact.value(QStringLiteral("Version")));
        if (!smbios.isEmpty())
            versions.append(smbios);
        row = QJsonObject{
            {"BIOSVersion", versions},
            {"Caption", name},
            {"Description", name},
            {"Name", name},
            {"PrimaryBIOS", true},
            {"SMBIOSPresent", true},
            {"SoftwareElementID", name},
            {"SoftwareElementState", 3},
            {"Status", QStringLiteral("OK")},
            {"TargetOperatingSystem", 0},
        };
    } else if (className == QLatin1String("Win32_BaseBoard")) {
        row = QJsonObject{
            {"Caption", QStringLiteral("Base Board")},
            {"CreationClassName", QStringLiteral("Win32_BaseBoard")},
            {"Description", QStringLiteral("Base Board")},
            {"HostingBoard", true},
            {"HotSwappable", false},
            {"Name", QStringLiteral("Base Board")},
            {"PoweredOn", true},
            {"Removable", false},
            {"Replaceable", true},
            {"RequiresDaughterBoard", false},
            {"Status", QStringLiteral("OK")},
            {"Tag", QStringLiteral("Base Board")},
        };
    } else if (className == QLatin1String("Win32_ComputerSystemProduct")) {
        row = QJsonObject{
            {"Caption", QStringLiteral("Computer System Product")},
            {"Description", QStringLiteral("Computer System Product")},
        };
    }
    Q_UNUSED(system);
    // Applied after the defaults so that a stated fact replaces them, including the derived
    // BIOSVersion.
    overlay(row, fact);
    return row;
}

} // namespace wmi
} // namespace sim
