// One scan as a whole: the same drives with and without WMI, every way the
// WMI connection and its queries can fail, the COM apartment of the calling
// thread, the removal of drives without S.M.A.R.T. attributes, repeated
// scans, the advanced search over SCSI ports, and the WMI facts that
// correct a probed record.
#include "tests/testmain.h"
#include "tests/tst_engine_enumeration_fixture.h"

#include "platform/sim/wmiservice.h"
#include "platform/wmi.h"

#include <QThread>
#include <QtEndian>

using namespace enumtest;

namespace {

// Builds a fresh CAtaSmart for each call, so no record or flag of an earlier scan can leak into
// the next one. The third argument of Init(), fixed to false here, is the HD204UI workaround that
// excludedModels() switches. Tests that change a flag after configureLikeMainWindow() cannot use
// this helper and call Init() themselves.
CAtaSmart scanned(bool useWmi, bool advancedDiskSearch = false, bool hideNoSmartDisk = false)
{
    CAtaSmart ata;
    configureLikeMainWindow(ata);
    ata.Init(useWmi, advancedDiskSearch, false, true, hideNoSmartDisk);
    return ata;
}

// Joins the fields that a scan must report alike with and without WMI. ModelWmi and the USB ids
// are left out on purpose: they depend on WMI, and adding them would make
// sameDrivesWithAndWithoutWmi() fail on its USB disk.
QString summary(const DriveSmartInfo &r)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
        .arg(r.PhysicalDriveId)
        .arg(r.Model, r.SerialNumber, r.FirmwareRev)
        .arg(r.CommandType)
        .arg(r.CommandTypeString)
        .arg(r.InterfaceType)
        .arg(r.Interface, r.DriveLetter);
}

// Keeps the order of the records, so comparing two lists also compares how the scans sorted their
// drives.
QStringList summaries(const CAtaSmart &ata)
{
    QStringList out;
    for (const DriveSmartInfo &r : ata.vars)
        out.append(summary(r));
    return out;
}

// Drive numbers in record order. A disk reached only through a SCSI or RAID port appears as -1,
// and where that -1 stands in the list is part of what the tests check.
QList<int> driveNumbers(const CAtaSmart &ata)
{
    QList<int> out;
    for (const DriveSmartInfo &r : ata.vars)
        out.append(r.PhysicalDriveId);
    return out;
}

// Two plain SATA drives, enough to see that a scan still finds its drives.
QJsonObject twoDrives(const QJsonObject &failures = QJsonObject(), const QJsonObject &wmi = QJsonObject())
{
    return machine(QJsonArray{sataDrive(0, "Kavro KS600 512GB", "KV600A0001"),
                              sataDrive(1, "Kavro KS600 1TB", "KV600B0002", 2000409264ULL)},
                   QJsonArray(), wmi, failures);
}

// The bytes a drive that forgot the byte swap sends, as the reader sees them
// after its own swap.
QByteArray swappedPairs(const QString &text, int length)
{
    // Pads with blanks to the field length before swapping, since the padding takes part in the
    // swap too. leftJustified() does not cut, so the text must fit the field: 40 bytes for a
    // model, 20 for a serial number, 8 for a firmware revision.
    QByteArray b = text.toLatin1().leftJustified(length, ' ');
    // Exchanges the two bytes of each pair: "WDC WD50" becomes "DW CDW05". Applying it twice gives
    // the text back. With an odd length the last byte would stay where it is.
    for (int i = 0; i + 1 < length; i += 2) {
        const char first = b.at(i);
        b[i] = b.at(i + 1);
        b[i + 1] = first;
    }
    return b;
}

} // namespace

// Qt Test runs a slot once for each row of its _data partner. The tests share one simulated
// machine for the whole process, so each must install its own with useMachine() before it scans,
// and none may count on what the one before it left behind.
class TestEngineEnumeration : public QObject
{
    Q_OBJECT

private slots:
    void sameDrivesWithAndWithoutWmi();
    void wmiFailures_data();
    void wmiFailures();
    void comApartmentBalanced_data();
    void comApartmentBalanced();
    void hideNoSmartDisk_data();
    void hideNoSmartDisk();
    void repeatedScansAreIndependent();
    void advancedSearchOverScsiPorts_data();
    void advancedSearchOverScsiPorts();
    void driveNumbersOfThePhysicalDrivePass_data();
    void driveNumbersOfThePhysicalDrivePass();
    void raidPortsOfAScan_data();
    void raidPortsOfAScan();
    void driveNumberFromWmi_data();
    void driveNumberFromWmi();
    void wmiDecidesTheProbe_data();
    void wmiDecidesTheProbe();
    void wmiSize_data();
    void wmiSize();
    void wmiSizeOfUnmeasuredDisk_data();
    void wmiSizeOfUnmeasuredDisk();
    void excludedModels_data();
    void excludedModels();
    void bootDiskFoundAgainThroughItsPort_data();
    void bootDiskFoundAgainThroughItsPort();
    void sizesOfADriveByItsSectorCount_data();
    void sizesOfADriveByItsSectorCount();
    void unswappedIdentity_data();
    void unswappedIdentity();
    void wmiCorrectsReplacedRecord();
    void scanOnAnotherThread();
    // Runs once after the last test and puts the demo machine back, because the machine set by
    // useMachine() outlives the test that set it.
    void cleanupTestCase() { pelorintest::useDemoMachine(); }
};

void TestEngineEnumeration::sameDrivesWithAndWithoutWmi()
{
    // Drive 2 is named twice: as a disk, and as the device that the USB controller below is
    // associated with. The two numbers must agree for WMI to tie the disk to its controller.
    QJsonObject usb = usbDrive(2, "Kavro Portable X1", "KVPX10003");
    QJsonObject wmi{{"Win32_USBController",
                     QJsonArray{QJsonObject{{"Name", "Intel(R) USB 3.1 eXtensible Host Controller"},
                                            {"DeviceID", "PCI\\VEN_8086&DEV_A36D&SUBSYS_86941043&REV_10\\3&11583659&0&A0"},
                                            {"devices", QJsonArray{QJsonObject{{"drive", 2}}}}}}}};
    // The drives are given in the order 3, 1, 2, 0, so the expected 0, 1, 2, 3 shows that the scan
    // sorts them. Volume C lies on drive 0, which is where the letter checked below comes from.
    pelorintest::useMachine(machine(
        QJsonArray{sataDrive(3, "WDC WD10EZEX-08WN4A0", "WD-WCC6Y0000004", 1953525168ULL),
                   nvmeDrive(1, "Kavro KN700 512GB", "KN7000002"), usb,
                   sataDrive(0, "Kavro KS600 512GB", "KV600A0001")},
        QJsonArray{volume("C", QJsonArray{extent(0, 1048576, 400000000000.0)}, 400000000000.0, 100000000000.0)},
        wmi));

    // Both scans look at the same machine, so a difference between the two results can come from
    // nothing but the WMI switch.
    const CAtaSmart withWmi = scanned(true);
    const CAtaSmart withoutWmi = scanned(false);

    QCOMPARE(driveNumbers(withWmi), (QList<int>{0, 1, 2, 3}));
    // Compares content and order at once. The lines after it pin the actual values, since two
    // scans could also agree on the same wrong result.
    QCOMPARE(summaries(withoutWmi), summaries(withWmi));
    QCOMPARE(withWmi.IsWmiConnected, 1);
    QCOMPARE(withoutWmi.IsWmiConnected, 0);

    for (const CAtaSmart *ata : {&withWmi, &withoutWmi}) {
        QCOMPARE(ata->vars.at(0).CommandType, int(CMD_TYPE_PHYSICAL_DRIVE));
        QCOMPARE(ata->vars.at(0).DriveLetter, QStringLiteral("C:"));
        QCOMPARE(ata->vars.at(1).CommandType, int(CMD_TYPE_NVME_STORAGE_QUERY));
        QCOMPARE(ata->vars.at(1).InterfaceType, int(INTERFACE_TYPE_NVME));
        // A USB disk is a USB disk whether WMI or its bus type told so.
        QCOMPARE(ata->vars.at(2).CommandType, int(CMD_TYPE_SAT));
        QCOMPARE(ata->vars.at(2).InterfaceType, int(INTERFACE_TYPE_USB));
        QVERIFY2(ata->vars.at(2).Interface.startsWith(QLatin1String("USB (")), qPrintable(ata->vars.at(2).Interface));
    }
    // Only WMI knows the enclosure.
    QCOMPARE(withWmi.vars.at(2).UsbVendorId, 0x174C);
    QCOMPARE(withWmi.vars.at(2).UsbProductId, 0x55AA);
    QVERIFY(!withWmi.vars.at(2).ModelWmi.isEmpty());
    QVERIFY(withoutWmi.vars.at(2).ModelWmi.isEmpty());
}

// Each row breaks one step of the WMI work. "expected" lists log lines that must appear in this
// order, "absent" lists lines that must not appear at all and so shows how far the scan got. The
// first four rows fail while connecting, the next two in a query, the last three while a query
// text is being built.
void TestEngineEnumeration::wmiFailures_data()
{
    QTest::addColumn<QJsonObject>("failures");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("absent");

    // The steps logged up to the creation of the locator. The four connection rows start with them
    // and add what follows up to their own failure.
    const QStringList connection{"CAtaSmart::Init WMI on - Start", "CoInitialize()", "CoInitializeSecurity()",
                                 "CoCreateInstance()"};
    // Every row expects this line in front of the physical-drive line: COM is given back before
    // the physical-drive pass begins, however the WMI part ended.
    const QString end = QStringLiteral("OK:CoUninitialize()");
    const QString physical = QStringLiteral("OK:GetDiskInfo - PhysicalDrive");

    // "WMI off" must be absent: a scan whose connection fails is still one that was started with
    // WMI, and it does not start over as a scan without it.
    QTest::newRow("locator not created")
        << QJsonObject{{"wmi", QJsonObject{{"locator", true}}}} << connection + QStringList{"NG:WMI Init 1", end, physical}
        << QStringList{"CAtaSmart::Init WMI off - Start", "ConnectServer()", "OK:WMI Init"};
    // The locator exists here, so ConnectServer() is logged and the failure is number 2 instead of
    // 1. The proxy security step must not be tried without a connection.
    QTest::newRow("connection refused")
        << QJsonObject{{"wmi", QJsonObject{{"connect", true}}}}
        << connection + QStringList{"ConnectServer()", "NG:WMI Init 2", end, physical}
        << QStringList{"CoSetProxyBlanket()", "OK:WMI Init"};
    // This failure is logged with its HRESULT as a signed decimal: -2147024891 is 0x80070005,
    // access denied. The connection itself was made, but no disk-drive query may be sent over it.
    QTest::newRow("proxy security refused")
        << QJsonObject{{"wmi", QJsonObject{{"proxyBlanket", true}}}}
        << connection + QStringList{"ConnectServer()", "CoSetProxyBlanket()", "NG:WMI Init - -2147024891", end, physical}
        << QStringList{"OK:WMI Init", "DO:SELECT * FROM Win32_DiskDrive"};
    // Expects the same lines as a missing locator: the scan carries on after the refused
    // initialisation and gives up at CoCreateInstance(). The closing log line appears here too,
    // and wmiFailures() checks separately that the COM count has not moved.
    QTest::newRow("COM not initialised")
        << QJsonObject{{"wmi", QJsonObject{{"coInitialize", true}}}}
        << connection + QStringList{"NG:WMI Init 1", end, physical} << QStringList{"OK:WMI Init"};
    // A controller query that fails ends the remaining WMI stages: neither the USB controllers,
    // the CSMI ports nor the disk drives are asked for. The drives then come from the
    // physical-drive pass alone.
    QTest::newRow("controller query fails")
        << QJsonObject{{"wmi", QJsonObject{{"queries", QJsonObject{{"Win32_IDEController", true}}}}}}
        << QStringList{"OK:WMI Init", end, physical}
        << QStringList{"OK:Win32_IDEController", "OK:Win32_USBController", "CSMI", "DO:SELECT * FROM Win32_DiskDrive"};
    // The query is sent, as its DO line shows, but never reaches OK1. The controller and CSMI
    // stages come before it and have already run.
    QTest::newRow("disk-drive query fails")
        << QJsonObject{{"wmi", QJsonObject{{"queries", QJsonObject{{"Win32_DiskDrive", true}}}}}}
        << QStringList{"OK:WMI Init", "OK:Win32_USBController", "CSMI", "DO:SELECT * FROM Win32_DiskDrive", end,
                       physical}
        << QStringList{"OK1:SELECT * FROM Win32_DiskDrive"};
    // Unlike a failed query, a query text that cannot be allocated costs just its own controller
    // class. The scan logs EX for it, goes on with the next class and still reaches the end of the
    // disk-drive query.
    QTest::newRow("controller query text not allocated")
        << QJsonObject{{"wmi", QJsonObject{{"allocate", QJsonArray{"select Name, DeviceID from Win32_IDEController"}}}}}
        << QStringList{"OK:WMI Init", "EX:Win32_IDEController", "OK:Win32_SCSIController", "OK:Win32_USBController",
                       "CSMI", "OK2:SELECT * FROM Win32_DiskDrive", end, physical}
        << QStringList{"OK:Win32_IDEController"};
    // Fails one level deeper: the SCSI controllers are listed, but the text that asks for the
    // devices of one of them cannot be built. That class ends with EX, and the classes before and
    // after it complete.
    QTest::newRow("associator text not allocated")
        << QJsonObject{{"wmi", QJsonObject{{"allocate", QJsonArray{"ASSOCIATORS OF {Win32_SCSIController"}}}}}
        << QStringList{"OK:WMI Init", "OK:Win32_IDEController", "EX:Win32_SCSIController", "OK:Win32_USBController",
                       "OK2:SELECT * FROM Win32_DiskDrive", end, physical}
        << QStringList{"OK:Win32_SCSIController"};
    // With this text missing WMI probes no disk, yet the scan ends in the usual order and the
    // physical-drive pass takes over.
    QTest::newRow("disk-drive query text not allocated")
        << QJsonObject{{"wmi", QJsonObject{{"allocate", QJsonArray{"SELECT * FROM Win32_DiskDrive"}}}}}
        << QStringList{"DO:SELECT * FROM Win32_DiskDrive", "EX:SELECT * FROM Win32_DiskDrive", end, physical}
        << QStringList{"OK1:SELECT * FROM Win32_DiskDrive"};
}

void TestEngineEnumeration::wmiFailures()
{
    QFETCH(QJsonObject, failures);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, absent);

    // A SCSI controller has to exist, because an ASSOCIATORS query is made for a particular
    // controller. Without one the row that refuses that text would have nothing to refuse.
    const QJsonObject wmi{{"Win32_SCSIController",
                           QJsonArray{QJsonObject{{"Name", "Standard NVM Express Controller"},
                                                  {"DeviceID", "PCI\\VEN_1E4B&DEV_1202\\4&1&0&00E8"},
                                                  {"devices", QJsonArray{QJsonObject{{"drive", 1}}}}}}}};
    pelorintest::useMachine(twoDrives(failures, wmi));
    // Taken before the scan and compared after it, so the check holds whatever COM state the
    // thread is in.
    const int comBefore = sim::comInitCount();
    // The capture has to exist before the scan starts, or the first lines, such as
    // "CAtaSmart::Init WMI on - Start", would be lost.
    LogCapture log;
    const CAtaSmart ata = scanned(true);
    const QStringList lines = log.lines();

    QString missing;
    // inOrder() puts the line it could not find into "missing", so that a failed row names the
    // step that was skipped or came too early.
    QVERIFY2(inOrder(lines, expected, &missing), qPrintable(QStringLiteral("missing or out of order: ") + missing));
    // contains() compares whole lines. "CSMI" here rules out a line that is exactly "CSMI", not
    // longer lines with that word in them.
    for (const QString &line : absent)
        QVERIFY2(!lines.contains(line), qPrintable(QStringLiteral("unexpected: ") + line));
    // The physical-drive pass finds the drives all the same.
    QCOMPARE(driveNumbers(ata), (QList<int>{0, 1}));
    // Each failure path must undo exactly the initialisations that succeeded: one too few leaves
    // the count higher, one too many takes away a reference that belongs to the caller.
    QCOMPARE(sim::comInitCount(), comBefore);
}

void TestEngineEnumeration::comApartmentBalanced_data()
{
    QTest::addColumn<int>("before"); // 0 none, 1 the scan's own apartment, 2 the other apartment
    QTest::newRow("thread without COM") << 0;
    // Initialising the same apartment again succeeds with S_FALSE and still counts, so the scan
    // has to undo it.
    QTest::newRow("thread already in the apartment") << 1;
    // Initialising with the other model is refused with RPC_E_CHANGED_MODE and adds no reference.
    // An uninitialise after that would take away the one held by the caller.
    QTest::newRow("thread in the other apartment") << 2;
}

void TestEngineEnumeration::comApartmentBalanced()
{
    QFETCH(int, before);
    pelorintest::useMachine(twoDrives());
    // Plays the part of a caller that set up COM before the scan. The asserts make sure that the
    // thread really is in the apartment the row describes.
    if (before == 1)
        QVERIFY(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    if (before == 2)
        QVERIFY(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    // Read after the test's own initialisation, so that one is part of the state the scan must
    // leave alone.
    const int count = sim::comInitCount();

    const CAtaSmart ata = scanned(true);

    // The scan leaves the thread's COM as it found it, also when its own
    // initialisation was refused.
    QCOMPARE(sim::comInitCount(), count);
    // Both drives are found in each row, also when the scan could not get the apartment it asked
    // for.
    QCOMPARE(ata.vars.size(), 2);
    // Undoes the test's own initialisation, which the row without COM never made.
    if (before != 0)
        CoUninitialize();
    // An absolute zero, not a comparison with an earlier count. It also means that the tests
    // before this one must have left no initialisation behind on this thread.
    QCOMPARE(sim::comInitCount(), 0);
}

// "attributes" has one entry per drive and "listed" names the drives that remain. The count line
// is checked as well, because it must give the number of records after the removal and not the
// number of drives found.
void TestEngineEnumeration::hideNoSmartDisk_data()
{
    QTest::addColumn<QList<int>>("attributes"); // per drive; 0: no S.M.A.R.T. data
    QTest::addColumn<bool>("hide");
    QTest::addColumn<QList<int>>("listed");
    QTest::addColumn<QString>("countLine");

    // The drive in the middle goes, so the record of drive 2 moves from index 2 to index 1. That
    // is the case in which index and drive number no longer agree.
    QTest::newRow("second without attributes")
        << QList<int>{4, 0, 4} << true << QList<int>{0, 2} << "Device num=2, current Device Num=2";
    // The list may become empty, and the scan must still finish and log a count of 0.
    QTest::newRow("none with attributes")
        << QList<int>{0, 0, 0} << true << QList<int>{} << "Device num=0, current Device Num=0";
    QTest::newRow("one attribute is enough")
        << QList<int>{1, 0, 1} << true << QList<int>{0, 2} << "Device num=2, current Device Num=2";
    // With the switch off, the drive without attributes stays in the list with an attribute count
    // of 0.
    QTest::newRow("not hidden") << QList<int>{4, 0, 4} << false << QList<int>{0, 1, 2}
                                << "Device num=3, current Device Num=3";
}

void TestEngineEnumeration::hideNoSmartDisk()
{
    QFETCH(QList<int>, attributes);
    QFETCH(bool, hide);
    QFETCH(QList<int>, listed);
    QFETCH(QString, countLine);

    QJsonArray drives;
    for (int n = 0; n < attributes.size(); ++n) {
        // The last argument decides whether the drive has S.M.A.R.T. data at all. The fixture's
        // own data holds four attributes, so a column value can be 0, 1 or 4: any other positive
        // number would still build a drive with four.
        QJsonObject d = sataDrive(n, QStringLiteral("Kavro KS600 %1").arg(n), QStringLiteral("KV%1").arg(n), 2097152,
                                  attributes.at(n) > 0);
        // Replaces the fixture's data with a block that holds a single attribute, the smallest
        // amount that keeps a drive in the list.
        if (attributes.at(n) == 1)
            d.insert("smartData", hex(sim::SmartData().attribute(0x09, 99, 99, 1234).bytes()));
        drives.append(d);
    }
    pelorintest::useMachine(machine(drives));
    LogCapture log;
    const CAtaSmart ata = scanned(false, false, hide);

    // Has to come before the loops below. It ends the test on a mismatch, so listed.at(i) is never
    // asked for an entry that does not exist.
    QCOMPARE(driveNumbers(ata), listed);
    // Compares each remaining record with the drive it should belong to. In the first row record 1
    // must carry the four attributes of drive 2, so a removal that mixed up the records would show
    // here.
    for (int i = 0; i < ata.vars.size(); ++i)
        QCOMPARE(ata.vars.at(i).AttributeCount, attributes.at(listed.at(i)));
    const QStringList lines = log.lines();
    QVERIFY2(lines.contains(countLine), qPrintable(lines.filter("Device num=").join('\n')));
    // Every listed drive is measured: 2,097,152 sectors are 1,024 MiB.
    for (int i = 0; i < ata.vars.size(); ++i) {
        QCOMPARE(ata.vars.at(i).DiskSizeMb, 1024.0);
        // The index in the log is the one after the removal: drive 2 of the first row is measured
        // as "DriverIndex=1 PhysicalId=2 ", so the sizes are taken once the list is final. The
        // blank at the end keeps drive 2 from matching a number such as 20.
        QVERIFY(!lines.filter(QStringLiteral("DriverIndex=%1 PhysicalId=%2 ").arg(i).arg(listed.at(i))).isEmpty());
    }
}

// Scans twice with one and the same object, as scanned() never does. The second scan must build
// its list anew instead of adding to the old one.
void TestEngineEnumeration::repeatedScansAreIndependent()
{
    pelorintest::useMachine(twoDrives());
    CAtaSmart ata;
    configureLikeMainWindow(ata);
    ata.Init(true, false, false, true, false);
    // A copy of the first result. It must keep both drives after the object has been scanned
    // again, so the records cannot be shared between the two.
    const CAtaSmart first = ata;
    QCOMPARE(driveNumbers(first), (QList<int>{0, 1}));

    // Drive 1 unplugged before the next scan.
    pelorintest::useMachine(machine(QJsonArray{sataDrive(0, "Kavro KS600 512GB", "KV600A0001")}));
    // A list that was not cleared would give 0, 0, 1 or keep the unplugged drive 1 here.
    ata.Init(true, false, false, true, false);
    QCOMPARE(driveNumbers(ata), (QList<int>{0}));
    QCOMPARE(driveNumbers(first), (QList<int>{0, 1}));
    QCOMPARE(ata.vars.at(0).Model, first.vars.at(0).Model);
}

// The SCSI pass covers ports 0 to 15 and targets 0 to 7. The rows take both ends of these ranges
// and the first value beyond each.
void TestEngineEnumeration::advancedSearchOverScsiPorts_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("unswappedModel"); // a model the drive sends without the byte swap
    QTest::newRow("port 3, target 2") << 3 << 2 << true << "";
    QTest::newRow("port 0, target 0") << 0 << 0 << true << "";
    QTest::newRow("port 15, target 7") << 15 << 7 << true << "";
    QTest::newRow("port 16: beyond the pass") << 16 << 0 << false << "";
    QTest::newRow("target 8: beyond the pass") << 2 << 8 << false << "";
    QTest::newRow("identity without the byte swap") << 3 << 2 << true << "WDC WD5000AAKX-00ERMA0";
}

void TestEngineEnumeration::advancedSearchOverScsiPorts()
{
    QFETCH(int, port);
    QFETCH(int, target);
    QFETCH(bool, found);
    QFETCH(QString, unswappedModel);
    // A disk that only its SCSI port's miniport reaches: no drive number.
    QJsonObject portOnly{{"number", -1},
                         {"sectors", 976773168.0},
                         {"bus", "scsi"},
                         {"transports", QJsonArray{"scsiMiniport"}},
                         {"scsi", QJsonObject{{"port", port}, {"path", 0}, {"target", target}, {"lun", 0}}},
                         {"model", "Kavro KS500 500GB"},
                         {"serial", "KV500P0003"},
                         {"firmware", "S2.0"},
                         {"smartData", hex(smartBlock())},
                         {"smartThresholds", hex(thresholdBlock())}};
    // Replaces the identity by a block whose model bytes are swapped in pairs. The row's model
    // starts with WDC, so the scan can recognise the reversed name and put it right.
    if (!unswappedModel.isEmpty()) {
        portOnly.insert("identify", hex(sim::AtaIdentify::sataDrive(QString(), "KV500P0003", "S2.0", 976773168ULL, false)
                                            .modelBytes(swappedPairs(unswappedModel, 40))
                                            .bytes()));
        // With the plain text gone, the identify block is the one source left for the model.
        portOnly.remove("model");
    }
    QJsonObject disk0 = sataDrive(0, "Kavro KS600 512GB", "KV600A0001");
    // Port 20 lies beyond the pass, so drive 0 cannot be found a second time there. It also keeps
    // drive 0 clear of the other disk in the row with port 0 and target 0.
    disk0.insert("scsi", QJsonObject{{"port", 20}, {"path", 0}, {"target", 0}, {"lun", 0}});
    pelorintest::useMachine(machine(QJsonArray{portOnly, disk0}));

    // The counter-check: without the advanced search the port-only disk must not turn up, even
    // with WMI on. It proves that the scan below finds it through the SCSI pass.
    QCOMPARE(driveNumbers(scanned(true, false)), (QList<int>{0}));
    const CAtaSmart ata = scanned(true, true);
    if (!found) {
        QCOMPARE(driveNumbers(ata), (QList<int>{0}));
        return;
    }
    // The records of the SCSI pass follow the sorted ones.
    QCOMPARE(driveNumbers(ata), (QList<int>{0, -1}));
    // Index 1 is the port-only disk, since its -1 stands behind drive 0. In raidPortsOfAScan() the
    // -1 comes first, because RAID members are in the list before it is sorted.
    const DriveSmartInfo &r = ata.vars.at(1);
    QCOMPARE(r.CommandType, int(CMD_TYPE_SCSI_MINIPORT));
    QCOMPARE(r.ScsiPort, port);
    QCOMPARE(r.ScsiTargetId, target);
    QCOMPARE(r.Model, unswappedModel.isEmpty() ? QStringLiteral("Kavro KS500 500GB") : unswappedModel);
    // Letters belong to numbered drives, and this record has no number to look one up by.
    QVERIFY(r.DriveLetter.isEmpty());
}

// The pass tries the numbers 0 to 55. The limit holds for that pass and not for the scan as a
// whole, as the row for drive 56 with WMI shows.
void TestEngineEnumeration::driveNumbersOfThePhysicalDrivePass_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("useWmi");
    QTest::addColumn<bool>("removable");
    QTest::addColumn<bool>("listed");
    QTest::newRow("drive 0") << 0 << false << false << true;
    QTest::newRow("drive 55") << 55 << false << false << true;
    QTest::newRow("drive 56: beyond the pass") << 56 << false << false << false;
    QTest::newRow("drive 56 that WMI lists") << 56 << true << false << true;
    // The physical-drive pass leaves out a drive with a removable medium even though its number is
    // within reach.
    QTest::newRow("removable medium") << 3 << false << true << false;
}

void TestEngineEnumeration::driveNumbersOfThePhysicalDrivePass()
{
    QFETCH(int, number);
    QFETCH(bool, useWmi);
    QFETCH(bool, removable);
    QFETCH(bool, listed);
    QJsonObject drive = sataDrive(number, "Kavro KS600 512GB", "KV600A0001");
    drive.insert("removable", removable);
    pelorintest::useMachine(machine(QJsonArray{drive}));
    QCOMPARE(driveNumbers(scanned(useWmi)), listed ? (QList<int>{number}) : (QList<int>{}));
}

// Both kinds of RAID port are walked from 0 to 15. Port 15 and port 16 form the border for each of
// them.
void TestEngineEnumeration::raidPortsOfAScan_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("megaRaidSwitch");
    QTest::addColumn<bool>("useWmi");
    QTest::addColumn<bool>("listed");
    QTest::newRow("CSMI port 0") << "csmi" << 0 << true << true << true;
    QTest::newRow("CSMI port 15") << "csmi" << 15 << true << true << true;
    QTest::newRow("CSMI port 16: not walked") << "csmi" << 16 << true << true << false;
    QTest::newRow("MegaRAID port 0") << "megaRaid" << 0 << true << true << true;
    QTest::newRow("MegaRAID port 15") << "megaRaid" << 15 << true << true << true;
    QTest::newRow("MegaRAID port 16: not walked") << "megaRaid" << 16 << true << true << false;
    QTest::newRow("MegaRAID switched off") << "megaRaid" << 3 << false << true << false;
    // The RAID walks belong to the WMI stages.
    QTest::newRow("CSMI without WMI") << "csmi" << 0 << true << false << false;
    QTest::newRow("MegaRAID without WMI") << "megaRaid" << 0 << true << false << false;
}

void TestEngineEnumeration::raidPortsOfAScan()
{
    QFETCH(QString, kind);
    QFETCH(int, port);
    QFETCH(bool, megaRaidSwitch);
    QFETCH(bool, useWmi);
    QFETCH(bool, listed);
    // The member has neither a drive number nor a SCSI address of its own, so the RAID port is the
    // one way to reach it. If it is listed, the walk over the ports has found it.
    QJsonObject member = sataDrive(-1, "Kavro KS600 1TB", "KVRAID0001");
    member.remove("scsi");
    // The port is described from two sides: this entry says what driver answers there, and the
    // member says where it is attached. Both must carry the same port number.
    QJsonObject portEntry{{"port", port}};
    if (kind == QLatin1String("csmi")) {
        member.insert("csmi", QJsonObject{{"port", port}, {"phy", 0}, {"raidSet", 0}});
        portEntry.insert("csmi", QJsonObject{{"driverName", "iaStorAC"}, {"revision", QJsonArray{17, 8, 0, 1}}});
    } else {
        member.insert("megaRaid", QJsonObject{{"port", port}, {"deviceId", 3}});
        portEntry.insert("megaRaid", true);
    }
    QJsonObject root = machine(QJsonArray{member, sataDrive(0, "Kavro KS600 512GB", "KV600A0001")});
    root.insert("scsiPorts", QJsonArray{portEntry});
    pelorintest::useMachine(root);
    CAtaSmart ata;
    configureLikeMainWindow(ata);
    // Set after configureLikeMainWindow(), so that the value of the row is the one Init() sees.
    ata.FlagMegaRAID = megaRaidSwitch ? 1 : 0;
    ata.Init(useWmi, false, false, true, false);

    // RAID members have no drive number and sort first.
    QCOMPARE(driveNumbers(ata), listed ? (QList<int>{-1, 0}) : (QList<int>{0}));
    if (listed)
        QCOMPARE(ata.vars.at(0).SerialNumber, QStringLiteral("KVRAID0001"));
}

// The rows turn on the number of digits: 7, 12 and 123 show whether the whole number is read, and
// 9 and 10 are the border between one digit and two. Drive 123 can come from WMI alone, since the
// physical-drive pass ends at 55.
void TestEngineEnumeration::driveNumberFromWmi_data()
{
    QTest::addColumn<int>("number");
    QTest::newRow("drive 0") << 0;
    QTest::newRow("one digit") << 7;
    QTest::newRow("drive 9") << 9;
    QTest::newRow("drive 10") << 10;
    QTest::newRow("two digits") << 12;
    QTest::newRow("three digits") << 123; // beyond the physical-drive pass
}

void TestEngineEnumeration::driveNumberFromWmi()
{
    QFETCH(int, number);
    pelorintest::useMachine(machine(QJsonArray{sataDrive(number, "Kavro KS600 512GB", "KV600A0001")}));
    LogCapture log;
    const CAtaSmart ata = scanned(true);

    const QStringList probes = log.lines().filter(QStringLiteral("DO:GetDiskInfo pd="));
    // Exactly one probe is expected, which also makes it certain that first() below has a line to
    // return.
    QCOMPARE(probes.size(), 1);
    // The comma after the number matters: without it a probe of drive 123 would pass for drive 12.
    QVERIFY2(probes.first().startsWith(QStringLiteral("DO:GetDiskInfo pd=%1, ").arg(number)), qPrintable(probes.first()));
    QCOMPARE(driveNumbers(ata), (QList<int>{number}));
    // A record found by the physical-drive pass has no WMI model, so this shows that the number
    // came by way of WMI.
    QVERIFY(!ata.vars.at(0).ModelWmi.isEmpty());
}

// Which disks the WMI scan itself probes (their records carry WMI's model),
// by media type, model and interface; the others are left to the
// physical-drive pass.
void TestEngineEnumeration::wmiDecidesTheProbe_data()
{
    QTest::addColumn<QJsonObject>("drive");
    QTest::addColumn<bool>("usbMemory");
    QTest::addColumn<bool>("advancedDiskSearch");
    QTest::addColumn<bool>("probedByWmi");
    QTest::addColumn<int>("interfaceType");

    // Lays the given keys over the drive's own "wmi" object instead of replacing it, so a row
    // changes just what it names. The drive is passed by value, which keeps the shared usb, sata
    // and nvme objects unchanged from row to row.
    const auto withWmi = [](QJsonObject d, const QJsonObject &wmi) {
        QJsonObject w = d.value("wmi").toObject();
        for (auto it = wmi.begin(); it != wmi.end(); ++it)
            w.insert(it.key(), it.value());
        d.insert("wmi", w);
        return d;
    };
    const QJsonObject usb = usbDrive(2, "Kavro Portable X1", "KVPX10003");
    const QJsonObject sata = sataDrive(2, "Kavro KS600 512GB", "KV600A0001");
    const QJsonObject removable{{"MediaType", "Removable Media"}};
    const int usbType = INTERFACE_TYPE_USB;
    QTest::newRow("USB disk") << usb << false << false << true << usbType;
    // Removable media keeps the WMI scan away from a USB disk. The disk is still listed, and its
    // bus type tells the physical-drive pass that it is USB.
    QTest::newRow("USB, removable media") << withWmi(usb, removable) << false << false << false << usbType;
    // The same disk with FlagUsbMemory set: the switch lifts the rule about removable media.
    QTest::newRow("USB, removable media, USB memory switch") << withWmi(usb, removable) << true << false << true << usbType;
    QTest::newRow("USB, removable media, SanDisk Extreme")
        << withWmi(usb, {{"MediaType", "Removable Media"}, {"Model", "SanDisk Extreme 55AE USB Device"}}) << false
        << false << true << usbType;
    QTest::newRow("USB, removable media, Kingston DT Ultimate")
        << withWmi(usb, {{"MediaType", "Removable Media"}, {"Model", "Kingston DT Ultimate USB Device"}}) << false
        << false << true << usbType;
    QTest::newRow("USB, removable media, SanDisk Extreme not in front")
        << withWmi(usb, {{"MediaType", "Removable Media"}, {"Model", "Kavro SanDisk Extreme USB Device"}}) << false
        << false << false << usbType;
    // A null media type is treated like removable media for a USB disk. The next row shows that
    // the advanced search lets it through.
    QTest::newRow("USB, no media type") << withWmi(usb, {{"MediaType", QJsonValue(QJsonValue::Null)}}) << false
                                        << false << false << usbType;
    QTest::newRow("USB, no media type, advanced search") << withWmi(usb, {{"MediaType", QJsonValue(QJsonValue::Null)}})
                                                         << false << true << true << usbType;
    // Either sign is enough. Here the interface type says SCSI and the model gives the disk away;
    // in the row after it the roles are exchanged.
    QTest::newRow("USB by its model only")
        << withWmi(usb, {{"InterfaceType", "SCSI"}, {"Model", "Kavro Portable X1 USB Device"}}) << false << false
        << true << usbType;
    QTest::newRow("USB by its interface type only") << withWmi(usb, {{"Model", "Kavro Portable X1"}}) << false << false
                                                    << true << usbType;
    // Built from the USB disk, so WMI contradicts the bus type here. WMI's word decides, and the
    // record becomes an IEEE 1394 one.
    QTest::newRow("IEEE 1394 disk") << withWmi(usb, {{"InterfaceType", "1394"}, {"Model", "Kavro Portable X1"}}) << false
                                    << false << true << int(INTERFACE_TYPE_IEEE1394);
    QTest::newRow("IEEE 1394 by its model only")
        << withWmi(usb, {{"InterfaceType", "SCSI"}, {"Model", "Kavro Portable X1 IEEE 1394 SBP2 Device"}}) << false
        << false << true << int(INTERFACE_TYPE_IEEE1394);
    // The rule about media types concerns external disks. An internal disk is probed by the WMI
    // scan with removable media, and in the next row also without a media type.
    QTest::newRow("internal disk, removable media") << withWmi(sata, removable) << false << false << true
                                                    << int(INTERFACE_TYPE_SATA);
    QTest::newRow("internal disk, no media type") << withWmi(sata, {{"MediaType", QJsonValue(QJsonValue::Null)}})
                                                  << false << false << true << int(INTERFACE_TYPE_SATA);

    const QJsonObject nvme = nvmeDrive(2, "Kavro KN700 512GB", "KN7000002");
    // An id without NVME or OPTANE in it, so that in the rows using it the model alone can mark
    // the disk as NVMe.
    const QString plainId = QStringLiteral("SCSI\\DISK&VEN_KAVRO&PROD_KN700\\5&1&0&000000");
    const int nvmeType = INTERFACE_TYPE_NVME;
    QTest::newRow("NVMe by NVME in its id") << nvme << false << false << true << nvmeType;
    QTest::newRow("NVMe by NVMe in its model")
        << withWmi(nvme, {{"PNPDeviceID", plainId}, {"Model", "Kavro NVMe KN700 512GB"}}) << false << false << true
        << nvmeType;
    QTest::newRow("NVMe by Optane in its model")
        << withWmi(nvme, {{"PNPDeviceID", plainId}, {"Model", "Kavro Optane KN700"}}) << false << false << true
        << nvmeType;
    QTest::newRow("NVMe by OPTANE in its id")
        << withWmi(nvme, {{"PNPDeviceID", QStringLiteral("SCSI\\DISK&VEN_INTEL&PROD_OPTANE\\5&1&0&000000")},
                          {"Model", "Kavro KN700 512GB"}})
        << false << false << true << nvmeType;
    // Probed as an ATA disk, which it does not answer: found later by its
    // bus type.
    QTest::newRow("NVMe neither by id nor by model")
        << withWmi(nvme, {{"PNPDeviceID", plainId}, {"Model", "Kavro KN700 512GB"}}) << false << false << false
        << nvmeType;
}

void TestEngineEnumeration::wmiDecidesTheProbe()
{
    QFETCH(QJsonObject, drive);
    QFETCH(bool, usbMemory);
    QFETCH(bool, advancedDiskSearch);
    QFETCH(bool, probedByWmi);
    // Drive 0 is a plain SATA disk and the drive of the row is always number 2, so the record to
    // look at is index 1.
    pelorintest::useMachine(machine(QJsonArray{sataDrive(0, "Kavro KS600 1TB", "KV600B0002"), drive}));
    CAtaSmart ata;
    configureLikeMainWindow(ata);
    ata.FlagUsbMemory = usbMemory ? 1 : 0;
    ata.Init(true, advancedDiskSearch, false, true, false);

    // Both drives are listed in each row. Only the way drive 2 was found differs, so a row that
    // WMI does not probe must not lose the disk.
    QCOMPARE(driveNumbers(ata), (QList<int>{0, 2}));
    const DriveSmartInfo &r = ata.vars.at(1);
    // The WMI model serves as the mark of origin: the WMI scan fills it in, the physical-drive
    // pass leaves it empty.
    QCOMPARE(!r.ModelWmi.isEmpty(), probedByWmi);
    QTEST(r.InterfaceType, "interfaceType");
    if (r.InterfaceType == INTERFACE_TYPE_IEEE1394)
        QVERIFY2(r.Interface.startsWith(QLatin1String("IEEE 1394 (")), qPrintable(r.Interface));
    if (r.InterfaceType == INTERFACE_TYPE_USB)
        QVERIFY2(r.Interface.startsWith(QLatin1String("USB (")), qPrintable(r.Interface));
}


// The WMI size is the byte count in units of 1,000,000 less 49, and never below 0: 512,110,190,592
// bytes give 512110 - 49 = 512061, while 49,000,000 and anything smaller give 0. The drive's own
// size is counted in MiB, also less 49: 1,000,215,216 sectors are 488,386 MiB and give 488337.
void TestEngineEnumeration::wmiSize_data()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<quint64>("sectors"); // the drive's own
    QTest::addColumn<uint>("diskSizeWmi");
    QTest::addColumn<uint>("totalDiskSize");
    QTest::addColumn<bool>("ownSize"); // false: words 60-61 give the drive no size of its own
    const quint64 big = 1000215216ULL;
    QTest::newRow("512 GB") << "512110190592" << big << 512061u << 488337u << true;
    QTest::newRow("exactly 49 MB") << "49000000" << big << 0u << 488337u << true;
    QTest::newRow("medium under 49 MB") << "31457280" << big << 0u << 488337u << true;
    QTest::newRow("no size") << QString() << big << 0u << 488337u << true;
    // A drive's own size of 1,000 to 9,999 MB is taken for a fallback and
    // gives way to the WMI size.
    QTest::newRow("drive of 999 MB keeps its size") << "1100000000" << 2146304ULL << 1051u << 999u << true;
    QTest::newRow("drive of 1000 MB takes the WMI size") << "1100000000" << 2148352ULL << 1051u << 1051u << true;
    QTest::newRow("drive of 9999 MB takes the WMI size") << "10500000000" << 20578304ULL << 10451u << 10451u << true;
    // 20,580,352 sectors are 10,049 MiB, less 49 is 10,000, the first size above the range that is
    // replaced. The WMI size is still recorded, it just does not become the total.
    QTest::newRow("drive of 10000 MB keeps its size") << "10500000000" << 20580352ULL << 10451u << 10000u << true;
    QTest::newRow("drive without a size of its own takes the WMI size")
        << "512110190592" << big << 512061u << 512061u << false;
}

// Builds a drive whose own size and WMI size disagree on purpose, so that the total shows which of
// the two was taken.
void TestEngineEnumeration::wmiSize()
{
    QFETCH(QString, size);
    QFETCH(quint64, sectors);
    QFETCH(uint, diskSizeWmi);
    QFETCH(bool, ownSize);
    QJsonObject drive = sataDrive(0, "Kavro KS600 512GB", "KV600A0001", sectors);
    // A small geometry, so the drive's own size is its sector count's.
    drive.insert("identify", hex(sim::AtaIdentify::sataDrive("Kavro KS600 512GB", "KV600A0001", "T1.0", sectors, true)
                                     .geometry(1000, 16, 63)
                                     .sectors28(ownSize ? quint32(qMin<quint64>(sectors, 0x0FFFFFFF)) : 0x10000000)
                                     .bytes()));
    // WMI delivers Size as text, and a missing size as null, not as an empty string. The row's
    // empty string stands for that null.
    drive.insert("wmi", QJsonObject{{"Size", size.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(size)}});
    pelorintest::useMachine(machine(QJsonArray{drive}));

    const CAtaSmart ata = scanned(true);
    QCOMPARE(ata.vars.size(), 1);
    QCOMPARE(uint(ata.vars.at(0).DiskSizeWmi), diskSizeWmi);
    // Reads the column by name and compares it, which is why totalDiskSize is not fetched above.
    QTEST(uint(ata.vars.at(0).TotalDiskSize), "totalDiskSize");
}

// Two separate rules. FuzeDrive and StoreMI are looked for anywhere in the model, with exact case
// and whatever the switch says. The HD204UI and HD155UI rule needs the switch and the model at the
// very start, and it spares exactly the firmware 1AQ10003: neither 1AQ10004 nor the shorter
// 1AQ1000 will do.
void TestEngineEnumeration::excludedModels_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<bool>("workaroundHD204UI");
    QTest::addColumn<bool>("useWmi");
    QTest::addColumn<bool>("listed");
    const struct {
        const char *name, *model, *firmware;
        bool workaround, listed;
    } rows[] = {
        {"plain SSD", "Kavro KS600 512GB", "T1.0", true, true},
        {"FuzeDrive", "AMD FuzeDrive SSD", "T1.0", false, false},
        {"StoreMI", "AMD StoreMI Volume", "T1.0", false, false},
        {"HD204UI with the workaround", "SAMSUNG HD204UI", "1AN10002", true, false},
        {"HD155UI with the workaround", "SAMSUNG HD155UI", "1AN10002", true, false},
        {"HD204UI without the workaround", "SAMSUNG HD204UI", "1AN10002", false, true},
        {"HD204UI with the mended firmware", "SAMSUNG HD204UI", "1AQ10003", true, true},
        {"HD204UI with firmware 1AQ10004", "SAMSUNG HD204UI", "1AQ10004", true, false},
        {"HD204UI with firmware 1AQ1000", "SAMSUNG HD204UI", "1AQ1000", true, false},
        {"HD204UJ with the workaround", "SAMSUNG HD204UJ", "1AN10002", true, true},
        {"HD204UI not in front", "KAVRO SAMSUNG HD204UI", "1AN10002", true, true},
        {"FuzeDrive in front", "FuzeDrive 1TB", "T1.0", false, false},
        {"StoreMI at the end", "Kavro StoreMI", "T1.0", false, false},
        {"fuzedrive in lower case", "Kavro fuzedrive", "T1.0", false, true},
    };
    // Both passes must leave the drive out: with WMI the physical-drive
    // pass would find it again by its number.
    for (const auto &r : rows)
        for (bool useWmi : {true, false})
            QTest::addRow("%s, WMI %s", r.name, useWmi ? "on" : "off")
                << QString::fromLatin1(r.model) << QString::fromLatin1(r.firmware) << r.workaround << useWmi << r.listed;
}

void TestEngineEnumeration::excludedModels()
{
    QFETCH(QString, model);
    QFETCH(QString, firmware);
    QFETCH(bool, workaroundHD204UI);
    QFETCH(bool, useWmi);
    QJsonObject drive = sataDrive(0, model, "S2HGJ1BZ800001");
    // Overwrites the firmware that sataDrive() put in, because the exception for the HD204UI
    // depends on it.
    drive.insert("firmware", firmware);
    pelorintest::useMachine(machine(QJsonArray{drive}));
    CAtaSmart ata;
    configureLikeMainWindow(ata);
    ata.Init(useWmi, false, workaroundHD204UI, true, false);
    // The machine has a single drive, so the size of the list is 1 or 0 and answers whether it was
    // listed.
    QTEST(ata.vars.size() == 1, "listed");
    // A drive the WMI pass lets through is found there, with its WMI facts,
    // not later by its number alone.
    if (useWmi && !ata.vars.isEmpty())
        QCOMPARE(ata.vars.at(0).ModelWmi, model);
}

void TestEngineEnumeration::wmiSizeOfUnmeasuredDisk_data()
{
    QTest::addColumn<bool>("advancedDiskSearch");
    QTest::newRow("WMI scan only") << false;
    // The SCSI pass reaches the same disk through its port: that record,
    // without WMI's facts, must not take the place of the WMI one.
    QTest::newRow("found again by the SCSI pass") << true;
}

void TestEngineEnumeration::wmiSizeOfUnmeasuredDisk()
{
    QFETCH(bool, advancedDiskSearch);
    // A 2 GiB disk behind a Marvell controller that WMI lists only by its
    // SCSI address: the capacity stage cannot open it, so the size WMI gave
    // is what the user sees, and it is a MiB figure like every other size
    // of the record.
    QJsonObject disk{{"number", -1},
                     {"sectors", 4194304.0},
                     {"bus", "scsi"},
                     {"transports", QJsonArray{"scsiMiniport"}},
                     {"scsi", QJsonObject{{"port", 3}, {"path", 0}, {"target", 2}, {"lun", 0}}},
                     {"model", "Kavro KS500 2GB"},
                     {"serial", "KV500S0004"},
                     {"firmware", "S2.0"},
                     {"smartData", hex(smartBlock())},
                     {"smartThresholds", hex(thresholdBlock())}};
    // The disk has no number, so its WMI entry is written out by hand. SCSIPort 3 and SCSITargetId
    // 2 repeat the address of the disk above; if they differed, the probe would look at an address
    // where no disk answers.
    const QJsonObject wmi{{"Win32_SCSIController",
                           QJsonArray{QJsonObject{{"Name", "Marvell 91xx SATA 6G Controller"},
                                                  {"DeviceID", "PCI\\VEN_1B4B&DEV_9172\\4&1&0&00E5"}}}},
                          {"Win32_DiskDrive",
                           QJsonArray{QJsonObject{{"Model", "Kavro KS500 2GB SCSI Disk Device"},
                                                  {"InterfaceType", "SCSI"},
                                                  {"MediaType", "Fixed hard disk media"},
                                                  {"Size", "2147483648"},
                                                  {"SCSIPort", 3},
                                                  {"SCSIBus", 0},
                                                  {"SCSITargetId", 2},
                                                  {"PNPDeviceID", "SCSI\\DISK&VEN_KAVRO&PROD_KS500\\4&1&0&000200"}}}}};
    pelorintest::useMachine(machine(QJsonArray{disk}, QJsonArray(), wmi));
    LogCapture log;
    const CAtaSmart ata = scanned(true, advancedDiskSearch);

    // Makes sure that the disk was probed by its address and not by a number: pd is -1 and port
    // and target are filled in. The media type is logged in lower case.
    QVERIFY(log.lines().contains(QStringLiteral("DO:GetDiskInfo pd=-1, sp=3, st=2, mt=fixed hard disk media")));
    // One record in both rows. With the advanced search the disk is seen twice, and the second
    // sighting must not add an entry.
    QCOMPARE(ata.vars.size(), 1);
    const DriveSmartInfo &r = ata.vars.at(0);
    QCOMPARE(r.PhysicalDriveId, -1);
    QCOMPARE(r.ModelWmi, QStringLiteral("Kavro KS500 2GB SCSI Disk Device"));
    // 2,147,483,648 bytes are 2147 units of 1,000,000, less 49 is 2098. The displayed size below
    // is 2,147,483,648 / 1,048,576 = 2048, so it is worked out from the bytes and not copied from
    // this figure.
    QCOMPARE(uint(r.DiskSizeWmi), 2098u);
    QCOMPARE(r.DiskSizeMb, 2048.0);
}

// The three ways to reach the SCSI pass: no WMI, a WMI connection that is refused, and WMI that
// works. In the first two the physical-drive pass supplies the record that must survive.
void TestEngineEnumeration::bootDiskFoundAgainThroughItsPort_data()
{
    QTest::addColumn<bool>("useWmi");
    QTest::addColumn<QJsonObject>("failures");
    QTest::newRow("WMI off") << false << QJsonObject();
    QTest::newRow("WMI failing") << true << QJsonObject{{"wmi", QJsonObject{{"connect", true}}}};
    QTest::newRow("WMI on") << true << QJsonObject();
}

void TestEngineEnumeration::bootDiskFoundAgainThroughItsPort()
{
    // The boot disk's driver also answers the SCSI port's identify, so the
    // advanced search's SCSI pass finds it a second time, without a drive
    // number. The physical drive's record must stay: its letter, its usage
    // and the number that migration and erase open it by.
    QFETCH(bool, useWmi);
    QFETCH(QJsonObject, failures);
    QJsonObject boot = sataDrive(0, "Kavro KS600 512GB", "KV600A0001");
    // Replaces the list of transports. The last entry makes the disk answer at its SCSI port as
    // well, which is what leads to the second sighting.
    boot.insert("transports", QJsonArray{"ataPassThrough", "smartIoctl", "predictFailure", "scsiMiniport"});
    pelorintest::useMachine(machine(
        QJsonArray{boot, sataDrive(1, "Kavro KS600 1TB", "KV600B0002", 2000409264ULL)},
        QJsonArray{volume("C", QJsonArray{extent(0, 1048576, 400000000000.0)}, 400000000000.0, 100000000000.0)},
        QJsonObject(), failures));
    LogCapture log;
    const CAtaSmart ata = scanned(useWmi, true);

    // Guards the test itself: if the SCSI pass never asked the port, nothing would compete with
    // the first record and the checks below would pass without proving anything.
    QVERIFY2(!log.lines().filter(QStringLiteral("DoIdentifyDeviceScsi(0, 0)")).isEmpty(),
             "the SCSI pass did not reach the boot disk's port");
    QCOMPARE(driveNumbers(ata), (QList<int>{0, 1}));
    const DriveSmartInfo &r = ata.vars.at(0);
    QCOMPARE(r.Model, QStringLiteral("Kavro KS600 512GB"));
    // A record taken over from the SCSI pass would have CMD_TYPE_SCSI_MINIPORT here and -1 as its
    // number.
    QCOMPARE(r.CommandType, int(CMD_TYPE_PHYSICAL_DRIVE));
    QCOMPARE(r.DriveLetter, QStringLiteral("C:"));
    QVERIFY2(r.UsedSize > 0, qPrintable(QString::number(r.UsedSize)));
}

void TestEngineEnumeration::sizesOfADriveByItsSectorCount_data()
{
    // A drive's IDENTIFY built from its texts reports the geometry of its
    // size: 16 heads, 63 sectors, the cylinders its sectors fill, capped at
    // 16383 from 8.4 GB on. The CHS size must never exceed the drive.
    QTest::addColumn<double>("sectors");
    // A cylinder holds 16 x 63 = 1,008 sectors, and a part that is not full does not count:
    // 204,800 / 1,008 is 203.2 and gives 203. Rounding up to 204 would describe 205,632 sectors,
    // more than the drive has.
    QTest::addColumn<int>("cylinders");
    QTest::addColumn<uint>("chs");   // MB
    QTest::addColumn<uint>("total"); // MB, what the user sees
    QTest::newRow("100 MB") << 204800.0 << 203 << 99u << 99u;
    QTest::newRow("1 GiB") << 2097152.0 << 2080 << 1023u << 1023u;
    // 16,514,063 sectors are one short of 16,383 full cylinders, so the result is 16,382. One
    // sector more, in the next row, fills the last cylinder and reaches the cap exactly.
    QTest::newRow("one sector short of the cap") << 16514063.0 << 16382 << 8014u << 8014u;
    QTest::newRow("8.4 GB, the cap") << 16514064.0 << 16383 << 8014u << 8014u;
    // Above the cap the geometry stands still at 8014 MB, and the total has to come from the
    // sector count: 488,386 MiB less 49 is 488,337.
    QTest::newRow("512 GB") << 1000215216.0 << 16383 << 8014u << 488337u;
}

void TestEngineEnumeration::sizesOfADriveByItsSectorCount()
{
    QFETCH(double, sectors);
    QFETCH(int, cylinders);
    QFETCH(uint, chs);
    QFETCH(uint, total);
    pelorintest::useMachine(machine(QJsonArray{sataDrive(0, "Kavro KS600 Small", "KV600S0001", quint64(sectors))}));
    const CAtaSmart ata = scanned(false);
    QCOMPARE(ata.vars.size(), 1);
    const DriveSmartInfo &r = ata.vars.at(0);
    // Reads word n of the IDENTIFY data at byte 2 * n. The words are stored low byte first, so the
    // conversion gives the same value on any host.
    const auto word = [&r](int n) { return int(qFromLittleEndian<quint16>(r.IdentifyData + 2 * n)); };
    // Default (1, 3, 6) and current (54-56) geometry, and the current
    // capacity (57-58) they make.
    QCOMPARE((QList<int>{word(1), word(3), word(6)}), (QList<int>{cylinders, 16, 63}));
    QCOMPARE((QList<int>{word(54), word(55), word(56)}), (QList<int>{cylinders, 16, 63}));
    // Word 57 is the low half and word 58 the high half of the sector count. At the cap, 16383 x
    // 16 x 63 = 16,514,064 is stored as 64,528 and 251, and 251 x 65,536 + 64,528 gives it back.
    QCOMPARE(word(57) + 65536 * word(58), cylinders * 16 * 63);
    QCOMPARE(uint(r.DiskSizeChs), chs);
    QCOMPARE(uint(r.TotalDiskSize), total);
}

// Two ways to notice a missing byte swap: a comparison with the model WMI reports, or a known
// vendor name that appears reversed at the start. "corrected" says whether the texts are expected
// in readable form.
void TestEngineEnumeration::unswappedIdentity_data()
{
    QTest::addColumn<bool>("useWmi");
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("corrected");
    QTest::addColumn<QString>("wmiModel"); // empty: the model
    QTest::newRow("WMI model check") << true << "WDC WD10EZEX-08WN4A0" << true << "";
    // WMI's model and the unswapped one are compared in their first eight
    // characters without blanks.
    QTest::newRow("WMI model differing after eight characters") << true << "WDC WD10EZEX-08WN4A0" << true
                                                                << "WDC WD10EXXX";
    // Without blanks the names are WDCWD10E and WDCWD10F, which differ in the eighth character.
    // The texts stay as sent although WDC is a known vendor, so a WMI model that disagrees is not
    // overruled by the vendor name.
    QTest::newRow("WMI model differing in the eighth character") << true << "WDC WD10EZEX-08WN4A0" << false
                                                                 << "WDC WD10FZEX";
    // Blanks are dropped before the eight characters are counted: "W D C WD 10EZEX" also becomes
    // WDCWD10E.
    QTest::newRow("WMI model with other blanks") << true << "WDC WD10EZEX-08WN4A0" << true << "W D C WD 10EZEX";
    QTest::newRow("reversed model prefix") << false << "WDC WD10EZEX-08WN4A0" << true << "";
    QTest::newRow("reversed Hitachi prefix") << false << "Hitachi HDS721010CLA332" << true << "";
    QTest::newRow("reversed Samsung prefix") << false << "SAMSUNG HD103SJ" << true << "";
    QTest::newRow("reversed Maxtor prefix") << false << "Maxtor 6V300F0" << true << "";
    QTest::newRow("reversed Toshiba prefix") << false << "TOSHIBA DT01ACA100" << true << "";
    QTest::newRow("reversed Fujitsu prefix") << false << "FUJITSU MHV2080AH" << true << "";
    // No known vendor in front: the texts stay as the drive sent them.
    QTest::newRow("unknown vendor") << false << "Kavro KS600 512GB" << false << "";
    // With a WMI model to compare with, no vendor list is needed, so the name that stays garbled
    // in the row before is put right here.
    QTest::newRow("unknown vendor, WMI model") << true << "Kavro KS600 512GB" << true << "";
    QTest::newRow("vendor name not in front") << false << "KVWDC KS600" << false << "";
}

void TestEngineEnumeration::unswappedIdentity()
{
    QFETCH(bool, useWmi);
    QFETCH(QString, model);
    QFETCH(bool, corrected);
    QFETCH(QString, wmiModel);
    // Model, serial number and firmware are all sent without the swap, because the correction has
    // to treat the three alike. Swapping just the model would not show whether the other two
    // follow.
    const QByteArray identify = sim::AtaIdentify::sataDrive(QString(), QString(), QString(), 1953525168ULL, false)
                                    .modelBytes(swappedPairs(model, 40))
                                    .serialBytes(swappedPairs("WD-WCC6Y0123456", 20))
                                    .firmwareBytes(swappedPairs("01.01A01", 8))
                                    .bytes();
    // Carries no plain model, serial or firmware text, so the scan can take them from the identify
    // block alone. The WMI model is the row's own one unless the row names another.
    QJsonObject drive{{"number", 0},
                      {"sectors", 1953525168.0},
                      {"bus", "sata"},
                      {"identify", hex(identify)},
                      {"smartData", hex(smartBlock())},
                      {"smartThresholds", hex(thresholdBlock())},
                      {"wmi", QJsonObject{{"Model", wmiModel.isEmpty() ? model : wmiModel}}}};
    pelorintest::useMachine(machine(QJsonArray{drive}));

    const CAtaSmart ata = scanned(useWmi);
    QCOMPARE(ata.vars.size(), 1);
    const DriveSmartInfo &r = ata.vars.at(0);
    // Works out what an uncorrected record shows. The padding moves as well: the 15 characters of
    // WD-WCC6Y0123456 end in the pair "6 ", which turns into " 6", so the result is
    // "DWW-CCY6103254 6" with the blank inside, where trimmed() does not remove it.
    const auto asSent = [](const QString &text, int length) {
        return QString::fromLatin1(swappedPairs(text, length)).trimmed();
    };
    const QString serial = corrected ? QStringLiteral("WD-WCC6Y0123456") : asSent("WD-WCC6Y0123456", 20);
    QCOMPARE(r.Model, corrected ? model : asSent(model, 40));
    QCOMPARE(r.SerialNumber, serial);
    QCOMPARE(r.FirmwareRev, corrected ? QStringLiteral("01.01A01") : asSent("01.01A01", 8));
    // The key must be made from the texts in their final form. A key built before the correction
    // would hold the swapped serial number and differ here.
    QCOMPARE(r.DriveKey, CAtaSmart::MakeDriveKey(r.Model, serial));
}

void TestEngineEnumeration::wmiCorrectsReplacedRecord()
{
    // One drive seen twice: first behind the CSMI port of the RAID driver,
    // then as physical drive 0 in the WMI scan, whose record replaces the
    // CSMI one instead of growing the list.
    QJsonObject drive = sataDrive(0, "Kavro KS600 512GB", "KV600A0001");
    // The same disk also answers at CSMI port 6. A raidSet of -1 puts it in no RAID set, and it is
    // therefore expected as a CSMI physical drive in the log below.
    drive.insert("csmi", QJsonObject{{"port", 6}, {"phy", 0}, {"raidSet", -1}});
    drive.insert("wmi", QJsonObject{{"Size", "512110190592"}});
    QJsonObject root = machine(QJsonArray{drive});
    root.insert("scsiPorts",
                QJsonArray{QJsonObject{{"port", 6},
                                       {"csmi", QJsonObject{{"driverName", "iaStorAC"},
                                                            {"revision", QJsonArray{17, 8, 0, 1}},
                                                            {"phyCount", 1}}}}});
    pelorintest::useMachine(root);
    LogCapture log;
    const CAtaSmart ata = scanned(true);
    const QStringList lines = log.lines();

    // Without this line in the log there would have been no earlier record to replace, and the
    // checks that follow would hold for an ordinary scan too.
    QVERIFY2(lines.contains(QStringLiteral("vars[i].CommandType = CMD_TYPE_CSMI_PHYSICAL_DRIVE")),
             "the drive was not seen behind its CSMI port first");
    QCOMPARE(ata.vars.size(), 1);
    const DriveSmartInfo &r = ata.vars.at(0);
    QCOMPARE(r.PhysicalDriveId, 0);
    QCOMPARE(r.CommandType, int(CMD_TYPE_PHYSICAL_DRIVE));
    // The WMI facts must land in the record that was replaced. Writing them to a newly added last
    // record would miss it, since nothing was added.
    QCOMPARE(r.ModelWmi, QStringLiteral("Kavro KS600 512GB"));
    QCOMPARE(uint(r.DiskSizeWmi), 512061u);
    // The probe started with one record in the list and stored its result at index 0, so it went
    // over the CSMI record.
    QVERIFY(lines.contains(QStringLiteral("index=0, previousCount=1")));
}

void TestEngineEnumeration::scanOnAnotherThread()
{
    // The scan worker scans on its own thread, with its own COM apartment.
    pelorintest::useMachine(twoDrives());
    // The result of this thread serves as the reference for the worker, and it is complete before
    // the worker starts.
    const QStringList onThisThread = summaries(scanned(true));

    QStringList onWorker;
    int wmiConnected = -1;
    int comAfter = -1;
    // The results are handed over through captured variables. They are read after wait() has
    // returned true, so they need no lock.
    QThread *worker = QThread::create([&] {
        const CAtaSmart ata = scanned(true);
        onWorker = summaries(ata);
        wmiConnected = ata.IsWmiConnected;
        // Read inside the worker, after its scan, because the COM state of that thread cannot be
        // asked for once it has ended.
        comAfter = sim::comInitCount();
    });
    worker->start();
    QVERIFY(worker->wait(60000));
    delete worker;

    // Compared here and not in the worker, so that a failed check ends this test function. The -1
    // both values start with would show that the worker never got that far.
    QCOMPARE(wmiConnected, 1);
    QCOMPARE(comAfter, 0);
    QCOMPARE(onWorker, onThisThread);
}

PELORIN_TEST_MAIN(TestEngineEnumeration)
#include "tst_engine_enumeration.moc"
