// ATA commands through USB bridges: the SCSI/ATA translation and the
// bridges' own vendor command blocks, all framed as a SCSI pass-through on
// the physical drive.
#include "engine/atasmart.h"
#include "engine/transport.h"

#include "app/log.h"

#include <cstring>

using xport::BridgeCommand;
using xport::Handle;

// The bridge table answers for the command types 4 to 11 and for no other.
static_assert(CMD_TYPE_SAT == 4 && CMD_TYPE_SAT_ASM1352R == 11, "USB bridge command types");

// Builds the Identify command block for the given bridge type, sends it and accepts only a full
// block that is not blank. The identify buffer must have room for 512 bytes. Unlike the S.M.A.R.T.
// reads below, the bridge type comes as an argument, so no drive record is needed yet.
BOOL CAtaSmart::DoIdentifyDeviceSat(BYTE physicalDriveId, BYTE target, BYTE *identify,
                                    INT commandType)
{
    writeLog(QStringLiteral("DoIdentifyDeviceSat pd=%1, tt=%2, ct=%3")
                 .arg(physicalDriveId)
                 .arg(target)
                 .arg(commandType));
    if (!identify) {
        writeLog(QStringLiteral("data == NULL"));
        return FALSE;
    }
    // Cleared before the drive is opened, so every later failure leaves zeros here and not an
    // earlier drive's data.
    std::memset(identify, 0, 512);

    Handle drive(GetIoCtrlHandle(physicalDriveId));
    if (!drive.valid()) {
        writeLog(QStringLiteral("! hIoCtrl || hIoCtrl == INVALID_HANDLE_VALUE"));
        return FALSE;
    }
    BYTE cdb[16];
    // The length doubles as the check of the type: type 12, for example, gives 0 and nothing is
    // sent.
    const int length = xport::bridgeCommandBlock(commandType, BridgeCommand::Identify, target, 0, cdb);
    if (length == 0) {
        writeLog(QStringLiteral("COMMAND_TYPE_UNKNOWN"));
        return FALSE;
    }
    BYTE data[512];
    DWORD returned = 0, error = 0;
    const bool ok = xport::bridgeRequest(drive.get(), cdb, length, true, data, &returned, &error);
    drive.close();
    // Success alone is not enough: the count must be exactly 592, so a short answer fails even
    // when the request itself went through.
    if (!ok || returned != 80 + 512) {
        writeLog(QStringLiteral("bRet == FALSE || dwReturned != length / Error Coce: %1").arg(error));
        return FALSE;
    }
    if (!xport::received(data)) {
        writeLog(QStringLiteral("count=0"));
        return FALSE;
    }
    std::memcpy(identify, data, 512);
    return TRUE;
}

// Carries no data block, so there is no length or content to check: the result is that of the
// request alone.
BOOL CAtaSmart::ControlSmartStatusSat(BYTE physicalDriveId, BYTE target, BYTE feature,
                                      INT commandType)
{
    Handle drive(GetIoCtrlHandle(physicalDriveId));
    if (!drive.valid())
        return FALSE;
    BYTE cdb[16];
    const int length = xport::bridgeCommandBlock(commandType, BridgeCommand::SmartControl, target, feature, cdb);
    if (length == 0)
        return FALSE;
    return xport::bridgeRequest(drive.get(), cdb, length, false, nullptr, nullptr, nullptr) ? TRUE
                                                                                             : FALSE;
}

namespace {
// A S.M.A.R.T. block through the record's bridge. The data read also
// rejects an all-zero block, which some bridges return for a command they
// do not pass on.
bool bridgeSmartRead(BYTE physicalDriveId, BYTE target, int commandType, BridgeCommand command,
                     BYTE *block)
{
    Handle drive(CAtaSmart::GetIoCtrlHandle(physicalDriveId));
    if (!drive.valid())
        return false;
    BYTE cdb[16];
    const int length = xport::bridgeCommandBlock(commandType, command, target, 0, cdb);
    if (length == 0)
        return false;
    BYTE data[512];
    DWORD returned = 0;
    const bool ok = xport::bridgeRequest(drive.get(), cdb, length, true, data, &returned, nullptr);
    drive.close();
    if (!ok || returned != 80 + 512)
        return false;
    // A threshold block of zeros passes here and is left to FillSmartThreshold to judge.
    if (command == BridgeCommand::ReadData && !xport::received(data))
        return false;
    // Reached only after all checks, so a failed read leaves the caller's block as it was.
    std::memcpy(block, data, 512);
    return true;
}
} // namespace

// The record's CommandType must be set before the call, as it selects the bridge's command block.
// FillSmartData gets only the record, so it runs after the new block is in SmartReadData; a
// failure of either step gives FALSE.
BOOL CAtaSmart::GetSmartAttributeSat(BYTE physicalDriveId, BYTE target, DriveSmartInfo *asi)
{
    if (!bridgeSmartRead(physicalDriveId, target, asi->CommandType, BridgeCommand::ReadData,
                         asi->SmartReadData))
        return FALSE;
    return FillSmartData(asi) ? TRUE : FALSE;
}

// Works as the attribute read does, but fills SmartReadThreshold, so the two blocks of a record do
// not overwrite each other.
BOOL CAtaSmart::GetSmartThresholdSat(BYTE physicalDriveId, BYTE target, DriveSmartInfo *asi)
{
    if (!bridgeSmartRead(physicalDriveId, target, asi->CommandType, BridgeCommand::ReadThresholds,
                         asi->SmartReadThreshold))
        return FALSE;
    return FillSmartThreshold(asi) ? TRUE : FALSE;
}
