// Registration of NVMe drives, and the walks of CSMI RAID ports and
// MegaRAID controllers that register the drives behind them.
#include "engine/atasmart.h"
#include "engine/pcielink.h"
#include "engine/transport.h"

#include "app/log.h"
#include "platform/csmi.h"

#include <QVector>
#include <QtEndian>
#include <algorithm>
#include <cstring>

// ------------------------------------------------------------------ NVMe

BOOL CAtaSmart::AddDiskNVMe(INT physicalDriveId, INT scsiPort, INT scsiTargetId, INT commandType,
                            const BYTE *identify, const DWORD *totalSizeMb,
                            const QString &pnpDeviceId)
{
    // Nothing is added to vars until the append at the end, so each early FALSE leaves the drive
    // list as it was.
    if (vars.size() >= MaxDrives || !identify)
        return FALSE;

    DriveSmartInfo asi;
    asi.setInitialValues();
    asi.IsSmartEnabled = 1;
    asi.IsSmartCorrect = 1;
    asi.IsThresholdCorrect = 1;
    asi.IsSsd = 1;
    asi.IsNvme = 1;
    asi.IsSmartSupported = 1;
    asi.RotationRate = 1;
    asi.VendorSubType = 1;
    asi.VendorId = 0;
    // The three bridge command types talk to the drive through a USB adapter, so the record is
    // shown as USB. Other command types, Intel RST included, count as native NVMe.
    asi.InterfaceType = (commandType == CMD_TYPE_NVME_JMICRON || commandType == CMD_TYPE_NVME_ASMEDIA
                         || commandType == CMD_TYPE_NVME_REALTEK)
                            ? INTERFACE_TYPE_USB
                            : INTERFACE_TYPE_NVME;
    asi.PhysicalDriveId = physicalDriveId;
    asi.ScsiPort = scsiPort;
    asi.ScsiTargetId = scsiTargetId;
    asi.CommandType = commandType;
    asi.CommandTypeString = commandTypeCode(commandType);
    asi.VendorCode = QString();
    asi.PnpDeviceId = pnpDeviceId;
    // The copy takes the full size of IdentifyData whatever the drive sent, so the caller's buffer
    // must be at least that long. The fields read below reach up to byte 525 of the same buffer.
    std::memcpy(asi.IdentifyData, identify, sizeof(asi.IdentifyData));

    // Texts are read within their fields of the Identify Controller block.
    asi.Model = xport::fieldText(identify + 24, 40).left(40).trimmed();
    // A block without a model text is refused, while an empty serial number or firmware text is
    // accepted.
    if (asi.Model.isEmpty())
        return FALSE;
    asi.SerialNumber = xport::fieldText(identify + 4, 20).left(20).trimmed();
    asi.FirmwareRev = xport::fieldText(identify + 64, 8).left(8).trimmed();
    asi.DriveKey = MakeDriveKey(asi.Model, asi.SerialNumber);
    // With a null pointer the record keeps the size from setInitialValues. The CSMI walk instead
    // passes a pointer to 0 when the size could not be read.
    if (totalSizeMb)
        asi.TotalDiskSize = *totalSizeMb;
    // In the NVMe Identify Controller block, bit 2 of byte 520 announces the Dataset Management
    // command, which carries the deallocate (TRIM) request. Bit 0 of byte 525 below announces a
    // volatile write cache.
    if (identify[520] & 0x04)
        asi.IsTrimSupported = 1;
    if (identify[525] & 0x01)
        asi.IsVolatileWriteCachePresent = 1;

    // The same drive can be reached by more than one route, so model and serial number together
    // decide whether it is already listed. The check stands before the health read so that a
    // duplicate costs no further drive commands.
    for (const DriveSmartInfo &r : qAsConst(vars))
        if (r.Model == asi.Model && r.SerialNumber == asi.SerialNumber)
            return FALSE;

    // The command type picks the one route by which the health log is read into asi. When the
    // route fails or the type is not listed, read stays false and the drive is still registered,
    // only without health values.
    bool read = false;
    switch (commandType) {
    case CMD_TYPE_NVME_STORAGE_QUERY:
        read = IsWindows10OrLater
               && GetSmartAttributeNVMeStorageQuery(physicalDriveId, scsiPort, scsiTargetId, &asi);
        break;
    case CMD_TYPE_NVME_INTEL:
        read = GetSmartAttributeNVMeIntel(physicalDriveId, scsiPort, scsiTargetId, &asi);
        break;
    case CMD_TYPE_NVME_INTEL_RST:
        read = GetSmartAttributeNVMeIntelRst(physicalDriveId, scsiPort, scsiTargetId, &asi);
        break;
    case CMD_TYPE_NVME_SAMSUNG:
        // The second Samsung form is sent only when the first one fails.
        read = GetSmartAttributeNVMeSamsung(physicalDriveId, scsiPort, scsiTargetId, &asi)
               || GetSmartAttributeNVMeSamsungMini(physicalDriveId, scsiPort, scsiTargetId, &asi);
        break;
    case CMD_TYPE_NVME_JMICRON:
        read = GetSmartAttributeNVMeJMicron(physicalDriveId, scsiPort, scsiTargetId, &asi);
        break;
    case CMD_TYPE_NVME_ASMEDIA:
        read = GetSmartAttributeNVMeASMedia(physicalDriveId, scsiPort, scsiTargetId, &asi);
        break;
    case CMD_TYPE_NVME_REALTEK:
        read = GetSmartAttributeNVMeRealtek(physicalDriveId, scsiPort, scsiTargetId, &asi);
        break;
    default:
        break;
    }

    // These values come from the log the read has just placed in asi, so they may be filled only
    // after a success. VendorId becomes NVMe only here, and CheckDiskStatus uses it to choose its
    // NVMe rules, so a drive without a log is not judged by an empty one.
    if (read) {
        FillNVMeHealthValues(asi);
        const PcieLinkInfo link = getPcieLinkInfo(physicalDriveId, true);
        asi.MaxTransferMode = formatPcieLink(link.MaxLinkSpeed, link.MaxLinkWidth);
        asi.CurrentTransferMode = formatPcieLink(link.CurrentLinkSpeed, link.CurrentLinkWidth);
        asi.SmartKeyName = QStringLiteral("SmartNVMe");
        asi.VendorCode = QLatin1String(VendorCodeTable[VendorFamily::NVMe]);
        asi.VendorId = VendorFamily::NVMe;
        asi.Interface = QStringLiteral("NVM Express");
        // The version field holds the minor number in byte 81 and the major number in bytes 82 and
        // 83. Bytes 80 to 83 of 00 04 01 00 give major 1 and minor 4, shown as 1.4. Drives of the
        // first two revisions may leave the field 0, hence the combined text.
        const int major = qFromLittleEndian<quint16>(identify + 82);
        const int minor = identify[81];
        asi.MajorVersion = major == 0 ? QStringLiteral("NVM Express 1.0/1.1")
                                      : QStringLiteral("NVM Express %1.%2").arg(major).arg(minor);
    }

    vars.append(asi);
    return TRUE;
}

// ------------------------------------------------------------------ CSMI

namespace {

// Bounds for what a driver says about its RAID configuration. A request
// buffer beyond them is not a configuration but a broken answer.
constexpr ULONGLONG kMaxRaidConfigBytes = 1024 * 1024;
// The byte limit alone does not bound the number of sets: with 0 drives per set the size stays at
// 200 bytes for any set count. This limit keeps the number of configuration requests finite in
// that case.
constexpr DWORD kMaxRaidSets = 256;
constexpr int kMaxPhys = 32; // the PHY table of the request

// The number of whole entries of `entrySize` bytes from `first` that lie
// within `valid` bytes.
ULONGLONG entriesWithin(ULONGLONG valid, ULONGLONG first, ULONGLONG entrySize)
{
    // The comparison comes first because the subtraction is unsigned and would wrap to a huge
    // count. For example, 100 valid bytes with entries of 16 bytes from offset 40 give 60 / 16 =
    // 3, and the incomplete fourth entry is dropped.
    return valid > first ? (valid - first) / entrySize : 0;
}

} // namespace

// The RAID configuration is read first because its member bytes steer both later steps: the NVMe
// identify through Intel RST and, for CsmiType 2, the choice of PHYs. Failed driver or RAID
// information is tolerated, while a failed set configuration ends the walk. TRUE means that the
// walk ran to its end, not that a drive was found.
BOOL CAtaSmart::AddDiskCsmi(INT scsiPort)
{
    writeLog(QStringLiteral("AddDiskCsmi(%1)").arg(scsiPort));
    if (CsmiType == 0)
        return FALSE;
    xport::Handle port(GetIoCtrlHandleScsi(scsiPort));
    if (!port.valid())
        return FALSE;

    // Every buffer is zeroed before its request: drivers that fail a
    // request with an error other than "not supported" are still read,
    // and must not be read as stale bytes.
    CSMI_SAS_DRIVER_INFO_BUFFER driverInfo;
    std::memset(&driverInfo, 0, sizeof(driverInfo));
    constexpr DWORD kDriverInfoBytes = offsetof(CSMI_SAS_DRIVER_INFO_BUFFER, Information)
                                       + sizeof(CSMI_SAS_DRIVER_INFO);
    DWORD driverInfoReturned = 0;
    if (!CsmiIoctl(port.get(), CC_CSMI_SAS_GET_DRIVER_INFO, &driverInfo, kDriverInfoBytes,
                   &driverInfoReturned)) {
        writeLog(QStringLiteral("FAILED: CC_CSMI_SAS_GET_DRIVER_INFO"));
        // Whatever a failed request left behind is wiped again. The driver name then comes out
        // empty, so the rcraid branch is not taken.
        std::memset(&driverInfo, 0, sizeof(driverInfo));
    }

    CSMI_SAS_RAID_INFO_BUFFER raidInfo;
    std::memset(&raidInfo, 0, sizeof(raidInfo));
    if (!CsmiIoctl(port.get(), CC_CSMI_SAS_GET_RAID_INFO, &raidInfo, sizeof(raidInfo))) {
        writeLog(QStringLiteral("FAILED: CC_CSMI_SAS_GET_RAID_INFO"));
        // Zeroed information means 0 sets: the configuration loop does not run and members stays
        // empty. PHYs can still be walked unless CsmiType is 2.
        std::memset(&raidInfo, 0, sizeof(raidInfo));
    }

    // ---- RAID members ----
    const ULONGLONG sets = raidInfo.Information.uNumRaidSets;
    const ULONGLONG perSet = raidInfo.Information.uMaxDrivesPerSet;
    // The buffer has room for the drives of all sets although each request reads one set. Two sets
    // of four drives give 200 + 136 * 8 = 1288 bytes. For set counts within kMaxRaidSets the
    // product stays below 2^48.
    const ULONGLONG configBytes = 200 + 136 * sets * perSet; // both 32-bit: no overflow in 64
    QVector<BYTE> members;
    {
        xport::HeapBlock config;
        if (configBytes > kMaxRaidConfigBytes || sets > kMaxRaidSets || !config.allocate(size_t(configBytes))) {
            writeLog(QStringLiteral("FAILED: PCSMI_SAS_RAID_CONFIG_BUFFER Memory Alloc"));
            return FALSE;
        }
        const DWORD size = DWORD(configBytes);
        constexpr ULONGLONG kDrivesAt = offsetof(CSMI_SAS_RAID_CONFIG_BUFFER, Configuration)
                                        + offsetof(CSMI_SAS_RAID_CONFIG, Drives);
        for (DWORD set = 0; set < sets; ++set) {
            // One buffer serves all sets, so it is cleared each time; otherwise a short answer
            // would show drives of the set before.
            std::memset(config.data(), 0, config.size());
            // The request names the wanted set in the first four bytes of Configuration, so this
            // has to follow the clearing.
            std::memcpy(config.data() + offsetof(CSMI_SAS_RAID_CONFIG_BUFFER, Configuration), &set, 4);
            DWORD returned = 0;
            if (!CsmiIoctl(port.get(), CC_CSMI_SAS_GET_RAID_CONFIG, config.data(), size, &returned)) {
                writeLog(QStringLiteral("FAILED: CC_CSMI_SAS_GET_RAID_CONFIG"));
                return FALSE;
            }
            // The driver's per-set maximum is cut to the whole entries that came back, which also
            // keeps the loop inside the buffer.
            const ULONGLONG entries = std::min(perSet, entriesWithin(returned, kDrivesAt, sizeof(CSMI_SAS_RAID_DRIVES)));
            for (ULONGLONG i = 0; i < entries; ++i) {
                const BYTE *drive = config.data() + kDrivesAt + i * sizeof(CSMI_SAS_RAID_DRIVES);
                // An entry without a model text is an unused slot. Of a used one, only the third
                // byte of its SAS address is kept: it serves as the target id for Intel RST and as
                // the key that matches PHYs to members.
                if (drive[offsetof(CSMI_SAS_RAID_DRIVES, bModel)] != 0)
                    members.append(drive[offsetof(CSMI_SAS_RAID_DRIVES, bSASAddress) + 2]);
            }
        }
    }

    // ---- PHYs ----
    CSMI_SAS_PHY_INFO_BUFFER phyInfo;
    std::memset(&phyInfo, 0, sizeof(phyInfo));
    DWORD phyReturned = 0;
    {
        xport::fillSrbHeader(&phyInfo, CSMI_SAS_SIGNATURE, 60, CC_CSMI_SAS_GET_PHY_INFO,
                             sizeof(CSMI_SAS_PHY_INFO));
        const BOOL ok = DeviceIoControl(port.get(), IOCTL_SCSI_MINIPORT, &phyInfo, sizeof(phyInfo),
                                        &phyInfo, sizeof(phyInfo), &phyReturned, nullptr);
        if (!ok) {
            // The error code is taken before another call can replace it. Only the three codes
            // that mean the request is not supported end the walk; after another error the zeroed
            // or partly filled table is still evaluated.
            const DWORD error = GetLastError();
            if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED
                || error == ERROR_DEV_NOT_EXIST) {
                writeLog(QStringLiteral("FAILED: CC_CSMI_SAS_GET_PHY_INFO"));
                return FALSE;
            }
        }
        if (phyReturned > sizeof(phyInfo))
            phyReturned = sizeof(phyInfo);
    }

    // The driver's texts, read within their fields and what came back.
    const CSMI_SAS_DRIVER_INFO &info = driverInfo.Information;
    // With an entry size of 1, entriesWithin counts plain bytes. The name may fill its field
    // without a closing zero, so the loop below stops at this limit as well.
    const int nameRoom = int(std::min<ULONGLONG>(
        sizeof(info.szName), entriesWithin(driverInfoReturned, offsetof(CSMI_SAS_DRIVER_INFO_BUFFER, Information), 1)));
    int nameLength = 0;
    while (nameLength < nameRoom && info.szName[nameLength] != 0)
        ++nameLength;
    const QByteArray driverName(reinterpret_cast<const char *>(info.szName), nameLength);
    writeLog(xport::format(QStringLiteral("DriverName: %1"), {QString::fromLatin1(driverName)}));
    writeLog(QString::asprintf("Revision: %d.%d.%d.%d", info.usMajorRevision, info.usMinorRevision,
                               info.usBuildRevision, info.usReleaseRevision));
    writeLog(QString::asprintf("CSMI Revision: %d.%d", info.usCSMIMajorRevision, info.usCSMIMinorRevision));

    // The count is the driver's, the table ours: at most 32 PHYs, and no
    // more than the bytes returned describe.
    CSMI_SAS_PHY_INFO &phys = phyInfo.Information;
    constexpr ULONGLONG kPhysAt = offsetof(CSMI_SAS_PHY_INFO_BUFFER, Information) + offsetof(CSMI_SAS_PHY_INFO, Phy);
    const int reported = phys.bNumberOfPhys;
    const int described = int(std::min<ULONGLONG>(kMaxPhys, entriesWithin(phyReturned, kPhysAt, sizeof(CSMI_SAS_PHY_ENTITY))));
    int phyCount = reported;

    if (driverName == "rcraid") {
        writeLog(QStringLiteral("rcraid"));
        // This driver reports one PHY per port; its drives sit on as many
        // PHYs as it has physical drives, each like the first.
        const int target = int(std::min<ULONGLONG>(raidInfo.Information.uMaxPhysicalDrives, kMaxPhys));
        // Entries from this index on were not delivered and are cloned from the first. With one
        // reported PHY and four physical drives, entries 1 to 3 become copies of entry 0, and all
        // four then get their own port and PHY number, 0 to 3.
        const int known = std::min(reported, described);
        for (int k = 0; k < target; ++k) {
            if (k >= known)
                std::memcpy(&phys.Phy[k], &phys.Phy[0], sizeof(CSMI_SAS_PHY_ENTITY));
            phys.Phy[k].bPortIdentifier = BYTE(k);
            phys.Phy[k].Attached.bPhyIdentifier = BYTE(k);
        }
        phyCount = target;
    } else {
        // A count larger than the returned table is cut here, so no entry is used that the driver
        // did not fill in.
        phyCount = std::min(reported, described);
        BYTE identify[4096];
        for (BYTE member : qAsConst(members)) {
            writeLog(QStringLiteral("DoIdentifyDeviceNVMeIntelRst(-1, %1, %2)").arg(scsiPort).arg(member));
            // Each member's size is its own: a member whose namespace
            // cannot be read has no size, not the previous member's.
            DWORD sizeMb = 0;
            std::memset(identify, 0, sizeof(identify));
            if (DoIdentifyDeviceNVMeIntelRst(-1, scsiPort, member, identify, &sizeMb)) {
                writeLog(QStringLiteral("AddDiskNVMe"));
                // The drive number is -1 because the member is reached only through its port. A
                // member listed in two sets is registered once, since AddDiskNVMe refuses a model
                // and serial number it already has.
                AddDiskNVMe(-1, scsiPort, member, CMD_TYPE_NVME_INTEL_RST, identify, &sizeMb, QString());
            }
        }
    }

    if (phyCount >= 1 && phyCount <= kMaxPhys) {
        for (int k = 0; k < phyCount; ++k) {
            const BYTE *entity = reinterpret_cast<const BYTE *>(&phys.Phy[k]);
            // In this mode a PHY is asked only when the third byte of its attached address matches
            // a RAID member. Without members no PHY is asked; in other modes each PHY in the count
            // is.
            if (CsmiType == 2) {
                const BYTE memberByte = phys.Phy[k].Attached.bSASAddress[2];
                if (!members.contains(memberByte))
                    continue;
            }
            writeLog(QStringLiteral("DoIdentifyDeviceCsmi"));
            BYTE identify[512];
            std::memset(identify, 0, sizeof(identify));
            // 0xEC is the ATA IDENTIFY DEVICE command, which returns one 512-byte sector. A PHY
            // that does not answer is passed over and the walk goes on. The entity pointer leads
            // into the local PHY table and is valid only until this method returns.
            if (SendAtaCommandCsmi(scsiPort, entity, 0xEC, 0, 0, identify, sizeof(identify)))
                AddDisk(-1, scsiPort, -1, 0xA0, CMD_TYPE_CSMI, identify, entity, QString());
        }
    }
    return TRUE;
}

// -------------------------------------------------------------- MegaRAID

namespace {

// The physical-drive list of a MegaRAID controller into `list` (at most
// its size). False when the controller did not answer.
bool megaRaidDriveList(HANDLE port, BYTE *list, DWORD listSize)
{
    MegaRaidDcmdRequest request;
    std::memset(&request, 0, sizeof(request));
    // The length covers the request up to Data plus the list, so listSize must not exceed the data
    // area. Both calls in AddDiskMegaRAID keep to that: 1024 bytes first, then at most
    // kMegaRaidLargestData.
    xport::fillSrbHeader(&request, "LSILOGIC", 0, 0, offsetof(MegaRaidDcmdRequest, Data) + listSize);
    request.Command = MFI_CMD_DCMD;
    request.DataTransferLength = listSize;
    request.Opcode = MFI_DCMD_PD_GET_LIST;
    DWORD returned = 0;
    if (!DeviceIoControl(port, IOCTL_SCSI_MINIPORT, &request, sizeof(request), &request,
                         sizeof(request), &returned, nullptr))
        return false;
    // A successful DeviceIoControl only says that the driver took the request. The controller's
    // own status must be 0 too, and it is looked at only when enough bytes came back.
    if (returned < 68 || request.CommandStatus != 0)
        return false;
    // The whole list area must have been returned, so the copy below does not pass off untouched
    // request bytes as list content.
    if (ULONGLONG(returned) < offsetof(MegaRaidDcmdRequest, Data) + ULONGLONG(listSize))
        return false;
    std::memcpy(list, request.Data, listSize);
    return true;
}

} // namespace

BOOL CAtaSmart::AddDiskMegaRAID(INT scsiPort)
{
    if (CsmiType == 0)
        return FALSE;
    xport::Handle port(GetIoCtrlHandleScsi(scsiPort));
    if (!port.valid())
        return FALSE;

    // The list travels in the data area of one request, so it can be no
    // larger than that.
    constexpr DWORD kLargestList = xport::kMegaRaidLargestData;
    xport::HeapBlock list;
    if (!list.allocate(1024))
        return FALSE;
    if (!megaRaidDriveList(port.get(), list.data(), DWORD(list.size())))
        return FALSE;
    // The list starts with its own length in bytes, followed by the number of entries and, from
    // byte 8, the entries.
    DWORD listBytes = qFromLittleEndian<quint32>(list.data());
    if (listBytes > list.size()) {
        // Asked again once, with the room the controller said it needs.
        const DWORD room = std::min(listBytes, kLargestList);
        if (!list.allocate(room) || !megaRaidDriveList(port.get(), list.data(), room))
            return FALSE;
        // The second answer brings its own length, which replaces the first. A list longer than
        // the largest data area is cut, and its remaining entries are not visited.
        listBytes = qFromLittleEndian<quint32>(list.data());
    }

    constexpr ULONGLONG kEntriesAt = 8;
    const ULONGLONG valid = std::min<ULONGLONG>(listBytes, list.size());
    // The controller's count is trusted only as far as whole entries fit into both the stated
    // length and the buffer.
    const ULONGLONG count = std::min<ULONGLONG>(qFromLittleEndian<quint32>(list.data() + 4),
                                                entriesWithin(valid, kEntriesAt, sizeof(MegaRaidPdAddress)));
    static const BYTE kIdentify[12] = {0xA1, 0x08, 0x0E, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xEC, 0x00, 0x00};
    for (ULONGLONG i = 0; i < count; ++i) {
        MegaRaidPdAddress entry;
        // The entry is copied out because its place in a byte buffer need not suit the alignment
        // of the structure.
        std::memcpy(&entry, list.data() + kEntriesAt + i * sizeof(MegaRaidPdAddress), sizeof(entry));
        // SCSI device type 0 is a direct-access device, that is, a disk. Other devices on the
        // controller, such as enclosures, are not asked to identify themselves.
        if (entry.ScsiDevType != 0)
            continue;
        BYTE identify[512];
        std::memset(identify, 0, sizeof(identify));
        if (SendPassThroughCommandMegaRAID(scsiPort, entry.DeviceId, identify, sizeof(identify), kIdentify,
                                           sizeof(kIdentify)))
            AddDisk(-1, scsiPort, entry.DeviceId, 0xA0, CMD_TYPE_MEGARAID, identify, nullptr, QString());
    }
    // TRUE says that the list was read and walked, even when none of its entries became a drive
    // record.
    return TRUE;
}
