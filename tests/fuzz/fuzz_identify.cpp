// An ATA drive's IDENTIFY block, S.M.A.R.T. data and thresholds, and its
// model and firmware texts, all from the input, through registration, the
// family decision, the counters and the health verdict.
//
// Input: one byte choosing the way the drive is reached, 512 bytes of
// IDENTIFY, 512 of data, 512 of thresholds; what follows, when there is
// any, is the model and then the firmware text, split at the first LF.
#include "tests/fuzz/fuzzsupport.h"
#include "tests/support/transportfixture.h"

#include "engine/atasmart.h"

#include <QJsonArray>

namespace {

struct Way {
    int commandType;
    const char *bus;
    QStringList transports;
};

const Way &wayOf(uint8_t choice)
{
    static const Way ways[] = {
        {CMD_TYPE_PHYSICAL_DRIVE, "sata", {"ataPassThrough", "smartIoctl", "predictFailure"}},
        {CMD_TYPE_PHYSICAL_DRIVE, "sata", {"smartIoctl"}},
        {CMD_TYPE_SAT, "usb", {"sat"}},
        {CMD_TYPE_JMICRON, "usb", {"jmicron"}},
        {CMD_TYPE_CYPRESS, "usb", {"cypress"}},
        {CMD_TYPE_SUNPLUS, "usb", {"sunplus"}},
    };
    return ways[choice % (sizeof ways / sizeof ways[0])];
}

// Writes an identity text the way drives send it: blank-padded, the two
// bytes of every word exchanged.
void putAtaText(QByteArray &identify, int firstByte, int length, const QByteArray &text)
{
    const QByteArray t = text.left(length).leftJustified(length, ' ');
    for (int i = 0; i < length; i += 2) {
        identify[firstByte + i] = t[i + 1];
        identify[firstByte + i + 1] = t[i];
    }
}


} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pelorinfuzz::start();
    pelorinfuzz::trimLog();
    pelorinfuzz::Input in(data, size);
    const uint8_t choice = in.byte();
    const Way &way = wayOf(choice & 0x7F);
    const BYTE target = (choice & 0x80) ? 0xB0 : 0xA0;
    QByteArray identify = in.take(512);
    const QByteArray smart = in.take(512), thresholds = in.take(512);
    const QByteArray texts = in.rest();
    if (!texts.isEmpty()) {
        const int lf = texts.indexOf('\n');
        putAtaText(identify, 54, 40, lf < 0 ? texts : texts.left(lf));
        if (lf >= 0)
            putAtaText(identify, 46, 8, texts.mid(lf + 1));
    }

    const QJsonObject drive{{"number", 0},
                            {"sectors", 1000215216},
                            {"bus", way.bus},
                            {"ataDevice", target == 0xB0 ? 1 : 0},
                            {"transports", QJsonArray::fromStringList(way.transports)},
                            {"identify", pelorintest::hex(identify)},
                            {"smartData", pelorintest::hex(smart)},
                            {"smartThresholds", pelorintest::hex(thresholds)}};
    if (!pelorinfuzz::useMachine(pelorintest::windows10(QJsonArray{drive})))
        return 0;

    CAtaSmart ata;
    if (ata.AddDisk(0, 0, 0, target, way.commandType, reinterpret_cast<const BYTE *>(identify.constData()),
                    nullptr, QString())) {
        pelorinfuzz::readBackDrives(ata);
    }
    return 0;
}
