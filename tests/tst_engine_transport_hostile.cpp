// Answers a driver or a drive should not give: texts that fill their field
// without a terminator, counts larger than the table or the bytes that
// came back, lists larger than the request can carry, short failure-
// prediction data. Each is refused or bounded, never read past; this file
// is also run under AddressSanitizer.
#include "tests/testmain.h"
#include "tests/support/machinefixture.h"
#include "tests/support/transportfixture.h"

#include "app/log.h"
#include "engine/atasmart.h"
#include "platform/sim/blockbuilder.h"
#include "platform/wmi.h"

#include <QJsonArray>
#include <QJsonObject>

using pelorintest::hex;
using pelorintest::logSince;
using pelorintest::logSize;
using pelorintest::windows10;

namespace {

// Five attributes in a block with two header bytes and twelve bytes for each entry, so they end at
// byte 62. The expected counts of the failure-prediction test depend on this number.
QByteArray smartBlock()
{
    return sim::SmartData()
        .attribute(0x01, 100, 100, 0)
        .attribute(0x05, 100, 100, 0)
        .attribute(0x09, 99, 99, 1234)
        .attribute(0x0C, 100, 100, 56)
        .attribute(0xC2, 67, 50, 33)
        .bytes();
}

// The identify data is built from the same model, serial and sector count as the plain facts, so
// whichever source is read, the drive is the same. Disks that are reached only through a
// controller pass -1 as their number and no transports.
QJsonObject ataDrive(int number, const QString &serial, const QJsonArray &transports)
{
    const QString model = QStringLiteral("Kavro KS600 512GB");
    return QJsonObject{{"number", number},
                       {"sectors", 1000215216.0},
                       {"transports", transports},
                       {"model", model},
                       {"serial", serial},
                       {"firmware", "K1.0.3"},
                       {"identify", hex(sim::AtaIdentify::sataDrive(model, serial, "K1.0.3", 1000215216, true).bytes())},
                       {"smartData", hex(smartBlock())}};
}

// Keeps everything a test does not vary at a fixed value. The command type is left unknown, so
// GetDiskInfo has to find the way to the drive by itself.
BOOL probe(CAtaSmart &ata, int pd, int interfaceType, unsigned siliconImageType = 0, int port = 0,
           const QString &pnp = QString())
{
    return ata.GetDiskInfo(pd, port, 0, interfaceType, COMMAND_TYPE_UNKNOWN, 0, 0, 0, siliconImageType, FALSE, FALSE,
                           pnp, FALSE, FALSE);
}

} // namespace

// The tests enter at different depths: through GetDiskInfo, through the CSMI and MegaRAID scans of
// one port, or directly at AddDisk with a prepared identify block.
class TestEngineTransportHostile : public QObject
{
    Q_OBJECT

private slots:
    void nvmeTextsFillingTheirFields();
    void ataTextChecks_data();
    void ataTextChecks();
    void rcraidPhyTableIsBounded_data();
    void rcraidPhyTableIsBounded();
    void megaRaidListAskedAgainOnce();
    void megaRaidListLargerThanTheRequest();
    void failurePredictionData_data();
    void failurePredictionData();
};

void TestEngineTransportHostile::nvmeTextsFillingTheirFields()
{
    // Every text fills its field to the last byte: no zero ends it, and the
    // next field follows at once.
    const QString model = QStringLiteral("KAVRO KN750 2TB PCIE GEN4 X4 NVME M2 SSD");
    const QString serial = QStringLiteral("KN75023004561234ABCD");
    const QString firmware = QStringLiteral("N2.1.0RC");
    // Guards the test itself: NVMe gives the model 40 bytes and the serial 20. A literal that
    // became shorter in an edit would no longer fill its field, and the test would pass without
    // testing anything.
    QCOMPARE(model.size(), 40);
    QCOMPARE(serial.size(), 20);
    // Serial, model and firmware follow one another in the identify data, the firmware in bytes 64
    // to 71. The X at byte 72 would turn up at the end of the firmware text if it were read one
    // byte too far.
    const QByteArray identify =
        sim::NvmeIdentifyController().model(model).serial(serial).firmware(firmware).version(1, 4).byteAt(72, 'X').bytes();
    pelorintest::useMachine(windows10({QJsonObject{{"number", 1},
                                                   {"bus", "nvme"},
                                                   {"sectors", 4000797360.0},
                                                   {"transports", QJsonArray{"nvmeStorageQuery"}},
                                                   {"nvmeIdentify", hex(identify)}}}));
    CAtaSmart ata;
    QVERIFY(probe(ata, 1, INTERFACE_TYPE_NVME));
    QCOMPARE(ata.vars.size(), 1);
    QCOMPARE(ata.vars.at(0).Model, model);
    QCOMPARE(ata.vars.at(0).SerialNumber, serial);
    QCOMPARE(ata.vars.at(0).FirmwareRev, firmware);
}

void TestEngineTransportHostile::ataTextChecks_data()
{
    QTest::addColumn<QByteArray>("identify");
    QTest::addColumn<QString>("model"); // empty: refused

    // Every row starts from a new builder, so a change made for one row cannot reach the next.
    const auto drive = [] { return sim::AtaIdentify::sataDrive("Kavro KS600", "KV0001", "K1.0", 1000215216, true); };
    QTest::newRow("plain") << drive().bytes() << "Kavro KS600";
    QTest::newRow("DEL in the model") << drive().modelBytes("Kavro\x7FKS600").bytes() << QString();
    // The literal is split after \x7F because a hex escape takes in all the hex digits that
    // follow; unsplit, the 0001 would become part of it.
    QTest::newRow("DEL in the serial") << drive().serialBytes("KV\x7F" "0001").bytes() << QString();
    // The control byte ends the check, so the DEL behind it goes unnoticed and stays in the model,
    // while the control byte itself comes out as a blank.
    QTest::newRow("control byte, then DEL") << drive().modelBytes("Kavro\x07KS600\x7F").bytes() << "Kavro KS600\x7F";
    // Only 0x01-0x1F end the check of a field; a zero byte, a blank and
    // bytes from 0x80 do not.
    QTest::newRow("control byte 0x01, then DEL") << drive().modelBytes("Kavro\x01KS600\x7F").bytes() << "Kavro KS600\x7F";
    QTest::newRow("control byte 0x1F, then DEL") << drive().modelBytes("Kavro\x1FKS600\x7F").bytes() << "Kavro KS600\x7F";
    // The length of 9 is given because the literal has a zero inside: 5 letters, the zero, 2
    // letters and the DEL. Without it QByteArray would stop at the zero and the DEL would be lost.
    QTest::newRow("zero byte, then DEL") << drive().modelBytes(QByteArray("Kavro\0KS\x7F", 9)).bytes() << QString();
    QTest::newRow("blank, then DEL") << drive().modelBytes("Kavro KS\x7F").bytes() << QString();
    QTest::newRow("byte 0x7E kept") << drive().modelBytes("Kavro~KS600").bytes() << "Kavro~KS600";
    // A lone 0x80 is not valid UTF-8, so the expected text goes through the same conversion and
    // holds the replacement character in its place.
    QTest::newRow("byte 0x80 kept") << drive().modelBytes("Kavro\x80KS600").bytes()
                                    << QString::fromUtf8("Kavro\x80KS600");
    QTest::newRow("byte 0x80, then DEL") << drive().modelBytes("Kavro\x80KS\x7F").bytes() << QString();
    QTest::newRow("DEL in the firmware") << drive().firmwareBytes("K1\x7F" "0").bytes() << QString();
    // The fields are checked one by one: a control byte stops the check of the firmware only, and
    // the drive is registered with its normal model.
    QTest::newRow("control byte in the firmware, then DEL") << drive().firmwareBytes("K1\x02" "0\x7F").bytes()
                                                            << "Kavro KS600";
    // The text is exactly 40 characters long, the whole model field, so nothing but the field's
    // length can end it.
    QTest::newRow("model without a terminator")
        << drive().model("KAVRO KS600 512GB SATA III 2.5 INCH SSD1").bytes() << "KAVRO KS600 512GB SATA III 2.5 INCH SSD1";
    QTest::newRow("empty firmware") << drive().firmwareBytes(QByteArray()).bytes() << QString();
    // A single zero among the three geometry values is enough for a refusal, though the texts are
    // all in order.
    QTest::newRow("zero geometry") << drive().geometry(0, 16, 63).bytes() << QString();
}

void TestEngineTransportHostile::ataTextChecks()
{
    QFETCH(QByteArray, identify);
    QFETCH(QString, model);
    pelorintest::useMachine(windows10({}));
    CAtaSmart ata;
    // The identify block goes straight into AddDisk on a machine without drives, so no transport
    // can alter or refuse it first.
    const bool registered = ata.AddDisk(0, 0, 0, 0xA0, CMD_TYPE_PHYSICAL_DRIVE,
                                        reinterpret_cast<const BYTE *>(identify.constData()), nullptr, QString());
    // Return value and list must agree: a refused drive leaves no entry behind.
    QCOMPARE(registered, !model.isEmpty());
    QCOMPARE(ata.vars.size(), model.isEmpty() ? 0 : 1);
    if (!model.isEmpty())
        QCOMPARE(ata.vars.at(0).Model, model);
}

void TestEngineTransportHostile::rcraidPhyTableIsBounded_data()
{
    QTest::addColumn<int>("maxPhysicalDrives");
    QTest::addColumn<int>("walked");
    QTest::addColumn<QString>("driverName");
    // The driver reports 2 PHYs. For the driver named rcraid the number of drives it can have
    // takes their place, cut to the 32 entries the table has: 8 stays 8, 200 becomes 32.
    QTest::newRow("2 reported, 8 drives") << 8 << 8 << "rcraid";
    QTest::newRow("more drives than the PHY table holds") << 200 << 32 << "rcraid";
    // Only that driver's name, exactly, extends the table.
    QTest::newRow("another driver: the PHYs it reports") << 8 << 2 << "rcraid2";
    QTest::newRow("the name in capitals: the PHYs it reports") << 8 << 2 << "RCRAID";
}

void TestEngineTransportHostile::rcraidPhyTableIsBounded()
{
    QFETCH(int, maxPhysicalDrives);
    QFETCH(int, walked);
    QFETCH(QString, driverName);
    QJsonObject member = ataDrive(-1, QStringLiteral("KV0001"), {});
    // The disk sits on PHY 1, the second of the two reported. It is therefore found in every row,
    // also where only 2 PHYs are walked.
    member.insert(QStringLiteral("csmi"), QJsonObject{{"port", 6}, {"phy", 1}, {"raidSet", 0}});
    pelorintest::useMachine(windows10(
        {member}, {QJsonObject{{"port", 6},
                               {"csmi", QJsonObject{{"driverName", driverName}, {"maxPhysicalDrives", maxPhysicalDrives}}}}}));
    CAtaSmart ata;
    ata.CsmiType = 1;
    const qint64 from = logSize();
    QVERIFY(ata.AddDiskCsmi(6));
    const QStringList log = logSince(from);
    // QStringList::contains compares whole lines, so "rcraid2" or the name in capitals would not
    // count as this line.
    QCOMPARE(log.contains(QStringLiteral("rcraid")), driverName == QLatin1String("rcraid"));
    // One such line is logged for each PHY tried, which makes the length of the walk visible even
    // though only one PHY has a disk.
    QCOMPARE(log.count(QStringLiteral("DoIdentifyDeviceCsmi")), walked);
    QCOMPARE(ata.vars.size(), 1);
    QCOMPARE(ata.vars.at(0).CommandTypeString, QStringLiteral("cs"));
    QCOMPARE(int(ata.vars.at(0).BusAddress[28]), 1); // port identifier k of PHY k
}

void TestEngineTransportHostile::megaRaidListAskedAgainOnce()
{
    // 50 disks make a list of 1,208 bytes: more than the first buffer.
    QJsonArray drives;
    for (int i = 0; i < 50; ++i) {
        QJsonObject d = ataDrive(-1, QStringLiteral("KV%1").arg(i, 4, 10, QLatin1Char('0')), {});
        // Device ids run from 10 to 59 and so differ from the position in the list; a target id
        // taken from the loop counter instead of the entry would show.
        d.insert(QStringLiteral("megaRaid"), QJsonObject{{"port", 8}, {"deviceId", 10 + i}});
        drives.append(d);
    }
    pelorintest::useMachine(windows10(drives, {QJsonObject{{"port", 8}, {"megaRaid", true}}}));
    CAtaSmart ata;
    ata.CsmiType = 1;
    QVERIFY(ata.AddDiskMegaRAID(8));
    // All 50 disks, and 59 as the last id, prove that the second request brought the complete list
    // and not just what fitted the first time.
    QCOMPARE(ata.vars.size(), 50);
    QCOMPARE(ata.vars.last().ScsiTargetId, 59);
    QCOMPARE(ata.vars.last().CommandTypeString, QStringLiteral("mr"));
}

void TestEngineTransportHostile::megaRaidListLargerThanTheRequest()
{
    // 180 entries do not fit the data area of one request: the list is
    // read as far as it came back. These disks answer as device 1 only, so
    // none of them answers the identification.
    QJsonArray drives;
    for (int i = 0; i < 180; ++i)
        drives.append(QJsonObject{{"number", -1},
                                  {"bus", "sas"},
                                  {"ataDevice", 1},
                                  {"sectors", 1000.0},
                                  {"megaRaid", QJsonObject{{"port", 8}, {"deviceId", i}}}});
    pelorintest::useMachine(windows10(drives, {QJsonObject{{"port", 8}, {"megaRaid", true}}}));
    CAtaSmart ata;
    ata.CsmiType = 1;
    // The scan succeeds although no disk was registered, so callers must look at the list itself
    // to learn whether anything was found.
    QVERIFY(ata.AddDiskMegaRAID(8));
    QCOMPARE(ata.vars.size(), 0);
}

void TestEngineTransportHostile::failurePredictionData_data()
{
    QTest::addColumn<QByteArray>("vendorSpecific");
    QTest::addColumn<QString>("pnpDeviceId");
    QTest::addColumn<int>("attributes");

    const QString pnp = QStringLiteral("SCSI\\DISK&VEN_KAVRO&PROD_KS600\\4&1A2B3C&0&000000");
    QTest::newRow("whole block") << smartBlock() << pnp << 5;
    // Two header bytes and three whole entries.
    QTest::newRow("short array") << smartBlock().left(38) << pnp << 3;
    QTest::newRow("one byte") << smartBlock().left(1) << pnp << 0;
    // The instance name must begin with the device id.
    QTest::newRow("device id inside the instance name") << smartBlock()
                                                        << QStringLiteral("DISK&VEN_KAVRO&PROD_KS600\\4&1A2B3C&0&000000") << 0;
    // The comparison asks only whether the instance name starts with the id, so a shortened id
    // still matches.
    QTest::newRow("device id shorter than the instance's") << smartBlock()
                                                           << QStringLiteral("SCSI\\DISK&VEN_KAVRO&PROD_KS6") << 5;
    // An empty text is the beginning of every name, so the missing id has to be ruled out before
    // the comparison, or any drive's data would be taken.
    QTest::newRow("no device id") << smartBlock() << QString() << 0;
    // Only the instance name is upper-cased for the comparison.
    QTest::newRow("lower-case device id") << smartBlock() << QStringLiteral("SCSI\\Disk&Ven_KAVRO&PROD_KS600\\4&1a2b3c&0&000000")
                                          << 0;
}

void TestEngineTransportHostile::failurePredictionData()
{
    QFETCH(QByteArray, vendorSpecific);
    QFETCH(QString, pnpDeviceId);
    QFETCH(int, attributes);

    QJsonObject drive = ataDrive(0, QStringLiteral("KV0001"), {"siliconImage"});
    // Port 7 must be the port that is passed to probe below, as the drive is reached through this
    // SCSI address.
    drive.insert(QStringLiteral("scsi"), QJsonObject{{"port", 7}, {"path", 0}, {"target", 0}});
    // The instance name is in mixed case and carries "_0" after the device id. This is why the
    // reader converts the case and compares the beginning rather than the whole.
    const QJsonObject wmi{{"MSStorageDriver_FailurePredictData",
                           QJsonArray{QJsonObject{{"Active", true},
                                                  {"InstanceName", "SCSI\\Disk&Ven_Kavro&Prod_KS600\\4&1a2b3c&0&000000_0"},
                                                  {"VendorSpecific", hex(vendorSpecific)}}}}};
    pelorintest::useMachine(windows10({drive}, {}, {{"wmi", wmi}}));

    // The reader uses the apartment of the scan's thread.
    QVERIFY(SUCCEEDED(CoInitialize(nullptr)));
    CAtaSmart ata;
    // The result is kept and checked only after CoUninitialize: a failing QVERIFY returns at once
    // and would leave COM set up on the test's thread.
    const BOOL registered = probe(ata, 0, INTERFACE_TYPE_SATA, 3112, 7, pnpDeviceId);
    CoUninitialize();
    QVERIFY(registered);
    QCOMPARE(ata.vars.size(), 1);
    QCOMPARE(ata.vars.at(0).CommandTypeString, QStringLiteral("si"));
    QCOMPARE(ata.vars.at(0).AttributeCount, attributes);
    // Without attributes the drive is still registered; only its SMART data is marked as not
    // usable. One whole entry or more is enough to mark it correct.
    QCOMPARE(int(ata.vars.at(0).IsSmartCorrect), attributes > 0 ? 1 : 0);
}

PELORIN_TEST_MAIN(TestEngineTransportHostile)
#include "tst_engine_transport_hostile.moc"
