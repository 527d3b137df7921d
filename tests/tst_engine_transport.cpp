// Identification and registration against simulated machines: one row per
// path a drive can be reached by, what the record holds afterwards, and
// the log line that names the path; devices no transport answers; the
// duplicate and list-size rules of the registration.
#include "tests/testmain.h"
#include "tests/support/machinefixture.h"
#include "tests/support/transportfixture.h"
#include "tests/tst_engine_enumeration_fixture.h"

#include "app/log.h"
#include "engine/atasmart.h"
#include "platform/csmi.h"
#include "platform/fileapi.h"
#include "platform/sim/blockbuilder.h"
#include "platform/sim/devicecommands.h"

#include <QJsonArray>
#include <QJsonObject>
#include <cstring>
#include <functional>

using pelorintest::hex;
using pelorintest::logSince;
using pelorintest::logSize;
using pelorintest::windows10;

namespace {

// Shared by the ATA and the NVMe builder. At 512 bytes a sector this is 512,110,190,592 bytes,
// which suits the 512GB ATA model.
const quint64 kSectors = 1000215216;

// Serves twice: ataDrive() puts the block into the simulated drive, and identifiesEveryPath()
// builds it again from the record's texts to compare all 512 bytes.
QByteArray ataIdentify(const QString &model, const QString &serial, const QString &firmware)
{
    return sim::AtaIdentify::sataDrive(model, serial, firmware, kSectors, true).bytes();
}
// The ids and their order have to stay in step with kAttributeIds and thresholdBlock(). Two raw
// values are checked by name later: 1234 of attribute 0x09 as the power-on value and 33 of 0xC2 as
// the temperature.
QByteArray smartBlock()
{
    return sim::SmartData()
        .attribute(0x05, 100, 100, 0, 0x0033)
        .attribute(0x09, 99, 99, 1234)
        .attribute(0x0C, 100, 100, 56)
        .attribute(0xC2, 67, 50, 33)
        .attribute(0xF1, 100, 100, 4321)
        .bytes();
}
// Same ids in the same order as the data block. Attribute 0x05 alone has a limit other than 0, so
// the 10 found in the first threshold shows that the limits were really read.
QByteArray thresholdBlock()
{
    return sim::SmartThresholds()
        .threshold(0x05, 10)
        .threshold(0x09, 0)
        .threshold(0x0C, 0)
        .threshold(0xC2, 0)
        .threshold(0xF1, 0)
        .bytes();
}
// Its length doubles as the expected attribute count, 5, and its bytes as the expected ids in
// table order. An empty array in a row means that no S.M.A.R.T. data is expected.
const QByteArray kAttributeIds = QByteArray::fromHex("05090CC2F1");

// Values chosen so that each derived field can be told apart: 310 kelvin is 37 degrees Celsius
// (310 - 273), and 7 percent used leaves a life of 93.
QByteArray nvmeHealth()
{
    return sim::NvmeHealthLog()
        .temperatureKelvin(310)
        .percentageUsed(7)
        .availableSpare(100)
        .availableSpareThreshold(10)
        .dataUnitsWritten(2097152)
        .powerCycles(42)
        .powerOnHours(1234)
        .bytes();
}

// An ATA drive: identity, S.M.A.R.T. blocks and the transports it answers.
QJsonObject ataDrive(int number, const QJsonArray &transports, const QString &bus = QStringLiteral("sata"))
{
    // The plain texts are also handed over beside the identify block, and the tests count on them
    // reaching the reply: csmiMembersOnly() changes "serial" alone and expects the new one in the
    // record. A test that wants a blank identify has to remove them.
    const QString model = QStringLiteral("Kavro KS600 512GB");
    const QString serial = QStringLiteral("KV2301000123");
    const QString firmware = QStringLiteral("K1.0.3");
    // The transports list decides which requests the drive answers. The sector count is cast
    // because QJsonValue has no unsigned 64-bit constructor; a double holds whole numbers exactly
    // up to 2^53, far above this one.
    return QJsonObject{{"number", number},
                       {"bus", bus},
                       {"sectors", double(kSectors)},
                       {"transports", transports},
                       {"model", model},
                       {"serial", serial},
                       {"firmware", firmware},
                       {"identify", hex(ataIdentify(model, serial, firmware))},
                       {"smartData", hex(smartBlock())},
                       {"smartThresholds", hex(thresholdBlock())}};
}

QJsonObject nvmeDrive(int number, const QJsonArray &transports, const QString &bus = QStringLiteral("nvme"))
{
    // The identify block built here holds version 1.4 and the two feature bits but no texts; the
    // model, serial and firmware that the record shows come from the plain entries beside it.
    return QJsonObject{{"number", number},
                       {"bus", bus},
                       {"commandSet", "nvme"},
                       {"sectors", double(kSectors)},
                       {"transports", transports},
                       {"model", "Kavro KN750 1TB"},
                       {"serial", "KN7502300456"},
                       {"firmware", "N2.1.0"},
                       {"nvmeIdentify",
                        hex(sim::NvmeIdentifyController().version(1, 4).datasetManagement().volatileWriteCache().bytes())},
                       {"nvmeHealth", hex(nvmeHealth())}};
}

// Takes the object by value and returns the changed copy, so calls can be nested and the source
// stays usable for other rows. A key that exists already is replaced.
QJsonObject with(QJsonObject o, const char *key, const QJsonValue &value)
{
    o.insert(QLatin1String(key), value);
    return o;
}

// The port and target given here have to match those in the row's Probe, or the request goes to an
// address where this drive does not sit.
QJsonObject scsi(int port, int path, int target)
{
    return QJsonObject{{"port", port}, {"path", path}, {"target", target}, {"lun", 0}};
}

// A port entry for the second argument of windows10(). A drive behind it names the same port
// number in its own "csmi" object.
QJsonObject csmiPort(int port, const QString &driver = QStringLiteral("iaStorAC"))
{
    return QJsonObject{{"port", port}, {"csmi", QJsonObject{{"driverName", driver}, {"revision", QJsonArray{17, 8, 0, 1}}}}};
}

// How a row reaches its drive.
struct Probe {
    // Decides which entry point run() calls. For Csmi and MegaRaid the port number is the one
    // field that run() reads; the rest matters to Disk.
    enum Kind { Disk, Csmi, MegaRaid } kind = Disk;
    // -1 in the drive number, port or target means "none", while 0 is a valid address; several
    // rows exist to keep the two apart.
    int physicalDriveId = 0, scsiPort = 0, scsiTargetId = 0, interfaceType = INTERFACE_TYPE_SATA;
    int usbVendorId = 0;
    unsigned usbProductId = 0;
    int scsiBus = 0;
    unsigned siliconImageType = 0;
    bool nvidia = false, marvell = false, flagNVMe = false;
    // Names of CAtaSmart members that setSwitches() turns on before the call; what is not listed
    // keeps the value the new object has.
    QStringList switches;
};

// Sets the address and interface; a row that needs a controller flag or a Silicon Image type sets
// it on the returned value.
Probe disk(int pd, int port, int target, int interfaceType, QStringList switches = {})
{
    Probe p;
    p.physicalDriveId = pd;
    p.scsiPort = port;
    p.scsiTargetId = target;
    p.interfaceType = interfaceType;
    p.switches = switches;
    return p;
}
// The enclosure is taken as drive 0 without an address. Vendor and product choose the vendor
// rules, the switches choose the bridge protocols, and nvme says that the drive was taken for an
// NVMe one beforehand.
Probe usb(int vendor, unsigned product, QStringList switches, bool nvme = false)
{
    Probe p = disk(0, 0, 0, INTERFACE_TYPE_USB, switches);
    p.usbVendorId = vendor;
    p.usbProductId = product;
    p.flagNVMe = nvme;
    return p;
}
Probe port(Probe::Kind kind, int scsiPort)
{
    Probe p;
    p.kind = kind;
    p.scsiPort = scsiPort;
    return p;
}

// Returns nothing because QVERIFY2 leaves the enclosing function with a plain return when it
// fails. The caller runs on, but the test is already marked as failed.
void setSwitches(CAtaSmart &ata, const QStringList &names)
{
    // Pointers to members let a data row name a switch as text, although it is made long before
    // the CAtaSmart object that the switch is set on.
    const struct {
        const char *name;
        BOOL CAtaSmart::*member;
    } switches[] = {
        {"FlagUsbSat", &CAtaSmart::FlagUsbSat},           {"FlagUsbSunplus", &CAtaSmart::FlagUsbSunplus},
        {"FlagUsbIoData", &CAtaSmart::FlagUsbIoData},     {"FlagUsbLogitec", &CAtaSmart::FlagUsbLogitec},
        {"FlagUsbProlific", &CAtaSmart::FlagUsbProlific}, {"FlagUsbJMicron", &CAtaSmart::FlagUsbJMicron},
        {"FlagUsbCypress", &CAtaSmart::FlagUsbCypress},   {"FlagUsbNVMeJMicron", &CAtaSmart::FlagUsbNVMeJMicron},
        {"FlagUsbNVMeASMedia", &CAtaSmart::FlagUsbNVMeASMedia},
        {"FlagUsbNVMeRealtek", &CAtaSmart::FlagUsbNVMeRealtek},
        {"FlagUsbASM1352R", &CAtaSmart::FlagUsbASM1352R}, {"AdvancedDiskSearch", &CAtaSmart::AdvancedDiskSearch},
    };
    for (const QString &n : names) {
        // A name that is not in the table fails the test. Without this a mistyped switch would
        // stay clear and the row would quietly test another path.
        bool known = false;
        for (const auto &s : switches) {
            if (n == QLatin1String(s.name)) {
                ata.*(s.member) = 1;
                known = true;
            }
        }
        QVERIFY2(known, qPrintable(n));
    }
}

// Gives the three entry points one signature. A CSMI walk that finds no drive still returns true,
// so the caller must not read the result as "a drive was added" for that kind.
bool run(CAtaSmart &ata, const Probe &p)
{
    switch (p.kind) {
    case Probe::Csmi:
        return ata.AddDiskCsmi(p.scsiPort);
    case Probe::MegaRaid:
        return ata.AddDiskMegaRAID(p.scsiPort);
    case Probe::Disk:
    default:
        // The command type is passed as unknown in each row, which leaves the choice of path to
        // GetDiskInfo(); the row then checks which one it settled on.
        return ata.GetDiskInfo(p.physicalDriveId, p.scsiPort, p.scsiTargetId, p.interfaceType, COMMAND_TYPE_UNKNOWN,
                               p.usbVendorId, p.usbProductId, p.scsiBus, p.siliconImageType, p.nvidia ? TRUE : FALSE,
                               p.marvell ? TRUE : FALSE, QString(), p.flagNVMe ? TRUE : FALSE, FALSE);
    }
}

// A record of a drive that is on none of the machines here. It shows that a refused probe leaves
// the list alone, and in the full-list test it serves as filler with a changed serial and number.
DriveSmartInfo sentinelRecord()
{
    DriveSmartInfo r;
    r.setInitialValues();
    r.Model = QStringLiteral("Already Listed HDD");
    r.SerialNumber = QStringLiteral("EXIST0001");
    r.PhysicalDriveId = 9;
    r.CommandType = CMD_TYPE_PHYSICAL_DRIVE;
    return r;
}

// The request names and blocks a drive was sent, as "NAME block-hex" lines.
QStringList sentTo(int driveNumber)
{
    // Covers what reached the drive itself since the machine was installed. A request that was
    // turned down before the drive, or answered by the port, leaves no line here.
    QStringList lines;
    for (const sim::SentCommand &c : sim::sentCommands(driveNumber))
        lines << QString::fromLatin1(c.request + ' ' + c.block.toHex());
    return lines;
}

// The Windows 8.1 workstation: before the NVMe storage query.
QJsonObject windows81(const QJsonArray &drives)
{
    QJsonObject root = windows10(drives);
    // A QJsonObject taken from its parent is a copy, so the changed "system" object has to be put
    // back below or the version would stay that of Windows 10.
    QJsonObject system = root.value(QStringLiteral("system")).toObject();
    system.insert(QStringLiteral("version"),
                  QJsonObject{{"major", 6}, {"minor", 3}, {"build", 9600}, {"platform", 2}, {"productType", 1}});
    root.insert(QStringLiteral("system"), system);
    return root;
}

using EngineCall = std::function<bool(CAtaSmart &)>;

} // namespace

// Qt Test stores column values in QVariant, which needs these types declared. The macro has to
// stand in the global namespace, after the unnamed namespace that holds the types.
Q_DECLARE_METATYPE(Probe)
Q_DECLARE_METATYPE(EngineCall)
Q_DECLARE_METATYPE(QList<EngineCall>)

class TestEngineTransport : public QObject
{
    Q_OBJECT

private slots:
    // The tests share no state: each installs its own machine and then makes its own CAtaSmart.
    // The order counts, because the object already knows the Windows version once it is
    // constructed, so a machine installed later would come too late for that.
    void identifiesEveryPath_data();
    void identifiesEveryPath();
    void unansweredDeviceIsNotListed_data();
    void unansweredDeviceIsNotListed();
    void smartSwitchedOnAfterAFailedFirstRead_data();
    void smartSwitchedOnAfterAFailedFirstRead();
    void csmiDriveSeenAgainAsPhysicalDrive_data();
    void csmiDriveSeenAgainAsPhysicalDrive();
    void sameModelOrSerialSeenTwice_data();
    void sameModelOrSerialSeenTwice();
    void csmiMembersOnly_data();
    void csmiMembersOnly();
    void nvmeHealthLogPath_data();
    void nvmeHealthLogPath();
    void nvmeIdentifyFields_data();
    void nvmeIdentifyFields();
    void commandBlocks_data();
    void commandBlocks();
    void fullListRefusesTheNextDrive_data();
    void fullListRefusesTheNextDrive();
    void listedDriveNumberIsNotProbedAgain();
    void deviceTextsAreLoggedAsTheyAre();
    void rstCapacityUsesTheSelectedLbaFormat();
    void siliconImageDriveOfAScanReadsWmiFailurePrediction();
};

void TestEngineTransport::identifiesEveryPath_data()
{
    // A row is a machine, the probe that has to find its drive, and what the record should say.
    // The log line is looked for among the lines of this one call and tells apart paths that end
    // with the same command type; an empty one is not checked.
    QTest::addColumn<QJsonObject>("machine");
    QTest::addColumn<Probe>("probe");
    QTest::addColumn<QString>("commandType");
    QTest::addColumn<bool>("nvme");
    QTest::addColumn<QByteArray>("attributes"); // ATA: ids as the fixture holds them
    QTest::addColumn<QString>("logLine");

    // Port 3, target 1 is where the miniport rows put their drive. A controller flag is one way
    // for a SATA drive to be tried there; the rows below use the Marvell flag and the advanced
    // search for the same end.
    Probe nvidiaSata = disk(0, 3, 1, INTERFACE_TYPE_SATA);
    nvidiaSata.nvidia = true;
    Probe silicon = disk(0, 7, 0, INTERFACE_TYPE_SATA);
    silicon.siliconImageType = 3112;
    // Port 12 is on no machine here. The drive has to be found through the port's device name, on
    // port 9, and type 3512 goes with the name that starts with SI3112.
    Probe siliconByName = disk(0, 12, 0, INTERFACE_TYPE_SATA);
    siliconByName.siliconImageType = 3512;

    QTest::newRow("ATA pass-through") << windows10({ataDrive(0, {"ataPassThrough"})})
                                      << disk(0, 0, 0, INTERFACE_TYPE_SATA) << "pd1" << false << kAttributeIds
                                      << "SendAtaCommandPd - IDENTIFY_DEVICE (ATA_PASS_THROUGH)";
    // Pass-through is not offered, so the identify has to fall back to the older request and the
    // data follows by the same route. The code stays "pd1", which leaves the log line as the
    // proof.
    QTest::newRow("SMART IOCTL fallback") << windows10({ataDrive(0, {"smartIoctl"})})
                                          << disk(0, 0, 0, INTERFACE_TYPE_SATA) << "pd1" << false << kAttributeIds
                                          << "SendAtaCommandPd - SMART_READ_DATA";
    // The drive answers as device 1 (0xB0) and not as device 0 (0xA0). It is registered by its
    // identify data, but no attributes are expected, hence the empty array.
    QTest::newRow("only device 1 answers") << windows10({with(ataDrive(0, {"ataPassThrough"}), "ataDevice", 1)})
                                           << disk(0, 0, 0, INTERFACE_TYPE_SATA) << "pd1" << false << QByteArray()
                                           << "DoIdentifyDevicePd(0, 0xB0) - 3";
    // The numbers in the log line are the drive number, the port and the target, followed by the
    // step of the search that found the drive.
    QTest::newRow("SCSI miniport") << windows10({with(ataDrive(0, {"scsiMiniport"}), "scsi", scsi(3, 0, 1))})
                                   << nvidiaSata << "sm" << false << kAttributeIds << "AddDisk(0, 3, 1) - 5";
    Probe marvellSata = disk(0, 3, 1, INTERFACE_TYPE_SATA);
    marvellSata.marvell = true;
    QTest::newRow("SCSI miniport behind a Marvell controller")
        << windows10({with(ataDrive(0, {"scsiMiniport"}), "scsi", scsi(3, 0, 1))}) << marvellSata << "sm" << false
        << kAttributeIds << "AddDisk(0, 3, 1) - 5";
    // With -1 for the drive number and an unknown interface the search takes a different step, 8
    // instead of 5, but ends on the same miniport command type.
    QTest::newRow("SCSI miniport, no drive number")
        << windows10({with(ataDrive(-1, {"scsiMiniport"}), "scsi", scsi(3, 0, 2))})
        << disk(-1, 3, 2, INTERFACE_TYPE_UNKNOWN) << "sm" << false << kAttributeIds << "AddDisk(-1, 3, 2) - 8";
    // Port 0 with target 0 is a real address. A test for "not 0" in place of "not negative" would
    // lose this drive.
    Probe marvellPort0 = disk(0, 0, 0, INTERFACE_TYPE_SATA);
    marvellPort0.marvell = true;
    QTest::newRow("SCSI miniport on port 0, target 0")
        << windows10({with(ataDrive(0, {"scsiMiniport"}), "scsi", scsi(0, 0, 0))}) << marvellPort0 << "sm" << false
        << kAttributeIds << "AddDisk(0, 0, 0) - 5";
    // No controller flag is set here; the switch alone has to open the way to the miniport.
    QTest::newRow("SCSI miniport with the advanced search")
        << windows10({with(ataDrive(0, {"scsiMiniport"}), "scsi", scsi(3, 0, 1))})
        << disk(0, 3, 1, INTERFACE_TYPE_SATA, {"AdvancedDiskSearch"}) << "sm" << false << kAttributeIds
        << "AddDisk(0, 3, 1) - 5";
    QTest::newRow("SCSI miniport, no drive number, port 0, target 0")
        << windows10({with(ataDrive(-1, {"scsiMiniport"}), "scsi", scsi(0, 0, 0))})
        << disk(-1, 0, 0, INTERFACE_TYPE_UNKNOWN) << "sm" << false << kAttributeIds << "AddDisk(-1, 0, 0) - 8";
    // The same machine as the first row, probed as parallel ATA: the record comes out alike and
    // the log shows step 6.
    QTest::newRow("parallel ATA") << windows10({ataDrive(0, {"ataPassThrough"})}) << disk(0, 0, 0, INTERFACE_TYPE_PATA)
                                  << "pd1" << false << kAttributeIds << "AddDisk(0, 0, 0) - 6";
    // Three transports are offered because the work is split: the controller's own request
    // identifies the drive, and the other two can supply the S.M.A.R.T. data and thresholds.
    QTest::newRow("Silicon Image")
        << windows10({with(ataDrive(0, {"siliconImage", "predictFailure", "smartIoctl"}), "scsi", scsi(7, 0, 0))})
        << silicon << "si" << false << kAttributeIds << "AddDisk - Si";
    // The port entry carries the DOS device name. The probe asks for port 12, so success means
    // that the name was turned into the handle the identify went through.
    QTest::newRow("Silicon Image by its DOS name")
        << windows10({with(ataDrive(0, {"siliconImage", "predictFailure", "smartIoctl"}), "scsi", scsi(9, 0, 0))},
                     {QJsonObject{{"port", 9}, {"deviceName", "\\Device\\Scsi\\SI31121"}}})
        << siliconByName << "si" << false << kAttributeIds << "AddDisk - Si";

    // Types 3132 and 3513 each have a device name of their own, SI3132 and SI3513, while 3512
    // above shares the one of 3112.
    Probe silicon3132 = disk(0, 22, 0, INTERFACE_TYPE_SATA); // no such port: the DOS name
    silicon3132.siliconImageType = 3132;
    QTest::newRow("Silicon Image 3132 by its DOS name")
        << windows10({with(ataDrive(0, {"siliconImage", "predictFailure", "smartIoctl"}), "scsi", scsi(13, 0, 0))},
                     {QJsonObject{{"port", 13}, {"deviceName", "\\Device\\Scsi\\SI31321"}}})
        << silicon3132 << "si" << false << kAttributeIds << "AddDisk - Si";
    Probe silicon3513 = disk(0, 23, 0, INTERFACE_TYPE_SATA);
    silicon3513.siliconImageType = 3513;
    QTest::newRow("Silicon Image 3513 by its DOS name")
        << windows10({with(ataDrive(0, {"siliconImage", "predictFailure", "smartIoctl"}), "scsi", scsi(14, 0, 0))},
                     {QJsonObject{{"port", 14}, {"deviceName", "\\Device\\Scsi\\SI35131"}}})
        << silicon3513 << "si" << false << kAttributeIds << "AddDisk - Si";
    Probe siliconNotAnswering = disk(0, 7, 0, INTERFACE_TYPE_SATA);
    siliconNotAnswering.siliconImageType = 3112;
    // The controller type is set, but the drive does not answer its request. The search has to go
    // on to the physical drive instead of giving up.
    QTest::newRow("Silicon Image controller, drive answering as a physical drive")
        << windows10({ataDrive(0, {"ataPassThrough"})}) << siliconNotAnswering << "pd1" << false << kAttributeIds
        << "AddDisk(0, 7, 0) - 6";
    // A drive that spun down answers once the wake-up read reached it.
    QTest::newRow("sleeping drive, woken by the read")
        << windows10({with(ataDrive(0, {"ataPassThrough"}), "asleep", true)}) << disk(0, 0, 0, INTERFACE_TYPE_SATA)
        << "pd1" << false << kAttributeIds << "DoIdentifyDevicePd(0, 0xA0) - 2";
    // S.M.A.R.T. switched off: each path's switch-on command must reach
    // the drive as ENABLE OPERATIONS before the data can be read.
    QTest::newRow("S.M.A.R.T. off, ATA pass-through")
        << windows10({with(ataDrive(0, {"ataPassThrough"}), "smartEnabled", false)})
        << disk(0, 0, 0, INTERFACE_TYPE_SATA) << "pd1" << false << kAttributeIds << "GetSmartAttributePd(0) - 2A";
    // Offers no pass-through, so the switch-on has to travel by the S.M.A.R.T. request itself. The
    // log line with "2A" is that of the read after it.
    QTest::newRow("S.M.A.R.T. off, SMART IOCTL")
        << windows10({with(ataDrive(0, {"smartIoctl"}), "smartEnabled", false)}) << disk(0, 0, 0, INTERFACE_TYPE_SATA)
        << "pd1" << false << kAttributeIds << "GetSmartAttributePd(0) - 2A";
    // Here the log line is the same as with S.M.A.R.T. on; the proof is in the record, whose
    // attributes can be read after a successful switch-on and not before.
    QTest::newRow("S.M.A.R.T. off, SCSI miniport")
        << windows10({with(with(ataDrive(0, {"scsiMiniport"}), "scsi", scsi(3, 0, 1)), "smartEnabled", false)})
        << nvidiaSata << "sm" << false << kAttributeIds << "AddDisk(0, 3, 1) - 5";
    // One line per bridge protocol: the transport the drive speaks, the code expected in the
    // record, an enclosure id and the switch that lets the engine try the protocol.
    const struct {
        const char *name, *transport, *commandType;
        int vendor;
        unsigned product;
        const char *flag;
    } bridges[] = {
        {"S.M.A.R.T. off, USB SAT", "sat", "sa1", 0x174C, 0x55AA, "FlagUsbSat"},
        {"S.M.A.R.T. off, USB Sunplus", "sunplus", "sp1", 0x04FC, 0x0C25, "FlagUsbSunplus"},
        {"S.M.A.R.T. off, USB IO-DATA", "ioData", "io1", 0x04BB, 0x0201, "FlagUsbIoData"},
        {"S.M.A.R.T. off, USB Logitec", "logitec", "lo1", 0x0789, 0x0102, "FlagUsbLogitec"},
        {"S.M.A.R.T. off, USB Prolific", "prolific", "pr1", 0x067B, 0x2773, "FlagUsbProlific"},
        {"S.M.A.R.T. off, USB JMicron", "jmicron", "jm1", 0x152D, 0x2338, "FlagUsbJMicron"},
        {"S.M.A.R.T. off, USB Cypress", "cypress", "cy1", 0x04B4, 0x6830, "FlagUsbCypress"},
    };
    // The drive speaks the one protocol of its row, so a switch-on command built for another
    // bridge would not reach it and the attribute check would fail.
    for (const auto &b : bridges)
        QTest::newRow(b.name) << windows10({with(ataDrive(0, {b.transport}, "usb"), "smartEnabled", false)})
                              << usb(b.vendor, b.product, {b.flag}) << b.commandType << false << kAttributeIds
                              << "GetSmartAttributeSat - 2A";

    QTest::newRow("USB SAT") << windows10({ataDrive(0, {"sat"}, "usb")}) << usb(0x174C, 0x55AA, {"FlagUsbSat"}) << "sa1"
                             << false << kAttributeIds << "AddDisk - USB10";
    // The digit at the end of the code follows the device that answered: "sa1" for device 0, "sa2"
    // for device 1. The attributes have to be read from the same device.
    QTest::newRow("USB SAT device 1") << windows10({with(ataDrive(0, {"sat"}, "usb"), "ataDevice", 1)})
                                      << usb(0x174C, 0x55AA, {"FlagUsbSat"}) << "sa2" << false << kAttributeIds
                                      << "AddDisk - USB15";
    // The record shows "pr1", the same code as for a Prolific bridge, so here the log line is what
    // tells the two apart. Both switches are set; the row with one of them set comes further down.
    QTest::newRow("USB ASM1352R") << windows10({ataDrive(0, {"sat", "asm1352r"}, "usb")})
                                  << usb(0x174C, 0x1352, {"FlagUsbSat", "FlagUsbASM1352R"}) << "pr1" << false
                                  << kAttributeIds << "AddDisk - ASM1352R";
    QTest::newRow("USB Sunplus") << windows10({ataDrive(0, {"sunplus"}, "usb")}) << usb(0x04FC, 0x0C25, {"FlagUsbSunplus"})
                                 << "sp1" << false << kAttributeIds << "AddDisk - USB4";
    QTest::newRow("USB IO-DATA") << windows10({ataDrive(0, {"ioData"}, "usb")}) << usb(0x04BB, 0x0201, {"FlagUsbIoData"})
                                 << "io1" << false << kAttributeIds << "AddDisk - USB2";
    QTest::newRow("USB Logitec") << windows10({ataDrive(0, {"logitec"}, "usb")}) << usb(0x0789, 0x0102, {"FlagUsbLogitec"})
                                 << "lo1" << false << kAttributeIds << "AddDisk - USB14";
    // Shares the log line "USB14" with the Logitec row above, so in these two the code in the
    // record tells the bridges apart.
    QTest::newRow("USB Prolific") << windows10({ataDrive(0, {"prolific"}, "usb")})
                                  << usb(0x067B, 0x2773, {"FlagUsbProlific"}) << "pr1" << false << kAttributeIds
                                  << "AddDisk - USB14";
    QTest::newRow("USB JMicron") << windows10({ataDrive(0, {"jmicron"}, "usb")}) << usb(0x152D, 0x2338, {"FlagUsbJMicron"})
                                 << "jm1" << false << kAttributeIds << "AddDisk - USB0A";
    QTest::newRow("USB Cypress") << windows10({ataDrive(0, {"cypress"}, "usb")}) << usb(0x04B4, 0x6830, {"FlagUsbCypress"})
                                 << "cy1" << false << kAttributeIds << "AddDisk - USB6";
    // The command is plain SAT and the code is "sa1", but this vendor is handled at a step of its
    // own, USB8 instead of USB10. The Oxford row further down takes the same step.
    QTest::newRow("USB Initio (SAT)") << windows10({ataDrive(0, {"sat"}, "usb")}) << usb(0x13FD, 0x1340, {"FlagUsbSat"})
                                      << "sa1" << false << kAttributeIds << "AddDisk - USB8";

    // Vendor rules by product: only the listed product is refused.
    QTest::newRow("USB Logitec 0x00DA") << windows10({ataDrive(0, {"sat"}, "usb")}) << usb(0x0789, 0x00DA, {"FlagUsbSat"})
                                        << "sa1" << false << kAttributeIds << "AddDisk - USB10";
    // One above the refused product 0x0702. The drive and the switch are the same as in the
    // refusing row, so the product number alone makes the difference.
    QTest::newRow("USB 0x05E3/0x0703") << windows10({ataDrive(0, {"sat"}, "usb")}) << usb(0x05E3, 0x0703, {"FlagUsbSat"})
                                       << "sa1" << false << kAttributeIds << "AddDisk - USB10";
    // The drive answers both protocols and both switches are on, so the order of the attempts
    // decides. For product 0x0122 the JMicron command goes first.
    QTest::newRow("USB IO-DATA 0x0122: JMicron first")
        << windows10({ataDrive(0, {"jmicron", "ioData"}, "usb")}) << usb(0x04BB, 0x0122, {"FlagUsbJMicron", "FlagUsbIoData"})
        << "jm1" << false << kAttributeIds << "AddDisk - USB0A";
    // The same machine and switches with the next product number: now the vendor's own command is
    // used.
    QTest::newRow("USB IO-DATA 0x0123: its own command")
        << windows10({ataDrive(0, {"jmicron", "ioData"}, "usb")}) << usb(0x04BB, 0x0123, {"FlagUsbJMicron", "FlagUsbIoData"})
        << "io1" << false << kAttributeIds << "AddDisk - USB2";
    QTest::newRow("USB Oxford (SAT)") << windows10({ataDrive(0, {"sat"}, "usb")}) << usb(0x0928, 0x0008, {"FlagUsbSat"})
                                      << "sa1" << false << kAttributeIds << "AddDisk - USB8";
    // IEEE 1394 and unknown interfaces skip the USB vendor rules.
    Probe firewire = usb(0x0789, 0x00D9, {"FlagUsbSat"});
    // usb() sets the USB interface, so it is overwritten afterwards. The id 0x0789/0x00D9 is
    // refused on USB; finding the drive proves that the vendor rules were not consulted.
    firewire.interfaceType = INTERFACE_TYPE_IEEE1394;
    QTest::newRow("IEEE 1394 with a refused USB id") << windows10({ataDrive(0, {"sat"}, "usb")}) << firewire << "sa1"
                                                     << false << kAttributeIds << "AddDisk - USB10";
    Probe unknownInterface = usb(0x0789, 0x00D9, {"FlagUsbSat"});
    unknownInterface.interfaceType = 99;
    QTest::newRow("interface type out of range") << windows10({ataDrive(0, {"sat"}, "usb")}) << unknownInterface << "sa1"
                                                 << false << kAttributeIds << "AddDisk - USB10";
    // After the NVMe attempts have failed the search goes on to the bridge protocols, so a SATA
    // drive reported with the wrong interface is still found by SAT.
    QTest::newRow("NVMe interface that no NVMe transport answers")
        << windows10({ataDrive(0, {"sat"}, "usb")}) << disk(0, 0, 0, INTERFACE_TYPE_NVME, {"FlagUsbSat"}) << "sa1"
        << false << kAttributeIds << "AddDisk - USB10";
    // The usual way on Windows 10. The drive answers nothing else, so a success cannot come from a
    // later attempt.
    QTest::newRow("NVMe storage query") << windows10({nvmeDrive(1, {"nvmeStorageQuery"})})
                                        << disk(1, 0, 0, INTERFACE_TYPE_NVME) << "sq" << true << QByteArray()
                                        << "AddDiskNVMe - CMD_TYPE_NVME_STORAGE_QUERY";
    // The request goes to a SCSI port, so the drive gets an address, and the probe carries the
    // same port 4.
    QTest::newRow("NVMe miniport") << windows10({with(nvmeDrive(1, {"nvmeMiniport"}), "scsi", scsi(4, 0, 0))})
                                   << disk(1, 4, 0, INTERFACE_TYPE_NVME) << "ni" << true << QByteArray()
                                   << "AddDiskNVMe - CMD_TYPE_NVME_INTEL";
    QTest::newRow("NVMe behind Intel RST") << windows10({with(nvmeDrive(1, {"intelRst"}), "scsi", scsi(5, 0, 0))})
                                           << disk(1, 5, 0, INTERFACE_TYPE_NVME) << "nt" << true << QByteArray()
                                           << "AddDiskNVMe - CMD_TYPE_NVME_INTEL_RST";
    QTest::newRow("Samsung NVMe driver") << windows10({nvmeDrive(1, {"samsungNvme"})})
                                         << disk(1, 0, 0, INTERFACE_TYPE_NVME) << "ns" << true << QByteArray()
                                         << "AddDiskNVMe - CMD_TYPE_NVME_SAMSUNG";
    // The enclosure's vendor id is JMicron's, and the switch of its NVMe bridge has to be on; in
    // the unanswered rows the same enclosure with the switches clear is refused.
    QTest::newRow("USB NVMe JMicron") << windows10({nvmeDrive(0, {"jmicronNvme"}, "usb")})
                                      << usb(0x152D, 0x0583, {"FlagUsbNVMeJMicron"}) << "nj" << true << QByteArray()
                                      << "AddDiskNVMe - CMD_TYPE_NVME_JMICRON";
    // No switch is set. The last argument marks the drive as NVMe beforehand, and that alone has
    // to let the bridge be tried.
    QTest::newRow("USB NVMe ASMedia") << windows10({nvmeDrive(0, {"asmediaNvme"}, "usb")}) << usb(0x174C, 0x2362, {}, true)
                                      << "na" << true << QByteArray() << "AddDiskNVMe - CMD_TYPE_NVME_ASMEDIA";
    QTest::newRow("USB NVMe Realtek") << windows10({nvmeDrive(0, {"realtekNvme"}, "usb")})
                                      << usb(0x0BDA, 0x9210, {"FlagUsbNVMeRealtek"}) << "nr" << true << QByteArray()
                                      << "AddDiskNVMe - CMD_TYPE_NVME_REALTEK";

    // Each NVMe bridge of the chain only with its switch; the ASM1352R
    // identification only with its own.
    QTest::newRow("USB ASM1352R switch off") << windows10({ataDrive(0, {"sat", "asm1352r"}, "usb")})
                                             << usb(0x174C, 0x1352, {"FlagUsbSat"}) << "sa1" << false << kAttributeIds
                                             << "AddDisk - USB10";
    // The enclosure id is that of the ASMedia row, the bridge is JMicron's. The switch, not the
    // vendor, picks the protocol for such an enclosure.
    QTest::newRow("USB NVMe JMicron by the chain's switch") << windows10({nvmeDrive(0, {"jmicronNvme"}, "usb")})
                                                            << usb(0x174C, 0x2362, {"FlagUsbNVMeJMicron"}) << "nj"
                                                            << true << QByteArray() << "AddDiskNVMe - CMD_TYPE_NVME_JMICRON";
    QTest::newRow("USB NVMe ASMedia by the chain's switch") << windows10({nvmeDrive(0, {"asmediaNvme"}, "usb")})
                                                            << usb(0x174C, 0x2362, {"FlagUsbNVMeASMedia"}) << "na"
                                                            << true << QByteArray() << "AddDiskNVMe - CMD_TYPE_NVME_ASMEDIA";
    QTest::newRow("USB NVMe Realtek by the chain's switch") << windows10({nvmeDrive(0, {"realtekNvme"}, "usb")})
                                                            << usb(0x174C, 0x2362, {"FlagUsbNVMeRealtek"}) << "nr"
                                                            << true << QByteArray() << "AddDiskNVMe - CMD_TYPE_NVME_REALTEK";
    // The other way round: JMicron's vendor id with ASMedia's switch. The vendor rule must not end
    // the search before the bridges with a set switch have been tried.
    QTest::newRow("USB NVMe ASMedia in a JMicron enclosure") << windows10({nvmeDrive(0, {"asmediaNvme"}, "usb")})
                                                             << usb(0x152D, 0x0583, {"FlagUsbNVMeASMedia"}) << "na"
                                                             << true << QByteArray()
                                                             << "AddDiskNVMe - CMD_TYPE_NVME_ASMEDIA";
    // With the drive marked as NVMe and all switches clear, the bridges are tried in turn and the
    // one that answers gives the code. The Realtek row below repeats this for another bridge.
    QTest::newRow("USB NVMe JMicron taken for NVMe") << windows10({nvmeDrive(0, {"jmicronNvme"}, "usb")})
                                                     << usb(0x174C, 0x2362, {}, true) << "nj" << true << QByteArray()
                                                     << "AddDiskNVMe - CMD_TYPE_NVME_JMICRON";
    QTest::newRow("USB NVMe Realtek taken for NVMe") << windows10({nvmeDrive(0, {"realtekNvme"}, "usb")})
                                                     << usb(0x174C, 0x2362, {}, true) << "nr" << true << QByteArray()
                                                     << "AddDiskNVMe - CMD_TYPE_NVME_REALTEK";

    // The drive has no number and no transport of its own; the walk over port 6 is the one way to
    // it. The record gets the code "cs" and the same S.M.A.R.T. data as a directly attached drive.
    QTest::newRow("CSMI RAID member")
        << windows10({with(ataDrive(-1, {}), "csmi", QJsonObject{{"port", 6}, {"phy", 1}, {"raidSet", 0}})}, {csmiPort(6)})
        << port(Probe::Csmi, 6) << "cs" << false << kAttributeIds << "DoIdentifyDeviceCsmi";
    // An NVMe member is found by the same walk but asked through the Intel RST request. The log
    // line shows the drive number -1, the port and the PHY number 2.
    QTest::newRow("NVMe RAID member behind Intel RST")
        << windows10({with(nvmeDrive(-1, {"intelRst"}), "csmi", QJsonObject{{"port", 6}, {"phy", 2}, {"raidSet", 0}})},
                     {csmiPort(6)})
        << port(Probe::Csmi, 6) << "nt" << true << QByteArray() << "DoIdentifyDeviceNVMeIntelRst(-1, 6, 2)";
    QTest::newRow("CSMI RAID member, S.M.A.R.T. off")
        << windows10({with(with(ataDrive(-1, {}), "csmi", QJsonObject{{"port", 6}, {"phy", 1}, {"raidSet", 0}}),
                           "smartEnabled", false)},
                     {csmiPort(6)})
        << port(Probe::Csmi, 6) << "cs" << false << kAttributeIds << "DoIdentifyDeviceCsmi";
    // No log line is given, so the command type and the data in the record carry the proof. The
    // switch-on has to pass through the RAID controller like the read itself.
    QTest::newRow("MegaRAID disk, S.M.A.R.T. off")
        << windows10({with(with(ataDrive(-1, {}), "megaRaid", QJsonObject{{"port", 8}, {"deviceId", 3}}), "smartEnabled",
                           false)},
                     {QJsonObject{{"port", 8}, {"megaRaid", true}}})
        << port(Probe::MegaRaid, 8) << "mr" << false << kAttributeIds << QString();
    QTest::newRow("MegaRAID disk")
        << windows10({with(ataDrive(-1, {}), "megaRaid", QJsonObject{{"port", 8}, {"deviceId", 3}})},
                     {QJsonObject{{"port", 8}, {"megaRaid", true}}})
        << port(Probe::MegaRaid, 8) << "mr" << false << kAttributeIds << QString();
}

void TestEngineTransport::identifiesEveryPath()
{
    QFETCH(QJsonObject, machine);
    QFETCH(Probe, probe);
    QFETCH(QString, commandType);
    QFETCH(bool, nvme);
    QFETCH(QByteArray, attributes);
    QFETCH(QString, logLine);

    // Installed before the object is made: the check two lines below reads a version flag that has
    // been set without any call on the object.
    pelorintest::useMachine(machine);
    CAtaSmart ata;
    QVERIFY(ata.IsWindows10OrLater);
    // Type 1 makes a CSMI walk list each attached drive and not just RAID members. It is set for
    // all rows, although two of the three kinds do not walk a CSMI port.
    ata.CsmiType = 1;
    setSwitches(ata, probe.switches);

    // The log is shared by the whole run. Its size is noted before the call so that a line left by
    // an earlier row cannot satisfy this one.
    const qint64 from = logSize();
    const bool registered = run(ata, probe);
    const QStringList log = logSince(from);
    // Registration is checked first, with the whole log as the message, since the log shows which
    // attempts were made and where the search ended.
    QVERIFY2(registered, qPrintable(log.join(QLatin1Char('\n'))));
    if (!logLine.isEmpty())
        QVERIFY2(log.contains(logLine), qPrintable(log.join(QLatin1Char('\n'))));

    // Exactly one record: a drive that answers on several paths must not be listed once for each.
    QCOMPARE(ata.vars.size(), 1);
    const DriveSmartInfo &r = ata.vars.at(0);
    QCOMPARE(r.CommandTypeString, commandType);
    if (nvme) {
        QCOMPARE(r.Model, QStringLiteral("Kavro KN750 1TB"));
        QCOMPARE(r.SerialNumber, QStringLiteral("KN7502300456"));
        QCOMPARE(r.FirmwareRev, QStringLiteral("N2.1.0"));
        QCOMPARE(int(r.IsNvme), 1);
        QCOMPARE(r.VendorId, int(VendorFamily::NVMe));
        // The count is the number of fields the engine makes from the health log and does not
        // depend on the values in it; the all-zero log further down gives 15 too when it is
        // accepted.
        QCOMPARE(r.AttributeCount, 15);
        QCOMPARE(r.Temperature, 37);
        QCOMPARE(r.Life, 93);
        QCOMPARE(r.PowerOnHours, 1234);
        QCOMPARE(r.PowerOnCount, 42);
        QCOMPARE(r.HostWrites, 1000); // 2,097,152 units of 512,000 bytes
        QCOMPARE(r.MajorVersion, QStringLiteral("NVM Express 1.4"));
        // The JMicron bridge returns the first 512 bytes of the block only;
        // the feature bytes lie beyond.
        const bool shortBlock = commandType == QLatin1String("nj");
        // The TRIM bit is in byte 520 and the write-cache bit in byte 525, past the end of a
        // 512-byte reply, so on this bridge both have to read as absent.
        QCOMPARE(int(r.IsTrimSupported), shortBlock ? 0 : 1);
        QCOMPARE(int(r.IsVolatileWriteCachePresent), shortBlock ? 0 : 1);
        const bool onUsb = commandType == QLatin1String("nj") || commandType == QLatin1String("na")
                           || commandType == QLatin1String("nr");
        // The bridges keep the USB interface they were found on, although the drive behind them is
        // NVMe and the record says so in its other fields.
        QCOMPARE(r.InterfaceType, onUsb ? int(INTERFACE_TYPE_USB) : int(INTERFACE_TYPE_NVME));
        // The rest compares ATA blocks, which an NVMe record does not have.
        return;
    }

    QCOMPARE(r.Model, QStringLiteral("Kavro KS600 512GB"));
    QCOMPARE(r.SerialNumber, QStringLiteral("KV2301000123"));
    QCOMPARE(r.FirmwareRev, QStringLiteral("K1.0.3"));
    // The byte array is both the expected count and the expected ids. With the empty one the count
    // has to be 0 and the data marked as not correct.
    QCOMPARE(r.AttributeCount, attributes.size());
    QCOMPARE(int(r.IsSmartCorrect), attributes.isEmpty() ? 0 : 1);
    // The bytes pass through an unsigned type first: where char is signed, 0xC2 would become -62
    // and not match the id 194.
    for (int i = 0; i < attributes.size(); ++i)
        QCOMPARE(int(r.Attribute[i].Id), int(uint8_t(attributes[i])));
    if (!attributes.isEmpty()) {
        QCOMPARE(int(r.IsThresholdCorrect), 1);
        QCOMPARE(int(r.Threshold[0].Id), 0x05);
        QCOMPARE(int(r.Threshold[0].ThresholdValue), 10);
        // The raw 1234 of attribute 0x09 and the 33 of 0xC2 show that the table was also
        // interpreted and not merely copied.
        QCOMPARE(r.PowerOnRawValue, 1234);
        QCOMPARE(r.Temperature, 33);
        // Whole blocks are compared, so a path that shifts the data by a header or cuts it short
        // fails here even if the first attributes look right.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(r.SmartReadData), 512), smartBlock());
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(r.SmartReadThreshold), 512), thresholdBlock());
    }
    // Built from the record's own texts, which have just been checked, so the block has to equal
    // the one ataDrive() put into the machine.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(r.IdentifyData), 512),
             ataIdentify(r.Model, r.SerialNumber, r.FirmwareRev));
}

void TestEngineTransport::unansweredDeviceIsNotListed_data()
{
    QTest::addColumn<QJsonObject>("machine");
    QTest::addColumn<Probe>("probe");
    // The last line of the call shows how far the search went before it gave up. An empty text
    // skips that check.
    QTest::addColumn<QString>("lastLine");

    QTest::newRow("SATA drive without a transport") << windows10({ataDrive(0, {})}) << disk(0, 0, 0, INTERFACE_TYPE_SATA)
                                                    << "DoIdentifyDeviceScsi(0, 0) - 4";
    // The machine is empty and number 4 is asked for. The search ends at the same step as for a
    // drive that exists but answers nothing.
    QTest::newRow("no such drive") << windows10({}) << disk(4, 0, 0, INTERFACE_TYPE_SATA)
                                   << "DoIdentifyDeviceScsi(0, 0) - 4";
    // The drive number has no SCSI address: the NVMe port requests must
    // not fall back to port 0, where another drive answers them.
    QTest::newRow("no address, NVMe drive on port 0")
        << windows10({with(nvmeDrive(0, {"intelRst", "nvmeMiniport"}), "scsi", scsi(0, 0, 0))})
        << disk(4, 0, 0, INTERFACE_TYPE_NVME) << "FlagUsbSat=0";
    // The controller flag makes the search look at the SCSI address, which is what has to be
    // refused here. Without the flag the row could pass for another reason.
    Probe noTarget = disk(0, 3, -1, INTERFACE_TYPE_SATA);
    noTarget.marvell = true;
    // The port would take -1 for target 255.
    QTest::newRow("SATA drive without a SCSI target")
        << windows10({with(ataDrive(0, {"scsiMiniport"}), "scsi", scsi(3, 0, 255))}) << noTarget
        << "DoIdentifyDeviceScsi(3, -1) - 4";
    // The drive sits on port 0 and would answer there, so a missing port that was treated as 0
    // would list it.
    Probe noPort = disk(0, -1, 0, INTERFACE_TYPE_SATA);
    noPort.marvell = true;
    QTest::newRow("SATA drive without a SCSI port")
        << windows10({with(ataDrive(0, {"scsiMiniport"}), "scsi", scsi(0, 0, 0))}) << noPort
        << "DoIdentifyDeviceScsi(-1, 0) - 4";
    // Both ways to address the drive are missing. This is the counterpart of the row that finds a
    // drive without a number on port 0, and the log shows step 7 where that one gets to 8.
    QTest::newRow("no drive number, no SCSI port")
        << windows10({with(ataDrive(-1, {"scsiMiniport"}), "scsi", scsi(0, 0, 0))})
        << disk(-1, -1, 0, INTERFACE_TYPE_UNKNOWN) << "DoIdentifyDeviceScsi(-1, 0) - 7";
    // The switch is on and a SAT drive is there, but without a drive number there is nothing to
    // open; the log ends with the opening line.
    QTest::newRow("USB without a drive number") << windows10({ataDrive(0, {"sat"}, "usb")})
                                                << disk(-1, 0, 0, INTERFACE_TYPE_USB, {"FlagUsbSat"}) << "GetDiskInfo";
    // The drive would answer SAT. With the switch clear it must not be asked, and the log ends
    // with the line that reports the clear switch.
    QTest::newRow("USB with every switch clear") << windows10({ataDrive(0, {"sat"}, "usb")})
                                                 << usb(0x174C, 0x55AA, {}) << "FlagUsbSat=0";
    // Three bridges would answer. None may be tried without its switch, since the drive was not
    // marked as NVMe either.
    QTest::newRow("USB NVMe bridges with their switches clear")
        << windows10({nvmeDrive(0, {"jmicronNvme", "asmediaNvme", "realtekNvme"}, "usb")}) << usb(0x174C, 0x2362, {})
        << "FlagUsbSat=0";
    QTest::newRow("Realtek enclosure with its switch clear") << windows10({nvmeDrive(0, {"realtekNvme"}, "usb")})
                                                             << usb(0x0BDA, 0x9210, {}) << "FlagUsbSat=0";
    // A JMicron enclosure is refused by its own vendor rule, so its last line differs from that of
    // the other enclosures with clear switches.
    QTest::newRow("JMicron enclosure with the NVMe switches clear")
        << windows10({nvmeDrive(0, {"jmicronNvme", "asmediaNvme"}, "usb")}) << usb(0x152D, 0x0583, {}) << "FALSE - USB0";
    // The drive answers SAT and the switch is on, so the refusal comes from the vendor and product
    // alone. The next row does the same for the second refused id.
    QTest::newRow("USB enclosure Logitec 0x00D9")
        << windows10({ataDrive(0, {"sat"}, "usb")}) << usb(0x0789, 0x00D9, {"FlagUsbSat"})
        << "FALSE: usbVendorId == USB_VENDOR_LOGITEC && productId == 0x00D9";
    QTest::newRow("USB enclosure 0x05E3/0x0702") << windows10({ataDrive(0, {"sat"}, "usb")})
                                                 << usb(0x05E3, 0x0702, {"FlagUsbSat"})
                                                 << "FALSE: usbVendorId == 0x05E3 && productId == 0x0702";
    // The enclosure has JMicron's id, but the bridge inside speaks another protocol. With both SAT
    // and JMicron allowed no answer comes, and the vendor rule ends the search.
    QTest::newRow("JMicron enclosure, bridge not answering")
        << windows10({ataDrive(0, {"sunplus"}, "usb")}) << usb(0x152D, 0x2338, {"FlagUsbSat", "FlagUsbJMicron"})
        << "FALSE - USB0";
    // The walk succeeds without a drive, so its result is true and the expected last line is left
    // empty.
    QTest::newRow("CSMI port without drives") << windows10({}, {csmiPort(6)}) << port(Probe::Csmi, 6) << "";
}

void TestEngineTransport::unansweredDeviceIsNotListed()
{
    QFETCH(QJsonObject, machine);
    QFETCH(Probe, probe);
    QFETCH(QString, lastLine);

    pelorintest::useMachine(machine);
    CAtaSmart ata;
    ata.CsmiType = 1;
    setSwitches(ata, probe.switches);
    // The list is not empty at the start, so a refusal that removed or overwrote an earlier record
    // would be noticed, not just one that added a record.
    ata.vars.append(sentinelRecord());

    const qint64 from = logSize();
    const bool listed = run(ata, probe);
    QCOMPARE(listed, probe.kind == Probe::Csmi); // a walk that found nothing still walked
    QCOMPARE(ata.vars.size(), 1);
    // The size alone would not show a record that was replaced, so the model and the number of the
    // listed drive are compared as well.
    QCOMPARE(ata.vars.at(0).Model, sentinelRecord().Model);
    QCOMPARE(ata.vars.at(0).PhysicalDriveId, 9);
    if (!lastLine.isEmpty()) {
        QStringList log = logSince(from);
        // A null QString compares equal to an empty one, so this drops blank lines; a blank one at
        // the end would otherwise be taken for the last message.
        log.removeAll(QString());
        QCOMPARE(log.last(), lastLine);
    }
}

void TestEngineTransport::smartSwitchedOnAfterAFailedFirstRead_data()
{
    // The rows differ in whether the driver takes pass-through. The lines have to appear in this
    // order, with others allowed in between.
    QTest::addColumn<QJsonArray>("transports");
    QTest::addColumn<QStringList>("lines");
    // A drive with S.M.A.R.T. switched off reads no attributes: the
    // registration switches it on, by ATA pass-through where the driver
    // takes it and by the system's S.M.A.R.T. request otherwise, and reads
    // again.
    QTest::newRow("system request")
        << QJsonArray{"smartIoctl"}
        << QStringList{"GetSmartAttributePd(0) - 1", "SendAtaCommandPd - SMART_CONTROL_STATUS",
                       "GetSmartAttributePd(0) - 2"};
    // With both transports offered the switch-on has to prefer pass-through, which the suffix in
    // the middle line shows.
    QTest::newRow("pass-through")
        << QJsonArray{"ataPassThrough", "smartIoctl"}
        << QStringList{"GetSmartAttributePd(0) - 1", "SendAtaCommandPd - SMART_CONTROL_STATUS (ATA_PASS_THROUGH)",
                       "GetSmartAttributePd(0) - 2"};
}

void TestEngineTransport::smartSwitchedOnAfterAFailedFirstRead()
{
    QFETCH(QJsonArray, transports);
    QFETCH(QStringList, lines);
    QJsonObject drive = ataDrive(0, transports);
    // With no S.M.A.R.T. data the drive cannot satisfy the first read or the second, so the log
    // runs through the whole sequence: read 1, switch-on, read 2.
    drive.remove(QStringLiteral("smartData"));
    pelorintest::useMachine(windows10({drive}));
    CAtaSmart ata;
    // Allows S.M.A.R.T. commands by pass-through. It is set for both rows, so the first one shows
    // what happens when the driver does not take them.
    ata.SetAtaPassThroughSmart(1);

    const qint64 from = logSize();
    QVERIFY(run(ata, disk(0, 0, 0, INTERFACE_TYPE_SATA)));
    const QStringList log = logSince(from);
    QString missing;
    // The missing line is put before the log in the message, so a failure names the step that did
    // not happen.
    QVERIFY2(enumtest::inOrder(log, lines, &missing), qPrintable(missing + QLatin1String(" in\n") + log.join('\n')));
    QCOMPARE(ata.vars.size(), 1);
    // The drive is listed all the same: failing to read S.M.A.R.T. data marks the data as not
    // correct but does not refuse the drive.
    QCOMPARE(ata.vars.at(0).IsSmartCorrect, 0);
}

void TestEngineTransport::csmiDriveSeenAgainAsPhysicalDrive_data()
{
    QTest::addColumn<int>("csmiType");
    QTest::addColumn<QString>("commandType");
    // The first record comes from the RAID walk, the second probe finds the same drive directly.
    // The type decides whether the later and more direct way wins.
    QTest::newRow("CsmiType 1: the physical drive replaces it") << 1 << "pd1";
    QTest::newRow("CsmiType 2: the RAID record stays") << 2 << "cs";
}

void TestEngineTransport::csmiDriveSeenAgainAsPhysicalDrive()
{
    QFETCH(int, csmiType);
    QFETCH(QString, commandType);

    // One drive with two ways to it: number 0 by pass-through and PHY 0 behind the RAID port.
    // Model and serial are the same both times, which is how the duplicate is recognised.
    pelorintest::useMachine(windows10(
        {with(ataDrive(0, {"ataPassThrough"}), "csmi", QJsonObject{{"port", 6}, {"phy", 0}, {"raidSet", 0}})},
        {csmiPort(6)}));
    CAtaSmart ata;
    ata.CsmiType = csmiType;
    QVERIFY(ata.AddDiskCsmi(6));
    QCOMPARE(ata.vars.size(), 1);
    // A drive found by the walk has no Windows drive number yet; the second probe is what brings
    // it.
    QCOMPARE(ata.vars.at(0).PhysicalDriveId, -1);
    QCOMPARE(ata.vars.at(0).CommandTypeString, QStringLiteral("cs"));

    const bool registered = ata.GetDiskInfo(0, 0, 0, INTERFACE_TYPE_SATA, COMMAND_TYPE_UNKNOWN, 0, 0, 0, 0, FALSE,
                                            FALSE, QString(), FALSE, FALSE);
    // True means that the new record was taken. With type 2 the call returns false because the
    // RAID record was kept.
    QCOMPARE(registered, csmiType == 1);
    QCOMPARE(ata.vars.size(), 1);
    // Number 0 is expected in both cases. When the RAID record stays it takes over the drive
    // number of the refused probe, so the return value alone does not show that the list was left
    // unchanged.
    QCOMPARE(ata.vars.at(0).PhysicalDriveId, 0);
    QCOMPARE(ata.vars.at(0).CommandTypeString, commandType);
}

// Two registrations that meet the same model or the same serial: only a
// record with both the same is the same drive.
void TestEngineTransport::sameModelOrSerialSeenTwice_data()
{
    QTest::addColumn<QJsonObject>("machine");
    // The calls run one after another on the same object. What they return is not looked at; the
    // list at the end is the result.
    QTest::addColumn<QList<EngineCall>>("calls");
    QTest::addColumn<QStringList>("listed"); // drive number, code, model, serial

    // Picks the interface by the number: 4 and up are NVMe on the machines below, smaller ones
    // SATA. The number is captured by value because the call runs long after this function has
    // returned.
    const auto drive = [](int number) {
        return EngineCall([number](CAtaSmart &a) {
            return bool(a.GetDiskInfo(number, 0, 0, number >= 4 ? INTERFACE_TYPE_NVME : INTERFACE_TYPE_SATA,
                                      COMMAND_TYPE_UNKNOWN, 0, 0, 0, 0, FALSE, FALSE, QString(), FALSE, FALSE));
        });
    };
    const EngineCall csmiWalk([](CAtaSmart &a) { return bool(a.AddDiskCsmi(6)); });
    const EngineCall megaRaidWalk([](CAtaSmart &a) { return bool(a.AddDiskMegaRAID(8)); });
    // Stands in for the WMI scan having found the drive: a WMI model text equal to the model marks
    // the last record as confirmed. It has to follow the call that adds the record, as it changes
    // the last entry.
    const EngineCall seenByWmi([](CAtaSmart &a) {
        a.vars.last().ModelWmi = a.vars.last().Model;
        return true;
    });
    // Changes the plain texts and builds the identify block from the same ones, so the two sources
    // of the drive's identity agree.
    const auto ata = [](int number, const char *model, const char *serial) {
        QJsonObject d = ataDrive(number, {"ataPassThrough"});
        d.insert(QStringLiteral("model"), QLatin1String(model));
        d.insert(QStringLiteral("serial"), QLatin1String(serial));
        d.insert(QStringLiteral("identify"), hex(ataIdentify(QLatin1String(model), QLatin1String(serial), "K1.0.3")));
        return d;
    };
    const auto nvme = [](int number, const char *model, const char *serial) {
        QJsonObject d = nvmeDrive(number, {"nvmeStorageQuery"});
        d.insert(QStringLiteral("model"), QLatin1String(model));
        d.insert(QStringLiteral("serial"), QLatin1String(serial));
        return d;
    };

    // The same model twice is ordinary in one machine; the serial alone has to keep the two apart.
    QTest::newRow("NVMe, one model, two serials")
        << windows10({nvme(4, "Kavro KN750 1TB", "KN750A"), nvme(5, "Kavro KN750 1TB", "KN750B")})
        << QList<EngineCall>{drive(4), drive(5)}
        << QStringList{"4 sq Kavro KN750 1TB KN750A", "5 sq Kavro KN750 1TB KN750B"};
    QTest::newRow("NVMe, two models, one serial")
        << windows10({nvme(4, "Kavro KN750 1TB", "KN750A"), nvme(5, "Kavro KN750 2TB", "KN750A")})
        << QList<EngineCall>{drive(4), drive(5)}
        << QStringList{"4 sq Kavro KN750 1TB KN750A", "5 sq Kavro KN750 2TB KN750A"};
    // For NVMe the first record stays and the second is refused. The ATA rows below behave the
    // other way round as long as WMI has not confirmed the first.
    QTest::newRow("NVMe, one model and serial: the second refused")
        << windows10({nvme(4, "Kavro KN750 1TB", "KN750A"), nvme(5, "Kavro KN750 1TB", "KN750A")})
        << QList<EngineCall>{drive(4), drive(5)} << QStringList{"4 sq Kavro KN750 1TB KN750A"};
    QTest::newRow("ATA, one model, two serials")
        << windows10({ata(0, "Kavro KS600 512GB", "KV0001"), ata(1, "Kavro KS600 512GB", "KV0002")})
        << QList<EngineCall>{drive(0), drive(1)}
        << QStringList{"0 pd1 Kavro KS600 512GB KV0001", "1 pd1 Kavro KS600 512GB KV0002"};
    // The counterpart with equal serials: the model differs, so both drives stay, each under its
    // own number.
    QTest::newRow("ATA, two models, one serial")
        << windows10({ata(0, "Kavro KS600 512GB", "KV0001"), ata(1, "Kavro KS600 1TB", "KV0001")})
        << QList<EngineCall>{drive(0), drive(1)}
        << QStringList{"0 pd1 Kavro KS600 512GB KV0001", "1 pd1 Kavro KS600 1TB KV0001"};
    // A record that WMI has not confirmed gives way to the later one of the
    // same drive; one that WMI confirmed stays.
    QTest::newRow("ATA, one model and serial: the later record replaces it")
        << windows10({ata(0, "Kavro KS600 512GB", "KV0001"), ata(1, "Kavro KS600 512GB", "KV0001")})
        << QList<EngineCall>{drive(0), drive(1)} << QStringList{"1 pd1 Kavro KS600 512GB KV0001"};
    // One step more than in the row above, the confirmation between the two probes, turns the
    // outcome around: drive 0 stays and drive 1 is refused.
    QTest::newRow("ATA, one model and serial, the first seen by WMI: the second refused")
        << windows10({ata(0, "Kavro KS600 512GB", "KV0001"), ata(1, "Kavro KS600 512GB", "KV0001")})
        << QList<EngineCall>{drive(0), seenByWmi, drive(1)} << QStringList{"0 pd1 Kavro KS600 512GB KV0001"};
    // Without a drive number there is no number to find again.
    const EngineCall port3([](CAtaSmart &a) {
        // -1 in the drive number and an unknown interface: the drive is addressed by its SCSI port
        // alone.
        return bool(a.GetDiskInfo(-1, 3, 0, INTERFACE_TYPE_UNKNOWN, COMMAND_TYPE_UNKNOWN, 0, 0, 0, 0, FALSE, FALSE,
                                  QString(), FALSE, FALSE));
    });
    const EngineCall port4([](CAtaSmart &a) {
        return bool(a.GetDiskInfo(-1, 4, 0, INTERFACE_TYPE_UNKNOWN, COMMAND_TYPE_UNKNOWN, 0, 0, 0, 0, FALSE, FALSE,
                                  QString(), FALSE, FALSE));
    });
    // Both records carry -1. If that counted as a drive number, the second would be refused as
    // already listed; the serials show that they are two drives.
    QTest::newRow("two drives without a drive number")
        << windows10({with(with(ata(-1, "Kavro KS600 512GB", "KV0001"), "transports", QJsonArray{"scsiMiniport"}), "scsi",
                           scsi(3, 0, 0)),
                      with(with(ata(-1, "Kavro KS600 512GB", "KV0002"), "transports", QJsonArray{"scsiMiniport"}), "scsi",
                           scsi(4, 0, 0))})
        << QList<EngineCall>{port3, port4}
        << QStringList{"-1 sm Kavro KS600 512GB KV0001", "-1 sm Kavro KS600 512GB KV0002"};
    // The physical drive found again behind a RAID port.
    const QJsonObject csmiMember =
        with(ataDrive(0, {"ataPassThrough"}), "csmi", QJsonObject{{"port", 6}, {"phy", 0}, {"raidSet", 0}});
    // The walk comes second and its record replaces the unconfirmed one, so the number 0 is gone
    // and -1 with "cs" is left.
    QTest::newRow("found again through a CSMI walk")
        << windows10({csmiMember}, {csmiPort(6)}) << QList<EngineCall>{drive(0), csmiWalk}
        << QStringList{"-1 cs Kavro KS600 512GB KV2301000123"};
    // With the WMI confirmation the physical drive is kept and the walk adds nothing.
    QTest::newRow("found again through a CSMI walk, seen by WMI")
        << windows10({csmiMember}, {csmiPort(6)}) << QList<EngineCall>{drive(0), seenByWmi, csmiWalk}
        << QStringList{"0 pd1 Kavro KS600 512GB KV2301000123"};
    const QJsonObject megaRaidMember =
        with(ataDrive(0, {"ataPassThrough"}), "megaRaid", QJsonObject{{"port", 8}, {"deviceId", 3}});
    // The same rule for the RAID controller: an unconfirmed record gives way to the one the later
    // walk makes, here with the code "mr".
    QTest::newRow("found again through a MegaRAID walk")
        << windows10({megaRaidMember}, {QJsonObject{{"port", 8}, {"megaRaid", true}}})
        << QList<EngineCall>{drive(0), megaRaidWalk} << QStringList{"-1 mr Kavro KS600 512GB KV2301000123"};
}

void TestEngineTransport::sameModelOrSerialSeenTwice()
{
    QFETCH(QJsonObject, machine);
    QFETCH(QList<EngineCall>, calls);
    pelorintest::useMachine(machine);
    CAtaSmart ata;
    ata.CsmiType = 1;
    for (const EngineCall &call : calls)
        call(ata);
    QStringList listed;
    // The four texts form one line per record, so a wrong order, number or path shows in one
    // comparison. The last three are filled in by a single arg() call, which does not expand a
    // percent sign inside them.
    for (const DriveSmartInfo &r : ata.vars)
        listed << QStringLiteral("%1 %2 %3 %4").arg(r.PhysicalDriveId).arg(r.CommandTypeString, r.Model, r.SerialNumber);
    QTEST(listed, "listed");
}

void TestEngineTransport::fullListRefusesTheNextDrive_data()
{
    // "registered" is the result of the call. "refusedAtOnce" tells the two refusals apart,
    // because both return false and leave the list as it was.
    QTest::addColumn<bool>("nvme");
    QTest::addColumn<int>("listed"); // records before the probe
    QTest::addColumn<bool>("registered");
    QTest::addColumn<bool>("refusedAtOnce"); // "GetDiskInfo - FALSE0", no command sent
    for (bool nvme : {false, true}) {
        const char *kind = nvme ? "NVMe" : "ATA";
        // One place is left, so the drive is taken and the list reaches its limit of 80.
        QTest::addRow("%s, 79 listed", kind) << nvme << CAtaSmart::MaxDrives - 1 << true << false;
        // At 80 the call still goes ahead: commands are sent to the drive, and it is turned away
        // when the record is to be added.
        QTest::addRow("%s, 80 listed: refused by the registration", kind) << nvme << CAtaSmart::MaxDrives << false << false;
        // Above the limit the refusal comes at the start. The two places differ by one, which is
        // why 80 and 81 need rows of their own.
        QTest::addRow("%s, 81 listed: refused at once", kind) << nvme << CAtaSmart::MaxDrives + 1 << false << true;
    }
}

void TestEngineTransport::fullListRefusesTheNextDrive()
{
    QFETCH(bool, nvme);
    QFETCH(int, listed);
    QFETCH(bool, registered);
    QFETCH(bool, refusedAtOnce);
    // The drive has number 0, which none of the fillers uses, so a refusal cannot come from the
    // rule about numbers already listed.
    pelorintest::useMachine(windows10({nvme ? nvmeDrive(0, {"nvmeStorageQuery"}) : ataDrive(0, {"ataPassThrough"})}));
    CAtaSmart ata;
    for (int i = 0; i < listed; ++i) {
        DriveSmartInfo r = sentinelRecord();
        // Each filler gets its own serial and a number from 100 up, so the duplicate rules see
        // different drives and the size of the list is the one reason to refuse.
        r.SerialNumber += QString::number(i);
        r.PhysicalDriveId = 100 + i;
        ata.vars.append(r);
    }
    // Noted after the fillers are in place, so that the log covers the probe alone.
    const qint64 from = logSize();
    QCOMPARE(bool(ata.GetDiskInfo(0, 0, 0, nvme ? INTERFACE_TYPE_NVME : INTERFACE_TYPE_SATA, COMMAND_TYPE_UNKNOWN, 0, 0,
                                  0, 0, FALSE, FALSE, QString(), FALSE, FALSE)),
             registered);
    QCOMPARE(ata.vars.size(), registered ? listed + 1 : listed);
    QCOMPARE(logSince(from).contains(QStringLiteral("GetDiskInfo - FALSE0")), refusedAtOnce);
    // The early refusal must not touch the drive. In the other rows at least one command has to
    // have reached it, also when it is refused afterwards.
    QCOMPARE(sim::sentCommands(0).isEmpty(), refusedAtOnce);
}

void TestEngineTransport::listedDriveNumberIsNotProbedAgain()
{
    pelorintest::useMachine(windows10({ataDrive(0, {"ataPassThrough"})}));
    CAtaSmart ata;
    // The first call has to succeed, or the refusal below would say nothing about repeated
    // numbers.
    QVERIFY(ata.GetDiskInfo(0, 0, 0, INTERFACE_TYPE_SATA, COMMAND_TYPE_UNKNOWN, 0, 0, 0, 0, FALSE, FALSE, QString(),
                            FALSE, FALSE));
    const qint64 from = logSize();
    // Same arguments, opposite result: number 0 is in the list now.
    QVERIFY(!ata.GetDiskInfo(0, 0, 0, INTERFACE_TYPE_SATA, COMMAND_TYPE_UNKNOWN, 0, 0, 0, 0, FALSE, FALSE, QString(),
                             FALSE, FALSE));
    const QStringList log = logSince(from);
    QVERIFY(log.contains(QStringLiteral("GetDiskInfo - FALSE1")));
    // Refused before the drive is asked. A rule that compared model and serial would first have to
    // identify the drive again.
    QVERIFY(log.filter(QStringLiteral("DoIdentifyDevice")).isEmpty());
    QCOMPARE(ata.vars.size(), 1);
}

void TestEngineTransport::deviceTextsAreLoggedAsTheyAre()
{
    pelorintest::useMachine(windows10({}));
    CAtaSmart ata;
    // The text contains %1, %13 and %2, which QString::arg() would take for places to fill in. A
    // log line built by chained arg() calls would come out garbled.
    const QString pnp = QStringLiteral("USBSTOR\\DISK&VEN_%1&PROD_%13%2\\0&0");
    const qint64 from = logSize();
    // The machine has no drives, so the call cannot succeed and its result is not checked; the
    // line that lists its arguments is what counts.
    ata.GetDiskInfo(3, 0, 0, INTERFACE_TYPE_USB, COMMAND_TYPE_UNKNOWN, 0x1234, 0x5678, 0, 0, FALSE, FALSE, pnp, TRUE,
                    FALSE);
    const QStringList log = logSince(from);
    QVERIFY(!log.isEmpty());
    // The ids are logged in decimal: 0x1234 is 4660 and 0x5678 is 22136. The device text has to
    // stand between the fixed parts exactly as it was passed.
    QCOMPARE(log.first(), QStringLiteral("physicalDriveId = 3 scsiPort = 0, scsiTargetId = 0, interfaceType = 3, "
                                         "commandType = 0, usbVendorId = 4660, usbProductId = 22136, scsiBus = 0,"
                                         "siliconImageType = 0, FlagNvidiaController = 0, FlagMarvellController = 0, "
                                         "pnpDeviceId = ")
                              + pnp + QStringLiteral(", flagNVMe = 1, flagUasp = 0"));
}

void TestEngineTransport::rstCapacityUsesTheSelectedLbaFormat()
{
    // Two LBA formats, the second (4 KiB blocks) selected: the capacity is
    // counted in the selected format's blocks.
    const QByteArray ns = sim::NvmeIdentifyNamespace()
                              .size(244190646, 9)
                              .byteAt(25, 1)  // two formats
                              .byteAt(26, 1)  // format 1 in use
                              .byteAt(134, 12) // format 1: 2^12-byte blocks
                              .bytes();
    QJsonObject member = with(nvmeDrive(-1, {"intelRst"}), "csmi", QJsonObject{{"port", 6}, {"phy", 2}, {"raidSet", 0}});
    // The namespace block goes in beside the controller block; the capacity is computed from it
    // and not from the drive's "sectors" entry.
    member.insert(QStringLiteral("nvmeNamespace"), hex(ns));
    pelorintest::useMachine(windows10({member}, {csmiPort(6)}));
    CAtaSmart ata;
    ata.CsmiType = 1;
    QVERIFY(ata.AddDiskCsmi(6));
    QCOMPARE(ata.vars.size(), 1);
    // 244,190,646 blocks of 4,096 bytes make 1,000,204,886,016 bytes, which is 1,000,204 in units
    // of a million. With the first format's 512-byte blocks the result would be 125,025.
    QCOMPARE(ata.vars.at(0).TotalDiskSize, DWORD(1000204)); // 1,000,204,886,016 bytes
}

void TestEngineTransport::siliconImageDriveOfAScanReadsWmiFailurePrediction()
{
    // The drive answers the Silicon Image identify only: no predict-failure
    // request, no SMART requests. Its S.M.A.R.T. data can come from WMI
    // failure prediction alone, which needs the scan's COM apartment; the
    // WMI disk-drive scan, the one stage that knows the controller, runs
    // inside it.
    QJsonObject machine = windows10({with(ataDrive(0, {"siliconImage"}), "scsi", scsi(7, 0, 0))});
    // The controller entry names its devices, and that link is how the scan learns that drive 0
    // sits behind a Silicon Image controller.
    machine.insert(QStringLiteral("wmi"),
                   QJsonObject{{"Win32_SCSIController",
                                QJsonArray{QJsonObject{{"Name", "Silicon Image SiI 3112"},
                                                       {"DeviceID", "PCI\\VEN_1095&DEV_3112&SUBSYS_61121095&REV_02\\4&1&0&00E4"},
                                                       {"devices", QJsonArray{QJsonObject{{"drive", 0}}}}}}}});
    pelorintest::useMachine(machine);
    CAtaSmart ata;
    const qint64 from = logSize();
    // Runs the whole scan instead of a single probe, because the COM apartment and the WMI stage
    // exist within it.
    ata.Init(true, false, false, false, false);
    const QStringList log = logSince(from);

    QCOMPARE(ata.vars.size(), 1);
    const DriveSmartInfo &r = ata.vars.at(0);
    QCOMPARE(r.CommandTypeString, QStringLiteral("si"));
    // Correct data with the expected attributes can have come from WMI alone here, since the drive
    // answers none of the S.M.A.R.T. requests.
    QCOMPARE(int(r.IsSmartCorrect), 1);
    QCOMPARE(r.AttributeCount, kAttributeIds.size());
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(r.SmartReadData), 512), smartBlock());
    const int registered = log.indexOf(QStringLiteral("AddDisk - Si"));
    // Checked first because indexOf() gives -1 for a missing line, and -1 would pass the
    // comparison below.
    QVERIFY2(registered >= 0, qPrintable(log.join(QLatin1Char('\n'))));
    // Registration has to come before COM is shut down. If the closing line were missing its index
    // would be -1 and the check would fail as well.
    QVERIFY(registered < log.indexOf(QStringLiteral("OK:CoUninitialize()")));
}

void TestEngineTransport::csmiMembersOnly_data()
{
    QTest::addColumn<int>("csmiType");
    QTest::addColumn<QStringList>("serials");
    // The port holds the same two drives both times; the type alone decides whether the one
    // outside the set is listed.
    QTest::newRow("CsmiType 1: every attached drive") << 1 << QStringList{"KVMEMBER0001", "KVLOOSE00002"};
    QTest::newRow("CsmiType 2: RAID members only") << 2 << QStringList{"KVMEMBER0001"};
}

// A port with a RAID member on PHY 0 and a drive outside any set on PHY 1.
void TestEngineTransport::csmiMembersOnly()
{
    QFETCH(int, csmiType);
    QFETCH(QStringList, serials);
    // A member is known by byte 2 of its SAS address; the loose drive's
    // address has the member's byte 2 at byte 1.
    QJsonObject member = with(ataDrive(-1, {}), "csmi",
                              QJsonObject{{"port", 6}, {"phy", 0}, {"raidSet", 0}, {"sasAddress", "500a0b0c0d0e0f01"}});
    // The walk reports this serial although the identify block was built with another, so the
    // plain entry is what reaches the record.
    member.insert(QStringLiteral("serial"), QStringLiteral("KVMEMBER0001"));
    QJsonObject loose =
        with(ataDrive(-1, {}), "csmi", QJsonObject{{"port", 6}, {"phy", 1}, {"sasAddress", "500b0a0c0d0e0f02"}});
    // This drive has no "raidSet" entry. Its address 50 0b 0a has the member's 0b one place too
    // early, so a comparison at the wrong byte would take it for a member.
    loose.insert(QStringLiteral("serial"), QStringLiteral("KVLOOSE00002"));
    pelorintest::useMachine(windows10({member, loose}, {csmiPort(6)}));
    CAtaSmart ata;
    ata.CsmiType = csmiType;
    QVERIFY(ata.AddDiskCsmi(6));
    QStringList found;
    for (const DriveSmartInfo &r : ata.vars)
        found << r.SerialNumber;
    // The order counts as well: PHY 0 comes before PHY 1.
    QCOMPARE(found, serials);
}

void TestEngineTransport::nvmeHealthLogPath_data()
{
    // The storageQueries column lists each query sent, in order, so it shows attempts that failed
    // as well as the path that supplied the data.
    QTest::addColumn<QJsonObject>("machine");
    QTest::addColumn<Probe>("probe");
    QTest::addColumn<QString>("commandType");
    QTest::addColumn<int>("temperature");
    QTest::addColumn<int>("hours");
    QTest::addColumn<QStringList>("storageQueries"); // data type, value, sub-value of each query, in hex
    QTest::addColumn<int>("attributes");

    // Three little-endian 32-bit numbers each: the data type (1 for identify, 2 for a log page),
    // the value, and the sub-value, which names the namespace of the health log.
    const QString identify = QStringLiteral("01000000" "01000000" "00000000");
    const QString log = QStringLiteral("02000000" "02000000" "00000000");
    const QString logAll = QStringLiteral("02000000" "02000000" "ffffffff");
    // The plain case: one identify, one log request, and the values of nvmeHealth() in the record.
    QTest::newRow("storage query") << windows10({nvmeDrive(1, {"nvmeStorageQuery"})})
                                   << disk(1, 0, 0, INTERFACE_TYPE_NVME) << "sq" << 37 << 1234
                                   << QStringList{identify, log} << 15;
    // The drive refuses the log for namespace 0, so a second request with ffffffff has to follow.
    // The identify is not repeated.
    QTest::newRow("storage query, global namespace only: asked again")
        << windows10({with(nvmeDrive(1, {"nvmeStorageQuery"}), "globalHealthLogOnly", true)})
        << disk(1, 0, 0, INTERFACE_TYPE_NVME) << "sq" << 37 << 1234 << QStringList{identify, log, logAll} << 15;
    // The miniport's log request asks for one dword (count field 0): only
    // the warning and the temperature come back.
    QTest::newRow("Samsung driver without the log: the miniport's")
        << windows10({with(with(nvmeDrive(1, {"samsungNvme", "nvmeMiniport"}), "scsi", scsi(4, 0, 0)),
                           "samsungNvmeLog", false)})
        << disk(1, 4, 0, INTERFACE_TYPE_NVME) << "ns" << 37 << 0 << QStringList{identify} << 15;
    // The drive would answer the storage query, but this Windows version does not have it, so none
    // may be sent and the Intel RST path supplies the same data.
    QTest::newRow("Windows 8.1: no storage query")
        << windows81({with(nvmeDrive(1, {"nvmeStorageQuery", "intelRst"}), "scsi", scsi(5, 0, 0))})
        << disk(1, 5, 0, INTERFACE_TYPE_NVME) << "nt" << 37 << 1234 << QStringList() << 15;
    // An all-zero health log: the Intel RST and storage-query reads take
    // it as it is, the miniport and bridge reads do not.
    const QString zeros = hex(QByteArray(512, '\0'));
    // Taken as it is, the zero log gives 0 hours and 15 attributes. Its temperature of 0 kelvin is
    // not a reading, so the field holds -1000.
    QTest::newRow("Intel RST, all-zero log")
        << windows10({with(with(nvmeDrive(1, {"intelRst"}), "scsi", scsi(5, 0, 0)), "nvmeHealth", zeros)})
        << disk(1, 5, 0, INTERFACE_TYPE_NVME) << "nt" << -1000 << 0 << QStringList{identify} << 15;
    // Here the zero log was fetched by a storage query, which is why a second query shows in the
    // list; the record looks like the one above.
    QTest::newRow("storage query, all-zero log")
        << windows10({with(nvmeDrive(1, {"nvmeStorageQuery"}), "nvmeHealth", zeros)})
        << disk(1, 0, 0, INTERFACE_TYPE_NVME) << "sq" << -1000 << 0 << QStringList{identify, log} << 15;
    // The zero log is thrown away, so there are no attributes and the hours stay at -1. That is a
    // different statement from the 0 hours of the two rows above.
    QTest::newRow("NVMe miniport, all-zero log")
        << windows10({with(with(nvmeDrive(1, {"nvmeMiniport"}), "scsi", scsi(4, 0, 0)), "nvmeHealth", zeros)})
        << disk(1, 4, 0, INTERFACE_TYPE_NVME) << "ni" << -1000 << -1 << QStringList{identify} << 0;
    QTest::newRow("Samsung driver, all-zero log")
        << windows10({with(nvmeDrive(1, {"samsungNvme"}), "nvmeHealth", zeros)}) << disk(1, 0, 0, INTERFACE_TYPE_NVME)
        << "ns" << -1000 << -1 << QStringList{identify} << 0;
}

void TestEngineTransport::nvmeHealthLogPath()
{
    QFETCH(QJsonObject, machine);
    QFETCH(Probe, probe);
    QFETCH(QStringList, storageQueries);

    pelorintest::useMachine(machine);
    CAtaSmart ata;
    // The drive is registered in each row, also where the health log is rejected: listing depends
    // on the identify data.
    QVERIFY(run(ata, probe));
    QCOMPARE(ata.vars.size(), 1);
    const DriveSmartInfo &r = ata.vars.at(0);
    QTEST(r.CommandTypeString, "commandType");
    QTEST(r.Temperature, "temperature");
    QTEST(r.PowerOnHours, "hours");
    QTEST(r.AttributeCount, "attributes");
    QStringList queries;
    // Each row gives its drive the number 1. Requests of other kinds are skipped, and bytes 12 to
    // 23 of a query hold the three numbers that the expected texts spell out.
    for (const sim::SentCommand &c : sim::sentCommands(1))
        if (c.request == "STORAGE_QUERY")
            queries << QString::fromLatin1(c.block.mid(12, 12).toHex());
    QCOMPARE(queries, storageQueries);
}

// What the Identify Controller block gives the record: the version text and
// the two feature bits, each from its own bit.
void TestEngineTransport::nvmeIdentifyFields_data()
{
    // The block is replaced as a whole, so each row controls all of its bytes. The two flags are
    // expected as false wherever the row does not set their bits.
    QTest::addColumn<QByteArray>("identify");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("trim");
    QTest::addColumn<bool>("writeCache");

    using Id = sim::NvmeIdentifyController;
    // A major version of 0 gives the combined text for the early versions whatever the minor is;
    // the next row repeats it with a minor of 2.
    QTest::newRow("version field 0") << Id().version(0, 0).bytes() << "NVM Express 1.0/1.1" << false << false;
    QTest::newRow("version field 0 with a minor") << Id().version(0, 2).bytes() << "NVM Express 1.0/1.1" << false
                                                  << false;
    QTest::newRow("1.0") << Id().version(1, 0).bytes() << "NVM Express 1.0" << false << false;
    QTest::newRow("1.4") << Id().version(1, 4).bytes() << "NVM Express 1.4" << false << false;
    QTest::newRow("2.0") << Id().version(2, 0).bytes() << "NVM Express 2.0" << false << false;
    // The major number is wider than a byte: cut to 8 bits, 256 would become 0 and turn into the
    // text for early versions.
    QTest::newRow("major above 255") << Id().version(256, 1).bytes() << "NVM Express 256.1" << false << false;
    // Byte 520 holds the optional commands, and bit 2 (0x04) is dataset management. The next row
    // sets the other seven bits, 0xFB, and has to give false.
    QTest::newRow("dataset management") << Id().version(1, 4).byteAt(520, 0x04).bytes() << "NVM Express 1.4" << true
                                        << false;
    QTest::newRow("other optional commands") << Id().version(1, 4).byteAt(520, 0xFB).bytes() << "NVM Express 1.4"
                                             << false << false;
    // In byte 525 bit 0 tells that a volatile write cache is present. 0xFE in the next row sets
    // all the others, so a test for "not 0" would fail there.
    QTest::newRow("volatile write cache") << Id().version(1, 4).byteAt(525, 0x01).bytes() << "NVM Express 1.4" << false
                                          << true;
    QTest::newRow("other cache bits") << Id().version(1, 4).byteAt(525, 0xFE).bytes() << "NVM Express 1.4" << false
                                      << false;
}

void TestEngineTransport::nvmeIdentifyFields()
{
    QFETCH(QByteArray, identify);
    pelorintest::useMachine(windows10({with(nvmeDrive(1, {"nvmeStorageQuery"}), "nvmeIdentify", hex(identify))}));
    CAtaSmart ata;
    QVERIFY(run(ata, disk(1, 0, 0, INTERFACE_TYPE_NVME)));
    QCOMPARE(ata.vars.size(), 1);
    const DriveSmartInfo &r = ata.vars.at(0);
    // The replaced block has no model text, so this also shows that the drive's plain entries are
    // still merged into the reply.
    QCOMPARE(r.Model, QStringLiteral("Kavro KN750 1TB"));
    QTEST(r.MajorVersion, "version");
    QTEST(bool(r.IsTrimSupported), "trim");
    QTEST(bool(r.IsVolatileWriteCachePresent), "writeCache");
}

// The transport routines one by one: what they answer, and the last
// request and command block the drive received ("" when none reached it).
void TestEngineTransport::commandBlocks_data()
{
    // A row calls one routine directly, without the search around it. The last command is compared
    // from its start, so a row gives as many leading bytes as it wants to fix and no more.
    QTest::addColumn<QJsonObject>("machine");
    QTest::addColumn<EngineCall>("call");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("lastCommand"); // request name and the block's leading bytes in hex
    QTest::addColumn<QString>("logLine");

    // Static because the calls run after this function has returned, and because a lambda can use
    // it without capturing it. The rows share it, so a row that examines its contents fills it
    // first.
    static BYTE buffer[4096];
    const QJsonObject sataMachine = windows10({ataDrive(0, {"ataPassThrough", "smartIoctl"})});
    const QJsonObject usbMachine = windows10({ataDrive(0, {"sat", "cypress"}, "usb")});

    // The data area takes 512 bytes, so one more has to be refused before anything is sent; the
    // empty command text demands that.
    QTest::newRow("ATA pass-through of 513 bytes: nothing sent")
        << sataMachine << EngineCall([](CAtaSmart &) { return CAtaSmart::SendAtaCommandPd(0, 0xA0, 0xEC, 0, 0, buffer, 513); })
        << false << "" << "";
    // The bytes are the ATA registers in order: feature D0, count 01, LBA 01 4F C2, device A0,
    // command B0. The 5 passed as the parameter shows up nowhere.
    QTest::newRow("ATA pass-through S.M.A.R.T.: count 1, LBA 1, 4F, C2 whatever the count asked")
        << sataMachine << EngineCall([](CAtaSmart &) { return CAtaSmart::SendAtaCommandPd(0, 0xA0, 0xB0, 0xD0, 5, buffer, 512); })
        << true << "ATA_PASS_THROUGH d001014fc2a0b000" << "";
    // A null buffer with length 0 is a valid call: S.M.A.R.T. switch-on (D8) moves no data, and
    // the command still has to reach the drive.
    QTest::newRow("ATA pass-through without data")
        << sataMachine << EngineCall([](CAtaSmart &) { return CAtaSmart::SendAtaCommandPd(0, 0xA0, 0xB0, 0xD8, 0, nullptr, 0); })
        << true << "ATA_PASS_THROUGH d801014fc2a0b000" << "";

    QJsonObject nameless = ataDrive(0, {"ataPassThrough", "smartIoctl"});
    // Taken out together with the model in the identify block; if it stayed, the simulated drive
    // would still report a model.
    nameless.remove(QStringLiteral("model"));
    nameless.insert(QStringLiteral("identify"),
                    hex(sim::AtaIdentify::sataDrive(QString(), "KV0001", "K1.0", kSectors, true).modelBytes(QByteArray()).bytes()));
    // The pass-through answer arrives but has no model, which counts as no answer. The last
    // command is therefore the S.M.A.R.T. request, and its result is accepted although the model
    // is blank there too.
    QTest::newRow("identify without a model over ATA pass-through: the SMART IOCTL is asked")
        << windows10({nameless}) << EngineCall([](CAtaSmart &a) { return a.DoIdentifyDevicePd(0, 0xA0, buffer); })
        << true << "SMART_RCV_DRIVE_DATA 000101" << "SendAtaCommandPd - IDENTIFY_DEVICE";
    // A full reply is a 16-byte header and 512 bytes of data, 528 together. With one byte less the
    // block is incomplete and must not be used.
    QTest::newRow("SMART IOCTL reply of 527 bytes")
        << windows10({with(ataDrive(0, {"smartIoctl"}), "replyBytes", QJsonObject{{"SMART_RCV_DRIVE_DATA", 527}})})
        << EngineCall([](CAtaSmart &a) { return a.DoIdentifyDevicePd(0, 0xA0, buffer); })
        << false << "SMART_RCV_DRIVE_DATA" << "SendAtaCommandPd - IDENTIFY_DEVICE";

    // The texts go as well as the identify data, or the simulated drive would write them into the
    // zeros and the block would no longer be empty.
    QJsonObject blank = ataDrive(0, {"sat"}, "usb");
    for (const char *key : {"model", "serial", "firmware"})
        blank.remove(QLatin1String(key));
    blank.insert(QStringLiteral("identify"), hex(QByteArray(512, '\0')));
    // A bridge may report success and hand back nothing. The routine adds up the bytes, and a sum
    // of 0 turns the success into a failure; the command itself was sent.
    QTest::newRow("bridge identify of 512 zero bytes")
        << windows10({blank}) << EngineCall([](CAtaSmart &) { return CAtaSmart::DoIdentifyDeviceSat(0, 0xA0, buffer, CMD_TYPE_SAT); })
        << false << "SCSI_PASS_THROUGH a1080e0001000000a0ec" << "count=0";
    // A type without a command layout must be refused before a block is built, so nothing reaches
    // the drive. Type 3 in the next row is the same case below the valid types.
    QTest::newRow("bridge identify with command type 12")
        << usbMachine << EngineCall([](CAtaSmart &) { return CAtaSmart::DoIdentifyDeviceSat(0, 0xA0, buffer, 12); })
        << false << "" << "COMMAND_TYPE_UNKNOWN";
    QTest::newRow("bridge identify with command type 3")
        << usbMachine << EngineCall([](CAtaSmart &) { return CAtaSmart::DoIdentifyDeviceSat(0, 0xA0, buffer, 3); })
        << false << "" << "COMMAND_TYPE_UNKNOWN";
    // The highest type the routine accepts. Its second byte is 1c where SAT has 08, and the
    // identify command at the end is the same.
    QTest::newRow("bridge identify with command type 11")
        << windows10({ataDrive(0, {"sat", "asm1352r"}, "usb")})
        << EngineCall([](CAtaSmart &) { return CAtaSmart::DoIdentifyDeviceSat(0, 0xA0, buffer, CMD_TYPE_SAT_ASM1352R); })
        << true << "SCSI_PASS_THROUGH a11c0e0001000000a0ec" << "";
    // The request goes out but the reply is cut short, so the data is refused. The log text is
    // compared letter for letter and has to be written as the engine spells it.
    QTest::newRow("bridge identify, reply of 591 bytes")
        << windows10({with(ataDrive(0, {"sat"}, "usb"), "replyBytes", QJsonObject{{"SCSI_PASS_THROUGH", 591}})})
        << EngineCall([](CAtaSmart &) { return CAtaSmart::DoIdentifyDeviceSat(0, 0xA0, buffer, CMD_TYPE_SAT); })
        << false << "SCSI_PASS_THROUGH a1080e" << "bRet == FALSE || dwReturned != length / Error Coce: 0";
    // Bytes are summed as whole numbers: two bytes of 0x80 are data.
    QJsonObject twoBytes = blank;
    QByteArray sparse(512, '\0');
    // The cast is needed because 0x80 does not fit a signed char. The two bytes add up to 256,
    // which an 8-bit sum would turn into 0 and take for an empty block.
    sparse[100] = char(0x80);
    sparse[101] = char(0x80);
    twoBytes.insert(QStringLiteral("identify"), hex(sparse));
    QTest::newRow("bridge identify whose bytes sum to 256")
        << windows10({twoBytes}) << EngineCall([](CAtaSmart &) { return CAtaSmart::DoIdentifyDeviceSat(0, 0xA0, buffer, CMD_TYPE_SAT); })
        << true << "SCSI_PASS_THROUGH a1080e0001000000a0ec" << "";
    // The three bridge routines each check the type themselves, so each has rows for one value
    // below and one above the valid range.
    QTest::newRow("bridge S.M.A.R.T. switch-on with command type 3")
        << usbMachine << EngineCall([](CAtaSmart &) { return CAtaSmart::ControlSmartStatusSat(0, 0xA0, 0xD8, 3); })
        << false << "" << "";
    QTest::newRow("bridge S.M.A.R.T. switch-on with command type 12")
        << usbMachine << EngineCall([](CAtaSmart &) { return CAtaSmart::ControlSmartStatusSat(0, 0xA0, 0xD8, 12); })
        << false << "" << "";
    // The type is captured by value for the later call, and the record is local to it, so no row
    // sees what another one read.
    const auto bridgeData = [](int commandType) {
        return EngineCall([commandType](CAtaSmart &) {
            DriveSmartInfo r;
            r.CommandType = commandType;
            return CAtaSmart::GetSmartAttributeSat(0, 0xA0, &r);
        });
    };
    QTest::newRow("bridge S.M.A.R.T. data with command type 3") << usbMachine << bridgeData(3) << false << "" << "";
    // The lowest valid type, next to the refused 3. The d0 in the block is the feature that reads
    // the data.
    QTest::newRow("bridge S.M.A.R.T. data with command type 4") << usbMachine << bridgeData(CMD_TYPE_SAT) << true
                                                                << "SCSI_PASS_THROUGH a1080ed00101" << "";
    QTest::newRow("bridge S.M.A.R.T. data with command type 12") << usbMachine << bridgeData(12) << false << "" << "";
    // Bytes count from 0: 24 24 00 be 00. Byte 4 is 0 for a command without data and 1 in the next
    // row, where a block is read.
    QTest::newRow("Cypress S.M.A.R.T. switch-on: byte 4 is 0")
        << usbMachine << EngineCall([](CAtaSmart &) { return CAtaSmart::ControlSmartStatusSat(0, 0xA0, 0xD8, CMD_TYPE_CYPRESS); })
        << true << "SCSI_PASS_THROUGH 242400be0000d800004fc2a0b0000000" << "";
    // Differs from the switch-on in two bytes: the 01 at byte 4 and the feature, d0 instead of d8.
    QTest::newRow("Cypress S.M.A.R.T. data: byte 4 is 1")
        << usbMachine << EngineCall([](CAtaSmart &) {
               DriveSmartInfo r;
               r.CommandType = CMD_TYPE_CYPRESS;
               return CAtaSmart::GetSmartAttributeSat(0, 0xA0, &r);
           })
        << true << "SCSI_PASS_THROUGH 242400be0100d000004fc2a0b0000000" << "";
    // The vendor command starts with a1, which a SAT bridge knows too, so it can succeed without
    // an NVMe drive. The answer has to be recognised as no identify data and refused.
    QTest::newRow("JMicron NVMe identify on a SAT bridge: its own block comes back")
        << windows10({ataDrive(0, {"sat"}, "usb")})
        << EngineCall([](CAtaSmart &) { return CAtaSmart::DoIdentifyDeviceNVMeJMicron(0, 0, 0, buffer); })
        << false << "SCSI_PASS_THROUGH a182000002" << "";

    const QJsonObject miniportMachine = windows10({with(ataDrive(0, {"scsiMiniport"}), "scsi", scsi(3, 0, 1))});
    // The identify and the threshold block through the miniport count only
    // when their first byte is not 0; the data block is not tested.
    const auto miniportDrive = [](const QByteArray &identify, const QByteArray &data, const QByteArray &limits) {
        // The three blocks are given by the row, so each can start with a chosen byte while the
        // other two stay valid.
        QJsonObject d = with(ataDrive(0, {"scsiMiniport"}), "scsi", scsi(3, 0, 1));
        d.insert(QStringLiteral("identify"), hex(identify));
        d.insert(QStringLiteral("smartData"), hex(data));
        d.insert(QStringLiteral("smartThresholds"), hex(limits));
        return windows10({d});
    };
    // Identify words are little-endian: 0x0100 puts 0 in the first byte and 1 in the second,
    // 0x0001 the reverse. Both words differ from 0, so only the byte test tells them apart.
    const auto identifyWord0 = [](quint16 w) {
        return sim::AtaIdentify::sataDrive("Kavro KS600 512GB", "KV2301000123", "K1.0.3", kSectors, true).word(0, w).bytes();
    };
    // The pairs differ in the first byte alone and hold a real limit for attribute 0x05, so a
    // refusal cannot come from an empty table.
    const QByteArray limitsRevision0 = sim::SmartThresholds().byteAt(0, 0).threshold(0x05, 10).bytes();
    const QByteArray limitsRevision1 = sim::SmartThresholds().byteAt(0, 1).threshold(0x05, 10).bytes();
    const QByteArray dataRevision0 = sim::SmartData().byteAt(0, 0).attribute(0x05, 100, 100, 0).bytes();
    QTest::newRow("SCSIDISK identify whose first byte is 0")
        << miniportDrive(identifyWord0(0x0100), smartBlock(), thresholdBlock())
        << EngineCall([](CAtaSmart &) { return CAtaSmart::DoIdentifyDeviceScsi(3, 1, buffer); }) << false << "SCSIDISK"
        << "";
    QTest::newRow("SCSIDISK identify whose first byte is 1")
        << miniportDrive(identifyWord0(0x0001), smartBlock(), thresholdBlock())
        << EngineCall([](CAtaSmart &) { return CAtaSmart::DoIdentifyDeviceScsi(3, 1, buffer); }) << true << "SCSIDISK"
        << "";
    QTest::newRow("SCSIDISK thresholds whose first byte is 0")
        << miniportDrive(identifyWord0(0x0040), smartBlock(), limitsRevision0) << EngineCall([](CAtaSmart &) {
               DriveSmartInfo r;
               // Read first on purpose: thresholds are matched to the attributes already in the
               // record, and a record without any would give them nothing to match.
               CAtaSmart::GetSmartAttributeScsi(3, 1, &r); // the attributes the thresholds line up with
               return CAtaSmart::GetSmartThresholdScsi(3, 1, &r);
           })
        << false << "SCSIDISK d101014fc2" << "";
    QTest::newRow("SCSIDISK thresholds whose first byte is 1")
        << miniportDrive(identifyWord0(0x0040), smartBlock(), limitsRevision1) << EngineCall([](CAtaSmart &) {
               DriveSmartInfo r;
               CAtaSmart::GetSmartAttributeScsi(3, 1, &r); // the attributes the thresholds line up with
               return CAtaSmart::GetSmartThresholdScsi(3, 1, &r);
           })
        << true << "SCSIDISK d101014fc2" << "";
    // The data block is accepted with a first byte of 0, where the identify and the thresholds are
    // not.
    QTest::newRow("SCSIDISK data whose first byte is 0")
        << miniportDrive(identifyWord0(0x0040), dataRevision0, thresholdBlock()) << EngineCall([](CAtaSmart &) {
               DriveSmartInfo r;
               return CAtaSmart::GetSmartAttributeScsi(3, 1, &r);
           })
        << true << "SCSIDISK d001014fc2" << "";
    // The feature d9 is passed through unchanged with the same count and LBA bytes as a read; the
    // row below does the same for d8.
    QTest::newRow("SCSIDISK switch-off")
        << miniportMachine << EngineCall([](CAtaSmart &) { return CAtaSmart::ControlSmartStatusScsi(3, 1, 0xD9); })
        << true << "SCSIDISK d901014fc2" << "";
    QTest::newRow("SCSIDISK switch-on")
        << miniportMachine << EngineCall([](CAtaSmart &) { return CAtaSmart::ControlSmartStatusScsi(3, 1, 0xD8); })
        << true << "SCSIDISK d801014fc2" << "";

    // Switched off by the disable request only for the feature D9: the
    // data read after it is refused.
    QTest::newRow("SCSIDISK switch-off, then a data read")
        << miniportMachine << EngineCall([](CAtaSmart &) {
               DriveSmartInfo r;
               // The second call runs only if the first succeeded, and the expected last command
               // is the data read. The result is true when the switch-off worked and the read was
               // then refused.
               return CAtaSmart::ControlSmartStatusScsi(3, 1, 0xD9) && !CAtaSmart::GetSmartAttributeScsi(3, 1, &r);
           })
        << true << "SCSIDISK d001014fc2" << "";
    QTest::newRow("SCSIDISK feature DA, then a data read")
        << miniportMachine << EngineCall([](CAtaSmart &) {
               DriveSmartInfo r;
               // DA succeeds too but switches nothing off, so the read after it has to work.
               // Together with the row above this ties the effect to D9.
               return CAtaSmart::ControlSmartStatusScsi(3, 1, 0xDA) && CAtaSmart::GetSmartAttributeScsi(3, 1, &r);
           })
        << true << "SCSIDISK d001014fc2" << "";
    // The drive has the number 0 so that commandBlocks() finds its commands, but no transport of
    // its own: what reaches it has come through the CSMI port.
    const QJsonObject csmiMachine = windows10(
        {with(ataDrive(0, {}), "csmi", QJsonObject{{"port", 6}, {"phy", 0}, {"raidSet", 0}})}, {csmiPort(6)});
    const auto csmiIoctl = [](UINT code) {
        return EngineCall([code](CAtaSmart &) {
            static BYTE request[sizeof(IOCTL_HEADER) + sizeof(CSMI_SAS_DRIVER_INFO)];
            // The buffer is static and used again by later rows, so what an earlier request left
            // in it is cleared first.
            std::memset(request, 0, sizeof(request));
            // Opened inside the call because the machine is installed just before it runs; when
            // the row is built the port does not exist yet. It is closed before the result is
            // returned.
            HANDLE port = CAtaSmart::GetIoCtrlHandleScsi(6);
            const bool ok = CAtaSmart::CsmiIoctl(port, code, request, sizeof(request));
            CloseHandle(port);
            return ok;
        });
    };
    // Lies outside the control codes the routine knows, so it returns false by itself and the
    // drive sees nothing.
    QTest::newRow("CSMI control code 2") << csmiMachine << csmiIoctl(2) << false << "" << "";
    QJsonObject deniedPort = csmiPort(6);
    QJsonObject deniedCsmi = deniedPort.value(QStringLiteral("csmi")).toObject();
    // Error 5 is Windows' "access denied". The nested object is a copy, so it is put back into the
    // port entry afterwards.
    deniedCsmi.insert(QStringLiteral("error"), 5);
    deniedPort.insert(QStringLiteral("csmi"), deniedCsmi);
    QTest::newRow("CSMI request refused with access denied: taken as answered")
        << windows10({}, {deniedPort}) << csmiIoctl(CC_CSMI_SAS_GET_DRIVER_INFO) << true << "" << "";
    // Further unknown codes, spread between and beyond the accepted ones, to catch a range check
    // in place of a test for each code.
    for (const UINT code : {3u, 9u, 12u, 19u, 21u, 24u, 26u})
        QTest::addRow("CSMI control code %u", code) << csmiMachine << csmiIoctl(code) << false << "" << "";
    // The first three are answered by the port from what it knows about its drives, so nothing is
    // sent on. The pass-through request alone reaches the drive and leaves a "CSMI" line.
    for (const UINT code : {UINT(CC_CSMI_SAS_GET_RAID_INFO), UINT(CC_CSMI_SAS_GET_RAID_CONFIG),
                            UINT(CC_CSMI_SAS_GET_PHY_INFO), UINT(CC_CSMI_SAS_STP_PASSTHRU)})
        QTest::addRow("CSMI control code %u", code)
            << csmiMachine << csmiIoctl(code) << true << (code == CC_CSMI_SAS_STP_PASSTHRU ? "CSMI" : "") << "";
    // Only "invalid function", "not supported" and "no such device" mean
    // the driver did not answer.
    for (const int error : {1, 2, 49, 50, 51, 54, 55, 56}) {
        QJsonObject port = csmiPort(6);
        QJsonObject csmi = port.value(QStringLiteral("csmi")).toObject();
        csmi.insert(QStringLiteral("error"), error);
        port.insert(QStringLiteral("csmi"), csmi);
        // 1, 50 and 55 are the three errors that count. The others in the list are their
        // neighbours, so a range check would be caught; those count as answered.
        const bool refused = error == 1 || error == 50 || error == 55;
        QTest::addRow("CSMI request failing with error %d", error)
            << windows10({}, {port}) << csmiIoctl(CC_CSMI_SAS_GET_DRIVER_INFO) << !refused << "" << "";
    }
    // The frame starts with 27 for a register FIS from the host and 80 for the command bit; then
    // come command b0, feature d0 and the LBA bytes 00 4f c2, and device a0.
    QTest::newRow("CSMI S.M.A.R.T. read: 4F C2 in the register FIS")
        << csmiMachine << EngineCall([](CAtaSmart &) {
               BYTE phy[64] = {};
               return CAtaSmart::SendAtaCommandCsmi(6, phy, 0xB0, 0xD0, 0, buffer, 512);
           })
        << true << "CSMI 2780b0d0004fc2a0" << "";

    // SET FEATURES carries no data: the caller's buffer is left alone.
    QTest::newRow("CSMI SET FEATURES: nothing copied")
        << csmiMachine << EngineCall([](CAtaSmart &) {
               BYTE phy[64] = {};
               // The fill value shows whether anything was copied. The first and the last byte are
               // checked, so a copy that started at either end is noticed.
               std::memset(buffer, 0xAA, 512);
               const bool ok = CAtaSmart::SendAtaCommandCsmi(6, phy, 0xEF, 0x02, 0, buffer, 512);
               return ok && buffer[0] == 0xAA && buffer[511] == 0xAA;
           })
        << true << "CSMI 2780ef02" << "";
    QTest::newRow("CSMI IDENTIFY: the data copied")
        << csmiMachine << EngineCall([](CAtaSmart &) {
               BYTE phy[64] = {};
               std::memset(buffer, 0xAA, 512);
               const bool ok = CAtaSmart::SendAtaCommandCsmi(6, phy, 0xEC, 0, 0, buffer, 512);
               // Byte 54 is where the model text starts in identify data, and a letter there
               // cannot be 0xAA, so a changed byte means that the block has arrived.
               return ok && buffer[54] != 0xAA;
           })
        << true << "CSMI 2780ec00" << "";
    // The 12-byte SAT command for an identify: ec is the command and 01 the sector count. The rows
    // expect it to reach the drive unchanged.
    const QByteArray identifyCdb = QByteArray::fromHex("a1080e000100000000ec0000");
    // The bytes are captured by copy, since the pointer passed to the routine must still be valid
    // when the call runs after this function has ended.
    const auto megaRaidIdentify = [identifyCdb]() {
        return EngineCall([identifyCdb](CAtaSmart &) {
            return CAtaSmart::SendPassThroughCommandMegaRAID(8, 3, buffer, 512,
                                                             reinterpret_cast<const BYTE *>(identifyCdb.constData()), 12);
        });
    };
    // Drive number 0 makes the commands visible to sentTo(0), while the empty transports list
    // leaves the RAID controller as the one way in.
    const QJsonObject megaRaidDisk = with(ataDrive(0, {}), "megaRaid", QJsonObject{{"port", 8}, {"deviceId", 3}});
    QTest::newRow("MegaRAID identify")
        << windows10({megaRaidDisk}, {QJsonObject{{"port", 8}, {"megaRaid", true}}}) << megaRaidIdentify() << true
        << "LSILOGIC a1080e000100000000ec0000" << "";
    // The request succeeds, but the controller does not fill in the frame. Its status still holds
    // the 0xFF it was sent with, and that has to count as a failure.
    QTest::newRow("MegaRAID frame handed back untouched: status 0xFF")
        << windows10({with(ataDrive(0, {}), "megaRaid", QJsonObject{{"port", 8}, {"deviceId", 3}, {"passThrough", false}})},
                     {QJsonObject{{"port", 8}, {"megaRaid", true}}})
        << megaRaidIdentify() << false << "LSILOGIC" << "";
    // The reply must hold the 188-byte head and the 512 data bytes.
    QTest::newRow("MegaRAID reply of 699 bytes")
        << windows10({megaRaidDisk},
                     {QJsonObject{{"port", 8}, {"megaRaid", true}, {"replyBytes", QJsonObject{{"LSILOGIC", 699}}}}})
        << megaRaidIdentify() << false << "LSILOGIC" << "";
    // 188 + 512 = 700 is the smallest complete reply. Together with the 699 above it fixes the
    // comparison as "less than", not "less or equal".
    QTest::newRow("MegaRAID reply of 700 bytes")
        << windows10({megaRaidDisk},
                     {QJsonObject{{"port", 8}, {"megaRaid", true}, {"replyBytes", QJsonObject{{"LSILOGIC", 700}}}}})
        << megaRaidIdentify() << true << "LSILOGIC" << "";
    // The same bytes with a length of 0: an empty command is refused before the controller is
    // asked, so nothing is logged for the drive.
    QTest::newRow("MegaRAID command without a CDB")
        << windows10({megaRaidDisk}, {QJsonObject{{"port", 8}, {"megaRaid", true}}}) << EngineCall([identifyCdb](CAtaSmart &) {
               return CAtaSmart::SendPassThroughCommandMegaRAID(8, 3, buffer, 512,
                                                                reinterpret_cast<const BYTE *>(identifyCdb.constData()), 0);
           })
        << false << "" << "";
    // Shorter than the 188-byte head, so even the status cannot be relied on; the command had been
    // sent by then.
    QTest::newRow("MegaRAID reply of 100 bytes")
        << windows10({megaRaidDisk},
                     {QJsonObject{{"port", 8}, {"megaRaid", true}, {"replyBytes", QJsonObject{{"LSILOGIC", 100}}}}})
        << megaRaidIdentify() << false << "LSILOGIC" << "";
}

void TestEngineTransport::commandBlocks()
{
    QFETCH(QJsonObject, machine);
    QFETCH(EngineCall, call);
    QFETCH(QString, lastCommand);
    QFETCH(QString, logLine);

    // Installing the machine comes first because the call acts on it, and the commands read below
    // have to be those of this row.
    pelorintest::useMachine(machine);
    CAtaSmart ata;
    const qint64 from = logSize();
    // Makes the call, so it precedes the look at what was sent. The object is passed to each call,
    // though many rows use static routines and ignore it.
    QTEST(call(ata), "result");
    const QStringList sent = sentTo(0);
    // An empty expectation is a strict one: not a single command may have reached the drive.
    // Otherwise the last one counts, since a routine may try another request first.
    if (lastCommand.isEmpty())
        QVERIFY2(sent.isEmpty(), qPrintable(sent.join(QLatin1Char('\n'))));
    else
        QVERIFY2(!sent.isEmpty() && sent.last().startsWith(lastCommand), qPrintable(sent.join(QLatin1Char('\n'))));
    // Any line of the call may match. An empty text skips the check, as most routines here are
    // judged by their result and their command.
    if (!logLine.isEmpty())
        QVERIFY2(logSince(from).contains(logLine), qPrintable(logSince(from).join(QLatin1Char('\n'))));
}

// As in the other test, moc's output is included below because the class with Q_OBJECT is defined
// in this source file.
PELORIN_TEST_MAIN(TestEngineTransport)
#include "tst_engine_transport.moc"
