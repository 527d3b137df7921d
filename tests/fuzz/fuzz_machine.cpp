// A machine file from the input: the loader, and, for a machine it takes,
// one whole scan with WMI and the advanced search.
#include "tests/fuzz/fuzzsupport.h"

#include "engine/atasmart.h"

#include <QJsonArray>
#include <QJsonDocument>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pelorinfuzz::start();
    pelorinfuzz::trimLog();
    const QByteArray json(reinterpret_cast<const char *>(data), int(size));
    if (!pelorinfuzz::useMachine(json))
        return 0;
    CAtaSmart ata;
    ata.CsmiType = 1;
    ata.Init(true, true, false, false, false);
    for (int i = 0; i < ata.vars.size(); ++i) {
        ata.UpdateCapacityInfo(i);
        pelorinfuzz::report({QStringLiteral("%1 | %2 | %3").arg(ata.vars[i].Model, ata.vars[i].CommandTypeString,
                                                                ata.vars[i].DriveLetter)});
    }
    return 0;
}
