#pragma once
// What a simulated drive does with one ATA command, one NVMe admin command
// or one SCSI command block: the device end of every transport. The
// request layouts of the transports are unpacked by the dispatcher; this
// file only knows commands.
#include "platform/sim/storagemodel.h"

#include <QByteArray>
#include <QVector>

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

// ---- what a drive was sent, and the state commands leave in it ----

struct SentCommand {
    QByteArray request; // the request that carried it: "ATA_PASS_THROUGH", "SMART_RCV_DRIVE_DATA",
                        // "SMART_SEND_DRIVE_COMMAND", "SCSI_PASS_THROUGH", "SCSIDISK", "CMD_IDE",
                        // "NvmeMini", "IntelNvm", "CSMI", "LSILOGIC", "STORAGE_QUERY", "READ"
    QByteArray block;   // the command as the device saw it: the task file (features, count,
                        // LBA low, mid, high, device, command, reserved), the CDB, the NVMe
                        // command, the register FIS, the protocol query, the read's byte offset
};

// The dispatcher notes each command it hands a drive of the current machine
// (the last 256 per drive are kept).
void noteCommand(const DriveSpec &drive, const char *request, const QByteArray &block);
// A read of the drive's medium reached it: a sleeping drive spins up.
void noteMediumRead(const DriveSpec &drive, quint64 byteOffset);

// For tests: what the drive with this number was sent, oldest first; the
// drives without a number by their position in "drives".
QVector<SentCommand> sentCommands(int driveNumber);
QVector<SentCommand> sentCommandsToEntry(int entry);
QByteArray lastCommandBlock(int driveNumber);

} // namespace sim
