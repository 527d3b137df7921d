// One drive scan, stage by stage: reset, the WMI connection and the WMI
// stages, the physical-drive pass, the sort, the SCSI pass, the drive
// letters, the optional removal of drives without S.M.A.R.T. attributes and
// the capacities.
//
// Every stage runs under a handler of its own. Whatever goes wrong inside
// one stage is logged with "EX:" and the stage's name, and the scan goes on
// with the next stage; nothing a stage throws reaches the caller.
#include "app/log.h"
#include "engine/scancontext.h"
#include "engine/versiontest.h"
#include "platform/fileapi.h"
#include "platform/winioctl.h"

#include <cstring>

namespace {

const int kMaxPhysicalDrive = 55;
const int kMaxRaidPort = 15;

// Runs one stage under its handler. Returns the stage's own answer, or
// `onException` when it threw.
template <typename Stage>
bool guarded(const char *exceptionLine, bool onException, Stage stage)
{
    try {
        return stage();
    } catch (...) {
        writeLog(QLatin1String(exceptionLine));
        return onException;
    }
}

void connectWmi(CAtaSmart &ata, ScanContext &scan)
{
    writeLog(QStringLiteral("CoInitialize()"));
    scan.wmi.initializeCom();

    writeLog(QStringLiteral("CoInitializeSecurity()"));
    // A second call in the same process fails harmlessly: the security of
    // the first one stays in force.
    CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE,
                         nullptr, EOAC_NONE, nullptr);

    writeLog(QStringLiteral("CoCreateInstance()"));
    ComRef<IWbemLocator> locator;
    HRESULT hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                  reinterpret_cast<LPVOID *>(locator.put()));
    if (FAILED(hr) || !locator) {
        writeLog(QStringLiteral("NG:WMI Init 1"));
        return;
    }

    writeLog(QStringLiteral("ConnectServer()"));
    const LONG flags = IsWindowsVersionOrGreater(6, 0, 0) ? WBEM_FLAG_CONNECT_USE_MAX_WAIT : 0;
    const _bstr_t nameSpace(u"\\\\.\\root\\cimv2");
    hr = locator->ConnectServer(nameSpace, nullptr, nullptr, nullptr, flags, nullptr, nullptr,
                                scan.wmi.putServices());
    if (FAILED(hr) || !scan.wmi.services()) {
        scan.wmi.releaseServices();
        writeLog(QStringLiteral("NG:WMI Init 2"));
        return;
    }

    writeLog(QStringLiteral("CoSetProxyBlanket()"));
    hr = CoSetProxyBlanket(scan.wmi.services(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                           RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    if (FAILED(hr)) {
        writeLog(QStringLiteral("NG:WMI Init - %1").arg(qint32(hr)));
        return;
    }
    ata.IsWmiConnected = 1;
    writeLog(QStringLiteral("OK:WMI Init"));
}

// Spins up every fixed disk before the RAID ports are walked, so that a
// sleeping member drive answers its first command.
void wakeUpAndRegisterRaid(CAtaSmart &ata)
{
    for (int number = 0; number <= kMaxPhysicalDrive; ++number) {
        HANDLE handle = ata.GetIoCtrlHandle(BYTE(number));
        if (handle == INVALID_HANDLE_VALUE)
            continue;
        DISK_GEOMETRY geometry;
        std::memset(&geometry, 0, sizeof geometry);
        DWORD returned = 0;
        const BOOL ok = DeviceIoControl(handle, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry,
                                        sizeof geometry, &returned, nullptr);
        CloseHandle(handle);
        if (ok && geometry.MediaType == FixedMedia) {
            writeLog(QStringLiteral("WakeUp(%1)").arg(number));
            ata.WakeUp(number);
        }
    }

    writeLog(QStringLiteral("CSMI"));
    writeLog(QStringLiteral("Intel/AMD RAID (CSMI)"));
    for (int port = 0; port <= kMaxRaidPort; ++port)
        ata.AddDiskCsmi(port);

    if (ata.FlagMegaRAID) {
        writeLog(QStringLiteral("MegaRAID"));
        for (int port = 0; port <= kMaxRaidPort; ++port)
            ata.AddDiskMegaRAID(port);
    }
}

// The WMI stages in their order. A failed top-level query ends them at
// once; an exception only ends the stage it happened in.
void runWmiStages(CAtaSmart &ata, ScanContext &scan)
{
    if (!guarded("EX:Win32_PnPSignedDriver", true, [&] { return scanSignedDrivers(ata, scan); }))
        return;
    if (!guarded("EX:Win32_IDEController", true, [&] { return scanIdeControllers(ata, scan); }))
        return;
    const bool scsiQueried = guarded("EX:Win32_SCSIController", true, [&] { return scanScsiControllers(ata, scan); });
    guarded("EX:Win32_SCSIController", true, [&] {
        writeControllerMap(ata, scan);
        return true;
    });
    if (!scsiQueried)
        return;
    if (!guarded("EX:Win32_USBController", true, [&] { return scanUsbControllers(ata, scan); }))
        return;
    guarded("EX:WakeUp", true, [&] {
        wakeUpAndRegisterRaid(ata);
        return true;
    });
    guarded("EX:SELECT * FROM Win32_DiskDrive", true, [&] { return scanWmiDiskDrives(ata, scan); });
}

void removeDrivesWithoutAttributes(CAtaSmart &ata)
{
    ata.PreviousCount = ata.vars.size();
    for (int i = ata.vars.size() - 1; i >= 0; --i) {
        if (ata.vars.at(i).AttributeCount == 0) {
            ata.vars.remove(i);
            --ata.PreviousCount;
        }
    }
}

} // namespace

void CAtaSmart::Init(bool useWmi, bool advancedDiskSearch, bool workaroundHD204UI, bool workaroundAdataSsd,
                     bool hideNoSmartDisk)
{
    PreviousCount = 0;
    IsWmiConnected = 0;
    FlagNvidiaController = 0;
    FlagMarvellController = 0;
    AdvancedDiskSearch = advancedDiskSearch ? 1 : 0;
    WorkaroundHD204UI = workaroundHD204UI ? 1 : 0;
    WorkaroundAdataSsd = workaroundAdataSsd ? 1 : 0;
    vars.clear();
    UsbDeviceMap.clear();
    UaspControllers.clear();
    SiliconImageControllers.clear();
    BlackScsiControllers.clear();
    SiliconImageTypes.clear();
    ControllerMap.clear();

    ScanContext scan;

    if (!useWmi) {
        writeLog(QStringLiteral("CAtaSmart::Init WMI off - Start"));
    } else {
        writeLog(QStringLiteral("CAtaSmart::Init WMI on - Start"));
        guarded("EX:WMI Init", true, [&] {
            connectWmi(*this, scan);
            return true;
        });
        if (IsWmiConnected)
            runWmiStages(*this, scan);
        // The WMI end: whatever the stages left open is released and the
        // apartment the scan entered is left again.
        scan.wmi.releaseServices();
        scan.wmi.uninitializeCom();
        writeLog(QStringLiteral("OK:CoUninitialize()"));
    }

    guarded("EX:PhysicalDrive", true, [&] {
        scanPhysicalDrives(*this, scan);
        return true;
    });
    guarded("EX:qsort", true, [&] {
        sortDriveRecords(*this);
        return true;
    });
    if (AdvancedDiskSearch) {
        guarded("EX:Scsi", true, [&] {
            scanScsiPorts(*this);
            return true;
        });
    }
    guarded("EX:Drive Letter Mapping", true, [&] {
        mapDriveLetters(*this, scan);
        return true;
    });
    PreviousCount = vars.size();
    writeLog(QStringLiteral("CAtaSmart::Init - Complete"));

    if (hideNoSmartDisk) {
        guarded("EX:HideNoSmartDisk", true, [&] {
            removeDrivesWithoutAttributes(*this);
            return true;
        });
    }
    // The count the capacities walk is never more than the list holds,
    // whatever a stage above left behind.
    PreviousCount = qBound(0, PreviousCount, int(vars.size()));
    writeLog(QStringLiteral("Device num=%1, current Device Num=%2").arg(vars.size()).arg(PreviousCount));

    const int measured = PreviousCount;
    for (int index = 0; index < measured; ++index) {
        guarded("EX:UpdateCapacityInfo", true, [&] {
            UpdateCapacityInfo(index);
            return true;
        });
    }
    writeLog(QStringLiteral("CAtaSmart::Init - Complete"));
}
