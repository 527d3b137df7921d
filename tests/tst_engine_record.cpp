// The engine object and its drive record: defaults, the system flags the
// constructor decides, copies that detach, and the transport codes.
#include "tests/testmain.h"
#include "app/log.h"
#include "engine/atasmart.h"
#include "tests/support/machinefixture.h"

#include <QFile>
#include <QJsonObject>

namespace {

// A log that cannot be opened reads as empty, so counting its lines before the first write gives
// 0.
QByteArray readLog()
{
    QFile f(logFilePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Takes the minimal machine and replaces its version alone. The build follows from major only: 10
// gives 19045, while 5 and 6 both give 7601, so rows below 10 differ just in major, minor and
// service pack.
QJsonObject machineWithVersion(int major, int minor, int servicePack)
{
    QJsonObject root = pelorintest::minimalMachine();
    QJsonObject system = root.value(QStringLiteral("system")).toObject();
    system.insert(QStringLiteral("version"),
                  QJsonObject{{"major", major},
                              {"minor", minor},
                              {"build", major >= 10 ? 19045 : 7601},
                              {"platform", 2},
                              {"servicePackMajor", servicePack},
                              {"servicePackMinor", 0},
                              {"productType", 1}});
    // value() returned a copy of the nested object, so without this insert the new version would
    // be lost.
    root.insert(QStringLiteral("system"), system);
    return root;
}

} // namespace

// The tests share the machine set by useMachine() and the log file. Each systemFlags row sets
// another machine and nothing here puts the first one back, so a test declared after it must not
// count on Windows 10.
class TestEngineRecord : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the other tests. The constructor takes its system flags from the machine,
    // so one has to be in place before an engine is built.
    void initTestCase()
    {
        pelorintest::useMachine(machineWithVersion(10, 0, 0));
    }

    void defaultRecordIsZero()
    {
        const DriveSmartInfo asi;
        QCOMPARE(asi.Temperature, 0);
        QCOMPARE(asi.TemperatureMultiplier, 0.0);
        QCOMPARE(asi.Life, 0);
        QCOMPARE(asi.PowerOnHours, 0);
        QCOMPARE(asi.AttributeCount, 0);
        // For the arrays the last element is checked, index 4095, 29 and 25, which shows that the
        // zeroing reaches their ends.
        QCOMPARE(int(asi.IdentifyData[4095]), 0);
        QCOMPARE(int(asi.Attribute[29].Id), 0);
        QCOMPARE(int(asi.Volume[25].Letter), 0);
        QVERIFY(asi.Model.isEmpty());
        QVERIFY(asi.SmartKeyName.isEmpty());
    }

    // Zero is a real reading for these values, so the unknown needs a mark of its own: -1000 for
    // the temperature, as -1 could be measured, and -1 for life and the counters. PowerOnCount and
    // DiskStatus start at 0 instead. Text already in the record, such as Model, is left alone.
    void initialValuesMarkTheUnknown()
    {
        DriveSmartInfo asi;
        asi.Model = QStringLiteral("kept");
        asi.setInitialValues();
        QCOMPARE(asi.Temperature, -1000);
        QCOMPARE(asi.TemperatureMultiplier, 1.0);
        for (int v : {asi.Life, asi.HostWrites, asi.HostReads, asi.GBytesErased, asi.NandWrites,
                      asi.WearLevelingCount, asi.PowerOnHours, asi.DetectedPowerOnHours, asi.PowerOnRawValue})
            QCOMPARE(v, -1);
        QCOMPARE(asi.PowerOnCount, 0);
        QCOMPARE(asi.DiskStatus, 0);
        QCOMPARE(asi.Model, QStringLiteral("kept"));
    }

    void freshEngine()
    {
        // The log may already hold lines from earlier engines, so the test compares counts. A log
        // line ends in '\r', and the constructor must add exactly one.
        const int before = readLog().count('\r');
        const CAtaSmart engine;
        const QByteArray log = readLog();
        QCOMPARE(log.count('\r'), before + 1);
        QVERIFY(log.endsWith("\tWelcome to use the Kavro's storage device\r"));
        QVERIFY(engine.vars.isEmpty());
        QVERIFY(engine.UsbDeviceMap.isEmpty());
        QVERIFY(engine.ControllerMap.isEmpty());
        for (BOOL flag : {engine.AdvancedDiskSearch, engine.IsWmiConnected, engine.WorkaroundHD204UI,
                          engine.WorkaroundAdataSsd, engine.FlagNvidiaController, engine.FlagMarvellController,
                          engine.FlagUsbSat, engine.FlagUsbSunplus, engine.FlagUsbIoData, engine.FlagUsbLogitec,
                          engine.FlagUsbProlific, engine.FlagUsbJMicron, engine.FlagUsbCypress, engine.FlagUsbMemory,
                          engine.FlagUsbNVMeJMicron, engine.FlagUsbNVMeASMedia, engine.FlagUsbNVMeRealtek,
                          engine.FlagMegaRAID, engine.FlagUsbASM1352R, engine.CsmiType})
            QCOMPARE(flag, 0);
    }

    // Pass-through starts at XP with service pack 2: 5.1 with pack 2 has it, 5.1 with pack 1 does
    // not. The service pack matters for 5.1 alone, since 5.2 and 6.0 have pass-through with pack 0
    // and 5.0 lacks it even with pack 4.
    void systemFlags_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("servicePack");
        QTest::addColumn<bool>("windows10");
        QTest::addColumn<bool>("passThrough");
        QTest::newRow("Windows 10") << 10 << 0 << 0 << true << true;
        QTest::newRow("Windows 7") << 6 << 1 << 1 << false << true;
        QTest::newRow("Vista") << 6 << 0 << 0 << false << true;
        QTest::newRow("Windows 8") << 6 << 2 << 0 << false << true;
        QTest::newRow("Windows 8.1") << 6 << 3 << 0 << false << true;
        QTest::newRow("XP SP3") << 5 << 1 << 3 << false << true;
        QTest::newRow("XP SP0") << 5 << 1 << 0 << false << false;
        QTest::newRow("Server 2003") << 5 << 2 << 0 << false << true;
        QTest::newRow("XP SP2") << 5 << 1 << 2 << false << true;
        QTest::newRow("XP SP1") << 5 << 1 << 1 << false << false;
        QTest::newRow("2000") << 5 << 0 << 4 << false << false;
    }
    void systemFlags()
    {
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(int, servicePack);
        QFETCH(bool, windows10);
        QFETCH(bool, passThrough);
        // The machine must be changed before the engine is built, because the flags are decided in
        // the constructor.
        pelorintest::useMachine(machineWithVersion(major, minor, servicePack));
        const CAtaSmart engine;
        QCOMPARE(bool(engine.IsWindows10OrLater), windows10);
        QCOMPARE(bool(engine.AtaPassThroughAvailable), passThrough);
        // The switch for SMART starts equal to the availability flag; SetAtaPassThroughSmart() can
        // change it later.
        QCOMPARE(bool(engine.AtaPassThroughSmart), passThrough);
    }

    // Setting 0 and then 1 makes the second call a real change, whatever the constructor chose for
    // this machine.
    void setAtaPassThroughSmart()
    {
        CAtaSmart engine;
        engine.SetAtaPassThroughSmart(0);
        QCOMPARE(engine.AtaPassThroughSmart, 0);
        engine.SetAtaPassThroughSmart(1);
        QCOMPARE(engine.AtaPassThroughSmart, 1);
    }

    // A page's copy shares the drive list until one side writes a record.
    void copyDetachesOnWrite()
    {
        CAtaSmart engine;
        DriveSmartInfo asi;
        asi.setInitialValues();
        asi.Model = QStringLiteral("KAVRO KS600");
        asi.Temperature = 35;
        engine.vars.append(asi);
        engine.BlackScsiControllers << QStringLiteral("PCI\\VEN_1000");

        CAtaSmart copy(engine);
        QCOMPARE(copy.vars.size(), 1);
        QCOMPARE(copy.BlackScsiControllers, engine.BlackScsiControllers);
        // constData() does not detach, so equal pointers prove that both engines still use one
        // block of records. A non-const access here would split them and spoil the check.
        QCOMPARE(copy.vars.constData(), engine.vars.constData()); // shared until written

        // Non-const operator[] detaches copy's list before the write. The checks read through
        // at(), which never detaches.
        copy.vars[0].Temperature = 50;
        copy.vars[0].Model = QStringLiteral("changed");
        QCOMPARE(engine.vars.at(0).Temperature, 35);
        QCOMPARE(engine.vars.at(0).Model, QStringLiteral("KAVRO KS600"));
        QCOMPARE(copy.vars.at(0).Temperature, 50);

        CAtaSmart assigned;
        assigned = engine;
        // This time the source is written, after an assignment instead of a copy construction. The
        // assigned engine must keep the initial -1.
        engine.vars[0].Life = 7;
        QCOMPARE(assigned.vars.at(0).Life, -1);
    }

    // CheckDiskStatus() stores its result in the record as well as returning a status, so it
    // counts as a write. Here attribute 0xE6 with a current value of 80 gives Life 80 and status
    // 1, while the copy taken before the call keeps Life -1.
    void statusCheckDetachesTheCheckedList()
    {
        CAtaSmart engine;
        DriveSmartInfo asi;
        asi.setInitialValues();
        asi.IsSsd = 1;
        asi.IsSmartCorrect = 1;
        asi.VendorId = VendorFamily::SanDiskDell;
        asi.AttributeCount = 1;
        asi.Attribute[0].Id = 0xE6;
        asi.Attribute[0].CurrentValue = 80;
        engine.vars.append(asi);
        const CAtaSmart copy(engine);
        QCOMPARE(engine.CheckDiskStatus(0), 1);
        QCOMPARE(engine.vars.at(0).Life, 80);
        QCOMPARE(copy.vars.at(0).Life, -1);
    }

    // On the paths that carry a suffix, target 0xA0 adds "1" and 0xB0 adds "2", so SAT gives "sa1"
    // or "sa2". The other paths return the bare code for either target.
    void commandTypeString_data()
    {
        QTest::addColumn<int>("commandType");
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("text");
        QTest::newRow("physical drive, device 0") << int(CMD_TYPE_PHYSICAL_DRIVE) << 0xA0 << "pd1";
        QTest::newRow("SAT, device 1") << int(CMD_TYPE_SAT) << 0xB0 << "sa2";
        // Two command types give the same text, so the text cannot be turned back into a type.
        QTest::newRow("ASM1352R shares Prolific's code") << int(CMD_TYPE_SAT_ASM1352R) << 0xA0 << "pr1";
        QTest::newRow("Cypress") << int(CMD_TYPE_CYPRESS) << 0xB0 << "cy2";
        QTest::newRow("SCSI miniport: code alone") << int(CMD_TYPE_SCSI_MINIPORT) << 0xB0 << "sm";
        QTest::newRow("CSMI: code alone") << int(CMD_TYPE_CSMI) << 0xA0 << "cs";
        QTest::newRow("MegaRAID") << int(CMD_TYPE_MEGARAID) << 0xA0 << "mr";
        QTest::newRow("NVMe storage query") << int(CMD_TYPE_NVME_STORAGE_QUERY) << 0xA0 << "sq";
        // The unknown type has a code of its own, unlike the numbers below, which give an empty
        // string. A negative number must be handled too and not be used as an index.
        QTest::newRow("unknown") << int(COMMAND_TYPE_UNKNOWN) << 0xA0 << "un";
        QTest::newRow("14 has no code") << 14 << 0xA0 << "";
        QTest::newRow("23 has no code") << 23 << 0xA0 << "";
        QTest::newRow("negative has no code") << -1 << 0xA0 << "";
        // The first and last paths that carry the device suffix, and the
        // ones beside them that do not.
        QTest::newRow("physical drive, device 1") << int(CMD_TYPE_PHYSICAL_DRIVE) << 0xB0 << "pd2";
        // Target 0xB0 would show up as a "2" if this path took the suffix.
        QTest::newRow("Silicon Image: code alone") << int(CMD_TYPE_SILICON_IMAGE) << 0xB0 << "si";
        QTest::newRow("SAT, device 0") << int(CMD_TYPE_SAT) << 0xA0 << "sa1";
        QTest::newRow("Sunplus") << int(CMD_TYPE_SUNPLUS) << 0xA0 << "sp1";
        QTest::newRow("IO-DATA") << int(CMD_TYPE_IO_DATA) << 0xB0 << "io2";
        QTest::newRow("Logitec") << int(CMD_TYPE_LOGITEC) << 0xA0 << "lo1";
        QTest::newRow("Prolific") << int(CMD_TYPE_PROLIFIC) << 0xB0 << "pr2";
        QTest::newRow("JMicron") << int(CMD_TYPE_JMICRON) << 0xA0 << "jm1";
        QTest::newRow("ASM1352R, device 1") << int(CMD_TYPE_SAT_ASM1352R) << 0xB0 << "pr2";
        QTest::newRow("CSMI physical drive: code alone") << int(CMD_TYPE_CSMI_PHYSICAL_DRIVE) << 0xB0 << "cp";
        QTest::newRow("NVMe Samsung") << int(CMD_TYPE_NVME_SAMSUNG) << 0xA0 << "ns";
        QTest::newRow("NVMe Intel") << int(CMD_TYPE_NVME_INTEL) << 0xA0 << "ni";
        QTest::newRow("NVMe JMicron") << int(CMD_TYPE_NVME_JMICRON) << 0xB0 << "nj";
        QTest::newRow("NVMe ASMedia") << int(CMD_TYPE_NVME_ASMEDIA) << 0xA0 << "na";
        QTest::newRow("NVMe Realtek") << int(CMD_TYPE_NVME_REALTEK) << 0xA0 << "nr";
        QTest::newRow("NVMe Intel RST") << int(CMD_TYPE_NVME_INTEL_RST) << 0xA0 << "nt";
    }
    void commandTypeString()
    {
        QFETCH(int, commandType);
        QFETCH(int, target);
        // QTEST compares with the "text" column of the current row. The function is called on the
        // class, so no engine or machine is involved.
        QTEST(CAtaSmart::MakeCommandTypeString(commandType, quint8(target)), "text");
    }

    // Everything is filled with stale values first, so that an empty list or a 0 afterwards can
    // only come from Init().
    void scanStartsFromNothing()
    {
        CAtaSmart engine;
        engine.vars.append(DriveSmartInfo());
        engine.UaspControllers << QStringLiteral("USB\\VID_152D");
        engine.SiliconImageTypes << 3132;
        engine.ControllerMap = QStringLiteral("old");
        engine.IsWmiConnected = 1;
        engine.FlagUsbSat = 1;
        // The drive list can be checked for emptiness only because this scan finds no drive on the
        // minimal machine; one with drives would fill it again. The stale WMI flag drops to 0, and
        // the two workaround flags come out different, 1 and 0.
        engine.Init(false, true, true, false, false);
        QVERIFY(engine.vars.isEmpty());
        QVERIFY(engine.UaspControllers.isEmpty());
        QVERIFY(engine.SiliconImageTypes.isEmpty());
        QVERIFY(engine.ControllerMap.isEmpty());
        QCOMPARE(engine.IsWmiConnected, 0);
        QCOMPARE(engine.AdvancedDiskSearch, 1);
        QCOMPARE(engine.WorkaroundHD204UI, 1);
        QCOMPARE(engine.WorkaroundAdataSsd, 0);
        // Init() does not reset this flag, so code that reuses an engine for another scan keeps
        // the earlier choice until it changes it.
        QCOMPARE(engine.FlagUsbSat, 1); // the owner's switch stays
    }
};

PELORIN_TEST_MAIN(TestEngineRecord)
#include "tst_engine_record.moc"
