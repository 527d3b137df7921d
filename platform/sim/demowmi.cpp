// The demo machine's WMI tables, SetupAPI devices and system facts: a
// desktop with an Intel 500-series chipset (SATA in AHCI mode, xHCI USB),
// an NVMe SSD on a PCI Express 3.0 x4 link and a USB enclosure on a SAT
// bridge. The disks themselves (and so Win32_DiskDrive, their entities, the
// USB enclosure's device and the failure-prediction data) follow from the
// drives.
#include "platform/sim/demoparts.h"
#include "platform/sim/machine.h"
#include "platform/sim/sysfacts.h"

#include <QJsonArray>
#include <QtEndian>

namespace sim {

namespace {

// The demo drives by number (platform/sim/demodrives.cpp).
const int kSystemSsd = 0;
const int kNvmeSsd = 1;
const int kHardDisk = 2;
const int kUsbSsd = 3;
const int kTargetSsd = 4;

// The SUBSYS part of this id and of kXhciId holds 7D15, the same number as in the board's product
// name MS-7D15 further down, so a demo with another board needs these ids changed too.
const char *const kAhciId = "PCI\\VEN_8086&DEV_43D2&SUBSYS_7D151462&REV_11\\3&11583659&0&B8";
// Shared by demoWmi and demoSetupApi: the SCSI controller row and the SetupAPI device with the
// PCIe link data name the same controller only as long as both take the id from here.
const char *const kNvmeControllerId = "PCI\\VEN_1FA7&DEV_5016&SUBSYS_50161FA7&REV_01\\4&2B8E0C17&0&00E8";
const char *const kXhciId = "PCI\\VEN_8086&DEV_43ED&SUBSYS_7D151462&REV_11\\3&11583659&0&A0";

const char *const kProcessor = "11th Gen Intel(R) Core(TM) i5-11400 @ 2.60GHz";
// Goes into four places, two in the system facts (baseBoard, computerSystemProduct) and two in the
// registry's BIOS key, which therefore agree on the maker.
const char *const kBoardVendor = "Micro-Star International Co., Ltd.";

// Refers to a disk by its number alone: drive(3) gives {"drive": 3}. A controller's device list
// thus holds no second copy of the disk's model or id that could drift from the drive itself.
QJsonObject drive(int number) { return QJsonObject{{"drive", number}}; }

// Spells out a device that is not one of the demo drives, for which drive() is used instead. The
// strings are read as Latin-1, so a literal with characters outside ASCII would come out garbled
// from a UTF-8 source.
QJsonObject device(const char *id, const char *name, const char *pnpClass, const char *service)
{
    return QJsonObject{
        {"DeviceID", QLatin1String(id)},
        {"Name", QLatin1String(name)},
        {"PNPClass", QLatin1String(pnpClass)},
        {"Service", QLatin1String(service)},
    };
}

// One driver row. IsSigned and Signer are the same for every row, whatever the provider, so a row
// that differs in them needs new parameters. The date is in WMI's datetime form, where asterisks
// mark parts left unspecified: 20230606000000.******+*** is 6 June 2023 with no microseconds and
// no UTC offset given.
QJsonObject signedDriver(const char *deviceName, const char *version, const char *deviceClass,
                         const char *provider, const char *inf, const char *date)
{
    return QJsonObject{
        {"DeviceName", QLatin1String(deviceName)},
        {"DriverVersion", QLatin1String(version)},
        {"DeviceClass", QLatin1String(deviceClass)},
        {"DriverProviderName", QLatin1String(provider)},
        {"InfName", QLatin1String(inf)},
        {"DriverDate", QLatin1String(date)},
        {"IsSigned", true},
        {"Signer", QStringLiteral("Microsoft Windows")},
    };
}

// A registry value of type 1, REG_SZ. For "1.A0" the data are five bytes, 31 2E 41 30 00.
// Characters outside Latin-1 would be lost in the conversion.
QJsonObject text(const QString &value)
{
    // The registry keeps string data as the 8-bit text with its terminator.
    return QJsonObject{{"type", 1}, {"data", bytesToJson(value.toLatin1() + QByteArray(1, '\0'))}};
}

// A registry value of type 4, REG_DWORD, whose four bytes are stored low byte first on any host:
// 2592 is 0x0A20 and becomes 20 0A 00 00.
QJsonObject dword(quint32 value)
{
    QByteArray b(4, '\0');
    qToLittleEndian<quint32>(value, b.data());
    return QJsonObject{{"type", 4}, {"data", bytesToJson(b)}};
}

} // namespace

// Returns one array per WMI class, with one object per instance. The "devices" list of a
// controller says what hangs on it; the five demo drives are spread over the controllers so that
// each appears exactly once.
QJsonObject demoWmi()
{
    const QJsonArray ide{
        QJsonObject{
            {"Name", QStringLiteral("Standard SATA AHCI Controller")},
            {"DeviceID", QLatin1String(kAhciId)},
            {"PNPDeviceID", QLatin1String(kAhciId)},
            {"Manufacturer", QStringLiteral("Standard SATA AHCI Controller")},
            {"Caption", QStringLiteral("Standard SATA AHCI Controller")},
            {"Description", QStringLiteral("Standard SATA AHCI Controller")},
            {"Status", QStringLiteral("OK")},
            {"ProtocolSupported", 37},
            {"devices", QJsonArray{drive(kSystemSsd), drive(kHardDisk), drive(kTargetSsd)}},
        },
    };
    // The NVMe controller stands under the SCSI class because Windows treats its stornvme driver
    // as a SCSI adapter. The Storage Spaces controller is a software device under ROOT and has no
    // "devices" list.
    const QJsonArray scsi{
        QJsonObject{
            {"Name", QStringLiteral("Standard NVM Express Controller")},
            {"DeviceID", QLatin1String(kNvmeControllerId)},
            {"PNPDeviceID", QLatin1String(kNvmeControllerId)},
            {"Manufacturer", QStringLiteral("Standard NVM Express Controller")},
            {"Caption", QStringLiteral("Standard NVM Express Controller")},
            {"DriverName", QStringLiteral("stornvme")},
            {"Status", QStringLiteral("OK")},
            {"devices", QJsonArray{drive(kNvmeSsd)}},
        },
        QJsonObject{
            {"Name", QStringLiteral("Microsoft Storage Spaces Controller")},
            {"DeviceID", QStringLiteral("ROOT\\SPACEPORT\\0000")},
            {"PNPDeviceID", QStringLiteral("ROOT\\SPACEPORT\\0000")},
            {"Manufacturer", QStringLiteral("Microsoft")},
            {"DriverName", QStringLiteral("spaceport")},
            {"Status", QStringLiteral("OK")},
        },
    };
    // The HID entry carries the VID and PID of the composite device before it, being its interface
    // MI_00, so the two have to change together. The USB SSD is given by number like the other
    // disks.
    const QJsonArray usb{
        QJsonObject{
            {"Name", QStringLiteral("Intel(R) USB 3.10 eXtensible Host Controller - 1.20 (Microsoft)")},
            {"DeviceID", QLatin1String(kXhciId)},
            {"PNPDeviceID", QLatin1String(kXhciId)},
            {"Manufacturer", QStringLiteral("Generic USB xHCI Host Controller")},
            {"Status", QStringLiteral("OK")},
            {"devices",
             QJsonArray{
                 device("USB\\ROOT_HUB30\\4&1F5C2C6A&0&0", "USB Root Hub (USB 3.0)", "USB", "USBHUB3"),
                 device("USB\\VID_046D&PID_C52B\\5&2A8D6B7E&0&5", "USB Composite Device", "USB", "usbccgp"),
                 device("HID\\VID_046D&PID_C52B&MI_00\\7&3B1F2E4A&0&0000", "USB Input Device", "HIDClass",
                        "HidUsb"),
                 drive(kUsbSsd),
             }},
        },
    };
    // The first four rows repeat in DeviceName the exact Name of the four controllers above.
    // Renaming a controller means renaming its driver row as well, or the two no longer match by
    // name.
    const QJsonArray drivers{
        signedDriver("Standard SATA AHCI Controller", "10.0.19041.3636", "HDC", "Microsoft", "mshdc.inf",
                     "20060621000000.******+***"),
        signedDriver("Standard NVM Express Controller", "10.0.19041.3996", "SCSIADAPTER", "Microsoft",
                     "stornvme.inf", "20060621000000.******+***"),
        signedDriver("Microsoft Storage Spaces Controller", "10.0.19041.3636", "SCSIADAPTER", "Microsoft",
                     "spaceport.inf", "20060621000000.******+***"),
        signedDriver("Intel(R) USB 3.10 eXtensible Host Controller - 1.20 (Microsoft)", "10.0.19041.3636",
                     "USB", "Generic USB xHCI Host Controller", "usbxhci.inf", "20060621000000.******+***"),
        signedDriver("USB Mass Storage Device", "10.0.19041.3636", "USB", "Microsoft", "usbstor.inf",
                     "20060621000000.******+***"),
        signedDriver("Intel(R) UHD Graphics 730", "31.0.101.4502", "DISPLAY", "Intel Corporation",
                     "oem23.inf", "20230606000000.******+***"),
        signedDriver("Realtek PCIe 2.5GbE Family Controller", "10.68.815.2023", "NET", "Realtek",
                     "oem11.inf", "20230815000000.******+***"),
        signedDriver("Disk drive", "10.0.19041.3636", "DISKDRIVE", "Microsoft", "disk.inf",
                     "20060621000000.******+***"),
    };
    // QJsonObject keeps its keys sorted, so the order of the classes here has no effect on the
    // saved file; the order of rows inside each array is kept.
    return QJsonObject{
        {"Win32_IDEController", ide},
        {"Win32_SCSIController", scsi},
        {"Win32_USBController", usb},
        {"Win32_PnPSignedDriver", drivers},
    };
}

QJsonObject demoSetupApi()
{
    // The current link speed and width equal the maximum ones, so the demo SSD runs at its full
    // link. Lowering only the current values would describe a drive in a slower or narrower slot.
    return QJsonObject{
        {"devices",
         QJsonArray{
             QJsonObject{
                 {"instanceId", QLatin1String(kNvmeControllerId)},
                 {"class", QStringLiteral("SCSIAdapter")},
                 {"pcie",
                  QJsonObject{{"maxLinkSpeed", 3}, {"maxLinkWidth", 4}, {"currentLinkSpeed", 3},
                              {"currentLinkWidth", 4}}},
             },
         }},
    };
}

// Adds its facts to the object that demoSystem has already filled. insert replaces a value whose
// key exists, so a key added here must differ from those set there, such as "version" or "acp".
// The memory sizes are beyond 32 bits and are written as doubles, which hold whole numbers of this
// size exactly.
void demoSystemFacts(QJsonObject &system)
{
    system.insert(QStringLiteral("computerName"), QStringLiteral("DESKTOP-K7V2M4Q"));
    // Six cores with two threads each, as the processor in kProcessor has; the two belong
    // together.
    system.insert(QStringLiteral("logicalProcessors"), 12);
    // 16 GiB installed, of which the firmware and the graphics keep a part.
    system.insert(QStringLiteral("memory"),
                  QJsonObject{{"totalPhysical", 17083711488.0}, {"availablePhysical", 9261125632.0}});
    // These facts repeat what demoHardwareRegistry puts in the BIOS key: the same vendor, version
    // 1.A0 and date, which is 20230315... in WMI's form here and 03/15/2023 there. Change both
    // together.
    system.insert(QStringLiteral("bios"),
                  QJsonObject{
                      {"Manufacturer", QStringLiteral("American Megatrends International, LLC.")},
                      {"Name", QStringLiteral("1.A0")},
                      {"Version", QStringLiteral("ALASKA - 1072009")},
                      {"SMBIOSBIOSVersion", QStringLiteral("1.A0")},
                      {"SMBIOSMajorVersion", 3},
                      {"SMBIOSMinorVersion", 3},
                      {"SystemBiosMajorVersion", 5},
                      {"SystemBiosMinorVersion", 19},
                      {"ReleaseDate", QStringLiteral("20230315000000.000000+000")},
                      {"SerialNumber", QStringLiteral("To be filled by O.E.M.")},
                      {"CurrentLanguage", QStringLiteral("en|US|iso8859-1")},
                  });
    system.insert(QStringLiteral("baseBoard"),
                  QJsonObject{
                      {"Manufacturer", QLatin1String(kBoardVendor)},
                      {"Product", QStringLiteral("MAG B560 TOMAHAWK WIFI (MS-7D15)")},
                      {"Version", QStringLiteral("1.0")},
                      {"SerialNumber", QStringLiteral("07D1511_L91E023517")},
                  });
    // Name is the same text as SystemProductName in the registry, and also stands in brackets in
    // the board's Product.
    system.insert(QStringLiteral("computerSystemProduct"),
                  QJsonObject{
                      {"Name", QStringLiteral("MS-7D15")},
                      {"Vendor", QLatin1String(kBoardVendor)},
                      {"Version", QStringLiteral("1.0")},
                      {"IdentifyingNumber", QStringLiteral("To be filled by O.E.M.")},
                      {"UUID", QStringLiteral("7A3F1C20-5B8E-11EC-8D2F-2CF05D8A4E71")},
                  });
    system.insert(QStringLiteral("systemMetrics"),
                  QJsonObject{{"SM_CXSCREEN", 1920}, {"SM_CYSCREEN", 1080}, {"SM_SERVERR2", 0},
                              {"SM_MEDIACENTER", 0}, {"SM_TABLETPC", 0}});
    // The files say 19041 while demoSystem reports build 19045. That is consistent: the later
    // Windows 10 releases share the system files of 19041 and differ in the reported build.
    system.insert(QStringLiteral("fileVersions"),
                  QJsonObject{
                      {"C:\\Windows\\explorer.exe", QStringLiteral("10.0.19041.3636 (WinBuild.160101.0800)")},
                      {"C:\\Windows\\System32\\kernel32.dll", QStringLiteral("10.0.19041.3636 (WinBuild.160101.0800)")},
                      {"C:\\Windows\\System32\\notepad.exe", QStringLiteral("10.0.19041.3570 (WinBuild.160101.0800)")},
                  });
}

// Maps full registry key paths to their values, each made by text() or dword() so that it carries
// its type and raw bytes. The processor entries have to describe one chip: 2592 MHz goes with the
// 2.60GHz in kProcessor, and the family and model in Identifier with its generation.
QJsonObject demoHardwareRegistry()
{
    return QJsonObject{
        {"HKLM\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
         QJsonObject{
             {"ProcessorNameString", text(QLatin1String(kProcessor))},
             {"Identifier", text(QStringLiteral("Intel64 Family 6 Model 167 Stepping 1"))},
             {"VendorIdentifier", text(QStringLiteral("GenuineIntel"))},
             {"~MHz", dword(2592)},
         }},
        {"HKLM\\HARDWARE\\DESCRIPTION\\System\\BIOS",
         QJsonObject{
             {"BaseBoardManufacturer", text(QLatin1String(kBoardVendor))},
             {"BaseBoardProduct", text(QStringLiteral("MAG B560 TOMAHAWK WIFI (MS-7D15)"))},
             {"BIOSVendor", text(QStringLiteral("American Megatrends International, LLC."))},
             {"BIOSVersion", text(QStringLiteral("1.A0"))},
             {"BIOSReleaseDate", text(QStringLiteral("03/15/2023"))},
             {"SystemManufacturer", text(QLatin1String(kBoardVendor))},
             {"SystemProductName", text(QStringLiteral("MS-7D15"))},
         }},
    };
}

} // namespace sim
