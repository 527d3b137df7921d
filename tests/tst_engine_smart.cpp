// S.M.A.R.T. parsing, thresholds, the NVMe pseudo attributes, the power-on
// conversion and the disk status, on blocks made by the fixture builder.
#include "tests/testmain.h"
#include "app/log.h"
#include "engine/atasmart.h"
#include "platform/sim/blockbuilder.h"
#include "tests/support/machinefixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QtEndian>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace {

// One attribute of a test drive, from which dataBlock() and thresholdBlock() build the two raw
// S.M.A.R.T. blocks. Tables list several of them, and their order matters because it becomes the
// slot order the parser sees. Id, current value and threshold are cast to a byte later, so they
// have to stay within 0 to 255.
struct Attr {
    int id;
    int current;
    // Wider than what the engine reads. Depending on the attribute, one, two, three or four low
    // bytes count, and several rows set a higher byte on purpose to show that it is ignored or
    // that it matters.
    quint64 raw;
    int threshold; // 0: no threshold entry
};
using Attrs = QVector<Attr>;

// Entries are appended in list order, so a position in attrs is also the position in the block.
// The current value is passed for the worst value as well, so a row cannot set the two apart.
sim::SmartData dataBlock(const Attrs &attrs)
{
    sim::SmartData data;
    for (const Attr &a : attrs)
        data.attribute(quint8(a.id), quint8(a.current), quint8(a.current), a.raw);
    return data;
}

// A row with threshold 0 is left out altogether, so entries here can sit at other positions than
// in the data block. That works because FillSmartThreshold() places a threshold by id. With 0x09
// without a threshold followed by 0x01 with 6, attribute 0x01 is second in the data block but
// first in this one.
sim::SmartThresholds thresholdBlock(const Attrs &attrs)
{
    sim::SmartThresholds thresholds;
    for (const Attr &a : attrs)
        if (a.threshold)
            thresholds.threshold(quint8(a.id), quint8(a.threshold));
    return thresholds;
}

// A record as the registration leaves it: initial values, model, the
// parsed data and thresholds.
DriveSmartInfo parsedRecord(const QString &model, const Attrs &attrs)
{
    DriveSmartInfo asi;
    asi.setInitialValues();
    asi.Model = model;
    // Has to be set before the parse, which converts attribute 0x09 with this unit. With hours, a
    // raw 1000 in the status tables is taken as 1000 hours.
    asi.DetectedPowerOnUnit = POWER_ON_UNIT_HOURS;
    const QByteArray data = dataBlock(attrs).bytes();
    const QByteArray thresholds = thresholdBlock(attrs).bytes();
    std::memcpy(asi.SmartReadData, data.constData(), 512);
    std::memcpy(asi.SmartReadThreshold, thresholds.constData(), 512);
    // The data must be parsed before the thresholds, since each threshold goes to the slot of an
    // attribute that is already there. Both results are ignored: a list without any threshold
    // makes the second call return false, and several status tests want just such a record.
    CAtaSmart::FillSmartData(&asi);
    CAtaSmart::FillSmartThreshold(&asi);
    return asi;
}

// Runs the status check on a copy of the record, placed at index 0 of a fresh engine, so no other
// drive can influence the answer. Whatever the check writes into its record is lost with the
// engine. A test that looks at such a field, like the one for Life, has to keep an engine of its
// own.
int statusOf(const DriveSmartInfo &asi)
{
    CAtaSmart engine;
    engine.vars.append(asi);
    return engine.CheckDiskStatus(0);
}

// One drive on a Windows 10 machine, registered through the physical-drive
// path; the engine afterwards.
QVector<DriveSmartInfo> registered(const QByteArray &identify, const QByteArray &data, const QByteArray &thresholds,
                                   bool advancedSearch = false)
{
    // Builds on the minimal machine and replaces only the system version and the drive list. The
    // identify and S.M.A.R.T. blocks come from the caller, while the bus and the sector count stay
    // fixed, also when a parallel ATA identify block is passed. The tests that use this helper
    // compare flags, hours and temperature, not the size.
    QJsonObject root = pelorintest::minimalMachine();
    // toObject() returns a copy, so the changed version has no effect until the object is put back
    // into root below.
    QJsonObject system = root.value(QStringLiteral("system")).toObject();
    system.insert(QStringLiteral("version"),
                  QJsonObject{{"major", 10}, {"minor", 0}, {"build", 19045}, {"platform", 2}, {"productType", 1}});
    root.insert(QStringLiteral("system"), system);
    // JSON cannot hold raw bytes, so the three blocks travel as hex text. The drive has number 0,
    // the same index GetDiskInfo() is asked for further down.
    root.insert(QStringLiteral("drives"),
                QJsonArray{QJsonObject{{"number", 0},
                                       {"bus", "sata"},
                                       {"sectors", 1000215216.0},
                                       {"identify", QString::fromLatin1(identify.toHex())},
                                       {"smartData", QString::fromLatin1(data.toHex())},
                                       {"smartThresholds", QString::fromLatin1(thresholds.toHex())}}});
    // The simulated machine must be in place before the engine is created and asked, because the
    // identify and S.M.A.R.T. blocks it registers come from there.
    pelorintest::useMachine(root);
    CAtaSmart engine;
    // Must be set before GetDiskInfo(), which decides during registration whether a drive without
    // the S.M.A.R.T. bit is read at all. Setting it afterwards would leave the record as
    // registered.
    engine.AdvancedDiskSearch = advancedSearch;
    engine.GetDiskInfo(0, 0, 0, INTERFACE_TYPE_SATA, COMMAND_TYPE_UNKNOWN, 0, 0, 0, 0, FALSE, FALSE, QString(), FALSE,
                       FALSE);
    // The machine is shared state that outlives this call. Going back to the minimal one keeps
    // this drive out of the tests that run later.
    pelorintest::useMachine(pelorintest::minimalMachine());
    return engine.vars;
}

// Returns an empty array when the file cannot be opened, so a log that does not exist yet counts
// as zero lines. The file is opened without text translation because callers count the '\r' bytes
// that end the entries, and Qt's text mode could remove them.
QByteArray readLog()
{
    QFile f(logFilePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// QTest::addColumn and QFETCH carry values through QVariant, which needs a metatype for this list.
// The macro specializes a Qt template, so it has to stand at global scope, outside the anonymous
// namespace, and before the first use in the class.
Q_DECLARE_METATYPE(Attrs)

class TestEngineSmart : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this once before the other slots. It gives every engine in the tests a known
    // simulated machine, and registered() returns to the same one after each use.
    void initTestCase()
    {
        pelorintest::useMachine(pelorintest::minimalMachine());
    }

    // ------------------------------------------------------------ parsing

    void parseSkipsEntriesWithoutId()
    {
        // Three slots go in, the middle one with id 0. The result is packed: the entry from the
        // third slot ends up at Attribute[1]. An index into Attribute is therefore not a slot
        // number of the raw block, and code that goes back to the block must search by id.
        DriveSmartInfo asi;
        asi.setInitialValues();
        const QByteArray block =
            sim::SmartData().attribute(0x01, 100, 100, 0).emptyEntry().attribute(0x09, 99, 99, 1500).bytes();
        std::memcpy(asi.SmartReadData, block.constData(), 512);
        QVERIFY(CAtaSmart::FillSmartData(&asi));
        QCOMPARE(asi.AttributeCount, 2);
        QCOMPARE(int(asi.Attribute[0].Id), 0x01);
        QCOMPARE(int(asi.Attribute[1].Id), 0x09);
        QCOMPARE(int(asi.Attribute[1].CurrentValue), 99);
    }

    // No block is copied in, so the parser sees no entry with an id and returns false. The
    // expected numbers are the markers for an unknown value: -1000 for the temperature, since 0 or
    // a small negative number could be real, and -1 for the hours. The power-on count has no such
    // marker and stays 0.
    void parseEmptyBlockFailsAndKeepsFields()
    {
        DriveSmartInfo asi;
        asi.setInitialValues();
        QVERIFY(!CAtaSmart::FillSmartData(&asi));
        QCOMPARE(asi.AttributeCount, 0);
        QCOMPARE(asi.Temperature, -1000);
        QCOMPARE(asi.PowerOnHours, -1);
        QCOMPARE(asi.PowerOnCount, 0);
    }

    void parseThirtyEntries()
    {
        // The ATA data block holds 30 entries of 12 bytes after a 2-byte header, which is also the
        // size of the Attribute array. Ids run from 1, so the last slot, index 29, must hold id
        // 30. A parser stopping one early would report 29, and one running on would read bytes
        // that are not attributes.
        sim::SmartData data;
        for (int i = 1; i <= 31; ++i) // the 31st has no room in the block
            data.attribute(quint8(i), 100, 100, 0);
        DriveSmartInfo asi;
        const QByteArray block = data.bytes();
        std::memcpy(asi.SmartReadData, block.constData(), 512);
        QVERIFY(CAtaSmart::FillSmartData(&asi));
        QCOMPARE(asi.AttributeCount, 30);
        QCOMPARE(int(asi.Attribute[29].Id), 30);
    }

    void temperature_data()
    {
        // The data function and the test of the same name form a pair: QtTest runs the test once
        // per row. Multiplier 1.0 means no correction. The expected value -1000 means the
        // temperature stays unknown.
        QTest::addColumn<QString>("model");
        QTest::addColumn<double>("multiplier");
        QTest::addColumn<Attrs>("attrs");
        QTest::addColumn<int>("temperature");

        QTest::newRow("194 raw byte 0") << "KAVRO KS600" << 1.0 << Attrs{{0xC2, 100, 40, 0}} << 40;
        // A raw 0 in 194 does not overwrite what 190 supplied, so 35 survives. In the next row
        // both carry a usable value and the one parsed last wins, whichever id it has: 40 is set
        // first, then replaced by 35.
        QTest::newRow("190 then 194 without value") << "KAVRO KS600" << 1.0
                                                   << Attrs{{0xBE, 100, 35, 0}, {0xC2, 100, 0, 0}} << 35;
        QTest::newRow("194 then 190: the later decides") << "KAVRO KS600" << 1.0
                                                         << Attrs{{0xC2, 100, 40, 0}, {0xBE, 100, 35, 0}} << 35;
        // 100 and above counts as no temperature. Together with the rows for 99 and 1 further
        // down, this fixes the accepted range of both attributes at 1 to 99 degrees.
        QTest::newRow("194 of 105 is unknown") << "KAVRO KS600" << 1.0 << Attrs{{0xC2, 100, 105, 0}} << -1000;
        QTest::newRow("194 of 100 is unknown") << "KAVRO KS600" << 1.0 << Attrs{{0xC2, 100, 100, 0}} << -1000;
        QTest::newRow("190 of 0 ignored") << "KAVRO KS600" << 1.0 << Attrs{{0xBE, 100, 0, 0}} << -1000;
        QTest::newRow("190 of 100 ignored") << "KAVRO KS600" << 1.0 << Attrs{{0xBE, 100, 100, 0}} << -1000;
        // For this model prefix two raw bytes form one number, and above 70 it is taken as tenths
        // of a degree: 450 / 10 = 45. Up to 70 it is taken as whole degrees, as in the next row.
        QTest::newRow("SAMSUNG SV tenths") << "SAMSUNG SV0802N" << 1.0 << Attrs{{0xC2, 100, 450, 0}} << 45;
        QTest::newRow("SAMSUNG SV small raw as degrees") << "SAMSUNG SV0802N" << 1.0 << Attrs{{0xC2, 100, 45, 0}}
                                                         << 45;
        // The same raw 450 is 0x01C2. Without the model rule only byte 0 is read, 0xC2 = 194,
        // which is over the limit and therefore unknown. The row shows that the model decides, not
        // the shape of the value.
        QTest::newRow("other model, same raw bytes") << "SAMSUNG HD080HJ" << 1.0 << Attrs{{0xC2, 100, 450, 0}}
                                                     << -1000;
        // The result is cut, not rounded: 61 * 0.5 = 30.5 gives 30. A factor counts only when it
        // is below 1, so 1.5 in the next row leaves 61 as it is, and 0.99 in the last row gives
        // 60.39, cut to 60.
        QTest::newRow("multiplier 0.5") << "ADATA SSD S510" << 0.5 << Attrs{{0xC2, 100, 61, 0}} << 30;
        QTest::newRow("multiplier above 1 not applied") << "KAVRO KS600" << 1.5 << Attrs{{0xC2, 100, 61, 0}} << 61;
        QTest::newRow("no temperature attribute") << "KAVRO KS600" << 1.0 << Attrs{{0x09, 100, 10, 0}} << -1000;
        QTest::newRow("190 of 1") << "KAVRO KS600" << 1.0 << Attrs{{0xBE, 100, 1, 0}} << 1;
        QTest::newRow("190 of 99") << "KAVRO KS600" << 1.0 << Attrs{{0xBE, 100, 99, 0}} << 99;
        // 0x1423 has 0x23 = 35 in byte 0 and 0x14 in byte 1. Higher bytes must not leak into the
        // temperature, and the same holds for 194 with 0x2D0128, where byte 0 is 0x28 = 40.
        QTest::newRow("190 reads raw byte 0 only") << "KAVRO KS600" << 1.0 << Attrs{{0xBE, 100, 0x1423, 0}} << 0x23;
        QTest::newRow("194 of 99") << "KAVRO KS600" << 1.0 << Attrs{{0xC2, 100, 99, 0}} << 99;
        QTest::newRow("194 of 1") << "KAVRO KS600" << 1.0 << Attrs{{0xC2, 100, 1, 0}} << 1;
        QTest::newRow("194 reads raw byte 0 only") << "KAVRO KS600" << 1.0 << Attrs{{0xC2, 100, 0x2D0128, 0}} << 40;
        // These two rows pin the switch between degrees and tenths: 70 is still 70 degrees, while
        // 71 is 7.1 degrees, cut to 7. Moving the limit by one would break one of them.
        QTest::newRow("SAMSUNG SV raw 70 as degrees") << "SAMSUNG SV0802N" << 1.0 << Attrs{{0xC2, 100, 70, 0}} << 70;
        QTest::newRow("SAMSUNG SV raw 71 as tenths") << "SAMSUNG SV0802N" << 1.0 << Attrs{{0xC2, 100, 71, 0}} << 7;
        // Byte 0 is zero here and only byte 1 is set. As one 16-bit number that is 256 tenths, so
        // 25 degrees. Testing byte 0 alone for zero would lose this reading.
        QTest::newRow("SAMSUNG SV raw byte 1 alone") << "SAMSUNG SV0802N" << 1.0 << Attrs{{0xC2, 100, 0x100, 0}}
                                                     << 25;
        QTest::newRow("SAMSUNG SP, same raw bytes") << "SAMSUNG SP0802N" << 1.0 << Attrs{{0xC2, 100, 450, 0}}
                                                    << -1000;
        // The model rule compares case and position. Neither this spelling nor the prefix further
        // inside the name in the next row matches, so 450 is read through byte 0 and is unknown.
        QTest::newRow("SAMSUNG SV in other case") << "Samsung SV0802N" << 1.0 << Attrs{{0xC2, 100, 450, 0}} << -1000;
        QTest::newRow("SAMSUNG SV not at the start") << "X SAMSUNG SV0802N" << 1.0 << Attrs{{0xC2, 100, 450, 0}}
                                                     << -1000;
        // 1000 / 10 = 100, so the upper limit is applied after the tenths are converted, not to
        // the raw number.
        QTest::newRow("SAMSUNG SV tenths of 100 degrees") << "SAMSUNG SV0802N" << 1.0
                                                          << Attrs{{0xC2, 100, 1000, 0}} << -1000;
        QTest::newRow("multiplier just below 1") << "ADATA SSD S510" << 0.99 << Attrs{{0xC2, 100, 61, 0}} << 60;
    }
    void temperature()
    {
        QFETCH(QString, model);
        QFETCH(double, multiplier);
        QFETCH(Attrs, attrs);
        QFETCH(int, temperature);
        // Model and multiplier are set before the parse because FillSmartData() chooses the
        // reading rule and applies the factor while it walks the attributes. Setting them later
        // would not change Temperature.
        DriveSmartInfo asi;
        asi.setInitialValues();
        asi.Model = model;
        asi.TemperatureMultiplier = multiplier;
        const QByteArray block = dataBlock(attrs).bytes();
        std::memcpy(asi.SmartReadData, block.constData(), 512);
        QVERIFY(CAtaSmart::FillSmartData(&asi));
        QCOMPARE(asi.Temperature, temperature);
    }

    void powerOn_data()
    {
        // Unit codes in this table: 0 not chosen, 1 hours, 2 minutes, 3 half minutes, 4 seconds, 5
        // ten minutes, 6 rebased hours. detectedHours follows the detected unit and hours follows
        // the unit in use, so the two can differ within one row.
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("detectedUnit");
        QTest::addColumn<int>("unitBefore");
        QTest::addColumn<quint64>("raw");
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("rawValue");
        QTest::addColumn<int>("detectedHours");
        QTest::addColumn<int>("hours");

        // A drive that counts plain hours keeps its hours: the unit in use
        // follows the detected one while none is chosen.
        QTest::newRow("plain hours") << "KAVRO KS600" << 1 << 0 << quint64(12345) << 1 << 12345 << 12345 << 12345;
        // 900000 / 60 = 15000. The raw value is kept beside both results, so another unit can be
        // applied later without parsing again.
        QTest::newRow("minutes") << "HITACHI_DK23CA" << 2 << 0 << quint64(900000) << 2 << 900000 << 15000
                                 << 15000;
        QTest::newRow("half minutes") << "SAMSUNG SP0802N" << 3 << 0 << quint64(7200) << 3 << 7200 << 60 << 60;
        QTest::newRow("seconds") << "FUJITSU MHV2080AH" << 4 << 0 << quint64(7200) << 4 << 7200 << 2 << 2;
        QTest::newRow("ten minutes") << "PLEXTOR PX-128M2P" << 5 << 5 << quint64(600) << 5 << 600 << 100 << 100;
        // The caller chose minutes although hours were detected. The choice stands: the hours in
        // use are 7200 / 60 = 120, while the detected hours stay 7200. A unit other than 0 must
        // therefore not be replaced by the detected one.
        QTest::newRow("unit chosen by the caller kept") << "KAVRO KS600" << 1 << 2 << quint64(7200) << 2 << 7200
                                                        << 7200 << 120;
        // A rebased counter starts at 894803 instead of 0, so 900000 - 894803 = 5197 hours. The
        // unit in use becomes 6, and PowerOnRawValue holds the number after the subtraction, not
        // the one from the block.
        QTest::newRow("Intel rebased counter") << "Intel SSD 520" << 1 << 0 << quint64(900000) << 6 << 5197
                                               << 5197 << 5197;
        // The model alone triggers the rebase here, although minutes were detected. The detected
        // hours still use the detected unit on the reduced number, 5197 / 60 = 86, while the hours
        // in use are the 5197 themselves.
        QTest::newRow("Intel model rebases whatever the unit") << "Intel SSD 520" << 2 << 0 << quint64(900000)
                                                               << 6 << 5197 << 86 << 5197;
        // The unit was already rebased on entry, so the base is subtracted even from a small
        // number. 1000 lies below the base, and the result stops at 0 instead of wrapping to a
        // huge unsigned value.
        QTest::newRow("detected rebased, below the base") << "INTEL SSDSC2CW120A3" << 6 << 6 << quint64(1000)
                                                          << 6 << 0 << 0 << 0;
        // 0xDA000 is 892928, the first value taken for a rebased counter when the unit is hours.
        // It is still lower than the base 894803, so the hours come out as 0. The row one below
        // the mark keeps its 892927 hours.
        QTest::newRow("hours at the rebase mark") << "KAVRO KS600" << 1 << 0 << quint64(0xDA000) << 6 << 0 << 0
                                                  << 0;
        // The mark alone does not rebase a drive that counts minutes; only a unit of hours or a
        // matching model does. 900000 minutes are a plausible 15000 hours.
        QTest::newRow("minutes above the mark stay minutes") << "KAVRO KS600" << 2 << 0 << quint64(900000) << 2
                                                             << 900000 << 15000 << 15000;
        // 0xAB sits in raw byte 4, just above the four bytes that are read. The low four hold
        // 0x10, so the counter is 16.
        QTest::newRow("32 raw bits") << "KAVRO KS600" << 1 << 1 << quint64(0x0000AB00000010) << 1 << 16 << 16
                                     << 16;
        QTest::newRow("hours one below the rebase mark") << "KAVRO KS600" << 1 << 0 << quint64(0xD9FFF) << 1
                                                         << 0xD9FFF << 0xD9FFF << 0xD9FFF;
        // The matching model is not enough by itself either: below the mark the counter is left
        // alone and minutes are converted as usual, 892927 / 60 = 14882.
        QTest::newRow("Intel one below the rebase mark") << "Intel SSD 520" << 2 << 0 << quint64(0xD9FFF) << 2
                                                         << 0xD9FFF << 0xD9FFF / 60 << 0xD9FFF / 60;
        // The model test compares case, so this spelling is treated like any other drive. The next
        // row shows that the name also has to stand at the start.
        QTest::newRow("INTEL in capitals is not rebased") << "INTEL SSDSC2CW120" << 2 << 0 << quint64(900000) << 2
                                                          << 900000 << 15000 << 15000;
        QTest::newRow("Intel not at the start is not rebased") << "X Intel SSD 520" << 2 << 0 << quint64(900000)
                                                               << 2 << 900000 << 15000 << 15000;
        // The base maps to 0 and the number above it to 1. Together they fix the constant exactly;
        // a base off by one would fail here while the larger sample could hide a rounding step.
        QTest::newRow("rebased: the base itself is 0") << "Intel SSD 520" << 1 << 0 << quint64(894803) << 6 << 0
                                                       << 0 << 0;
        QTest::newRow("rebased: one above the base") << "Intel SSD 520" << 1 << 0 << quint64(894804) << 6 << 1
                                                     << 1 << 1;
        // Byte 3 is set to 1 on top of 900000. A rebased counter takes only the low three bytes,
        // so the result is again 5197. The plain counters above use four bytes.
        QTest::newRow("rebased: three raw bytes only") << "Intel SSD 520" << 1 << 0
                                                       << quint64(0x01000000 + 900000) << 6 << 5197 << 5197 << 5197;
    }
    void powerOn()
    {
        QFETCH(QString, model);
        QFETCH(int, detectedUnit);
        QFETCH(int, unitBefore);
        QFETCH(quint64, raw);
        DriveSmartInfo asi;
        asi.setInitialValues();
        asi.Model = model;
        asi.DetectedPowerOnUnit = detectedUnit;
        asi.PowerOnUnit = unitBefore;
        // The power cycle count is parsed along with the hours, so each unit rule is also checked
        // for leaving the neighbouring attribute alone: PowerOnCount must be 77 in every row.
        const QByteArray block = sim::SmartData().attribute(0x09, 100, 100, raw).attribute(0x0C, 100, 100, 77).bytes();
        std::memcpy(asi.SmartReadData, block.constData(), 512);
        QVERIFY(CAtaSmart::FillSmartData(&asi));
        // QTEST compares with the column of the given name for the current row, so these strings
        // must match the names in powerOn_data().
        QTEST(asi.PowerOnUnit, "unit");
        QTEST(asi.PowerOnRawValue, "rawValue");
        QTEST(asi.DetectedPowerOnHours, "detectedHours");
        QTEST(asi.PowerOnHours, "hours");
        QCOMPARE(asi.PowerOnCount, 77);
    }

    void powerCycles_data()
    {
        QTest::addColumn<quint64>("raw");
        QTest::addColumn<int>("count");
        QTest::newRow("small") << quint64(77) << 77;
        // Needs all four low bytes. In the next row 0xAB lies in byte 4 and is dropped, which
        // leaves 0x10 = 16.
        QTest::newRow("beyond 16 bits") << quint64(0x12345678) << 0x12345678;
        QTest::newRow("beyond 32 bits cut off") << quint64(0x0000AB00000010) << 16;
    }
    void powerCycles()
    {
        QFETCH(quint64, raw);
        DriveSmartInfo asi;
        asi.setInitialValues();
        const QByteArray block = sim::SmartData().attribute(0x0C, 100, 100, raw).bytes();
        std::memcpy(asi.SmartReadData, block.constData(), 512);
        QVERIFY(CAtaSmart::FillSmartData(&asi));
        QTEST(asi.PowerOnCount, "count");
    }

    void convertPowerOnValue_data()
    {
        // The conversion by itself, without a record. Results are whole hours with the rest
        // dropped, unit 0 yields 0 because nothing is known, and any unit without a rule of its
        // own returns the number unchanged.
        QTest::addColumn<quint32>("raw");
        QTest::addColumn<int>("unit");
        QTest::addColumn<quint32>("hours");
        QTest::newRow("unknown") << 100u << 0 << 0u;
        QTest::newRow("hours") << 100u << 1 << 100u;
        // 7199 / 60 is 119.98, cut to 119. An hour is shown once it is complete, which the pairs
        // at 59 and 60, 119 and 120, 3599 and 3600, and 5 and 6 further down check for each
        // divisor.
        QTest::newRow("minutes drop the rest") << 7199u << 2 << 119u;
        QTest::newRow("half minutes") << 7200u << 3 << 60u;
        QTest::newRow("seconds") << 7200u << 4 << 2u;
        QTest::newRow("ten minutes") << 61u << 5 << 10u;
        // No base is subtracted here. The parser has already done that to the raw value it stores,
        // and doing it again would turn real hours into 0.
        QTest::newRow("rebased hours") << 100u << 6 << 100u;
        QTest::newRow("unknown unit 9 as hours") << 100u << 9 << 100u;
        QTest::newRow("negative unit as hours") << 100u << -1 << 100u;
        // 4294967295 / 60 = 71582788. With signed arithmetic the same bits would be -1 and the
        // result 0.
        QTest::newRow("unsigned division") << 0xFFFFFFFFu << 2 << 71582788u;
        QTest::newRow("minutes, one short of an hour") << 59u << 2 << 0u;
        QTest::newRow("minutes, one hour") << 60u << 2 << 1u;
        QTest::newRow("half minutes, one short of an hour") << 119u << 3 << 0u;
        QTest::newRow("half minutes, one hour") << 120u << 3 << 1u;
        QTest::newRow("seconds, one short of an hour") << 3599u << 4 << 0u;
        QTest::newRow("seconds, one hour") << 3600u << 4 << 1u;
        QTest::newRow("ten minutes, one short of an hour") << 5u << 5 << 0u;
        QTest::newRow("ten minutes, one hour") << 6u << 5 << 1u;
        QTest::newRow("unit 7 as hours") << 100u << 7 << 100u;
    }
    void convertPowerOnValue()
    {
        QFETCH(quint32, raw);
        QFETCH(int, unit);
        QTEST(quint32(CAtaSmart::ConvertPowerOnValue(raw, unit)), "hours");
    }

    // The registration carries over only the ten-minute and rebased units;
    // a drive counting plain hours (or minutes) must still show its hours
    // once registered, not 0.
    void registeredDriveShowsItsHours_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<quint64>("raw");
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("hours");
        // Each expected number comes from the whole path, from unit detection by model to the
        // record: 1234 hours stay 1234, 7200 minutes become 120 hours, and 600 steps of ten
        // minutes become 100 hours.
        QTest::newRow("plain hours") << "KAVRO KS600 512GB" << quint64(1234) << 1 << 1234;
        QTest::newRow("minutes") << "HITACHI_DK23EA-20" << quint64(7200) << 2 << 120;
        QTest::newRow("ten minutes, carried over") << "PLEXTOR PX-128M2P" << quint64(600) << 5 << 100;
    }
    void registeredDriveShowsItsHours()
    {
        QFETCH(QString, model);
        QFETCH(quint64, raw);
        const QByteArray identify =
            sim::AtaIdentify::sataDrive(model, QStringLiteral("KV0001"), QStringLiteral("1.06"), 1000215216, true)
                .bytes();
        // The two blocks have to differ. Registration rejects the data when the threshold block
        // reads the same as the data block, and then no hours would be shown at all.
        const QByteArray data = sim::SmartData().attribute(0x05, 100, 100, 0).attribute(0x09, 99, 99, raw).bytes();
        const QByteArray thresholds = sim::SmartThresholds().threshold(0x05, 10).threshold(0x09, 0).bytes();
        const QVector<DriveSmartInfo> vars = registered(identify, data, thresholds);
        // Size first: if the drive was not registered, this stops the test before at(0) would
        // reach into an empty list.
        QCOMPARE(vars.size(), 1);
        const DriveSmartInfo &r = vars.at(0);
        QCOMPARE(int(r.IsSmartCorrect), 1);
        QTEST(r.PowerOnUnit, "unit");
        QTEST(r.PowerOnHours, "hours");
        // No unit was chosen by a caller, so the unit in use follows the detected one and both
        // hour fields must agree. Both are therefore compared with the same column.
        QTEST(r.DetectedPowerOnHours, "hours");
    }

    // What the registration decides from the identity texts, the IDENTIFY
    // words and the two blocks: whether the S.M.A.R.T. data count, known
    // threshold defects, the temperature factor, doubtful hours.
    void registrationFlags_data()
    {
        // Each row changes one thing against a neighbouring row, so a failing pair points to the
        // single rule that moved. The first three columns are the blocks the simulated drive
        // returns, and the last four are what the record must say afterwards.
        QTest::addColumn<QByteArray>("identify");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("thresholds");
        QTest::addColumn<bool>("advancedSearch");
        QTest::addColumn<int>("smartCorrect");
        QTest::addColumn<int>("thresholdBug");
        QTest::addColumn<int>("temperature");
        QTest::addColumn<int>("powerOnUncertain");

        // Returns the builder, not the bytes, so that single rows can still alter a word, such as
        // clearing a bit in word 82. The lambda after it is the short form for rows that need no
        // such change.
        const auto ssdIdentify = [](const char *model, const char *firmware) {
            return sim::AtaIdentify::sataDrive(QLatin1String(model), QStringLiteral("KV0001"), QLatin1String(firmware),
                                               1000215216, true);
        };
        const auto ssd = [&](const char *model, const char *firmware) { return ssdIdentify(model, firmware).bytes(); };
        // Every raw value is 0 except the temperature, so the temperature column tells whether the
        // data was parsed: 33 if it was, -1000 if not. Lists without 0xC2 also give -1000.
        const auto block = [](std::initializer_list<int> ids, int temperature = 33) {
            sim::SmartData d;
            for (int id : ids)
                d.attribute(quint8(id), 100, 100, id == 0xC2 ? quint64(temperature) : 0);
            return d.bytes();
        };
        // Only 0x05 gets a limit other than 0. That is enough to make this block differ from the
        // data block with the same ids.
        const auto limits = [](std::initializer_list<int> ids) {
            sim::SmartThresholds t;
            for (int id : ids)
                t.threshold(quint8(id), id == 0x05 ? 10 : 0);
            return t.bytes();
        };
        const QByteArray plain = block({0x05, 0x09, 0x0C, 0xC2});
        const QByteArray plainLimits = limits({0x05, 0x09, 0x0C, 0xC2});
        // The list of ids is what tells the drive family here. With the same model and firmware,
        // this block leads to the threshold flag and the plain block does not, so changing an id
        // can change the detected family.
        const QByteArray sandForce = block({0x01, 0x05, 0x09, 0x0C, 0x0D, 0x64, 0xAA, 0xC2});
        const QByteArray sandForceLimits = limits({0x01, 0x05, 0x09, 0x0C, 0x0D, 0x64, 0xAA, 0xC2});
        const QByteArray indilinx = block({0x01, 0x09, 0x0C, 0xB8, 0xC3, 0xC4});

        QTest::newRow("blocks differ") << ssd("KAVRO KS600", "K1.0") << plain << plainLimits << false << 1 << 0 << 33 << 0;
        // The data block is returned for both requests. Thresholds that read like the data are no
        // thresholds, so the S.M.A.R.T. data as a whole does not count and even its temperature is
        // not kept.
        QTest::newRow("threshold block reads as the data block") << ssd("KAVRO KS600", "K1.0") << plain << plain << false
                                                                 << 0 << 0 << -1000 << 0;
        // The exception to the rule before: for this family two equal blocks are accepted. The
        // temperature is -1000 only because the list has no 0xC2, not because the data was
        // refused.
        QTest::newRow("the same on an Indilinx drive: kept") << ssd("FLASH 64G", "1.0") << indilinx << indilinx << false
                                                             << 1 << 0 << -1000 << 0;

        // The threshold flag needs model, firmware and family together. The rows below change one
        // of them at a time: firmware 2.15 clears the flag, and so does the plain attribute list.
        QTest::newRow("OCZ-VERTEX3 2.02, SandForce") << ssd("OCZ-VERTEX3", "2.02") << sandForce << sandForceLimits
                                                     << false << 1 << 1 << 33 << 0;
        QTest::newRow("OCZ-VERTEX3 2.15") << ssd("OCZ-VERTEX3", "2.15") << sandForce << sandForceLimits << false << 1 << 0
                                          << 33 << 0;
        QTest::newRow("OCZ-VERTEX2 1.27, SandForce") << ssd("OCZ-VERTEX2", "1.27") << sandForce << sandForceLimits
                                                     << false << 1 << 1 << 33 << 0;
        QTest::newRow("OCZ-VERTEX3 2.02, not SandForce") << ssd("OCZ-VERTEX3", "2.02") << plain << plainLimits << false
                                                         << 1 << 0 << 33 << 0;
        // For this model the firmware text decides without regard to the family, hence the plain
        // block. The version just below it does not set the flag.
        QTest::newRow("SSD G2 Series 3.6.5, any family") << ssd("SSD G2 Series", "3.6.5") << plain << plainLimits
                                                         << false << 1 << 1 << 33 << 0;
        QTest::newRow("SSD G2 Series 3.6.4") << ssd("SSD G2 Series", "3.6.4") << plain << plainLimits << false << 1 << 0
                                             << 33 << 0;

        // Word 82 bit 0 of the ATA IDENTIFY data says that the S.M.A.R.T. feature set is
        // supported. With it cleared the drive answers as before but is not read, so smartCorrect
        // is 0 and no temperature appears.
        const QByteArray noSmart = ssdIdentify("KAVRO KS600", "K1.0").bit(82, 0, false).bytes();
        QTest::newRow("no S.M.A.R.T. in word 82: not read") << noSmart << plain << plainLimits << false << 0 << 0
                                                            << -1000 << 0;
        // The bit is still clear, yet this value in words 60-61 makes the engine read the data
        // anyway. It is the same identify block apart from those two words.
        QTest::newRow("word 82 clear, forced by words 60-61")
            << ssdIdentify("KAVRO KS600", "K1.0").bit(82, 0, false).sectors28(0x01100003).bytes() << plain << plainLimits
            << false << 1 << 0 << 33 << 0;
        QTest::newRow("word 82 clear, advanced search") << noSmart << plain << plainLimits << true << 1 << 0 << 33 << 0;

        // 61 is odd on purpose: half of it is 30.5, so the expected 30 also shows that the
        // corrected value is cut. The rows with another firmware or another model keep 61.
        const QByteArray hot = block({0x05, 0x09, 0x0C, 0xC2}, 61);
        QTest::newRow("ADATA SSD firmware 3.4.6: half the degrees") << ssd("ADATA SSD S510", "3.4.6") << hot
                                                                    << plainLimits << false << 1 << 0 << 30 << 0;
        QTest::newRow("ADATA SSD firmware 346A") << ssd("ADATA SSD S510", "346A") << hot << plainLimits << false << 1
                                                 << 0 << 30 << 0;
        QTest::newRow("ADATA SSD firmware 3.4.7") << ssd("ADATA SSD S510", "3.4.7") << hot << plainLimits << false << 1
                                                  << 0 << 61 << 0;
        QTest::newRow("ADATA SX900 firmware 3.4.6") << ssd("ADATA SX900", "3.4.6") << hot << plainLimits << false << 1
                                                    << 0 << 61 << 0;

        // Parallel ATA drives, UDMA/133: the Maxtor rules count minutes
        // unless the model is one of those that count hours.
        const auto pata = [](const char *model) {
            return sim::AtaIdentify()
                .model(QLatin1String(model))
                .serial(QStringLiteral("Y2ABCDEF"))
                .firmware(QStringLiteral("YAR41BW0"))
                .majorVersionUpTo(7)
                .geometry(16383, 16, 63)
                .sectors28(160086528)
                .smart()
                .ultraDma(6, 6)
                .bytes();
        };
        // A drive taken to count minutes gets its hours marked as uncertain. The next row has the
        // model in mixed case and must match too, unlike the case-sensitive temperature rule for
        // another model prefix.
        QTest::newRow("MAXTOR counting minutes: hours uncertain") << pata("MAXTOR 6Y080L0") << plain << plainLimits
                                                                  << false << 1 << 0 << 33 << 1;
        QTest::newRow("Maxtor in mixed case") << pata("Maxtor 6Y080L0") << plain << plainLimits << false << 1 << 0 << 33
                                              << 1;
        QTest::newRow("MAXTOR counting hours") << pata("MAXTOR 6H500F0") << plain << plainLimits << false << 1 << 0
                                               << 33 << 0;
    }
    void registrationFlags()
    {
        QFETCH(QByteArray, identify);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, thresholds);
        QFETCH(bool, advancedSearch);
        // Goes through the full registration instead of calling the parser, since these flags are
        // set from several sources together. registered() hands back a list that remains valid
        // after its engine is gone.
        const QVector<DriveSmartInfo> vars = registered(identify, data, thresholds, advancedSearch);
        QCOMPARE(vars.size(), 1);
        const DriveSmartInfo &r = vars.at(0);
        QTEST(int(r.IsSmartCorrect), "smartCorrect");
        QTEST(int(r.IsThresholdBug), "thresholdBug");
        QTEST(r.Temperature, "temperature");
        QTEST(int(r.IsPowerOnUncertain), "powerOnUncertain");
    }

    void getPowerOnHoursConvertsTheRecordsRawValue()
    {
        // Reads the stored PowerOnRawValue with a unit given per call and without changing the
        // record, so the three calls on index 0 do not affect each other: 7200 minutes are 120
        // hours, an unknown unit gives 0, hours give 7200. Index 1 does not exist in a list of
        // one, and the answer is 0 rather than an access outside the list.
        CAtaSmart engine;
        DriveSmartInfo asi;
        asi.setInitialValues();
        asi.PowerOnRawValue = 7200;
        engine.vars.append(asi);
        QCOMPARE(engine.GetPowerOnHours(0, POWER_ON_UNIT_MINUTES), 120u);
        QCOMPARE(engine.GetPowerOnHours(0, POWER_ON_UNIT_UNKNOWN), 0u);
        QCOMPARE(engine.GetPowerOnHours(0, POWER_ON_UNIT_HOURS), 7200u);
        QCOMPARE(engine.GetPowerOnHours(1, POWER_ON_UNIT_HOURS), 0u);
    }

    // --------------------------------------------------------- thresholds

    void thresholdsFollowTheirAttributes()
    {
        DriveSmartInfo asi;
        const QByteArray data = sim::SmartData()
                                    .attribute(0x01, 100, 100, 0)
                                    .attribute(0x05, 100, 100, 0)
                                    .attribute(0x09, 100, 100, 0)
                                    .bytes();
        // The entries are in reverse order of the attributes. Afterwards Threshold[i] belongs to
        // Attribute[i], so code may use one index for both: 36 for id 0x05 moves to slot 1. The
        // entry for 0xC7 finds no attribute and takes no slot.
        const QByteArray thr = sim::SmartThresholds().threshold(0x09, 0).threshold(0x05, 36).threshold(0x01, 6)
                                   .threshold(0xC7, 1) // matches no attribute
                                   .bytes();
        std::memcpy(asi.SmartReadData, data.constData(), 512);
        std::memcpy(asi.SmartReadThreshold, thr.constData(), 512);
        CAtaSmart::FillSmartData(&asi);
        QVERIFY(CAtaSmart::FillSmartThreshold(&asi));
        QCOMPARE(int(asi.Threshold[0].Id), 0x01);
        QCOMPARE(int(asi.Threshold[0].ThresholdValue), 6);
        QCOMPARE(int(asi.Threshold[1].ThresholdValue), 36);
        // This threshold is 0 but its entry exists, so the id is still written. An id in the slot
        // means an entry was found; it does not mean there is a limit to compare with.
        QCOMPARE(int(asi.Threshold[2].Id), 0x09);
    }

    void thresholdsFromReservedByte_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("blockValue09"); // 0: the threshold block is empty
        QTest::addColumn<bool>("placed");
        QTest::addColumn<int>("value01");
        // For this family each attribute's reserved byte can carry the threshold, here 50 for id
        // 0x01. It is a fallback, used when the threshold block places nothing. The second row has
        // the same bytes under another family and must yield no threshold.
        QTest::newRow("Micron") << int(VendorFamily::Micron) << 0 << true << 50;
        QTest::newRow("other family") << int(VendorFamily::MicronMU03) << 0 << false << 0;
        // One threshold found in the block: the reserved bytes are not read.
        QTest::newRow("Micron with a threshold block") << int(VendorFamily::Micron) << 7 << true << 0;
    }
    void thresholdsFromReservedByte()
    {
        QFETCH(int, family);
        QFETCH(int, blockValue09);
        QFETCH(bool, placed);
        QFETCH(int, value01);
        DriveSmartInfo asi;
        // The family has to be known before the thresholds are filled, because it decides whether
        // the reserved bytes may be used.
        asi.VendorId = family;
        // The last argument is the reserved byte: 50 for the first attribute and 0 for the second.
        // The 0 is there to show that an empty reserved byte places no threshold, so that slot
        // keeps id 0.
        const QByteArray data = sim::SmartData()
                                    .attribute(0x01, 100, 100, 0, 0x2F, 50)
                                    .attribute(0x09, 100, 100, 0, 0x32, 0)
                                    .bytes();
        std::memcpy(asi.SmartReadData, data.constData(), 512);
        if (blockValue09) {
            const QByteArray thr = sim::SmartThresholds().threshold(0x09, quint8(blockValue09)).bytes();
            std::memcpy(asi.SmartReadThreshold, thr.constData(), 512);
        }
        CAtaSmart::FillSmartData(&asi);
        QCOMPARE(CAtaSmart::FillSmartThreshold(&asi), placed);
        QCOMPARE(int(asi.Threshold[0].ThresholdValue), value01);
        QCOMPARE(int(asi.Threshold[0].Id), value01 ? 0x01 : 0);
        // With a block value of 7 the slot is filled from the block. Without one it must stay
        // empty, because the reserved byte of this attribute is 0.
        QCOMPARE(int(asi.Threshold[1].Id), blockValue09 ? 0x09 : 0);
        QCOMPARE(int(asi.Threshold[1].ThresholdValue), blockValue09);
    }

    void sameAttributeList_data()
    {
        // The comparison looks at the number of attributes and then at the ids slot by slot.
        // Values may change between two reads of the same drive, so the first row differs in a
        // current and in two raw values and still counts as the same.
        QTest::addColumn<Attrs>("first");
        QTest::addColumn<Attrs>("second");
        QTest::addColumn<bool>("same");
        QTest::addColumn<QByteArray>("logged");
        QTest::newRow("raw values differ") << Attrs{{1, 100, 5, 0}, {9, 100, 10, 0}}
                                           << Attrs{{1, 90, 6, 0}, {9, 100, 11, 0}} << true << QByteArray();
        // Both lists hold ids 1 and 9, but slot 0 has 1 in one and 9 in the other. The ids are not
        // compared as a set.
        QTest::newRow("order differs") << Attrs{{1, 100, 0, 0}, {9, 100, 0, 0}}
                                       << Attrs{{9, 100, 0, 0}, {1, 100, 0, 0}} << false
                                       << QByteArray("asi1->Attribute[i].Id != asi2->Attribute[i].Id");
        QTest::newRow("count differs") << Attrs{{1, 100, 0, 0}, {9, 100, 0, 0}} << Attrs{{1, 100, 0, 0}} << false
                                       << QByteArray("asi1->AttributeCount != asi2->AttributeCount");
    }
    void sameAttributeList()
    {
        QFETCH(Attrs, first);
        QFETCH(Attrs, second);
        QFETCH(QByteArray, logged);
        const DriveSmartInfo a = parsedRecord(QStringLiteral("KAVRO KS600"), first);
        const DriveSmartInfo b = parsedRecord(QStringLiteral("KAVRO KS600"), second);
        // Other tests may have written to the same log, so the number of lines is taken before the
        // call and the growth is checked, not the total. A match must add nothing and a mismatch
        // exactly one line with the reason at its end.
        const int before = readLog().count('\r');
        QTEST(CAtaSmart::CheckSmartAttributeCorrect(&a, &b), "same");
        const QByteArray log = readLog();
        if (logged.isEmpty()) {
            QCOMPARE(log.count('\r'), before);
        } else {
            QCOMPARE(log.count('\r'), before + 1);
            QVERIFY(log.endsWith(logged + '\r'));
        }
    }

    // ---------------------------------------------------- NVMe health log

    void nvmeHealthLogAsPseudoAttributes()
    {
        // Every field gets a value of its own, so two fields swapped during the copy would be
        // noticed. The data units read are wider than a raw value: 0x0102030405060708 keeps its
        // six low bytes, 0x030405060708.
        const QByteArray log = sim::NvmeHealthLog()
                                   .criticalWarning(0x04)
                                   .temperatureKelvin(310)
                                   .availableSpare(100)
                                   .availableSpareThreshold(10)
                                   .percentageUsed(3)
                                   .dataUnitsRead(0x0102030405060708ULL) // only six bytes fit
                                   .dataUnitsWritten(2000)
                                   .hostReadCommands(3000)
                                   .hostWriteCommands(4000)
                                   .controllerBusyTime(50)
                                   .powerCycles(321)
                                   .powerOnHours(4321)
                                   .unsafeShutdowns(7)
                                   .mediaErrors(1)
                                   .errorLogEntries(9)
                                   .bytes();
        SmartAttribute attributes[30];
        // With 0xEE in every byte beforehand, the zero checks below show that the flags, both
        // normalized values and the reserved byte are really written. The same pattern also
        // reveals a write past the fifteenth slot.
        std::memset(attributes, 0xEE, sizeof(attributes)); // stale content
        CAtaSmart::FillNVMeSmartData(reinterpret_cast<const BYTE *>(log.constData()), attributes);

        // Listed in slot order, which is also id order: slot k has id k + 1. The temperature stays
        // in kelvin here, 310, and the conversion to degrees is left to FillNVMeHealthValues().
        const quint64 expected[15] = {0x04, 310, 100, 10, 3, 0x030405060708ULL, 2000, 3000, 4000,
                                      50,   321, 4321, 7, 1, 9};
        for (int k = 0; k < 15; ++k) {
            const SmartAttribute &a = attributes[k];
            // A raw value is shorter than the 64-bit number it is read as. Copying it into a
            // zeroed buffer of eight bytes keeps the upper bytes 0 and avoids reading beyond the
            // field.
            uchar rawBytes[8] = {};
            std::memcpy(rawBytes, a.RawValue, sizeof a.RawValue);
            const quint64 raw = qFromLittleEndian<quint64>(rawBytes);
            QCOMPARE(int(a.Id), k + 1);
            QCOMPARE(raw, expected[k]);
            QCOMPARE(int(a.StatusFlags), 0);
            QCOMPARE(int(a.CurrentValue), 0);
            QCOMPARE(int(a.WorstValue), 0);
            QCOMPARE(int(a.Reserved), 0);
        }
        QCOMPARE(int(attributes[15].Id), 0xEE); // beyond the fifteen: untouched
    }

    void nvmeHealthValues_data()
    {
        QTest::addColumn<int>("kelvin");
        QTest::addColumn<int>("percentageUsed");
        QTest::addColumn<int>("temperature");
        QTest::addColumn<int>("life");
        // Degrees are kelvin minus 273, so 310 gives 37. Life is 100 minus the percentage used, so
        // 3 gives 97.
        QTest::newRow("37 degrees") << 310 << 3 << 37 << 97;
        QTest::newRow("no temperature") << 0 << 0 << -1000 << 100;
        // 373 - 273 = 100 is accepted here, while the ATA parser already treats 100 as unknown.
        // 374 gives 101 and becomes -1000.
        QTest::newRow("100 degrees kept") << 373 << 100 << 100 << 0;
        QTest::newRow("above 100 degrees") << 380 << 10 << -1000 << 90;
        // The percentage used can exceed 100. 100 - 120 would be negative and could be mistaken
        // for the -1 of an unknown life, so it stops at 0.
        QTest::newRow("worn beyond 100 percent") << 300 << 120 << 27 << 0;
        QTest::newRow("99 percent used") << 300 << 99 << 27 << 1;
        QTest::newRow("101 percent used") << 300 << 101 << 27 << 0;
        QTest::newRow("one above 100 degrees") << 374 << 0 << -1000 << 100;
        // Only 0 kelvin stands for no reading. 1 kelvin is converted like any other value, 1 - 273
        // = -272, which is why the marker for unknown has to lie as low as -1000.
        QTest::newRow("1 kelvin") << 1 << 0 << -272 << 100;
    }
    void nvmeHealthValues()
    {
        QFETCH(int, kelvin);
        QFETCH(int, percentageUsed);
        // An NVMe data unit is 512000 bytes and the result is in units of 2^30 bytes. 2097152
        // units give exactly 1000, and 1000000 units give 476.8, cut to 476. The power cycle count
        // has bit 32 set, which is dropped so that 7 remains.
        const QByteArray log = sim::NvmeHealthLog()
                                   .temperatureKelvin(quint16(kelvin))
                                   .percentageUsed(quint8(percentageUsed))
                                   .dataUnitsRead(2097152)      // 1,000 GB
                                   .dataUnitsWritten(1000000)   // 476.8 GB
                                   .powerCycles(0x100000007ULL) // low 32 bits kept
                                   .powerOnHours(4321)
                                   .bytes();
        DriveSmartInfo asi;
        asi.setInitialValues();
        // The health log uses the same 512-byte buffer as the ATA data. FillNVMeHealthValues()
        // reads it there and also fills the fifteen pseudo attributes, as the checks on
        // AttributeCount and Attribute[1] show.
        std::memcpy(asi.SmartReadData, log.constData(), 512);
        CAtaSmart::FillNVMeHealthValues(asi);
        QTEST(asi.Temperature, "temperature");
        QTEST(asi.Life, "life");
        QCOMPARE(asi.HostReads, 1000);
        QCOMPARE(asi.HostWrites, 476);
        QCOMPARE(asi.PowerOnCount, 7);
        QCOMPARE(asi.PowerOnHours, 4321);
        QCOMPARE(asi.DetectedPowerOnHours, 4321);
        QCOMPARE(asi.AttributeCount, 15);
        QCOMPARE(int(qFromLittleEndian<quint16>(asi.Attribute[1].RawValue)), kelvin);
    }

    // ------------------------------------------------------- disk status

    void ataStatus_data()
    {
        // Expected status: 0 unknown, 1 good, 2 caution, 3 bad. Threshold 0 in a row means that no
        // limit exists. Unless a row says otherwise, the limits set in ataStatus() apply: one
        // sector for the counters and 10 for the life.
        QTest::addColumn<bool>("ssd");
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("subType");
        QTest::addColumn<int>("flags"); // bit n: CounterModeFlags[n]
        QTest::addColumn<Attrs>("attrs");
        QTest::addColumn<int>("status");

        const int hdd = VendorFamily::General;
        // A hard disk is good when its sector counters are present and below their limits. The raw
        // 1000 of 0x09 is no sector count and does not matter.
        QTest::newRow("hdd good") << false << hdd << 0 << 0
                                  << Attrs{{0x05, 100, 0, 36}, {0x09, 99, 1000, 0}, {0xC5, 100, 0, 0}} << 1;
        // The current value 100 is far above its threshold 36, but ten reallocated sectors reach
        // the limit of 1. Caution comes from the raw count, independently of the normalized value.
        QTest::newRow("hdd reallocated sectors") << false << hdd << 0 << 0
                                                 << Attrs{{0x05, 100, 10, 36}, {0x09, 99, 1000, 0}} << 2;
        QTest::newRow("hdd pending sectors") << false << hdd << 0 << 0
                                             << Attrs{{0x05, 100, 0, 36}, {0xC5, 100, 1, 0}} << 2;
        QTest::newRow("hdd uncorrectable sectors") << false << hdd << 0 << 0 << Attrs{{0xC6, 100, 3, 0}} << 2;
        QTest::newRow("hdd raw all FF: known, no caution") << false << hdd << 0 << 0
                                                           << Attrs{{0x05, 100, 0xFFFFFFFFULL, 36}} << 1;
        // 5 is below 6 on an id that is judged for hard disks, which makes the drive bad. A failed
        // critical attribute outweighs the healthy sector counter beside it.
        QTest::newRow("hdd critical attribute failed") << false << hdd << 0 << 0
                                                       << Attrs{{0x01, 5, 0, 6}, {0x05, 100, 0, 36}} << 3;
        QTest::newRow("hdd critical 195 failed") << false << hdd << 0 << 0
                                                 << Attrs{{0xC3, 5, 0, 10}, {0x05, 100, 0, 36}} << 3;
        QTest::newRow("hdd critical 209 failed") << false << hdd << 0 << 0
                                                 << Attrs{{0xD1, 5, 0, 10}, {0x05, 100, 0, 36}} << 3;
        QTest::newRow("hdd 210 below threshold") << false << hdd << 0 << 0
                                                 << Attrs{{0xD2, 5, 0, 10}, {0x05, 100, 0, 36}} << 1;
        // Below its threshold as well, but the id is not critical on a hard disk, so the drive
        // stays good. The same condition on a solid state drive would be bad.
        QTest::newRow("hdd other attribute below threshold") << false << hdd << 0 << 0
                                                             << Attrs{{0xBE, 5, 40, 10}, {0x05, 100, 0, 36}} << 1;
        // None of 0x05, 0xC5 and 0xC6 is present and nothing has failed, so there is no ground for
        // calling the drive good. Unknown is the answer, not good.
        QTest::newRow("hdd without sector counters") << false << hdd << 0 << 0
                                                     << Attrs{{0x09, 99, 10, 0}, {0x0C, 99, 10, 0}} << 0;
        // An id that occurs twice makes the whole list doubtful. Attribute 0x01 would be bad with
        // 5 below 6, yet the result is unknown because the duplicate decides first.
        QTest::newRow("duplicate id") << false << hdd << 0 << 0
                                      << Attrs{{0x09, 99, 10, 0}, {0x01, 5, 0, 6}, {0x09, 99, 10, 0},
                                               {0x05, 100, 0, 36}}
                                      << 0;

        const int ssd = VendorFamily::Ssd;
        QTest::newRow("ssd good") << true << ssd << 0 << 0 << Attrs{{0x01, 100, 0, 50}, {0x09, 100, 10, 0}} << 1;
        // On solid state drives failure is not limited to a list of critical ids: 0xAB is judged
        // here simply because it has a threshold and lies below it.
        QTest::newRow("ssd any attribute failed") << true << ssd << 0 << 0
                                                  << Attrs{{0xAB, 5, 0, 10}, {0x09, 100, 10, 0}} << 3;
        // A solid state drive becomes known through an attribute with a threshold or through a
        // life value. With neither, it stays unknown.
        QTest::newRow("ssd without thresholds") << true << ssd << 0 << 0
                                                << Attrs{{0x01, 100, 0, 0}, {0x09, 100, 10, 0}} << 0;
        // 0xC2 lies below its threshold but is exempt. Attribute 0x01 with threshold 1 passes; the
        // expected 1 shows that the temperature does not spoil the result.
        QTest::newRow("ssd temperature never fails") << true << ssd << 0 << 0
                                                     << Attrs{{0xC2, 5, 40, 10}, {0x01, 100, 0, 1}} << 1;
        QTest::newRow("ssd sector counts alone leave it unknown") << true << ssd << 0 << 0
                                                                 << Attrs{{0x05, 100, 500, 0}, {0xC5, 100, 3, 0},
                                                                          {0xC6, 100, 1, 0}}
                                                                 << 0;
        // The raw 500 would be a caution on a hard disk. Here only the threshold counts, and 100
        // is above 10. The threshold is also what makes the drive known, which the row before
        // lacks.
        QTest::newRow("ssd sector counts raise no caution") << true << ssd << 0 << 0
                                                           << Attrs{{0x05, 100, 500, 10}} << 1;
        // ataStatus() marks this family as having 8-byte raw values. For such solid state drives
        // the normalized values are not compared, so 5 against 50 is no failure and the drive
        // still counts as known.
        QTest::newRow("ssd 8-byte raw values skip thresholds") << true << int(VendorFamily::Indilinx) << 0 << 0
                                                              << Attrs{{0x01, 5, 0, 50}} << 1;
        // Current value 0 with raw bytes 0 and 1 both zero is taken as an attribute that reports
        // nothing, although 0 is below 50. The exception belongs to this family and to attribute
        // 1. In the next row raw byte 0 is 1, so the 0 is real and the drive is bad.
        QTest::newRow("SandForce empty attribute 1") << true << int(VendorFamily::SandForce) << 0 << 0
                                                     << Attrs{{0x01, 0, 0, 50}, {0x09, 100, 10, 0}} << 1;
        QTest::newRow("SandForce attribute 1 failed") << true << int(VendorFamily::SandForce) << 0 << 0
                                                      << Attrs{{0x01, 0, 1, 50}} << 3;

        // The main health boundary: a current value equal to its threshold
        // has not failed; one below it has.
        QTest::newRow("hdd critical value at its threshold") << false << hdd << 0 << 0
                                                             << Attrs{{0x01, 10, 0, 10}, {0x05, 100, 0, 36}} << 1;
        QTest::newRow("hdd critical value one below its threshold") << false << hdd << 0 << 0
                                                                    << Attrs{{0x01, 9, 0, 10}, {0x05, 100, 0, 36}}
                                                                    << 3;
        // A threshold of 0 means there is no limit, so even the lowest possible value cannot fail.
        QTest::newRow("hdd value 0 without a threshold") << false << hdd << 0 << 0
                                                         << Attrs{{0x01, 0, 0, 0}, {0x05, 100, 0, 36}} << 1;
        // The ends of every range of critical ids on a hard disk, and the
        // ids just outside them.
        for (const auto &c : std::initializer_list<std::pair<int, bool>>{
                 {1, true},    {13, true},   {14, false},  {21, false},  {22, true},   {23, false},
                 {186, false}, {187, true},  {189, true},  {190, false}, {191, true},  {193, true},
                 {194, false}, {195, true},  {209, true},  {210, false}, {211, true},  {212, true},
                 {213, false}, {219, false}, {220, true},  {228, true},  {229, false}, {230, true},
                 {231, true},  {232, false}, {239, false}, {240, true},  {241, false}, {249, false},
                 {250, true},  {251, false}, {253, false}, {254, true},  {255, false}}) {
            // The second attribute alone gives a good drive, so the result shows whether the id
            // under test is judged: 3 if it is critical, 1 if not. Id 5 must not be added to the
            // list, because it would appear twice in the record and the duplicate would turn the
            // status to unknown.
            QTest::addRow("hdd id %d below its threshold", c.first)
                << false << hdd << 0 << 0 << Attrs{{c.first, 5, 0, 10}, {0x05, 100, 0, 36}} << (c.second ? 3 : 1);
        }
        // Passing thresholds make a solid state drive known but not a hard disk. A hard disk needs
        // a sector counter, as the next two rows show with one counter each and no threshold.
        QTest::newRow("hdd thresholds alone leave it unknown") << false << hdd << 0 << 0
                                                               << Attrs{{0x01, 100, 0, 6}, {0x09, 99, 10, 1}} << 0;
        QTest::newRow("hdd pending sectors alone make it known") << false << hdd << 0 << 0
                                                                 << Attrs{{0xC5, 100, 0, 0}} << 1;
        QTest::newRow("hdd reallocated sectors alone make it known") << false << hdd << 0 << 0
                                                                     << Attrs{{0x05, 100, 0, 0}} << 1;
        // Skipping the comparison for 8-byte raw values applies to solid state drives. The same
        // family on a hard disk is judged, and 5 is below 50.
        QTest::newRow("hdd 8-byte raw values still judged") << false << int(VendorFamily::Indilinx) << 0 << 0
                                                            << Attrs{{0x01, 5, 0, 50}, {0x05, 100, 0, 36}} << 3;

        QTest::newRow("ssd value at its threshold") << true << ssd << 0 << 0 << Attrs{{0xAB, 10, 0, 10}} << 1;
        QTest::newRow("ssd value one below its threshold") << true << ssd << 0 << 0 << Attrs{{0xAB, 9, 0, 10}} << 3;
        QTest::newRow("ssd 232 below threshold") << true << ssd << 0 << 0 << Attrs{{0xE8, 5, 0, 10}} << 3;
        // 0b1000 sets CounterModeFlags[3]. The attribute is left out of the failure test, yet the
        // drive counts as known and comes out good.
        QTest::newRow("ssd 232 not judged with flag 3") << true << ssd << 0 << 0b1000 << Attrs{{0xE8, 5, 0, 10}}
                                                        << 1;
        QTest::newRow("ssd attribute 1 empty, not SandForce") << true << ssd << 0 << 0
                                                              << Attrs{{0x01, 0, 0, 50}, {0x09, 100, 10, 0}} << 3;
        QTest::newRow("SandForce attribute 1 raw byte 1 set") << true << int(VendorFamily::SandForce) << 0 << 0
                                                              << Attrs{{0x01, 0, 0x100, 50}} << 3;
        QTest::newRow("SandForce attribute 1 current 1") << true << int(VendorFamily::SandForce) << 0 << 0
                                                         << Attrs{{0x01, 1, 0, 50}} << 3;
        // The test for an empty attribute looks at raw bytes 0 and 1. A bit in byte 2 does not
        // count, so this is still empty and not a failure, while 0x100 two rows up sets byte 1 and
        // is.
        QTest::newRow("SandForce attribute 1 only raw byte 2 set") << true << int(VendorFamily::SandForce) << 0 << 0
                                                                   << Attrs{{0x01, 0, 0x10000, 50}} << 1;
        QTest::newRow("SandForce attribute 2 empty") << true << int(VendorFamily::SandForce) << 0 << 0
                                                     << Attrs{{0x02, 0, 0, 50}} << 3;

        const int samsung = VendorFamily::Samsung;
        QTest::newRow("life good") << true << samsung << 0 << 0 << Attrs{{0xB1, 50, 800, 5}} << 1;
        // The limit itself is a caution: life 10 against the limit 10. One above it, 11, is good.
        QTest::newRow("life at the caution limit") << true << samsung << 0 << 0 << Attrs{{0xB1, 10, 800, 5}} << 2;
        // Life 20 is above the caution limit but below the threshold 30 of the attribute, and the
        // threshold outweighs the limit.
        QTest::newRow("life below threshold") << true << samsung << 0 << 0 << Attrs{{0xB1, 20, 800, 30}} << 3;
        // Life 0 is bad even without a threshold.
        QTest::newRow("life worn out") << true << samsung << 0 << 0 << Attrs{{0xB1, 0, 800, 0}} << 3;
        // 0b10 takes the life from raw byte 0 instead of the current value: 8 is a caution
        // although the current value is 100. In that mode the threshold is not compared, so raw 20
        // against 30 in the next row is good.
        QTest::newRow("life raw byte 0") << true << int(VendorFamily::Kingston) << 5 << 0b10
                                         << Attrs{{0xE7, 100, 8, 30}} << 2;
        QTest::newRow("life raw byte 0 ignores threshold") << true << int(VendorFamily::Kingston) << 5 << 0b10
                                                           << Attrs{{0xE7, 100, 20, 30}} << 1;
        // 0b100 treats raw byte 0 as the part already used: 100 - 95 = 5 left, a caution.
        QTest::newRow("life 100 minus raw byte 0") << true << int(VendorFamily::SKhynix) << 5 << 0b100
                                                   << Attrs{{0xE7, 100, 95, 0}} << 2;
        // With flag 0 set no life value can be taken from the attribute, and the missing value is
        // handled like 0. Neither the current value 100 nor the raw 50 helps.
        QTest::newRow("missing life counts as worn out") << true << int(VendorFamily::Kingston) << 5 << 0b1
                                                         << Attrs{{0xE7, 100, 50, 0}} << 3;
        // The same attribute and family, but the sub type decides. With type 4 the current value 5
        // is the life and a caution. With type 5 in the next row it is ignored, and the extra
        // attribute 0x01 is there only to make the drive known.
        QTest::newRow("Kingston sub type 4: 169 is life") << true << int(VendorFamily::Kingston) << 4 << 0
                                                          << Attrs{{0xA9, 5, 0, 0}} << 2;
        QTest::newRow("Kingston sub type 5: 169 is not") << true << int(VendorFamily::Kingston) << 5 << 0
                                                         << Attrs{{0xA9, 5, 0, 0}, {0x01, 100, 0, 1}} << 1;
        QTest::newRow("Kioxia 173 is life") << true << int(VendorFamily::Kioxia) << 4 << 0
                                            << Attrs{{0xAD, 5, 0, 0}} << 2;
        QTest::newRow("Toshiba 173 is not") << true << int(VendorFamily::Toshiba) << 4 << 0
                                            << Attrs{{0xAD, 5, 0, 0}} << 0;
        QTest::newRow("Seagate 231 is not") << true << int(VendorFamily::Seagate) << 5 << 0
                                            << Attrs{{0xE7, 3, 3, 0}, {0x01, 100, 0, 1}} << 1;
        // Attribute 230 counts wear, not life, and the percentage sits in raw byte 1, hence the
        // shift by 8. 20 used leaves 80, 90 used leaves 10 and reaches the limit, 100 used leaves
        // nothing.
        QTest::newRow("Wdc wear 230 good") << true << int(VendorFamily::Wdc) << 5 << 0
                                           << Attrs{{0xE6, 100, 20 << 8, 0}} << 1;
        QTest::newRow("Wdc wear 230 caution") << true << int(VendorFamily::Wdc) << 5 << 0
                                              << Attrs{{0xE6, 100, 90 << 8, 0}} << 2;
        QTest::newRow("Wdc wear 230 worn out") << true << int(VendorFamily::Wdc) << 5 << 0
                                               << Attrs{{0xE6, 100, 100 << 8, 0}} << 3;
        // 0b10000 reads the wear as hundredths of a percent over two bytes: 9500 is 95 percent
        // used and leaves 5. Read as byte 1 alone, 9500 would be 37 percent and good.
        QTest::newRow("SanDisk wear in hundredths") << true << int(VendorFamily::SanDisk) << 1 << 0b10000
                                                    << Attrs{{0xE6, 100, 9500, 0}} << 2;
        // Raw byte 1 says 100 percent used, which would be bad. Flag 3 takes the attribute out of
        // the judgement, and the drive remains good.
        QTest::newRow("SanDisk wear not judged") << true << int(VendorFamily::SanDisk) << 1 << 0b1000
                                                 << Attrs{{0xE6, 100, 100 << 8, 0}} << 1;

        // Every family whose attribute carries the life the status judges:
        // a low life there is a caution; the same attribute of a family
        // not listed is not judged (nothing else makes the drive known).
        using F = VendorFamily;
        // The table pairs an attribute id with the families that keep their life in it. A family
        // that gains such an attribute belongs here, and the list below holds counterexamples for
        // the same ids.
        const QVector<QPair<int, QVector<int>>> lifeMembers{
            {0xA9, {F::Realtek, F::SiliconMotion}},
            {0xAD, {F::Kioxia}},
            {0xB1, {F::Samsung}},
            {0xBB, {F::Mtron}},
            {0xD1, {F::Indilinx}},
            {0xE8, {F::Plextor}},
            {0xCA, {F::Micron, F::MicronMU03, F::IntelDc}},
            {0xE7, {F::JMicron, F::SandForce, F::SanDisk, F::Corsair, F::Kingston, F::Realtek, F::SKhynix, F::Ssstc,
                    F::Apacer, F::Maxiotek, F::Ymtc, F::Scy, F::Recadata}},
            {0xE9, {F::Intel, F::Ocz, F::OczVector, F::SKhynix, F::SanDiskLenovoHelenVenus}},
        };
        // Current value 5 is under the limit of 10 and no threshold is set, so a status of 2 can
        // only come from the value being read as life. If it were not, the drive would be unknown.
        for (const auto &m : lifeMembers)
            for (int family : m.second)
                QTest::addRow("low life in %02X, family %d", m.first, family)
                    << true << family << 5 << 0 << Attrs{{m.first, 5, 0, 0}} << 2;
        // Threshold 0 is essential in these rows as well. Any other threshold would make the drive
        // known and hide the difference between an attribute that is ignored and one that is
        // judged.
        const QVector<QPair<int, QVector<int>>> lifeOthers{
            {0xA9, {F::Phison, F::Kioxia}},
            {0xB1, {F::Intel}},
            {0xBB, {F::Ssd}},
            {0xD1, {F::Ssd}},
            {0xE8, {F::Ocz}},
            {0xCA, {F::Intel, F::Kingston}},
            {0xE7, {F::Phison, F::Toshiba, F::Marvell, F::Wdc}},
            {0xE9, {F::Samsung, F::SanDiskLenovo, F::Kingston}},
        };
        for (const auto &m : lifeOthers)
            for (int family : m.second)
                QTest::addRow("%02X no life for family %d", m.first, family)
                    << true << family << 5 << 0 << Attrs{{m.first, 5, 0, 0}} << 0;

        // Where a life value turns caution or bad.
        QTest::newRow("life 1 is not worn out") << true << samsung << 0 << 0 << Attrs{{0xB1, 1, 800, 0}} << 2;
        QTest::newRow("life one above the caution limit") << true << samsung << 0 << 0 << Attrs{{0xB1, 11, 800, 0}}
                                                          << 1;
        QTest::newRow("life equal to its threshold") << true << samsung << 0 << 0 << Attrs{{0xB1, 30, 800, 30}} << 1;
        QTest::newRow("life one below its threshold") << true << samsung << 0 << 0 << Attrs{{0xB1, 29, 800, 30}}
                                                      << 3;
        QTest::newRow("life 100") << true << samsung << 0 << 0 << Attrs{{0xB1, 100, 800, 0}} << 1;
        // 200 is treated as 100, so an odd normalized value does not fail. lifeLimit() shows the
        // effect of this with a limit of 100.
        QTest::newRow("life above 100 counts as 100") << true << samsung << 0 << 0 << Attrs{{0xB1, 200, 800, 0}}
                                                      << 1;
        const int kingston = VendorFamily::Kingston;
        QTest::newRow("raw life 0 is worn out") << true << kingston << 5 << 0b10 << Attrs{{0xE7, 100, 0, 0}} << 3;
        QTest::newRow("raw life 1") << true << kingston << 5 << 0b10 << Attrs{{0xE7, 100, 1, 0}} << 2;
        QTest::newRow("raw life 11") << true << kingston << 5 << 0b10 << Attrs{{0xE7, 100, 11, 0}} << 1;
        QTest::newRow("raw life above 100 counts as 100") << true << kingston << 5 << 0b10
                                                          << Attrs{{0xE7, 100, 150, 0}} << 1;
        const int hynix = VendorFamily::SKhynix;
        QTest::newRow("100 minus raw: 100 used is worn out") << true << hynix << 5 << 0b100
                                                             << Attrs{{0xE7, 100, 100, 0}} << 3;
        QTest::newRow("100 minus raw: 99 used") << true << hynix << 5 << 0b100 << Attrs{{0xE7, 100, 99, 0}} << 2;
        QTest::newRow("100 minus raw: 89 used") << true << hynix << 5 << 0b100 << Attrs{{0xE7, 100, 89, 0}} << 1;
        // 100 - 150 is negative. It has to count as worn out; wrapped to an unsigned number it
        // would look like a long life.
        QTest::newRow("100 minus raw: beyond 100 used") << true << hynix << 5 << 0b100 << Attrs{{0xE7, 100, 150, 0}}
                                                        << 3;
        QTest::newRow("100 minus raw ignores threshold") << true << hynix << 5 << 0b100 << Attrs{{0xE7, 100, 80, 30}}
                                                         << 1;
        // Both raw modes are set. Taken directly, 95 would be a good life. Subtracted, 5 is left
        // and the result is a caution, so the subtraction has priority.
        QTest::newRow("100 minus raw wins over raw") << true << hynix << 5 << 0b110 << Attrs{{0xE7, 100, 95, 0}}
                                                     << 2;
        // 100 - 50 would leave a good 50. Flag 0 has priority over both raw modes, so the life is
        // missing and the drive is bad.
        QTest::newRow("missing life wins over 100 minus raw") << true << hynix << 5 << 0b101
                                                              << Attrs{{0xE7, 100, 50, 0}} << 3;

        const int wdc = VendorFamily::Wdc;
        QTest::newRow("Wdc wear 230: 89 used") << true << wdc << 5 << 0 << Attrs{{0xE6, 100, 89 << 8, 0}} << 1;
        QTest::newRow("Wdc wear 230: 99 used") << true << wdc << 5 << 0 << Attrs{{0xE6, 100, 99 << 8, 0}} << 2;
        QTest::newRow("Wdc wear 230: beyond 100 used") << true << wdc << 5 << 0 << Attrs{{0xE6, 100, 101 << 8, 0}}
                                                       << 3;
        // The 95 is in byte 0, and byte 1 is 0, so nothing is used. Reading the wrong byte would
        // leave 5 and give a caution.
        QTest::newRow("Wdc wear 230 reads raw byte 1, not 0") << true << wdc << 5 << 0 << Attrs{{0xE6, 100, 95, 0}}
                                                              << 1;
        QTest::newRow("SanDisk wear 230: 90 used") << true << int(F::SanDisk) << 5 << 0
                                                   << Attrs{{0xE6, 100, 90 << 8, 0}} << 2;
        // 8999 is just under 90 percent and still good, and 9000 leaves exactly 10 and is a
        // caution. The pair fixes the boundary to one hundredth of a percent.
        QTest::newRow("SanDisk wear in hundredths: 89.99 used") << true << int(F::SanDisk) << 1 << 0b10000
                                                                << Attrs{{0xE6, 100, 8999, 0}} << 1;
        QTest::newRow("SanDisk wear in hundredths: 90 used") << true << int(F::SanDisk) << 1 << 0b10000
                                                             << Attrs{{0xE6, 100, 9000, 0}} << 2;
        QTest::newRow("SanDisk wear in hundredths: 100 used") << true << int(F::SanDisk) << 1 << 0b10000
                                                              << Attrs{{0xE6, 100, 10000, 0}} << 3;
        // 0b1000000 sets flag 6. If it switched this attribute to the current value, the 100 would
        // be good. The expected caution comes from raw byte 1, with 95 used.
        QTest::newRow("SanDisk wear ignores the current-value flag") << true << int(F::SanDisk) << 5 << 0b1000000
                                                                     << Attrs{{0xE6, 100, 95 << 8, 0}} << 2;
        QTest::newRow("Seagate 230 is not wear") << true << int(F::Seagate) << 5 << 0
                                                 << Attrs{{0xE6, 100, 100 << 8, 0}} << 0;
    }
    void ataStatus()
    {
        QFETCH(bool, ssd);
        QFETCH(int, family);
        QFETCH(int, subType);
        QFETCH(int, flags);
        QFETCH(Attrs, attrs);
        // The parse uses the same model for all rows, so the status depends on the fields set
        // below and not on the name.
        DriveSmartInfo asi = parsedRecord(QStringLiteral("KAVRO KS600"), attrs);
        asi.IsSsd = ssd;
        // Derived from the family so that the rows need no column of their own for it.
        asi.IsRawValues8 = family == VendorFamily::Indilinx;
        asi.VendorId = family;
        asi.VendorSubType = subType;
        for (int i = 0; i < 7; ++i)
            asi.CounterModeFlags[i] = (flags >> i) & 1;
        // Without this flag the status is unknown whatever the attributes say, and a hard disk
        // needs the next one as well. ataStatusNeedsTrustedData() covers the other combinations.
        asi.IsSmartCorrect = 1;
        asi.IsThresholdCorrect = 1;
        // A limit of 1 makes a single bad sector a caution, so a raw 0 or 1 is enough to tell the
        // results apart. The life limit of 10 is the one the rows above count with.
        asi.ThresholdOfCaution05 = 1;
        asi.ThresholdOfCautionC5 = 1;
        asi.ThresholdOfCautionC6 = 1;
        asi.ThresholdOfCautionFF = 10;
        QTEST(statusOf(asi), "status");
    }

    void ataStatusNeedsTrustedData_data()
    {
        QTest::addColumn<bool>("ssd");
        QTest::addColumn<bool>("smartCorrect");
        QTest::addColumn<bool>("thresholdCorrect");
        QTest::addColumn<bool>("thresholdBug");
        QTest::addColumn<int>("status");
        // The record of all rows has one attribute, 5 against threshold 6, which is bad when it
        // may be judged. It has no sector counter, so a failed critical attribute is enough to
        // make a hard disk known.
        QTest::newRow("hdd trusted") << false << true << true << false << 3;
        QTest::newRow("data not confirmed") << false << false << true << false << 0;
        QTest::newRow("hdd without thresholds") << false << true << false << false << 0;
        // A solid state drive is judged even when its thresholds are not confirmed, while the hard
        // disk in the row before is not. The data flag, in contrast, blocks the status by itself.
        QTest::newRow("ssd without thresholds") << true << true << false << false << 3;
        QTest::newRow("known threshold bug") << false << true << true << true << 0;
    }
    void ataStatusNeedsTrustedData()
    {
        QFETCH(bool, ssd);
        QFETCH(bool, smartCorrect);
        QFETCH(bool, thresholdCorrect);
        QFETCH(bool, thresholdBug);
        DriveSmartInfo asi = parsedRecord(QStringLiteral("KAVRO KS600"), Attrs{{0x01, 5, 0, 6}});
        asi.IsSsd = ssd;
        asi.IsSmartCorrect = smartCorrect;
        asi.IsThresholdCorrect = thresholdCorrect;
        asi.IsThresholdBug = thresholdBug;
        QTEST(statusOf(asi), "status");
    }

    void cautionLimits_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<quint64>("raw");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("status");
        // The limit is reached at equality: 4 against 5 is good, 5 against 5 is a caution. A limit
        // of 0 switches the test off, otherwise even a count of 0 would reach it.
        QTest::newRow("05 below limit") << 0x05 << quint64(4) << 5 << 1;
        QTest::newRow("05 at limit") << 0x05 << quint64(5) << 5 << 2;
        QTest::newRow("05 limit off") << 0x05 << quint64(500) << 0 << 1;
        QTest::newRow("C5 at limit") << 0xC5 << quint64(8) << 8 << 2;
        // 0x10000 has its low 16 bits at 0, so the count compared with the limit is 0.
        QTest::newRow("C6 low 16 bits only") << 0xC6 << quint64(0x10000) << 1 << 1;
        QTest::newRow("C5 one below limit") << 0xC5 << quint64(7) << 8 << 1;
        QTest::newRow("C5 limit off") << 0xC5 << quint64(500) << 0 << 1;
        QTest::newRow("C6 at limit") << 0xC6 << quint64(3) << 3 << 2;
        QTest::newRow("C6 one below limit") << 0xC6 << quint64(2) << 3 << 1;
        QTest::newRow("C6 limit off") << 0xC6 << quint64(500) << 0 << 1;
        // Four bytes of ones mean no count; one byte short of that is a
        // count like any other.
        QTest::newRow("05 all four bytes FF") << 0x05 << quint64(0xFFFFFFFF) << 5 << 1;
        QTest::newRow("C5 all four bytes FF") << 0xC5 << quint64(0xFFFFFFFF) << 5 << 1;
        QTest::newRow("C6 all four bytes FF") << 0xC6 << quint64(0xFFFFFFFF) << 5 << 1;
        // Each row clears another of the four bytes. The count is the low 16 bits, here 0xFF00 =
        // 65280, and far above 5. A test for the missing count that skipped one byte would call
        // that row good.
        QTest::newRow("05 byte 0 not FF") << 0x05 << quint64(0xFFFFFF00) << 5 << 2;
        QTest::newRow("05 byte 1 not FF") << 0x05 << quint64(0xFFFF00FF) << 5 << 2;
        QTest::newRow("05 byte 2 not FF") << 0x05 << quint64(0xFF00FFFF) << 5 << 2;
        QTest::newRow("05 byte 3 not FF") << 0x05 << quint64(0x00FFFFFF) << 5 << 2;
    }
    void cautionLimits()
    {
        QFETCH(int, id);
        QFETCH(quint64, raw);
        QFETCH(int, limit);
        DriveSmartInfo asi = parsedRecord(QStringLiteral("ST1000DM003"), Attrs{{id, 100, raw, 0}});
        asi.IsSmartCorrect = 1;
        // The two limits that are not under test are left at 1. They have no effect because the
        // record holds a single attribute.
        asi.IsThresholdCorrect = 1;
        asi.ThresholdOfCaution05 = asi.ThresholdOfCautionC5 = asi.ThresholdOfCautionC6 = 1;
        if (id == 0x05)
            asi.ThresholdOfCaution05 = quint16(limit);
        else if (id == 0xC5)
            asi.ThresholdOfCautionC5 = quint16(limit);
        else
            asi.ThresholdOfCautionC6 = quint16(limit);
        QTEST(statusOf(asi), "status");
    }

    // The life limit is the user's: a life above 100 counts as 100 against
    // it, whatever limit is set.
    void lifeLimit_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("status");
        // 150 is reduced to 100 first and then compared, so it reaches a limit of 100. Compared
        // unreduced, it would be good. Against 99 it is above the limit either way.
        QTest::newRow("150 against 100") << 150 << 100 << 2;
        QTest::newRow("100 against 100") << 100 << 100 << 2;
        QTest::newRow("150 against 99") << 150 << 99 << 1;
        QTest::newRow("50 against 49") << 50 << 49 << 1;
        QTest::newRow("50 against 50") << 50 << 50 << 2;
        // A limit of 0 turns the caution off for any life above 0.
        QTest::newRow("50 against limit 0") << 50 << 0 << 1;
    }
    void lifeLimit()
    {
        QFETCH(int, current);
        QFETCH(int, limit);
        DriveSmartInfo asi = parsedRecord(QStringLiteral("SAMSUNG SSD 850 PRO"), Attrs{{0xB1, current, 800, 0}});
        // IsThresholdCorrect is not set here. A solid state drive is judged without it.
        asi.IsSsd = 1;
        asi.VendorId = VendorFamily::Samsung;
        asi.IsSmartCorrect = 1;
        asi.ThresholdOfCautionFF = quint16(limit);
        QTEST(statusOf(asi), "status");
    }

    void statusWritesLifeOfSanDiskOemDrives_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("life");
        // For these families the status check itself stores the life in the record, reduced to at
        // most 100. The status follows from the same number: 150 becomes 100 and is good.
        QTest::newRow("Dell, above 100") << int(VendorFamily::SanDiskDell) << 0xE6 << 150 << 1 << 100;
        QTest::newRow("Lenovo, worn out") << int(VendorFamily::SanDiskLenovo) << 0xE6 << 0 << 3 << 0;
        QTest::newRow("HP, low") << int(VendorFamily::SanDiskHp) << 0xC9 << 8 << 2 << 8;
        QTest::newRow("HP Venus, good") << int(VendorFamily::SanDiskHpVenus) << 0xC9 << 90 << 1 << 90;
        QTest::newRow("HP, at the caution limit") << int(VendorFamily::SanDiskHp) << 0xC9 << 10 << 2 << 10;
        QTest::newRow("HP, one above the caution limit") << int(VendorFamily::SanDiskHp) << 0xC9 << 11 << 1 << 11;
        QTest::newRow("HP, life 1") << int(VendorFamily::SanDiskHp) << 0xC9 << 1 << 2 << 1;
        QTest::newRow("HP, worn out") << int(VendorFamily::SanDiskHp) << 0xC9 << 0 << 3 << 0;
        QTest::newRow("Dell, 100") << int(VendorFamily::SanDiskDell) << 0xE6 << 100 << 1 << 100;
        QTest::newRow("Dell, 101") << int(VendorFamily::SanDiskDell) << 0xE6 << 101 << 1 << 100;
        QTest::newRow("Lenovo, low") << int(VendorFamily::SanDiskLenovo) << 0xE6 << 9 << 2 << 9;
        // The other attribute of the pair is not the life of these drives.
        QTest::newRow("Dell, 201 not judged") << int(VendorFamily::SanDiskDell) << 0xC9 << 50 << 0 << -1;
        QTest::newRow("Lenovo, 201 not judged") << int(VendorFamily::SanDiskLenovo) << 0xC9 << 50 << 0 << -1;
        QTest::newRow("HP, 230 not judged") << int(VendorFamily::SanDiskHp) << 0xE6 << 50 << 0 << -1;
        QTest::newRow("HP Venus, 230 not judged") << int(VendorFamily::SanDiskHpVenus) << 0xE6 << 50 << 0 << -1;
        QTest::newRow("Lenovo Helen Venus, 230 not judged") << int(VendorFamily::SanDiskLenovoHelenVenus) << 0xE6
                                                            << 50 << 0 << -1;
    }
    void statusWritesLifeOfSanDiskOemDrives()
    {
        QFETCH(int, family);
        QFETCH(int, id);
        QFETCH(int, current);
        // The check writes Life into the record held by the engine, so the engine has to stay in
        // reach. statusOf() would drop it together with the result.
        CAtaSmart engine;
        DriveSmartInfo asi = parsedRecord(QStringLiteral("SanDisk SD8SN8U"), Attrs{{id, current, 0, 0}});
        asi.IsSsd = 1;
        asi.VendorId = family;
        asi.IsSmartCorrect = 1;
        asi.ThresholdOfCautionFF = 10;
        engine.vars.append(asi);
        // Must run before Life is read, since the value is set by this call. In the rows where the
        // attribute is not judged, Life keeps its initial -1.
        QTEST(engine.CheckDiskStatus(0), "status");
        QTEST(engine.vars.at(0).Life, "life");
    }

    void nvmeStatus_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("critical");
        QTest::addColumn<int>("spare");
        QTest::addColumn<int>("spareThreshold");
        QTest::addColumn<int>("life");
        QTest::addColumn<int>("status");
        // The order of the columns follows the checks: any critical warning bit is bad, spare
        // below its threshold is bad, spare equal to it is a caution, and life at or below 10 is a
        // caution.
        QTest::newRow("good") << "KAVRO KN900" << 0 << 100 << 10 << 97 << 1;
        QTest::newRow("critical warning") << "KAVRO KN900" << 0x01 << 100 << 10 << 97 << 3;
        QTest::newRow("spare below threshold") << "KAVRO KN900" << 0 << 5 << 10 << 97 << 3;
        QTest::newRow("spare at threshold") << "KAVRO KN900" << 0 << 10 << 10 << 97 << 2;
        // A threshold of 100 equal to a full spare of 100 would otherwise be a permanent caution,
        // so equality is ignored at 100. Spare 99 against 100 is still below and bad, as a later
        // row shows.
        QTest::newRow("spare at threshold 100") << "KAVRO KN900" << 0 << 100 << 100 << 97 << 1;
        // Thresholds of 0 and above 100 are not usable percentages, and the spare is then not
        // compared at all, even when it is 0.
        QTest::newRow("threshold 0 not judged") << "KAVRO KN900" << 0 << 0 << 0 << 97 << 1;
        QTest::newRow("threshold above 100 not judged") << "KAVRO KN900" << 0 << 0 << 101 << 97 << 1;
        QTest::newRow("life at caution limit") << "KAVRO KN900" << 0 << 100 << 10 << 10 << 2;
        // -1 is not treated as unknown here: it is at or below the limit and gives a caution, just
        // like a life of 0, which on an ATA drive would be bad.
        QTest::newRow("life unknown") << "KAVRO KN900" << 0 << 100 << 10 << -1 << 2;
        // The model prefix is tested before anything else. This row has a critical warning and a
        // low spare and is still unknown. The name must stand at the start and in this case.
        QTest::newRow("virtual disk") << "VMware Virtual NVMe Disk" << 0x01 << 0 << 10 << 0 << 0;
        QTest::newRow("QEMU disk") << "QEMU NVMe Ctrl" << 0 << 100 << 10 << 97 << 0;
        QTest::newRow("Parallels disk") << "Parallels Virtual NVMe" << 0 << 100 << 10 << 97 << 0;
        QTest::newRow("virtual name not at the start") << "KAVRO VMware edition" << 0 << 100 << 10 << 97 << 1;
        QTest::newRow("virtual name in other case") << "vmware Virtual NVMe" << 0 << 100 << 10 << 97 << 1;
        QTest::newRow("critical warning high bit") << "KAVRO KN900" << 0x80 << 100 << 10 << 97 << 3;
        QTest::newRow("spare one below threshold") << "KAVRO KN900" << 0 << 9 << 10 << 97 << 3;
        QTest::newRow("spare one above threshold") << "KAVRO KN900" << 0 << 11 << 10 << 97 << 1;
        QTest::newRow("threshold 1, spare 0") << "KAVRO KN900" << 0 << 0 << 1 << 97 << 3;
        QTest::newRow("threshold 1, spare 1") << "KAVRO KN900" << 0 << 1 << 1 << 97 << 2;
        QTest::newRow("threshold 99, spare 99") << "KAVRO KN900" << 0 << 99 << 99 << 97 << 2;
        QTest::newRow("threshold 100, spare 99") << "KAVRO KN900" << 0 << 99 << 100 << 97 << 3;
        QTest::newRow("threshold 101, spare 100") << "KAVRO KN900" << 0 << 100 << 101 << 97 << 1;
        QTest::newRow("life one above caution limit") << "KAVRO KN900" << 0 << 100 << 10 << 11 << 1;
        QTest::newRow("life 100") << "KAVRO KN900" << 0 << 100 << 10 << 100 << 1;
        QTest::newRow("life 1") << "KAVRO KN900" << 0 << 100 << 10 << 1 << 2;
        QTest::newRow("life 0") << "KAVRO KN900" << 0 << 100 << 10 << 0 << 2;
    }
    void nvmeStatus()
    {
        QFETCH(QString, model);
        QFETCH(int, critical);
        QFETCH(int, spare);
        QFETCH(int, spareThreshold);
        QFETCH(int, life);
        const QByteArray log = sim::NvmeHealthLog()
                                   .criticalWarning(quint8(critical))
                                   .availableSpare(quint8(spare))
                                   .availableSpareThreshold(quint8(spareThreshold))
                                   .bytes();
        DriveSmartInfo asi;
        asi.setInitialValues();
        asi.Model = model;
        asi.VendorId = VendorFamily::NVMe;
        asi.Life = life;
        asi.ThresholdOfCautionFF = 10;
        // Fills only the attribute slots. The count has to be set by hand afterwards because the
        // function receives the array and not the record. Life is set directly instead of through
        // FillNVMeHealthValues(), so rows can use values the log could not produce, such as -1.
        CAtaSmart::FillNVMeSmartData(reinterpret_cast<const BYTE *>(log.constData()), asi.Attribute);
        asi.AttributeCount = 15;
        QTEST(statusOf(asi), "status");
    }

    void statusOfEmptyListIsUnknown()
    {
        // Index 0 is already outside an empty list. The answer is 0, unknown, and no record is
        // touched.
        CAtaSmart engine;
        QCOMPARE(engine.CheckDiskStatus(0), 0);
    }

    // ------------------------------------- bounds of the 30-entry arrays

    // A record whose AttributeCount is beyond its 30 slots (a stale or
    // foreign record) must be read within its arrays: the bytes after the
    // attribute slots are the threshold slots, and reading them as
    // attributes would change every answer below.
    void countBeyondThirtyStaysInsideTheRecord()
    {
        // Read correctly, this record is a good drive: 100 is above 50 and no id repeats. Each
        // check below starts from it and looks for one sign of reading past slot 29.
        DriveSmartInfo asi = parsedRecord(QStringLiteral("KAVRO KS600"), Attrs{{0x01, 100, 0, 50}, {0x09, 100, 10, 0}});
        asi.IsSsd = 1;
        asi.IsSmartCorrect = 1;
        asi.VendorId = VendorFamily::Intel;
        asi.ThresholdOfCautionFF = 10;
        // Threshold slots shaped like attributes: a duplicate id 9 and a host
        // write counter 0xF1, seen only by a reader that overruns.
        for (int j = 2; j < 30; ++j) {
            asi.Threshold[j].Id = (j % 2) ? 0x09 : 0xF1;
            asi.Threshold[j].ThresholdValue = 0;
            std::memset(asi.Threshold[j].Reserved, 0x7F, sizeof(asi.Threshold[j].Reserved));
        }
        // 30 attribute slots plus 30 threshold slots: a reader that believes this number would run
        // through exactly the slots prepared above.
        asi.AttributeCount = 60;

        // An overrun would find the repeated id 0x09 and answer 0. Good therefore means the count
        // was limited to 30.
        QCOMPARE(statusOf(asi), 1);

        DriveSmartInfo counters = asi;
        // An overrun would meet 0xF1 with non-zero bytes behind it and set a counter. Both stay at
        // -1, which means not reported.
        CAtaSmart::ApplyVendorCounters(counters);
        QCOMPARE(counters.HostWrites, -1);
        QCOMPARE(counters.NandWrites, -1);

        // The two records have the same attributes and the same count and differ only in threshold
        // ids. If the comparison ran past the attribute slots, it would meet different ids and
        // return false.
        DriveSmartInfo other = asi;
        for (int j = 2; j < 30; ++j)
            other.Threshold[j].Id = 0x0C;
        QVERIFY(CAtaSmart::CheckSmartAttributeCorrect(&asi, &other));

        // A threshold block that matches every slot writes only the 30
        // threshold slots, never the flags after them.
        DriveSmartInfo thresholds = asi;
        // All 30 entries and all 30 attribute slots carry the same id, so every slot finds a match
        // and is written. The count is still 60 in this copy, which would lead an unlimited loop
        // into the fields after the array.
        sim::SmartThresholds thr;
        for (int j = 0; j < 30; ++j)
            thr.threshold(0x09, 1);
        const QByteArray block = thr.bytes();
        std::memcpy(thresholds.SmartReadThreshold, block.constData(), 512);
        for (int j = 0; j < 30; ++j)
            thresholds.Attribute[j].Id = 0x09;
        // Set to 0 just before the call, so a later value other than 0 can only come from the call
        // itself. Slot 29 is checked too, to show that the limit does not stop one slot early.
        thresholds.IsSmartEnabled = 0;
        thresholds.IsSmartCorrect = 0;
        QVERIFY(CAtaSmart::FillSmartThreshold(&thresholds));
        QCOMPARE(thresholds.IsSmartEnabled, 0);
        QCOMPARE(thresholds.IsSmartCorrect, 0);
        QCOMPARE(int(thresholds.Threshold[29].ThresholdValue), 1);
    }

    void negativeCountReadsNothing()
    {
        // The attribute is really present in slot 0, so a function that ignored the count would
        // find it and set HostWrites. With -5 nothing may be read, and the value stays -1. No
        // attribute is available for a threshold either, so that call returns false.
        DriveSmartInfo asi = parsedRecord(QStringLiteral("KAVRO KS600"), Attrs{{0xF1, 100, 1 << 21, 0}});
        asi.VendorId = VendorFamily::JMicron;
        asi.AttributeCount = -5;
        CAtaSmart::ApplyVendorCounters(asi);
        QCOMPARE(asi.HostWrites, -1);
        QVERIFY(!CAtaSmart::FillSmartThreshold(&asi));
    }
};

// The test class is declared in a .cpp file and has Q_OBJECT, so the moc file must be included
// below, after the class. Without it the meta object is missing and the program does not link.
PELORIN_TEST_MAIN(TestEngineSmart)
#include "tst_engine_smart.moc"
