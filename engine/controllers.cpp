// Controller discovery: the first WMI stages of a scan. They learn what the
// identification of a disk depends on (NVIDIA or Marvell controllers, the
// devices behind USB/UAS, Silicon Image and black-listed SCSI controllers,
// the USB enclosures with their ids) and draw the controller tree that the
// log and the report show.
#include "app/log.h"
#include "engine/scancontext.h"

namespace {

const int kMaxSignedDrivers = 512;
const int kMaxIdeControllers = 512;
const int kMaxScsiControllers = 256;
const int kMaxAssociatedDevices = 256;

const QString kOpenMark = QStringLiteral("%%%");
const QString kLineEnd = QStringLiteral("\r\n");

// ---- the controller tree ----
//
// A controller's block starts with a placeholder mark in front of its name;
// the mark becomes " + " once a device is listed under it, or " - " when
// the controller turns out to have none. An IDE channel is listed first as
// a device of its controller and then comes as a controller of its own; its
// devices are then hung under its device line instead of a block of its own.

void treeHead(ScanContext &scan, const QString &name, const QString &label)
{
    if (scan.treeBlock.contains(name) && !scan.treeBlock.contains(name + label))
        return;
    scan.treeBlocks.append(scan.treeBlock);
    scan.treeBlock = kOpenMark + name + label + kLineEnd;
}

void treeDevice(ScanContext &scan, const QString &controller, const QString &device)
{
    QString &block = scan.treeBlock;
    if (block.contains(QStringLiteral("   - ") + controller)
        || block.contains(QStringLiteral("   + ") + controller)) {
        block.replace(QStringLiteral("- ") + controller, QStringLiteral("+ ") + controller);
        block.replace(controller, controller + QStringLiteral("\r\n     - ") + device);
    } else {
        block += QStringLiteral("   - ") + device + kLineEnd;
    }
    block.replace(kOpenMark, QStringLiteral(" + "));
}

void treeClose(ScanContext &scan)
{
    scan.treeBlock.replace(kOpenMark, QStringLiteral(" - "));
}

void finishTreeBlock(ScanContext &scan)
{
    scan.treeBlocks.append(scan.treeBlock);
    scan.treeBlock.clear();
}

// The channel of an IDE channel device ("PCIIDE\IDECHANNEL\...\0"): its id's
// last character; empty for every other device.
QString ideChannel(const QString &deviceId)
{
    if (deviceId.startsWith(QLatin1String("PCIIDE\\IDECHANNEL")))
        return deviceId.right(1);
    return QString();
}

QString withChannel(const QString &name, const QString &channel)
{
    return channel.isEmpty() ? name : name + QStringLiteral(" (") + channel + QLatin1Char(')');
}

void noteControllerVendor(CAtaSmart &ata, const QString &name)
{
    if (name.startsWith(QLatin1String("NVIDIA")))
        ata.FlagNvidiaController = 1;
    if (name.startsWith(QLatin1String("Marvell")))
        ata.FlagMarvellController = 1;
}

// The Silicon Image model number behind a controller name, or -1 when the
// controller is none of them.
int siliconImageType(const QString &name)
{
    const QString prefix = QStringLiteral("Silicon Image SiI ");
    if (name.startsWith(prefix)) {
        bool ok = false;
        const int type = name.mid(prefix.size()).toInt(&ok, 10);
        return ok && type >= 0 ? type : 0;
    }
    if (name.startsWith(QLatin1String("BUFFALO IFC-PCI2ES")))
        return 3112;
    if (name.startsWith(QLatin1String("BUFFALO IFC-PCIE2SA")))
        return 3132;
    return -1;
}

// The four hexadecimal digits behind a tag ("VID_", "PID_") of a USB
// device id; 0 when the id carries no such tag.
int usbIdAfter(const QString &deviceId, const QString &tag)
{
    const int at = deviceId.indexOf(tag);
    if (at < 0)
        return 0;
    return hexToInt(deviceId.mid(at + tag.size(), 4));
}

} // namespace

bool scanSignedDrivers(CAtaSmart &ata, ScanContext &scan)
{
    Q_UNUSED(ata);
    ComRef<IEnumWbemClassObject> drivers;
    if (FAILED(scan.wmi.query(QStringLiteral("select DeviceName, DriverVersion from Win32_PnPSignedDriver"),
                              drivers)))
        return false;
    ComRef<IWbemClassObject> driver;
    for (int count = 0; count < kMaxSignedDrivers && WmiSession::next(drivers.get(), driver); ++count) {
        QString version;
        QString deviceName;
        WmiSession::readText(driver.get(), "DriverVersion", &version);
        WmiSession::readText(driver.get(), "DeviceName", &deviceName);
        if (deviceName.contains(QLatin1String("AMD-RAID Config")))
            writeLog(QStringLiteral("%1   %2").arg(deviceName, version));
    }
    return true;
}

bool scanIdeControllers(CAtaSmart &ata, ScanContext &scan)
{
    const QString label = QStringLiteral(" [ATA]");
    scan.treeBlock.clear();

    ComRef<IEnumWbemClassObject> controllers;
    if (FAILED(scan.wmi.query(QStringLiteral("select Name, DeviceID from Win32_IDEController"), controllers)))
        return false;
    ComRef<IWbemClassObject> controller;
    for (int count = 0; count < kMaxIdeControllers && WmiSession::next(controllers.get(), controller);
         ++count) {
        QString deviceId;
        WmiSession::readText(controller.get(), "DeviceID", &deviceId);
        const QString channel = ideChannel(deviceId);
        const QString escapedId = WmiSession::escapeDeviceId(deviceId);
        devTrace(QStringLiteral("Init"), QStringLiteral("devceId=%1").arg(escapedId));

        QString name;
        WmiSession::readText(controller.get(), "Name", &name);
        // A controller without a name has no place in the tree: replacing
        // an empty name would insert text at every position of the block.
        const bool inTree = !name.isEmpty();
        name = withChannel(name, channel);
        if (inTree)
            treeHead(scan, name, label);

        ComRef<IEnumWbemClassObject> devices;
        const QString associators =
            QStringLiteral("ASSOCIATORS OF {Win32_IDEController.DeviceID=\"%1\"} WHERE AssocClass = "
                           "Win32_IDEControllerDevice")
                .arg(escapedId);
        if (SUCCEEDED(scan.wmi.query(associators, devices))) {
            ComRef<IWbemClassObject> device;
            for (int n = 0; n < kMaxAssociatedDevices && WmiSession::next(devices.get(), device); ++n) {
                QString id;
                QString deviceName;
                WmiSession::readText(device.get(), "DeviceID", &id);
                WmiSession::readText(device.get(), "Name", &deviceName);
                deviceName = withChannel(deviceName, ideChannel(id));
                noteControllerVendor(ata, name);
                if (inTree)
                    treeDevice(scan, name, deviceName);
            }
        }
        if (inTree)
            treeClose(scan);
    }
    finishTreeBlock(scan);
    writeLog(QStringLiteral("OK:Win32_IDEController"));
    return true;
}

bool scanScsiControllers(CAtaSmart &ata, ScanContext &scan)
{
    const QString label = QStringLiteral(" [SCSI]");
    scan.treeBlock.clear();

    ComRef<IEnumWbemClassObject> controllers;
    if (FAILED(scan.wmi.query(QStringLiteral("select Name, DeviceID from Win32_SCSIController"), controllers)))
        return false;

    ComRef<IWbemClassObject> controller;
    for (int count = 0; count < kMaxScsiControllers && WmiSession::next(controllers.get(), controller);
         ++count) {
        QString deviceId;
        WmiSession::readText(controller.get(), "DeviceID", &deviceId);
        const QString escapedId = WmiSession::escapeDeviceId(deviceId);

        QString name;
        WmiSession::readText(controller.get(), "Name", &name);
        const bool usb = name.contains(QLatin1String("USB")) || name.contains(QLatin1String("UAS"));
        const bool black = !ata.AdvancedDiskSearch
                           && (name.startsWith(QLatin1String("VIA VT6410"))
                               || name.startsWith(QLatin1String("ITE IT8212")));
        noteControllerVendor(ata, name);
        if (name.startsWith(QLatin1String("DVDFab Virtual Drive")))
            continue;
        const int siType = siliconImageType(name);
        const bool si = siType >= 0;

        const bool inTree = !name.isEmpty();
        if (inTree)
            treeHead(scan, name, label);

        ComRef<IEnumWbemClassObject> devices;
        const QString associators =
            QStringLiteral("ASSOCIATORS OF {Win32_SCSIController.DeviceID=\"%1\"} WHERE AssocClass = "
                           "Win32_SCSIControllerDevice")
                .arg(escapedId);
        if (SUCCEEDED(scan.wmi.query(associators, devices))) {
            ComRef<IWbemClassObject> device;
            for (int n = 0; n < kMaxAssociatedDevices && WmiSession::next(devices.get(), device); ++n) {
                QString id;
                QString deviceName;
                WmiSession::readText(device.get(), "DeviceID", &id);
                WmiSession::readText(device.get(), "Name", &deviceName);
                if (usb)
                    ata.UaspControllers.append(id);
                if (black)
                    ata.BlackScsiControllers.append(id);
                if (si) {
                    ata.SiliconImageControllers.append(id);
                    ata.SiliconImageTypes.append(siType);
                }
                if (inTree)
                    treeDevice(scan, name, deviceName);
            }
        }
        if (inTree)
            treeClose(scan);
    }
    finishTreeBlock(scan);
    writeLog(QStringLiteral("OK:Win32_SCSIController"));
    return true;
}

void writeControllerMap(CAtaSmart &ata, ScanContext &scan)
{
    for (const QString &block : scan.treeBlocks)
        ata.ControllerMap += block;
    scan.treeBlocks.clear();
    writeLog(QStringLiteral("--ControllerMap--\r\n%1").arg(ata.ControllerMap));
}

bool scanUsbControllers(CAtaSmart &ata, ScanContext &scan)
{
    ComRef<IEnumWbemClassObject> controllers;
    if (FAILED(scan.wmi.query(QStringLiteral("select Name, DeviceID from Win32_USBController"), controllers)))
        return false;
    ComRef<IWbemClassObject> controller;
    while (WmiSession::next(controllers.get(), controller)) {
        QString deviceId;
        WmiSession::readText(controller.get(), "DeviceID", &deviceId);
        const QString escapedId = WmiSession::escapeDeviceId(deviceId);
        // A mass-storage device follows the USB device that carries it, and
        // only the carrier's id holds the vendor and product numbers.
        QString previousId = escapedId;

        ComRef<IEnumWbemClassObject> devices;
        const QString associators =
            QStringLiteral("ASSOCIATORS OF {Win32_USBController.DeviceID=\"%1\"} WHERE AssocClass = "
                           "Win32_USBControllerDevice")
                .arg(escapedId);
        if (FAILED(scan.wmi.query(associators, devices)))
            continue;
        ComRef<IWbemClassObject> device;
        while (WmiSession::next(devices.get(), device)) {
            QString id;
            WmiSession::readText(device.get(), "DeviceID", &id);
            if (id.contains(QLatin1String("USBSTOR"))) {
                UsbDeviceMapEntry entry;
                WmiSession::readText(device.get(), "Name", &entry.DeviceName);
                entry.UsbVendorId = usbIdAfter(previousId, QStringLiteral("VID_"));
                entry.UsbProductId = usbIdAfter(previousId, QStringLiteral("PID_"));
                ata.UsbDeviceMap.append(entry);
            }
            previousId = id;
        }
    }
    writeLog(QStringLiteral("OK:Win32_USBController"));
    for (const UsbDeviceMapEntry &entry : ata.UsbDeviceMap)
        writeLog(QString::asprintf("VID=%04Xh, PID=%04Xh", unsigned(entry.UsbVendorId),
                                   unsigned(entry.UsbProductId)));
    return true;
}
