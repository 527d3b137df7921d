#include "platform/sim/devicecommands.h"
#include "platform/sim/machine.h"

#include <QHash>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace sim {

namespace {

// State a drive keeps between requests: whether S.M.A.R.T. was switched on
// or off since the machine was loaded, whether it was woken, and what it
// was sent. Kept per drive of a machine folder, so that a test's next
// machine starts from power-on.
// A drive keeps the last kSentKept commands it was sent. Every chunk of a
// read is one of them, so the record must cost the same whatever it holds:
// a ring, whose slots keep their buffers for the next command.
constexpr int kSentKept = 256;

struct DriveState {
    int smart = -1; // -1 as at power-on, else the last switch
    bool woken = false;
    QVector<SentCommand> sent; // a ring once full: the oldest at oldest
    int oldest = 0;
};

struct KeyHash {
    size_t operator()(const QString &key) const { return qHash(key); }
};

std::mutex &stateMutex()
{
    static std::mutex m;
    return m;
}
// A node container: a drive's state stays where it is while others are
// added, so the last one looked up can be kept (see stateOf).
std::unordered_map<QString, DriveState, KeyHash> &stateTable()
{
    static std::unordered_map<QString, DriveState, KeyHash> table;
    return table;
}
QString stateKey(const QString &folder, int entry)
{
    return folder + QLatin1Char('|') + QString::number(entry);
}
QString stateKey(int entry)
{
    return stateKey(Machine::instance().folder(), entry);
}

// The state of one drive of the machine in folder, made on first use; taken
// under stateMutex(). The drive asked for last is kept, so that the run of
// reads of a copy builds no key and looks nothing up.
DriveState &stateOf(const QString &folder, int entry)
{
    static QString lastFolder;
    static int lastEntry = -1;
    static DriveState *last = nullptr;
    if (!last || entry != lastEntry || folder != lastFolder) {
        last = &stateTable()[stateKey(folder, entry)];
        lastFolder = folder;
        lastEntry = entry;
    }
    return *last;
}
DriveState stateCopy(int entry)
{
    const auto it = stateTable().find(stateKey(entry));
    return it == stateTable().end() ? DriveState() : it->second;
}

bool smartOn(const DriveSpec &d)
{
    std::lock_guard<std::mutex> lock(stateMutex());
    const auto it = stateTable().find(stateKey(d.index));
    return it == stateTable().end() || it->second.smart < 0 ? d.smartEnabled : it->second.smart == 1;
}
void setSmart(const DriveSpec &d, bool on)
{
    std::lock_guard<std::mutex> lock(stateMutex());
    stateTable()[stateKey(d.index)].smart = on ? 1 : 0;
}
bool sleeping(const DriveSpec &d)
{
    if (!d.asleep)
        return false;
    std::lock_guard<std::mutex> lock(stateMutex());
    const auto it = stateTable().find(stateKey(d.index));
    return it == stateTable().end() || !it->second.woken;
}

AtaOutcome aborted(const AtaTaskFile &tf)
{
    AtaOutcome o;
    o.aborted = true;
    o.registers = tf;
    o.registers.features = 0x04; // ABRT
    o.registers.command = 0x51;  // DRDY | DSC | ERR
    return o;
}

// A command the bridge has accepted and not yet answered: the JMicron NVMe
// bridge and the Samsung driver take the command in one request and give
// the reply to the next.
struct PendingNvme {
    bool valid = false;
    uint8_t opcode = 0;
    uint32_t nsid = 0, cdw10 = 0;
};

std::mutex &pendingMutex()
{
    static std::mutex m;
    return m;
}
QHash<QString, PendingNvme> &pendingTable()
{
    static QHash<QString, PendingNvme> table;
    return table;
}

void setPending(const DriveSpec &d, const PendingNvme &p)
{
    std::lock_guard<std::mutex> lock(pendingMutex());
    pendingTable().insert(d.key(), p);
}

PendingNvme takePending(const DriveSpec &d)
{
    std::lock_guard<std::mutex> lock(pendingMutex());
    return pendingTable().take(d.key());
}

ScsiOutcome checkCondition(uint8_t key, uint8_t asc, uint8_t ascq = 0)
{
    ScsiOutcome o;
    o.status = 2;
    o.senseKey = key;
    o.asc = asc;
    o.ascq = ascq;
    return o;
}

ScsiOutcome invalidOpcode() { return checkCondition(0x05, 0x20); }
ScsiOutcome invalidField() { return checkCondition(0x05, 0x24); }

ScsiOutcome fromAta(const AtaOutcome &a, bool dataIn)
{
    if (a.noDevice)
        return checkCondition(0x0B, 0x00, 0x00);
    if (a.aborted)
        return checkCondition(0x0B, 0x00, 0x1D);
    ScsiOutcome o;
    if (dataIn)
        o.dataIn = a.dataIn;
    return o;
}

ScsiOutcome fromNvme(const NvmeOutcome &n, int maxBytes)
{
    if (n.status != 0)
        return checkCondition(0x05, 0x24);
    ScsiOutcome o;
    o.dataIn = n.data.left(maxBytes);
    return o;
}

// The vendor ATA bridges: where each one keeps the task-file registers in
// its command block.
struct BridgeLayout {
    Transport transport;
    uint8_t opcode;
    int minLength;
    int features, count, lbaLow, lbaMid, lbaHigh, device, command;
};
const BridgeLayout kBridges[] = {
    {Transport::Sunplus, 0xF8, 12, 5, 6, 7, 8, 9, 10, 11},
    {Transport::IoData, 0xE3, 12, 2, 3, 4, 5, 6, 7, 8},
    {Transport::Logitec, 0xE0, 10, 2, 3, 4, 5, 6, 7, 8},
    {Transport::Prolific, 0xD8, 16, 3, 10, 11, 12, 13, 14, 15},
    {Transport::JMicron, 0xDF, 12, 5, 6, 7, 8, 9, 10, 11},
    {Transport::Cypress, 0x24, 16, 6, 7, 8, 9, 10, 11, 12},
};

} // namespace

AtaOutcome runAtaCommand(const DriveSpec &d, const AtaTaskFile &tf)
{
    AtaOutcome o;
    o.registers = tf;
    if (d.nvme || ((tf.device >> 4) & 1) != (d.ataDevice & 1)) {
        o.noDevice = true;
        o.registers.command = 0x00;
        return o;
    }
    if (sleeping(d)) {
        // A drive that spun down answers again once a read reaches it.
        o.noDevice = true;
        o.registers.command = 0x00;
        return o;
    }
    o.registers.features = 0;
    o.registers.command = 0x50; // DRDY | DSC
    switch (tf.command) {
    case 0xEC: // IDENTIFY DEVICE
        o.dataIn = d.identify.left(512);
        return o;
    case 0xB0: // S.M.A.R.T.
        if (tf.lbaMid != 0x4F || tf.lbaHigh != 0xC2)
            return aborted(tf);
        // With S.M.A.R.T. switched off only ENABLE OPERATIONS is taken.
        if (tf.features != 0xD8 && !smartOn(d))
            return aborted(tf);
        switch (tf.features) {
        case 0xD0:
            o.dataIn = d.smartData;
            return o;
        case 0xD1:
            o.dataIn = d.smartThresholds;
            return o;
        case 0xD8: case 0xD9:
            setSmart(d, tf.features == 0xD8);
            return o;
        case 0xD2: case 0xD3: case 0xD4:
            return o;
        case 0xDA:
            if (smartThresholdExceeded(d)) {
                o.registers.lbaMid = 0xF4;
                o.registers.lbaHigh = 0x2C;
            }
            return o;
        default:
            return aborted(tf);
        }
    case 0xE5: // CHECK POWER MODE: active
        o.registers.count = 0xFF;
        return o;
    case 0xE0: case 0xE1: case 0xE2: case 0xE3: case 0xE7: case 0xEA: case 0xEF:
        return o;
    default:
        return aborted(tf);
    }
}

NvmeOutcome runNvmeAdmin(const DriveSpec &d, uint8_t opcode, uint32_t nsid, uint32_t cdw10)
{
    NvmeOutcome o;
    if (!d.nvme) {
        o.status = 0x0001;
        return o;
    }
    if (opcode == 0x06) {
        switch (cdw10 & 0xFF) {
        case 1:
            o.data = d.identify;
            return o;
        case 0:
            if (nsid != 1 && nsid != 0xFFFFFFFFu) {
                o.status = 0x000B; // invalid namespace
                return o;
            }
            o.data = d.nvmeNamespace;
            return o;
        case 2: {
            o.data = QByteArray(4096, '\0');
            o.data[0] = 1; // the one active namespace
            return o;
        }
        default:
            o.status = 0x0002; // invalid field
            return o;
        }
    }
    if (opcode == 0x02) {
        const uint32_t logId = cdw10 & 0xFF;
        const int bytes = int((((cdw10 >> 16) & 0xFFF) + 1) * 4);
        if (logId == 2) {
            // Some controllers keep no per-namespace log and take only the
            // global namespace id for it.
            if ((nsid != 0 && nsid != 1 && nsid != 0xFFFFFFFFu) ||
                (d.globalHealthLogOnly && nsid != 0xFFFFFFFFu)) {
                o.status = 0x000B;
                return o;
            }
            o.data = d.nvmeHealth.left(bytes);
            return o;
        }
        if (logId == 1 || logId == 3) {
            o.data = QByteArray(qMin(bytes, 512), '\0');
            return o;
        }
        o.status = 0x0109; // invalid log page
        return o;
    }
    o.status = 0x0001; // invalid opcode
    return o;
}

ScsiOutcome runScsiCommand(const DriveSpec &d, const uint8_t *cdb, int length, bool dataIn,
                           const QByteArray &dataOut, uint32_t transferLength)
{
    if (length < 1)
        return invalidOpcode();
    const uint8_t op = cdb[0];

    // JMicron NVMe bridge: the command goes out in a 512-byte block headed
    // "NVME", the reply comes back with the second request.
    if (d.has(Transport::JMicronNvme) && op == 0xA1 && length >= 12 &&
        (cdb[1] == 0x80 || cdb[1] == 0x82)) {
        if (cdb[1] == 0x80) {
            if (dataIn || dataOut.size() < 52 || std::memcmp(dataOut.constData(), "NVME", 4) != 0)
                return invalidField();
            PendingNvme p;
            p.valid = true;
            p.opcode = uint8_t(dataOut[8]);
            p.nsid = qFromLittleEndian<quint32>(dataOut.constData() + 12);
            p.cdw10 = qFromLittleEndian<quint32>(dataOut.constData() + 48);
            setPending(d, p);
            return ScsiOutcome();
        }
        const PendingNvme p = takePending(d);
        if (!dataIn || !p.valid)
            return checkCondition(0x05, 0x2C); // command sequence error
        return fromNvme(runNvmeAdmin(d, p.opcode, p.nsid, p.cdw10), 512);
    }

    // Samsung NVMe driver: SECURITY PROTOCOL OUT with the command, then
    // SECURITY PROTOCOL IN with the reply (protocol FE; 5 Identify, 6 log).
    if (d.has(Transport::SamsungNvme) && (op == 0xB5 || op == 0xA2) && length >= 10 &&
        cdb[1] == 0xFE) {
        const int specific = (cdb[2] << 8) | cdb[3];
        if ((specific != 5 && specific != 6) || (specific == 6 && !d.samsungNvmeLog))
            return invalidField();
        if (op == 0xB5) {
            if (dataIn || dataOut.size() < 8)
                return invalidField();
            PendingNvme p;
            p.valid = true;
            if (specific == 5) {
                p.opcode = 0x06;
                p.cdw10 = uint8_t(dataOut[0]);
            } else {
                p.opcode = 0x02;
                p.nsid = qFromLittleEndian<quint32>(dataOut.constData() + 4);
                p.cdw10 = uint8_t(dataOut[0]) | (0x7Fu << 16);
            }
            setPending(d, p);
            return ScsiOutcome();
        }
        const PendingNvme p = takePending(d);
        if (!dataIn || !p.valid)
            return checkCondition(0x05, 0x2C);
        return fromNvme(runNvmeAdmin(d, p.opcode, p.nsid, p.cdw10), 4096);
    }

    // ASMedia NVMe bridge: opcode in byte 1, CNS or log id in byte 3, the
    // dword count less one in byte 7.
    if (d.has(Transport::ASMediaNvme) && op == 0xE6 && length >= 8) {
        if (!dataIn)
            return invalidField();
        if (cdb[1] == 0x06)
            return fromNvme(runNvmeAdmin(d, 0x06, 0, cdb[3]), 4096);
        if (cdb[1] == 0x02)
            return fromNvme(runNvmeAdmin(d, 0x02, 0xFFFFFFFFu, cdb[3] | (uint32_t(cdb[7]) << 16)),
                            4096);
        return invalidField();
    }

    // Realtek NVMe bridge: transfer length in bytes 1-2, opcode in byte 3,
    // CNS in byte 4; its log request carries no log id and reads the
    // health log.
    if (d.has(Transport::RealtekNvme) && op == 0xE4 && length >= 5) {
        if (!dataIn)
            return invalidField();
        const int bytes = cdb[1] | (cdb[2] << 8);
        if (bytes <= 0 || bytes > 4096)
            return invalidField();
        if (cdb[3] == 0x06)
            return fromNvme(runNvmeAdmin(d, 0x06, 0, cdb[4]), bytes);
        if (cdb[3] == 0x02) {
            const uint32_t logId = cdb[4] ? cdb[4] : 2;
            return fromNvme(runNvmeAdmin(d, 0x02, 0xFFFFFFFFu,
                                         logId | (uint32_t(bytes / 4 - 1) << 16)),
                            bytes);
        }
        return invalidField();
    }

    for (const BridgeLayout &b : kBridges) {
        if (!d.has(b.transport) || op != b.opcode || length < b.minLength)
            continue;
        if (b.transport == Transport::Cypress && cdb[1] != 0x24)
            continue;
        AtaTaskFile tf;
        tf.features = cdb[b.features];
        tf.count = cdb[b.count];
        tf.lbaLow = cdb[b.lbaLow];
        tf.lbaMid = cdb[b.lbaMid];
        tf.lbaHigh = cdb[b.lbaHigh];
        tf.device = cdb[b.device];
        tf.command = cdb[b.command];
        const AtaOutcome a = runAtaCommand(d, tf);
        if (b.transport == Transport::Cypress && !a.aborted && !a.noDevice) {
            // Byte 4 is the number of blocks the bridge moves: a command
            // that returns a block gets nothing without it, and one that
            // returns none leaves the bridge waiting for a data phase.
            if (!a.dataIn.isEmpty() && cdb[4] == 0)
                return ScsiOutcome();
            if (a.dataIn.isEmpty() && cdb[4] != 0)
                return checkCondition(0x0B, 0x4B); // data phase error
        }
        return fromAta(a, dataIn);
    }

    // SCSI/ATA translation: ATA PASS-THROUGH (12) and (16).
    const bool asmVariant = d.has(Transport::Asm1352r) && op == 0xA1 && length >= 12 && cdb[1] == 0x1C;
    if (asmVariant || (d.has(Transport::Sat) && ((op == 0xA1 && length >= 12) || (op == 0x85 && length >= 16)))) {
        bool wantsData = false;
        if (asmVariant) {
            wantsData = true;
        } else {
            const int protocol = (cdb[1] >> 1) & 0x0F;
            // Protocols 0 and 1 reset the device: no command reaches it and
            // no data come back, whatever the task file holds.
            if (protocol == 0 || protocol == 1)
                return ScsiOutcome();
            if (protocol == 4 || protocol == 6)
                wantsData = true;
            else if (protocol != 3)
                return invalidField();
        }
        AtaTaskFile tf;
        if (op == 0xA1) {
            tf.features = cdb[3];
            tf.count = cdb[4];
            tf.lbaLow = cdb[5];
            tf.lbaMid = cdb[6];
            tf.lbaHigh = cdb[7];
            tf.device = cdb[8];
            tf.command = cdb[9];
        } else {
            tf.features = cdb[4];
            tf.count = cdb[6];
            tf.lbaLow = cdb[8];
            tf.lbaMid = cdb[10];
            tf.lbaHigh = cdb[12];
            tf.device = cdb[13];
            tf.command = cdb[14];
        }
        if (wantsData && !dataIn)
            return invalidField();
        ScsiOutcome o = fromAta(runAtaCommand(d, tf), wantsData && dataIn);
        if (wantsData) {
            // Byte 2: T_DIR (bit 3) must say "from the device", and the
            // length is counted as T_LENGTH says: none, or in 512-byte
            // blocks of the sector count field (byte 2 bit 2 set).
            const int tLength = cdb[2] & 0x03;
            if (!(cdb[2] & 0x08))
                return invalidField();
            int blocks = 0;
            if (tLength == 2 && (cdb[2] & 0x04))
                blocks = tf.count;
            else if (tLength != 0)
                blocks = int(std::min<uint32_t>(transferLength / 512, 255));
            o.dataIn = o.dataIn.left(512 * blocks);
        }
        return o;
    }
    return invalidOpcode();
}

namespace {
// The slot the next command goes to; taken under stateMutex().
SentCommand &nextSlot(DriveState &state)
{
    if (state.sent.size() < kSentKept) {
        state.sent.append(SentCommand());
        return state.sent.last();
    }
    SentCommand &slot = state.sent[state.oldest];
    state.oldest = (state.oldest + 1) % kSentKept;
    return slot;
}

void nameSlot(SentCommand &slot, const char *request)
{
    if (slot.request != request)
        slot.request = QByteArray(request);
}

void record(DriveState &state, const char *request, const QByteArray &block)
{
    SentCommand &slot = nextSlot(state);
    nameSlot(slot, request);
    slot.block = block;
}
} // namespace

void noteCommand(const DriveSpec &d, const char *request, const QByteArray &block)
{
    const QString folder = Machine::instance().folder();
    std::lock_guard<std::mutex> lock(stateMutex());
    record(stateOf(folder, d.index), request, block);
}

// Every chunk of a read comes here: one look-up of the drive's state, under
// one lock, does both, and the offset goes into the slot's own buffer unless
// a reader still holds it.
void noteMediumRead(const DriveSpec &d, quint64 byteOffset)
{
    const QString folder = Machine::instance().folder();
    std::lock_guard<std::mutex> lock(stateMutex());
    DriveState &state = stateOf(folder, d.index);
    SentCommand &slot = nextSlot(state);
    nameSlot(slot, "READ");
    if (slot.block.size() != 8 || !slot.block.isDetached())
        slot.block = QByteArray(8, Qt::Uninitialized);
    qToLittleEndian<quint64>(byteOffset, slot.block.data());
    state.woken = true;
}

QVector<SentCommand> sentCommandsToEntry(int entry)
{
    std::lock_guard<std::mutex> lock(stateMutex());
    const DriveState state = stateCopy(entry);
    QVector<SentCommand> inOrder;
    inOrder.reserve(state.sent.size());
    for (int i = 0; i < state.sent.size(); ++i)
        inOrder.append(state.sent[(state.oldest + i) % state.sent.size()]);
    return inOrder;
}

QVector<SentCommand> sentCommands(int driveNumber)
{
    DriveSpec d;
    if (!findDrive(driveNumber, &d))
        return {};
    return sentCommandsToEntry(d.index);
}

QByteArray lastCommandBlock(int driveNumber)
{
    const QVector<SentCommand> sent = sentCommands(driveNumber);
    return sent.isEmpty() ? QByteArray() : sent.last().block;
}

} // namespace sim
