// The GPT reader's checks and the rewrite for a target's size, over tables
// built field by field in memory; the CRC and the same-disk test.
#include "tests/testmain.h"
#include "tests/tst_diskops_fixture.h"

#include "diskops/partitiontable.h"

#include <QMap>

using namespace diskopstest;

// Tests a GPT reader and the planner that refits a table to a disk of another size. A GptSpec
// holds the fields of one table, buildGpt turns it into sectors, and those reach the reader either
// as a full image (imageOf) or through a sparse sector callback (readVirtual). The _data slots
// fill rows of changed specs with the expected result, log lines and table state, and the slot of
// the same name runs once per row. The metatype declaration lets a GptSpec travel in such a row.
Q_DECLARE_METATYPE(GptSpec)

namespace {

// 16384 sectors of 512 bytes are 8388608 bytes, small enough for imageOf to build the whole disk
// in memory.
constexpr quint64 kSmall = 16384; // 8 MiB

// The starting point for the rows: a test takes a fresh copy and changes only what it is about.
// The partitions are laid out from the sector count, so changing sectors afterwards would not move
// them.
GptSpec soundSpec(quint64 sectors = kSmall)
{
    GptSpec s;
    s.sectors = sectors;
    s.parts = demoLikeParts(sectors);
    return s;
}

// A disk of any size whose only non-zero sectors are its tables.
int readVirtual(const GptSpec &spec, GptInfo *info, bool strict, const GptSectors &g)
{
    // Zero in spec.alternate stands for the usual place, the last sector of the disk.
    const quint64 alternate = spec.alternate ? spec.alternate : spec.sectors - 1;
    // Placed in the order imageOf places them.
    QMap<quint64, QByteArray> sectors;
    // A later insert at the same LBA replaces the earlier one, so the order decides which piece
    // wins an overlap. The primary header goes in last and is never covered.
    sectors.insert(0, g.mbr);
    sectors.insert(alternate, g.backupHeader);
    for (int i = 0; i < g.array.size() / 512; ++i) {
        // Both copies of the entry array come from the same bytes, cut into single sectors because
        // the map is keyed by LBA.
        sectors.insert(g.backupArrayLba + quint64(i), g.array.mid(i * 512, 512));
        sectors.insert(spec.entryLba + quint64(i), g.array.mid(i * 512, 512));
    }
    sectors.insert(1, g.header);
    const quint64 total = spec.sectors;
    const SectorReader read = [&](quint64 lba, uint8_t *buffer, quint32 count, DWORD *error) {
        // The first test keeps total - lba from wrapping around. Writing it as lba + count > total
        // could overflow for a huge lba.
        if (lba >= total || count > total - lba) {
            *error = ERROR_SECTOR_NOT_FOUND;
            return false;
        }
        for (quint32 i = 0; i < count; ++i) {
            // The default value supplies a zeroed sector for an LBA that is not in the map.
            const QByteArray s = sectors.value(lba + i, QByteArray(512, '\0'));
            std::memcpy(buffer + i * 512, s.constData(), 512);
        }
        return true;
    };
    return readGpt(info, read, total, strict);
}

QByteArray imageOf(const GptSpec &spec, const GptSectors &g)
{
    // The size has to fit an int, so this is for small disks only.
    QByteArray image(int(spec.sectors * 512), '\0');
    const quint64 alternate = spec.alternate ? spec.alternate : spec.sectors - 1;
    auto put = [&](quint64 lba, const QByteArray &b) {
        // A piece that would not fit whole is left out, so a spec may name an LBA past the end
        // without enlarging the image. With AlternateLBA at sectors + 5 the backup header is
        // simply absent.
        if (lba < spec.sectors && quint64(b.size()) / 512 <= spec.sectors - lba)
            image.replace(int(lba * 512), b.size(), b);
    };
    // The primary header last and the backup header first: a table placed
    // over one of them (an entry array at LBA 1, an AlternateLBA of 2)
    // leaves the primary header whole for the checks to judge.
    put(0, g.mbr);
    put(alternate, g.backupHeader);
    put(g.backupArrayLba, g.array);
    put(spec.entryLba, g.array);
    put(1, g.header);
    return image;
}

// Reads a little-endian field at a byte offset. The offset need not be aligned, and nothing checks
// it against the array's length.
quint64 u64(const QByteArray &b, int offset)
{
    return qFromLittleEndian<quint64>(reinterpret_cast<const uchar *>(b.constData()) + offset);
}
quint32 u32(const QByteArray &b, int offset)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(b.constData()) + offset);
}
// The header's CRC covers as many bytes as its size field at offset 12 says, with the CRC field at
// offset 16 counted as zero. The work is done on a copy, so the caller's header keeps its stored
// CRC.
bool headerCrcHolds(const QByteArray &header)
{
    QByteArray copy = header.left(int(u32(header, 12)));
    copy.replace(16, 4, QByteArray(4, '\0'));
    return crc(copy) == u32(header, 16);
}

} // namespace

// Each test builds its own table and captures its own log, so the slots do not depend on each
// other's order beyond initTestCase, which Qt Test runs first.
class TestDiskopsPartitions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { pelorintest::useMachine(pelorintest::minimalMachine()); }

    void crcAndSameDisk()
    {
        // The check value of CRC-32, in one piece and chained.
        QCOMPARE(Crc32Update(0, "123456789", 9), 0xCBF43926u);
        QCOMPARE(Crc32Update(Crc32Update(0, "1234", 4), "56789", 5), 0xCBF43926u);
        // The capture has to exist before the calls whose output it collects. The single line
        // expected below also shows that the differing pair 0 and 1 logs nothing.
        LogCapture log;
        QVERIFY(!checkSourceNotTarget(3, 3));
        QVERIFY(checkSourceNotTarget(0, 1));
        QCOMPARE(log.lines(), QStringList{QStringLiteral("src==dst err=3")});
    }

    // For a row whose result is not 0, the columns after logLines are fillers: reader() returns
    // before it compares them.
    void reader_data()
    {
        QTest::addColumn<GptSpec>("spec");
        QTest::addColumn<bool>("strict");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("logLines");
        QTest::addColumn<int>("systemIndex");
        QTest::addColumn<bool>("backupMatches");
        // The header's CRC field after the read: the computed CRC where it
        // was repaired, 0 where the stored one agreed.
        QTest::addColumn<bool>("crcRepaired");

        const QStringList none;
        const QStringList badHeader{QStringLiteral("bad gpt header\r\n")};
        QTest::newRow("sound table") << soundSpec() << true << 0 << none << 2 << true << false;
        GptSpec s = soundSpec();
        s.count = 256;
        // 256 entries of 128 bytes fill 64 sectors, LBA 2 to 65, so the first usable sector is 66.
        // At the far end the backup array takes 16319 to 16382 and the header 16383, which leaves
        // 16318 as the last usable one.
        s.firstUsable = 66;
        s.lastUsable = s.sectors - 66;
        QTest::newRow("256 entries") << s << true << 0 << none << 2 << true << false;

        s = soundSpec();
        s.badHeaderCrc = true;
        QTest::newRow("bad header crc, strict") << s << true << -1 << badHeader << 0 << false << false;
        // The same damage as the row above. A lenient read accepts the table and puts the computed
        // CRC in the header, which crcRepaired makes reader() verify.
        QTest::newRow("bad header crc, lenient") << s << false << 0 << none << 2 << true << true;
        s = soundSpec();
        s.badArrayCrc = true;
        QTest::newRow("bad array crc, strict") << s << true << -1 << QStringList{QStringLiteral("W: bad ptbl crc\r\n")} << 2 << false << false;

        struct Broken {
            const char *name;
            // A plain function pointer is enough because the lambdas capture nothing.
            void (*change)(GptSpec &);
        };
        // Where a change makes the array longer, FirstUsableLBA moves with it, so the row tests
        // the size and not an overlap. 260 entries of 128 bytes take 65 sectors, LBA 2 to 66,
        // below the 68 given. Four entries of 4096 bytes take 32 sectors, LBA 2 to 33, below 34.
        const Broken broken[] = {
            {"entry size 256", [](GptSpec &g) { g.entrySize = 256; g.firstUsable = 66; }},
            {"entry size 4096", [](GptSpec &g) { g.entrySize = 4096; g.count = 4; g.firstUsable = 34; }},
            {"130 entries", [](GptSpec &g) { g.count = 130; }},
            // Its 32 sectors fit between LBA 2 and FirstUsableLBA: only the
            // four-to-a-sector rule refuses it.
            {"126 entries", [](GptSpec &g) { g.count = 126; }},
            {"2 entries", [](GptSpec &g) { g.count = 2; }},
            {"260 entries", [](GptSpec &g) { g.count = 260; g.firstUsable = 68; }},
            {"revision 2", [](GptSpec &g) { g.revision = 0x00020000; }},
            {"header size 91", [](GptSpec &g) { g.headerSize = 91; }},
            {"header size 513", [](GptSpec &g) { g.headerSize = 513; }},
            {"MyLBA 2", [](GptSpec &g) { g.myLba = 2; }},
            {"entry array at LBA 1", [](GptSpec &g) { g.entryLba = 1; }},
            {"entry array over FirstUsableLBA", [](GptSpec &g) { g.firstUsable = 20; }},
            {"FirstUsableLBA above LastUsableLBA", [](GptSpec &g) { g.firstUsable = 9000; g.lastUsable = 8000; }},
            {"LastUsableLBA at the sector count", [](GptSpec &g) { g.lastUsable = g.sectors; }},
        };
        for (const Broken &b : broken) {
            // A fresh spec for each row keeps one change from leaking into the next.
            GptSpec g = soundSpec();
            b.change(g);
            QTest::newRow(b.name) << g << true << -1 << badHeader << 0 << false << false;
        }

        // No backup to read: the table reads without one.
        s = soundSpec();
        s.alternate = s.sectors + 5;
        QTest::newRow("AlternateLBA past the disk") << s << true << 0 << none << 2 << false << false;
        s = soundSpec();
        // The primary array is written after the backup header and covers it at LBA 2, so the
        // reader finds partition entries there instead of a header.
        s.alternate = 2;
        QTest::newRow("AlternateLBA 2") << s << true << 0 << none << 2 << false << false;

        s = soundSpec();
        // The bad entry is dropped but the read still succeeds. Entry 2 is the one the sound table
        // reports as the system partition, so systemIndex falls to 0 here, while the next two rows
        // damage other entries and keep 2.
        s.parts[2].last = s.sectors - 20; // past LastUsableLBA, inside the backup array
        QTest::newRow("entry ending past LastUsableLBA")
            << s << true << 0 << QStringList{QStringLiteral("bad lba in partition entry 2\r\n"),
                                             QStringLiteral("mismatched backup partition entry 0\r\n")}
            << 0 << false << false;
        s = soundSpec();
        // An end one below the start is the smallest wrong order, since first and last are both
        // inclusive and equal values mean one sector.
        s.parts[1].last = s.parts[1].first - 1;
        QTest::newRow("entry ending before its start")
            << s << true << 0 << QStringList{QStringLiteral("bad lba in partition entry 1\r\n"),
                                             QStringLiteral("mismatched backup partition entry 0\r\n")}
            << 2 << false << false;
        s = soundSpec();
        s.parts[0].first = s.firstUsable - 1;
        QTest::newRow("entry starting before FirstUsableLBA")
            << s << true << 0 << QStringList{QStringLiteral("bad lba in partition entry 0\r\n"),
                                             QStringLiteral("mismatched backup partition entry 0\r\n")}
            << 2 << false << false;
    }

    void reader()
    {
        QFETCH(GptSpec, spec);
        QFETCH(bool, strict);
        QFETCH(int, result);
        QFETCH(QStringList, logLines);
        QFETCH(int, systemIndex);
        QFETCH(bool, backupMatches);
        QFETCH(bool, crcRepaired);
        const GptSectors g = buildGpt(spec);
        GptInfo info;
        LogCapture log;
        QCOMPARE(readGptFromBuffer(&info, imageOf(spec, g), strict), result);
        QCOMPARE(log.lines(), logLines);
        // After a refusal only the result and the log are compared, not what info holds.
        if (result != 0)
            return;
        QCOMPARE(int(info.systemIndex), systemIndex);
        QCOMPARE(info.backupMatches, backupMatches);
        // The list has one element per slot in the table, used or not, so it is compared with the
        // entry count and not with the number of partitions.
        QCOMPARE(info.entries.size(), int(spec.count));
        for (int i = 0; i < spec.parts.size(); ++i) {
            // The expected log doubles as the list of wiped entries, so the rows need no column
            // for it. contains() compares whole lines, so entry 1 is not confused with entry 10.
            const bool zeroed = logLines.contains(QStringLiteral("bad lba in partition entry %1\r\n").arg(i));
            // Offset 40 of a 128-byte entry is its last LBA. A rejected entry must read as 0
            // there, and its neighbours must keep their values.
            QCOMPARE(u64(QByteArray(reinterpret_cast<const char *>(info.entries[i].data()), 128), 40),
                     zeroed ? 0 : spec.parts[i].last);
        }
        const QByteArray header(reinterpret_cast<const char *>(info.header), 512);
        if (crcRepaired)
            QVERIFY(headerCrcHolds(header));
        else
            QCOMPARE(u32(header, 16), 0u);
    }

    // A backup that does not match its primary: the table still reads, and
    // the backup does not count as matching.
    void backupRefused_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<QStringList>("logLines");
        QTest::newRow("differing only in LastUsableLBA") << 0 << QStringList{QStringLiteral("W: bad backup gpt\r\n")};
        QTest::newRow("its own AlternateLBA not 1") << 1 << QStringList{QStringLiteral("W: bad backup gpt\r\n")};
        QTest::newRow("its array's CRC wrong") << 2 << QStringList();
        QTest::newRow("its header's CRC wrong") << 3 << QStringList();
    }

    // The primary table stays sound in each case. Only the backup header is altered, after
    // buildGpt and before the image is made.
    void backupRefused()
    {
        QFETCH(int, change);
        QFETCH(QStringList, logLines);
        GptSpec spec = soundSpec();
        GptSectors g = buildGpt(spec);
        // A reference, so the edits below land in g and reach imageOf.
        QByteArray &b = g.backupHeader;
        // Recomputes the header's CRC after an edit, so that the edited field is the only thing
        // wrong. Without it the CRC mismatch would hide the check the row is meant for.
        auto resealed = [&] {
            // The field has to be zero before the CRC is taken, since its own four bytes lie
            // inside the 92 that are summed.
            b.replace(16, 4, QByteArray(4, '\0'));
            QByteArray crcBytes(4, '\0');
            qToLittleEndian<quint32>(crc(b.left(92)), reinterpret_cast<uchar *>(crcBytes.data()));
            b.replace(16, 4, crcBytes);
        };
        switch (change) {
        case 0: {
            GptSpec other = spec;
            other.lastUsable = spec.sectors - 40;
            // The header comes from a second build, so its CRC is right for its contents. It gives
            // 16344 as LastUsableLBA, which the primary does not.
            b = buildGpt(other).backupHeader;
            break;
        }
        case 1:
            // Offset 32 is AlternateLBA, which in a backup header points back to the primary at 1.
            // Its low byte becomes 5.
            b[32] = char(5);
            resealed();
            break;
        case 2:
            // Flips one bit of the array CRC at offset 88. The header is then resealed, so it is
            // valid by itself but disagrees with the array.
            b[88] = char(b[88] ^ 1);
            resealed();
            break;
        case 3:
            // Here the header's own CRC is the damaged field, so resealing would undo the change.
            b[16] = char(b[16] ^ 1);
            break;
        }
        GptInfo info;
        LogCapture log;
        QCOMPARE(readGptFromBuffer(&info, imageOf(spec, g), true), 0);
        QCOMPARE(log.lines(), logLines);
        QCOMPARE(int(info.systemIndex), 2);
        QVERIFY(!info.backupMatches);
    }

    void rewrite_data()
    {
        QTest::addColumn<quint64>("sourceSectors");
        QTest::addColumn<quint64>("targetSectors");
        QTest::addColumn<quint32>("count");
        QTest::addColumn<quint64>("lastUsable");
        QTest::addColumn<quint64>("backupArray");
        QTest::addColumn<quint64>("backupHeader");
        // With 2000409264 sectors the header goes to the last one, 2000409263. The 32 sectors
        // before it, from 2000409231, hold the array, and 2000409230 is left as the last usable
        // sector.
        QTest::newRow("500 GB onto 1 TB") << quint64(1000215216) << quint64(2000409264) << 128u
                                          << quint64(2000409230) << quint64(2000409231) << quint64(2000409263);
        QTest::newRow("same size") << kSourceSectors << kSourceSectors << 128u << kSourceSectors - 34
                                   << kSourceSectors - 33 << kSourceSectors - 1;
        // However few the entries, the backup array keeps its 32 sectors.
        QTest::newRow("4 entries") << kSourceSectors << kTargetSectors << 4u << kTargetSectors - 34
                                   << kTargetSectors - 33 << kTargetSectors - 1;
        // The backup array takes the sectors 256 entries need, not 32.
        QTest::newRow("256 entries") << kSourceSectors << kTargetSectors << 256u << kTargetSectors - 66
                                     << kTargetSectors - 65 << kTargetSectors - 1;
    }

    void rewrite()
    {
        QFETCH(quint64, sourceSectors);
        QFETCH(quint64, targetSectors);
        QFETCH(quint32, count);
        QFETCH(quint64, lastUsable);
        QFETCH(quint64, backupArray);
        QFETCH(quint64, backupHeader);
        GptSpec spec = soundSpec(sourceSectors);
        spec.count = count;
        // Four 128-byte entries fit a sector, and at least 32 sectors are kept. 256 entries give
        // 64 sectors and a first usable LBA of 66; 4 entries give the minimum and 34.
        spec.firstUsable = 2 + qMax(32u, count / 4);
        spec.lastUsable = sourceSectors - 2 - qMax(32u, count / 4);
        const GptSectors g = buildGpt(spec);
        GptInfo info;
        LogCapture log;
        QCOMPARE(readVirtual(spec, &info, true, g), 0);
        QCOMPARE(log.lines(), QStringList());
        // The source has to be a matching pair, so that the plan is made from a table with nothing
        // wrong in it.
        QVERIFY(info.backupMatches);
        GptRewrite plan;
        QVERIFY(planGptRewrite(info, targetSectors, &plan));

        QCOMPARE(plan.backupHeaderLba, backupHeader);
        QCOMPARE(plan.backupArrayLba, backupArray);
        QCOMPARE(plan.primaryArrayLba, quint64(2));
        // The array is carried over byte for byte: the plan moves the table's limits, not the
        // partitions.
        QCOMPARE(plan.entryArray, g.array);
        // The primary header differs from the source's in AlternateLBA,
        // LastUsableLBA and its CRC only.
        const QByteArray &p = plan.primaryHeader;
        QCOMPARE(u64(p, 32), targetSectors - 1);
        QCOMPARE(u64(p, 48), lastUsable);
        QVERIFY(headerCrcHolds(p));
        for (int i = 0; i < 512; ++i) {
            // These are the header CRC, AlternateLBA and LastUsableLBA. They may differ rather
            // than must, because a target of the same size leaves them unchanged.
            const bool mayDiffer = (i >= 16 && i < 20) || (i >= 32 && i < 40) || (i >= 48 && i < 56);
            if (!mayDiffer)
                QVERIFY2(p[i] == g.header[i], qPrintable(QStringLiteral("byte %1").arg(i)));
        }
        // The backup: MyLBA and AlternateLBA exchanged, its own array.
        const QByteArray &b = plan.backupHeader;
        QCOMPARE(u64(b, 24), targetSectors - 1);
        QCOMPARE(u64(b, 32), quint64(1));
        QCOMPARE(u64(b, 72), backupArray);
        QCOMPARE(u64(b, 40), u64(g.header, 40));
        QCOMPARE(u64(b, 48), lastUsable);
        // Offset 56 holds the 16-byte disk GUID, which has to be the same in both headers.
        QCOMPARE(b.mid(56, 16), g.header.mid(56, 16));
        // The CRC covers the entries alone, not the rest of the reserved sectors: for 4 entries
        // that is 512 bytes.
        QCOMPARE(u32(b, 88), crc(g.array.left(int(count * 128))));
        QVERIFY(headerCrcHolds(b));
        // The last reserved sector stays inside the disk.
        QVERIFY(backupArray + count / 4 <= backupHeader);
    }

    void rewriteRefusedWhenAPartitionDoesNotFit()
    {
        const GptSpec spec = soundSpec(kSourceSectors);
        const GptSectors g = buildGpt(spec);
        GptInfo info;
        QCOMPARE(readVirtual(spec, &info, true, g), 0);
        GptRewrite plan;
        LogCapture log;
        // A disk of dataLast + 10 sectors would have its backup array start at dataLast - 23 and
        // its last usable sector at dataLast - 24, so the space for the backup table would overlap
        // the data. The planner must return false and log the reason.
        QVERIFY(!planGptRewrite(info, dataLast(kSourceSectors) + 10, &plan));
        QCOMPARE(log.lines(), QStringList{QStringLiteral("no enough space for data migration\r\n")});
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
PELORIN_TEST_MAIN(TestDiskopsPartitions)
#include "tst_diskops_partitions.moc"
