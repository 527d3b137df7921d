// The ATA side of the command transport on physical drives and SCSI ports:
// openers, the SCSI address, the wake-up read, ATA pass-through, the SMART
// control requests, the SCSIDISK miniport and the Silicon Image miniport.
#include "engine/atasmart.h"
#include "engine/transport.h"

#include "app/log.h"
#include "platform/ntddscsi.h"

#include <cstring>

using xport::Handle;

// Returns a raw handle that the caller owns, INVALID_HANDLE_VALUE on failure. The callers here
// wrap it in Handle at once.
HANDLE CAtaSmart::GetIoCtrlHandle(BYTE physicalDriveId)
{
    return xport::openDeviceA(xport::physicalDrivePathA(physicalDriveId));
}

HANDLE CAtaSmart::GetIoCtrlHandleScsi(INT scsiPort)
{
    return xport::openDeviceW(xport::scsiPortPath(scsiPort));
}

// Tries the ordinary SCSI port name first and defines a DOS name when that fails. Type 3512
// becomes model 3112, giving the name tempBusSil3112 for \Device\Scsi\SI31121; type 3132 gives
// tempBusSil3132 for \Device\Scsi\SI31321.
HANDLE CAtaSmart::GetIoCtrlHandleSi(INT scsiPort, UINT siliconImageType)
{
    HANDLE h = GetIoCtrlHandleScsi(scsiPort);
    if (h != INVALID_HANDLE_VALUE)
        return h;
    // Older Silicon Image drivers do not publish a SCSI port name; their
    // device object is reached through a DOS name of our own. The 3512
    // registers under its sibling's name.
    const UINT model = siliconImageType == 3512 ? 3112 : siliconImageType;
    const QString name = QStringLiteral("tempBusSil%1").arg(model);
    const QString target = QStringLiteral("\\Device\\Scsi\\SI") + QString::number(model) + QLatin1Char('1');
    // DDD_RAW_TARGET_PATH makes the system take target as a native device path as it stands,
    // instead of converting it from a DOS path.
    if (!DefineDosDeviceW(DDD_RAW_TARGET_PATH, reinterpret_cast<LPCWSTR>(name.utf16()),
                          reinterpret_cast<LPCWSTR>(target.utf16())))
        return INVALID_HANDLE_VALUE;
    return xport::openDeviceW(QStringLiteral("\\\\.\\") + name);
}

// Each output pointer may be null and is then skipped. On failure the outputs are set to zero,
// which is also a valid address, so the caller must go by the return value.
BOOL CAtaSmart::GetScsiAddress(const QString &path, BYTE *portNumber, BYTE *pathId,
                               BYTE *targetId, BYTE *lun)
{
    SCSI_ADDRESS address;
    std::memset(&address, 0, sizeof(address));
    bool ok = false;
    Handle device(xport::openDeviceW(path, FILE_ATTRIBUTE_NORMAL));
    if (device.valid()) {
        DWORD returned = 0;
        // An answer shorter than the whole structure counts as a failure, and the reset below
        // wipes whatever part of it arrived.
        ok = DeviceIoControl(device.get(), IOCTL_SCSI_GET_ADDRESS, nullptr, 0, &address,
                             sizeof(address), &returned, nullptr)
             && returned >= sizeof(address);
    }
    if (!ok)
        std::memset(&address, 0, sizeof(address));
    if (portNumber)
        *portNumber = address.PortNumber;
    if (pathId)
        *pathId = address.PathId;
    if (targetId)
        *targetId = address.TargetId;
    if (lun)
        *lun = address.Lun;
    return ok ? TRUE : FALSE;
}

// Port 2 gives "\\.\SCSI2:". An empty string means that the address could not be read, so port 0
// is not confused with a failure.
QString CAtaSmart::GetScsiPortPath(const QString &path)
{
    BYTE port = 0;
    if (!GetScsiAddress(path, &port, nullptr, nullptr, nullptr))
        return QString();
    return QStringLiteral("\\\\.\\SCSI%1:").arg(port);
}

// Best effort: a negative number or a drive that will not open is passed over silently, and the
// outcome of the read is not reported. The read is synchronous, so the call lasts until the disk
// has answered or failed.
void CAtaSmart::WakeUp(INT physicalDriveId)
{
    if (physicalDriveId < 0)
        return;
    const QString path = xport::physicalDrivePathW(physicalDriveId);
    Handle drive(CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_READ, FILE_SHARE_READ,
                             nullptr, OPEN_EXISTING, 0, nullptr));
    if (!drive.valid())
        return;
    // Reading the first sector is what spins a sleeping disk up; the
    // data themselves are of no use.
    BYTE scratch[512];
    std::memset(scratch, 0, sizeof(scratch));
    DWORD done = 0;
    SetFilePointer(drive.get(), 0, nullptr, FILE_BEGIN);
    ReadFile(drive.get(), scratch, sizeof(scratch), &done, nullptr);
}

// Sends one ATA command through IOCTL_ATA_PASS_THROUGH on a handle of its own. A dataSize of 0
// sends a command without data; more than 512 bytes is refused before the drive is opened. The
// data buffer is written on success alone, so callers keep their old bytes after a failure.
BOOL CAtaSmart::SendAtaCommandPd(BYTE physicalDriveId, BYTE target, BYTE command, BYTE features,
                                 BYTE sectorCount, BYTE *data, DWORD dataSize)
{
    if (dataSize > 512)
        return FALSE;
    Handle drive(GetIoCtrlHandle(physicalDriveId));
    if (!drive.valid())
        return FALSE;

    AtaPassThroughWithBuffer ab;
    std::memset(&ab, 0, sizeof(ab));
    ab.Apt.Length = sizeof(ATA_PASS_THROUGH_EX);
    ab.Apt.TimeOutValue = 2;
    // The offset counts from the start of the structure, as the driver expects. The same size,
    // header plus the data in use, serves as input and output length.
    ab.Apt.DataBufferOffset = offsetof(AtaPassThroughWithBuffer, Data);
    DWORD size = offsetof(AtaPassThroughWithBuffer, Data);
    if (dataSize > 0) {
        ab.Apt.AtaFlags = ATA_FLAGS_DATA_IN;
        ab.Apt.DataTransferLength = dataSize;
        ab.Data[0] = 0xCF;
        size += dataSize;
    }
    // The task file slots are, in order, features, sector count, sector number, cylinder low,
    // cylinder high, device/head and command.
    UCHAR *tf = ab.Apt.CurrentTaskFile;
    tf[0] = features;
    tf[1] = sectorCount;
    tf[5] = target;
    tf[6] = command;
    // SMART commands need the signature in the cylinder registers, or the drive aborts them. The
    // caller's sectorCount is overridden: the S.M.A.R.T. readers pass 0 and 1 is sent, while
    // IDENTIFY keeps the 0 it is given.
    if (command == SMART_CMD) {
        tf[1] = 1;
        tf[2] = 1;
        tf[3] = SMART_CYL_LOW;
        tf[4] = SMART_CYL_HI;
    }

    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(drive.get(), IOCTL_ATA_PASS_THROUGH, &ab, size, &ab, size,
                                    &returned, nullptr);
    drive.close();
    if (ok && dataSize > 0 && data)
        std::memcpy(data, ab.Data, dataSize);
    return ok ? TRUE : FALSE;
}

// Tries the pass-through first and accepts its block when it carries a model, then falls back to
// SMART_RCV_DRIVE_DATA. The fallback's block is returned without the model test.
BOOL CAtaSmart::DoIdentifyDevicePd(BYTE physicalDriveId, BYTE target, BYTE *identify)
{
    if (!identify)
        return FALSE;
    if (AtaPassThroughAvailable && AtaPassThroughSmart) {
        writeLog(QStringLiteral("SendAtaCommandPd - IDENTIFY_DEVICE (ATA_PASS_THROUGH)"));
        // A block without a model (byte 54 zero) is what some drivers
        // return for a device that is not there.
        if (SendAtaCommandPd(physicalDriveId, target, ID_CMD, 0, 0, identify, 512) && identify[54] != 0)
            return TRUE;
    }

    // A pass-through answer rejected above may have left bytes in identify. Clearing them means
    // that a failure from here on returns zeros, not a half-believed block.
    std::memset(identify, 0, 512);
    Handle drive(GetIoCtrlHandle(physicalDriveId));
    if (!drive.valid())
        return FALSE;
    SENDCMDINPARAMS params;
    std::memset(&params, 0, sizeof(params));
    params.cBufferSize = 512;
    // The registers are set by hand because fillSmartRegisters would put in the SMART command and
    // its cylinder signature, which IDENTIFY does not use.
    params.irDriveRegs.bSectorCountReg = 1;
    params.irDriveRegs.bSectorNumberReg = 1;
    params.irDriveRegs.bDriveHeadReg = target;
    params.irDriveRegs.bCommandReg = ID_CMD;
    writeLog(QStringLiteral("SendAtaCommandPd - IDENTIFY_DEVICE"));
    return xport::receiveDriveData(drive, params, identify) ? TRUE : FALSE;
}

namespace {

// The SCSIDISK miniport request: header, SENDCMDINPARAMS going in, the
// SENDCMDOUTPARAMS data at offset 44 coming back. 60 bytes are sent.
bool scsiDiskRequest(INT scsiPort, INT scsiTargetId, DWORD controlCode, DWORD bufferSize,
                     BYTE features, BYTE command, ScsiDiskMiniportRequest *request)
{
    // The port handle lives for this one request. The answer stays in the caller's request
    // structure, so it can be read after the port has been closed.
    Handle port(CAtaSmart::GetIoCtrlHandleScsi(scsiPort));
    if (!port.valid())
        return false;
    std::memset(request, 0, sizeof(*request));
    xport::fillSrbHeader(request, "SCSIDISK", 2, controlCode,
                         sizeof(ScsiDiskMiniportRequest) - sizeof(SRB_IO_CONTROL));
    SENDCMDINPARAMS *in = request->in();
    in->cBufferSize = bufferSize;
    // A command other than ID_CMD is sent as SMART with the given feature. The drive/head value is
    // 0 there, since the device is chosen by bDriveNumber below.
    if (command == ID_CMD)
        in->irDriveRegs.bCommandReg = ID_CMD;
    else
        xport::fillSmartRegisters(&in->irDriveRegs, features, 0);
    in->bDriveNumber = BYTE(scsiTargetId);
    DWORD returned = 0;
    // The input length is the 28-byte header plus the 32 bytes of SENDCMDINPARAMS before bBuffer,
    // which makes the 60. The output length is the whole structure, so the 512 data bytes have
    // room.
    return DeviceIoControl(port.get(), IOCTL_SCSI_MINIPORT, request,
                           sizeof(SRB_IO_CONTROL) + offsetof(SENDCMDINPARAMS, bBuffer), request,
                           sizeof(*request), &returned, nullptr)
           != FALSE;
}

// The returned block: SENDCMDOUTPARAMS's data, 44 bytes into the request.
BYTE *returnedBlock(ScsiDiskMiniportRequest &request)
{
    // The 28-byte header and the 16 status bytes before bBuffer make the 44. The pointer leads
    // into request and is valid as long as that is.
    return reinterpret_cast<BYTE *>(&request.Out) + offsetof(SENDCMDOUTPARAMS, bBuffer);
}

} // namespace

BOOL CAtaSmart::DoIdentifyDeviceScsi(INT scsiPort, INT scsiTargetId, BYTE *identify)
{
    if (!identify)
        return FALSE;
    ScsiDiskMiniportRequest request;
    if (!scsiDiskRequest(scsiPort, scsiTargetId, IOCTL_SCSI_MINIPORT_IDENTIFY, 0, 0, ID_CMD, &request))
        return FALSE;
    const BYTE *block = returnedBlock(request);
    // The miniport can report success without delivering anything, so a zero first byte counts as
    // no device. identify is untouched in that case.
    if (block[0] == 0)
        return FALSE;
    std::memcpy(identify, block, 512);
    return TRUE;
}

// DISABLE_SMART picks the disable control code and any other feature the enable code. The feature
// register still carries the value passed in. No data are read back; the result is whether the
// request succeeded.
BOOL CAtaSmart::ControlSmartStatusScsi(INT scsiPort, INT scsiTargetId, BYTE feature)
{
    const DWORD code = feature == DISABLE_SMART ? IOCTL_SCSI_MINIPORT_DISABLE_SMART
                                                : IOCTL_SCSI_MINIPORT_ENABLE_SMART;
    ScsiDiskMiniportRequest request;
    return scsiDiskRequest(scsiPort, scsiTargetId, code, 512, feature, SMART_CMD, &request) ? TRUE
                                                                                           : FALSE;
}

BOOL CAtaSmart::GetSmartAttributeScsi(INT scsiPort, INT scsiTargetId, DriveSmartInfo *asi)
{
    ScsiDiskMiniportRequest request;
    if (!scsiDiskRequest(scsiPort, scsiTargetId, IOCTL_SCSI_MINIPORT_READ_SMART_ATTRIBS, 512,
                         READ_ATTRIBUTES, SMART_CMD, &request))
        return FALSE;
    // The block is copied without a first-byte test, so the decision whether it is usable lies
    // with FillSmartData.
    std::memcpy(asi->SmartReadData, returnedBlock(request), 512);
    return FillSmartData(asi) ? TRUE : FALSE;
}

BOOL CAtaSmart::GetSmartThresholdScsi(INT scsiPort, INT scsiTargetId, DriveSmartInfo *asi)
{
    ScsiDiskMiniportRequest request;
    if (!scsiDiskRequest(scsiPort, scsiTargetId, IOCTL_SCSI_MINIPORT_READ_SMART_THRESHOLDS, 512,
                         READ_THRESHOLDS, SMART_CMD, &request))
        return FALSE;
    // The test comes before the copy, so an empty answer does not overwrite thresholds already
    // held in asi.
    const BYTE *block = returnedBlock(request);
    if (block[0] == 0)
        return FALSE;
    std::memcpy(asi->SmartReadThreshold, block, 512);
    return FillSmartThreshold(asi) ? TRUE : FALSE;
}

BOOL CAtaSmart::DoIdentifyDeviceSi(INT physicalDriveId, INT scsiPort, WORD scsiBus,
                                   UINT siliconImageType, BYTE *identify)
{
    Q_UNUSED(physicalDriveId);
    if (!identify)
        return FALSE;
    Handle port(GetIoCtrlHandleSi(scsiPort, siliconImageType));
    if (!port.valid())
        return FALSE;
    SiliconImageIdentifyRequest request;
    std::memset(&request, 0, sizeof(request));
    // The signature is exactly eight characters including the trailing space, which fills the
    // field. The length counts what follows the header.
    xport::fillSrbHeader(&request, "CMD_IDE ", 5, IOCTL_SILICON_IMAGE_IDENTIFY,
                         sizeof(request) - sizeof(SRB_IO_CONTROL));
    // Must come after fillSrbHeader, which sets ReturnCode to 0.
    request.Header.ReturnCode = 0xFFFFFFFFu;
    request.PortBus = scsiBus;
    request.Target = 1;
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(port.get(), IOCTL_SCSI_MINIPORT, &request, sizeof(request),
                                    &request, sizeof(request), &returned, nullptr);
    port.close();
    if (!ok)
        return FALSE;
    std::memcpy(identify, request.Identify, 512);
    return TRUE;
}
