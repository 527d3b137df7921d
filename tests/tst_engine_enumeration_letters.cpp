// Where a scan puts drive letters and how it measures disks and volumes:
// volumes over one, two or more disks, removable volumes, the sort order,
// disk sizes and features an IDENTIFY block gives, used and free space and
// the unallocated-space rule.
#include "tests/testmain.h"
#include "tests/tst_engine_enumeration_fixture.h"

#include "engine/scancontext.h"

#include <cmath>

using namespace enumtest;

namespace {

// At 512 bytes a sector this is 476,940.02 MB of 2^20 bytes, the disk size against which the
// capacity rows work out their unallocated space.
const quint64 k500GbSectors = 976773168ULL; // 500,107,862,016 bytes

// Runs one scan over the machine installed last and returns the engine with its records, so a test
// must call useMachine first. Advanced search stays off here; a test that needs it has to call
// Init itself, as identifiedSizes does.
CAtaSmart scanned(bool useWmi = false, bool usbMemory = false)
{
    CAtaSmart ata;
    configureLikeMainWindow(ata);
    // Has to follow configureLikeMainWindow, which sets this flag to 0 and would undo the caller's
    // choice.
    ata.FlagUsbMemory = usbMemory ? 1 : 0;
    ata.Init(useWmi, false, false, true, false);
    return ata;
}

const DriveSmartInfo *recordOf(const CAtaSmart &ata, int physicalDriveId)
{
    for (const DriveSmartInfo &r : ata.vars)
        if (r.PhysicalDriveId == physicalDriveId)
            return &r;
    return nullptr;
}

// Two drives of different size, numbered 0 and 1. The tests read vars.at(0) as disk 0 and
// vars.at(1) as disk 1, so the numbers must stay in ascending order.
QJsonArray twoDisks()
{
    return QJsonArray{sataDrive(0, "Kavro KS600 512GB", "KV600A0001"),
                      sataDrive(1, "Kavro KS600 1TB", "KV600B0002", 2000409264ULL)};
}

// A record with no physical drive number, which leaves the port identifier as its sort key. It is
// built by hand for the comparison tests and never comes from a scan.
DriveSmartInfo raidRecord(int portIdentifier, const QString &model)
{
    DriveSmartInfo r;
    r.PhysicalDriveId = -1;
    // The comparison reads the port identifier from this byte. The cast keeps values up to 255, so
    // 200 is stored whole.
    r.BusAddress[28] = BYTE(portIdentifier);
    r.Model = model;
    return r;
}

// The counterpart of raidRecord: a record sorted by its drive number alone. The model is only a
// label by which sortOrder recognises it afterwards.
DriveSmartInfo diskRecord(int number, const QString &model)
{
    DriveSmartInfo r;
    r.PhysicalDriveId = number;
    r.Model = model;
    return r;
}

} // namespace

// Each test installs its own simulated machine, scans it and checks the records, so no test
// depends on another's result. Qt Test pairs a slot with the one of the same name ending in _data
// and runs it once for each row, with the columns matched by name and type.
class TestEngineEnumerationLetters : public QObject
{
    Q_OBJECT

private slots:
    void lettersOverTwoDisks();
    void extentCounts_data();
    void extentCounts();
    void removableVolumes_data();
    void removableVolumes();
    void sortOrder();
    void identifiedSizes_data();
    void identifiedSizes();
    void identifiedFeatures_data();
    void identifiedFeatures();
    void capacities_data();
    void capacities();
    void volumeEntries();
    void diskWithoutVolumes();
    // Qt Test calls this once after the last test. The tests replace the machine without putting
    // one back, so the demo machine is installed here at the end.
    void cleanupTestCase() { pelorintest::useDemoMachine(); }
};

// A volume's letter must reach each disk that holds an extent of it. In the letter map bit 0
// stands for A, so C and D on disk 0 give 4 + 8 = 12, and D and E on disk 1 give 8 + 16 = 24.
void TestEngineEnumerationLetters::lettersOverTwoDisks()
{
    const double gb = 1e9;
    pelorintest::useMachine(machine(
        twoDisks(),
        QJsonArray{volume("C", QJsonArray{extent(0, 1048576, 200 * gb)}, 200 * gb, 50 * gb),
                   // D spans both disks.
                   volume("D", QJsonArray{extent(0, 200 * gb + 1048576, 100 * gb), extent(1, 1048576, 100 * gb)},
                          200 * gb, 120 * gb),
                   volume("E", QJsonArray{extent(1, 100 * gb + 1048576, 300 * gb)}, 300 * gb, 300 * gb),
                   // A volume on a disk no record holds.
                   volume("G", QJsonArray{extent(5, 1048576, 10 * gb)}, 10 * gb, 5 * gb)}));
    // Must be created before the scan: it notes the size of the log file now and later reads only
    // what was added after that point.
    LogCapture log;
    const CAtaSmart ata = scanned();

    // Volume G lies on disk 5, so it may neither add a record nor give its letter to one of these
    // two.
    QCOMPARE(ata.vars.size(), 2);
    QCOMPARE(ata.vars.at(0).DriveLetter, QStringLiteral("C: D:"));
    QCOMPARE(ata.vars.at(0).DriveLetterMap, DWORD(1u << 2 | 1u << 3));
    QCOMPARE(ata.vars.at(1).DriveLetter, QStringLiteral("D: E:"));
    QCOMPARE(ata.vars.at(1).DriveLetterMap, DWORD(1u << 3 | 1u << 4));
    QString missing;
    // The driverMap figures are running totals for each disk: disk 0 goes from 4 to 12 when D is
    // added, disk 1 from 8 to 24 when E is. Info:D is expected twice because the spanning volume
    // is measured once for each disk. Other lines may stand between these, and `missing` names the
    // first one not found.
    QVERIFY2(inOrder(log.lines(), {"Drive Letter Mapping - Start", "C:\\", "\\\\.\\C:",
                                   "volumeDiskExtents.NumberOfDiskExtents = 1",
                                   "n = 0, pDiskExtent->DiskNumber = 0 - driverMap = 4",
                                   "volumeDiskExtents.NumberOfDiskExtents = 2",
                                   "n = 0, pDiskExtent->DiskNumber = 0 - driverMap = 12",
                                   "n = 1, pDiskExtent->DiskNumber = 1 - driverMap = 8",
                                   "n = 0, pDiskExtent->DiskNumber = 1 - driverMap = 24",
                                   "Drive Letter Mapping - End", "Info:C", "Info:D", "Info:D", "Info:E"},
                     &missing),
             qPrintable(missing));

    // Each disk counts only its own letters' volumes, the spanning one on
    // both.
    QCOMPARE(QChar(ata.vars.at(0).Volume[0].Letter), QChar('C'));
    QCOMPARE(QChar(ata.vars.at(0).Volume[1].Letter), QChar('D'));
    QCOMPARE(QChar(ata.vars.at(1).Volume[0].Letter), QChar('D'));
    QCOMPARE(QChar(ata.vars.at(1).Volume[1].Letter), QChar('E'));
    // A letter of 0 marks the first unused entry, so this shows that disk 1 holds two volumes and
    // no more.
    QCOMPARE(ata.vars.at(1).Volume[2].Letter, char16_t(0));
}

// The limits on the number of extents: a volume of one to three gets its letter, one of none or of
// four does not, and with five the query itself fails. The expected log line tells these last
// cases apart, since the missing letter looks the same in each.
void TestEngineEnumerationLetters::extentCounts_data()
{
    QTest::addColumn<int>("extentCount");
    QTest::addColumn<double>("firstLength"); // bytes of the first extent
    QTest::addColumn<bool>("mapped");
    QTest::addColumn<QString>("line");

    QTest::newRow("no extent") << 0 << 1e9 << false << "volumeDiskExtents.NumberOfDiskExtents = 0";
    QTest::newRow("one extent") << 1 << 1e9 << true << "volumeDiskExtents.NumberOfDiskExtents = 1";
    QTest::newRow("one extent of one byte") << 1 << 1.0 << true << "volumeDiskExtents.NumberOfDiskExtents = 1";
    // The extent is still counted in the log line, but a length of 0 does not tie the volume to
    // the disk. The row above shows that a single byte is enough.
    QTest::newRow("one extent of no bytes") << 1 << 0.0 << false << "volumeDiskExtents.NumberOfDiskExtents = 1";
    QTest::newRow("three extents") << 3 << 1e9 << true << "volumeDiskExtents.NumberOfDiskExtents = 3";
    // The query still succeeds, as the logged count shows, yet the letter is not given. The
    // refusal therefore comes from the count and not from a failed call.
    QTest::newRow("four extents") << 4 << 1e9 << false << "volumeDiskExtents.NumberOfDiskExtents = 4";
    QTest::newRow("more than the buffer holds") << 5 << 1e9 << false << "Drive Letter Mapping - bResult == FALSE";
}

void TestEngineEnumerationLetters::extentCounts()
{
    QFETCH(int, extentCount);
    QFETCH(double, firstLength);
    QFETCH(bool, mapped);
    QFETCH(QString, line);

    QJsonArray extents;
    // Extents start at 1 MiB and follow one another 1e9 bytes apart, all on disk 0. Only the first
    // takes its length from the row, so the zero-length case can be tried alone.
    for (int n = 0; n < extentCount; ++n)
        extents.append(extent(0, 1048576.0 + n * 1e9, n == 0 ? firstLength : 1e9));
    pelorintest::useMachine(machine(twoDisks(), QJsonArray{volume("F", extents, extentCount * 1e9, 1e9)}));
    LogCapture log;
    const CAtaSmart ata = scanned();

    QVERIFY(log.lines().contains(line));
    // Three extents on the same disk must still give the letter once, as "F:" and not repeated.
    QCOMPARE(ata.vars.at(0).DriveLetter, mapped ? QStringLiteral("F:") : QString());
    QCOMPARE(ata.vars.at(1).DriveLetter, QString());
}

// Drive types are the Win32 values: 2 removable, 3 fixed, 5 optical. A removable volume needs the
// USB memory switch and a letter from C on; a fixed one needs neither.
void TestEngineEnumerationLetters::removableVolumes_data()
{
    QTest::addColumn<QString>("letter");
    QTest::addColumn<int>("driveType");
    QTest::addColumn<bool>("usbMemory");
    QTest::addColumn<bool>("mapped");

    QTest::newRow("stick, USB memory target seen") << "E" << 2 << true << true;
    QTest::newRow("stick, no USB memory target") << "E" << 2 << false << false;
    QTest::newRow("stick on C:") << "C" << 2 << true << true;
    // A: and B: are refused only for removable volumes. The row for a fixed A: shows that the
    // letter alone does not rule a volume out.
    QTest::newRow("A: never") << "A" << 2 << true << false;
    QTest::newRow("B: never") << "B" << 2 << true << false;
    QTest::newRow("fixed A:") << "A" << 3 << false << true;
    // The last letter uses bit 25 of the map, the highest one a drive letter can take.
    QTest::newRow("fixed Z:") << "Z" << 3 << false << true;
    QTest::newRow("optical drive") << "E" << 5 << true << false;
}

// The volume lies on disk 1, so the letter is looked for in the second record. The WMI scan runs
// for each row; only the USB memory switch differs.
void TestEngineEnumerationLetters::removableVolumes()
{
    QFETCH(QString, letter);
    QFETCH(int, driveType);
    QFETCH(bool, usbMemory);
    QFETCH(bool, mapped);

    pelorintest::useMachine(machine(
        twoDisks(), QJsonArray{volume(letter, QJsonArray{extent(1, 1048576, 16e9)}, 16e9, 8e9, driveType, "FAT32")}));
    // The WMI disk scan is where a USB memory target is seen.
    const CAtaSmart ata = scanned(true, usbMemory);
    QCOMPARE(ata.vars.size(), 2);
    QCOMPARE(ata.vars.at(1).DriveLetter, mapped ? letter + QLatin1Char(':') : QString());
    // The bit is the letter's distance from A: E gives 4, so the map is 16. An unmapped volume
    // must leave the whole map at 0.
    QCOMPARE(ata.vars.at(1).DriveLetterMap, mapped ? DWORD(1u << (letter.at(0).unicode() - 'A')) : DWORD(0));
}

// First checks the comparison on pairs, where a negative result puts the first record ahead, then
// the sort over a mixed list.
void TestEngineEnumerationLetters::sortOrder()
{
    QCOMPARE(CompareDriveRecords(diskRecord(0, "a"), diskRecord(1, "b")) < 0, true);
    QCOMPARE(CompareDriveRecords(diskRecord(3, "a"), diskRecord(1, "b")) > 0, true);
    // A record without a drive number goes ahead of disk 0 even when its port identifier is high;
    // the port matters only between two such records.
    QCOMPARE(CompareDriveRecords(raidRecord(200, "a"), diskRecord(0, "b")) < 0, true);
    // The port identifier is an unsigned byte.
    QCOMPARE(CompareDriveRecords(raidRecord(200, "a"), raidRecord(3, "b")) > 0, true);
    // The models differ, yet the result is 0: the model takes no part in the order. This is what
    // makes the ties in the list below possible.
    QCOMPARE(CompareDriveRecords(raidRecord(3, "a"), raidRecord(3, "b")), 0);

    CAtaSmart ata;
    // The three records of port 7 are kept apart by others on purpose, so a sort that does not
    // preserve the order of equal records can show itself.
    ata.vars = {diskRecord(2, "disk 2"), raidRecord(7, "raid 7 first"), diskRecord(0, "disk 0"),
                raidRecord(1, "raid 1"), raidRecord(7, "raid 7 second"), raidRecord(7, "raid 7 third")};
    sortDriveRecords(ata);
    QStringList models;
    for (const DriveSmartInfo &r : ata.vars)
        models.append(r.Model);
    // Records that compare equal keep the order they were found in.
    QCOMPARE(models, (QStringList{"raid 1", "raid 7 first", "raid 7 second", "raid 7 third", "disk 0", "disk 2"}));
}

// The sizes an IDENTIFY block gives (MB of 2^20 bytes), and the blocks
// whose geometry had to be cut down to the standard's limits.
void TestEngineEnumerationLetters::identifiedSizes_data()
{
    // Sizes come from sectors of 512 bytes divided by 2048, rounded down, less 49 except for a CHS
    // size of 1024 MB or below. The usual geometry of 16383 x 16 x 63 gives 8063 - 49 = 8014, and
    // 1,000,215,216 sectors give 488386 - 49 = 488337.
    QTest::addColumn<QByteArray>("identify");
    QTest::addColumn<QString>("bus");
    QTest::addColumn<bool>("advancedSearch");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<uint>("totalDiskSize");
    QTest::addColumn<uint>("diskSizeChs");
    QTest::addColumn<uint>("diskSizeLba28");
    QTest::addColumn<uint>("diskSizeLba48");
    QTest::addColumn<quint64>("numberOfSectors"); // 0: not looked at

    // A block with geometry but no LBA counts, so the total has to come from CHS. One cylinder is
    // 16 x 63 = 1008 sectors: 4000 of them make 4,032,000 sectors or 1968 MB, and less 49 that is
    // 1919.
    const auto chsOnly = [](int cylinders) {
        return sim::AtaIdentify()
            .model("Kavro KS100 2GB")
            .serial("KV100A0001")
            .firmware("T1.0")
            .majorVersionUpTo(8)
            .smart()
            .geometry(quint16(cylinders), 16, 63)
            .bytes();
    };
    // Returns the builder and not its bytes, so a row can still overwrite single words before it
    // calls bytes().
    const auto drive = [](quint64 sectors) {
        return sim::AtaIdentify::sataDrive("Kavro KS600 512GB", "KV600A0001", "T1.0", sectors, true);
    };
    QTest::newRow("CHS only, above 1024 MB: less 49") << chsOnly(4000) << "sata" << false << true << 1919u << 1919u
                                                      << 0u << 0u << quint64(4000 * 16 * 63);
    QTest::newRow("CHS only, 1024 MB: as it is") << chsOnly(2081) << "sata" << false << true << 1024u << 1024u << 0u
                                                 << 0u << quint64(2081 * 16 * 63);
    QTest::newRow("CHS only, 1025 MB: less 49") << chsOnly(2083) << "sata" << false << true << 976u << 976u << 0u
                                                << 0u << quint64(2083 * 16 * 63);
    // 244,190,646 blocks of 4,096 bytes: 1,000,204,886,016 bytes. The
    // 28-bit count below its limit disagrees with the 48-bit size, which
    // is then not shown on its own (the total keeps it).
    QTest::newRow("4,096-byte logical sectors from words 117-118")
        << drive(244190646).sectorSizeWord(0x1000).word(117, 2048).word(118, 0).bytes() << "sata" << false << true
        << 953820u << 8014u << 119184u << 0u << quint64(244190646);
    // Words 117-118 count in 16-bit words, so 2048 means 4,096 bytes. The total is 244,190,646 /
    // 256 = 953869, less 49; the 28-bit size is still worked out with 512 bytes and gives 119233 -
    // 49 = 119184.
    QTest::newRow("4,096-byte logical sectors, low bits 2 of word 106")
        << drive(244190646).sectorSizeWord(0x3002).word(117, 2048).word(118, 0).bytes() << "sata" << false << true
        << 953820u << 8014u << 119184u << 0u << quint64(244190646);
    // Word 106 is valid only when bit 15 is 0 and bit 14 is 1. Otherwise words 117-118 are ignored
    // and the 48-bit size falls to 119184. It then agrees with the 28-bit one and so is shown.
    QTest::newRow("word 106 with bits 15-14 = 11: 512-byte logical")
        << drive(244190646).word(106, 0xD000).word(117, 2048).word(118, 0).bytes() << "sata" << false << true
        << 119184u << 8014u << 119184u << 119184u << quint64(244190646);
    QTest::newRow("word 106 with bits 15-14 = 00: 512-byte logical")
        << drive(244190646).word(106, 0x1000).word(117, 2048).word(118, 0).bytes() << "sata" << false << true
        << 119184u << 8014u << 119184u << 119184u << quint64(244190646);
    // Bit 12 of word 106 is clear here, so words 117-118 do not apply although they are filled in.
    QTest::newRow("4,096-byte physical sectors: 512-byte logical")
        << drive(1953525168).sectorSizeWord(0x2003).word(117, 2048).word(118, 0).bytes() << "sata" << false << true
        << 953820u << 8014u << 131022u << 953820u << quint64(1953525168);
    QTest::newRow("eight logical sectors per physical: 512-byte logical, whatever words 117-118 say")
        << drive(1953525168).sectorSizeWord(0x3003).word(117, 2048).word(118, 0).bytes() << "sata" << false << true
        << 953820u << 8014u << 131022u << 953820u << quint64(1953525168);
    // Words 60-61: a 28-bit count at its limit keeps the 48-bit size; a
    // value with any of bits 28-31 set is no count, and the drive's size
    // is not known from it.
    QTest::newRow("words 60-61 at 0x0FFFFFFF: the 48-bit size stands")
        << drive(1000215216).bytes() << "sata" << false << true << 488337u << 8014u << 131022u << 488337u
        << quint64(1000215216);
    // One below the limit rounds to the same 131022 MB, so only the 48-bit column changes. The
    // total still comes from the 48-bit count.
    QTest::newRow("words 60-61 at 0x0FFFFFFE: the 48-bit size not shown")
        << drive(1000215216).sectors28(0x0FFFFFFE).bytes() << "sata" << false << true << 488337u << 8014u << 131022u
        << 0u << quint64(1000215216);
    // Masked to 28 bits this count is 0, which explains the 28-bit size of 0. The 48-bit size is
    // still reported, but the total is 0.
    QTest::newRow("words 60-61 at 0x10000000: no size")
        << drive(1000215216).sectors28(0x10000000).bytes() << "sata" << false << true << 0u << 8014u << 0u << 488337u
        << quint64(1000215216);
    // Masking leaves 0x0FFFFFFF, hence 131022 again, while the set bit 28 still leaves the total
    // at 0.
    QTest::newRow("words 60-61 at 0x1FFFFFFF: no size, the 28-bit count masked")
        << drive(1000215216).sectors28(0x1FFFFFFF).bytes() << "sata" << false << true << 0u << 8014u << 131022u
        << 488337u << quint64(1000215216);
    // The 49 MB taken off a size: a count of 49 MB and a bit gives none,
    // one of 50 MB gives 1.
    QTest::newRow("drive of 50 MB") << drive(102400).bytes() << "sata" << false << true << 49u << 49u << 1u << 1u
                                    << quint64(102400);
    // 102,399 sectors are 49 whole MB, and less 49 nothing is left in either LBA size. The sector
    // count then comes from the geometry: 101 x 16 x 63 = 101,808.
    QTest::newRow("drive of just under 50 MB") << drive(102399).bytes() << "sata" << false << true << 49u << 49u << 0u
                                               << 0u << quint64(101 * 16 * 63);
    QTest::newRow("cylinders 0: refused") << drive(1000215216).geometry(0, 16, 63).bytes() << "sata" << false << false
                                          << 0u << 0u << 0u << 0u << quint64(0);
    QTest::newRow("heads 0: refused") << drive(1000215216).geometry(16383, 0, 63).bytes() << "sata" << false << false
                                      << 0u << 0u << 0u << 0u << quint64(0);
    QTest::newRow("sectors per track 0: refused") << drive(1000215216).geometry(16383, 16, 0).bytes() << "sata" << false
                                                  << false << 0u << 0u << 0u << 0u << quint64(0);
    // The limits are 16383 cylinders, 16 heads and 63 sectors. Each of these three rows goes over
    // just one of them by one, so each limit is tested alone.
    QTest::newRow("cylinders cut down: refused") << drive(1000215216).geometry(16384, 16, 63).bytes() << "sata" << false
                                                 << false << 0u << 0u << 0u << 0u << quint64(0);
    QTest::newRow("heads cut down: refused") << drive(1000215216).geometry(16383, 17, 63).bytes() << "sata" << false
                                             << false << 0u << 0u << 0u << 0u << quint64(0);
    QTest::newRow("sectors per track cut down: refused") << drive(1000215216).geometry(16383, 16, 64).bytes() << "sata"
                                                         << false << false << 0u << 0u << 0u << 0u << quint64(0);
    // The geometry is brought down to 16383 cylinders before it is used, so the CHS size is the
    // usual 8014.
    QTest::newRow("cut down, advanced search: kept") << drive(1000215216).geometry(16384, 16, 63).bytes() << "sata"
                                                     << true << true << 488337u << 8014u << 131022u << 488337u
                                                     << quint64(1000215216);
    // Advanced search does not save such a block when the drive is on USB; the bus decides here.
    QTest::newRow("cut down on USB, advanced search: refused") << drive(488397168).geometry(16384, 16, 63).bytes()
                                                               << "usb" << true << false << 0u << 0u << 0u << 0u
                                                               << quint64(0);
}

// Passes one raw IDENTIFY block through a scan and compares the sizes in the resulting record with
// the row.
void TestEngineEnumerationLetters::identifiedSizes()
{
    QFETCH(QByteArray, identify);
    QFETCH(QString, bus);
    QFETCH(bool, advancedSearch);
    QFETCH(bool, listed);

    QJsonObject d = bus == QLatin1String("usb") ? usbDrive(0, "Kavro KS600 512GB", "KV600A0001")
                                                : sataDrive(0, "Kavro KS600 512GB", "KV600A0001");
    // The block replaces the one the simulator would otherwise be asked for through the model,
    // serial and firmware keys. Those keys are removed below, so the block is the drive's only
    // description.
    d.insert("identify", hex(identify));
    for (const char *key : {"model", "serial", "firmware"})
        d.remove(QLatin1String(key));
    pelorintest::useMachine(machine(QJsonArray{d}));
    // Init is called directly because scanned() has no argument for advanced search.
    CAtaSmart ata;
    configureLikeMainWindow(ata);
    ata.Init(false, advancedSearch, false, true, false);

    QCOMPARE(ata.vars.size(), listed ? 1 : 0);
    // A refused drive leaves the list empty, and reading vars.at(0) would then fail.
    if (!listed)
        return;
    const DriveSmartInfo &r = ata.vars.at(0);
    QTEST(uint(r.TotalDiskSize), "totalDiskSize");
    QTEST(uint(r.DiskSizeChs), "diskSizeChs");
    QTEST(uint(r.DiskSizeLba28), "diskSizeLba28");
    QTEST(uint(r.DiskSizeLba48), "diskSizeLba48");
    QFETCH(quint64, numberOfSectors);
    if (numberOfSectors)
        QCOMPARE(quint64(r.NumberOfSectors), numberOfSectors);
}

// The features an IDENTIFY block gives, each only from the ATA version
// that defines its word on, and the rotation rate (1 = solid state).
void TestEngineEnumerationLetters::identifiedFeatures_data()
{
    // The rows step the version down to find where each feature ends: S.M.A.R.T. and APM need
    // version 3, AAM and 48-bit addressing 5, NCQ 6, and rotation rate, TRIM, cache and device
    // sleep 7. The words are separated by spaces and must stand in the order of the flags table in
    // identifiedFeatures.
    QTest::addColumn<QByteArray>("identify");
    QTest::addColumn<QString>("features");
    QTest::addColumn<int>("rotationRate");

    const auto drive = [](bool ssd = true) {
        return sim::AtaIdentify::sataDrive("Kavro KS600 512GB", "KV600A0001", "T1.0", 1000215216ULL, ssd);
    };
    // Starts from a block that is not solid state and sets the rate, so TRIM and the solid-state
    // flag have to be absent from these rows.
    const auto spinning = [&drive](quint16 rate) { return drive(false).rotationRate(rate).bytes(); };
    QTest::newRow("solid state") << drive().bytes() << "smart lba48 ncq trim ssd" << 1;
    QTest::newRow("7200 rpm") << spinning(7200) << "smart lba48 ncq" << 7200;
    QTest::newRow("rotation not reported") << spinning(0) << "smart lba48 ncq" << 0;
    QTest::newRow("rotation 2: reserved") << spinning(2) << "smart lba48 ncq" << 0;
    QTest::newRow("rotation 1024: reserved") << spinning(1024) << "smart lba48 ncq" << 0;
    // With 65534 in the next row this marks the two ends of the valid range. The upper end also
    // needs a field that holds more than a signed 16-bit value.
    QTest::newRow("rotation 1025") << spinning(1025) << "smart lba48 ncq" << 1025;
    QTest::newRow("rotation 65534") << spinning(65534) << "smart lba48 ncq" << 65534;
    QTest::newRow("rotation 65535: reserved") << spinning(65535) << "smart lba48 ncq" << 0;
    // APM is supported and enabled, AAM supported but switched off, so "aam" appears without
    // "aam-on".
    QTest::newRow("every feature") << drive().apm(true, true).aam(true, false).deviceSleep().nvCache(64).bytes()
                                   << "smart apm apm-on aam lba48 ncq nvcache trim ssd sleep" << 1;
    QTest::newRow("ATA/ATAPI-7") << drive().majorVersionUpTo(7).apm(true, true).deviceSleep().nvCache(64).bytes()
                                 << "smart apm apm-on lba48 ncq nvcache trim ssd sleep" << 1;
    // The block still says solid state, but the rate reads as 0 because version 6 does not define
    // that word. The solid-state flag goes with it.
    QTest::newRow("ATA/ATAPI-6: no rotation, TRIM, cache or sleep")
        << drive().majorVersionUpTo(6).apm(true, true).deviceSleep().nvCache(64).bytes() << "smart apm apm-on lba48 ncq"
        << 0;
    QTest::newRow("ATA/ATAPI-5: no NCQ") << drive().majorVersionUpTo(5).aam(true, true).bytes()
                                         << "smart aam aam-on lba48" << 0;
    // AAM is set in the block and must still be left out, while APM, supported but not enabled,
    // stays.
    QTest::newRow("ATA/ATAPI-4: no 48-bit, no AAM") << drive().majorVersionUpTo(4).aam(true, true).apm(true, false).bytes()
                                                    << "smart apm" << 0;
    QTest::newRow("ATA-3: S.M.A.R.T. and APM") << drive().majorVersionUpTo(3).apm(true, true).bytes()
                                               << "smart apm apm-on" << 0;
    QTest::newRow("ATA-2: none") << drive().majorVersionUpTo(2).apm(true, true).bytes() << "" << 0;
}

void TestEngineEnumerationLetters::identifiedFeatures()
{
    QFETCH(QByteArray, identify);
    QJsonObject d = sataDrive(0, "Kavro KS600 512GB", "KV600A0001");
    d.insert("identify", hex(identify));
    pelorintest::useMachine(machine(QJsonArray{d}));
    const CAtaSmart ata = scanned();

    QCOMPARE(ata.vars.size(), 1);
    const DriveSmartInfo &r = ata.vars.at(0);
    QStringList features;
    // Turns the record's flags into the row's words, so a mismatch shows by name which feature is
    // wrong. A new flag must be placed here and in the expected strings at the same position.
    const struct {
        const char *name;
        bool on;
    } flags[] = {
        {"smart", bool(r.IsSmartSupported)}, {"apm", bool(r.IsApmSupported)},   {"apm-on", bool(r.IsApmEnabled)},
        {"aam", bool(r.IsAamSupported)},     {"aam-on", bool(r.IsAamEnabled)},   {"lba48", bool(r.IsLba48Supported)},
        {"ncq", bool(r.IsNcqSupported)},     {"nvcache", bool(r.IsNvCacheSupported)},
        {"trim", bool(r.IsTrimSupported)},   {"ssd", bool(r.IsSsd)},             {"sleep", bool(r.IsDeviceSleepSupported)},
    };
    for (const auto &f : flags)
        if (f.on)
            features << QLatin1String(f.name);
    // Flags that are off add nothing, so a drive without features gives the empty string the ATA-2
    // row expects.
    QTEST(features.join(QLatin1Char(' ')), "features");
    QTEST(int(r.RotationRate), "rotationRate");
}

// One volume on the 476,940.02 MB disk, with sizes in bytes and the expected unallocated space in
// MB to two decimals.
void TestEngineEnumerationLetters::capacities_data()
{
    QTest::addColumn<double>("volumeBytes");
    QTest::addColumn<double>("freeBytes");
    QTest::addColumn<double>("unallocated");
    QTest::addColumn<int>("usedPercent");

    // About 103 MiB of the disk lie outside this volume, which is within the slack, so they count
    // as none. Used is 399,999,997,952 of 499,999,997,952 bytes, 79.99%, and the fraction is
    // dropped.
    QTest::newRow("volume fills the disk") << 499999997952.0 << 100000000000.0 << 0.0 << 79;
    // 476,940.02 less the volume's 238,418.58 leaves 238,521.44. The volume is entirely free, so
    // the percentage is 0.
    QTest::newRow("half the disk unallocated") << 250000000000.0 << 250000000000.0 << 238521.44 << 0;
    // The difference would be negative here and must come out as 0.
    QTest::newRow("volume larger than the disk") << 600000000000.0 << 0.0 << 0.0 << 100;
    // A volume whose size reads as 0: nothing used of nothing is 0%.
    QTest::newRow("volume of size 0") << 0.0 << 0.0 << 476940.02 << 0;
    // The slack for partitions without a letter: 300 MiB exactly is none,
    // one byte more is unallocated space.
    QTest::newRow("300 MiB outside the volume") << 499793289216.0 << 100000000000.0 << 0.0 << 79;
    // Once past the limit the whole gap is reported, not just the part above 300 MiB: one byte
    // over gives 300.0, not 0.
    QTest::newRow("300 MiB and a byte outside the volume") << 499793289215.0 << 100000000000.0 << 300.0 << 79;
    QTest::newRow("301 MiB outside the volume") << 499792240640.0 << 100000000000.0 << 301.0 << 79;
    // 4,000,000 free bytes make the volume 99.999% used. Rounding to nearest would call it full.
    QTest::newRow("used percent cut toward zero") << 499999997952.0 << 4000000.0 << 0.0 << 99;
}

void TestEngineEnumerationLetters::capacities()
{
    QFETCH(double, volumeBytes);
    QFETCH(double, freeBytes);
    QFETCH(double, unallocated);
    QFETCH(int, usedPercent);

    // The extent gets a length of 1e9 when the volume's size is 0, because a zero-length extent
    // would leave the volume off the disk and the row would test nothing.
    pelorintest::useMachine(
        machine(QJsonArray{sataDrive(0, "Kavro KS500 500GB", "KV500A0001", k500GbSectors)},
                QJsonArray{volume("C", QJsonArray{extent(0, 1048576, volumeBytes > 0 ? volumeBytes : 1e9)},
                                  volumeBytes, freeBytes)}));
    LogCapture log;
    const CAtaSmart ata = scanned();

    QCOMPARE(ata.vars.size(), 1);
    const DriveSmartInfo &r = ata.vars.at(0);
    QCOMPARE(r.DiskSizeMb, 500107862016.0 / 1048576.0);
    // Rounded to two decimals because the rows are written that way; the byte over 300 MiB would
    // otherwise show as a tiny fraction.
    QCOMPARE(std::round(r.UnallocatedSize * 100) / 100, unallocated);
    QCOMPARE(r.UsedPercent, usedPercent);
    // With a single volume the disk's percentage and the volume's must agree.
    QCOMPARE(r.Volume[0].UsedPercent, usedPercent);
    QCOMPARE(r.UsedSize, (volumeBytes - freeBytes) / 1048576.0);
    QCOMPARE(r.UnusedSize, freeBytes / 1048576.0);
    QCOMPARE(r.Volume[0].TotalSize, volumeBytes / 1048576.0);
    // Only the percentage is checked in this log line. The three sizes may have any form without
    // spaces, and the text after the interface is left open.
    QVERIFY(!log.lines().filter(QRegularExpression(QStringLiteral(
        "^DriverIndex=0 PhysicalId=0 Info:Unlocationsize=\\S+ Unusedsize=\\S+ Usedsize=\\S+ Percent=%1 "
        "Interface=.*\\|.*$").arg(usedPercent))).isEmpty());
}

// The volumes are given as F, D, H to show that the entries come out by letter whatever order the
// machine lists them in.
void TestEngineEnumerationLetters::volumeEntries()
{
    const double gb = 1e9;
    pelorintest::useMachine(machine(
        QJsonArray{sataDrive(0, "Kavro KS500 500GB", "KV500A0001", k500GbSectors)},
        QJsonArray{volume("F", QJsonArray{extent(0, 300 * gb, 100 * gb)}, 100 * gb, 25 * gb, 3,
                          "KavroExtendedFileSystem"),
                   volume("D", QJsonArray{extent(0, 1048576, 200 * gb)}, 200 * gb, 50 * gb, 3, "NTFS"),
                   // A volume that is not ready: no free-space figures, no file system.
                   volume("H", QJsonArray{extent(0, 400 * gb, 50 * gb)}, 50 * gb, 10 * gb, 3, "")}));
    const CAtaSmart ata = scanned();
    const DriveSmartInfo &r = ata.vars.at(0);

    QCOMPARE(r.DriveLetter, QStringLiteral("D: F: H:"));
    // Entries follow the letters, not the letters' places in the alphabet.
    QCOMPARE(QChar(r.Volume[0].Letter), QChar('D'));
    QCOMPARE(r.Volume[0].FileSystem, QStringLiteral("NTFS"));
    QCOMPARE(r.Volume[0].UsedPercent, 75);
    QCOMPARE(QChar(r.Volume[1].Letter), QChar('F'));
    // The name is cut to ten characters.
    QCOMPARE(r.Volume[1].FileSystem, QStringLiteral("KavroExten"));
    QCOMPARE(QChar(r.Volume[2].Letter), QChar('H'));
    // The machine gives H a size of 50 GB, but the empty file system makes it count as not ready.
    // It keeps its letter and its entry, with no size.
    QCOMPARE(r.Volume[2].TotalSize, 0.0);
    QCOMPARE(r.Volume[2].FileSystem, QString());
    QCOMPARE(r.Volume[3].Letter, char16_t(0));
    // D uses 150 GB and F 75, which makes 225; the free space is 50 + 25 = 75. H adds to neither,
    // so the percentage is 225 of 300, or 75.
    QCOMPARE(r.UsedSize, 225 * gb / 1048576.0);
    QCOMPARE(r.UnusedSize, 75 * gb / 1048576.0);
    QCOMPARE(r.UsedPercent, 75);
}

// With no letter on the disk there is nothing to sum, and the percentage must be 0 although the
// total it would be divided by is 0 as well.
void TestEngineEnumerationLetters::diskWithoutVolumes()
{
    pelorintest::useMachine(machine(QJsonArray{sataDrive(0, "Kavro KS500 500GB", "KV500A0001", k500GbSectors)}));
    const CAtaSmart ata = scanned();
    const DriveSmartInfo &r = ata.vars.at(0);
    QCOMPARE(r.DriveLetterMap, DWORD(0));
    QCOMPARE(r.DriveLetter, QString());
    QCOMPARE(r.UsedPercent, 0);
    QCOMPARE(r.UsedSize, 0.0);
    QCOMPARE(r.UnusedSize, 0.0);
    // The whole disk counts as unallocated; the 300 MiB slack is not taken off it.
    QCOMPARE(r.UnallocatedSize, r.DiskSizeMb);
    QCOMPARE(r.Volume[0].Letter, char16_t(0));
}

// Supplies the program's entry point for this class. The .moc file is included below it because a
// class with Q_OBJECT defined in a .cpp file needs its generated code in the same source.
PELORIN_TEST_MAIN(TestEngineEnumerationLetters)
#include "tst_engine_enumeration_letters.moc"
