// The migration's partition-table reader over a disk image from the input:
// the GPT read (strict or lenient), the rewrite planned for a target of
// another size, the partition names, and the MBR's boot sector and
// partition states.
//
// Input: one byte of switches (bit 0 strict), 4 bytes of the target's size
// relative to the source in sectors (signed, little-endian), then the image
// (its whole sectors; a GPT needs a header at LBA 1 and one at the end).
#include "tests/fuzz/fuzzsupport.h"

#include "diskops/partitiontable.h"

#include <QtEndian>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pelorinfuzz::start();
    pelorinfuzz::trimLog();
    pelorinfuzz::Input in(data, size);
    const bool strict = in.byte() & 1;
    const qint32 delta = qFromLittleEndian<qint32>(in.take(4).constData());
    QByteArray image = in.rest();
    image.truncate(image.size() - image.size() % 512);
    if (image.isEmpty())
        return 0;

    GptInfo gpt;
    if (readGptFromBuffer(&gpt, image, strict) == 0) {
        for (const GptEntry &e : gpt.entries) {
            char name[37];
            gptNameToAscii(e.data() + 56, name);
        }
        const qint64 target = qint64(gpt.sectorCount) + delta;
        GptRewrite rewrite;
        const bool planned = target > 0 && planGptRewrite(gpt, quint64(target), &rewrite);
        pelorinfuzz::report({QStringLiteral("GPT of %1 entries, rewrite for %2 sectors %3")
                                 .arg(gpt.entries.size())
                                 .arg(target)
                                 .arg(planned ? QStringLiteral("planned") : QStringLiteral("refused"))});
    }

    MbrInfo mbr;
    std::memcpy(mbr.sector0, image.constData(), 512);
    mbr.sectorCount = quint64(image.size()) / 512;
    if (checkBootSector(mbr.sector0) == 0) {
        listBootablePartitions(&mbr);
        pelorinfuzz::report({QStringLiteral("MBR of %1 entries").arg(mbr.entryCount)});
    }
    return 0;
}
