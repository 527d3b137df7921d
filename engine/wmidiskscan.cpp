// The WMI disk-drive scan: every disk WMI lists is typed from what WMI says
// about it (drive number, SCSI address, model, media, interface, controller),
// identified through GetDiskInfo, and the records the probe added are then
// corrected with the WMI facts (size, model caption, USB enclosure).
#include "app/log.h"
#include "engine/scancontext.h"

namespace {

// What WMI tells about one disk object; every value starts unknown.
struct WmiDisk {
    QString size;
    int driveNumber = -1;
    int scsiPort = -1;
    int scsiTargetId = -1;
    int scsiBus = -1;
    QString model;
    QString firmware;
    QString mediaType;       // lower case
    QString interfaceTypeWmi;
    QString pnpDeviceId;     // upper case
    bool probe = false;
    bool skip = false;
    bool uasp = false;
    int siliconImageType = 0;
    int interfaceType = INTERFACE_TYPE_UNKNOWN;
    int usbVendorId = 0;
    int usbProductId = 0;
    bool nvme = false;
};

// The drive number at the end of a DeviceID ("\\.\PHYSICALDRIVE12"): all of
// its trailing digits, 0 when it ends in something else.
int driveNumberOf(const QString &deviceId)
{
    int start = deviceId.size();
    while (start > 0 && deviceId.at(start - 1).isDigit() && deviceId.at(start - 1).unicode() < 128)
        --start;
    if (start == deviceId.size())
        return 0;
    bool ok = false;
    const int number = deviceId.mid(start).toInt(&ok, 10);
    return ok ? number : 0;
}

// Whether text holds needle at a position after its first character.
bool containsAfterStart(const QString &text, const QString &needle)
{
    return text.indexOf(needle) > 0;
}

// The controller lists hold the device ids of the devices behind each
// controller as WMI spelled them; the disk's id is compared in upper case
// on both sides, and an empty id belongs to no controller.
bool listedUnder(const QString &entry, const QString &pnpDeviceId)
{
    return !pnpDeviceId.isEmpty() && entry.toUpper().contains(pnpDeviceId);
}

void readDisk(CAtaSmart &ata, ScanContext &scan, IWbemClassObject *object, WmiDisk &disk)
{
    QString text;
    if (WmiSession::readText(object, "Size", &text)) {
        disk.size = text;
        writeLog(QStringLiteral("diskSize:%1").arg(text));
    }
    if (WmiSession::readText(object, "DeviceID", &text)) {
        writeLog(QStringLiteral("deviceId:%1").arg(text));
        disk.driveNumber = driveNumberOf(text);
    }
    if (WmiSession::readText(object, "Model", &text)) {
        disk.model = text;
        writeLog(QStringLiteral("model:%1").arg(text));
    }
    if (WmiSession::readText(object, "FirmwareRevision", &text))
        disk.firmware = text;
    int number = 0;
    if (WmiSession::readInt(object, "SCSIPort", &number))
        disk.scsiPort = number;
    if (WmiSession::readInt(object, "SCSITargetId", &number))
        disk.scsiTargetId = number;
    if (WmiSession::readInt(object, "SCSIBus", &number))
        disk.scsiBus = number;
    if (WmiSession::readText(object, "MediaType", &text)) {
        writeLog(QStringLiteral("mediaType:%1").arg(text));
        disk.mediaType = text.toLower();
        if (disk.model.startsWith(QLatin1String("SanDisk Extreme"))
            || disk.model.startsWith(QLatin1String("Kingston DT Ultimate")) || ata.FlagUsbMemory) {
            disk.probe = true;
            scan.usbMemoryTargetSeen = true;
        } else {
            disk.probe = !disk.mediaType.contains(QLatin1String("removable")) && !disk.mediaType.isEmpty();
        }
    }
    if (WmiSession::readText(object, "InterfaceType", &text)) {
        disk.interfaceTypeWmi = text;
        writeLog(QStringLiteral("interfaceTypeWmi:") + text);
    }
    if (WmiSession::readText(object, "PNPDeviceID", &text)) {
        writeLog(QStringLiteral("pnpDeviceId:%1").arg(text));
        disk.pnpDeviceId = text.toUpper();
        const QString &id = disk.pnpDeviceId;
        for (const QString &entry : ata.UaspControllers) {
            if (listedUnder(entry, id)) {
                writeLog(QStringLiteral("UASPController:") + id);
                disk.uasp = true;
            }
        }
        for (int i = 0; i < ata.SiliconImageControllers.size(); ++i) {
            if (listedUnder(ata.SiliconImageControllers.at(i), id)) {
                writeLog(QStringLiteral("SiliconImageController:") + id);
                disk.siliconImageType = ata.SiliconImageTypes.value(i);
            }
        }
        for (const QString &entry : ata.BlackScsiControllers) {
            if (listedUnder(entry, id)) {
                writeLog(QStringLiteral("BlackScsiController:") + id);
                disk.skip = true;
            }
        }
    }
}

void chooseInterface(WmiDisk &disk)
{
    const QString &model = disk.model;
    const QString &id = disk.pnpDeviceId;
    if (disk.interfaceTypeWmi.contains(QLatin1String("1394"))
        || containsAfterStart(model, QStringLiteral(" IEEE 1394 SBP2 Device"))) {
        writeLog(QStringLiteral("INTERFACE_TYPE_IEEE1394"));
        disk.interfaceType = INTERFACE_TYPE_IEEE1394;
    } else if (disk.interfaceTypeWmi.contains(QLatin1String("USB"))
               || containsAfterStart(model, QStringLiteral(" USB Device")) || disk.uasp) {
        writeLog(QStringLiteral("INTERFACE_TYPE_USB"));
        disk.interfaceType = INTERFACE_TYPE_USB;
        disk.nvme = model.contains(QLatin1String("NVMe")) || id.contains(QLatin1String("NVME"));
    } else if (model.contains(QLatin1String("NVMe")) || id.contains(QLatin1String("NVME"))
               || model.contains(QLatin1String("Optane")) || id.contains(QLatin1String("OPTANE"))) {
        writeLog(QStringLiteral("INTERFACE_TYPE_NVME"));
        disk.interfaceType = INTERFACE_TYPE_NVME;
        disk.nvme = true;
    } else {
        // An internal disk is probed whatever its media type says.
        disk.interfaceType = INTERFACE_TYPE_UNKNOWN;
        disk.probe = true;
    }
    writeLog(QStringLiteral("InterfaceTypeId=%1").arg(disk.interfaceType));
}

bool excludedModel(const CAtaSmart &ata, const QString &model, const QString &firmware)
{
    if ((model.startsWith(QLatin1String("SAMSUNG HD155UI")) || model.startsWith(QLatin1String("SAMSUNG HD204UI")))
        && !firmware.startsWith(QLatin1String("1AQ10003")) && ata.WorkaroundHD204UI)
        return true;
    return model.contains(QLatin1String("FuzeDrive")) || model.contains(QLatin1String("StoreMI"));
}

// The WMI size in decimal megabytes, less the 49 MB the identification
// also takes off; a medium smaller than that counts as 0.
DWORD wmiSizeMb(quint64 bytes)
{
    const quint64 mb = bytes / 1000000ULL;
    return mb > 49 ? DWORD(qMin<quint64>(mb - 49, 0xFFFFFFFFULL)) : 0;
}

// Wraps the record's interface text when WMI says the disk sits on USB,
// UAS or IEEE 1394, and takes the enclosure's ids. True when it did.
bool wrapInterface(CAtaSmart &ata, DriveSmartInfo &record, const WmiDisk &disk, QString &model)
{
    bool wrapped = false;
    if (disk.uasp) {
        record.Interface = QStringLiteral("UASP (%1)").arg(record.Interface);
        record.InterfaceType = INTERFACE_TYPE_USB;
        record.IsUasp = 1;
        wrapped = true;
    } else {
        const QString usbSuffix = QStringLiteral(" USB Device");
        const bool usbInModel = containsAfterStart(model, usbSuffix);
        model.remove(usbSuffix);
        if (usbInModel || disk.interfaceTypeWmi.contains(QLatin1String("USB"))) {
            record.Interface = QStringLiteral("USB (%1)").arg(record.Interface);
            record.InterfaceType = INTERFACE_TYPE_USB;
            wrapped = true;
        } else {
            const QString ieeeSuffix = QStringLiteral(" IEEE 1394 SBP2 Device");
            const bool ieeeInModel = containsAfterStart(model, ieeeSuffix);
            model.remove(ieeeSuffix);
            if (ieeeInModel || disk.interfaceTypeWmi.contains(QLatin1String("1394"))) {
                record.Interface = QStringLiteral("IEEE 1394 (%1)").arg(record.Interface);
                record.InterfaceType = INTERFACE_TYPE_IEEE1394;
                wrapped = true;
            }
        }
    }
    if (wrapped && !record.ModelWmi.isEmpty()) {
        for (const UsbDeviceMapEntry &entry : ata.UsbDeviceMap) {
            if (!entry.DeviceName.isEmpty() && entry.DeviceName.startsWith(record.ModelWmi)) {
                record.Enclosure = entry.DeviceName;
                record.UsbVendorId = entry.UsbVendorId;
                record.UsbProductId = entry.UsbProductId;
            }
        }
    }
    return wrapped;
}

// Corrects the records one successful probe added, newest first. firstIndex
// is the lowest index the probe may have written: the list length before
// the call, or the last record when the probe replaced an earlier record of
// the same drive instead of growing the list.
void correctRecords(CAtaSmart &ata, WmiDisk &disk, int countBefore)
{
    const int last = ata.vars.size() - 1;
    writeLog(QStringLiteral("index=%1").arg(last));
    ata.PreviousCount = ata.vars.size();
    if (last < 0)
        return;

    bool haveSize = false;
    quint64 sizeBytes = 0;
    if (!disk.size.isEmpty())
        sizeBytes = disk.size.trimmed().toULongLong(&haveSize, 10);

    // A probe that could not tell the size (or told a size that looks like
    // a small-disk fallback) takes WMI's figure in MiB; the capacity stage
    // replaces it with the disk's own size when the disk can be opened.
    if (haveSize) {
        DriveSmartInfo &newest = ata.vars[last];
        if (newest.DiskSizeMb <= 0 || (newest.DiskSizeMb >= 1024 && newest.DiskSizeMb < 10240))
            newest.DiskSizeMb = double(sizeBytes) / 1048576.0;
    }

    const int firstIndex = qMin(countBefore, last);
    for (int index = last; index >= firstIndex; --index) {
        writeLog(QStringLiteral("index=%1, previousCount=%2").arg(index).arg(countBefore));
        DriveSmartInfo &record = ata.vars[index];
        if (haveSize) {
            record.DiskSizeWmi = wmiSizeMb(sizeBytes);
            if (record.TotalDiskSize == 0 || (record.TotalDiskSize >= 1000 && record.TotalDiskSize <= 9999))
                record.TotalDiskSize = record.DiskSizeWmi;
        }
        record.ModelWmi = disk.model;

        static const char *const suffixes[] = {" SCSI Disk Device", " SATA Disk Device", " ATA Disk Device",
                                               " SCSI Device",      " SATA Device",      " ATA Device",
                                               "NVMe "};
        for (const char *suffix : suffixes)
            disk.model.remove(QLatin1String(suffix));

        const bool wrapped = wrapInterface(ata, record, disk, disk.model);

        const QString a = modelCheckKey(disk.model);
        const QString b = modelCheckKey(record.Model);
        const QString c = modelCheckKey(record.ModelReverse);
        if (record.Model.isEmpty()) {
            writeLog(QStringLiteral("WmiModel: ") + disk.model);
            writeLog(QStringLiteral("SerialNumber: ") + record.SerialNumber);
            writeLog(QStringLiteral("vars.RemoveAt(index) - 1"));
            ata.vars.remove(index);
        } else if (!wrapped && !disk.model.isEmpty() && a != b) {
            if (a == c) {
                // The identify texts came without their byte swap.
                useUnswappedIdentity(record);
            } else if (record.InterfaceType != INTERFACE_TYPE_USB) {
                writeLog(QStringLiteral("WmiModel: ") + disk.model);
                writeLog(QStringLiteral("Model: ") + record.Model);
                writeLog(QStringLiteral("SerialNumber: ") + record.SerialNumber);
                writeLog(QStringLiteral("DISABLED: vars.RemoveAt(index) - 2"));
            }
        }
        writeLog(QStringLiteral("OK:Check Model Name"));
    }
}

void scanDisk(CAtaSmart &ata, ScanContext &scan, ComRef<IWbemClassObject> &object)
{
    writeLog(QStringLiteral("while(pEnumCOMDevs ..."));
    WmiDisk disk;
    readDisk(ata, scan, object.get(), disk);
    object.reset();
    if (disk.skip) {
        if (disk.driveNumber >= 0 && disk.driveNumber < 256)
            scan.blackListedDrive[disk.driveNumber] = true;
        return;
    }

    writeLog(QStringLiteral("DO:GetDiskInfo pd=%1, sp=%2, st=%3, mt=%4")
                 .arg(disk.driveNumber)
                 .arg(disk.scsiPort)
                 .arg(disk.scsiTargetId)
                 .arg(disk.mediaType));
    chooseInterface(disk);

    if (!disk.model.isEmpty()) {
        for (const UsbDeviceMapEntry &entry : ata.UsbDeviceMap) {
            if (!entry.DeviceName.isEmpty() && disk.model.startsWith(entry.DeviceName)) {
                disk.usbVendorId = entry.UsbVendorId;
                disk.usbProductId = entry.UsbProductId;
                writeLog(QString::asprintf("usbVendorId=%04X, usbProductId=%04X", unsigned(disk.usbVendorId),
                                           unsigned(disk.usbProductId)));
            }
        }
    }
    if (ata.AdvancedDiskSearch && disk.mediaType.isEmpty())
        disk.probe = true;
    if (excludedModel(ata, disk.model, disk.firmware))
        disk.probe = false;

    writeLog(QStringLiteral("flagTarget && GetDiskInfo"));
    if (!disk.probe)
        return;

    const int countBefore = ata.vars.size();
    if (!ata.GetDiskInfo(disk.driveNumber, disk.scsiPort, disk.scsiTargetId, disk.interfaceType,
                         COMMAND_TYPE_UNKNOWN, disk.usbVendorId, UINT(disk.usbProductId), disk.scsiBus,
                         UINT(disk.siliconImageType), ata.FlagNvidiaController, ata.FlagMarvellController,
                         disk.pnpDeviceId, disk.nvme ? TRUE : FALSE, disk.uasp ? TRUE : FALSE))
        return;
    correctRecords(ata, disk, countBefore);
}

} // namespace

bool scanWmiDiskDrives(CAtaSmart &ata, ScanContext &scan)
{
    writeLog(QStringLiteral("DO:SELECT * FROM Win32_DiskDrive"));
    ComRef<IEnumWbemClassObject> disks;
    if (FAILED(scan.wmi.query(QStringLiteral("SELECT * FROM Win32_DiskDrive"), disks)))
        return false;
    writeLog(QStringLiteral("OK1:SELECT * FROM Win32_DiskDrive"));
    if (!disks) {
        writeLog(QStringLiteral("pEnumCOMDevs == NULL"));
        return true;
    }
    for (;;) {
        ComRef<IWbemClassObject> object;
        bool failed = false;
        if (!WmiSession::next(disks.get(), object, &failed)) {
            if (!failed)
                writeLog(QStringLiteral("uReturned != 1"));
            break;
        }
        try {
            scanDisk(ata, scan, object);
        } catch (...) {
            writeLog(QStringLiteral("EX:while(pEnumCOMDevs"));
        }
    }
    disks.reset();
    writeLog(QStringLiteral("OK2:SELECT * FROM Win32_DiskDrive"));
    return true;
}
