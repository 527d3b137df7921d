// Loading the machine folder: a broken machine.json is refused whole.
#include "tests/testmain.h"
#include "platform/sim/machine.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

// Checks that a machine folder is accepted or refused as a whole, and that a refusal tells the
// user which file and which value is at fault. The table tests write a machine.json into a folder
// of their own, add pipes, links or files where a row asks for them, and pass the folder to
// sim::Machine::validateFolder. Refusals from these tables go through refusedNaming, which looks
// for the file's path and a piece of the message. The last test starts the built program itself in
// surroundings where it cannot run, and reads its exit code and standard error.
class TestMachine : public QObject
{
    Q_OBJECT

    static QString folderWith(const QByteArray &json)
    {
        // The counter lives as long as the process, so each call gets a new folder, broken-1,
        // broken-2 and so on, and the pipes and links of one row cannot reach the next.
        static int n = 0;
        const QString folder = QDir::tempPath() + QStringLiteral("/broken-%1").arg(++n);
        QDir().mkpath(folder);
        // The file is closed when this function returns, so the text is on disk before the caller
        // validates the folder.
        QFile f(folder + "/machine.json");
        f.open(QIODevice::WriteOnly);
        f.write(json);
        return folder;
    }

    // The folder's machine is refused, with a message that names its
    // machine.json and the fault.
    static void refusedNaming(const QString &folder, const QString &fault)
    {
        // A failed check returns from this helper and not from the test that called it. Callers
        // therefore use it as their last step.
        QString error;
        QVERIFY(!sim::Machine::validateFolder(folder, &error));
        QVERIFY2(error.contains(folder + "/machine.json"), qPrintable(error));
        QVERIFY2(error.contains(fault), qPrintable(error));
    }

private slots:
    // Each row pairs a whole machine.json with a part of the message it must cause. The part is
    // searched for, not compared in full, so the wording around it may change.
    void brokenFileNamesFileAndFault_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("fault");
        QTest::newRow("not JSON") << QByteArray("{ \"system\": ") << "not valid JSON";
        QTest::newRow("array at top") << QByteArray("[1]") << "top level";
        QTest::newRow("drives not an array") << QByteArray("{\"drives\": {}}") << "\"drives\"";
        QTest::newRow("registry not an object") << QByteArray("{\"registry\": 3}") << "\"registry\"";
        QTest::newRow("drive of an unknown bus")
            << QByteArray("{\"drives\": [{\"number\": 0, \"sectors\": 100, \"bus\": \"floppy\"}]}")
            << "unknown bus";
        QTest::newRow("volume letter")
            << QByteArray("{\"volumes\": [{\"letter\": \"CD\"}]}") << "letter";
        // The message names the place from the outside in: the drive, its member, then the file,
        // so a user can find the entry in a long machine.json.
        QTest::newRow("block from a file that is not there")
            << QByteArray("{\"drives\": [{\"number\": 0, \"smartData\": {\"file\": \"none.bin\"}}]}")
            << "drives[0]: \"smartData\": file \"none.bin\" cannot be read";
        QTest::newRow("fault list of no objects")
            << QByteArray(R"({"drives": [{"number": 0, "faults": {"read": [5]}}]})")
            << "drives[0].faults: \"read\" must be a list of objects";
        QTest::newRow("SCSI address that is no object")
            << QByteArray(R"({"drives": [{"number": 0, "scsi": 2}]})") << "drives[0]: \"scsi\" must be an object";
        QTest::newRow("WMI table that is no list")
            << QByteArray(R"({"wmi": {"Win32_BaseBoard": "not a list"}})") << "wmi.Win32_BaseBoard must be a list";
        // A good object stands before the bad one, so the message has to count places from 0 and
        // name the 42 as [1], not just the table.
        QTest::newRow("WMI object that is no object")
            << QByteArray(R"({"wmi": {"Win32_Custom": [{"Value": 7}, 42]}})") << "wmi.Win32_Custom[1] must be an object";
        QTest::newRow("controller device of no form")
            << QByteArray(R"({"wmi": {"Win32_SCSIController": [{"Name": "X", "devices": [{"drive": 1}, 5]}]}})")
            << "wmi.Win32_SCSIController[0].devices[1] must be a device id or an object";
        QTest::newRow("SetupAPI device without an id")
            << QByteArray(R"({"setupapi": {"devices": [{"pcie": {"maxLinkSpeed": 3}}]}})")
            << "setupapi.devices[0] needs an \"instanceId\"";
        QTest::newRow("PCIe link speed as text")
            << QByteArray(R"({"setupapi": {"devices": [{"instanceId": "X\Y", "pcie": {"maxLinkSpeed": "3"}}]}})")
            << "setupapi.devices[0].pcie.maxLinkSpeed must be a number";
        QTest::newRow("WMI failure switch that names no error")
            << QByteArray(R"({"failures": {"wmi": {"locator": "sometimes"}}})")
            << "failures.wmi.locator must be true, false or an HRESULT";
        QTest::newRow("update tool mode it does not have")
            << QByteArray(R"({"failures": {"updateTool": "explode"}})") << "failures.updateTool must be one of";
        QTest::newRow("firmware family that is no text")
            << QByteArray(R"({"drives": [{"number": 0, "firmwareFamily": 7}]})")
            << "drives[0]: \"firmwareFamily\" must be a text";
        // The value is a whole number and of the right type; its sign alone is what refuses it.
        QTest::newRow("negative flash time")
            << QByteArray(R"({"drives": [{"number": 0, "firmwareFlashMs": -5}]})")
            << "drives[0]: \"firmwareFlashMs\" must not be negative";
        QTest::newRow("memory that is no byte count")
            << QByteArray(R"({"system": {"memory": {"totalPhysical": "lots"}}})") << "system.memory.totalPhysical";

        // Numbers beyond what they become.
        QTest::newRow("sectors 1e30")
            << QByteArray(R"({"drives": [{"number": 0, "sectors": 1e30}]})")
            << "drives[0]: \"sectors\" must be a whole number from 0 to 18014398509481983, not 1e+30";
        // 2^55 is a power of two, which a double holds exactly, so the range check refuses it and
        // not a loss of digits.
        QTest::newRow("sectors 2^55")
            << QByteArray(R"({"drives": [{"number": 0, "sectors": 36028797018963968}]})") << "drives[0]: \"sectors\"";
        // With 512 bytes a sector, 2^54 sectors are 2^63 bytes, one more than a signed 64-bit
        // length can hold. The number is given as text, a form that is accepted for sectors and
        // keeps every digit.
        QTest::newRow("sectors 2^54: more bytes than a disk length holds")
            << QByteArray(R"({"drives": [{"number": 0, "sectors": "18014398509481984"}]})") << "drives[0]: \"sectors\"";
        QTest::newRow("negative sectors")
            << QByteArray(R"({"drives": [{"number": 0, "sectors": -8}]})") << "drives[0]: \"sectors\"";
        // The value is above 0, so a test for a positive number would let it pass, yet as a whole
        // number of bytes it would become 0.
        QTest::newRow("throughput below a byte a second")
            << QByteArray(R"({"drives": [{"number": 0, "throughput": 1e-300}]})") << "drives[0]: \"throughput\"";
        // Cut to one byte, 256 would turn into 0 and address another target, so it must be refused
        // and not shortened.
        QTest::newRow("SCSI target beyond a byte")
            << QByteArray(R"({"drives": [{"number": 0, "scsi": {"target": 256}}]})")
            << "drives[0].scsi: \"target\" must be a number from 0 to 255, not 256";
        QTest::newRow("read fault of a huge error code")
            << QByteArray(R"({"drives": [{"number": 0, "faults": {"read": [{"sector": 0, "error": 1e12}]}}]})")
            << "drives[0].faults: \"error\" must be a whole number from 0 to 4294967295";
        QTest::newRow("lock fault of a negative error code")
            << QByteArray(R"({"drives": [{"number": 0, "faults": {"lock": -5}}]})") << "drives[0].faults: \"lock\"";
        QTest::newRow("geometry fault that is no error code")
            << QByteArray(R"({"drives": [{"number": 0, "faults": {"geometry": "broken"}}]})")
            << "drives[0].faults: \"geometry\" must be a whole number";
        // The range starts 16 sectors below 2^64, so 32 sectors do not fit. In 64 bits the sum of
        // start and count would wrap round to 16, and an end below its start would slip past a
        // plain comparison.
        QTest::newRow("fault range past the last sector number")
            << QByteArray(R"({"drives": [{"number": 0, "faults": {"write": [{"sector": "0xFFFFFFFFFFFFFFF0", "count": 32}]}}]})")
            << "drives[0].faults: \"count\"";
        // The value fits a signed 32-bit integer, so it takes the limit of 255 to refuse it. The
        // lower limit is -1, not 0.
        QTest::newRow("RAID set number a walk would count to")
            << QByteArray(R"({"drives": [{"csmi": {"port": 6, "phy": 0, "raidSet": 2147483647}}]})")
            << "drives[0].csmi: \"raidSet\" must be a number from -1 to 255";
        // In 16 bits 70000 would become 70000 - 65536 = 4464, a different but believable id.
        QTest::newRow("USB vendor id beyond 16 bits")
            << QByteArray(R"({"drives": [{"number": 0, "bus": "usb", "usbVendorId": 70000}]})") << "drives[0]: \"usbVendorId\"";
        // The list has a single entry, yet the message says scsiPorts[6]: a port is named by its
        // port number, while setupapi.devices and the WMI tables are named by their place in the
        // list.
        QTest::newRow("negative PHY count")
            << QByteArray(R"({"scsiPorts": [{"port": 6, "csmi": {"phyCount": -1}}]})")
            << "scsiPorts[6].csmi: \"phyCount\" must be a number from 0";
        QTest::newRow("driver revision beyond a word")
            << QByteArray(R"({"scsiPorts": [{"port": 6, "csmi": {"revision": [1, 70000]}}]})")
            << "scsiPorts[6].csmi: \"revision\"";
        QTest::newRow("volume serial number beyond 32 bits")
            << QByteArray(R"({"volumes": [{"letter": "C", "serialNumber": 4294967296}]})")
            << "\"serialNumber\" must be a whole number from 0 to 4294967295";
        // 2^32 is the first value past the range; its low 32 bits are all zero, so a cut would
        // give a width of 0.
        QTest::newRow("PCIe link width of 2^32")
            << QByteArray(R"({"setupapi": {"devices": [{"instanceId": "X\Y", "pcie": {"maxLinkWidth": 4294967296}}]}})")
            << "setupapi.devices[0].pcie.maxLinkWidth must be a number from 0 to 4294967295";
        QTest::newRow("WMI failure code of 1e30")
            << QByteArray(R"({"failures": {"wmi": {"connect": 1e30}}})") << "failures.wmi.connect must be true, false or an HRESULT";
        // The text needs 33 bits. Its low 32 bits are 0x80041003, which would pass for an ordinary
        // error code if the top bit were dropped.
        QTest::newRow("WMI failure code in a text beyond 32 bits")
            << QByteArray(R"({"failures": {"wmi": {"queries": {"Win32_BIOS": "0x180041003"}}}})")
            << "failures.wmi.queries.\"Win32_BIOS\" must be true, false or an HRESULT";
        QTest::newRow("SetupAPI failure code of 1e30")
            << QByteArray(R"({"failures": {"setupapi": {"getClassDevs": 1e30}}})") << "failures.setupapi.getClassDevs";
        QTest::newRow("WMI integer beyond its 32-bit property")
            << QByteArray(R"({"wmi": {"Win32_DiskDrive": [{"Index": 1e30}]}})")
            << "wmi.Win32_DiskDrive[0].Index must be a whole number from 0 to 4294967295";
        // The first two numbers are good bytes and 300 is above 255, so the list is checked item
        // by item and one bad item refuses it.
        QTest::newRow("WMI byte list of no bytes")
            << QByteArray(R"({"wmi": {"MSStorageDriver_FailurePredictData": [{"VendorSpecific": [1, 2, 300]}]}})")
            << "wmi.MSStorageDriver_FailurePredictData[0].VendorSpecific must be a whole number";
        QTest::newRow("WMI integer of an unknown class beyond 64 bits")
            << QByteArray(R"({"wmi": {"Win32_Custom": [{"Count": 1e30}]}})") << "wmi.Win32_Custom[0].Count";
        // A drive may carry WMI values of its own. They keep to the ranges of their properties
        // too, and the message leads to the drive instead of the wmi section.
        QTest::newRow("drive's own WMI integer beyond its property")
            << QByteArray(R"({"drives": [{"number": 0, "wmi": {"SCSIPort": 4294967296}}]})") << "drives[0].wmi.SCSIPort";
        QTest::newRow("Windows build of 1e30")
            << QByteArray(R"({"system": {"version": {"major": 10, "build": 1e30}}})")
            << "system.version.build must be a whole number from 0 to 4294967295";
        QTest::newRow("memory of 1e30 bytes")
            << QByteArray(R"({"system": {"memory": {"totalPhysical": 1e30}}})") << "system.memory.totalPhysical";
    }
    void brokenFileNamesFileAndFault()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, fault);
        refusedNaming(folderWith(json), fault);
    }

    // The largest values of each range still load.
    void numbersAtTheirLimitsLoad_data()
    {
        QTest::addColumn<QByteArray>("json");
        // 2^54 - 1 needs 54 bits, one more than a double keeps. Read as a double it would round up
        // to 2^54 and be refused, so it is written as text.
        QTest::newRow("sectors 2^54 - 1")
            << QByteArray(R"({"drives": [{"number": 0, "sectors": "18014398509481983"}]})");
        QTest::newRow("errors of 32 bits")
            << QByteArray(R"({"drives": [{"number": 0, "faults": {"lock": 4294967295, "read": [{"sector": 1, "error": 4294967295}]}}]})");
        // A phy of -1 is accepted and so is the highest raidSet; the four parts of the SCSI
        // address each take a full byte.
        QTest::newRow("address bytes, no PHY, the last RAID set")
            << QByteArray(R"({"drives": [{"number": 0, "scsi": {"port": 255, "path": 255, "target": 255, "lun": 255}, "csmi": {"port": 6, "phy": -1, "raidSet": 255}}]})");
        QTest::newRow("PCIe values of 32 bits")
            << QByteArray(R"({"setupapi": {"devices": [{"instanceId": "X\Y", "pcie": {"maxLinkSpeed": 4294967295, "currentLinkWidth": 0}}]}})");
        // All three spell the same 32 bits: 0x80070005 is 2147942405 unsigned, and 2147942405 -
        // 4294967296 = -2147024891 signed.
        QTest::newRow("HRESULTs signed and unsigned")
            << QByteArray(R"({"failures": {"wmi": {"connect": -2147024891, "locator": 2147942405, "proxyBlanket": "0x80070005"}}})");
        // Index fills 32 bits and an item of Capabilities 16. Big is 2^53, far above 32 bits but
        // within the 64 that a class without a known layout may use.
        QTest::newRow("WMI integers at their type's ends")
            << QByteArray(R"({"wmi": {"Win32_DiskDrive": [{"Index": 4294967295, "Capabilities": [0, 65535]}], "Win32_Custom": [{"Big": 9007199254740992}]}})");
        QTest::newRow("Windows build of 32 bits")
            << QByteArray(R"({"system": {"version": {"build": 4294967295, "suiteMask": 65535, "productType": 255}}})");
    }
    void numbersAtTheirLimitsLoad()
    {
        QFETCH(QByteArray, json);
        QString error;
        QVERIFY2(sim::Machine::validateFolder(folderWith(json), &error), qPrintable(error));
    }

    // Files the machine names: only regular files inside its folder, read
    // after their size is known.
    void unsafeFileIsRefused_data()
    {
        QTest::addColumn<QString>("entry");   // a drive's member, or a whole machine.json, as JSON
        QTest::addColumn<QString>("prepare"); // what the folder holds besides machine.json
        QTest::addColumn<QString>("fault");
        // Opening a pipe for reading waits until someone writes to it, so the kind of file must be
        // known before it is opened, or loading would hang.
        QTest::newRow("image that is a named pipe")
            << R"("image": "pipe.img")" << "pipe:pipe.img" << "drives[0]: \"image\" \"pipe.img\" is not a regular file";
        // The link stays inside the folder, so the place is in order and the refusal must come
        // from what the link leads to.
        QTest::newRow("image through a link to a pipe")
            << R"("image": "link.img")" << "pipe:pipe.img link:link.img=pipe.img" << "\"link.img\" is not a regular file";
        // Reading /dev/zero never reaches an end. The link's target lies outside the folder, and
        // that is the fault named, not the kind of file.
        QTest::newRow("image that is a link to a device")
            << R"("image": "zero.img")" << "link:zero.img=/dev/zero" << "\"zero.img\" leaves the machine folder";
        QTest::newRow("image above the folder")
            << R"("image": "../outside.img")" << "" << "\"../outside.img\" leaves the machine folder";
        // sub/.. is the folder itself and the next .. is its parent, so the path ends at x/d.img
        // beside the folder, although it does not begin with two dots.
        QTest::newRow("image that climbs out through a subfolder")
            << R"("image": "sub/../../x/d.img")" << "" << "leaves the machine folder";
        QTest::newRow("image given by an absolute path")
            << R"("image": "/dev/zero")" << "" << "\"/dev/zero\" must be a path relative to the machine folder";
        // The path has no dots and d.img is no link; the folder on the way to it is. Links must be
        // followed for each part of a path, not just the last.
        QTest::newRow("image in a folder that links out")
            << R"("image": "out/d.img")" << "link:out=/tmp" << "\"out/d.img\" leaves the machine folder";
        QTest::newRow("image that is a folder")
            << R"("image": "sub")" << "dir:sub" << "\"sub\" is not a regular file";
        QTest::newRow("image of no text")
            << R"("image": 5)" << "" << "drives[0]: \"image\" must be a text";
        QTest::newRow("block file that is a named pipe")
            << R"("smartData": {"file": "pipe.bin"})" << "pipe:pipe.bin"
            << "drives[0]: \"smartData\": \"pipe.bin\" is not a regular file";
        QTest::newRow("block file that is a device")
            << R"("smartData": {"file": "/dev/zero"})" << "" << "\"smartData\": \"/dev/zero\" must be a path relative";
        QTest::newRow("block file linked to a device")
            << R"("smartData": {"file": "zero.bin"})" << "link:zero.bin=/dev/zero" << "\"zero.bin\" leaves the machine folder";
        // A block has a fixed size, here 512 bytes. The message gives the true 600, so the size
        // must be known without cutting the file at the limit.
        QTest::newRow("block file too large, its real size named")
            << R"("smartData": {"file": "big.bin"})" << "file:big.bin=600"
            << "drives[0]: \"smartData\": file \"big.bin\" holds 600 bytes; the block is 512";
        // Here the file is too short: 512 bytes where 4096 are needed. Such a block is refused,
        // not filled up.
        QTest::newRow("block file too small, its real size named")
            << R"("nvmeIdentify": {"file": "small.bin"}, "bus": "nvme")" << "file:small.bin=512"
            << "drives[0]: \"nvmeIdentify\" must hold 4096 bytes, not 512";
        QTest::newRow("SAS address file too large")
            << R"("csmi": {"port": 6, "phy": 0, "sasAddress": {"file": "sas.bin"}})" << "file:sas.bin=4096"
            << "file \"sas.bin\" holds 4096 bytes; the block is 8";
        // This entry begins with a brace and is thus the whole machine.json. JSON turns each
        // doubled backslash into one, and the message shows the key with single ones.
        QTest::newRow("registry data from a named pipe")
            << R"({"registry": {"HKCU\\Software\\KavroPelorin": {"LANG": {"type": 3, "data": {"file": "pipe.bin"}}}}})"
            << "pipe:pipe.bin" << "registry.\"HKCU\\Software\\KavroPelorin\".\"LANG\": \"pipe.bin\" is not a regular file";
        // This array is held to an upper limit of 1048576 bytes; the file is twice as large.
        QTest::newRow("WMI byte array from a file too large")
            << R"({"wmi": {"MSStorageDriver_FailurePredictData": [{"VendorSpecific": {"file": "big.bin"}}]}})"
            << "file:big.bin=2097152"
            << "wmi.MSStorageDriver_FailurePredictData[0].VendorSpecific: file \"big.bin\" holds 2097152 bytes, more than the 1048576";
        // The folder gets its normal machine.json first; the step then removes it and puts a pipe
        // in its place, so the text written does not matter.
        QTest::newRow("machine.json that is a named pipe") << QString() << "pipe:machine.json"
                                                           << "machine.json: cannot be read: it is not a regular file";
    }
    void unsafeFileIsRefused()
    {
        QFETCH(QString, entry);
        QFETCH(QString, prepare);
        QFETCH(QString, fault);
        // An entry that starts with a brace is used as it stands. Any other becomes a member of
        // drive 0, so "image": "sub" turns into a machine with one drive of 2048 sectors and that
        // image.
        const QString folder =
            folderWith((entry.startsWith('{') ? entry
                                              : QStringLiteral(R"({"drives": [{"number": 0, "sectors": 2048, %1}]})").arg(entry))
                           .toUtf8());
        QDir().mkpath(folder + "/x");
        // Steps are split at blanks and have the form kind:name or kind:name=argument. The
        // argument is a link's target or a file's size: file:big.bin=600 makes a file of 600
        // bytes. Names can therefore hold neither a blank nor an equals sign.
        for (const QString &step : prepare.split(' ', Qt::SkipEmptyParts)) {
            const QString kind = step.section(':', 0, 0), what = step.section(':', 1);
            const QString name = folder + '/' + what.section('=', 0, 0), arg = what.section('=', 1);
            // mkfifo and link fail when the name is taken, as machine.json is in the row that
            // replaces it. Removing a name that is not there does no harm.
            QFile::remove(name);
            if (kind == "pipe")
                QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
            else if (kind == "link")
                QVERIFY(QFile::link(arg, name));
            else if (kind == "dir")
                QVERIFY(QDir().mkpath(name));
            else if (kind == "file")
                QVERIFY(QFile(name).open(QIODevice::WriteOnly) && QFile(name).resize(arg.toInt()));
        }
        refusedNaming(folder, fault);
    }

    void missingFileIsRefused()
    {
        QString error;
        QVERIFY(!sim::Machine::validateFolder(QDir::tempPath() + "/no-such-machine", &error));
        QVERIFY(!error.isEmpty());
    }

    // Ties the demo writer to the validator: a rule that the demo machine breaks fails here.
    void demoMachineLoads()
    {
        const QString folder = QDir::tempPath() + "/demo-check";
        QString error;
        QVERIFY2(sim::writeDemoMachine(folder, &error), qPrintable(error));
        QVERIFY2(sim::Machine::validateFolder(folder, &error), qPrintable(error));
    }

    // A program that cannot start tells the user why, in a box as well as
    // on standard error, and leaves through a normal exit.
    void programRefusesToStart_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("broken machine") << "machine";
        QTest::newRow("temporary folder that is a file") << "temp";
        QTest::newRow("a folder where the lock file goes") << "lock";
    }
    void programRefusesToStart()
    {
        QFETCH(QString, what);
        const QString bin = qEnvironmentVariable("PELORIN_BIN_DIR");
        // The test needs the built program, found through PELORIN_BIN_DIR, and is skipped without
        // it.
        if (bin.isEmpty() || !QFile::exists(bin + "/KavroPelorin"))
            QSKIP("program not built beside the tests");
        // A copy of the environment is changed, so the settings reach the started program and not
        // this test process.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("PELORIN_TEST_CLOSE_MESSAGES_MS", "0");
        QStringList expected;
        // Declared outside the branches so that the folder lives until the program has ended; its
        // destructor removes it.
        QTemporaryDir ownTemp(QDir::tempPath() + "/program-XXXXXX");
        if (what == "machine") {
            const QString folder = folderWith("{\"drives\": 5}");
            env.insert("PELORIN_MACHINE", folder);
            expected << folder + "/machine.json" << "\"drives\"";
        } else if (what == "lock") {
            QVERIFY(ownTemp.isValid());
            // A folder that already has the lock file's name keeps a file of that name from being
            // created.
            QVERIFY(QDir().mkpath(ownTemp.path() + "/KavroPelorin.lock"));
            env.insert("TMPDIR", ownTemp.path());
            env.remove("PELORIN_MACHINE");
            expected << ownTemp.path() + "/KavroPelorin.lock cannot be created";
        } else {
            const QString file = QDir::tempPath() + "/temp-is-a-file";
            QFile f(file);
            // Opening for writing creates the file. TMPDIR then names a file, in which no folder
            // can be made.
            QVERIFY(f.open(QIODevice::WriteOnly));
            env.insert("TMPDIR", file);
            env.remove("PELORIN_MACHINE");
            expected << "no private folder can be made in the temporary folder " + file;
        }
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(bin + "/KavroPelorin", QStringList());
        // A program that still waits on its message box after 20 seconds fails here instead of
        // hanging the test run.
        QVERIFY(program.waitForFinished(20000));
        // The exit code has a meaning only after a normal exit, so the way the program ended is
        // checked first.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 3);
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        for (const QString &e : expected)
            QVERIFY2(err.contains(e), qPrintable(err));
        // Qt warns with this word when a locked mutex is destroyed, so the early exit must not
        // leave one locked behind it.
        QVERIFY2(!err.contains("QMutex"), qPrintable(err));
        // Holds for all three rows: a lock file that cannot be created must not be reported with
        // words about something running.
        QVERIFY2(!err.contains("running"), qPrintable(err));
    }
};

PELORIN_TEST_MAIN(TestMachine)
#include "tst_machine.moc"
