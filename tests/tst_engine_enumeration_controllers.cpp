// What the WMI controller stages learn and how the disk-drive scan uses it:
// the controller tree, the special SCSI controllers (USB/UAS, Silicon Image,
// black-listed, NVIDIA, Marvell), the USB enclosures with their ids, and a
// UASP disk.
#include "tests/testmain.h"
#include "tests/tst_engine_enumeration_fixture.h"

using namespace enumtest;

namespace {

const QString kAhciId = QStringLiteral("PCI\\VEN_8086&DEV_A352&SUBSYS_86941043&REV_10\\3&11583659&0&B8");
// The two channel ids are listed as devices of the AHCI controller, and kChannel0 is also the id
// of a controller entry of its own. That shared id is what lets controllerMap() expect one
// controller nested under another, so both places must use the same constant.
const QString kChannel0 = QStringLiteral("PCIIDE\\IDECHANNEL\\4&2617AEAE&0&0");
const QString kChannel1 = QStringLiteral("PCIIDE\\IDECHANNEL\\4&2617AEAE&0&1");
const QString kXhciId = QStringLiteral("PCI\\VEN_8086&DEV_A36D&SUBSYS_86941043&REV_10\\3&11583659&0&A0");

// Runs one complete scan on a fresh engine and hands it back. Init() does the scanning, so
// useMachine() must already have installed the machine and any LogCapture must already exist. Only
// the second Init() argument varies between tests; the others stay fixed so that results differ by
// machine alone.
CAtaSmart scanned(bool advancedDiskSearch = false)
{
    CAtaSmart ata;
    configureLikeMainWindow(ata);
    ata.Init(true, advancedDiskSearch, false, true, false);
    return ata;
}

// Finds the record by physical drive number, not by position in vars. The pointer leads into
// ata.vars, so ata must outlive it and vars must not change meanwhile. A disk without a record
// gives nullptr, which scsiControllerKinds() uses as its sign that a disk was left out.
const DriveSmartInfo *recordOf(const CAtaSmart &ata, int physicalDriveId)
{
    for (const DriveSmartInfo &r : ata.vars)
        if (r.PhysicalDriveId == physicalDriveId)
            return &r;
    return nullptr;
}

QJsonObject controller(const QString &name, const QString &deviceId, const QJsonArray &devices = QJsonArray())
{
    QJsonObject c{{"DeviceID", deviceId}, {"devices", devices}};
    // A null name leaves the "Name" key out altogether, which is how a test describes a controller
    // WMI does not name. The test is isNull(), so an empty but non-null name would still be
    // inserted.
    if (!name.isNull())
        c.insert("Name", name);
    return c;
}

// Names a device by the number of a disk on the machine instead of by id and name. The expected
// trees then show that disk's model, for instance onDrive(0) as "Kavro KS600 512GB" in
// controllerMap().
QJsonObject onDrive(int number) { return QJsonObject{{"drive", number}}; }

} // namespace

// Each test builds its WMI answers, installs them with useMachine(), starts a LogCapture, scans
// and compares. That order matters: a machine or a capture set up after scanned() would have no
// part in the scan. Qt Test pairs a slot with the one of the same name plus "_data" and runs it
// once per row.
class TestEngineEnumerationControllers : public QObject
{
    Q_OBJECT

private slots:
    void controllerMap();
    void controllerMapAfterFailedScsiStage_data();
    void controllerMapAfterFailedScsiStage();
    void scsiControllerKinds_data();
    void scsiControllerKinds();
    void enumerationLimits_data();
    void enumerationLimits();
    void usbEnclosure_data();
    void usbEnclosure();
    void usbDiskWithoutWmiModel();
    void uaspDisk();
    // Qt Test calls this once after the last test, so the machine the last row installed does not
    // stay in place.
    void cleanupTestCase() { pelorintest::useDemoMachine(); }
};

// Checks the layout of the tree. The id kChannel0 occurs as a device and as a controller, so its
// entry becomes a branch with disk 0 below it, while kChannel1 has no controller entry and stays a
// leaf.
void TestEngineEnumerationControllers::controllerMap()
{
    const QJsonObject wmi{
        {"Win32_IDEController",
         QJsonArray{controller("Standard SATA AHCI Controller", kAhciId,
                               QJsonArray{QJsonObject{{"DeviceID", kChannel0}, {"Name", "ATA Channel 0"}},
                                          QJsonObject{{"DeviceID", kChannel1}, {"Name", "ATA Channel 1"}}}),
                    controller("ATA Channel 0", kChannel0, QJsonArray{onDrive(0)}),
                    // A controller WMI gives no name: it must leave the tree alone.
                    controller(QString(), QStringLiteral("PCI\\VEN_1022&DEV_7901\\3&2411E6FE&0&88"),
                               QJsonArray{onDrive(1)})}},
        {"Win32_SCSIController",
         QJsonArray{controller("Microsoft Storage Spaces Controller", QStringLiteral("ROOT\\SPACEPORT\\0000"))}},
    };
    // Disk 1 sits only behind the nameless controller, so it has no line in the expected tree and
    // yet must be among the two records at the end.
    pelorintest::useMachine(machine(QJsonArray{sataDrive(0, "Kavro KS600 512GB", "KV600A0001"),
                                               sataDrive(1, "Kavro KS600 1TB", "KV600B0002")},
                                    QJsonArray(), wmi));
    LogCapture log;
    const CAtaSmart ata = scanned();

    // Each level indents by two more spaces, "+" marks an entry with something below it and "-"
    // one without. Top-level lines end in the stage's tag, [ATA] or [SCSI], and every line ends in
    // CR LF.
    const QString expected = QStringLiteral(" + Standard SATA AHCI Controller [ATA]\r\n"
                                            "   + ATA Channel 0 (0)\r\n"
                                            "     - Kavro KS600 512GB\r\n"
                                            "   - ATA Channel 1 (1)\r\n"
                                            " - Microsoft Storage Spaces Controller [SCSI]\r\n");
    QCOMPARE(ata.ControllerMap, expected);
    // contains() on the list compares whole entries, so the heading and the complete tree must
    // have been logged as one single entry.
    QVERIFY(log.lines().contains(QStringLiteral("--ControllerMap--\r\n") + expected));
    QCOMPARE(ata.vars.size(), 2);
}

// Each row breaks the SCSI stage at a different point. "failures" goes to machine(), and
// "expected" lists log entries that must turn up in this order, though others may stand between
// them.
void TestEngineEnumerationControllers::controllerMapAfterFailedScsiStage_data()
{
    QTest::addColumn<QJsonObject>("failures");
    QTest::addColumn<QStringList>("expected");

    // The same tree is expected in all rows: the IDE branch alone, logged under its heading
    // although the SCSI stage did not finish.
    const QString map = QStringLiteral("--ControllerMap--\r\n + Standard SATA AHCI Controller [ATA]\r\n"
                                       "   - Kavro KS600 512GB\r\n");
    // With a failed query, the row looks for the tree and then for CoUninitialize(). The two rows
    // below instead want an EX entry for the SCSI stage before the tree and the USB stage
    // completed after it.
    QTest::newRow("query fails")
        << QJsonObject{{"wmi", QJsonObject{{"queries", QJsonObject{{"Win32_SCSIController", true}}}}}}
        << QStringList{"OK:Win32_IDEController", map, "OK:CoUninitialize()"};
    // Here the text of the controller query itself cannot be allocated, so the stage breaks off
    // before it has read a controller. The next row lets that query through and fails on the one
    // for the devices behind the controller.
    QTest::newRow("query text not allocated")
        << QJsonObject{{"wmi", QJsonObject{{"allocate", QJsonArray{"select Name, DeviceID from Win32_SCSIController"}}}}}
        << QStringList{"OK:Win32_IDEController", "EX:Win32_SCSIController", map, "OK:Win32_USBController"};
    // The SCSI block under way is dropped; the IDE block stays.
    QTest::newRow("associator text not allocated")
        << QJsonObject{{"wmi", QJsonObject{{"allocate", QJsonArray{"ASSOCIATORS OF {Win32_SCSIController"}}}}}
        << QStringList{"OK:Win32_IDEController", "EX:Win32_SCSIController", map, "OK:Win32_USBController"};
}

void TestEngineEnumerationControllers::controllerMapAfterFailedScsiStage()
{
    QFETCH(QJsonObject, failures);
    QFETCH(QStringList, expected);

    // Disk 1 is reachable only through the SCSI controller, so either its model or the NVM Express
    // name in the tree would show that a half-built SCSI block had been kept.
    const QJsonObject wmi{
        {"Win32_IDEController", QJsonArray{controller("Standard SATA AHCI Controller", kAhciId, QJsonArray{onDrive(0)})}},
        {"Win32_SCSIController",
         QJsonArray{controller("Standard NVM Express Controller", QStringLiteral("PCI\\VEN_1E4B&DEV_1202\\4&1&0&00E8"),
                               QJsonArray{onDrive(1)})}},
    };
    pelorintest::useMachine(machine(QJsonArray{sataDrive(0, "Kavro KS600 512GB", "KV600A0001"),
                                               sataDrive(1, "Kavro KS600 1TB", "KV600B0002")},
                                    QJsonArray(), wmi, failures));
    LogCapture log;
    const CAtaSmart ata = scanned();
    const QStringList lines = log.lines();

    QCOMPARE(ata.ControllerMap, QStringLiteral(" + Standard SATA AHCI Controller [ATA]\r\n   - Kavro KS600 512GB\r\n"));
    QString missing;
    QVERIFY2(inOrder(lines, expected, &missing), qPrintable(QStringLiteral("missing or out of order: ") + missing));
    // filter() matches part of an entry, so this counts every entry with the heading: the tree is
    // logged exactly once, however the SCSI stage ended.
    QCOMPARE(lines.filter(QStringLiteral("--ControllerMap--")).size(), 1);
    // A failed controller stage costs only its part of the tree; both disks must still get their
    // records.
    QCOMPARE(ata.vars.size(), 2);
}

// Each row gives a controller name and what the scan must conclude from it. An empty
// siliconImageTypes means the name is not taken for a Silicon Image controller. Most rules have a
// counterpart row with "Kavro" in front, which must not match.
void TestEngineEnumerationControllers::scsiControllerKinds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("advancedDiskSearch");
    QTest::addColumn<bool>("uasp");
    QTest::addColumn<bool>("blackListed");
    QTest::addColumn<QVector<INT>>("siliconImageTypes");
    QTest::addColumn<bool>("nvidia");
    QTest::addColumn<bool>("marvell");
    QTest::addColumn<bool>("inTree");

    const QVector<INT> none;
    QTest::newRow("plain") << "Intel(R) Chipset SATA RAID Controller" << false << false << false << none << false
                           << false << true;
    // The USB and UAS rules look anywhere in the name, unlike the vendor rules further down: here
    // "USB" follows "Kavro" and still counts. Case matters, as the "usb in lower case" row shows.
    QTest::newRow("USB in the name") << "Kavro USB Storage Adapter" << false << true << false << none << false
                                     << false << true;
    QTest::newRow("UAS in the name") << "USB Attached SCSI (UAS) Mass Storage Device" << false << true << false
                                     << none << false << false << true;
    QTest::newRow("UAS alone in the name") << "Kavro UAS Bridge" << false << true << false << none << false << false
                                           << true;
    QTest::newRow("ITE black-listed") << "ITE IT8212 ATA RAID Controller" << false << false << true << none << false
                                      << false << true;
    QTest::newRow("VIA black-listed") << "VIA VT6410 ATA RAID Controller" << false << false << true << none << false
                                      << false << true;
    // Same name as the row above, but the advanced search lifts the black list, so the disk behind
    // the controller gets its record. The ITE row with advanced search further down expects the
    // same.
    QTest::newRow("VIA with advanced search") << "VIA VT6410 ATA RAID Controller" << true << false << false << none
                                              << false << false << true;
    // The type is the number that ends the name: "SiI 3132" gives 3132, and "SiI 3512" below gives
    // 3512.
    QTest::newRow("Silicon Image number") << "Silicon Image SiI 3132" << false << false << false << QVector<INT>{3132}
                                          << false << false << true;
    // With words after the number the type comes out as 0, but the controller is still entered.
    // The list is therefore {0}, not empty.
    QTest::newRow("Silicon Image with words") << "Silicon Image SiI 3132 SATA Controller" << false << false << false
                                              << QVector<INT>{0} << false << false << true;
    // The BUFFALO names hold no chip number, so the type follows from the product: IFC-PCI2ES
    // stands for 3112 and IFC-PCIE2SA for 3132. Since "IFC-PCIE" itself begins with "IFC-PCI", the
    // two rows together make sure the longer name is not taken for the shorter.
    QTest::newRow("BUFFALO PCI") << "BUFFALO IFC-PCI2ES" << false << false << false << QVector<INT>{3112} << false
                                 << false << true;
    QTest::newRow("BUFFALO PCIe") << "BUFFALO IFC-PCIE2SA" << false << false << false << QVector<INT>{3132} << false
                                  << false << true;
    QTest::newRow("NVIDIA") << "NVIDIA nForce Serial ATA Controller" << false << false << false << none << true
                            << false << true;
    QTest::newRow("Marvell") << "Marvell 91xx SATA 6G Controller" << false << false << false << none << false << true
                             << true;
    // Each name rule is the name's beginning, in its own case.
    QTest::newRow("usb in lower case") << "Kavro usb Storage Adapter" << false << false << false << none << false
                                       << false << true;
    QTest::newRow("ITE not in front") << "Kavro ITE IT8212 Bridge" << false << false << false << none << false << false
                                      << true;
    QTest::newRow("VIA not in front") << "Kavro VIA VT6410 Bridge" << false << false << false << none << false << false
                                      << true;
    QTest::newRow("ITE with advanced search") << "ITE IT8212 ATA RAID Controller" << true << false << false << none
                                              << false << false << true;
    QTest::newRow("Silicon Image not in front") << "Kavro Silicon Image SiI 3132" << false << false << false << none
                                                << false << false << true;
    QTest::newRow("Silicon Image 3512") << "Silicon Image SiI 3512" << false << false << false << QVector<INT>{3512}
                                        << false << false << true;
    QTest::newRow("BUFFALO not in front") << "Kavro BUFFALO IFC-PCI2ES" << false << false << false << none << false
                                          << false << true;
    QTest::newRow("NVIDIA not in front") << "Kavro NVIDIA nForce Bridge" << false << false << false << none << false
                                         << false << true;
    QTest::newRow("Marvell not in front") << "Kavro Marvell 91xx Bridge" << false << false << false << none << false
                                          << false << true;
    QTest::newRow("virtual drive not in front") << "Kavro DVDFab Virtual Drive Adapter" << false << false << false
                                                << none << false << false << true;
    // The one row whose controller is left out of the tree. It is not black-listed, so the disk
    // behind it must still have a record.
    QTest::newRow("virtual drive") << "DVDFab Virtual Drive SCSI Adapter" << false << false << false << none << false
                                   << false << false;
}

void TestEngineEnumerationControllers::scsiControllerKinds()
{
    QFETCH(QString, name);
    QFETCH(bool, advancedDiskSearch);
    QFETCH(bool, uasp);
    QFETCH(bool, blackListed);
    QFETCH(QVector<INT>, siliconImageTypes);
    QFETCH(bool, nvidia);
    QFETCH(bool, marvell);
    QFETCH(bool, inTree);

    // The device id is the same in every row, so any difference in the outcome comes from the name
    // or the advanced search. Disk 1 sits behind the controller under test; disk 0 is behind none
    // and serves as the control.
    const QJsonObject wmi{{"Win32_SCSIController",
                           QJsonArray{controller(name, QStringLiteral("PCI\\VEN_1095&DEV_3132\\4&1&0&00E4"),
                                                 QJsonArray{onDrive(1)})}}};
    pelorintest::useMachine(machine(QJsonArray{sataDrive(0, "Kavro KS600 512GB", "KV600A0001"),
                                               sataDrive(1, "Kavro KS600 1TB", "KV600B0002")},
                                    QJsonArray(), wmi));
    LogCapture log;
    const CAtaSmart ata = scanned(advancedDiskSearch);
    const QStringList lines = log.lines();

    QCOMPARE(!ata.UaspControllers.isEmpty(), uasp);
    QCOMPARE(!ata.BlackScsiControllers.isEmpty(), blackListed);
    QCOMPARE(ata.SiliconImageTypes, siliconImageTypes);
    // Types and controllers are two separate lists that must grow together, one type for each
    // controller, also when the type is 0.
    QCOMPARE(ata.SiliconImageControllers.size(), siliconImageTypes.size());
    QCOMPARE(ata.FlagNvidiaController, nvidia ? 1 : 0);
    QCOMPARE(ata.FlagMarvellController, marvell ? 1 : 0);
    // Looks for the name first; a controller that belongs in the tree must then make up the whole
    // of it, with disk 1 as its only child.
    QCOMPARE(ata.ControllerMap.contains(name), inTree);
    if (inTree)
        QCOMPARE(ata.ControllerMap, QStringLiteral(" + %1 [SCSI]\r\n   - Kavro KS600 1TB\r\n").arg(name));

    // A disk behind a black-listed controller is probed neither from WMI nor
    // by the physical-drive pass.
    QCOMPARE(recordOf(ata, 1) == nullptr, blackListed);
    // Black-listing must stay confined to the disk behind that controller, so disk 0 has a record
    // in every row.
    QVERIFY(recordOf(ata, 0));
    // The log is checked in both directions: the entry must be there when the rule applies and
    // must be missing when it does not.
    QCOMPARE(!lines.filter(QStringLiteral("BlackScsiController:")).isEmpty(), blackListed);
    QCOMPARE(!lines.filter(QStringLiteral("SiliconImageController:")).isEmpty(), !siliconImageTypes.isEmpty());
}

// How many objects each controller stage takes: 512 signed drivers, 512
// IDE and 256 SCSI controllers, 256 devices behind a controller; a flag
// or an entry found one object later is not taken.
void TestEngineEnumerationControllers::enumerationLimits_data()
{
    QTest::addColumn<QJsonObject>("wmi");
    QTest::addColumn<bool>("nvidia");
    QTest::addColumn<bool>("marvell");
    QTest::addColumn<int>("uaspEntries");
    QTest::addColumn<QString>("inMap");    // text the controller tree holds
    QTest::addColumn<QString>("notInMap"); // text it does not
    QTest::addColumn<QString>("logged");   // a log line there is, or is not when it starts with "!"

    // Names count from 1 and the DEV_ part of the id from 0, padded to four digits: the 256th
    // controller is "Kavro SCSI 256" with DEV_0255. A name thus tells the position directly, and
    // no two controllers share an id.
    const auto plain = [](int count, const QString &prefix) {
        QJsonArray a;
        for (int i = 0; i < count; ++i)
            a.append(controller(QStringLiteral("%1 %2").arg(prefix).arg(i + 1),
                                QStringLiteral("PCI\\VEN_1234&DEV_%1\\3&1&0&00").arg(i, 4, 10, QLatin1Char('0'))));
        return a;
    };
    // The devices exist only as WMI entries with no disk on the machine, so they add lines to the
    // tree but no records. Each name ends in a space, which is why the expected tree text reads
    // "Kavro Disk 256 " before the line end.
    const auto devices = [](int count) {
        QJsonArray a;
        for (int i = 0; i < count; ++i)
            a.append(QJsonObject{{"DeviceID", QStringLiteral("SCSI\\DISK&VEN_KAVRO&PROD_D%1\\1&0").arg(i + 1)},
                                 {"Name", QStringLiteral("Kavro Disk %1 ").arg(i + 1)}});
        return a;
    };
    // Puts the telling object behind the plain ones, so its position is their count plus one. The
    // array comes in by value, and the caller's stays as it was.
    const auto withLast = [](QJsonArray a, const QJsonObject &last) {
        a.append(last);
        return a;
    };
    const QJsonObject marvell = controller("Marvell 91xx SATA 6G Controller", "PCI\\VEN_1B4B&DEV_9172\\4&1&0&00E5");
    // The NVIDIA controller has one device and so shows as a "+" branch in the tree, while the
    // Marvell one has none and shows as "-".
    const QJsonObject nvidia =
        controller("NVIDIA nForce Serial ATA Controller", "PCI\\VEN_10DE&DEV_0AD4\\3&1&0&41", devices(1));

    // 255 plain controllers put Marvell at place 256, the last one taken, so the flag is set and
    // the tree shows it. In the next row 256 plain ones push it to 257: neither flag nor line, and
    // "Kavro SCSI 256" is the last entry.
    QTest::newRow("SCSI: Marvell the 256th controller")
        << QJsonObject{{"Win32_SCSIController", withLast(plain(255, "Kavro SCSI"), marvell)}} << false << true << 0
        << " - Marvell 91xx SATA 6G Controller [SCSI]" << "" << "OK:Win32_SCSIController";
    QTest::newRow("SCSI: Marvell the 257th controller")
        << QJsonObject{{"Win32_SCSIController", withLast(plain(256, "Kavro SCSI"), marvell)}} << false << false << 0
        << " - Kavro SCSI 256 [SCSI]" << "Marvell" << "OK:Win32_SCSIController";
    // The IDE limit is tried the same way: 511 plain controllers plus NVIDIA make 512, which is
    // taken, and 512 plus NVIDIA make 513, which is not.
    QTest::newRow("IDE: NVIDIA the 512th controller")
        << QJsonObject{{"Win32_IDEController", withLast(plain(511, "Kavro IDE"), nvidia)}} << true << false << 0
        << " + NVIDIA nForce Serial ATA Controller [ATA]" << "" << "OK:Win32_IDEController";
    QTest::newRow("IDE: NVIDIA the 513th controller")
        << QJsonObject{{"Win32_IDEController", withLast(plain(512, "Kavro IDE"), nvidia)}} << false << false << 0
        << " - Kavro IDE 512 [ATA]" << "NVIDIA" << "OK:Win32_IDEController";
    // UaspControllers gets an entry for each device behind a USB controller, not one for the
    // controller: a single controller with 256 devices gives 256. With 257 devices the count stays
    // at 256 and the last device is missing from the tree.
    QTest::newRow("256 devices behind a USB SCSI controller")
        << QJsonObject{{"Win32_SCSIController",
                        QJsonArray{controller("Kavro USB Storage Adapter", "PCI\\VEN_1234&DEV_0001\\3&1&0&00",
                                              devices(256))}}}
        << false << false << 256 << "   - Kavro Disk 256 \r\n" << "" << "OK:Win32_SCSIController";
    QTest::newRow("257 devices behind a USB SCSI controller")
        << QJsonObject{{"Win32_SCSIController",
                        QJsonArray{controller("Kavro USB Storage Adapter", "PCI\\VEN_1234&DEV_0001\\3&1&0&00",
                                              devices(257))}}}
        << false << false << 256 << "   - Kavro Disk 256 \r\n" << "Kavro Disk 257" << "OK:Win32_SCSIController";
    // The same device limit holds for the IDE stage. This controller has no USB in its name, so no
    // UASP entries are expected.
    QTest::newRow("257 devices behind an IDE controller")
        << QJsonObject{{"Win32_IDEController",
                        QJsonArray{controller("Kavro IDE Controller", "PCI\\VEN_1234&DEV_0002\\3&1&0&00",
                                              devices(257))}}}
        << false << false << 0 << "   - Kavro Disk 256 \r\n" << "Kavro Disk 257" << "OK:Win32_IDEController";

    // The RAID driver comes last, at place plainCount + 1, and is recognised by its log entry: the
    // name, three spaces, then the version. With 511 plain drivers it is the 512th and logged;
    // with 512 it comes too late, which the "!" in the second row stands for.
    const auto drivers = [](int plainCount) {
        QJsonArray a;
        for (int i = 0; i < plainCount; ++i)
            a.append(QJsonObject{{"DeviceName", QStringLiteral("Kavro Device %1").arg(i + 1)},
                                 {"DriverVersion", "1.0.0.0"}});
        a.append(QJsonObject{{"DeviceName", "AMD-RAID Config Device"}, {"DriverVersion", "9.3.0.221"}});
        return a;
    };
    QTest::newRow("the 512th signed driver") << QJsonObject{{"Win32_PnPSignedDriver", drivers(511)}} << false << false
                                             << 0 << "" << "" << "AMD-RAID Config Device   9.3.0.221";
    QTest::newRow("a 513th signed driver") << QJsonObject{{"Win32_PnPSignedDriver", drivers(512)}} << false << false
                                           << 0 << "" << "" << "!AMD-RAID Config Device   9.3.0.221";
}

void TestEngineEnumerationControllers::enumerationLimits()
{
    QFETCH(QJsonObject, wmi);
    QFETCH(bool, nvidia);
    QFETCH(bool, marvell);
    QFETCH(int, uaspEntries);
    QFETCH(QString, inMap);
    QFETCH(QString, notInMap);
    QFETCH(QString, logged);
    pelorintest::useMachine(machine(QJsonArray{sataDrive(0, "Kavro KS600 512GB", "KV600A0001")}, QJsonArray(), wmi));
    LogCapture log;
    const CAtaSmart ata = scanned();

    QCOMPARE(ata.FlagNvidiaController, nvidia ? 1 : 0);
    QCOMPARE(ata.FlagMarvellController, marvell ? 1 : 0);
    QCOMPARE(ata.UaspControllers.size(), uaspEntries);
    // On failure only the last 300 characters of the tree are printed, since it can run to
    // hundreds of lines and the boundary entry is near its end.
    if (!inMap.isEmpty())
        QVERIFY2(ata.ControllerMap.contains(inMap), qPrintable(ata.ControllerMap.right(300)));
    // An empty text has to skip this check, because every QString contains the empty string and
    // the negated test would fail.
    if (!notInMap.isEmpty())
        QVERIFY2(!ata.ControllerMap.contains(notInMap), qPrintable(notInMap));
    // The "!" is only a mark for this test and is cut off before the lookup, which compares a
    // complete log entry.
    if (logged.startsWith(QLatin1Char('!')))
        QVERIFY2(!log.lines().contains(logged.mid(1)), qPrintable(logged));
    else
        QVERIFY2(log.lines().contains(logged), qPrintable(logged));
    // Whatever the number of controllers or listed devices, the one real disk gives one record.
    QCOMPARE(ata.vars.size(), 1);
}

// mapEntries is the number of enclosures the USB stage must enter. Disk 2 comes first in each row,
// because the test reads the first entry of the map as that disk's.
void TestEngineEnumerationControllers::usbEnclosure_data()
{
    QTest::addColumn<QJsonArray>("devices");
    QTest::addColumn<int>("mapEntries");

    QTest::newRow("one enclosure") << QJsonArray{onDrive(2)} << 1;
    // A card reader whose mass-storage device WMI gives no name: its entry
    // names no model, so it must not lend the disk its ids.
    QTest::newRow("nameless device after it")
        << QJsonArray{onDrive(2),
                      QJsonObject{{"DeviceID", "USB\\VID_0BDA&PID_0129\\20100201396000000"},
                                  {"Name", "USB Mass Storage Device"}},
                      QJsonObject{{"DeviceID", "USBSTOR\\DISK&VEN_GENERIC&PROD_CARD_READER\\2010020139600&0"}}}
        << 2;
    // The device has a name this time, so only the lower-case "usbstor" can keep it out: the id is
    // matched in its own case. The row above has the id in upper case and gets its entry even
    // without a name.
    QTest::newRow("mass-storage id in lower case: no entry")
        << QJsonArray{onDrive(2),
                      QJsonObject{{"DeviceID", "USB\\VID_0BDA&PID_0129\\20100201396000000"},
                                  {"Name", "USB Mass Storage Device"}},
                      QJsonObject{{"DeviceID", "usbstor\\disk&ven_generic&prod_card_reader\\2010020139600&0"},
                                  {"Name", "Generic Card Reader USB Device"}}}
        << 1;
}

void TestEngineEnumerationControllers::usbEnclosure()
{
    QFETCH(QJsonArray, devices);
    QFETCH(int, mapEntries);
    const QJsonObject wmi{{"Win32_USBController",
                           QJsonArray{controller("Intel(R) USB 3.1 eXtensible Host Controller", kXhciId, devices)}}};
    // The disk's ids 152D/0578 differ from the card reader's 0BDA/0129, so a record that took its
    // ids from the wrong entry would show it.
    pelorintest::useMachine(machine(QJsonArray{sataDrive(0, "Kavro KS600 512GB", "KV600A0001"),
                                               usbDrive(2, "Kavro Portable X1", "KVPX10003", 0x152D, 0x0578)},
                                    QJsonArray(), wmi));
    LogCapture log;
    const CAtaSmart ata = scanned();
    const QStringList lines = log.lines();

    QCOMPARE(ata.UsbDeviceMap.size(), mapEntries);
    // The reference points into ata, which lives to the end of the test. QCOMPARE leaves the
    // function when the size is wrong and each row expects at least one entry, so first() is not
    // reached on an empty map.
    const UsbDeviceMapEntry &entry = ata.UsbDeviceMap.first();
    QCOMPARE(entry.UsbVendorId, 0x152D);
    QCOMPARE(entry.UsbProductId, 0x0578);
    QVERIFY(entry.DeviceName.endsWith(QLatin1String(" USB Device")));
    QString missing;
    // The order shows where the ids come from: the USB stage reads them off the controller's
    // devices, and only afterwards does the disk scan use them, down to the choice by vendor.
    QVERIFY2(inOrder(lines, {"OK:Win32_USBController", "VID=152Dh, PID=0578h", "INTERFACE_TYPE_USB",
                             "usbVendorId=152D, usbProductId=0578", "usbVendorId == USB_VENDOR_JMICRON"},
                     &missing),
             qPrintable(missing));

    const DriveSmartInfo *usb = recordOf(ata, 2);
    QVERIFY(usb);
    QCOMPARE(usb->InterfaceType, int(INTERFACE_TYPE_USB));
    QVERIFY2(usb->Interface.startsWith(QLatin1String("USB (")), qPrintable(usb->Interface));
    // WMI's model for the disk equals the name of the enclosure entry. This is the link by which
    // the record gets Enclosure and both ids.
    QCOMPARE(usb->ModelWmi, entry.DeviceName);
    QCOMPARE(usb->Enclosure, entry.DeviceName);
    QCOMPARE(usb->UsbVendorId, 0x152D);
    QCOMPARE(usb->UsbProductId, 0x0578);
    // The model comes without the " USB Device" ending that the WMI name carries.
    QCOMPARE(usb->Model, QStringLiteral("Kavro Portable X1"));
    // A USB record's model differs from WMI's caption and is kept.
    QVERIFY(!lines.contains(QStringLiteral("DISABLED: vars.RemoveAt(index) - 2")));
}

void TestEngineEnumerationControllers::usbDiskWithoutWmiModel()
{
    // WMI lists the USB disk but gives it no model: an empty model is no
    // prefix of every enclosure name, so the disk borrows no enclosure.
    QJsonObject disk = usbDrive(2, "Kavro Portable X1", "KVPX10003");
    // insert() replaces whatever is already stored under "wmi". The JSON null stands for a
    // property WMI leaves unset, as opposed to a disk WMI does not list.
    disk.insert("wmi", QJsonObject{{"Model", QJsonValue(QJsonValue::Null)}});
    const QJsonObject wmi{
        {"Win32_USBController",
         QJsonArray{controller("Intel(R) USB 3.1 eXtensible Host Controller", kXhciId,
                               QJsonArray{QJsonObject{{"DeviceID", "USB\\VID_152D&PID_0578\\KVPX10003"},
                                                      {"Name", "USB Mass Storage Device"}},
                                          QJsonObject{{"DeviceID", "USBSTOR\\DISK&VEN_KAVRO&PROD_PORTABLE_X1\\1&0"},
                                                      {"Name", "Kavro Portable X1 USB Device"}}})}}};
    pelorintest::useMachine(machine(QJsonArray{sataDrive(0, "Kavro KS600 512GB", "KV600A0001"), disk},
                                    QJsonArray(), wmi));
    LogCapture log;
    const CAtaSmart ata = scanned();
    const QStringList lines = log.lines();

    // The enclosure must really be in the map with its vendor id; otherwise the checks for a disk
    // without enclosure would pass for lack of anything to borrow.
    QCOMPARE(ata.UsbDeviceMap.size(), 1);
    QCOMPARE(ata.UsbDeviceMap.first().UsbVendorId, 0x152D);
    // Identified by the WMI scan, not left to the physical-drive pass.
    QVERIFY(lines.filter(QStringLiteral("Bus Type = USB")).isEmpty());
    // No id pair was looked up for the disk, and the record must agree: it has no enclosure and
    // not the vendor id 152D, although it is still reported as a USB disk.
    QVERIFY(lines.filter(QStringLiteral("usbVendorId=")).isEmpty());
    const DriveSmartInfo *usb = recordOf(ata, 2);
    QVERIFY(usb);
    QCOMPARE(usb->ModelWmi, QString());
    QVERIFY2(usb->Interface.startsWith(QLatin1String("USB (")), qPrintable(usb->Interface));
    QCOMPARE(usb->Enclosure, QString());
    QVERIFY(usb->UsbVendorId != 0x152D);
}

// Follows a USB disk that WMI presents as SCSI. Only the match between its device id and an id
// behind the UAS controller can reveal it as UASP.
void TestEngineEnumerationControllers::uaspDisk()
{
    // WMI spells the device id of the disk behind the UAS controller in
    // lower case; the disk's own id is upper case.
    const QString pnp = QStringLiteral("SCSI\\DISK&VEN_KAVRO&PROD_PORTABLE_X1\\7&1B2C3D4E&0&000000");
    QJsonObject disk = usbDrive(2, "Kavro Portable X1", "KVPX10003");
    disk.insert("wmi", QJsonObject{{"InterfaceType", "SCSI"},
                                   {"Model", "Kavro Portable X1 SCSI Disk Device"},
                                   {"PNPDeviceID", pnp}});
    // The controller lists its device by a bare id string, and the Win32_PnPEntity entry with the
    // same id supplies the name. Both use the lower-case spelling, so only the disk's own entry
    // has the id in upper case.
    const QJsonObject wmi{
        {"Win32_PnPEntity", QJsonArray{QJsonObject{{"DeviceID", pnp.toLower()},
                                                   {"PNPDeviceID", pnp.toLower()},
                                                   {"Name", "Kavro Portable X1 SCSI Disk Device"}}}},
        {"Win32_SCSIController",
         QJsonArray{controller("USB Attached SCSI (UAS) Mass Storage Device",
                               QStringLiteral("USB\\VID_174C&PID_55AA\\MSFT3012345678"), QJsonArray{pnp.toLower()})}},
    };
    pelorintest::useMachine(machine(QJsonArray{sataDrive(0, "Kavro KS600 512GB", "KV600A0001"), disk},
                                    QJsonArray(), wmi));
    LogCapture log;
    const CAtaSmart ata = scanned();

    // The log must show the id in upper case although WMI delivered it in lower case, so the
    // engine converts it before use. Without that the comparison with the disk's id would fail and
    // IsUasp would stay 0.
    QVERIFY(log.lines().contains(QStringLiteral("UASPController:") + pnp));
    const DriveSmartInfo *uasp = recordOf(ata, 2);
    QVERIFY(uasp);
    QCOMPARE(uasp->IsUasp, 1);
    // The SCSI interface type from WMI must not win: the record counts as USB, shows "UASP (" in
    // its interface text and is read through the SAT command type.
    QCOMPARE(uasp->InterfaceType, int(INTERFACE_TYPE_USB));
    QVERIFY2(uasp->Interface.startsWith(QLatin1String("UASP (")), qPrintable(uasp->Interface));
    QCOMPARE(uasp->CommandType, int(CMD_TYPE_SAT));
    QCOMPARE(uasp->ModelWmi, QStringLiteral("Kavro Portable X1 SCSI Disk Device"));
    // The internal disk beside it is no UASP disk.
    QCOMPARE(recordOf(ata, 0)->IsUasp, 0);
}

// The Q_OBJECT class is defined in this .cpp, so the moc output has to be included here, after the
// class; without it the meta-object code would be missing at link time.
PELORIN_TEST_MAIN(TestEngineEnumerationControllers)
#include "tst_engine_enumeration_controllers.moc"
