// An NVMe drive's Identify Controller block and health log from the input,
// through registration over one of the NVMe ways, the health values and the
// verdict.
//
// Input: one byte choosing the way, 4,096 bytes of Identify Controller,
// 512 of the health log, then 4 bytes of the size the caller knows (none
// when they are all zero).
#include "tests/fuzz/fuzzsupport.h"
#include "tests/support/transportfixture.h"

#include "engine/atasmart.h"

#include <QJsonArray>
#include <QtEndian>

namespace {

struct Way {
    int commandType;
    const char *bus;
    const char *transport;
};

const Way &wayOf(uint8_t choice)
{
    static const Way ways[] = {
        {CMD_TYPE_NVME_STORAGE_QUERY, "nvme", "nvmeStorageQuery"},
        {CMD_TYPE_NVME_SAMSUNG, "nvme", "samsungNvme"},
        {CMD_TYPE_NVME_INTEL, "nvme", "nvmeMiniport"},
        {CMD_TYPE_NVME_JMICRON, "usb", "jmicronNvme"},
        {CMD_TYPE_NVME_ASMEDIA, "usb", "asmediaNvme"},
        {CMD_TYPE_NVME_REALTEK, "usb", "realtekNvme"},
    };
    return ways[choice % (sizeof ways / sizeof ways[0])];
}


} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pelorinfuzz::start();
    pelorinfuzz::trimLog();
    pelorinfuzz::Input in(data, size);
    const Way &way = wayOf(in.byte());
    const QByteArray identify = in.take(4096), health = in.take(512);
    const DWORD knownSize = qFromLittleEndian<quint32>(in.take(4).constData());

    const QJsonObject drive{{"number", 0},
                            {"sectors", 1000215216},
                            {"bus", way.bus},
                            {"commandSet", "nvme"},
                            {"scsi", QJsonObject{{"port", 1}}},
                            {"transports", QJsonArray{way.transport}},
                            {"nvmeIdentify", pelorintest::hex(identify)},
                            {"nvmeHealth", pelorintest::hex(health)}};
    if (!pelorinfuzz::useMachine(pelorintest::windows10(QJsonArray{drive})))
        return 0;

    CAtaSmart ata;
    if (ata.AddDiskNVMe(0, 1, 0, way.commandType, reinterpret_cast<const BYTE *>(identify.constData()),
                        knownSize ? &knownSize : nullptr, QString())) {
        pelorinfuzz::readBackDrives(ata);
    }
    return 0;
}
