#pragma once
// What a simulated drive does with one ATA command, one NVMe admin command
// or one SCSI command block: the device end of every transport. The
// request layouts of the transports are unpacked by the dispatcher; this
// file only knows commands.
#include "platform/sim/storagemodel.h"

#include <QByteArray>

namespace sim {

struct AtaTaskFile {
    uint8_t features = 0, count = 0, lbaLow = 0, lbaMid = 0, lbaHigh = 0, device = 0, command = 0;
};

struct AtaOutcome {
    bool aborted = false;
    bool noDevice = false;  // nothing answered the device select
    QByteArray dataIn;      // 512-byte block the command returns, if any
    AtaTaskFile registers;  // returned registers: features holds the error, command the status
};

AtaOutcome runAtaCommand(const DriveSpec &drive, const AtaTaskFile &tf);

struct NvmeOutcome {
    uint16_t status = 0; // NVMe status field (type << 8 | code); 0 success
    QByteArray data;
};

// One admin command: Identify (0x06) and Get Log Page (0x02) are answered.
NvmeOutcome runNvmeAdmin(const DriveSpec &drive, uint8_t opcode, uint32_t nsid, uint32_t cdw10);

struct ScsiOutcome {
    uint8_t status = 0; // 0 GOOD, 2 CHECK CONDITION
    uint8_t senseKey = 0, asc = 0, ascq = 0;
    QByteArray dataIn;
};

// One command block through the SCSI pass-through: the SCSI/ATA
// translation, the vendor USB bridges (ATA and NVMe) and the Samsung NVMe
// security protocol, each only when the drive lists that transport. The
// two-step bridges keep their pending command per drive between calls.
ScsiOutcome runScsiCommand(const DriveSpec &drive, const uint8_t *cdb, int cdbLength, bool dataIn,
                           const QByteArray &dataOut, uint32_t transferLength);

} // namespace sim
