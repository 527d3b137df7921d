// Requests to RAID drivers that implement the Common Storage Management
// Interface, and ATA commands to the SATA drives on their PHYs through the
// STP pass-through.
#include "engine/atasmart.h"
#include "engine/transport.h"

#include "app/log.h"
#include "platform/csmi.h"

#include <cstring>

namespace {
// CSMI drivers answer many requests they cannot serve with an error other
// than these three and still fill the buffer; only these mean "no answer".
bool csmiRefused(DWORD error)
{
    return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED
           || error == ERROR_DEV_NOT_EXIST;
}
} // namespace

BOOL CAtaSmart::CsmiIoctl(HANDLE port, UINT controlCode, void *request, DWORD requestSize,
                          DWORD *returned)
{
    if (returned)
        *returned = 0;
    const char *signature = nullptr;
    switch (controlCode) {
    case CC_CSMI_SAS_GET_DRIVER_INFO:
        signature = CSMI_ALL_SIGNATURE;
        break;
    case CC_CSMI_SAS_GET_RAID_INFO:
    case CC_CSMI_SAS_GET_RAID_CONFIG:
        signature = CSMI_RAID_SIGNATURE;
        break;
    case CC_CSMI_SAS_GET_PHY_INFO:
    case CC_CSMI_SAS_STP_PASSTHRU:
        signature = CSMI_SAS_SIGNATURE;
        break;
    default:
        return FALSE;
    }
    if (!request || requestSize < sizeof(IOCTL_HEADER))
        return FALSE;
    xport::fillSrbHeader(request, signature, 60, controlCode, requestSize - sizeof(IOCTL_HEADER));
    DWORD got = 0;
    const BOOL ok = DeviceIoControl(port, IOCTL_SCSI_MINIPORT, request, requestSize, request,
                                    requestSize, &got, nullptr);
    const DWORD error = ok ? 0 : GetLastError();
    if (returned)
        *returned = got < requestSize ? got : requestSize;
    if (!ok && csmiRefused(error))
        return FALSE;
    return TRUE;
}

BOOL CAtaSmart::SendAtaCommandCsmi(INT scsiPort, const BYTE *phyEntity, BYTE command,
                                   BYTE features, BYTE sectorCount, BYTE *data, DWORD dataSize)
{
    if (!phyEntity || dataSize > 4096)
        return FALSE;
    xport::Handle port(GetIoCtrlHandleScsi(scsiPort));
    if (!port.valid())
        return FALSE;
    const DWORD head = offsetof(CSMI_SAS_STP_PASSTHRU_BUFFER, bDataBuffer);
    // The declared buffer (its one-byte data array padded to 168 bytes)
    // with the data area grown to the data size.
    const DWORD size = 168 + dataSize;
    static_assert(sizeof(CSMI_SAS_STP_PASSTHRU_BUFFER) == 168, "STP request head");
    xport::PageBlock block;
    if (!block.allocate(size))
        return FALSE;
    BYTE *request = block.data();

    // The three values of the PHY entity the pass-through needs: the
    // attached PHY, the port and the attached SAS address.
    request[28] = phyEntity[56];
    request[29] = phyEntity[28];
    request[30] = 0;
    std::memcpy(request + 32, phyEntity + 48, 8);
    BYTE *fis = request + 44;
    fis[0] = 0x27; // register, host to device
    fis[1] = 0x80; // command
    fis[2] = command;
    fis[3] = features;
    if (command == 0xB0) {
        fis[5] = 0x4F;
        fis[6] = 0xC2;
    }
    fis[7] = 0xA0;
    fis[12] = sectorCount;
    const DWORD flags = command == 0xEF ? CSMI_SAS_STP_UNSPECIFIED : CSMI_SAS_STP_READ | CSMI_SAS_STP_PIO;
    std::memcpy(request + 64, &flags, 4);
    std::memcpy(request + 68, &dataSize, 4);

    if (!CsmiIoctl(port.get(), CC_CSMI_SAS_STP_PASSTHRU, request, size))
        return FALSE;
    if (command != 0xEF && data && dataSize > 0)
        std::memcpy(data, request + head, dataSize);
    return TRUE;
}

BOOL CAtaSmart::ControlSmartStatusCsmi(INT scsiPort, const BYTE *phyEntity, BYTE feature)
{
    writeLog(QStringLiteral("ControlSmartStatusCsmi"));
    return SendAtaCommandCsmi(scsiPort, phyEntity, 0xB0, feature, 0, nullptr, 0);
}

BOOL CAtaSmart::GetSmartAttributeCsmi(INT scsiPort, const BYTE *phyEntity, DriveSmartInfo *asi)
{
    writeLog(QStringLiteral("GetSmartAttributeCsmi"));
    if (!SendAtaCommandCsmi(scsiPort, phyEntity, 0xB0, 0xD0, 0, asi->SmartReadData, 512))
        return FALSE;
    // Most failed requests come back as success here; the parser is what
    // tells a good read.
    writeLog(QStringLiteral("FillSmartData"));
    return FillSmartData(asi) ? TRUE : FALSE;
}

BOOL CAtaSmart::GetSmartThresholdCsmi(INT scsiPort, const BYTE *phyEntity, DriveSmartInfo *asi)
{
    writeLog(QStringLiteral("GetSmartThresholdCsmi"));
    if (!SendAtaCommandCsmi(scsiPort, phyEntity, 0xB0, 0xD1, 0, asi->SmartReadThreshold, 512))
        return FALSE;
    writeLog(QStringLiteral("FillSmartThreshold"));
    return FillSmartThreshold(asi) ? TRUE : FALSE;
}
