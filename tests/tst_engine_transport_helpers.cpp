// The disk and volume helpers the migration and erase reuse, and the PCIe
// link of an NVMe drive's controller: results and failure results as their
// callers rely on them.
#include "tests/testmain.h"
#include "tests/support/machinefixture.h"
#include "tests/support/transportfixture.h"

#include "app/log.h"
#include "engine/atasmart.h"
#include "engine/diskhelpers.h"
#include "engine/driveidentity.h"
#include "engine/pcielink.h"
#include "engine/versiontest.h"
#include "platform/fileapi.h"
#include "platform/sim/partitions.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <cstring>
#include <thread>

using pelorintest::logSince;
using pelorintest::logSize;

namespace {

// Always with a volume list, empty or not.
QJsonObject machineWith(const QJsonArray &drives, const QJsonArray &volumes = QJsonArray(),
                        const QJsonObject &extra = QJsonObject())
{
    // The volume list goes in first and the extra keys after it. QJsonObject::insert replaces a
    // key that exists, so a "volumes" key in extra would win over the parameter.
    QJsonObject more{{"volumes", volumes}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        more.insert(it.key(), it.value());
    return pelorintest::windows10(drives, QJsonArray(), more);
}

// The same id names the controller in WMI and in the SetupAPI device list. The two entries must
// agree to the letter, or the link properties cannot be found from the controller. The doubled
// backslashes are C++ escapes; the text itself has single ones.
const char *const kControllerId = "PCI\\VEN_1FA7&DEV_5016&SUBSYS_50161FA7&REV_01\\4&2B8E0C17&0&00E8";

// An NVMe drive on a SCSI controller whose PCIe link properties the
// machine gives.
QJsonObject nvmeOnController(const QString &pnpDeviceId, const QJsonObject &pcie)
{
    // The tests ask for drive 1, and the "devices" entry of the controller below names drive 1 as
    // well. Change one of these numbers and the others have to follow.
    QJsonObject drive{{"number", 1}, {"bus", "nvme"}, {"sectors", 2000409264.0}, {"model", "Kavro KN750 1TB"}};
    // With an empty id the key is left out altogether rather than set to an empty text, so only
    // the row that passes an id of its own overrides what the machine gives the drive.
    if (!pnpDeviceId.isEmpty())
        drive.insert(QStringLiteral("pnpDeviceId"), pnpDeviceId);
    // Two steps lead to the link: the WMI controller lists the drive it serves, and the SetupAPI
    // device with that controller's id carries the PCIe values. An empty pcie object keeps the
    // first step intact and leaves the second without values.
    QJsonObject extra{
        {"wmi", QJsonObject{{"Win32_SCSIController",
                             QJsonArray{QJsonObject{{"Name", "Standard NVM Express Controller"},
                                                    {"DeviceID", kControllerId},
                                                    {"PNPDeviceID", kControllerId},
                                                    {"devices", QJsonArray{QJsonObject{{"drive", 1}}}}}}}}},
        {"setupapi", QJsonObject{{"devices", QJsonArray{QJsonObject{{"instanceId", kControllerId}, {"pcie", pcie}}}}}},
    };
    return machineWith({drive}, {}, extra);
}

// The maximum comes first and the current state last, speed before width in both. link(4, 4, 3, 2)
// is a link capable of 4.0 x4 that runs at 3.0 x2.
QJsonObject link(int maxSpeed, int maxWidth, int speed, int width)
{
    return QJsonObject{{"maxLinkSpeed", maxSpeed}, {"maxLinkWidth", maxWidth}, {"currentLinkSpeed", speed},
                       {"currentLinkWidth", width}};
}

// Tells whether COM is set up on the calling thread by trying to create an object. Only
// CO_E_NOTINITIALIZED counts as no; a creation that fails for another reason still shows that COM
// was there. It has to run on the thread in question, and before that thread's own CoUninitialize.
bool comUsableHere()
{
    void *locator = nullptr;
    const HRESULT hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator, &locator);
    // The locator is only a probe, and its reference is given back at once so that none outlives
    // the apartment.
    if (SUCCEEDED(hr))
        static_cast<IUnknown *>(locator)->Release();
    return hr != CO_E_NOTINITIALIZED;
}

} // namespace

// Qt Test runs the private slots in the order declared here, and a slot with a _data partner once
// for each of its rows. The slots that need a machine set their own at the start, so none depends
// on what an earlier one left behind.
class TestEngineTransportHelpers : public QObject
{
    Q_OBJECT

private slots:
    void versionTest_data();
    void versionTest();
    void formatsTheLink_data();
    void formatsTheLink();
    void readsTheControllersLink_data();
    void readsTheControllersLink();
    void linkIsTheSameWithOrWithoutCom();
    void demoNvmeDriveLink();

    void sectorCountIgnoresTheSectorSize();
    void geometryOfAnUnusableHandleIsZero();
    void volumeLength();
    void layoutOfGptAndBlankDisks();
    void layoutOfManyPartitions_data();
    void layoutOfManyPartitions();
    void layoutDeletionOnWriteProtectedDisk();
    void partitionStyles_data();
    void partitionStyles();
    void busTypes_data();
    void busTypes();
    void volumeLockRequests();
    void driveIdentityOnTheHandle_data();
    void driveIdentityOnTheHandle();
};

void TestEngineTransportHelpers::versionTest_data()
{
    // The rows pin the order of comparison: major decides first, then minor, and the service pack
    // only when both are equal.
    QTest::addColumn<QList<int>>("system"); // major, minor, service pack
    QTest::addColumn<QList<int>>("asked");
    QTest::addColumn<bool>("atLeast");
    QTest::newRow("10.0 asks 10.0") << QList<int>{10, 0, 0} << QList<int>{10, 0, 0} << true;
    QTest::newRow("10.0 asks 11.0") << QList<int>{10, 0, 0} << QList<int>{11, 0, 0} << false;
    // The larger major wins although both the minor (0 against 1) and the service pack (0 against
    // 2) are smaller. Comparing each part by itself would answer false.
    QTest::newRow("10.0 asks 5.1 SP2") << QList<int>{10, 0, 0} << QList<int>{5, 1, 2} << true;
    QTest::newRow("6.1 SP1 asks 5.1 SP2") << QList<int>{6, 1, 1} << QList<int>{5, 1, 2} << true;
    QTest::newRow("6.1 SP1 asks 6.1 SP2") << QList<int>{6, 1, 1} << QList<int>{6, 1, 2} << false;
    QTest::newRow("6.1 SP1 asks 6.2") << QList<int>{6, 1, 1} << QList<int>{6, 2, 0} << false;
    QTest::newRow("5.1 SP2 asks 5.1 SP2") << QList<int>{5, 1, 2} << QList<int>{5, 1, 2} << true;
    QTest::newRow("5.1 SP1 asks 5.1 SP2") << QList<int>{5, 1, 1} << QList<int>{5, 1, 2} << false;
    // The reverse trap: service pack 3 is above the 0 asked for, but minor 1 is below 2 and has
    // already decided.
    QTest::newRow("5.1 SP3 asks 5.2") << QList<int>{5, 1, 3} << QList<int>{5, 2, 0} << false;
}

void TestEngineTransportHelpers::versionTest()
{
    QFETCH(QList<int>, system);
    QFETCH(QList<int>, asked);
    QFETCH(bool, atLeast);
    // Only the version is exchanged; the other system facts of the minimal machine stay.
    // QJsonObject hands out copies, so the changed facts must be put back into the root before the
    // machine is used.
    QJsonObject root = pelorintest::minimalMachine();
    QJsonObject facts = root.value(QStringLiteral("system")).toObject();
    // The build follows from the major alone: 19045 from 10 up, 7601 for the 6.1 and 5.1 rows
    // alike. The function under test is not asked about a build, so this has no part in the
    // expected answers.
    facts.insert(QStringLiteral("version"), QJsonObject{{"major", system[0]},
                                                        {"minor", system[1]},
                                                        {"build", system[0] >= 10 ? 19045 : 7601},
                                                        {"platform", 2},
                                                        {"servicePackMajor", system[2]},
                                                        {"productType", 1}});
    root.insert(QStringLiteral("system"), facts);
    pelorintest::useMachine(root);
    QCOMPARE(IsWindowsVersionOrGreater(WORD(asked[0]), WORD(asked[1]), WORD(asked[2])), atLeast);
}

void TestEngineTransportHelpers::formatsTheLink_data()
{
    // The speed is a generation number and is printed with ".0" after it. Generations 1 to 5 and
    // widths 1, 2, 4, 8, 12, 16 and 32 give a text; the other values tried here give four dashes.
    QTest::addColumn<uint>("speed");
    QTest::addColumn<uint>("width");
    QTest::addColumn<QString>("text");
    QTest::newRow("3.0 x4") << 3u << 4u << "PCIe 3.0 x4";
    QTest::newRow("4.0 x16") << 4u << 16u << "PCIe 4.0 x16";
    QTest::newRow("5.0 x32") << 5u << 32u << "PCIe 5.0 x32";
    QTest::newRow("1.0 x12") << 1u << 12u << "PCIe 1.0 x12";
    QTest::newRow("2.0 x1") << 2u << 1u << "PCIe 2.0 x1";
    QTest::newRow("2.0 x2") << 2u << 2u << "PCIe 2.0 x2";
    QTest::newRow("3.0 x8") << 3u << 8u << "PCIe 3.0 x8";
    // Widths 5 and 3 lie between accepted ones, so a mere check of the range 1 to 32 would let
    // them through. Width 33 and speed 6 are each one step beyond the upper end.
    QTest::newRow("width 5") << 3u << 5u << "----";
    QTest::newRow("width 33") << 3u << 33u << "----";
    QTest::newRow("speed 6") << 6u << 4u << "----";
    QTest::newRow("width 3") << 3u << 3u << "----";
    // A zero in either value is enough for the dashes, even when the other one is valid.
    QTest::newRow("speed 0") << 0u << 4u << "----";
    QTest::newRow("width 0") << 3u << 0u << "----";
}

void TestEngineTransportHelpers::formatsTheLink()
{
    QFETCH(uint, speed);
    QFETCH(uint, width);
    QFETCH(QString, text);
    QCOMPARE(formatPcieLink(speed, width), text);
}

void TestEngineTransportHelpers::readsTheControllersLink_data()
{
    QTest::addColumn<QJsonObject>("machine");
    QTest::addColumn<QString>("maxText");
    QTest::addColumn<QString>("currentText");

    // Maximum and current differ in both speed and width, so a mix-up of any two of the values
    // shows in one of the texts.
    QTest::newRow("x4 link trained at x2") << nvmeOnController(QString(), link(4, 4, 3, 2)) << "PCIe 4.0 x4"
                                           << "PCIe 3.0 x2";
    // The entity's id goes into the next query as a quoted literal; quotes
    // and backslashes in it must not end or bend that literal.
    QTest::newRow("device id with quotes") << nvmeOnController(QStringLiteral("SCSI\\DISK&VEN_NVME&PROD_KAVRO\"KN'750\\5&1&0"),
                                                               link(3, 4, 3, 4))
                                           << "PCIe 3.0 x4" << "PCIe 3.0 x4";
    // The controller is found here but has no values to give. In the next row there is no
    // controller at all. Both must end in the same dashes.
    QTest::newRow("controller without link properties")
        << nvmeOnController(QString(), QJsonObject()) << "----" << "----";
    QTest::newRow("no controller") << machineWith({QJsonObject{{"number", 1}, {"bus", "nvme"}, {"sectors", 1000.0}}})
                                   << "----" << "----";
}

void TestEngineTransportHelpers::readsTheControllersLink()
{
    QFETCH(QJsonObject, machine);
    QFETCH(QString, maxText);
    QFETCH(QString, currentText);
    pelorintest::useMachine(machine);
    const PcieLinkInfo info = getPcieLinkInfo(1, true);
    // The texts are compared, not the raw numbers, so the failure rows only require values that
    // formatPcieLink refuses, whatever those are.
    QCOMPARE(formatPcieLink(info.MaxLinkSpeed, info.MaxLinkWidth), maxText);
    QCOMPARE(formatPcieLink(info.CurrentLinkSpeed, info.CurrentLinkWidth), currentText);
}

void TestEngineTransportHelpers::linkIsTheSameWithOrWithoutCom()
{
    // Maximum and current are both 3.0 x4 here, since this test is about the thread that asks and
    // not about telling the values apart.
    pelorintest::useMachine(nvmeOnController(QString(), link(3, 4, 3, 4)));

    // A refresh asks from a thread that has no COM apartment; the first scan
    // from one whose WMI stages have set it up.
    PcieLinkInfo bare, initialised;
    // Starts as true so that the first check cannot pass unless the worker has written its answer.
    // After that check it is false, which does the same for the second thread, whose check wants
    // true.
    bool usableAfter = true;
    // A new thread begins without COM, whatever the test's own thread has set up. The workers only
    // store results; the checks stay outside, because a failing QVERIFY returns from the function
    // it stands in.
    std::thread worker([&] {
        bare = getPcieLinkInfo(1, true);
        usableAfter = comUsableHere();
    });
    // Joining before the check makes the worker's writes visible here, and it must come before any
    // early return: destroying a std::thread that is still joinable ends the program.
    worker.join();
    QVERIFY2(!usableAfter, "the link query left COM set up on a thread it did not own");

    std::thread scan([&] {
        // This thread owns its apartment: it sets COM up, asks for the link, probes, and only then
        // takes COM down. With the probe after CoUninitialize the test would fail even for a
        // correct query.
        CoInitialize(nullptr);
        initialised = getPcieLinkInfo(1, true);
        usableAfter = comUsableHere();
        CoUninitialize();
    });
    scan.join();
    QVERIFY2(usableAfter, "the link query took down the caller's COM");

    // Fixed values first: without them, two queries that both failed in the same way would compare
    // equal below.
    QCOMPARE(bare.MaxLinkSpeed, DWORD(3));
    QCOMPARE(bare.CurrentLinkWidth, DWORD(4));
    QCOMPARE(initialised.MaxLinkSpeed, bare.MaxLinkSpeed);
    QCOMPARE(initialised.MaxLinkWidth, bare.MaxLinkWidth);
    QCOMPARE(initialised.CurrentLinkSpeed, bare.CurrentLinkSpeed);
    QCOMPARE(initialised.CurrentLinkWidth, bare.CurrentLinkWidth);
}

void TestEngineTransportHelpers::demoNvmeDriveLink()
{
    // Goes the whole way from GetDiskInfo to the registered drive, where the link appears as the
    // two transfer mode texts.
    pelorintest::useDemoMachine();
    CAtaSmart ata;
    QVERIFY(ata.GetDiskInfo(1, 0, 0, INTERFACE_TYPE_NVME, COMMAND_TYPE_UNKNOWN, 0, 0, 0, 0, FALSE, FALSE, QString(),
                            FALSE, FALSE));
    // The size is compared before at(0) is used. QCOMPARE leaves the test on a mismatch, so an
    // empty list is never indexed.
    QCOMPARE(ata.vars.size(), 1);
    QCOMPARE(ata.vars.at(0).MaxTransferMode, QStringLiteral("PCIe 3.0 x4"));
    QCOMPARE(ata.vars.at(0).CurrentTransferMode, QStringLiteral("PCIe 3.0 x4"));
}

void TestEngineTransportHelpers::sectorCountIgnoresTheSectorSize()
{
    // 500,107,862,016 bytes: 976,773,168 units of 512 bytes, whatever
    // sector size the drive uses.
    pelorintest::useMachine(machineWith({QJsonObject{{"number", 0}, {"sectors", 976773168.0}}}));
    HANDLE disk = openPhysicalDriveHandle(0);
    QVERIFY(disk != INVALID_HANDLE_VALUE);
    QCOMPARE(getDiskSectorCount(disk), ULONGLONG(976773168));
    DISK_GEOMETRY_EX geometry;
    // Cleared so that the DiskSize checked below can only come from the call.
    std::memset(&geometry, 0, sizeof(geometry));
    // The return value counts 512-byte units, while DiskSize in the structure holds bytes. Callers
    // must not mix the two.
    QCOMPARE(getDiskGeometryEx(disk, &geometry), ULONGLONG(976773168));
    QCOMPARE(geometry.DiskSize.QuadPart, LONGLONG(500107862016));
    CloseHandle(disk);

    // A drive number the machine does not have gives INVALID_HANDLE_VALUE, which is not null; a
    // test for null would take it for an open drive.
    QCOMPARE(openPhysicalDriveHandle(7), INVALID_HANDLE_VALUE);
}

void TestEngineTransportHelpers::geometryOfAnUnusableHandleIsZero()
{
    // The volume has no "extents", which is what leaves it without a disk behind it.
    pelorintest::useMachine(machineWith({}, {QJsonObject{{"letter", "E"}, {"fileSystem", "NTFS"}, {"totalBytes", 1048576.0}}}));
    // A volume handle without a disk behind it answers no geometry.
    HANDLE volume = CreateFileW(u"\\\\.\\E:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    QVERIFY(volume != INVALID_HANDLE_VALUE);
    // Left uninitialised on purpose of the check: on failure only the returned 0 counts, and the
    // structure is not read.
    DISK_GEOMETRY_EX geometry;
    QCOMPARE(getDiskSectorCount(volume), ULONGLONG(0));
    QCOMPARE(getDiskGeometryEx(volume, &geometry), ULONGLONG(0));
    CloseHandle(volume);
    // The result of a failed open can go straight in and yields the same 0, so a caller has a
    // single failure value to test for.
    QCOMPARE(getDiskSectorCount(INVALID_HANDLE_VALUE), ULONGLONG(0));
}

void TestEngineTransportHelpers::volumeLength()
{
    pelorintest::useMachine(machineWith(
        {QJsonObject{{"number", 0}, {"sectors", 4194304.0}}},
        {QJsonObject{{"letter", "D"},
                     {"fileSystem", "NTFS"},
                     {"totalBytes", 1073741824.0},
                     {"extents", QJsonArray{QJsonObject{{"disk", 0}, {"offset", 1048576.0}, {"length", 1073741824.0}}}}}}));
    // The length is in 512-byte sectors: 1,073,741,824 / 512 = 2,097,152. The offset of the
    // extent, 2,048 sectors, is not added.
    QCOMPARE(getVolumeLength(u'D'), LONGLONG(2097152));
    // No volume has this letter. The failure value is -1 here, unlike the 0 of the sector count,
    // so callers need a signed type.
    QCOMPARE(getVolumeLength(u'Q'), LONGLONG(-1));
}

void TestEngineTransportHelpers::layoutOfGptAndBlankDisks()
{
    // The machine returns the folder in which it looks for its image files. The images are written
    // there afterwards, and before the drives are opened.
    const QString folder = pelorintest::useMachine(machineWith({QJsonObject{{"number", 0}, {"image", "gpt.img"}, {"sectors", 262144.0}},
                                                                QJsonObject{{"number", 1}, {"image", "blank.img"}, {"sectors", 262144.0}}}));
    const GUID basic = sim::guidFromString("EBD0A0A2-B9E5-4433-87C0-68B6B72699C7");
    // The one partition runs from sector 2048 to 262110, both included. 262110 is the last usable
    // sector: the 33 after it, up to 262143, hold the backup table and header of the GPT.
    QVERIFY(sim::writeGptImage(folder + QStringLiteral("/gpt.img"), 262144,
                               sim::guidFromString("0B5C8A0E-4E3A-4C1D-9A0B-112233445566"),
                               {{basic, sim::guidFromString("1C2D3E4F-5A6B-4C7D-8E9F-A0B1C2D3E4F5"), 2048, 262110,
                                 QStringLiteral("Basic data partition")}}));
    QFile blank(folder + QStringLiteral("/blank.img"));
    QVERIFY(blank.open(QIODevice::WriteOnly));
    // Growing the empty file fills it with zeros, so the disk has its full 128 MiB but neither an
    // MBR nor a GPT.
    blank.resize(262144LL * 512);
    blank.close();

    DRIVE_LAYOUT_INFORMATION_EX layout;
    HANDLE gpt = openPhysicalDriveHandle(0);
    QCOMPARE(getDriveLayoutEx(gpt, &layout), 0);
    QVERIFY(isGptStyle(layout.PartitionStyle));
    QCOMPARE(layout.PartitionCount, DWORD(1));
    // The layout gives offsets in bytes, the image was described in sectors: 2048 * 512 =
    // 1,048,576.
    QCOMPARE(layout.PartitionEntry[0].StartingOffset.QuadPart, LONGLONG(2048) * 512);
    CloseHandle(gpt);

    HANDLE raw = openPhysicalDriveHandle(1);
    // A disk without a partition table is a success with style RAW, not an error. Callers must
    // look at the style before they use the entries.
    QCOMPARE(getDriveLayoutEx(raw, &layout), 0);
    QCOMPARE(layout.PartitionStyle, DWORD(PARTITION_STYLE_RAW));
    CloseHandle(raw);

    // The log position is taken just before the call, so lines from earlier tests cannot satisfy
    // the check. Error 6 is ERROR_INVALID_HANDLE; the function itself returns only -1, and the
    // code appears in the log alone.
    const qint64 from = logSize();
    QCOMPARE(getDriveLayoutEx(INVALID_HANDLE_VALUE, &layout), -1);
    QVERIFY(logSince(from).contains(QStringLiteral("IOCTL_DISK_GET_DRIVE_LAYOUT_EX Error: 6")));
}

void TestEngineTransportHelpers::layoutOfManyPartitions_data()
{
    QTest::addColumn<int>("partitions");
    QTest::addColumn<int>("result");
    // These two rows stand on either side of the limit. One partition too many makes the whole
    // call fail; it does not return a shortened list.
    QTest::newRow("26 partitions: the room there is") << 26 << 0;
    QTest::newRow("27 partitions: no room") << 27 << -1;
}

void TestEngineTransportHelpers::layoutOfManyPartitions()
{
    QFETCH(int, partitions);
    const QString folder =
        pelorintest::useMachine(machineWith({QJsonObject{{"number", 0}, {"image", "gpt.img"}, {"sectors", 262144.0}}}));
    const GUID basic = sim::guidFromString("EBD0A0A2-B9E5-4433-87C0-68B6B72699C7");
    QVector<sim::GptPartitionSpec> specs;
    // Each partition takes 8192 sectors and starts where the one before ends: the first covers
    // 2048 to 10239, the 27th 215040 to 223231, still inside the disk. The index in two hex digits
    // ends each GUID, 1a for the last, so all are different.
    for (int i = 0; i < partitions; ++i)
        specs.append({basic,
                      sim::guidFromString(QStringLiteral("1C2D3E4F-5A6B-4C7D-8E9F-A0B1C2D3E4%1")
                                              .arg(i, 2, 16, QLatin1Char('0'))
                                              .toLatin1()
                                              .constData()),
                      quint64(2048 + i * 8192), quint64(2048 + i * 8192 + 8191), QStringLiteral("Part %1").arg(i + 1)});
    QVERIFY(sim::writeGptImage(folder + QStringLiteral("/gpt.img"), 262144,
                               sim::guidFromString("0B5C8A0E-4E3A-4C1D-9A0B-112233445566"), specs));
    DRIVE_LAYOUT_INFORMATION_EX layout;
    HANDLE disk = openPhysicalDriveHandle(0);
    // QTEST compares with the "result" column of the current row directly, which is why that
    // column is not fetched above.
    QTEST(getDriveLayoutEx(disk, &layout), "result");
    CloseHandle(disk);
    // After the refused 27 the layout was never initialised by this test, so its count is only
    // read where the call succeeded.
    if (partitions <= 26)
        QCOMPARE(layout.PartitionCount, DWORD(partitions));
}

void TestEngineTransportHelpers::layoutDeletionOnWriteProtectedDisk()
{
    // The two disks get the same content and differ only in the write protection, so that alone
    // explains the different results.
    const QString folder = pelorintest::useMachine(machineWith(
        {QJsonObject{{"number", 0}, {"image", "locked.img"}, {"sectors", 262144.0}, {"writeProtected", true}},
         QJsonObject{{"number", 1}, {"image", "open.img"}, {"sectors", 262144.0}}}));
    // The partition starts at sector 2048 and is 260096 sectors long, which together make 262144,
    // the end of the disk.
    for (const char *name : {"/locked.img", "/open.img"})
        QVERIFY(sim::writeMbrImage(folder + QLatin1String(name), 262144, 0x1234ABCD, {{0x80, 0x07, 2048, 260096}}));

    HANDLE locked = openPhysicalDriveHandle(0);
    const qint64 from = logSize();
    // Here the Windows error code itself is returned, 19 being ERROR_WRITE_PROTECT, and 0 means
    // success. getDriveLayoutEx differs: it returns -1 for any failure tested here.
    QCOMPARE(deleteDriveLayout(locked), 19);
    QVERIFY(logSince(from).contains(QStringLiteral("IOCTL_DISK_DELETE_DRIVE_LAYOUT Error: 19")));
    CloseHandle(locked);

    HANDLE open = openPhysicalDriveHandle(1);
    QCOMPARE(deleteDriveLayout(open), 0);
    DRIVE_LAYOUT_INFORMATION_EX layout;
    // Reading the layout back through the same handle shows that the deletion took effect: the
    // disk that had an MBR now answers RAW.
    QCOMPARE(getDriveLayoutEx(open, &layout), 0);
    QCOMPARE(layout.PartitionStyle, DWORD(PARTITION_STYLE_RAW));
    CloseHandle(open);
}

void TestEngineTransportHelpers::partitionStyles_data()
{
    // The numbers are the Windows values of PARTITION_STYLE_MBR, _GPT and _RAW. A false answer
    // covers both MBR and RAW, so it does not prove that there is a partition table.
    QTest::addColumn<uint>("style");
    QTest::addColumn<bool>("gpt");
    QTest::newRow("MBR") << 0u << false;
    QTest::newRow("GPT") << 1u << true;
    QTest::newRow("RAW") << 2u << false;
}

void TestEngineTransportHelpers::partitionStyles()
{
    QFETCH(uint, style);
    QFETCH(bool, gpt);
    QCOMPARE(isGptStyle(style), gpt);
}

void TestEngineTransportHelpers::busTypes_data()
{
    QTest::addColumn<int>("drive");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("busType");
    QTest::addColumn<QString>("logLine");
    // 7 and 0x11 are BusTypeUsb and BusTypeNvme of the Windows STORAGE_BUS_TYPE list.
    QTest::newRow("USB bridge") << 0 << 0 << 7 << QString();
    QTest::newRow("NVMe") << 1 << 0 << 0x11 << QString();
    // When the drive cannot be opened the function returns -1 and leaves the caller's bus type as
    // it was, here the 0xFFFF set beforehand. Error 2 is ERROR_FILE_NOT_FOUND.
    QTest::newRow("no such drive") << 5 << -1 << 0xFFFF << "CreateFile() Error: 2";
}

void TestEngineTransportHelpers::busTypes()
{
    QFETCH(int, drive);
    QFETCH(int, result);
    QFETCH(int, busType);
    QFETCH(QString, logLine);
    pelorintest::useMachine(machineWith({QJsonObject{{"number", 0}, {"bus", "usb"}, {"sectors", 1000.0}},
                                         QJsonObject{{"number", 1}, {"bus", "nvme"}, {"sectors", 1000.0}}}));
    WORD bus = 0xFFFF;
    const qint64 from = logSize();
    QCOMPARE(queryStorageProperty(drive, &bus), result);
    QCOMPARE(int(bus), busType);
    // An empty expectation means that the log is not looked at; it does not claim that nothing was
    // logged.
    if (!logLine.isEmpty())
        QVERIFY(logSince(from).contains(logLine));
}

void TestEngineTransportHelpers::volumeLockRequests()
{
    // Both volumes lie on disk 0, one after the other, and are 1 MiB each. Apart from letter and
    // place they differ only in "busy".
    pelorintest::useMachine(machineWith(
        {QJsonObject{{"number", 0}, {"sectors", 4194304.0}}},
        {QJsonObject{{"letter", "D"}, {"fileSystem", "NTFS"}, {"totalBytes", 1048576.0},
                     {"extents", QJsonArray{QJsonObject{{"disk", 0}, {"offset", 1048576.0}, {"length", 1048576.0}}}}},
         QJsonObject{{"letter", "E"}, {"fileSystem", "NTFS"}, {"totalBytes", 1048576.0}, {"busy", true},
                     {"extents", QJsonArray{QJsonObject{{"disk", 0}, {"offset", 2097152.0}, {"length", 1048576.0}}}}}}));
    auto open = [](const char16_t *path) {
        return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    };
    HANDLE free = open(u"\\\\.\\D:");
    // All three requests use one handle, because a volume lock belongs to the handle that took it.
    // The order is the one a caller needs: lock, dismount, then unlock.
    QVERIFY(LockVolume(free));
    QVERIFY(dismountVolume(free));
    QVERIFY(UnlockVolume(free));
    CloseHandle(free);

    HANDLE busy = open(u"\\\\.\\E:");
    // A volume in use refuses the lock, and the dismount without a lock is refused too. Callers
    // have to check both results.
    QCOMPARE(LockVolume(busy), FALSE);
    QCOMPARE(dismountVolume(busy), FALSE);
    CloseHandle(busy);
}

void TestEngineTransportHelpers::driveIdentityOnTheHandle_data()
{
    // Drive 0 of the machine is a SATA "Kavro KS570 128GB", serial
    // KS5700123, 262144 sectors (128 MiB); drive 1 the same model in a USB
    // enclosure that names itself "USB3 Bridge".
    QTest::addColumn<int>("drive");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("serialReverse");
    QTest::addColumn<double>("sizeMb");
    QTest::addColumn<bool>("same");
    QTest::addColumn<QString>("why");
    QTest::newRow("the drive confirmed") << 0 << "Kavro KS570 128GB" << "KS5700123" << QString() << 128.0 << true << QString();
    QTest::newRow("serial case and blanks") << 0 << "kavro ks570 128GB" << " ks5700123 " << QString() << 128.0 << true << QString();
    // The first serial does not match, but the reversed reading does, and one match of the two is
    // enough.
    QTest::newRow("serial read swapped") << 0 << "Kavro KS570 128GB" << "SK7500321" << "KS5700123" << 128.0 << true << QString();
    QTest::newRow("another serial") << 0 << "Kavro KS570 128GB" << "KS5700124" << QString() << 128.0 << false << "serial number";
    QTest::newRow("another model") << 0 << "Kavro KS570 256GB" << "KS5700123" << QString() << 128.0 << false << "model";
    QTest::newRow("another size") << 0 << "Kavro KS570 128GB" << "KS5700123" << QString() << 96.0 << false << "size";
    // 1/2048 MiB is 512 bytes, a single sector. The size must therefore match exactly, with no
    // tolerance for rounding.
    QTest::newRow("size a sector larger") << 0 << "Kavro KS570 128GB" << "KS5700123" << QString() << 128.0 + 1.0 / 2048 << false << "size";
    QTest::newRow("only the size known") << 0 << "Kavro KS570 128GB" << QString() << QString() << 128.0 << true << QString();
    // A size of 0.0 stands for unknown and is not compared; an empty serial is treated the same
    // way in the row above. One known value of the two is enough.
    QTest::newRow("only the serial known") << 0 << "Kavro KS570 128GB" << "KS5700123" << QString() << 0.0 << true << QString();
    // The model matches, yet the answer is no: many drives share a model, so without a serial or a
    // size nothing tells this one from another.
    QTest::newRow("nothing to compare") << 0 << "Kavro KS570 128GB" << QString() << QString() << 0.0 << false << "neither";
    // The enclosure reports a product name that is not the model asked for, and the drive is still
    // accepted on serial and size (131072 sectors are 64 MiB). On the SATA drive a different model
    // is a refusal.
    QTest::newRow("bridge names its own product") << 1 << "Kavro KS570 128GB" << "KU1000777" << QString() << 64.0 << true << QString();
    QTest::newRow("bridge, another serial") << 1 << "Kavro KS570 128GB" << "KU1000778" << QString() << 64.0 << false << "serial number";
}

void TestEngineTransportHelpers::driveIdentityOnTheHandle()
{
    QFETCH(int, drive);
    QFETCH(QString, model);
    QFETCH(QString, serial);
    QFETCH(QString, serialReverse);
    QFETCH(double, sizeMb);
    QFETCH(bool, same);
    QFETCH(QString, why);
    pelorintest::useMachine(machineWith(
        {QJsonObject{{"number", 0}, {"model", "Kavro KS570 128GB"}, {"serial", "KS5700123"}, {"sectors", 262144.0}},
         QJsonObject{{"number", 1}, {"bus", "usb"}, {"model", "Kavro KS570 128GB"}, {"serial", "KU1000777"},
                     {"sectors", 131072.0}, {"inquiry", QJsonObject{{"product", "USB3 Bridge"}}}}}));
    DriveIdentity identity;
    identity.number = drive;
    // Model and serial lose their outer blanks here, so driveStillIs gets "ks5700123" from the row
    // with blanks and has only the letter case left to ignore. The reversed serial goes in as it
    // stands.
    identity.model = model.trimmed();
    identity.serial = serial.trimmed();
    identity.serialReverse = serialReverse;
    identity.sizeMb = sizeMb;
    HANDLE disk = openPhysicalDriveHandle(WORD(drive));
    QVERIFY(disk != INVALID_HANDLE_VALUE);
    QString reason;
    // The question is put to the open handle, not to the drive number, so the answer is about the
    // very device the caller holds.
    QCOMPARE(driveStillIs(disk, identity, &reason), same);
    CloseHandle(disk);
    // Every text contains the empty one, so the rows that expect a match pass whatever the reason
    // says.
    QVERIFY2(reason.contains(why), qPrintable(reason));
}

// The .moc file has to be included after the class, because a class with Q_OBJECT that is defined
// in a .cpp file has no header from which its meta-object code could be built.
PELORIN_TEST_MAIN(TestEngineTransportHelpers)
#include "tst_engine_transport_helpers.moc"
