// SCSI commands to the disks behind a MegaRAID controller, framed as a
// firmware SCSI I/O frame behind the "LSILOGIC" miniport header, and the
// S.M.A.R.T. reads that use them.
#include "engine/atasmart.h"
#include "engine/transport.h"

#include "platform/ntddscsi.h"

#include <cstring>

BOOL CAtaSmart::SendPassThroughCommandMegaRAID(INT scsiPort, INT targetId, void *data,
                                               DWORD dataSize, const BYTE *cdb, BYTE cdbLength)
{
    static_assert(sizeof(MegaRaidPassThroughRequest) == 4284, "MegaRAID request");
    if (!cdb || cdbLength == 0 || dataSize > xport::kMegaRaidLargestData)
        return FALSE;
    xport::Handle port(GetIoCtrlHandleScsi(scsiPort));
    if (!port.valid())
        return FALSE;

    MegaRaidPassThroughRequest request;
    std::memset(&request, 0, sizeof(request));
    xport::fillSrbHeader(&request, "LSILOGIC", 0, 0,
                         dataSize + offsetof(MegaRaidPassThroughRequest, Data));
    request.Command = MFI_CMD_PD_SCSI_IO;
    request.CommandStatus = 0xFF; // the firmware writes 0 when it has run the command
    request.TargetId = UCHAR(targetId);
    request.CdbLength = cdbLength;
    request.Flags = MFI_FRAME_DIR_READ;
    request.DataTransferLength = dataSize;
    std::memcpy(request.Cdb, cdb, cdbLength < 16 ? cdbLength : 16);

    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(port.get(), IOCTL_SCSI_MINIPORT, &request, sizeof(request),
                                    &request, sizeof(request), &returned, nullptr);
    port.close();
    // The transfer length is read back from the frame as the firmware left
    // it; it counts only as far as the bytes that came back and our buffer.
    const ULONGLONG transferred = request.DataTransferLength;
    if (!ok || returned < 68 || request.CommandStatus != 0
        || ULONGLONG(returned) < offsetof(MegaRaidPassThroughRequest, Data) + transferred)
        return FALSE;
    const ULONGLONG n = transferred < dataSize ? transferred : dataSize;
    if (data && n > 0)
        std::memcpy(data, request.Data, size_t(n));
    return TRUE;
}

namespace {
// ATA PASS-THROUGH (12), PIO data-in, S.M.A.R.T. READ DATA or THRESHOLDS.
const BYTE kMegaRaidReadData[12] = {0xA1, 0x08, 0x0E, 0xD0, 0x01, 0x00, 0x4F, 0xC2, 0x00, 0xB0, 0x00, 0x00};
const BYTE kMegaRaidReadThresholds[12] = {0xA1, 0x08, 0x0E, 0xD1, 0x01, 0x00, 0x4F, 0xC2, 0x00, 0xB0, 0x00, 0x00};
} // namespace

BOOL CAtaSmart::GetSmartAttributeMegaRAID(INT scsiPort, INT scsiTargetId, DriveSmartInfo *asi)
{
    if (!SendPassThroughCommandMegaRAID(scsiPort, scsiTargetId, asi->SmartReadData, 512,
                                        kMegaRaidReadData, sizeof(kMegaRaidReadData)))
        return FALSE;
    return FillSmartData(asi) ? TRUE : FALSE;
}

BOOL CAtaSmart::GetSmartThresholdMegaRAID(INT scsiPort, INT scsiTargetId, DriveSmartInfo *asi)
{
    if (!SendPassThroughCommandMegaRAID(scsiPort, scsiTargetId, asi->SmartReadThreshold, 512,
                                        kMegaRaidReadThresholds, sizeof(kMegaRaidReadThresholds)))
        return FALSE;
    return FillSmartThreshold(asi) ? TRUE : FALSE;
}
