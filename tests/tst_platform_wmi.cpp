// WMI over COM and SetupAPI on a simulated machine: the queries the engine
// sends, answered from the machine's tables and its drives.
#include "testmain.h"
#include "tests/support/machinefixture.h"

#include "platform/setupapi.h"
#include "platform/sim/blockbuilder.h"
#include "platform/sim/machine.h"
#include "platform/sim/sysfacts.h"
#include "platform/sim/wmiservice.h"
#include "platform/wmi.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QThread>
#include <atomic>

namespace {

// These device ids hold single backslashes and serve both as input to the simulated machine and as
// expected output. The WQL texts below write the same ids out by hand, with the backslashes
// doubled where a query puts them in double quotes, so changing an id here means changing the
// matching query texts too.
const char *const kAhci = R"(PCI\VEN_8086&DEV_A352&SUBSYS_86941043&REV_10\3&11583659&0&B8)";
const char *const kChannel0 = R"(PCIIDE\IDECHANNEL\4&2617AEAE&0&0)";
const char *const kChannel1 = R"(PCIIDE\IDECHANNEL\4&2617AEAE&0&1)";
const char *const kNvmeController = R"(PCI\VEN_1FA7&DEV_5016&SUBSYS_50161FA7&REV_01\4&2B8E0C17&0&00E8)";
const char *const kXhci = R"(PCI\VEN_8086&DEV_A36D&SUBSYS_86941043&REV_10\3&11583659&0&A0)";
const char *const kHardDiskPnp = R"(SCSI\DISK&VEN_&PROD_ST2000DM008-2FR1\4&1D2C3B4A&0&010000)";

// The bytes go into drives 0 and 3 of the machine, and failurePredictionFromDrives() compares
// WMI's answer with a fresh call of this function. Input and expectation therefore change together
// when an attribute is edited.
QByteArray smartBlock()
{
    return sim::SmartData().attribute(0x05, 100, 100, 0).attribute(0x09, 99, 99, 1234).attribute(0xC2, 67, 50, 33).bytes();
}

// It covers the same three attribute ids as smartBlock(), so the data and threshold tables of a
// drive match up entry by entry.
QByteArray thresholdBlock()
{
    return sim::SmartThresholds().threshold(0x05, 10).threshold(0x09, 0).threshold(0xC2, 0).bytes();
}

// A machine with an IDE (AHCI) controller whose channels are devices of
// their own, an NVMe controller on the SCSI side, a USB host controller with
// a bridge and its disk, one SCSI controller without devices, and a drive
// that WMI does not list.
QJsonObject threeControllerMachine()
{
    // The machine is built by adding to the minimal one. QJsonObject::value() returns a copy, so
    // the edited "system" object has to be inserted again below or its changes would be lost.
    QJsonObject root = pelorintest::minimalMachine();
    QJsonObject system = root.value("system").toObject();
    system.insert("version", QJsonObject{{"major", 10}, {"minor", 0}, {"build", 19045}, {"platform", 2}});
    system.insert("computerName", "TESTPC");
    system.insert("bios", QJsonObject{{"Manufacturer", "American Megatrends Inc."},
                                      {"Version", "ALASKA - 1072009"},
                                      {"SMBIOSBIOSVersion", "1601"}});
    root.insert("system", system);
    // Sector counts are written as doubles, the number type of JSON: 3907029168 does not fit a
    // signed 32-bit int, while a double holds it exactly. Drives 0 to 2 leave their plug-and-play
    // id to be derived, drive 3 gives its own together with WMI overrides, and "wmi": false hides
    // drive 4 from the WMI tables.
    root.insert("drives", QJsonArray{
        QJsonObject{{"number", 0}, {"bus", "sata"}, {"model", "Kavro KS600 512GB"}, {"serial", "KV0001"},
                    {"firmware", "K1.0.3"}, {"sectors", 1000215216.0},
                    {"smartData", sim::bytesToJson(smartBlock())},
                    {"smartThresholds", sim::bytesToJson(thresholdBlock())}},
        QJsonObject{{"number", 1}, {"bus", "nvme"}, {"model", "Kavro KN800 1TB"}, {"serial", "KN0002"},
                    {"firmware", "N2.1"}, {"sectors", 2000409264.0}, {"scsi", QJsonObject{{"port", 1}}}},
        QJsonObject{{"number", 2}, {"bus", "usb"}, {"model", "Kavro KS500 256GB"}, {"serial", "USB0003"},
                    {"firmware", "K0.9"}, {"sectors", 500118192.0}, {"usbVendorId", 0x152D}, {"usbProductId", 0x0578},
                    {"inquiry", QJsonObject{{"vendor", "Kavro"}, {"product", "Portable SSD"}, {"revision", "0204"}}}},
        QJsonObject{{"number", 3}, {"bus", "sata"}, {"model", "ST2000DM008-2FR102"}, {"serial", "ZFL0ABCD"},
                    {"firmware", "0001"}, {"sectors", 3907029168.0}, {"pnpDeviceId", kHardDiskPnp},
                    {"smartData", sim::bytesToJson(smartBlock())},
                    {"wmi", QJsonObject{{"failurePredict", false}, {"Partitions", 2}}}},
        QJsonObject{{"number", 4}, {"bus", "sata"}, {"model", "Hidden Disk"}, {"sectors", 1000.0}, {"wmi", false}},
    });
    // Channel 0 plays two parts: it is a device of the AHCI controller and, further down, an IDE
    // controller with disks of its own. Reaching a SATA disk from the AHCI controller thus takes
    // two association queries. Channel 1 is listed as a device alone.
    const QJsonObject channel0{{"DeviceID", kChannel0}, {"Name", "ATA Channel 0"}};
    const QJsonObject channel1{{"DeviceID", kChannel1}, {"Name", "ATA Channel 1"}};
    // An entry in "devices" is either a full entity with its own DeviceID or a reference such as
    // {"drive": 1}, which stands for the disk entity of that drive number. The order of entries
    // matters, because the tests compare the answers as ordered lists.
    root.insert("wmi", QJsonObject{
        {"Win32_IDEController", QJsonArray{
            QJsonObject{{"Name", "Standard SATA AHCI Controller"}, {"DeviceID", kAhci},
                        {"devices", QJsonArray{channel0, channel1}}},
            QJsonObject{{"Name", "ATA Channel 0"}, {"DeviceID", kChannel0},
                        {"devices", QJsonArray{QJsonObject{{"drive", 0}}, QJsonObject{{"drive", 3}}}}},
        }},
        {"Win32_SCSIController", QJsonArray{
            QJsonObject{{"Name", "Standard NVM Express Controller"}, {"DeviceID", kNvmeController},
                        {"devices", QJsonArray{QJsonObject{{"drive", 1}}}}},
            QJsonObject{{"Name", "Microsoft Storage Spaces Controller"}, {"DeviceID", "ROOT\\SPACEPORT\\0000"}},
        }},
        {"Win32_USBController", QJsonArray{
            QJsonObject{{"Name", "USB xHCI Compliant Host Controller"}, {"DeviceID", kXhci},
                        {"devices", QJsonArray{
                            QJsonObject{{"DeviceID", "USB\\ROOT_HUB30\\4&1F5C2C6A&0&0"}, {"Name", "USB Root Hub (USB 3.0)"}},
                            QJsonObject{{"drive", 2}},
                        }}},
        }},
        {"Win32_PnPSignedDriver", QJsonArray{
            QJsonObject{{"DeviceName", "Standard SATA AHCI Controller"}, {"DriverVersion", "10.0.19041.3636"}},
            QJsonObject{{"DeviceName", "AMD-RAID Config Device"}, {"DriverVersion", "9.3.0.221"}},
        }},
        {"Win32_PnPEntity", QJsonArray{
            QJsonObject{{"DeviceID", "ACPI\\PNP0303\\4&1D401FB5&0"}, {"Name", "Standard PS/2 Keyboard"}},
        }},
    });
    // The NVMe controller's id is lower-cased on purpose, so its link properties are found only if
    // ids are compared without regard to case. Current width 2 differs from maximum width 4, which
    // exposes a mix-up of the two. The second device is marked absent and must disappear from a
    // DIGCF_PRESENT list.
    root.insert("setupapi", QJsonObject{{"devices", QJsonArray{
        QJsonObject{{"instanceId", QString::fromLatin1(kNvmeController).toLower()},
                    {"pcie", QJsonObject{{"maxLinkSpeed", 3}, {"maxLinkWidth", 4},
                                         {"currentLinkSpeed", 3}, {"currentLinkWidth", 2}}}},
        QJsonObject{{"instanceId", "PCI\\VEN_10DE&DEV_0AD4\\3&2411E6FE&0&40"}, {"class", "SCSIAdapter"},
                    {"present", false}},
    }}});
    return root;
}

// Turns a VARIANT into text that string lists can compare. A null, an empty value and a type not
// handled here each get their own marker in angle brackets, so a wrong type shows up as a failed
// comparison. An array of VT_I4, for example, gives "<vt 8195>", which is 0x2000 + 3.
QString variantText(const VARIANT &v)
{
    switch (v.vt) {
    case VT_NULL: return QStringLiteral("<null>");
    case VT_EMPTY: return QStringLiteral("<empty>");
    // The length comes from the BSTR's own prefix. A null BSTR counts as empty text in COM, and
    // SysStringLen() gives 0 for it, so the null pointer is never read as a string.
    case VT_BSTR: return QString::fromUtf16(v.bstrVal, int(SysStringLen(v.bstrVal)));
    case VT_I4: return QString::number(v.lVal);
    case VT_I2: return QString::number(v.iVal);
    case VT_UI1: return QString::number(v.bVal);
    // VARIANT_TRUE is -1 and not 1, so the test is for nonzero.
    case VT_BOOL: return v.boolVal ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case VT_ARRAY | VT_UI1: {
        BYTE *data = nullptr;
        // Starting with an upper bound of -1 makes the byte count hi - lo + 1 come out as 0 if the
        // bounds cannot be read. An array with bounds 0 and 2 gives 3 bytes.
        LONG lo = 0, hi = -1;
        SafeArrayGetLBound(v.parray, 1, &lo);
        SafeArrayGetUBound(v.parray, 1, &hi);
        SafeArrayAccessData(v.parray, reinterpret_cast<void **>(&data));
        // This QByteArray constructor copies the bytes, so the result stays valid after the array
        // is unlocked on the next line. The unlock must happen before the VARIANT is cleared,
        // because a locked array refuses to be destroyed.
        const QByteArray bytes(reinterpret_cast<const char *>(data), int(hi - lo + 1));
        SafeArrayUnaccessData(v.parray);
        return QString::fromLatin1(bytes.toHex());
    }
    case VT_ARRAY | VT_BSTR: {
        LONG lo = 0, hi = -1;
        SafeArrayGetLBound(v.parray, 1, &lo);
        SafeArrayGetUBound(v.parray, 1, &hi);
        QStringList items;
        for (LONG i = lo; i <= hi; ++i) {
            BSTR s = nullptr;
            // SafeArrayGetElement() hands out a copy of the string, not the array's own, so the
            // caller has to free it once per element.
            SafeArrayGetElement(v.parray, &i, &s);
            items << QString::fromUtf16(s);
            SysFreeString(s);
        }
        return items.join(QLatin1Char(','));
    }
    default: return QStringLiteral("<vt %1>").arg(v.vt);
    }
}

// The engine's steps: locator, connection, proxy security.
HRESULT connectWmi(const char16_t *nameSpace, IWbemServices **services, LONG flags = WBEM_FLAG_CONNECT_USE_MAX_WAIT)
{
    *services = nullptr;
    // On success the caller owns one reference to *services and must release it. On every failure
    // path *services is null, so a caller may test either the result or the pointer.
    IWbemLocator *locator = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                  reinterpret_cast<LPVOID *>(&locator));
    if (FAILED(hr))
        return hr;
    // The temporary _bstr_t lives until the end of the full statement, which covers the whole
    // call.
    hr = locator->ConnectServer(_bstr_t(nameSpace), nullptr, nullptr, nullptr, flags, nullptr, nullptr, services);
    // The locator is needed only to open the connection. Releasing it before the result is checked
    // serves the success and the failure path with one line.
    locator->Release();
    if (FAILED(hr))
        return hr;
    // The blanket sets authentication and impersonation on this one proxy, so it has to be applied
    // to each new connection before the first query goes through it.
    hr = CoSetProxyBlanket(*services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                           RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    // The connection already exists at this point, so a refused blanket must give it back;
    // otherwise the caller would see a failure code and never release the pointer.
    if (FAILED(hr)) {
        (*services)->Release();
        *services = nullptr;
    }
    return hr;
}

// Runs a query the way the engine does (forward-only, return-immediately,
// one object per fetch with a 10 s timeout) and gives one text per object:
// the asked properties as Name=value joined by '|'.
QStringList runQuery(IWbemServices *services, const QString &query, const QStringList &properties, HRESULT *result)
{
    // *result carries the code of ExecQuery() alone. An error or timeout while fetching ends the
    // loop and returns the rows read so far, so callers that care about completeness compare the
    // rows themselves.
    QStringList rows;
    IEnumWbemClassObject *enumerator = nullptr;
    *result = services->ExecQuery(_bstr_t(u"WQL"), _bstr_t(reinterpret_cast<const WCHAR *>(query.utf16())),
                                  WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, &enumerator);
    if (FAILED(*result))
        return rows;
    for (;;) {
        IWbemClassObject *object = nullptr;
        ULONG returned = 0;
        // The end of the rows is reported as WBEM_S_FALSE, which is a success code, and so is a
        // timeout. Checking FAILED() alone would loop forever or use a null object, hence the
        // second check on the number of objects returned.
        const HRESULT hr = enumerator->Next(10000, 1, &object, &returned);
        if (FAILED(hr) || returned != 1)
            break;
        QStringList values;
        for (const QString &p : properties) {
            VARIANT v;
            VariantInit(&v);
            // A property the object does not have becomes "<missing>", while one that exists
            // without a value becomes "<null>" through variantText(). The expected rows rely on
            // that difference.
            const HRESULT got = object->Get(reinterpret_cast<LPCWSTR>(p.utf16()), 0, &v, nullptr, nullptr);
            values << p + QLatin1Char('=') + (SUCCEEDED(got) ? variantText(v) : QStringLiteral("<missing>"));
            // The VARIANT owns the string or array that Get() put in it, so it is cleared in every
            // round, after its text has been taken.
            VariantClear(&v);
        }
        rows << values.join(QLatin1Char('|'));
        object->Release();
    }
    enumerator->Release();
    return rows;
}

// Opens a connection of its own for each call and closes it again, so the calling thread must have
// COM initialised. The result is the first failure of connecting or else the code of the query;
// the pointer may be left out where the rows alone are checked.
QStringList query(const char16_t *nameSpace, const QString &text, const QStringList &properties,
                  HRESULT *result = nullptr)
{
    IWbemServices *services = nullptr;
    HRESULT hr = connectWmi(nameSpace, &services);
    QStringList rows;
    if (SUCCEEDED(hr)) {
        rows = runQuery(services, text, properties, &hr);
        services->Release();
    }
    if (result)
        *result = hr;
    return rows;
}

// Makes a QString out of a literal so that pieces can be joined with +, which two plain character
// pointers do not allow.
QString q(const char *latin) { return QString::fromUtf8(latin); }

} // namespace

// QtTest runs the slots in the order they are declared, on one thread whose COM initialisation is
// made once at the start and shared by them all. A test that changes the COM count must bring it
// back to 1 before it ends. The machine is different: init() puts the standard one back before
// every test and every data row, so failure switches, plugged drives and the demo machine do not
// carry over.
class TestPlatformWmi : public QObject
{
    Q_OBJECT

private slots:
    // The machine is set here as well because init() first runs after this slot, and the COM calls
    // below should already find it.
    void initTestCase()
    {
        pelorintest::useMachine(threeControllerMachine());
        QCOMPARE(CoInitialize(nullptr), S_OK);
        // Process security is settled by the first call in the process, so a call that happened
        // earlier makes this one too late. Both outcomes leave security set, and both are
        // accepted.
        const HRESULT security = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                                      RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
        QVERIFY(security == S_OK || security == RPC_E_TOO_LATE);
    }
    void cleanupTestCase() { CoUninitialize(); }
    // This runs before each data row as well as before each plain test, which is why a test may
    // replace the machine without restoring it.
    void init() { pelorintest::useMachine(threeControllerMachine()); }

    void queries_data();
    void queries();
    void queryErrors_data();
    void queryErrors();
    void variantTypes_data();
    void variantTypes();
    void pcieControllerLookup();
    void failurePredictionFromDrives();
    void comInitialisationPerThread();
    void securityOncePerProcess();
    void locatorCreation();
    void enumerator();
    void failureSwitches_data();
    void failureSwitches();
    void refusedTextAllocation();
    void bstrAndVariant();
    void hotPlug_data();
    void hotPlug();
    void concurrentQueries();
    void setupApiPcieLink();
    void setupApiErrors();
    void danglingEntries();
    void demoMachine();
};

// A row gives the namespace, the WQL text, the properties to read from each object and the
// expected rows in order. The properties are named separately from the query, so "SELECT *" can be
// checked on a few columns.
void TestPlatformWmi::queries_data()
{
    QTest::addColumn<QString>("nameSpace");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("properties");
    QTest::addColumn<QStringList>("rows");

    const QString cimv2 = QStringLiteral("\\\\.\\root\\cimv2");
    QTest::newRow("signed drivers")
        << cimv2 << q("select DeviceName, DriverVersion from Win32_PnPSignedDriver")
        << QStringList{"DeviceName", "DriverVersion"}
        << QStringList{"DeviceName=Standard SATA AHCI Controller|DriverVersion=10.0.19041.3636",
                       "DeviceName=AMD-RAID Config Device|DriverVersion=9.3.0.221"};
    QTest::newRow("IDE controllers, in file order")
        << cimv2 << q("select Name, DeviceID from Win32_IDEController") << QStringList{"Name", "DeviceID"}
        << QStringList{q("Name=Standard SATA AHCI Controller|DeviceID=") + q(kAhci),
                       q("Name=ATA Channel 0|DeviceID=") + q(kChannel0)};
    // Inside double quotes WQL treats the backslash as an escape, so the doubled ones in this raw
    // string name an id with single ones. The answer stops at the two channels and does not go
    // down to the disks behind them.
    QTest::newRow("IDE controller's channels (escaped id, double quotes)")
        << cimv2
        << q(R"(ASSOCIATORS OF {Win32_IDEController.DeviceID="PCI\\VEN_8086&DEV_A352&SUBSYS_86941043&REV_10\\3&11583659&0&B8"} WHERE AssocClass = Win32_IDEControllerDevice)")
        << QStringList{"DeviceID", "Name"}
        << QStringList{q("DeviceID=") + q(kChannel0) + q("|Name=ATA Channel 0"),
                       q("DeviceID=") + q(kChannel1) + q("|Name=ATA Channel 1")};
    // The second step of the walk: with the channel's id in place of the controller's, the answer
    // is drives 0 and 3 in the order the channel lists them.
    QTest::newRow("IDE channel's disks")
        << cimv2
        << q(R"(ASSOCIATORS OF {Win32_IDEController.DeviceID="PCIIDE\\IDECHANNEL\\4&2617AEAE&0&0"} WHERE AssocClass = Win32_IDEControllerDevice)")
        << QStringList{"Name"} << QStringList{"Name=Kavro KS600 512GB", "Name=ST2000DM008-2FR102"};
    QTest::newRow("key compared without regard to case")
        << cimv2
        << q(R"(ASSOCIATORS OF {Win32_IDEController.DeviceID="pciide\\idechannel\\4&2617aeae&0&0"} WHERE AssocClass = Win32_IDEControllerDevice)")
        << QStringList{"Name"} << QStringList{"Name=Kavro KS600 512GB", "Name=ST2000DM008-2FR102"};
    QTest::newRow("SCSI controllers")
        << cimv2 << q("select Name, DeviceID from Win32_SCSIController") << QStringList{"Name"}
        << QStringList{"Name=Standard NVM Express Controller", "Name=Microsoft Storage Spaces Controller"};
    QTest::newRow("NVMe controller's disk")
        << cimv2
        << q(R"(ASSOCIATORS OF {Win32_SCSIController.DeviceID="PCI\\VEN_1FA7&DEV_5016&SUBSYS_50161FA7&REV_01\\4&2B8E0C17&0&00E8"} WHERE AssocClass = Win32_SCSIControllerDevice)")
        << QStringList{"Name"} << QStringList{"Name=Kavro KN800 1TB"};
    // A controller that exists but has no devices answers with success and no rows. An id that
    // matches no object is an error instead, as queryErrors_data() shows.
    QTest::newRow("SCSI controller without devices")
        << cimv2
        << q(R"(ASSOCIATORS OF {Win32_SCSIController.DeviceID="ROOT\\SPACEPORT\\0000"} WHERE AssocClass = Win32_SCSIControllerDevice)")
        << QStringList{"Name"} << QStringList{};
    QTest::newRow("USB controllers")
        << cimv2 << q("select Name, DeviceID from Win32_USBController") << QStringList{"Name"}
        << QStringList{"Name=USB xHCI Compliant Host Controller"};
    // The bridge in the middle row is not in the machine's device list; it follows from the drive.
    // Vendor 0x152D, product 0x0578 and serial USB0003 give USB\VID_152D&PID_0578\USB0003. The
    // disk's id is built from the inquiry texts, upper-cased and with the blank in "Portable SSD"
    // turned into an underscore.
    QTest::newRow("USB devices: the bridge the drive names before its mass-storage disk")
        << cimv2
        << q(R"(ASSOCIATORS OF {Win32_USBController.DeviceID="PCI\\VEN_8086&DEV_A36D&SUBSYS_86941043&REV_10\\3&11583659&0&A0"} WHERE AssocClass = Win32_USBControllerDevice)")
        << QStringList{"DeviceID", "Name"}
        << QStringList{R"(DeviceID=USB\ROOT_HUB30\4&1F5C2C6A&0&0|Name=USB Root Hub (USB 3.0))",
                       R"(DeviceID=USB\VID_152D&PID_0578\USB0003|Name=USB Mass Storage Device)",
                       R"(DeviceID=USBSTOR\DISK&VEN_KAVRO&PROD_PORTABLE_SSD&REV_0204\USB0003&0|Name=Kavro Portable SSD USB Device)"};
    // The USB disk shows what its enclosure reports: the model is made from the inquiry vendor and
    // product, and the firmware is 0204 from the inquiry, not the drive's own K0.9. SATA drives
    // appear with interface type IDE and the NVMe drive with SCSI.
    QTest::newRow("disk drives follow from the drives; a hidden one is absent")
        << cimv2 << q("SELECT * FROM Win32_DiskDrive")
        << QStringList{"DeviceID", "Index", "Model", "InterfaceType", "MediaType", "FirmwareRevision", "SerialNumber"}
        << QStringList{R"(DeviceID=\\.\PHYSICALDRIVE0|Index=0|Model=Kavro KS600 512GB|InterfaceType=IDE|MediaType=Fixed hard disk media|FirmwareRevision=K1.0.3|SerialNumber=KV0001)",
                       R"(DeviceID=\\.\PHYSICALDRIVE1|Index=1|Model=Kavro KN800 1TB|InterfaceType=SCSI|MediaType=Fixed hard disk media|FirmwareRevision=N2.1|SerialNumber=KN0002)",
                       R"(DeviceID=\\.\PHYSICALDRIVE2|Index=2|Model=Kavro Portable SSD USB Device|InterfaceType=USB|MediaType=External hard disk media|FirmwareRevision=0204|SerialNumber=USB0003)",
                       R"(DeviceID=\\.\PHYSICALDRIVE3|Index=3|Model=ST2000DM008-2FR102|InterfaceType=IDE|MediaType=Fixed hard disk media|FirmwareRevision=0001|SerialNumber=ZFL0ABCD)"};
    // The size is rounded down to whole cylinders of 255 heads and 63 sectors, that is 16065
    // sectors. 3907029168 sectors hold 243201 full cylinders with 5103 sectors left over, and
    // 243201 * 16065 * 512 = 2000396321280. The id and the partition count are the ones given for
    // drive 3.
    QTest::newRow("disk size in whole cylinders, SCSI address, given overrides")
        << cimv2 << q("SELECT Size, SCSIPort, SCSITargetId, SCSIBus, PNPDeviceID, Partitions FROM Win32_DiskDrive WHERE Index = 3")
        << QStringList{"Size", "SCSIPort", "SCSITargetId", "SCSIBus", "PNPDeviceID", "Partitions"}
        << QStringList{q("Size=2000396321280|SCSIPort=0|SCSITargetId=0|SCSIBus=0|PNPDeviceID=") + q(kHardDiskPnp)
                       + q("|Partitions=2")};
    // The raw text has four backslashes, a dot and two more, which WQL reads as
    // \\.\physicaldrive1. The stored id is in capitals, so the row also covers a comparison
    // without regard to case.
    QTest::newRow("WHERE with an escaped text")
        << cimv2 << q(R"(SELECT Model FROM Win32_DiskDrive WHERE DeviceID = '\\\\.\\physicaldrive1')")
        << QStringList{"Model"} << QStringList{"Model=Kavro KN800 1TB"};
    // The interface type alone would leave drives 0 and 3; the index condition then picks drive 3.
    // Text, boolean and number conditions are mixed in one clause.
    QTest::newRow("WHERE with two conditions")
        << cimv2 << q(R"(SELECT Model FROM Win32_DiskDrive WHERE InterfaceType = "IDE" AND MediaLoaded = TRUE AND Index = 3)")
        << QStringList{"Model"} << QStringList{"Model=ST2000DM008-2FR102"};
    QTest::newRow("WHERE matching nothing")
        << cimv2 << q("SELECT Model FROM Win32_DiskDrive WHERE Index = 9") << QStringList{"Model"} << QStringList{};
    QTest::newRow("keywords and names in any case")
        << cimv2 << q("select name FROM win32_idecontroller where NAME = 'ata channel 0'") << QStringList{"Name"}
        << QStringList{"Name=ATA Channel 0"};
    QTest::newRow("BIOS through root\\CIMV2")
        << q("root\\CIMV2") << q("Select * FROM Win32_BIOS") << QStringList{"Version", "Manufacturer", "BIOSVersion"}
        << QStringList{"Version=ALASKA - 1072009|Manufacturer=American Megatrends Inc.|BIOSVersion=ALASKA - 1072009,1601"};
    // Besides the given keyboard, the list holds the four visible disks, the USB bridge and then
    // the devices named under the controllers. That makes nine entities, a number enumerator()
    // depends on when it counts objects.
    QTest::newRow("given entities come before the disks' own")
        << cimv2 << q("SELECT Name FROM Win32_PnPEntity") << QStringList{"Name"}
        << QStringList{"Name=Standard PS/2 Keyboard", "Name=Kavro KS600 512GB", "Name=Kavro KN800 1TB",
                       "Name=Kavro Portable SSD USB Device", "Name=ST2000DM008-2FR102", "Name=USB Mass Storage Device",
                       "Name=ATA Channel 0", "Name=ATA Channel 1", "Name=USB Root Hub (USB 3.0)"};
    // The class is known and simply has no rows, so the query succeeds. A class that is not known
    // fails with WBEM_E_INVALID_CLASS.
    QTest::newRow("class without rows")
        << cimv2 << q("SELECT * FROM Win32_BaseBoard") << QStringList{"Product"} << QStringList{};
}

void TestPlatformWmi::queries()
{
    QFETCH(QString, nameSpace);
    QFETCH(QString, text);
    QFETCH(QStringList, properties);
    QFETCH(QStringList, rows);
    // Starts as a failure, so the check below passes only if query() has stored a success code.
    HRESULT hr = E_FAIL;
    const QStringList got = query(reinterpret_cast<const char16_t *>(nameSpace.utf16()), text, properties, &hr);
    QCOMPARE(hr, WBEM_S_NO_ERROR);
    QCOMPARE(got, rows);
}

// The rows keep three kinds of failure apart: text that does not parse or names an unknown
// property is an invalid query, a class the namespace does not hold is an invalid class, and a
// well-formed path to an object that does not exist is not found.
void TestPlatformWmi::queryErrors_data()
{
    QTest::addColumn<QString>("nameSpace");
    QTest::addColumn<QString>("text");
    QTest::addColumn<HRESULT>("result");

    const QString cimv2 = QStringLiteral("\\\\.\\root\\cimv2");
    QTest::newRow("unknown property") << cimv2 << q("SELECT Bogus FROM Win32_BIOS") << WBEM_E_INVALID_QUERY;
    QTest::newRow("unknown WHERE property") << cimv2 << q("SELECT * FROM Win32_BIOS WHERE Bogus = 1")
                                            << WBEM_E_INVALID_QUERY;
    QTest::newRow("unknown class") << cimv2 << q("SELECT * FROM Win32_Nothing") << WBEM_E_INVALID_CLASS;
    // The failure prediction classes live in root\WMI and the hardware classes in root\cimv2. This
    // row and the next ask each namespace for a class of the other.
    QTest::newRow("class of the other namespace") << cimv2 << q("SELECT * FROM MSStorageDriver_FailurePredictData")
                                                  << WBEM_E_INVALID_CLASS;
    QTest::newRow("BIOS in root\\WMI") << q("\\\\.\\root\\WMI") << q("Select * FROM Win32_BIOS") << WBEM_E_INVALID_CLASS;
    QTest::newRow("not a query") << cimv2 << q("DELETE FROM Win32_BIOS") << WBEM_E_INVALID_QUERY;
    QTest::newRow("missing FROM") << cimv2 << q("SELECT Name Win32_BIOS") << WBEM_E_INVALID_QUERY;
    QTest::newRow("unterminated text") << cimv2 << q("SELECT * FROM Win32_BIOS WHERE Name = 'x") << WBEM_E_INVALID_QUERY;
    QTest::newRow("unterminated path") << cimv2 << q("ASSOCIATORS OF {Win32_DiskDrive.DeviceID='x'") << WBEM_E_INVALID_QUERY;
    // The disk in the path exists, so the unknown keyword after WHERE is the one thing that can
    // make the query fail.
    QTest::newRow("unknown associator keyword")
        << cimv2 << q("ASSOCIATORS OF {Win32_DiskDrive.DeviceID='\\\\.\\PHYSICALDRIVE0'} WHERE Bogus = X")
        << WBEM_E_INVALID_QUERY;
    QTest::newRow("object that does not exist")
        << cimv2 << q("ASSOCIATORS OF {Win32_DiskDrive.DeviceID='\\\\.\\PhysicalDrive9'} WHERE ResultClass=Win32_PnPEntity")
        << WBEM_E_NOT_FOUND;
    // Drive 4 is in the machine but hidden from WMI, so its path must fail in the same way as that
    // of drive 9, which does not exist at all.
    QTest::newRow("hidden drive does not exist")
        << cimv2 << q("ASSOCIATORS OF {Win32_DiskDrive.DeviceID='\\\\.\\PhysicalDrive4'} WHERE ResultClass=Win32_PnPEntity")
        << WBEM_E_NOT_FOUND;
}

void TestPlatformWmi::queryErrors()
{
    QFETCH(QString, nameSpace);
    QFETCH(QString, text);
    QFETCH(HRESULT, result);
    // Starts as a success, the reverse of queries(), because a failure code is what has to be
    // stored here.
    HRESULT hr = S_OK;
    // With an empty property list each object would still add one empty text to the rows, so the
    // emptiness check below does notice an unexpected object.
    const QStringList rows = query(reinterpret_cast<const char16_t *>(nameSpace.utf16()), text, {}, &hr);
    QCOMPARE(hr, result);
    QVERIFY(rows.isEmpty());
}

// Each row pairs the type of the VARIANT with the CIM type reported beside it, because the two
// often differ. WMI passes a uint64 as text and puts uint16 and uint32 values in a VT_I4, and code
// that reads the wrong union member would get garbage.
void TestPlatformWmi::variantTypes_data()
{
    QTest::addColumn<QString>("nameSpace");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("property");
    QTest::addColumn<int>("vt");
    QTest::addColumn<int>("cimType");

    const QString cimv2 = QStringLiteral("\\\\.\\root\\cimv2");
    const QString disk0 = q("SELECT * FROM Win32_DiskDrive WHERE Index = 0");
    QTest::newRow("uint64 size as text") << cimv2 << disk0 << "Size" << int(VT_BSTR) << int(CIM_UINT64);
    QTest::newRow("uint16 port as I4") << cimv2 << disk0 << "SCSIPort" << int(VT_I4) << int(CIM_UINT16);
    QTest::newRow("uint32 index as I4") << cimv2 << disk0 << "Index" << int(VT_I4) << int(CIM_UINT32);
    QTest::newRow("string") << cimv2 << disk0 << "Model" << int(VT_BSTR) << int(CIM_STRING);
    QTest::newRow("boolean") << cimv2 << disk0 << "MediaLoaded" << int(VT_BOOL) << int(CIM_BOOLEAN);
    // A property without a value still reports its declared CIM type, although the VARIANT itself
    // is VT_NULL.
    QTest::newRow("property without value") << cimv2 << disk0 << "Signature" << int(VT_NULL) << int(CIM_UINT32);
    QTest::newRow("uint16 array") << cimv2 << disk0 << "Capabilities" << int(VT_ARRAY | VT_I4)
                                  << int(CIM_UINT16 | CIM_FLAG_ARRAY);
    // __CLASS is a system property that WMI adds to the objects; it is not a column of the class.
    QTest::newRow("class name") << cimv2 << disk0 << "__CLASS" << int(VT_BSTR) << int(CIM_STRING);
    QTest::newRow("failure data bytes") << q("\\\\.\\root\\WMI") << q("SELECT * FROM MSStorageDriver_FailurePredictData")
                                        << "VendorSpecific" << int(VT_ARRAY | VT_UI1) << int(CIM_UINT8 | CIM_FLAG_ARRAY);
    QTest::newRow("failure data active") << q("\\\\.\\root\\WMI") << q("SELECT * FROM MSStorageDriver_FailurePredictData")
                                         << "Active" << int(VT_BOOL) << int(CIM_BOOLEAN);
    QTest::newRow("string array") << cimv2 << q("SELECT * FROM Win32_BIOS") << "BIOSVersion"
                                  << int(VT_ARRAY | VT_BSTR) << int(CIM_STRING | CIM_FLAG_ARRAY);
}

// The COM calls are written out here instead of going through runQuery(), which turns values into
// text and drops the CIM type.
void TestPlatformWmi::variantTypes()
{
    QFETCH(QString, nameSpace);
    QFETCH(QString, text);
    QFETCH(QString, property);
    QFETCH(int, vt);
    QFETCH(int, cimType);

    IWbemServices *services = nullptr;
    QCOMPARE(connectWmi(reinterpret_cast<const char16_t *>(nameSpace.utf16()), &services), S_OK);
    IEnumWbemClassObject *e = nullptr;
    QCOMPARE(services->ExecQuery(_bstr_t("WQL"), _bstr_t(reinterpret_cast<const WCHAR *>(text.utf16())),
                                 WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, &e),
             WBEM_S_NO_ERROR);
    IWbemClassObject *o = nullptr;
    ULONG n = 0;
    QCOMPARE(e->Next(WBEM_INFINITE, 1, &o, &n), WBEM_S_NO_ERROR);
    QCOMPARE(n, 1u);
    VARIANT v;
    VariantInit(&v);
    // -1 is none of the expected CIM types, so a call that leaves the type unset fails the
    // comparison.
    CIMTYPE type = -1;
    QCOMPARE(o->Get(reinterpret_cast<LPCWSTR>(property.utf16()), 0, &v, &type, nullptr), WBEM_S_NO_ERROR);
    QCOMPARE(int(v.vt), vt);
    QCOMPARE(int(type), cimType);
    // The arrays are expected to start at index 0. The lower bound is preset to -1, so it has to
    // be written by the call.
    if (v.vt & VT_ARRAY) {
        LONG lo = -1;
        QCOMPARE(SafeArrayGetLBound(v.parray, 1, &lo), S_OK);
        QCOMPARE(lo, 0);
    }
    // VariantClear() frees the content and sets the type back to VT_EMPTY, which is what lets the
    // same VARIANT be passed to Get() again below.
    QCOMPARE(VariantClear(&v), S_OK);
    QCOMPARE(int(v.vt), int(VT_EMPTY));
    // No such property, and a name that is no name.
    QCOMPARE(o->Get(u"NoSuchProperty", 0, &v, nullptr, nullptr), WBEM_E_NOT_FOUND);
    QCOMPARE(o->Get(nullptr, 0, &v, nullptr, nullptr), WBEM_E_INVALID_PARAMETER);
    o->Release();
    e->Release();
    services->Release();
}

// The two hops from a drive number to the device instance id of its
// controller, with the texts the engine builds.
void TestPlatformWmi::pcieControllerLookup()
{
    // One connection is kept for all four queries, since each hop needs the id returned by the one
    // before.
    IWbemServices *services = nullptr;
    QCOMPARE(connectWmi(u"\\\\.\\root\\cimv2", &services), S_OK);
    HRESULT hr = E_FAIL;
    // The path is in single quotes with its backslashes not doubled, unlike the double-quoted
    // paths in queries_data(). This spelling has to be accepted as well.
    const QStringList entities = runQuery(
        services, q(R"(ASSOCIATORS OF {Win32_DiskDrive.DeviceID='\\.\PhysicalDrive1'} WHERE ResultClass=Win32_PnPEntity)"),
        {"DeviceID"}, &hr);
    QCOMPARE(hr, WBEM_S_NO_ERROR);
    QCOMPARE(entities.size(), 1);
    // A row reads "DeviceID=" followed by the id, so cutting off the first 9 characters leaves the
    // bare id. Later code writes the same offset as mid(9).
    const QString entity = entities.first().mid(int(qstrlen("DeviceID=")));
    // Drive 1 has no given id, so one is derived: NVME stands as the vendor, and the model's
    // blanks become underscores. The part after the last backslash is left unchecked.
    QVERIFY2(entity.startsWith(q(R"(SCSI\DISK&VEN_NVME&PROD_KAVRO_KN800_1TB\)")), qPrintable(entity));
    // The entity's id goes into the next query as it came, in single quotes.
    const QStringList controllers = runQuery(
        services, q("ASSOCIATORS OF {Win32_PnPEntity.DeviceID='") + entity + q("'} WHERE AssocClass=Win32_SCSIControllerDevice"),
        {"DeviceID", "Name"}, &hr);
    QCOMPARE(hr, WBEM_S_NO_ERROR);
    QCOMPARE(controllers, QStringList{q("DeviceID=") + q(kNvmeController) + q("|Name=Standard NVM Express Controller")});
    // A SATA disk hangs on no SCSI controller.
    const QStringList sata = runQuery(
        services, q(R"(ASSOCIATORS OF {Win32_DiskDrive.DeviceID='\\.\PhysicalDrive0'} WHERE ResultClass=Win32_PnPEntity)"),
        {"DeviceID"}, &hr);
    QCOMPARE(sata.size(), 1);
    // The entity exists but belongs to an IDE channel, so the association query succeeds and
    // returns nothing. A caller has to treat no rows as an ordinary answer here.
    const QStringList none = runQuery(
        services, q("ASSOCIATORS OF {Win32_PnPEntity.DeviceID='") + sata.first().mid(9) + q("'} WHERE AssocClass=Win32_SCSIControllerDevice"),
        {"DeviceID"}, &hr);
    QCOMPARE(hr, WBEM_S_NO_ERROR);
    QVERIFY(none.isEmpty());
    services->Release();
}

void TestPlatformWmi::failurePredictionFromDrives()
{
    HRESULT hr = E_FAIL;
    // The plug-and-play id is read from root\cimv2 first, because it is the key that ties a row in
    // root\WMI to a disk. The failure classes give an instance name and no drive number.
    const QStringList disks = query(u"\\\\.\\root\\cimv2", q("SELECT PNPDeviceID FROM Win32_DiskDrive WHERE Index = 0"),
                                    {"PNPDeviceID"}, &hr);
    QCOMPARE(disks.size(), 1);
    const QString pnp = disks.first().mid(int(qstrlen("PNPDeviceID=")));
    const QStringList rows = query(u"\\\\.\\root\\WMI", q("SELECT * FROM MSStorageDriver_FailurePredictData"),
                                   {"InstanceName", "VendorSpecific"}, &hr);
    QCOMPARE(hr, WBEM_S_NO_ERROR);
    // Only the SATA disk: the hard disk is switched off, NVMe and USB disks
    // have no failure prediction.
    QCOMPARE(rows.size(), 1);
    // The fields come in the order in which the properties were asked for: the instance name
    // first, then the data bytes as hex.
    const QStringList fields = rows.first().split(QLatin1Char('|'));
    const QString instance = fields[0].mid(int(qstrlen("InstanceName=")));
    // The driver spells the id in mixed case; upper-cased it begins with
    // the disk's plug-and-play id.
    QVERIFY2(instance != instance.toUpper(), qPrintable(instance));
    // The match is by prefix because an instance name may go on after the disk's id. Comparing for
    // equality would be too strict.
    QVERIFY2(instance.toUpper().startsWith(pnp), qPrintable(instance + " / " + pnp));
    QCOMPARE(fields[1], q("VendorSpecific=") + QString::fromLatin1(smartBlock().toHex()));

    // The threshold class must apply the same choice of drives as the data class, so one row with
    // the SATA disk's table is the whole answer.
    const QStringList thresholds = query(u"\\\\.\\root\\WMI", q("SELECT VendorSpecific FROM MSStorageDriver_FailurePredictThresholds"),
                                         {"VendorSpecific"}, &hr);
    QCOMPARE(thresholds, QStringList{q("VendorSpecific=") + QString::fromLatin1(thresholdBlock().toHex())});
}

void TestPlatformWmi::comInitialisationPerThread()
{
    // The count belongs to the calling thread, and the single initialisation from initTestCase()
    // is where it starts.
    QCOMPARE(sim::comInitCount(), 1);
    // A repeated initialisation with the same model returns S_FALSE but still counts and needs its
    // own CoUninitialize(). The attempt with another model fails and does not count, so the count
    // goes to 2 and not 3, and one uninitialisation brings it back to 1.
    QCOMPARE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    QCOMPARE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    QCOMPARE(sim::comInitCount(), 2);
    CoUninitialize();
    QCOMPARE(sim::comInitCount(), 1);

    // The other thread only records its results. A failing QCOMPARE leaves just the function it
    // stands in, so inside the lambda it would not end the test; the checks are made here after
    // the thread has finished.
    std::atomic<int> otherBefore{-1}, otherAfter{-1};
    std::atomic<HRESULT> otherCreate{S_OK}, otherInit{E_FAIL};
    QThread *t = QThread::create([&] {
        otherBefore = sim::comInitCount();
        IWbemLocator *l = nullptr;
        // The call comes before this thread's initialisation on purpose. The test thread has COM
        // ready, yet that must not help another thread.
        otherCreate = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                       reinterpret_cast<LPVOID *>(&l));
        otherInit = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        otherAfter = sim::comInitCount();
        CoUninitialize();
    });
    t->start();
    QVERIFY(t->wait(10000));
    delete t;
    QCOMPARE(otherBefore.load(), 0);
    QCOMPARE(otherCreate.load(), CO_E_NOTINITIALIZED);
    QCOMPARE(otherInit.load(), S_OK);
    QCOMPARE(otherAfter.load(), 1);
    QCOMPARE(sim::comInitCount(), 1);
    // More uninitialisations than initialisations do no harm.
    CoUninitialize();
    CoUninitialize();
    QCOMPARE(sim::comInitCount(), 0);
    // Later tests and cleanupTestCase() count on this thread being initialised once, so the
    // initialisation is put back.
    QCOMPARE(CoInitialize(nullptr), S_OK);
}

void TestPlatformWmi::securityOncePerProcess()
{
    // initTestCase() has already settled security for the process, so without this reset the first
    // call below would be too late as well.
    sim::resetComSecurityForTests();
    QCOMPARE(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                  RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr),
             S_OK);
    QCOMPARE(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                  RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr),
             RPC_E_TOO_LATE);
    // Starts as S_OK, so the check proves that the second thread was refused. A fresh COM
    // initialisation of its own does not give a thread another chance at security.
    std::atomic<HRESULT> other{S_OK};
    QThread *t = QThread::create([&] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        other = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                     RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
        CoUninitialize();
    });
    t->start();
    QVERIFY(t->wait(10000));
    delete t;
    QCOMPARE(other.load(), RPC_E_TOO_LATE);
}

void TestPlatformWmi::locatorCreation()
{
    IUnknown *unknown = nullptr;
    QCOMPARE(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                              reinterpret_cast<LPVOID *>(&unknown)),
             S_OK);
    IWbemLocator *locator = nullptr;
    QCOMPARE(unknown->QueryInterface(IID_IWbemLocator, reinterpret_cast<void **>(&locator)), S_OK);
    // The pointer starts as a value other than null, to show that a refused QueryInterface() sets
    // it to null and does not leave the old value behind.
    void *services = reinterpret_cast<void *>(1);
    QCOMPARE(unknown->QueryInterface(IID_IWbemServices, &services), E_NOINTERFACE);
    QVERIFY(!services);
    // Both pointers refer to one object: creation gave the first reference and QueryInterface()
    // the second. The counts therefore go from 2 to 1 and then to 0.
    QCOMPARE(unknown->Release(), 1u);
    QCOMPARE(locator->Release(), 0u);

    void *p = reinterpret_cast<void *>(1);
    // An interface id passed as the class id names no registered class. The call after it has the
    // right class and a wrong interface, and the two mistakes must give different codes.
    QCOMPARE(CoCreateInstance(IID_IWbemServices, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator, &p),
             REGDB_E_CLASSNOTREG);
    QVERIFY(!p);
    QCOMPARE(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemClassObject, &p),
             E_NOINTERFACE);

    QCOMPARE(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                              reinterpret_cast<LPVOID *>(&locator)),
             S_OK);
    IWbemServices *s = nullptr;
    QCOMPARE(locator->ConnectServer(_bstr_t(u"\\\\.\\root\\nowhere"), nullptr, nullptr, nullptr, 0, nullptr, nullptr, &s),
             WBEM_E_INVALID_NAMESPACE);
    // The service is local, so a path that names another computer is refused as an unknown
    // namespace.
    QCOMPARE(locator->ConnectServer(_bstr_t(u"\\\\server\\root\\cimv2"), nullptr, nullptr, nullptr, 0, nullptr, nullptr, &s),
             WBEM_E_INVALID_NAMESPACE);
    // WMI does not accept a user name for a connection to the local machine, even when the
    // namespace is valid.
    QCOMPARE(locator->ConnectServer(_bstr_t(u"root\\cimv2"), _bstr_t(u"user"), nullptr, nullptr, 0, nullptr, nullptr, &s),
             WBEM_E_LOCAL_CREDENTIALS);
    QCOMPARE(locator->ConnectServer(_bstr_t(u"root\\cimv2"), nullptr, nullptr, nullptr, 0x1000, nullptr, nullptr, &s),
             WBEM_E_INVALID_PARAMETER);
    // One check covers the four refused connections above, none of which may store a pointer.
    QVERIFY(!s);
    // Forward slashes are accepted as separators in a namespace path, in the same way as
    // backslashes.
    QCOMPARE(locator->ConnectServer(_bstr_t(u"//./root/cimv2"), nullptr, nullptr, nullptr, 0, nullptr, nullptr, &s),
             WBEM_S_NO_ERROR);
    IEnumWbemClassObject *e = nullptr;
    // WQL is the query language WMI expects, so another name is refused although the query text
    // itself is valid. The next call gets the language right and is refused for its flags.
    QCOMPARE(s->ExecQuery(_bstr_t(u"SQL"), _bstr_t(u"SELECT * FROM Win32_BIOS"), 0, nullptr, &e),
             WBEM_E_INVALID_QUERY_TYPE);
    QCOMPARE(s->ExecQuery(_bstr_t(u"WQL"), _bstr_t(u"SELECT * FROM Win32_BIOS"), 0x40000000, nullptr, &e),
             WBEM_E_INVALID_PARAMETER);
    QVERIFY(!e);
    s->Release();
    locator->Release();
}

void TestPlatformWmi::enumerator()
{
    IWbemServices *s = nullptr;
    QCOMPARE(connectWmi(u"root\\cimv2", &s), S_OK);
    IEnumWbemClassObject *e = nullptr;
    QCOMPARE(s->ExecQuery(_bstr_t(u"WQL"), _bstr_t(u"SELECT Name FROM Win32_PnPEntity"), WBEM_FLAG_RETURN_IMMEDIATELY,
                          nullptr, &e),
             WBEM_S_NO_ERROR);
    // The array has room for four objects, the largest number requested below. Each object handed
    // out carries a reference that the test must release.
    IWbemClassObject *objects[4] = {};
    ULONG n = 0;
    QCOMPARE(e->Next(0, 4, objects, &n), WBEM_S_NO_ERROR);
    QCOMPARE(n, 4u);
    for (IWbemClassObject *o : objects)
        o->Release();
    // Four objects were read and four are skipped, so eight of the nine entities are used up and
    // the next request for four can deliver just one.
    QCOMPARE(e->Skip(WBEM_INFINITE, 4), WBEM_S_NO_ERROR);
    // WBEM_S_FALSE means that fewer objects came than were asked for, not that none came. The
    // count tells how many entries of the array are valid, and only those may be released.
    QCOMPARE(e->Next(WBEM_INFINITE, 4, objects, &n), WBEM_S_FALSE); // nine in all
    QCOMPARE(n, 1u);
    objects[0]->Release();
    QCOMPARE(e->Next(WBEM_INFINITE, 1, objects, &n), WBEM_S_FALSE);
    QCOMPARE(n, 0u);
    // WBEM_INFINITE is -1, the one negative timeout with a meaning. Other negative values are
    // refused.
    QCOMPARE(e->Next(-5, 1, objects, &n), WBEM_E_INVALID_PARAMETER);
    QCOMPARE(e->Next(0, 1, nullptr, &n), WBEM_E_INVALID_PARAMETER);
    // Without forward-only the enumeration can start over.
    QCOMPARE(e->Reset(), WBEM_S_NO_ERROR);
    QCOMPARE(e->Next(0, 1, objects, &n), WBEM_S_NO_ERROR);
    objects[0]->Release();
    e->Release();

    QCOMPARE(s->ExecQuery(_bstr_t(u"WQL"), _bstr_t(u"SELECT Name FROM Win32_PnPEntity"),
                          WBEM_FLAG_RETURN_IMMEDIATELY | WBEM_FLAG_FORWARD_ONLY, nullptr, &e),
             WBEM_S_NO_ERROR);
    // A forward-only enumeration need not keep the objects it has delivered, so it cannot go back.
    // It accepts this restriction from the start through its flag.
    QCOMPARE(e->Reset(), WBEM_E_INVALID_OPERATION);
    e->Release();

    // A projection holds only what was selected.
    QCOMPARE(s->ExecQuery(_bstr_t(u"WQL"), _bstr_t(u"SELECT Name FROM Win32_DiskDrive"), 0, nullptr, &e), WBEM_S_NO_ERROR);
    QCOMPARE(e->Next(0, 1, objects, &n), WBEM_S_NO_ERROR);
    VARIANT v;
    VariantInit(&v);
    QCOMPARE(objects[0]->Get(u"Name", 0, &v, nullptr, nullptr), WBEM_S_NO_ERROR);
    VariantClear(&v);
    // Win32_DiskDrive does have a Model, and queries_data() reads it. It is not found here because
    // the query asked for Name alone.
    QCOMPARE(objects[0]->Get(u"Model", 0, &v, nullptr, nullptr), WBEM_E_NOT_FOUND);
    // The second argument of Get() is reserved and has to be 0.
    QCOMPARE(objects[0]->Get(u"Name", 1, &v, nullptr, nullptr), WBEM_E_INVALID_PARAMETER);
    objects[0]->Release();
    e->Release();
    s->Release();
}

// The JSON object goes under "failures", "wmi" in the machine. A switch set to true makes its step
// fail with that step's usual code, while a number or a text gives the code itself. An empty
// failingStep means that the whole sequence must succeed.
void TestPlatformWmi::failureSwitches_data()
{
    QTest::addColumn<QJsonObject>("failures");
    QTest::addColumn<QString>("nameSpace");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("failingStep");
    QTest::addColumn<HRESULT>("result");

    const QString cimv2 = QStringLiteral("\\\\.\\root\\cimv2");
    const QString ide = q("select Name, DeviceID from Win32_IDEController");
    QTest::newRow("none") << QJsonObject() << cimv2 << ide << QString() << S_OK;
    QTest::newRow("COM initialisation") << QJsonObject{{"coInitialize", true}} << cimv2 << ide << "CoInitialize"
                                        << E_OUTOFMEMORY;
    QTest::newRow("COM security") << QJsonObject{{"coInitializeSecurity", true}} << cimv2 << ide
                                  << "CoInitializeSecurity" << E_ACCESSDENIED;
    QTest::newRow("locator") << QJsonObject{{"locator", true}} << cimv2 << ide << "CoCreateInstance"
                             << REGDB_E_CLASSNOTREG;
    QTest::newRow("connect, code as text") << QJsonObject{{"connect", "0x8004100E"}} << cimv2 << ide << "ConnectServer"
                                           << WBEM_E_INVALID_NAMESPACE;
    // An object as the value limits the switch to the namespaces it names, so the connection to
    // root\cimv2 still works.
    QTest::newRow("connect to root\\WMI only, other namespace")
        << QJsonObject{{"connect", QJsonObject{{"\\\\.\\root\\WMI", true}}}} << cimv2 << ide << QString() << S_OK;
    // The switch is written "root\wmi" and the connection asks for \\.\root\WMI. The local prefix
    // and the case must not matter when the two are matched.
    QTest::newRow("connect to root\\WMI only")
        << QJsonObject{{"connect", QJsonObject{{"root\\wmi", true}}}} << q("\\\\.\\root\\WMI")
        << q("SELECT * FROM MSStorageDriver_FailurePredictData") << "ConnectServer" << WBEM_E_FAILED;
    // JSON has no hex numbers, so a code can also be given as the signed value of the HRESULT:
    // -2147024891 is 0x80070005, which is E_ACCESSDENIED.
    QTest::newRow("proxy blanket, code as signed number")
        << QJsonObject{{"proxyBlanket", -2147024891.0}} << cimv2 << ide << "CoSetProxyBlanket" << E_ACCESSDENIED;
    // A key that is a class name hits the queries on that class. The row after it shows that a
    // query on another class goes through with the same switch set.
    QTest::newRow("query by class") << QJsonObject{{"queries", QJsonObject{{"Win32_IDEController", true}}}} << cimv2
                                    << ide << "ExecQuery" << WBEM_E_FAILED;
    QTest::newRow("query by class, other class")
        << QJsonObject{{"queries", QJsonObject{{"Win32_IDEController", true}}}} << cimv2
        << q("select Name, DeviceID from Win32_USBController") << QString() << S_OK;
    QTest::newRow("query by text, blanks and case aside")
        << QJsonObject{{"queries", QJsonObject{{"SELECT name,  deviceid FROM win32_idecontroller", "0x80041003"}}}}
        << cimv2 << q("select Name,  DeviceID from Win32_IDEController") << "ExecQuery" << WBEM_E_ACCESS_DENIED;
    // Both false and 0 leave a step working, so an entry can stay in the file while it is turned
    // off.
    QTest::newRow("switch off") << QJsonObject{{"locator", false}, {"connect", 0}} << cimv2 << ide << QString() << S_OK;
}

void TestPlatformWmi::failureSwitches()
{
    QFETCH(QJsonObject, failures);
    QFETCH(QString, nameSpace);
    QFETCH(QString, text);
    QFETCH(QString, failingStep);
    QFETCH(HRESULT, result);

    QJsonObject root = threeControllerMachine();
    root.insert("failures", QJsonObject{{"wmi", failures}});
    pelorintest::useMachine(root);
    // The sequence under test includes CoInitializeSecurity(). Without the reset it would be
    // refused as too late, and that would be recorded as the failing step in place of the expected
    // one.
    sim::resetComSecurityForTests();

    // The enumeration's sequence on a thread of its own, so that its COM
    // initialisation starts from nothing.
    QString failed;
    HRESULT hr = S_OK;
    QThread *t = QThread::create([&] {
        // Keeps the name and code of the first failure and tells the caller whether to go on.
        // Success codes other than S_OK count as success as well.
        auto step = [&](const char *name, HRESULT r) {
            if (FAILED(r) && failed.isEmpty()) {
                failed = QLatin1String(name);
                hr = r;
            }
            return SUCCEEDED(r);
        };
        // A failed CoInitialize() must not be balanced by CoUninitialize(), so the thread leaves
        // here without reaching the cleanup.
        if (!step("CoInitialize", CoInitialize(nullptr)))
            return;
        IWbemLocator *locator = nullptr;
        IWbemServices *services = nullptr;
        IEnumWbemClassObject *e = nullptr;
        // The order is fixed because each step uses the pointer made by the one before. The &&
        // chain stops at the first failure, so a null locator or connection is never called.
        if (step("CoInitializeSecurity",
                 CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                      RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr))
            && step("CoCreateInstance", CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER,
                                                         IID_IWbemLocator, reinterpret_cast<LPVOID *>(&locator)))
            && step("ConnectServer",
                    locator->ConnectServer(_bstr_t(reinterpret_cast<const WCHAR *>(nameSpace.utf16())), nullptr,
                                           nullptr, nullptr, 0, nullptr, nullptr, &services))
            && step("CoSetProxyBlanket",
                    CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                                      RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE))
            && step("ExecQuery", services->ExecQuery(_bstr_t(u"WQL"), _bstr_t(reinterpret_cast<const WCHAR *>(text.utf16())),
                                                     WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, &e))) {
            e->Release();
        }
        // The pointers started as null and are set only by steps that were reached, so the tests
        // tell what there is to release. The releases come before CoUninitialize(), because COM
        // pointers must not be used after it.
        if (services)
            services->Release();
        if (locator)
            locator->Release();
        CoUninitialize();
    });
    t->start();
    // The thread writes the plain variables failed and hr through references. Waiting for its end
    // makes them ready to read and keeps them alive for as long as it runs.
    QVERIFY(t->wait(10000));
    delete t;
    QCOMPARE(failed, failingStep);
    QCOMPARE(hr, result);
}

void TestPlatformWmi::refusedTextAllocation()
{
    QJsonObject root = threeControllerMachine();
    // The "allocate" switch lists texts whose allocation is to fail. The entry is shorter than the
    // texts it stops below and is matched without regard to case.
    root.insert("failures", QJsonObject{{"wmi", QJsonObject{{"allocate", QJsonArray{"select DeviceName"}}}}});
    pelorintest::useMachine(root);

    bool thrown = false;
    // A constructor has no return value, so _bstr_t reports a failed allocation by throwing
    // _com_error. Code that builds a query this way has to be ready to catch it.
    try {
        _bstr_t query("select DeviceName, DriverVersion from Win32_PnPSignedDriver");
        Q_UNUSED(query);
    } catch (const _com_error &e) {
        thrown = true;
        QCOMPARE(e.Error(), E_OUTOFMEMORY);
        QVERIFY(QString::fromUtf16(e.ErrorMessage()).contains(QLatin1String("memory")));
    }
    QVERIFY(thrown);
    // The plain COM function reports the same refusal by returning null. The text is in capitals
    // and continues differently, yet the switch still catches it.
    QVERIFY(!SysAllocString(u"SELECT DEVICENAME FROM X"));
    // Other texts are allocated as usual.
    _bstr_t other("select Name, DeviceID from Win32_IDEController");
    QCOMPARE(other.length(), unsigned(qstrlen("select Name, DeviceID from Win32_IDEController")));
}

void TestPlatformWmi::bstrAndVariant()
{
    // The length counts characters without the terminator: "Kavro" has 5 characters and 10 bytes.
    // The terminator is still there behind them, so the BSTR can also be read as an ordinary wide
    // string.
    BSTR s = SysAllocString(u"Kavro");
    QCOMPARE(SysStringLen(s), 5u);
    QCOMPARE(SysStringByteLen(s), 10u);
    QCOMPARE(s[5], char16_t(0));
    SysFreeString(s);
    QCOMPARE(SysStringLen(nullptr), 0u);
    QVERIFY(!SysAllocString(nullptr));
    // Takes the first 5 of 9 characters and adds a terminator after them.
    BSTR cut = SysAllocStringLen(u"Kavro SSD", 5);
    QCOMPARE(QString::fromUtf16(cut), QStringLiteral("Kavro"));
    SysFreeString(cut);

    // One text is built from narrow characters and one from wide ones. Joining them and reading
    // the result back in both forms covers the conversions in each direction.
    _bstr_t a("ASSOCIATORS OF ");
    _bstr_t b(L"{Win32_DiskDrive}");
    _bstr_t joined = a + b;
    QCOMPARE(QString::fromUtf16(static_cast<const WCHAR *>(joined)), QStringLiteral("ASSOCIATORS OF {Win32_DiskDrive}"));
    QCOMPARE(QByteArray(static_cast<const char *>(joined)), QByteArray("ASSOCIATORS OF {Win32_DiskDrive}"));
    _bstr_t copy = joined;
    QVERIFY(copy == joined);
    QVERIFY(!(copy != joined));
    QVERIFY(a < b); // 'A' sorts before '{'
    QVERIFY(!(b < a));
    QVERIFY(!_bstr_t());
    // Detach() hands the string over to the caller, who must free it, and leaves the object empty.
    // The other object, joined, keeps its text although copy was made from it.
    BSTR detached = copy.Detach();
    QVERIFY(!copy);
    QCOMPARE(SysStringLen(detached), joined.length());
    SysFreeString(detached);

    // A VARIANT copy owns its own text and array.
    VARIANT v, w;
    VariantInit(&v);
    VariantInit(&w);
    v.vt = VARTYPE(VT_ARRAY | VT_BSTR);
    v.parray = SafeArrayCreateVector(VT_BSTR, 0, 2);
    // The strings are written straight into the array's storage, which then owns them. They are
    // freed when the VARIANT is cleared, so they must not be freed here as well.
    static_cast<BSTR *>(v.parray->pvData)[0] = SysAllocString(u"one");
    static_cast<BSTR *>(v.parray->pvData)[1] = SysAllocString(u"two");
    QCOMPARE(VariantCopy(&w, &v), S_OK);
    // The source is cleared before the copy is read. Had the copy merely shared the array, the
    // reads below would touch freed memory.
    QCOMPARE(VariantClear(&v), S_OK);
    LONG index = 1;
    BSTR item = nullptr;
    QCOMPARE(SafeArrayGetElement(w.parray, &index, &item), S_OK);
    QCOMPARE(QString::fromUtf16(item), QStringLiteral("two"));
    SysFreeString(item);
    // The vector starts at 0 and has 2 elements, so index 2 is the first one past the end.
    index = 2;
    QCOMPARE(SafeArrayGetElement(w.parray, &index, &item), DISP_E_BADINDEX);
    LONG hi = 0;
    // Dimensions are numbered from 1 and this array has just one, so asking for the second is
    // refused.
    QCOMPARE(SafeArrayGetUBound(w.parray, 2, &hi), DISP_E_BADINDEX);
    void *data = nullptr;
    QCOMPARE(SafeArrayAccessData(w.parray, &data), S_OK);
    // An array cannot be destroyed while its data is being accessed. The access is then ended
    // once, and a second attempt is an error because no lock is left.
    QCOMPARE(SafeArrayDestroy(w.parray), DISP_E_ARRAYISLOCKED);
    QCOMPARE(SafeArrayUnaccessData(w.parray), S_OK);
    QCOMPARE(SafeArrayUnaccessData(w.parray), E_UNEXPECTED);
    QCOMPARE(VariantClear(&w), S_OK);
}

// A change of machine.json shows in the next query, whether the program
// wrote it or another program did behind its back (the reload path).
void TestPlatformWmi::hotPlug_data()
{
    QTest::addColumn<bool>("byAnotherProgram");
    QTest::newRow("written by the program") << false;
    QTest::newRow("written by another program") << true;
}

void TestPlatformWmi::hotPlug()
{
    QFETCH(bool, byAnotherProgram);
    // One edit serves both variants of the test, so they differ only in how the change reaches the
    // file. Drive 7 leaves a gap in the numbering on purpose.
    const auto plug = [](QJsonObject &root) {
        QJsonArray drives = root.value("drives").toArray();
        drives.append(QJsonObject{{"number", 7}, {"bus", "usb"}, {"model", "Plugged Disk"}, {"sectors", 1000000.0}});
        root.insert("drives", drives);
    };
    IWbemServices *s = nullptr;
    QCOMPARE(connectWmi(u"root\\cimv2", &s), S_OK);
    IEnumWbemClassObject *before = nullptr;
    // This enumeration is started before the change and read after it. The connection also stays
    // open throughout, so the change has to show without connecting again.
    QCOMPARE(s->ExecQuery(_bstr_t(u"WQL"), _bstr_t(u"SELECT Index FROM Win32_DiskDrive"), 0, nullptr, &before),
             WBEM_S_NO_ERROR);
    if (byAnotherProgram) {
        const QString path = sim::Machine::instance().jsonPath();
        QFile in(path);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QJsonObject root = QJsonDocument::fromJson(in.readAll()).object();
        in.close();
        plug(root);
        // QSaveFile writes to a temporary file and puts it in place on commit(), so a reader sees
        // the old content or the new one, never half of a file.
        QSaveFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(root).toJson());
        QVERIFY(out.commit());
    } else {
        QVERIFY(sim::Machine::instance().update(plug));
    }
    HRESULT hr = E_FAIL;
    const QStringList after = runQuery(s, q("SELECT Index FROM Win32_DiskDrive"), {"Index"}, &hr);
    // The new disk comes last, and drive 4 is still missing because it is still hidden.
    QCOMPARE(after, (QStringList{"Index=0", "Index=1", "Index=2", "Index=3", "Index=7"}));
    // An enumeration begun before keeps what it saw.
    IWbemClassObject *objects[8] = {};
    ULONG n = 0;
    // There is room for eight objects, but the old enumeration delivers the four disks that
    // existed when it began.
    before->Next(0, 8, objects, &n);
    QCOMPARE(n, 4u);
    for (ULONG i = 0; i < n; ++i)
        objects[i]->Release();
    before->Release();
    s->Release();
}

void TestPlatformWmi::concurrentQueries()
{
    // The GUI thread and the scan thread query at the same time, each with
    // its own COM initialisation.
    std::atomic<int> wrong{0};
    // Runs on two threads at once, so failures are counted in an atomic and checked by the test
    // thread at the end.
    auto worker = [&] {
        // Exactly S_OK is required. S_FALSE would mean that the new thread was already counted as
        // initialised, that is, that the count leaks between threads.
        if (CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) != S_OK)
            ++wrong;
        // Each round opens a new connection, so connecting overlaps between the threads as well as
        // querying. Four rows are the visible drives of the machine.
        for (int i = 0; i < 25; ++i) {
            HRESULT hr = E_FAIL;
            const QStringList rows = query(u"\\\\.\\root\\cimv2", q("SELECT Index FROM Win32_DiskDrive"), {"Index"}, &hr);
            if (hr != S_OK || rows.size() != 4)
                ++wrong;
        }
        CoUninitialize();
        if (sim::comInitCount() != 0)
            ++wrong;
    };
    QThread *a = QThread::create(worker);
    QThread *b = QThread::create(worker);
    a->start();
    b->start();
    QVERIFY(a->wait(60000));
    QVERIFY(b->wait(60000));
    delete a;
    delete b;
    QCOMPARE(wrong.load(), 0);
    // The workers' initialisations must leave the test thread's own count untouched.
    QCOMPARE(sim::comInitCount(), 1);
}

void TestPlatformWmi::setupApiPcieLink()
{
    // The function is found at run time, as the engine finds it.
    auto getProperty = reinterpret_cast<PFN_SetupDiGetDevicePropertyW>(reinterpret_cast<void (*)()>(
        sim::lookupSystemFunction("Setupapi.dll", "SetupDiGetDevicePropertyW")));
    QVERIFY(getProperty);

    HDEVINFO set = SetupDiGetClassDevs(&GUID_DEVCLASS_SCSIADAPTER, nullptr, nullptr, DIGCF_PRESENT);
    QVERIFY(set != INVALID_HANDLE_VALUE);
    QStringList ids;
    DWORD link[4] = {0, 0, 0, 0};
    // The keys are in the same order as the entries of link: maximum width, maximum speed, current
    // width, current speed. The comparisons at the end rely on this order.
    const DEVPROPKEY *keys[4] = {&DEVPKEY_PciDevice_MaxLinkWidth, &DEVPKEY_PciDevice_MaxLinkSpeed,
                                 &DEVPKEY_PciDevice_CurrentLinkWidth, &DEVPKEY_PciDevice_CurrentLinkSpeed};
    for (DWORD i = 0;; ++i) {
        SP_DEVINFO_DATA data;
        // SetupAPI checks cbSize to recognise the structure, so it has to be filled in before each
        // call that receives one.
        data.cbSize = sizeof data;
        if (!SetupDiEnumDeviceInfo(set, i, &data)) {
            // The function returns false for the end of the list and for errors alike. The error
            // code tells them apart and has to be read before another call can replace it.
            QCOMPARE(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
            break;
        }
        QVERIFY(IsEqualGUID(data.ClassGuid, GUID_DEVCLASS_SCSIADAPTER));
        WCHAR id[256];
        DWORD needed = 0;
        QVERIFY(SetupDiGetDeviceInstanceIdW(set, &data, id, 256, &needed));
        const QString text = QString::fromUtf16(id);
        // The required size counts characters including the terminator, hence one more than the
        // text's length.
        QCOMPARE(needed, DWORD(text.size() + 1));
        ids << text;
        if (text.compare(q(kNvmeController), Qt::CaseInsensitive) != 0)
            continue;
        for (int k = 0; k < 4; ++k) {
            BYTE buffer[1024] = {};
            DEVPROPTYPE type = 0;
            DWORD size = 0;
            QVERIFY(getProperty(set, &data, keys[k], &type, buffer, sizeof buffer, &size, 0));
            QCOMPARE(type, DWORD(DEVPROP_TYPE_UINT32));
            QCOMPARE(size, 4u);
            // The property is a 32-bit little-endian number, so its first byte is the whole value
            // as long as that is below 256. Link widths and speeds are.
            link[k] = buffer[0];
        }
    }
    QVERIFY(SetupDiDestroyDeviceInfoList(set));
    // The controllers WMI lists, the absent one left out; the NVMe
    // controller's properties given under another spelling of its id.
    QCOMPARE(ids, (QStringList{q(kNvmeController), "ROOT\\SPACEPORT\\0000"}));
    QCOMPARE(link[0], 4u);
    QCOMPARE(link[1], 3u);
    QCOMPARE(link[2], 2u);
    QCOMPARE(link[3], 3u);

    // Without DIGCF_PRESENT the absent device is listed too. A third entry at index 2 exists only
    // in this list, since the one above ended after two.
    set = SetupDiGetClassDevs(&GUID_DEVCLASS_SCSIADAPTER, nullptr, nullptr, 0);
    SP_DEVINFO_DATA data;
    data.cbSize = sizeof data;
    QVERIFY(SetupDiEnumDeviceInfo(set, 2, &data));
    SetupDiDestroyDeviceInfoList(set);

    // The IDE controllers of the WMI table appear under the hard disk controller class, with the
    // AHCI controller first.
    set = SetupDiGetClassDevs(&GUID_DEVCLASS_HDC, nullptr, nullptr, DIGCF_PRESENT);
    QVERIFY(SetupDiEnumDeviceInfo(set, 0, &data));
    WCHAR id[256];
    QVERIFY(SetupDiGetDeviceInstanceIdW(set, &data, id, 256, nullptr));
    QCOMPARE(QString::fromUtf16(id), q(kAhci));
    SetupDiDestroyDeviceInfoList(set);
}

void TestPlatformWmi::setupApiErrors()
{
    HDEVINFO set = SetupDiGetClassDevs(&GUID_DEVCLASS_SCSIADAPTER, nullptr, nullptr, DIGCF_PRESENT);
    SP_DEVINFO_DATA data;
    // A size that is not that of the structure is refused, and the right size is then set before
    // going on.
    data.cbSize = 20;
    QVERIFY(!SetupDiEnumDeviceInfo(set, 0, &data));
    QCOMPARE(GetLastError(), DWORD(ERROR_INVALID_USER_BUFFER));
    data.cbSize = sizeof data;
    QVERIFY(SetupDiEnumDeviceInfo(set, 1, &data)); // the Storage Spaces controller: no link
    BYTE buffer[16];
    DEVPROPTYPE type = 0;
    DWORD size = 0;
    // The device exists but has no link data, so the error is that the property was not found. A
    // caller should take this as an unknown link, not as a broken device.
    QVERIFY(!SetupDiGetDevicePropertyW(set, &data, &DEVPKEY_PciDevice_MaxLinkSpeed, &type, buffer, 16, &size, 0));
    QCOMPARE(GetLastError(), DWORD(ERROR_NOT_FOUND));
    QVERIFY(SetupDiEnumDeviceInfo(set, 0, &data));
    // Two bytes cannot hold the 4-byte value. The call still reports the size needed, so a caller
    // can try again with a larger buffer.
    QVERIFY(!SetupDiGetDevicePropertyW(set, &data, &DEVPKEY_PciDevice_MaxLinkSpeed, &type, buffer, 2, &size, 0));
    QCOMPARE(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    QCOMPARE(size, 4u);
    // The last argument is reserved flags and has to be 0; the buffer is large enough this time,
    // so the flag alone causes the failure.
    QVERIFY(!SetupDiGetDevicePropertyW(set, &data, &DEVPKEY_PciDevice_MaxLinkSpeed, &type, buffer, 16, &size, 1));
    QCOMPARE(GetLastError(), DWORD(ERROR_INVALID_FLAGS));
    WCHAR small[8];
    DWORD needed = 0;
    QVERIFY(!SetupDiGetDeviceInstanceIdW(set, &data, small, 8, &needed));
    QCOMPARE(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // The needed length is given even though the call failed. The id is plain Latin text, so its
    // byte count equals its character count.
    QCOMPARE(needed, DWORD(qstrlen(kNvmeController) + 1));
    QVERIFY(SetupDiDestroyDeviceInfoList(set));
    // The first call ends the list, so destroying it again or enumerating it must be recognised as
    // using an invalid handle.
    QVERIFY(!SetupDiDestroyDeviceInfoList(set));
    QCOMPARE(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    QVERIFY(!SetupDiEnumDeviceInfo(set, 0, &data));
    QCOMPARE(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

    // Without a class the caller would have to ask for all classes with DIGCF_ALLCLASSES. Asking
    // for neither is an invalid parameter, and the failure value is INVALID_HANDLE_VALUE, not
    // null.
    QCOMPARE(SetupDiGetClassDevs(nullptr, nullptr, nullptr, DIGCF_PRESENT), static_cast<HDEVINFO>(INVALID_HANDLE_VALUE));
    QCOMPARE(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    QJsonObject root = threeControllerMachine();
    root.insert("failures", QJsonObject{{"setupapi", QJsonObject{{"getClassDevs", true}}}});
    QJsonObject system = root.value("system").toObject();
    system.insert("missingFunctions", QJsonArray{"SetupDiGetDevicePropertyW"});
    root.insert("system", system);
    pelorintest::useMachine(root);
    QCOMPARE(SetupDiGetClassDevs(&GUID_DEVCLASS_SCSIADAPTER, nullptr, nullptr, DIGCF_PRESENT),
             static_cast<HDEVINFO>(INVALID_HANDLE_VALUE));
    // The library is named here without ".dll" and in lower case, unlike in setupApiPcieLink().
    // The function must be reported as missing under this spelling too.
    QVERIFY(!sim::lookupSystemFunction("setupapi", "SetupDiGetDevicePropertyW"));
}

// Entries that point at nothing (a drive the machine does not have, an
// entity no table lists) and values of another type than the class gives
// are taken as WMI takes them; the rest of the machine still answers.
// Entries of the wrong form are refused when the machine loads
// (tst_machine).
void TestPlatformWmi::danglingEntries()
{
    QJsonObject root = threeControllerMachine();
    QJsonObject wmi = root.value("wmi").toObject();
    // Win32_Custom takes its properties from its rows. Neither row has the same set, so the class
    // has the union of both, and a value missing from a row reads as null.
    wmi.insert("Win32_Custom", QJsonArray{QJsonObject{{"Value", 7}}, QJsonObject{{"Value", QJsonValue()}, {"Other", "x"}}});
    QJsonArray scsi = wmi.value("Win32_SCSIController").toArray();
    // The name is a number where the class has a string, one device refers to a drive number that
    // does not exist, and the other is a bare id that no table lists.
    scsi.append(QJsonObject{{"Name", 12}, {"DeviceID", "PCI\\JUNK"},
                            {"devices", QJsonArray{QJsonObject{{"drive", 99}}, "NO\\SUCH\\ENTITY"}}});
    wmi.insert("Win32_SCSIController", scsi);
    root.insert("wmi", wmi);
    pelorintest::useMachine(root);

    HRESULT hr = E_FAIL;
    QCOMPARE(query(u"root\\cimv2", q("SELECT Name FROM Win32_SCSIController"), {"Name"}, &hr),
             (QStringList{"Name=Standard NVM Express Controller", "Name=Microsoft Storage Spaces Controller", "Name=12"}));
    // The controller itself exists, so the query succeeds and both dangling devices are left out.
    // The number 12 given as its name comes back as the text "12" in the query before.
    QCOMPARE(query(u"root\\cimv2", q(R"(ASSOCIATORS OF {Win32_SCSIController.DeviceID="PCI\\JUNK"} WHERE AssocClass = Win32_SCSIControllerDevice)"),
                   {"Name"}, &hr),
             QStringList{});
    QCOMPARE(hr, WBEM_S_NO_ERROR);
    QCOMPARE(query(u"root\\cimv2", q("SELECT * FROM Win32_Custom"), {"Value", "Other"}, &hr),
             (QStringList{"Value=7|Other=<null>", "Value=<null>|Other=x"}));
    QCOMPARE(query(u"root\\cimv2", q("SELECT Index FROM Win32_DiskDrive"), {"Index"}, &hr).size(), 4);
}

// The compiled-in machine: its NVMe drive's controller link reads as a
// PCIe 3.0 x4 link, and every WMI query the engine sends succeeds.
void TestPlatformWmi::demoMachine()
{
    pelorintest::useDemoMachine();
    const QStringList controllers = query(u"\\\\.\\root\\cimv2", q("select Name, DeviceID from Win32_SCSIController"), {"DeviceID", "Name"});
    QVERIFY(!controllers.isEmpty());
    // Index is asked for first because the search for the NVMe drive further down cuts the number
    // out of the start of each row.
    QStringList disks = query(u"\\\\.\\root\\cimv2", q("SELECT * FROM Win32_DiskDrive"), {"Index", "InterfaceType", "Model"});
    QVERIFY2(disks.size() == 5, qPrintable(disks.join(QLatin1Char('\n'))));

    // Every disk hangs on exactly one controller of the tree.
    int attached = 0;
    for (const char *cls : {"Win32_IDEController", "Win32_SCSIController", "Win32_USBController"}) {
        for (const QString &row : query(u"\\\\.\\root\\cimv2", q("select Name, DeviceID from ") + q(cls), {"DeviceID"})) {
            // The id goes into a double-quoted path next, so the prefix of 9 characters is removed
            // and each backslash is doubled. Without the doubling the id would be read with its
            // separators gone.
            QString id = row.mid(9);
            id.replace(QLatin1String("\\"), QLatin1String("\\\\"));
            // The association class is the controller class with "Device" added, for example
            // Win32_IDEController and Win32_IDEControllerDevice.
            const QStringList devices = query(u"\\\\.\\root\\cimv2",
                                              q("ASSOCIATORS OF {") + q(cls) + q(".DeviceID=\"") + id + q("\"} WHERE AssocClass = ")
                                                  + q(cls) + q("Device"),
                                              {"DeviceID"});
            // Channels, hubs and bridges are devices too, so only ids with "DISK&" count. That
            // part occurs in the ids of SCSI and of USB disks.
            for (const QString &d : devices)
                if (d.contains(QLatin1String("DISK&")))
                    ++attached;
        }
    }
    QCOMPARE(attached, 5);

    // The USB enclosure's ids come just before its disk, as the controller
    // discovery reads them.
    const QString usbController = query(u"\\\\.\\root\\cimv2", q("select Name, DeviceID from Win32_USBController"), {"DeviceID"})
                                      .first()
                                      .mid(9)
                                      .replace(QLatin1String("\\"), QLatin1String("\\\\"));
    const QStringList usbDevices = query(u"\\\\.\\root\\cimv2",
                                         q("ASSOCIATORS OF {Win32_USBController.DeviceID=\"") + usbController
                                             + q("\"} WHERE AssocClass = Win32_USBControllerDevice"),
                                         {"DeviceID"});
    // Finds the position of the USB disk. It must be above 0, not just found, because the entry
    // before it is read next.
    int storage = -1;
    for (int i = 0; i < usbDevices.size(); ++i)
        if (usbDevices[i].contains(QLatin1String("USBSTOR")))
            storage = i;
    QVERIFY2(storage > 0, qPrintable(usbDevices.join(QLatin1Char('\n'))));
    QVERIFY2(usbDevices[storage - 1].contains(QLatin1String("VID_174C&PID_55AA")), qPrintable(usbDevices[storage - 1]));

    // The NVMe drive's controller and its link.
    int nvme = -1;
    // A row looks like "Index=1|InterfaceType=SCSI|Model=...". The first field is "Index=1", and
    // dropping its first 6 characters leaves the number. If nothing matches, -1 remains and the
    // check below fails.
    for (const QString &d : disks)
        if (d.contains(QLatin1String("InterfaceType=SCSI")))
            nvme = d.section(QLatin1Char('|'), 0, 0).mid(6).toInt();
    QVERIFY(nvme >= 0);
    const QStringList entity = query(u"\\\\.\\root\\cimv2",
                                     q("ASSOCIATORS OF {Win32_DiskDrive.DeviceID='\\\\.\\PhysicalDrive%1'} WHERE ResultClass=Win32_PnPEntity").arg(nvme),
                                     {"DeviceID"});
    QCOMPARE(entity.size(), 1);
    const QStringList controller = query(u"\\\\.\\root\\cimv2",
                                         q("ASSOCIATORS OF {Win32_PnPEntity.DeviceID='") + entity.first().mid(9)
                                             + q("'} WHERE AssocClass=Win32_SCSIControllerDevice"),
                                         {"DeviceID"});
    QCOMPARE(controller.size(), 1);
    const QString controllerId = controller.first().mid(9);
    HDEVINFO set = SetupDiGetClassDevs(&GUID_DEVCLASS_SCSIADAPTER, nullptr, nullptr, DIGCF_PRESENT);
    // Both stay 0 if no device in the list matches the controller, and the text would then be
    // "PCIe 0.0 x0", so a failed match cannot pass unnoticed.
    DWORD speed = 0, width = 0;
    for (DWORD i = 0;; ++i) {
        SP_DEVINFO_DATA data;
        data.cbSize = sizeof data;
        if (!SetupDiEnumDeviceInfo(set, i, &data))
            break;
        WCHAR id[512];
        SetupDiGetDeviceInstanceIdW(set, &data, id, 512, nullptr);
        // WMI and SetupAPI may spell the same device id in different case, so the two are matched
        // without regard to it.
        if (QString::fromUtf16(id).compare(controllerId, Qt::CaseInsensitive) != 0)
            continue;
        BYTE b[1024];
        DEVPROPTYPE type;
        SetupDiGetDevicePropertyW(set, &data, &DEVPKEY_PciDevice_CurrentLinkSpeed, &type, b, sizeof b, nullptr, 0);
        speed = b[0];
        SetupDiGetDevicePropertyW(set, &data, &DEVPKEY_PciDevice_CurrentLinkWidth, &type, b, sizeof b, nullptr, 0);
        width = b[0];
    }
    SetupDiDestroyDeviceInfoList(set);
    // Speed 3 stands for the PCIe generation and is printed as 3.0, with the number of lanes after
    // it.
    QCOMPARE(QStringLiteral("PCIe %1.0 x%2").arg(speed).arg(width), QStringLiteral("PCIe 3.0 x4"));

    // Failure prediction data for the SATA disks, and the BIOS.
    QVERIFY(!query(u"\\\\.\\root\\WMI", q("SELECT * FROM MSStorageDriver_FailurePredictData"), {"InstanceName"}).isEmpty());
    QCOMPARE(query(u"root\\CIMV2", q("Select * FROM Win32_BIOS"), {"Version"}), QStringList{"Version=ALASKA - 1072009"});
    QCOMPARE(query(u"root\\CIMV2", q("SELECT Name FROM Win32_ComputerSystemProduct"), {"Name"}), QStringList{"Name=MS-7D15"});
}

PELORIN_TEST_MAIN(TestPlatformWmi)
#include "tst_platform_wmi.moc"
