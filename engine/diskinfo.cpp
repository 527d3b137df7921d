// Identification path choice: from what the enumeration knows of a device
// (interface, USB enclosure ids, controllers seen), which identification
// commands go out in which order, and which registration takes the first
// answer.
#include "engine/atasmart.h"
#include "engine/transport.h"

#include "app/log.h"

#include <cstring>

namespace {

// Finds a command path that a device answers and registers the device under that path. GetDiskInfo
// first turns away a physical drive that is already in vars, then branches by interface. ATA
// devices are settled in their own branch, while NVMe devices that get no result there and USB
// devices go on to the bridge attempts. One identify buffer is shared by all attempts and handed
// to AddDisk or AddDiskNVMe right after a successful answer. The order of attempts matters,
// because outside the ASM1352R case the first successful registration ends the search.
constexpr int kUsbVendorLogitec = 0x0789;
constexpr int kUsbVendorGenesys = 0x05E3;
constexpr int kUsbVendorJMicron = 0x152D;
constexpr int kUsbVendorRealtek = 0x0BDA;
constexpr int kUsbVendorIoData = 0x04BB;
constexpr int kUsbVendorSunplus = 0x04FC;
constexpr int kUsbVendorCypress = 0x04B4;
constexpr int kUsbVendorInitio = 0x13FD;
constexpr int kUsbVendorOxford = 0x0928;

// Widening to qint64 lets one helper take INT, UINT and BOOL arguments without changing their
// value.
QString num(qint64 value) { return QString::number(value); }

} // namespace

// Returns TRUE once a registration succeeds and FALSE when the device is a duplicate, is excluded
// or gives no usable answer. A negative physicalDriveId means that the drive is known only by its
// SCSI port and target, which rules out every path that needs a drive number.
BOOL CAtaSmart::GetDiskInfo(INT physicalDriveId, INT scsiPort, INT scsiTargetId, INT interfaceType,
                            INT commandType, INT usbVendorId, UINT usbProductId, INT scsiBus,
                            UINT siliconImageType, BOOL flagNvidiaController,
                            BOOL flagMarvellController, QString pnpDeviceId, BOOL flagNVMe,
                            BOOL flagUasp)
{
    writeLog(xport::format(
        QStringLiteral("physicalDriveId = %1 scsiPort = %2, scsiTargetId = %3, interfaceType = %4, "
                       "commandType = %5, usbVendorId = %6, usbProductId = %7, scsiBus = %8,"
                       "siliconImageType = %9, FlagNvidiaController = %10, FlagMarvellController = %11, "
                       "pnpDeviceId = %12, flagNVMe = %13, flagUasp = %14"),
        {num(physicalDriveId), num(scsiPort), num(scsiTargetId), num(interfaceType), num(commandType),
         num(usbVendorId), num(usbProductId), num(scsiBus), num(siliconImageType),
         num(flagNvidiaController), num(flagMarvellController), pnpDeviceId, num(flagNVMe),
         num(flagUasp)}));
    writeLog(QStringLiteral("GetDiskInfo"));

    if (vars.size() > MaxDrives) {
        writeLog(QStringLiteral("GetDiskInfo - FALSE0"));
        return FALSE;
    }
    // Taken before anything is registered, so it holds the number of records from before this
    // call.
    PreviousCount = vars.size();
    // Records without a drive number all carry a negative id, so comparing them would treat
    // different devices as one.
    if (physicalDriveId >= 0) {
        for (const DriveSmartInfo &r : qAsConst(vars)) {
            if (r.PhysicalDriveId == physicalDriveId) {
                writeLog(QStringLiteral("GetDiskInfo - FALSE1"));
                return FALSE;
            }
        }
    }

    // One buffer for every attempt of this call; an attempt that fails may
    // leave bytes in it, the one that answers fills what it returns.
    BYTE identify[4096];
    std::memset(identify, 0, sizeof(identify));
    // A negative id would wrap here (-1 becomes 255), so pd is used only where physicalDriveId has
    // been checked to be 0 or more.
    const BYTE pd = BYTE(physicalDriveId);

    // ---- ATA path ----
    if (interfaceType == INTERFACE_TYPE_UNKNOWN || interfaceType == INTERFACE_TYPE_PATA
        || interfaceType == INTERFACE_TYPE_SATA) {
        // The controller's own command goes first. If it gets no answer, the device still runs
        // through the general ATA attempts below; if it does, the result of AddDisk is final.
        if (siliconImageType != 0) {
            WakeUp(physicalDriveId);
            writeLog(QStringLiteral("physicalDriveId=%1, scsiPort=%2, scsiBus=%3, scsiTargetId=%4")
                         .arg(physicalDriveId)
                         .arg(scsiPort)
                         .arg(scsiBus)
                         .arg(scsiTargetId));
            if (DoIdentifyDeviceSi(physicalDriveId, scsiPort, WORD(scsiBus), siliconImageType, identify)) {
                writeLog(QStringLiteral("AddDisk - Si"));
                return AddDisk(physicalDriveId, scsiPort, scsiTargetId, 0xA0, CMD_TYPE_SILICON_IMAGE,
                               identify, nullptr, pnpDeviceId);
            }
        }
        // Up to four attempts, each made only if the one before failed: device 0 (0xA0), device 0
        // again after WakeUp, device 1 (0xB0), and finally the SCSI miniport. Every way through
        // this block returns, so an ATA device never reaches the NVMe or bridge attempts.
        if (physicalDriveId >= 0) {
            bool answered = false;
            writeLog(QStringLiteral("DoIdentifyDevicePd(%1, 0xA0) - 1").arg(physicalDriveId));
            answered = DoIdentifyDevicePd(pd, 0xA0, identify);
            if (!answered) {
                writeLog(QStringLiteral("WakeUp(%1)").arg(physicalDriveId));
                WakeUp(physicalDriveId);
                writeLog(QStringLiteral("DoIdentifyDevicePd(%1, 0xA0) - 2").arg(physicalDriveId));
                answered = DoIdentifyDevicePd(pd, 0xA0, identify);
            }
            if (!answered) {
                writeLog(QStringLiteral("DoIdentifyDevicePd(%1, 0xB0) - 3").arg(physicalDriveId));
                answered = DoIdentifyDevicePd(pd, 0xB0, identify);
            }
            if (!answered) {
                writeLog(QStringLiteral("DoIdentifyDeviceScsi(%1, %2) - 4").arg(scsiPort).arg(scsiTargetId));
                // The miniport request is made only for the two flagged controller kinds or when
                // AdvancedDiskSearch is on; for other drives the search ends here.
                if (!flagNvidiaController && !flagMarvellController && !AdvancedDiskSearch)
                    return FALSE;
                // A negative port or target is no address to send the request to.
                if (scsiPort < 0 || scsiTargetId < 0)
                    return FALSE;
                if (!DoIdentifyDeviceScsi(scsiPort, scsiTargetId, identify))
                    return FALSE;
                writeLog(QStringLiteral("AddDisk(%1, %2, %3) - 5")
                             .arg(physicalDriveId)
                             .arg(scsiPort)
                             .arg(scsiTargetId));
                // Registered with the miniport command type, not the physical drive one, because
                // that is the path that answered.
                return AddDisk(physicalDriveId, scsiPort, scsiTargetId, 0xA0, CMD_TYPE_SCSI_MINIPORT,
                               identify, nullptr, pnpDeviceId);
            }
            // Also when device 1 answered: the record is registered as
            // device 0, as the physical drive is one device.
            writeLog(QStringLiteral("AddDisk(%1, %2, %3) - 6").arg(physicalDriveId).arg(scsiPort).arg(scsiTargetId));
            return AddDisk(physicalDriveId, scsiPort, scsiTargetId, 0xA0, CMD_TYPE_PHYSICAL_DRIVE,
                           identify, nullptr, pnpDeviceId);
        }
        // Without a drive number the SCSI address is the only way in, so this attempt does not
        // depend on the controller flags as attempt 4 does.
        writeLog(QStringLiteral("DoIdentifyDeviceScsi(%1, %2) - 7").arg(scsiPort).arg(scsiTargetId));
        if (scsiPort < 0 || scsiTargetId < 0 || !DoIdentifyDeviceScsi(scsiPort, scsiTargetId, identify))
            return FALSE;
        writeLog(QStringLiteral("AddDisk(%1, %2, %3) - 8").arg(physicalDriveId).arg(scsiPort).arg(scsiTargetId));
        return AddDisk(physicalDriveId, scsiPort, scsiTargetId, 0xA0, CMD_TYPE_SCSI_MINIPORT, identify,
                       nullptr, pnpDeviceId);
    }

    // ---- NVMe path ----
    if (interfaceType == INTERFACE_TYPE_NVME) {
        writeLog(QStringLiteral("DoIdentifyDeviceNVMeStorageQuery %1").arg(IsWindows10OrLater ? 1 : 0));
        // The version test stands first, so on older systems the storage query is not sent at all.
        if (IsWindows10OrLater && DoIdentifyDeviceNVMeStorageQuery(physicalDriveId, identify)) {
            writeLog(QStringLiteral("AddDiskNVMe - CMD_TYPE_NVME_STORAGE_QUERY"));
            if (AddDiskNVMe(physicalDriveId, scsiPort, scsiTargetId, CMD_TYPE_NVME_STORAGE_QUERY,
                            identify, nullptr, QString()))
                return TRUE;
        }
        writeLog(QStringLiteral("DoIdentifyDeviceNVMeIntelRst"));
        DWORD sizeMb = 0; // not used here: the scan measures the disk itself
        // This and the two requests after it address the drive through its SCSI port and target as
        // well as its number.
        if (DoIdentifyDeviceNVMeIntelRst(physicalDriveId, scsiPort, scsiTargetId, identify, &sizeMb)) {
            writeLog(QStringLiteral("AddDiskNVMe - CMD_TYPE_NVME_INTEL_RST"));
            if (AddDiskNVMe(physicalDriveId, scsiPort, scsiTargetId, CMD_TYPE_NVME_INTEL_RST, identify,
                            nullptr, QString()))
                return TRUE;
        }
        writeLog(QStringLiteral("DoIdentifyDeviceNVMeSamsung"));
        if (DoIdentifyDeviceNVMeSamsung(physicalDriveId, scsiPort, scsiTargetId, identify)) {
            writeLog(QStringLiteral("AddDiskNVMe - CMD_TYPE_NVME_SAMSUNG"));
            if (AddDiskNVMe(physicalDriveId, scsiPort, scsiTargetId, CMD_TYPE_NVME_SAMSUNG, identify,
                            nullptr, QString()))
                return TRUE;
        }
        writeLog(QStringLiteral("DoIdentifyDeviceNVMeIntel"));
        if (DoIdentifyDeviceNVMeIntel(physicalDriveId, scsiPort, scsiTargetId, identify)) {
            writeLog(QStringLiteral("AddDiskNVMe - CMD_TYPE_NVME_INTEL"));
            if (AddDiskNVMe(physicalDriveId, scsiPort, scsiTargetId, CMD_TYPE_NVME_INTEL, identify,
                            nullptr, QString()))
                return TRUE;
        }
        // Not answered as NVMe: on through the bridge path, as a device
        // that is not on USB.
    }

    // ---- bridge path ----
    if (physicalDriveId < 0)
        return FALSE;
    // One wake-up serves all the bridge attempts below, which do not repeat it.
    WakeUp(physicalDriveId);

    // Makes one complete ATA attempt: check the switch, identify, register. A disabled switch, a
    // missing answer and a refused registration all give false, so calls can be chained with ||
    // until one registers the drive. The target that answered goes into the record, so device 1 is
    // kept as 0xB0 here, unlike in the ATA path.
    auto ataBridge = [&](BOOL enabled, BYTE target, int type, const char *text) -> bool {
        if (!enabled || !DoIdentifyDeviceSat(pd, target, identify, type))
            return false;
        writeLog(QLatin1String(text));
        return AddDisk(physicalDriveId, scsiPort, scsiTargetId, target, type, identify, nullptr,
                       pnpDeviceId);
    };
    // The NVMe counterpart of ataBridge. It does not look at the FlagUsbNVMe switches itself, so
    // callers that must respect them test the switch first. A type other than the three listed
    // gives false without sending anything.
    auto nvmeBridge = [&](int type) -> bool {
        bool answered = false;
        const char *name = "";
        const char *text = "";
        switch (type) {
        case CMD_TYPE_NVME_JMICRON:
            answered = DoIdentifyDeviceNVMeJMicron(physicalDriveId, scsiPort, scsiTargetId, identify);
            name = "DoIdentifyDeviceNVMeJMicron";
            text = "AddDiskNVMe - CMD_TYPE_NVME_JMICRON";
            break;
        case CMD_TYPE_NVME_ASMEDIA:
            answered = DoIdentifyDeviceNVMeASMedia(physicalDriveId, scsiPort, scsiTargetId, identify);
            name = "DoIdentifyDeviceNVMeASMedia";
            text = "AddDiskNVMe - CMD_TYPE_NVME_ASMEDIA";
            break;
        case CMD_TYPE_NVME_REALTEK:
            answered = DoIdentifyDeviceNVMeRealtek(physicalDriveId, scsiPort, scsiTargetId, identify);
            name = "DoIdentifyDeviceNVMeRealtek";
            text = "AddDiskNVMe - CMD_TYPE_NVME_REALTEK";
            break;
        default:
            return false;
        }
        if (!answered)
            return false;
        // Both lines are written only after an answer, so failed NVMe bridge attempts leave no log
        // entry here.
        writeLog(QLatin1String(name));
        writeLog(QLatin1String(text));
        return AddDiskNVMe(physicalDriveId, scsiPort, scsiTargetId, type, identify, nullptr, QString());
    };

    if (interfaceType == INTERFACE_TYPE_USB) {
        // Each case ends in one of three ways: TRUE when a drive was registered, FALSE to give up
        // for good, or break to go on to the general attempts below the switch.
        switch (usbVendorId) {
        case kUsbVendorLogitec:
            // This enclosure is turned down before any identification command is sent to it; other
            // products of the vendor go on to the general chain.
            if (usbProductId == 0x00D9) {
                writeLog(QStringLiteral("FALSE: usbVendorId == USB_VENDOR_LOGITEC && productId == 0x00D9"));
                return FALSE;
            }
            break;
        case kUsbVendorGenesys:
            if (usbProductId == 0x0702) {
                writeLog(QStringLiteral("FALSE: usbVendorId == 0x05E3 && productId == 0x0702"));
                return FALSE;
            }
            break;
        case kUsbVendorJMicron:
            writeLog(QStringLiteral("usbVendorId == USB_VENDOR_JMICRON"));
            // Both protocols are tried on device 0 before either is tried on device 1, and the
            // NVMe bridges come last. The order decides which command type is recorded when a
            // bridge understands more than one.
            if (ataBridge(FlagUsbJMicron, 0xA0, CMD_TYPE_JMICRON, "AddDisk - USB0A")
                || ataBridge(FlagUsbSat, 0xA0, CMD_TYPE_SAT, "AddDisk - USB1A")
                || ataBridge(FlagUsbJMicron, 0xB0, CMD_TYPE_JMICRON, "AddDisk - USB0B")
                || ataBridge(FlagUsbSat, 0xB0, CMD_TYPE_SAT, "AddDisk - USB1B")
                || (FlagUsbNVMeJMicron && nvmeBridge(CMD_TYPE_NVME_JMICRON))
                || (FlagUsbNVMeASMedia && nvmeBridge(CMD_TYPE_NVME_ASMEDIA)))
                return TRUE;
            writeLog(QStringLiteral("FALSE - USB0"));
            // Final for this vendor id: neither the flagNVMe attempts nor the USB-HDD chain is
            // reached.
            return FALSE;
        case kUsbVendorRealtek:
            // Only the NVMe request is specific to this vendor; an ATA drive behind such a bridge
            // is left to the chain below.
            if (FlagUsbNVMeRealtek && nvmeBridge(CMD_TYPE_NVME_REALTEK))
                return TRUE;
            break;
        case kUsbVendorIoData:
            // This product gets the JMicron and SAT attempts instead of the vendor's own command,
            // and a failure is final. Other products of the vendor try CMD_TYPE_IO_DATA and may
            // still go on to the chain.
            if (usbProductId == 0x0122) {
                writeLog(QStringLiteral("(usbVendorId == USB_VENDOR_IO_DATA && productId == 0x0122)"));
                if (ataBridge(FlagUsbJMicron, 0xA0, CMD_TYPE_JMICRON, "AddDisk - USB0A")
                    || ataBridge(FlagUsbSat, 0xA0, CMD_TYPE_SAT, "AddDisk - USB1A")
                    || ataBridge(FlagUsbJMicron, 0xB0, CMD_TYPE_JMICRON, "AddDisk - USB0B")
                    || ataBridge(FlagUsbSat, 0xB0, CMD_TYPE_SAT, "AddDisk - USB1B"))
                    return TRUE;
                writeLog(QStringLiteral("FALSE - USB0"));
                return FALSE;
            }
            writeLog(QStringLiteral("usbVendorId == USB_VENDOR_IO_DATA"));
            if (ataBridge(FlagUsbIoData, 0xA0, CMD_TYPE_IO_DATA, "AddDisk - USB2")
                || ataBridge(FlagUsbIoData, 0xB0, CMD_TYPE_IO_DATA, "AddDisk - USB3"))
                return TRUE;
            break;
        case kUsbVendorSunplus:
            writeLog(QStringLiteral("usbVendorId == USB_VENDOR_SUNPLUS"));
            // After a failure here the chain below asks with the same command again, among the
            // others. The same holds for the Cypress case and for SAT in the Initio and Oxford
            // case.
            if (ataBridge(FlagUsbSunplus, 0xA0, CMD_TYPE_SUNPLUS, "AddDisk - USB4")
                || ataBridge(FlagUsbSunplus, 0xB0, CMD_TYPE_SUNPLUS, "AddDisk - USB5"))
                return TRUE;
            break;
        case kUsbVendorCypress:
            writeLog(QStringLiteral("usbVendorId == USB_VENDOR_CYPRESS"));
            if (ataBridge(FlagUsbCypress, 0xA0, CMD_TYPE_CYPRESS, "AddDisk - USB6")
                || ataBridge(FlagUsbCypress, 0xB0, CMD_TYPE_CYPRESS, "AddDisk - USB7"))
                return TRUE;
            break;
        case kUsbVendorInitio:
        case kUsbVendorOxford:
            writeLog(QStringLiteral("usbVendorId == USB_VENDOR_INITIO || usbVendorId == USB_VENDOR_OXFORD"));
            if (ataBridge(FlagUsbSat, 0xA0, CMD_TYPE_SAT, "AddDisk - USB8")
                || ataBridge(FlagUsbSat, 0xB0, CMD_TYPE_SAT, "AddDisk - USB9"))
                return TRUE;
            break;
        default:
            break;
        }
        // Reached only by cases that left the switch with break, so a JMicron vendor id never gets
        // here. If none of the three registers a drive, the ATA bridge chain still follows.
        if (flagNVMe) {
            // The enclosure is taken for an NVMe one: its three bridges are
            // asked whatever their switches say.
            if (nvmeBridge(CMD_TYPE_NVME_JMICRON) || nvmeBridge(CMD_TYPE_NVME_ASMEDIA)
                || nvmeBridge(CMD_TYPE_NVME_REALTEK))
                return TRUE;
        }
    }

    // ---- the USB-HDD chain ----
    writeLog(QStringLiteral("else (USB-HDD)"));
    writeLog(QStringLiteral("FlagUsbSat=%1").arg(FlagUsbSat));

    // Written out instead of calling ataBridge, because a SAT answer may lead to two records, one
    // for each command type.
    if (FlagUsbSat && DoIdentifyDeviceSat(pd, 0xA0, identify, CMD_TYPE_SAT)) {
        writeLog(QStringLiteral("AddDisk - USB10"));
        // Must run before the ASM1352R request, which writes its answer into the same identify
        // buffer.
        const bool first = AddDisk(physicalDriveId, scsiPort, scsiTargetId, 0xA0, CMD_TYPE_SAT, identify,
                                   nullptr, pnpDeviceId);
        bool second = false;
        // Asked only after plain SAT has answered, and even if the first AddDisk failed. The
        // second record has the same physicalDriveId; the duplicate check at the top does not stop
        // it, since it ran before either was added.
        if (FlagUsbASM1352R && DoIdentifyDeviceSat(pd, 0xA0, identify, CMD_TYPE_SAT_ASM1352R)) {
            writeLog(QStringLiteral("AddDisk - ASM1352R"));
            second = AddDisk(physicalDriveId, scsiPort, scsiTargetId, 0xA0, CMD_TYPE_SAT_ASM1352R,
                             identify, nullptr, pnpDeviceId);
        }
        // One registered record is enough for success. If both were refused, the other protocols
        // get their turn.
        if (first || second)
            return TRUE;
    }
    // The || chain stops at the first attempt that registers a drive. Device 0 is tried with each
    // protocol before device 1, and SAT opens the second round because its device 0 attempt was
    // made above. The NVMe bridges come last and, unlike in the flagNVMe block, only if their
    // switches are on.
    if (ataBridge(FlagUsbJMicron, 0xA0, CMD_TYPE_JMICRON, "AddDisk - USB11")
        || ataBridge(FlagUsbSunplus, 0xA0, CMD_TYPE_SUNPLUS, "AddDisk - USB12")
        || ataBridge(FlagUsbCypress, 0xA0, CMD_TYPE_CYPRESS, "AddDisk - USB13")
        || ataBridge(FlagUsbLogitec, 0xA0, CMD_TYPE_LOGITEC, "AddDisk - USB14")
        || ataBridge(FlagUsbProlific, 0xA0, CMD_TYPE_PROLIFIC, "AddDisk - USB14")
        || ataBridge(FlagUsbSat, 0xB0, CMD_TYPE_SAT, "AddDisk - USB15")
        || ataBridge(FlagUsbJMicron, 0xB0, CMD_TYPE_JMICRON, "AddDisk - USB16")
        || ataBridge(FlagUsbSunplus, 0xB0, CMD_TYPE_SUNPLUS, "AddDisk - USB17")
        || ataBridge(FlagUsbCypress, 0xB0, CMD_TYPE_CYPRESS, "AddDisk - USB18")
        || ataBridge(FlagUsbLogitec, 0xB0, CMD_TYPE_LOGITEC, "AddDisk - USB19")
        || ataBridge(FlagUsbProlific, 0xB0, CMD_TYPE_PROLIFIC, "AddDisk - USB20")
        || (FlagUsbNVMeJMicron && nvmeBridge(CMD_TYPE_NVME_JMICRON))
        || (FlagUsbNVMeASMedia && nvmeBridge(CMD_TYPE_NVME_ASMEDIA))
        || (FlagUsbNVMeRealtek && nvmeBridge(CMD_TYPE_NVME_REALTEK)))
        return TRUE;
    Q_UNUSED(flagUasp); // only logged
    return FALSE;
}
