// The simulated storage stack, as tables of requests and answers: what each
// transport sends, what the drive gives back, and how every malformed or
// misdirected request fails.
#include "tests/testmain.h"
#include "tests/support/machinefixture.h"

#include "engine/atasmart.h"
#include "platform/csmi.h"
#include "platform/fileapi.h"
#include "platform/sim/blockbuilder.h"
#include "platform/sim/handles.h"
#include "platform/sim/machine.h"
#include "platform/sim/partitions.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QThread>
#include <QtEndian>
#include <cstring>
#include <functional>
#include <sys/stat.h>

namespace {

// Every image, every seek limit and many expected byte strings derive from this: 2048 * 512 =
// 1048576 = 0x00100000, which reads as 00 00 10 00 00 00 00 00 in the little-endian 64-bit answers
// below. Changing it means changing those literals too.
const quint64 kSectors = 2048; // 1 MiB images

// The same builders feed both the machine description and the expected answers, so a test compares
// what a transport delivers with what the drive was given, and a new value here needs no second
// edit.
QByteArray identifyA() { return sim::AtaIdentify::sataDrive("Test SSD A", "SNA0001", "FW1.0", kSectors, true).bytes(); }
QByteArray identifyUsb() { return sim::AtaIdentify::sataDrive("Boxed SSD", "SNU0003", "U1.2", kSectors, true).bytes(); }
QByteArray smartA()
{
    // Drives 0 and 2 both carry this block, drive 0 as hex text and drive 2 through a file, so one
    // expected value serves ATA, SMART, SAT and Cypress rows.
    return sim::SmartData().attribute(0x09, 100, 100, 1234).attribute(0x0C, 100, 100, 56).attribute(0xF1, 100, 100, 777).bytes();
}
QByteArray thresholdsA() { return sim::SmartThresholds().threshold(0x09, 0).threshold(0x0C, 0).threshold(0xF1, 0).bytes(); }
QByteArray nvmeIdentify()
{
    // Shared by the NVMe drive 1 and the USB-boxed drive 5. The storage query returns it whole,
    // 4096 bytes, while the two-step bridge test looks at its first 512 bytes.
    return sim::NvmeIdentifyController().model("Test NVMe B").serial("SNB0002").firmware("NV1.0").version(1, 4).bytes();
}
QByteArray nvmeHealth()
{
    // The log is 512 bytes long, less than the 4096 the requests offer room for, so it shows
    // whether a transport reports the bytes it moved or the bytes it was offered.
    return sim::NvmeHealthLog().temperatureKelvin(310).percentageUsed(7).dataUnitsWritten(123456).powerOnHours(99).bytes();
}

QString hex(const QByteArray &b) { return QString::fromLatin1(b.toHex()); }

// Describes the machine that init() installs before each test. Drive numbers and ports are fixed
// points for the tables below: 0 is SATA, 1 NVMe, 2 USB with SAT, 3 write-protected, 4 faulty, 5
// USB in front of NVMe, and -1 a RAID member without a drive number.
QJsonObject fixtureRoot()
{
    QJsonObject root = pelorintest::minimalMachine();
    // Windows 10: the NVMe storage query is answered from it on.
    QJsonObject system = root.value(QStringLiteral("system")).toObject();
    system.insert(QStringLiteral("version"), QJsonObject{{"major", 10}, {"minor", 0}, {"build", 19045}, {"platform", 2}});
    root.insert(QStringLiteral("system"), system);
    QJsonArray drives;
    // Sector counts go in as double because QJsonValue has no unsigned 64-bit constructor; a
    // double holds whole numbers exactly up to 2^53. The SCSI target is 1, not 0, so a miniport
    // request that ignores the target field cannot pass by accident.
    drives.append(QJsonObject{{"number", 0}, {"image", "d0.img"}, {"sectors", double(kSectors)}, {"bus", "sata"},
                              {"transports", QJsonArray{"ataPassThrough", "smartIoctl", "predictFailure", "scsiMiniport"}},
                              {"scsi", QJsonObject{{"port", 0}, {"path", 0}, {"target", 1}, {"lun", 0}}},
                              {"identify", hex(identifyA())}, {"smartData", hex(smartA())},
                              {"smartThresholds", hex(thresholdsA())}});
    // Lists no ATA transport, so SMART requests to it must fail. Its port 1 is where the NVMe
    // miniport and IntelNvm requests are sent, by port name instead of drive name.
    drives.append(QJsonObject{{"number", 1}, {"image", "d1.img"}, {"sectors", double(kSectors)}, {"bus", "nvme"},
                              {"transports", QJsonArray{"nvmeStorageQuery", "nvmeMiniport", "intelRst"}},
                              {"scsi", QJsonObject{{"port", 1}, {"path", 0}, {"target", 0}, {"lun", 0}}},
                              {"nvmeIdentify", hex(nvmeIdentify())}, {"nvmeHealth", hex(nvmeHealth())}});
    // The S.M.A.R.T. block is named as a file here, where drive 0 has it inline, so both ways of
    // giving a block are exercised. The file itself comes from makeImages().
    drives.append(QJsonObject{{"number", 2}, {"image", "d2.img"}, {"sectors", double(kSectors)}, {"bus", "usb"},
                              {"transports", QJsonArray{"sat", "cypress"}}, {"usbVendorId", 0x174C}, {"usbProductId", 0x55AA},
                              {"scsi", QJsonObject{{"port", 2}}}, {"identify", hex(identifyUsb())},
                              {"smartData", QJsonObject{{"file", "d2-smart.bin"}}},
                              {"smartThresholds", hex(thresholdsA())}});
    // Has no identify block, just model, serial and firmware strings. Its read fault sits at
    // sector 10, clear of sector 0, which the sector tests read and try to write.
    drives.append(QJsonObject{{"number", 3}, {"image", "d3.img"}, {"sectors", double(kSectors)}, {"bus", "sata"},
                              {"writeProtected", true}, {"model", "Locked SSD"}, {"serial", "SNL"}, {"firmware", "L1"},
                              {"faults", QJsonObject{{"read", QJsonArray{QJsonObject{{"sector", 10}, {"error", 23}}}}}}});
    // The read fault covers sectors 10 and 11 (start 10, count 2), so a read of sector 12 has to
    // succeed. The write fault is at sector 20 alone. The numbers after "error" and "lock" are the
    // Windows error codes the calls must then report; 5 is ERROR_ACCESS_DENIED.
    drives.append(QJsonObject{{"number", 4}, {"image", "d4.img"}, {"sectors", double(kSectors)}, {"bus", "sata"},
                              {"model", "Faulty SSD"}, {"serial", "SNF"}, {"firmware", "F1"},
                              {"faults", QJsonObject{{"read", QJsonArray{QJsonObject{{"sector", 10}, {"count", 2}, {"error", 23}}}},
                                                     {"write", QJsonArray{QJsonObject{{"sector", 20}, {"error", 29}}}},
                                                     {"lock", 5}}}});
    // The bus says USB while the command set says NVMe: the drive is reached through SCSI
    // pass-through only, with the two request pairs that twoStepBridges() sends.
    drives.append(QJsonObject{{"number", 5}, {"image", "d5.img"}, {"sectors", double(kSectors)}, {"bus", "usb"},
                              {"commandSet", "nvme"}, {"transports", QJsonArray{"jmicronNvme", "samsungNvme"}},
                              {"nvmeIdentify", hex(nvmeIdentify())}, {"nvmeHealth", hex(nvmeHealth())}});
    // No image and no usable number: this drive can be seen only through the CSMI requests on port
    // 6, as PHY 1 of RAID set 0. Opening it as a physical drive must fail.
    drives.append(QJsonObject{{"number", -1}, {"bus", "sata"}, {"model", "Raid Member"}, {"serial", "SNR"},
                              {"firmware", "R1"}, {"sectors", double(kSectors)},
                              {"csmi", QJsonObject{{"port", 6}, {"phy", 1}, {"raidSet", 0}}}});
    root.insert("drives", drives);
    // Ports that exist apart from any numbered drive. Port 6 answers CSMI requests; port 7 is
    // reached through its device name, which deviceNames() maps to a DOS name first.
    root.insert("scsiPorts", QJsonArray{QJsonObject{{"port", 6}, {"csmi", QJsonObject{{"driverName", "iaStorAC"}, {"revision", QJsonArray{17, 8, 0, 1}}}}},
                                        QJsonObject{{"port", 7}, {"deviceName", "\\Device\\Scsi\\SI31121"}}});
    // Offsets and lengths are in bytes, as in the extents Windows reports, not in sectors.
    auto extent = [](int disk, double offset, double length) { return QJsonObject{{"disk", disk}, {"offset", offset}, {"length", length}}; };
    // Five pieces of ten sectors at sectors 100, 110, 120, 130 and 140, together 50 * 512 = 25600
    // bytes, the size given for V:. Five is one more than a 104-byte answer can hold, which
    // volumes() relies on.
    QJsonArray five;
    for (int i = 0; i < 5; ++i)
        five.append(extent(0, 512.0 * (100 + i * 10), 512.0 * 10));
    // C: starts at byte 32768, sector 64, and runs for 1024 sectors, the same range as the
    // partition layouts() writes. B: is marked busy so that locking it fails, and E: has a drive
    // type of its own and no extents. GetLogicalDrives() must report exactly these four letters.
    root.insert("volumes", QJsonArray{
        QJsonObject{{"letter", "C"}, {"fileSystem", "NTFS"}, {"label", "Sys"}, {"serialNumber", 1234},
                    {"totalBytes", 524288.0}, {"freeBytes", 131072.0}, {"extents", QJsonArray{extent(0, 32768.0, 524288.0)}}},
        QJsonObject{{"letter", "V"}, {"fileSystem", "NTFS"}, {"totalBytes", 25600.0}, {"freeBytes", 0.0}, {"extents", five}},
        QJsonObject{{"letter", "B"}, {"fileSystem", "FAT32"}, {"busy", true}, {"totalBytes", 512.0}, {"freeBytes", 0.0},
                    {"extents", QJsonArray{extent(2, 0.0, 512.0)}}},
        QJsonObject{{"letter", "E"}, {"driveType", 2}, {"fileSystem", ""}}});
    return root;
}

// Set anew by init() before each test or data row. Tests use it to look at the image files
// directly, past the simulated handles.
QString g_folder;

// Returns void because QVERIFY and QCOMPARE leave the function with a plain return. A failure in
// here is recorded against init(), and Qt Test then skips the test body.
void makeImages(const QString &folder)
{
    for (int i = 0; i <= 5; ++i) {
        QFile f(folder + QStringLiteral("/d%1.img").arg(i));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Growing a just truncated file fills it with zeros, so each row starts on a blank disk.
        // sectorIo() depends on that when it searches an image for its own fill bytes.
        QVERIFY(f.resize(qint64(kSectors * 512)));
    }
    // A block kept in a file beside machine.json, read while the machine loads.
    QFile block(folder + QStringLiteral("/d2-smart.bin"));
    QVERIFY(block.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The length check also proves that the builder yields exactly one 512-byte block.
    QCOMPARE(block.write(smartA()), qint64(512));
}

// Sharing both read and write lets a test hold two handles on one device, as volumes() does with
// C:. The name is passed as its UTF-16 units; the pointer stays good for the call because the
// caller's string outlives it.
HANDLE open(const QString &name, DWORD access = GENERIC_READ | GENERIC_WRITE)
{
    return CreateFileW(reinterpret_cast<LPCWSTR>(name.utf16()), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}
// Gives INVALID_HANDLE_VALUE for a number the machine does not have; hotPlug() uses that as its
// probe. The caller closes the handle.
HANDLE openDrive(int n, DWORD access = GENERIC_READ | GENERIC_WRITE)
{
    return open(QStringLiteral("\\\\.\\PhysicalDrive%1").arg(n), access);
}

// Structure fields are written by byte offset, with no alignment needed. The caller has to keep at
// + 4 within the array, as nothing here checks it.
void put32(QByteArray &b, int at, uint32_t v) { qToLittleEndian<quint32>(v, b.data() + at); }
uint32_t get32(const QByteArray &b, int at) { return qFromLittleEndian<quint32>(b.constData() + at); }

// ---- request builders (the buffers the engine sends) ----
QByteArray ataPassThrough(uint8_t command, uint8_t features, bool data, USHORT length = sizeof(ATA_PASS_THROUGH_EX))
{
    // Zeroed first, so that fields not named here are sent as 0. The structure is the request
    // header followed by a 512-byte data area that starts at byte 44; 44 + 512 gives the 556 bytes
    // in the tables.
    AtaPassThroughWithBuffer r{};
    // The header length is a parameter so that one row can claim 48, the size a 64-bit caller
    // would use, which the driver must turn down.
    r.Apt.Length = length;
    r.Apt.AtaFlags = data ? ATA_FLAGS_DATA_IN : 0;
    r.Apt.DataTransferLength = data ? 512 : 0;
    r.Apt.TimeOutValue = 2;
    r.Apt.DataBufferOffset = offsetof(AtaPassThroughWithBuffer, Data);
    // The task file holds features, sector count, the three address registers, device and command,
    // in that order. S.M.A.R.T. commands (B0h) need 4Fh and C2h in the middle and high address
    // registers; other commands get zeros there.
    r.Apt.CurrentTaskFile[0] = features;
    r.Apt.CurrentTaskFile[1] = command == 0xB0 ? 1 : 0;
    r.Apt.CurrentTaskFile[2] = command == 0xB0 ? 1 : 0;
    r.Apt.CurrentTaskFile[3] = command == 0xB0 ? 0x4F : 0;
    r.Apt.CurrentTaskFile[4] = command == 0xB0 ? 0xC2 : 0;
    r.Apt.CurrentTaskFile[5] = 0xA0;
    r.Apt.CurrentTaskFile[6] = command;
    if (data)
        r.Data[0] = 0xCF;
    // A request without data sends the first 44 bytes alone. With data the whole structure goes
    // in, although the transfer is towards the host, because the same buffer receives the answer.
    return QByteArray(reinterpret_cast<const char *>(&r), int(data ? sizeof r : 44));
}

QByteArray smartRcv(uint8_t command, uint8_t features)
{
    // Unlike ataPassThrough(), sector count and number are 1 for IDENTIFY as well. The last byte
    // of the structure is the start of its data field, so a caller that sends no data may cut the
    // result to 32 bytes.
    SENDCMDINPARAMS p{};
    p.cBufferSize = 512;
    p.irDriveRegs.bFeaturesReg = features;
    p.irDriveRegs.bSectorCountReg = 1;
    p.irDriveRegs.bSectorNumberReg = 1;
    p.irDriveRegs.bCylLowReg = command == 0xB0 ? 0x4F : 0;
    p.irDriveRegs.bCylHighReg = command == 0xB0 ? 0xC2 : 0;
    p.irDriveRegs.bDriveHeadReg = 0xA0;
    p.irDriveRegs.bCommandReg = command;
    return QByteArray(reinterpret_cast<const char *>(&p), sizeof p);
}

// Builds header, sense area and data in one block, with the data at byte 80. The cdb may have at
// most 16 bytes and outgoing must fit the data area. The outgoing bytes are sent only when dataIn
// is false, since a reading request is cut after the 44-byte header.
QByteArray scsiPassThrough(const QByteArray &cdb, bool dataIn, DWORD length, const QByteArray &outgoing = QByteArray(),
                           USHORT headerLength = sizeof(SCSI_PASS_THROUGH))
{
    ScsiPassThroughWithBuffers r{};
    r.Spt.Length = headerLength;
    r.Spt.CdbLength = UCHAR(cdb.size());
    r.Spt.SenseInfoLength = 24;
    r.Spt.DataIn = dataIn ? 1 : 0;
    r.Spt.DataTransferLength = length;
    r.Spt.TimeOutValue = 2;
    // Both offsets count from the start of the request. A driver puts the answer there, so they
    // must lie inside the output buffer; the row with 500 output bytes breaks this, as 80 + 512 =
    // 592.
    r.Spt.DataBufferOffset = offsetof(ScsiPassThroughWithBuffers, DataBuf);
    r.Spt.SenseInfoOffset = offsetof(ScsiPassThroughWithBuffers, SenseBuf);
    std::memcpy(r.Spt.Cdb, cdb.constData(), size_t(cdb.size()));
    std::memcpy(r.DataBuf, outgoing.constData(), size_t(outgoing.size()));
    // Reading: 44 bytes of header. Writing: 80 + length, for example 592 for a 512-byte block, so
    // that the data travels with the request.
    return QByteArray(reinterpret_cast<const char *>(&r), int(dataIn ? 44 : 80 + length));
}

QByteArray nvmeQuery(DWORD dataType, DWORD value, DWORD subValue = 0)
{
    // Asks for 4096 bytes whichever page is wanted. The value picks the page (1 for Identify
    // Controller, 2 for the health log) and the sub-value the namespace.
    StorageNvmeQuery q{};
    q.PropertyId = StorageAdapterProtocolSpecificProperty;
    q.QueryType = PropertyStandardQuery;
    q.ProtocolSpecific.ProtocolType = ProtocolTypeNvme;
    q.ProtocolSpecific.DataType = dataType;
    q.ProtocolSpecific.ProtocolDataRequestValue = value;
    q.ProtocolSpecific.ProtocolDataRequestSubValue = subValue;
    // Counted from the start of the protocol-specific part, not of the buffer. That part is 40
    // bytes long and sits behind 8 bytes in the answer, so data lands at 8 + 40 = 48, the offset
    // the rows check.
    q.ProtocolSpecific.ProtocolDataOffset = sizeof(STORAGE_PROTOCOL_SPECIFIC_DATA);
    q.ProtocolSpecific.ProtocolDataLength = 4096;
    return QByteArray(reinterpret_cast<const char *>(&q), sizeof q);
}

QByteArray deviceQuery()
{
    // The short query for the device descriptor. How much comes back depends on the output length
    // given with it, not on anything in the query.
    STORAGE_PROPERTY_QUERY q{};
    q.PropertyId = StorageDeviceProperty;
    q.QueryType = PropertyStandardQuery;
    return QByteArray(reinterpret_cast<const char *>(&q), sizeof q);
}

// Lays out the 28-byte SRB_IO_CONTROL: own length at 0, signature at 4, timeout at 12, control
// code at 16, return code at 20 and body length at 24. The body follows as zeros for the caller to
// fill, so offsets in the callers are 28 plus the place in the body.
QByteArray miniportHeader(const char *signature, DWORD code, DWORD bodyLength, DWORD timeout = 2)
{
    QByteArray r(int(sizeof(SRB_IO_CONTROL) + bodyLength), '\0');
    put32(r, 0, sizeof(SRB_IO_CONTROL));
    // At most eight characters are copied and shorter signatures keep zero padding; the field has
    // no room for a terminator behind eight.
    std::memcpy(r.data() + 4, signature, std::min<size_t>(8, std::strlen(signature)));
    put32(r, 12, timeout);
    put32(r, 16, code);
    put32(r, 24, bodyLength);
    return r;
}

QByteArray sat(uint8_t command, uint8_t features) // 12-byte ATA PASS-THROUGH, PIO data-in
{
    // S.M.A.R.T. needs the 4Fh C2h pair in bytes 6 and 7; for IDENTIFY they stay 0. Byte 2 says
    // that data comes from the device and that the block count in byte 4 gives its length, which
    // is why altered copies of these bytes in the table change the outcome.
    const bool smart = command == 0xB0;
    const char cdb[12] = {char(0xA1), 0x08, 0x0E, char(features), 1, char(smart ? 1 : 0),
                          char(smart ? 0x4F : 0), char(smart ? 0xC2 : 0), char(0xA0), char(command), 0, 0};
    return QByteArray(cdb, 12);
}

// What one request came to. error is 0 on success, whatever GetLastError() holds, and out has
// outLength bytes even after a failure, so partial answers such as an extent count can still be
// looked at.
struct Answer {
    BOOL ok;
    DWORD error;
    DWORD returned;
    QByteArray out;
};

// Sends one control request and gathers its result; it judges nothing, so a test can expect
// failure as easily as success.
Answer ask(HANDLE h, DWORD code, QByteArray in, DWORD outLength)
{
    // One buffer for both directions, as the engine passes it.
    QByteArray buffer = in;
    // The buffer grows to the larger of the two lengths, with zeros behind the request. The input
    // length passed on is still that of the request itself.
    if (DWORD(buffer.size()) < outLength)
        buffer.append(QByteArray(int(outLength) - buffer.size(), '\0'));
    // A value no answer has, so a call that leaves the count untouched is noticed: requests()
    // demands 0 after each failure.
    DWORD returned = 0xDEADBEEF;
    SetLastError(0);
    // Empty directions are passed as null with length 0, the way real callers send codes that take
    // no input or give no output.
    const BOOL ok = DeviceIoControl(h, code, in.isEmpty() ? nullptr : buffer.data(), DWORD(in.size()),
                                    outLength ? buffer.data() : nullptr, outLength, &returned, nullptr);
    return Answer{ok, ok ? 0 : GetLastError(), returned, buffer.left(int(outLength))};
}

quint64 blocksOf(const QString &path)
{
    // st_blocks counts units of 512 bytes that are really allocated, so holes in a sparse file do
    // not count. A file that cannot be examined yields the largest value, which keeps the "little
    // allocated" check at the end of thinEraseOf4GiB() from passing on it.
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return ~0ULL;
    return quint64(st.st_blocks) * 512;
}

} // namespace

// Each slot ending in _data fills the table for the slot of the same name, which then runs once
// per row.
class TestPlatformStorage : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test and again before each data row, so writes, locks and
    // machine changes of one row do not reach the next.
    void init()
    {
        g_folder = pelorintest::useMachine(fixtureRoot());
        // The folder is known only after useMachine() returns, so the files come second; they must
        // be there before a test opens its first device.
        makeImages(g_folder);
    }

    void requests_data();
    void requests();
    void miniports_data();
    void miniports();
    void twoStepBridges();
    void deviceNames_data();
    void deviceNames();
    void closedHandle();
    void malformedRequests();
    void sectorIo_data();
    void sectorIo();
    void filePointer();
    void layouts();
    void volumes();
    void hotPlug_data();
    void hotPlug();
    void thinEraseOf4GiB();
    void throughputLimit();
    void concurrentHandles();
    void demoMachine();
    void demoMachineScan();
    void pageAllocator();
};

// drive, control code, request, output length -> success, error, bytes
// returned (-1: not checked), and the bytes expected at an output offset.
void TestPlatformStorage::requests_data()
{
    QTest::addColumn<int>("drive");
    QTest::addColumn<uint>("code");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("outLength");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<uint>("error");
    QTest::addColumn<int>("returned");
    QTest::addColumn<int>("at");
    QTest::addColumn<QByteArray>("expect");

    // 556 = 44 bytes up to the data area + 512 bytes of data, and the data is compared from 44 on.
    QTest::newRow("ATA pass-through IDENTIFY") << 0 << uint(IOCTL_ATA_PASS_THROUGH) << ataPassThrough(0xEC, 0, true) << 556 << true << 0u << 556 << 44 << identifyA();
    QTest::newRow("ATA pass-through SMART READ DATA") << 0 << uint(IOCTL_ATA_PASS_THROUGH) << ataPassThrough(0xB0, 0xD0, true) << 556 << true << 0u << 556 << 44 << smartA();
    // The current task file starts at byte 32 of the header, so 35 is its fourth register: 4F C2
    // in the address registers, A0 for the device and 50 as status. This command moves no data,
    // hence a 44-byte output and no check on the count.
    QTest::newRow("ATA pass-through status: 4F C2 in the task file") << 0 << uint(IOCTL_ATA_PASS_THROUGH) << ataPassThrough(0xB0, 0xDA, false) << 44 << true << 0u << -1 << 35 << QByteArray::fromHex("4fc2a050");
    // Drive 2 does not list this transport. The same error is used for codes a device does not
    // know at all.
    QTest::newRow("ATA pass-through on a USB drive") << 2 << uint(IOCTL_ATA_PASS_THROUGH) << ataPassThrough(0xEC, 0, true) << 556 << false << uint(ERROR_INVALID_FUNCTION) << 0 << 0 << QByteArray();
    QTest::newRow("ATA pass-through with the 64-bit header length") << 0 << uint(IOCTL_ATA_PASS_THROUGH) << ataPassThrough(0xEC, 0, true, 48) << 556 << false << uint(ERROR_REVISION_MISMATCH) << 0 << 0 << QByteArray();
    QTest::newRow("ATA pass-through data beyond the output") << 0 << uint(IOCTL_ATA_PASS_THROUGH) << ataPassThrough(0xEC, 0, true) << 300 << false << uint(ERROR_INVALID_PARAMETER) << 0 << 0 << QByteArray();
    // 20 bytes do not hold the header, so the request has to fail before any field behind them is
    // used.
    QTest::newRow("ATA pass-through header cut short") << 0 << uint(IOCTL_ATA_PASS_THROUGH) << ataPassThrough(0xEC, 0, true).left(20) << 556 << false << uint(ERROR_INVALID_PARAMETER) << 0 << 0 << QByteArray();

    // 528 = 16 bytes of size and driver status + 512 bytes of data. The next rows go one byte
    // below that for the output, and below the 32 fixed bytes for the input.
    QTest::newRow("SMART IOCTL IDENTIFY") << 0 << uint(SMART_RCV_DRIVE_DATA) << smartRcv(0xEC, 0) << 528 << true << 0u << 528 << 16 << identifyA();
    QTest::newRow("SMART IOCTL READ DATA") << 0 << uint(SMART_RCV_DRIVE_DATA) << smartRcv(0xB0, 0xD0) << 528 << true << 0u << 528 << 16 << smartA();
    QTest::newRow("SMART IOCTL READ THRESHOLDS") << 0 << uint(SMART_RCV_DRIVE_DATA) << smartRcv(0xB0, 0xD1) << 528 << true << 0u << 528 << 16 << thresholdsA();
    QTest::newRow("SMART IOCTL output of 527 bytes") << 0 << uint(SMART_RCV_DRIVE_DATA) << smartRcv(0xB0, 0xD0) << 527 << false << uint(ERROR_INSUFFICIENT_BUFFER) << 0 << 0 << QByteArray();
    QTest::newRow("SMART IOCTL input of 20 bytes") << 0 << uint(SMART_RCV_DRIVE_DATA) << smartRcv(0xB0, 0xD0).left(20) << 528 << false << uint(ERROR_INVALID_PARAMETER) << 0 << 0 << QByteArray();
    QTest::newRow("SMART IOCTL enable (32 in, 16 out)") << 0 << uint(SMART_SEND_DRIVE_COMMAND) << smartRcv(0xB0, 0xD8).left(32) << 16 << true << 0u << 16 << 0 << QByteArray(4, '\0');
    QTest::newRow("SMART IOCTL on an NVMe drive") << 1 << uint(SMART_RCV_DRIVE_DATA) << smartRcv(0xEC, 0) << 528 << false << uint(ERROR_INVALID_FUNCTION) << 0 << 0 << QByteArray();

    // 592 = 80 + 512. For SCSI pass-through a full count means that data came; the rows below show
    // the other outcomes.
    QTest::newRow("SAT IDENTIFY on the USB drive") << 2 << uint(IOCTL_SCSI_PASS_THROUGH) << scsiPassThrough(sat(0xEC, 0), true, 512) << 592 << true << 0u << 592 << 80 << identifyUsb();
    QTest::newRow("SAT SMART READ DATA on the USB drive") << 2 << uint(IOCTL_SCSI_PASS_THROUGH) << scsiPassThrough(sat(0xB0, 0xD0), true, 512) << 592 << true << 0u << 592 << 80 << smartA();
    // The call itself succeeds although the command failed: the SCSI status at byte 2 is 2, and 80
    // bytes come back, which means header and sense area but no data. A caller that looks at the
    // return value alone would miss this.
    QTest::newRow("SAT on a drive without translation: check condition") << 0 << uint(IOCTL_SCSI_PASS_THROUGH) << scsiPassThrough(sat(0xEC, 0), true, 512) << 592 << true << 0u << 80 << 2 << QByteArray(1, '\x02');
    // Drive 2 has SAT and Cypress translation only, so a third vendor's block is an unknown
    // command to it.
    QTest::newRow("JMicron vendor block on a SAT bridge: refused") << 2 << uint(IOCTL_SCSI_PASS_THROUGH) << scsiPassThrough(QByteArray::fromHex("DF10000200000100000000A0EC"), true, 512) << 592 << true << 0u << 80 << 2 << QByteArray(1, '\x02');
    // The Cypress bridge moves the blocks byte 4 names.
    QTest::newRow("Cypress S.M.A.R.T. READ DATA, one block") << 2 << uint(IOCTL_SCSI_PASS_THROUGH) << scsiPassThrough(QByteArray::fromHex("242400be0100d000004fc2a0b0000000"), true, 512) << 592 << true << 0u << 592 << 80 << smartA();
    // Byte 4 of the block is 0 here and 1 in the row above. Status 0 with 80 bytes returned is the
    // awkward case: nothing failed, yet the data area holds no S.M.A.R.T. block, and only the
    // count tells.
    QTest::newRow("Cypress S.M.A.R.T. READ DATA without a block: nothing comes") << 2 << uint(IOCTL_SCSI_PASS_THROUGH) << scsiPassThrough(QByteArray::fromHex("242400be0000d000004fc2a0b0000000"), true, 512) << 592 << true << 0u << 80 << 2 << QByteArray(1, '\0');
    // Feature D8 moves no data, so a block count of 1 contradicts the command. Without a transfer,
    // 80 output bytes are enough.
    QTest::newRow("Cypress switch-on with a block: check condition") << 2 << uint(IOCTL_SCSI_PASS_THROUGH) << scsiPassThrough(QByteArray::fromHex("242400be0100d800004fc2a0b0000000"), true, 0) << 80 << true << 0u << 80 << 2 << QByteArray(1, '\x02');
    // Bytes 6 and 7 are 00 00 where sat() would put 4F C2; everything else is a valid READ DATA.
    QTest::newRow("SAT S.M.A.R.T. without 4F C2: check condition") << 2 << uint(IOCTL_SCSI_PASS_THROUGH) << scsiPassThrough(QByteArray::fromHex("a1080ed001010000a0b00000"), true, 512) << 592 << true << 0u << 80 << 2 << QByteArray(1, '\x02');
    QTest::newRow("SAT READ DATA counting 0 blocks: nothing comes") << 2 << uint(IOCTL_SCSI_PASS_THROUGH) << scsiPassThrough(QByteArray::fromHex("a1080ed000014fc2a0b00000"), true, 512) << 592 << true << 0u << 80 << 2 << QByteArray(1, '\0');
    // Byte 2 is 06 instead of 0E: the direction bit (08h) is cleared, against a command that
    // reads.
    QTest::newRow("SAT READ DATA marked as going to the device: check condition") << 2 << uint(IOCTL_SCSI_PASS_THROUGH) << scsiPassThrough(QByteArray::fromHex("a10806d001014fc2a0b00000"), true, 512) << 592 << true << 0u << 80 << 2 << QByteArray(1, '\x02');
    QTest::newRow("SAT device reset: good, no data") << 2 << uint(IOCTL_SCSI_PASS_THROUGH) << scsiPassThrough(QByteArray::fromHex("a18200000200000000000000"), true, 512) << 592 << true << 0u << 80 << 2 << QByteArray(1, '\0');
    // 56 is the header size of a 64-bit caller; the accepted one is 44.
    QTest::newRow("SCSI pass-through with the 64-bit header length") << 2 << uint(IOCTL_SCSI_PASS_THROUGH) << scsiPassThrough(sat(0xEC, 0), true, 512, QByteArray(), 56) << 592 << false << uint(ERROR_REVISION_MISMATCH) << 0 << 0 << QByteArray();
    QTest::newRow("SCSI pass-through data beyond the output") << 2 << uint(IOCTL_SCSI_PASS_THROUGH) << scsiPassThrough(sat(0xEC, 0), true, 512) << 500 << false << uint(ERROR_INVALID_PARAMETER) << 0 << 0 << QByteArray();

    // 4144 = 48 + 4096. The health log rows offer the same room but get 560 = 48 + 512 back, the
    // true length of that page.
    QTest::newRow("NVMe Identify over the storage query") << 1 << uint(IOCTL_STORAGE_QUERY_PROPERTY) << nvmeQuery(NVMeDataTypeIdentify, 1) << 4144 << true << 0u << 4144 << 48 << nvmeIdentify();
    QTest::newRow("NVMe health log over the storage query") << 1 << uint(IOCTL_STORAGE_QUERY_PROPERTY) << nvmeQuery(NVMeDataTypeLogPage, 2) << 4144 << true << 0u << 560 << 48 << nvmeHealth();
    // The controller's log is the same for namespace 0 and for FFFFFFFFh, so both forms have to
    // give the same bytes.
    QTest::newRow("NVMe health log, all namespaces") << 1 << uint(IOCTL_STORAGE_QUERY_PROPERTY) << nvmeQuery(NVMeDataTypeLogPage, 2, 0xFFFFFFFF) << 4144 << true << 0u << 560 << 48 << nvmeHealth();
    QTest::newRow("NVMe query output too small") << 1 << uint(IOCTL_STORAGE_QUERY_PROPERTY) << nvmeQuery(NVMeDataTypeIdentify, 1) << 4000 << false << uint(ERROR_INSUFFICIENT_BUFFER) << 0 << 0 << QByteArray();
    // Not the "invalid function" of other refusals: the control code is known on this drive, it is
    // the NVMe property that is not supported.
    QTest::newRow("NVMe query to a SATA drive") << 0 << uint(IOCTL_STORAGE_QUERY_PROPERTY) << nvmeQuery(NVMeDataTypeIdentify, 1) << 4144 << false << uint(ERROR_NOT_SUPPORTED) << 0 << 0 << QByteArray();
    // Eight bytes are enough for version and size, and asking with them is the usual way to learn
    // how large a buffer the full descriptor needs. 28h = 40 is the version field. Four bytes, two
    // rows further down, are too few for even that.
    QTest::newRow("device descriptor header only") << 2 << uint(IOCTL_STORAGE_QUERY_PROPERTY) << deviceQuery() << 8 << true << 0u << 8 << 0 << QByteArray::fromHex("28000000");
    // The bus type is the 32-bit field at byte 28: 7 for USB, 11h = 17 for NVMe.
    QTest::newRow("device descriptor: bus type USB") << 2 << uint(IOCTL_STORAGE_QUERY_PROPERTY) << deviceQuery() << 4096 << true << 0u << -1 << 28 << QByteArray::fromHex("07000000");
    QTest::newRow("device descriptor: bus type NVMe") << 1 << uint(IOCTL_STORAGE_QUERY_PROPERTY) << deviceQuery() << 4096 << true << 0u << -1 << 28 << QByteArray::fromHex("11000000");
    QTest::newRow("device descriptor output of 4 bytes") << 0 << uint(IOCTL_STORAGE_QUERY_PROPERTY) << deviceQuery() << 4 << false << uint(ERROR_INSUFFICIENT_BUFFER) << 0 << 0 << QByteArray();

    // Compared from byte 8, behind the cylinder count: media type 12 (fixed), 255 tracks per
    // cylinder, 63 sectors per track, 512 bytes per sector.
    QTest::newRow("geometry: fixed media, 512-byte sectors") << 0 << uint(IOCTL_DISK_GET_DRIVE_GEOMETRY) << QByteArray() << 24 << true << 0u << 24 << 8 << QByteArray::fromHex("0c000000ff0000003f00000000020000");
    QTest::newRow("geometry output of 23 bytes") << 0 << uint(IOCTL_DISK_GET_DRIVE_GEOMETRY) << QByteArray() << 23 << false << uint(ERROR_INSUFFICIENT_BUFFER) << 0 << 0 << QByteArray();
    // 40 bytes are offered but 32 are used: 24 of geometry, then the 64-bit disk size.
    QTest::newRow("geometry-ex disk size") << 0 << uint(IOCTL_DISK_GET_DRIVE_GEOMETRY_EX) << QByteArray() << 40 << true << 0u << 32 << 24 << QByteArray::fromHex("0000100000000000");
    QTest::newRow("length info") << 1 << uint(IOCTL_DISK_GET_LENGTH_INFO) << QByteArray() << 8 << true << 0u << 8 << 0 << QByteArray::fromHex("0000100000000000");
    QTest::newRow("partition 0 is the whole disk") << 0 << uint(IOCTL_DISK_GET_PARTITION_INFO) << QByteArray() << 32 << true << 0u << 32 << 8 << QByteArray::fromHex("0000100000000000");
    // Length 8, then port 0, path 0, target 1 and LUN 0, as drive 0 is described in fixtureRoot().
    QTest::newRow("SCSI address") << 0 << uint(IOCTL_SCSI_GET_ADDRESS) << QByteArray() << 8 << true << 0u << 8 << 0 << QByteArray::fromHex("0800000000000100");
    QTest::newRow("SCSI address output of 4 bytes") << 0 << uint(IOCTL_SCSI_GET_ADDRESS) << QByteArray() << 4 << false << uint(ERROR_INSUFFICIENT_BUFFER) << 0 << 0 << QByteArray();
    // 516 = a 32-bit prediction flag, 0 for a healthy drive, + the 512-byte S.M.A.R.T. block.
    QTest::newRow("predict failure: no prediction, S.M.A.R.T. data behind") << 0 << uint(IOCTL_STORAGE_PREDICT_FAILURE) << QByteArray(516, '\0') << 516 << true << 0u << 516 << 0 << (QByteArray(4, '\0') + smartA());
    QTest::newRow("predict failure on a USB drive") << 2 << uint(IOCTL_STORAGE_PREDICT_FAILURE) << QByteArray(516, '\0') << 516 << false << uint(ERROR_INVALID_FUNCTION) << 0 << 0 << QByteArray();
    QTest::newRow("layout deletion on a write-protected disk") << 3 << uint(IOCTL_DISK_DELETE_DRIVE_LAYOUT) << QByteArray() << 0 << false << uint(ERROR_WRITE_PROTECT) << 0 << 0 << QByteArray();
    // Drive 4 carries a lock fault with error 5, which must come through unchanged.
    QTest::newRow("lock refused by the machine") << 4 << uint(FSCTL_LOCK_VOLUME) << QByteArray() << 0 << false << uint(ERROR_ACCESS_DENIED) << 0 << 0 << QByteArray();
    QTest::newRow("unlock without a lock") << 0 << uint(FSCTL_UNLOCK_VOLUME) << QByteArray() << 0 << false << uint(ERROR_NOT_LOCKED) << 0 << 0 << QByteArray();
    QTest::newRow("unknown control code") << 0 << 0x00221234u << QByteArray() << 0 << false << uint(ERROR_INVALID_FUNCTION) << 0 << 0 << QByteArray();
    // Drive 0 does answer this request, but through the handle of its port, as miniports_data()
    // shows; a handle on the drive does not pass it on.
    QTest::newRow("miniport request on a physical drive") << 0 << uint(IOCTL_SCSI_MINIPORT) << miniportHeader("SCSIDISK", IOCTL_SCSI_MINIPORT_IDENTIFY, 529) << 557 << false << uint(ERROR_INVALID_FUNCTION) << 0 << 0 << QByteArray();
}

void TestPlatformStorage::requests()
{
    QFETCH(int, drive);
    QFETCH(uint, code);
    QFETCH(QByteArray, input);
    QFETCH(int, outLength);
    QFETCH(bool, ok);
    QFETCH(uint, error);
    QFETCH(int, returned);
    QFETCH(int, at);
    QFETCH(QByteArray, expect);

    // A new handle for each row, so no lock or file position carries over.
    HANDLE h = openDrive(drive);
    QVERIFY(h != INVALID_HANDLE_VALUE);
    const Answer a = ask(h, code, input, DWORD(outLength));
    CloseHandle(h);
    QCOMPARE(bool(a.ok), ok);
    QCOMPARE(uint(a.error), error);
    // A failed call has to write 0 to the count, over the marker ask() put there.
    if (!ok)
        QCOMPARE(a.returned, 0u);
    if (returned >= 0)
        QCOMPARE(int(a.returned), returned);
    // Rows without expected bytes check the result and count alone. Hex text makes a mismatch
    // readable in the log.
    if (!expect.isEmpty())
        QCOMPARE(a.out.mid(at, expect.size()).toHex(), expect.toHex());
}

// Requests on SCSI ports: port, signature, control code, body length ->
// success, error, and for successes the byte that shows the answer.
void TestPlatformStorage::miniports_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("outLength");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<uint>("error");
    QTest::addColumn<int>("at");
    QTest::addColumn<QByteArray>("expect");

    // 529 = 16 bytes of size and status + 512 of data + 1 byte of the structure's own data field.
    // With the 28-byte header this makes the output length 557 and puts the data at 28 + 16 = 44.
    QByteArray scsiDisk = miniportHeader("SCSIDISK", IOCTL_SCSI_MINIPORT_IDENTIFY, 529);
    scsiDisk[28 + 12] = 1; // bDriveNumber: target 1
    // The command register, seventh of the registers that begin at byte 4 of the body.
    scsiDisk[28 + 10] = char(0xEC);
    // A copy that differs in the target alone. Port 0 has a drive at target 1 and none at 3.
    QByteArray scsiDiskOtherTarget = scsiDisk;
    scsiDiskOtherTarget[28 + 12] = 3;
    // The control code says what to read, so the registers stay 0; the target is still needed.
    QByteArray smartAttribs = miniportHeader("SCSIDISK", IOCTL_SCSI_MINIPORT_READ_SMART_ATTRIBS, 529);
    smartAttribs[28 + 12] = 1;

    const QByteArray driverInfo = miniportHeader(CSMI_ALL_SIGNATURE, CC_CSMI_SAS_GET_DRIVER_INFO, 174, 60);
    QByteArray phyInfo = miniportHeader(CSMI_SAS_SIGNATURE, CC_CSMI_SAS_GET_PHY_INFO, 2052, 60);
    // 36 bytes before the drive table and one entry of 136 bytes. The set index stays 0, the
    // raidSet of the member in fixtureRoot().
    QByteArray raidConfig = miniportHeader(CSMI_RAID_SIGNATURE, CC_CSMI_SAS_GET_RAID_CONFIG, 36 + 136, 60);
    QByteArray stp = miniportHeader(CSMI_SAS_SIGNATURE, CC_CSMI_SAS_STP_PASSTHRU, 140 + 512, 60);
    stp[28] = 1; // PHY 1
    // A SATA register frame starts at byte 44: type 27h, the bit that marks a command, then the
    // command ECh. Byte 51, the eighth of the frame, is the device register. Flags and data length
    // follow the 20-byte frame at 64 and 68.
    stp[44] = 0x27, stp[45] = char(0x80), stp[46] = char(0xEC);
    stp[51] = char(0xA0);
    put32(stp, 64, CSMI_SAS_STP_READ | CSMI_SAS_STP_PIO);
    put32(stp, 68, 512);

    // The NVMe command begins at byte 52 of the request, so byte 52 is the opcode (02h, get log
    // page), 56 the namespace and 92 its tenth double word. 007F0002h there asks for log 2 with
    // 7Fh + 1 = 128 double words, 512 bytes. Data comes at 152, and 152 + 4096 = 4248 = 28 + 4220.
    QByteArray nvmeMini = miniportHeader("NvmeMini", NVME_PASS_THROUGH_SRB_IO_CODE, 4220, 40);
    nvmeMini[52] = 0x02;
    put32(nvmeMini, 56, 0xFFFFFFFF);
    put32(nvmeMini, 92, 0x007F0002);
    put32(nvmeMini, 132, NVME_FROM_DEV_TO_HOST);
    put32(nvmeMini, 140, 4096);
    // Here the command begins at byte 32: opcode 06h (identify), and 1 in its tenth double word at
    // 72 for the controller. The request itself says where data goes, 164, and how much, 4096; 164
    // + 4096 = 4260 = 28 + 4232.
    QByteArray rst = miniportHeader("IntelNvm", INTEL_RST_NVME_PASS_THROUGH_CODE, 4232, 10);
    rst[28] = 1;
    rst[32] = 0x06;
    put32(rst, 72, 1);
    put32(rst, 116, 164);
    put32(rst, 120, 4096);

    QTest::newRow("SCSIDISK IDENTIFY of target 1") << "\\\\.\\Scsi0:" << scsiDisk << 557 << true << 0u << 44 << identifyA().left(64);
    QTest::newRow("SCSIDISK READ SMART ATTRIBS") << "\\\\.\\Scsi0:" << smartAttribs << 557 << true << 0u << 44 << smartA();
    QTest::newRow("SCSIDISK to a target that is not there") << "\\\\.\\Scsi0:" << scsiDiskOtherTarget << 557 << false << uint(ERROR_INVALID_FUNCTION) << 0 << QByteArray();
    // Port 0 exists and opens, but nothing in the fixture gives it a CSMI part, so the failure
    // must come from the request and not from the name.
    QTest::newRow("CSMI to a port that is not CSMI") << "\\\\.\\Scsi0:" << driverInfo << int(driverInfo.size()) << false << uint(ERROR_INVALID_FUNCTION) << 0 << QByteArray();
    QTest::newRow("CSMI driver information") << "\\\\.\\Scsi6:" << driverInfo << int(driverInfo.size()) << true << 0u << 28 << QByteArray("iaStorAC");
    // PHY entries start at byte 32 and take 64 bytes each, so 32 + 64 reaches the second one, PHY
    // 1, and 39 the field inside it.
    QTest::newRow("CSMI PHY information: attached SATA device on PHY 1") << "\\\\.\\Scsi6:" << phyInfo << int(phyInfo.size()) << true << 0u << 32 + 64 + 39 << QByteArray(1, '\x01');
    QTest::newRow("CSMI RAID configuration: the member's model") << "\\\\.\\Scsi6:" << raidConfig << int(raidConfig.size()) << true << 0u << 28 + 36 << QByteArray("Raid Member");
    // IDENTIFY text holds two characters per word with the bytes swapped: "Raid Member" padded
    // with a space becomes "aRdiM meeb r". The model is at byte 54 of the block, which starts at
    // 164 here.
    QTest::newRow("CSMI STP IDENTIFY of PHY 1") << "\\\\.\\Scsi6:" << stp << int(stp.size()) << true << 0u << 164 + 54 << QByteArray("aRdiM meeb r");
    // The header claims 18h = 24 bytes while the accepted length is 28.
    QTest::newRow("miniport header length 24") << "\\\\.\\Scsi6:" << (QByteArray::fromHex("18000000") + driverInfo.mid(4)) << int(driverInfo.size()) << false << uint(ERROR_REVISION_MISMATCH) << 0 << QByteArray();
    // The header promises 28 + 174 = 202 bytes but both buffers have 100. The length field must be
    // checked against the buffers, not believed.
    QTest::newRow("miniport length beyond both buffers") << "\\\\.\\Scsi6:" << driverInfo.left(100) << 100 << false << uint(ERROR_INVALID_PARAMETER) << 0 << QByteArray();
    QTest::newRow("NVMe miniport health log") << "\\\\.\\SCSI1:" << nvmeMini << 4248 << true << 0u << 152 << nvmeHealth();
    QTest::newRow("Intel RST Identify Controller") << "\\\\.\\Scsi1:" << rst << 4260 << true << 0u << 164 << nvmeIdentify().left(128);
    QTest::newRow("unknown signature") << "\\\\.\\Scsi1:" << miniportHeader("NOSUCHIF", 1, 16) << 44 << false << uint(ERROR_INVALID_FUNCTION) << 0 << QByteArray();
}

void TestPlatformStorage::miniports()
{
    QFETCH(QString, port);
    QFETCH(QByteArray, request);
    QFETCH(int, outLength);
    QFETCH(bool, ok);
    QFETCH(uint, error);
    QFETCH(int, at);
    QFETCH(QByteArray, expect);
    HANDLE h = open(port);
    // The names in this table all have to open, also the ones whose request is refused; failures
    // belong to the request.
    QVERIFY(h != INVALID_HANDLE_VALUE);
    const Answer a = ask(h, IOCTL_SCSI_MINIPORT, request, DWORD(outLength));
    CloseHandle(h);
    QCOMPARE(bool(a.ok), ok);
    QCOMPARE(uint(a.error), error);
    if (!expect.isEmpty())
        QCOMPARE(a.out.mid(at, expect.size()).toHex(), expect.toHex());
}

// The JMicron NVMe bridge and the Samsung driver answer with the second
// request what the first one asked.
void TestPlatformStorage::twoStepBridges()
{
    HANDLE h = openDrive(5);
    QVERIFY(h != INVALID_HANDLE_VALUE);
    // The first request carries this block as data: a signature, then an NVMe command at byte 8,
    // opcode 06h, with its tenth double word at 8 + 40 = 48 set to 1 for the controller.
    QByteArray command(512, '\0');
    std::memcpy(command.data(), "NVME", 4);
    command[8] = 0x06;
    command[48] = 0x01;
    const QByteArray jmOut = QByteArray::fromHex("A18000000200000000000000");
    const QByteArray jmIn = QByteArray::fromHex("A18200000200000000000000");

    // Fetching before anything was sent must fail at SCSI level, while the call still succeeds.
    // This proves that the answer further down comes from the command sent in between.
    Answer a = ask(h, IOCTL_SCSI_PASS_THROUGH, scsiPassThrough(jmIn, true, 512), 592);
    QVERIFY(a.ok);
    QCOMPARE(int(uint8_t(a.out[2])), 2); // no command pending: check condition
    // The write direction sends header, sense area and data, so the lengths in both directions are
    // 80 + 512.
    a = ask(h, IOCTL_SCSI_PASS_THROUGH, scsiPassThrough(jmOut, false, 512, command), 80 + 512);
    QVERIFY(a.ok);
    QCOMPARE(int(uint8_t(a.out[2])), 0);
    a = ask(h, IOCTL_SCSI_PASS_THROUGH, scsiPassThrough(jmIn, true, 512), 592);
    QVERIFY(a.ok);
    QCOMPARE(a.returned, 592u);
    // One block is fetched, the first 512 of the 4096 bytes the controller returns.
    QCOMPARE(a.out.mid(80, 512), nvmeIdentify().left(512));

    // The second pair works the same way with another block: log page 2 at byte 0 and all
    // namespaces at byte 4. The health log fits one block, so it is compared whole.
    QByteArray log(512, '\0');
    log[0] = 0x02;
    put32(log, 4, 0xFFFFFFFF);
    a = ask(h, IOCTL_SCSI_PASS_THROUGH, scsiPassThrough(QByteArray::fromHex("B5FE0006000000000040000000000000"), false, 512, log), 80 + 512);
    QVERIFY(a.ok);
    a = ask(h, IOCTL_SCSI_PASS_THROUGH, scsiPassThrough(QByteArray::fromHex("A2FE0006000000000100000000000000"), true, 512), 592);
    QVERIFY(a.ok);
    QCOMPARE(a.out.mid(80, 512), nvmeHealth());
    CloseHandle(h);
}

void TestPlatformStorage::deviceNames_data()
{
    // The rows fix which spellings count as a device: case does not matter, but the digits, the
    // colon after a port and the plain number form do.
    QTest::addColumn<QString>("name");
    QTest::addColumn<uint>("error"); // 0: opens
    QTest::newRow("physical drive") << "\\\\.\\PhysicalDrive0" << 0u;
    QTest::newRow("physical drive, other case") << "\\\\.\\PHYSICALDRIVE2" << 0u;
    QTest::newRow("physical drive that does not exist") << "\\\\.\\PhysicalDrive9" << uint(ERROR_FILE_NOT_FOUND);
    // The number is not merely parsed: 01 would then be drive 1, which exists.
    QTest::newRow("physical drive with a leading zero") << "\\\\.\\PhysicalDrive01" << uint(ERROR_FILE_NOT_FOUND);
    QTest::newRow("drive reached only through RAID has no number") << "\\\\.\\PhysicalDrive-1" << uint(ERROR_FILE_NOT_FOUND);
    QTest::newRow("SCSI port") << "\\\\.\\Scsi0:" << 0u;
    QTest::newRow("SCSI port, upper case") << "\\\\.\\SCSI1:" << 0u;
    // No drive sits on port 9 and no port entry names it, so the port is absent.
    QTest::newRow("SCSI port without drives") << "\\\\.\\Scsi9:" << uint(ERROR_FILE_NOT_FOUND);
    QTest::newRow("SCSI port without colon") << "\\\\.\\Scsi0" << uint(ERROR_FILE_NOT_FOUND);
    QTest::newRow("volume") << "\\\\.\\C:" << 0u;
    QTest::newRow("volume, lower case") << "\\\\.\\c:" << 0u;
    QTest::newRow("volume that does not exist") << "\\\\.\\Q:" << uint(ERROR_FILE_NOT_FOUND);
    // A name outside the device namespace gives "path not found", unlike the missing devices,
    // which give "file not found".
    QTest::newRow("ordinary path") << "C:\\Windows\\notepad.exe" << uint(ERROR_PATH_NOT_FOUND);
    // deviceNames() defines tempBusSil3112 for each row but not this name, so the row shows that
    // an unknown DOS name does not fall through to some port.
    QTest::newRow("undefined DOS device") << "\\\\.\\tempBusSil3132" << uint(ERROR_FILE_NOT_FOUND);
    QTest::newRow("defined DOS device to a Silicon Image port") << "\\\\.\\tempBusSil3112" << 0u;
}

void TestPlatformStorage::deviceNames()
{
    QFETCH(QString, name);
    QFETCH(uint, error);
    const QString target = QStringLiteral("\\Device\\Scsi\\SI31121");
    // Maps a DOS name to the device name given for port 7 in fixtureRoot(). DDD_RAW_TARGET_PATH
    // passes the target on as it is, without treating it as a DOS path.
    QVERIFY(DefineDosDeviceW(DDD_RAW_TARGET_PATH, reinterpret_cast<LPCWSTR>(u"tempBusSil3112"),
                             reinterpret_cast<LPCWSTR>(target.utf16())));
    HANDLE h = open(name);
    // Read at once, before another call can replace it.
    const DWORD e = GetLastError();
    if (error == 0) {
        QVERIFY(h != INVALID_HANDLE_VALUE);
        QVERIFY(CloseHandle(h));
    } else {
        QVERIFY(h == INVALID_HANDLE_VALUE);
        QCOMPARE(uint(e), error);
    }
    // The definition is not tied to a handle, so it has to be removed by hand with the same name.
    DefineDosDeviceW(DDD_REMOVE_DEFINITION, reinterpret_cast<LPCWSTR>(u"tempBusSil3112"), nullptr);
}

void TestPlatformStorage::closedHandle()
{
    // Compared as a difference, since the count covers the whole process and need not be 0 at the
    // start.
    const int before = sim::openHandleCount();
    HANDLE h = openDrive(0);
    QVERIFY(CloseHandle(h));
    QCOMPARE(sim::openHandleCount(), before);
    DWORD n = 0;
    char buffer[512];
    // The old value is used on purpose after closing: reading, control requests, closing again and
    // seeking each have to recognise it as no longer valid.
    QVERIFY(!ReadFile(h, buffer, 512, &n, nullptr));
    QCOMPARE(uint(GetLastError()), uint(ERROR_INVALID_HANDLE));
    QVERIFY(!DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, buffer, 24, &n, nullptr));
    QCOMPARE(uint(GetLastError()), uint(ERROR_INVALID_HANDLE));
    QVERIFY(!CloseHandle(h));
    QCOMPARE(uint(GetLastError()), uint(ERROR_INVALID_HANDLE));
    QVERIFY(SetFilePointer(h, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER);
}

// Every control code with short, odd-sized and random buffers, on every kind
// of handle: nothing crashes, nothing is written past the output length, and
// the images keep their size.
void TestPlatformStorage::malformedRequests()
{
    const DWORD codes[] = {IOCTL_ATA_PASS_THROUGH, IOCTL_SCSI_PASS_THROUGH, IOCTL_SCSI_MINIPORT,
                           IOCTL_STORAGE_QUERY_PROPERTY, IOCTL_STORAGE_PREDICT_FAILURE, IOCTL_SCSI_GET_ADDRESS,
                           SMART_GET_VERSION, SMART_RCV_DRIVE_DATA, SMART_SEND_DRIVE_COMMAND,
                           IOCTL_DISK_GET_DRIVE_GEOMETRY, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX,
                           IOCTL_DISK_GET_LENGTH_INFO, IOCTL_DISK_GET_DRIVE_LAYOUT_EX,
                           IOCTL_DISK_GET_PARTITION_INFO, IOCTL_DISK_GET_PARTITION_INFO_EX,
                           IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, FSCTL_LOCK_VOLUME, FSCTL_UNLOCK_VOLUME};
    const QStringList names{"\\\\.\\PhysicalDrive0", "\\\\.\\PhysicalDrive1", "\\\\.\\PhysicalDrive2",
                            "\\\\.\\PhysicalDrive5", "\\\\.\\Scsi0:", "\\\\.\\Scsi1:", "\\\\.\\Scsi6:", "\\\\.\\C:"};
    // Sizes on and around the structures' borders: 27 and 28 for the miniport header, 33 for the
    // SMART input, 40 and 44 for the pass-through headers, 4144 for an NVMe answer. With 18 codes
    // and 16 sizes each way, a handle gets 18 * 16 * 16 = 4608 requests.
    const int sizes[] = {0, 1, 7, 8, 12, 27, 28, 33, 40, 44, 48, 60, 100, 557, 600, 4144};
    const char *signatures[] = {"SCSIDISK", "CMD_IDE ", "NvmeMini", "IntelNvm", "CSMIALL", "CSMIARY", "CSMISAS", "LSILOGIC"};
    // A fixed seed gives the same requests on each run, so a failure can be repeated. The result
    // drops the low eight bits, which repeat after short periods in such a generator.
    quint32 seed = 12345;
    auto next = [&seed] { seed = seed * 1103515245u + 12345u; return seed >> 8; };
    for (const QString &name : names) {
        HANDLE h = open(name);
        QVERIFY2(h != INVALID_HANDLE_VALUE, qPrintable(name));
        for (DWORD code : codes) {
            for (int inSize : sizes) {
                for (int outSize : sizes) {
                    QByteArray in(inSize, '\0');
                    for (char &c : in)
                        c = char(next());
                    // Purely random bytes would nearly always stop at the first header check.
                    // About half of the large enough requests therefore get a proper header length
                    // and a known signature, with a body length from 0 to 4999 that often goes
                    // beyond the buffers.
                    if (inSize >= 28 && (next() & 1)) {
                        put32(in, 0, 28); // a plausible miniport header
                        // Copies eight bytes each time; the seven-letter signatures bring their
                        // terminating zero as the eighth.
                        std::memcpy(in.data() + 4, signatures[next() % 8], 8);
                        put32(in, 24, DWORD(next() % 5000));
                    }
                    // May overwrite the header length just set, which gives a known signature with
                    // a wrong length as a further case. The length field has 16 bits, so two bytes
                    // are enough.
                    if (inSize >= 2 && (next() & 1))
                        in[0] = char(next() & 1 ? 44 : 40), in[1] = 0; // a plausible pass-through length
                    // 64 guard bytes lie behind the part the call is told about. A write past
                    // outSize changes them and is caught below.
                    QByteArray out(outSize + 64, char(0xA5));
                    DWORD returned = 0;
                    const BOOL ok = DeviceIoControl(h, code, in.isEmpty() ? nullptr : in.data(), DWORD(inSize),
                                                    outSize ? out.data() : nullptr, DWORD(outSize), &returned, nullptr);
                    QVERIFY(returned <= DWORD(outSize));
                    QCOMPARE(out.mid(outSize), QByteArray(64, char(0xA5)));
                    // A failure without an error code would leave the engine nothing to report.
                    if (!ok)
                        QVERIFY(GetLastError() != 0);
                }
            }
        }
        CloseHandle(h);
    }
    // The random requests may have reached the drives, so this checks that none of them made an
    // image longer or shorter.
    for (int i = 0; i <= 5; ++i)
        QCOMPARE(QFileInfo(g_folder + QStringLiteral("/d%1.img").arg(i)).size(), qint64(kSectors * 512));
}

// drive, position, length, write? -> error (0 success); the image size
// never changes, a failure leaves the position and the bytes alone.
void TestPlatformStorage::sectorIo_data()
{
    QTest::addColumn<int>("drive");
    QTest::addColumn<qlonglong>("position");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("write");
    QTest::addColumn<bool>("readOnlyHandle");
    QTest::addColumn<uint>("error");
    // Start of sector 2047, byte 1048064. The rows around it test the exact end of the disk.
    const qlonglong last = qlonglong((kSectors - 1) * 512);
    QTest::newRow("write the last sector") << 0 << last << 512 << true << false << 0u;
    QTest::newRow("write one past the last sector") << 0 << last + 512 << 512 << true << false << uint(ERROR_SECTOR_NOT_FOUND);
    // The first half would fit. The request must still fail as a whole, with nothing written.
    QTest::newRow("write across the end") << 0 << last << 1024 << true << false << uint(ERROR_SECTOR_NOT_FOUND);
    QTest::newRow("read the last sector") << 0 << last << 512 << false << false << 0u;
    QTest::newRow("read one past the last sector") << 0 << last + 512 << 512 << false << false << uint(ERROR_SECTOR_NOT_FOUND);
    // Raw disks take whole sectors at whole sector positions; this row breaks the length and the
    // next one the offset.
    QTest::newRow("write of 100 bytes") << 0 << 0LL << 100 << true << false << uint(ERROR_INVALID_PARAMETER);
    QTest::newRow("write at an odd offset") << 0 << 100LL << 512 << true << false << uint(ERROR_INVALID_PARAMETER);
    QTest::newRow("write on a write-protected drive") << 3 << 0LL << 512 << true << false << uint(ERROR_WRITE_PROTECT);
    QTest::newRow("read on a write-protected drive") << 3 << 0LL << 512 << false << false << 0u;
    // The drive would accept the write; the refusal comes from the access asked for at opening.
    QTest::newRow("write through a read-only handle") << 0 << 0LL << 512 << true << true << uint(ERROR_ACCESS_DENIED);
    // 2048 bytes from sector 9 cover 9 to 12, with the fault at 10 and 11 in the middle. Sector 9
    // is readable, yet no partial count may be reported.
    QTest::newRow("read fault inside the request") << 4 << 9 * 512LL << 2048 << false << false << 23u;
    QTest::newRow("read next to the fault") << 4 << 12 * 512LL << 512 << false << false << 0u;
    // 4096 bytes from sector 16 cover 16 to 23. The fault at 20 must keep sectors 16 to 19 from
    // being written as well.
    QTest::newRow("write fault") << 4 << 16 * 512LL << 4096 << true << false << 29u;
}

void TestPlatformStorage::sectorIo()
{
    QFETCH(int, drive);
    QFETCH(qlonglong, position);
    QFETCH(int, length);
    QFETCH(bool, write);
    QFETCH(bool, readOnlyHandle);
    QFETCH(uint, error);
    const QString image = g_folder + QStringLiteral("/d%1.img").arg(drive);
    const qint64 sizeBefore = QFileInfo(image).size();
    HANDLE h = openDrive(drive, readOnlyHandle ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE);
    QVERIFY(h != INVALID_HANDLE_VALUE);
    LARGE_INTEGER to;
    to.QuadPart = position;
    QVERIFY(SetFilePointerEx(h, to, nullptr, FILE_BEGIN));
    // Writes use a fill byte that the blank images do not contain, so any leak of a failed write
    // can be found.
    QByteArray buffer(length, write ? char(0x5A) : char(0));
    // Preset so that a call which leaves the count alone does not look like a clean failure with 0
    // bytes.
    DWORD moved = 0xFFFF;
    const BOOL ok = write ? WriteFile(h, buffer.constData(), DWORD(length), &moved, nullptr)
                          : ReadFile(h, buffer.data(), DWORD(length), &moved, nullptr);
    // Taken before the next call on the handle, which may change it.
    const DWORD e = GetLastError();
    LARGE_INTEGER zero, now;
    zero.QuadPart = 0;
    // Moving by 0 from the current position changes nothing and reads the position back.
    QVERIFY(SetFilePointerEx(h, zero, &now, FILE_CURRENT));
    CloseHandle(h);
    QCOMPARE(QFileInfo(image).size(), sizeBefore);
    if (error == 0) {
        QVERIFY(ok);
        QCOMPARE(moved, DWORD(length));
        // Success moves the position by the full length; failure, checked below, leaves it where
        // it was, so a caller may retry without seeking.
        QCOMPARE(now.QuadPart, position + length);
    } else {
        QVERIFY(!ok);
        QCOMPARE(uint(e), error);
        QCOMPARE(moved, 0u);
        QCOMPARE(now.QuadPart, position);
        if (write) {
            QFile f(image);
            QVERIFY(f.open(QIODevice::ReadOnly));
            // Searches the whole image, not just the target range, because a wrongly placed write
            // would land elsewhere.
            QVERIFY(!f.readAll().contains(QByteArray(64, char(0x5A))));
        }
    }
}

void TestPlatformStorage::filePointer()
{
    HANDLE h = openDrive(0);
    LARGE_INTEGER d, pos;
    // 512 bytes before the end is the start of the last sector, 1048064.
    d.QuadPart = -512;
    QVERIFY(SetFilePointerEx(h, d, &pos, FILE_END));
    QCOMPARE(pos.QuadPart, qlonglong((kSectors - 1) * 512));
    // From 1048064 back by 1048576 + 512 ends at -1024, before the start of the disk, and is
    // refused.
    d.QuadPart = -qlonglong(kSectors * 512) - 512;
    QVERIFY(!SetFilePointerEx(h, d, &pos, FILE_CURRENT));
    QCOMPARE(uint(GetLastError()), uint(ERROR_NEGATIVE_SEEK));
    QCOMPARE(SetFilePointer(h, 1024, nullptr, FILE_BEGIN), 1024u);
    // The high half is passed in and out: 1 means 4 GiB, and the return value is the low half, 0.
    // Seeking past the end is legal; the read that follows is what fails.
    LONG high = 1;
    QCOMPARE(SetFilePointer(h, 0, &high, FILE_BEGIN), 0u); // 4 GiB, past the end: allowed
    QCOMPARE(high, 1);
    char sector[512];
    DWORD n = 0;
    QVERIFY(!ReadFile(h, sector, 512, &n, nullptr));
    QCOMPARE(uint(GetLastError()), uint(ERROR_SECTOR_NOT_FOUND));
    // 7 is none of the three starting points.
    QVERIFY(!SetFilePointerEx(h, d, nullptr, 7));
    QCOMPARE(uint(GetLastError()), uint(ERROR_INVALID_PARAMETER));
    CloseHandle(h);
}

void TestPlatformStorage::layouts()
{
    const QString image = g_folder + QStringLiteral("/d0.img");
    // One partition from sector 64 to 1087, both included, so 1024 sectors. The table is written
    // straight into the image before the drive is opened.
    QVERIFY(sim::writeGptImage(image, kSectors, sim::guidFromString("11111111-2222-3333-4444-555555555555"),
                               {{sim::guidFromString("EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"),
                                 sim::guidFromString("AAAAAAAA-2222-3333-4444-555555555555"), 64, 1087,
                                 QStringLiteral("Basic data partition")}}));
    HANDLE h = openDrive(0);
    Answer a = ask(h, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, QByteArray(), 3840);
    QVERIFY(a.ok);
    // 48 bytes of layout header + one entry of 144. Style is at byte 0, the number of entries at
    // 4, and the entries start at 48.
    QCOMPARE(a.returned, 192u);
    QCOMPARE(get32(a.out, 0), uint32_t(PARTITION_STYLE_GPT));
    QCOMPARE(get32(a.out, 4), 1u);
    PARTITION_INFORMATION_EX e;
    std::memcpy(&e, a.out.constData() + 48, sizeof e);
    QCOMPARE(e.StartingOffset.QuadPart, 64LL * 512);
    QCOMPARE(e.PartitionLength.QuadPart, 1024LL * 512);
    QCOMPARE(QString::fromUtf16(e.Gpt.Name), QStringLiteral("Basic data partition"));
    // 100 bytes hold the header but not the entry, so the answer must not be cut to fit.
    QCOMPARE(ask(h, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, QByteArray(), 100).error, DWORD(ERROR_INSUFFICIENT_BUFFER));

    QVERIFY(ask(h, IOCTL_DISK_DELETE_DRIVE_LAYOUT, QByteArray(), 0).ok);
    // Tells the disk driver to read the table again, the step a program takes after changing it.
    QVERIFY(ask(h, IOCTL_DISK_UPDATE_PROPERTIES, QByteArray(), 0).ok);
    a = ask(h, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, QByteArray(), 3840);
    QVERIFY(a.ok);
    QCOMPARE(get32(a.out, 0), uint32_t(PARTITION_STYLE_RAW));
    QCOMPARE(get32(a.out, 4), 0u);
    CloseHandle(h);
    // Both headers and the boot signature are gone; nothing else moved.
    QFile f(image);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Bytes 440 to 511 of the first sector: disk signature, partition table and boot signature.
    // The other two checks cover the first 8 bytes of the GPT headers in sector 1 and in the last
    // sector, where their signature stands.
    QCOMPARE(bytes.mid(440, 72), QByteArray(72, '\0'));
    QCOMPARE(bytes.mid(512, 8), QByteArray(8, '\0'));
    QCOMPARE(bytes.mid(int((kSectors - 1) * 512), 8), QByteArray(8, '\0'));
    QCOMPARE(bytes.size(), int(kSectors * 512));

    // The old handle is closed before the image is rewritten from outside, and a new one reads the
    // result.
    QVERIFY(sim::writeMbrImage(image, kSectors, 0xA1B2C3D4, {{0x80, 0x07, 64, 1024}}));
    h = openDrive(0);
    a = ask(h, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, QByteArray(), 3840);
    QCOMPARE(get32(a.out, 0), uint32_t(PARTITION_STYLE_MBR));
    // An MBR always has four slots, so 4 are reported though one is in use; a GPT reports its used
    // entries.
    QCOMPARE(get32(a.out, 4), 4u);
    QCOMPARE(get32(a.out, 8), 0xA1B2C3D4u);
    CloseHandle(h);
}

void TestPlatformStorage::volumes()
{
    HANDLE c = open(QStringLiteral("\\\\.\\C:"));
    // 104 = 8 + 4 * 24, room for four extents. C: has one.
    Answer a = ask(c, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, QByteArray(), 104);
    QVERIFY(a.ok);
    QCOMPARE(get32(a.out, 0), 1u);
    QCOMPARE(get32(a.out, 8), 0u); // disk 0
    a = ask(c, IOCTL_DISK_GET_LENGTH_INFO, QByteArray(), 8);
    // A volume handle reports the volume's length, 524288, not that of the disk below it.
    QCOMPARE(get32(a.out, 0), 524288u);
    // A second handle on the same volume: a lock belongs to the handle that took it, and the steps
    // below hand it back and forth.
    HANDLE other = open(QStringLiteral("\\\\.\\C:"));
    QVERIFY(ask(c, FSCTL_LOCK_VOLUME, QByteArray(), 0).ok);
    QCOMPARE(ask(other, FSCTL_LOCK_VOLUME, QByteArray(), 0).error, DWORD(ERROR_ACCESS_DENIED));
    QVERIFY(ask(c, FSCTL_DISMOUNT_VOLUME, QByteArray(), 0).ok);
    QVERIFY(ask(c, FSCTL_UNLOCK_VOLUME, QByteArray(), 0).ok);
    QVERIFY(ask(other, FSCTL_LOCK_VOLUME, QByteArray(), 0).ok);
    // If closing did not release it, the next lock through c would fail.
    CloseHandle(other); // closing releases its lock
    QVERIFY(ask(c, FSCTL_LOCK_VOLUME, QByteArray(), 0).ok);
    CloseHandle(c);

    HANDLE v = open(QStringLiteral("\\\\.\\V:"));
    // Five extents need 8 + 5 * 24 = 128 bytes. The call fails, but the count of 5 is filled in,
    // from which a caller can work out the size for a second try.
    a = ask(v, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, QByteArray(), 104);
    QVERIFY(!a.ok);
    QCOMPARE(a.error, DWORD(ERROR_MORE_DATA));
    QCOMPARE(get32(a.out, 0), 5u);
    CloseHandle(v);
    HANDLE b = open(QStringLiteral("\\\\.\\B:"));
    // B: is marked busy in the fixture, as if files were open on it, so neither lock nor dismount
    // succeeds.
    QCOMPARE(ask(b, FSCTL_LOCK_VOLUME, QByteArray(), 0).error, DWORD(ERROR_ACCESS_DENIED));
    QCOMPARE(ask(b, FSCTL_DISMOUNT_VOLUME, QByteArray(), 0).error, DWORD(ERROR_ACCESS_DENIED));
    CloseHandle(b);

    ULARGE_INTEGER caller, total, freeBytes;
    // This call takes the drive with or without a closing backslash; GetVolumeInformationW below
    // insists on one and answers ERROR_INVALID_NAME without it.
    QVERIFY(GetDiskFreeSpaceExW(reinterpret_cast<LPCWSTR>(u"C:"), &caller, &total, &freeBytes));
    QCOMPARE(total.QuadPart, 524288ULL);
    QCOMPARE(freeBytes.QuadPart, 131072ULL);
    QVERIFY(!GetDiskFreeSpaceExW(reinterpret_cast<LPCWSTR>(u"Q:"), &caller, &total, &freeBytes));
    QCOMPARE(uint(GetLastError()), uint(ERROR_PATH_NOT_FOUND));
    WCHAR label[32], fs[8];
    DWORD serial = 0, maxLen = 0, flags = 0;
    QVERIFY(GetVolumeInformationW(reinterpret_cast<LPCWSTR>(u"C:\\"), label, 32, &serial, &maxLen, &flags, fs, 8));
    QCOMPARE(QString::fromUtf16(fs), QStringLiteral("NTFS"));
    QCOMPARE(QString::fromUtf16(label), QStringLiteral("Sys"));
    QCOMPARE(serial, 1234u);
    // "NTFS" and its terminator need five characters; four are offered.
    QVERIFY(!GetVolumeInformationW(reinterpret_cast<LPCWSTR>(u"C:\\"), label, 32, &serial, &maxLen, &flags, fs, 4));
    QCOMPARE(uint(GetLastError()), uint(ERROR_BAD_LENGTH));
    QVERIFY(!GetVolumeInformationW(reinterpret_cast<LPCWSTR>(u"C:"), label, 32, &serial, &maxLen, &flags, fs, 8));
    QCOMPARE(uint(GetLastError()), uint(ERROR_INVALID_NAME));
    QCOMPARE(GetDriveTypeW(reinterpret_cast<LPCWSTR>(u"C:\\")), UINT(DRIVE_FIXED));
    QCOMPARE(GetDriveTypeW(reinterpret_cast<LPCWSTR>(u"E:\\")), UINT(DRIVE_REMOVABLE));
    QCOMPARE(GetDriveTypeW(reinterpret_cast<LPCWSTR>(u"Q:\\")), UINT(DRIVE_NO_ROOT_DIR));
    // One bit per letter from A = bit 0: B is 1, C is 2, E is 4 and V is 21.
    QCOMPARE(GetLogicalDrives(), DWORD((1u << 1) | (1u << 2) | (1u << 4) | (1u << 21)));
}

// A change of machine.json shows at the next open, whether the program
// wrote it or another program did behind its back (the reload path).
void TestPlatformStorage::hotPlug_data()
{
    QTest::addColumn<bool>("byAnotherProgram");
    QTest::newRow("written by the program") << false;
    QTest::newRow("written by another program") << true;
}

void TestPlatformStorage::hotPlug()
{
    QFETCH(bool, byAnotherProgram);
    // Applies one edit in either of two ways and tells whether it was stored, so the rest of the
    // test is the same for both rows.
    auto change = [&](const std::function<void(QJsonObject &)> &edit) {
        if (!byAnotherProgram)
            return sim::Machine::instance().update(edit);
        QFile in(g_folder + QStringLiteral("/machine.json"));
        if (!in.open(QIODevice::ReadOnly))
            return false;
        QJsonObject root = QJsonDocument::fromJson(in.readAll()).object();
        in.close();
        edit(root);
        // QSaveFile writes a temporary file and renames it on commit, so a reader meets either the
        // old description or the new one, not half of it.
        QSaveFile out(g_folder + QStringLiteral("/machine.json"));
        return out.open(QIODevice::WriteOnly) && out.write(QJsonDocument(root).toJson()) > 0 &&
               out.commit();
    };

    QVERIFY(openDrive(7) == INVALID_HANDLE_VALUE);
    // The image has to exist before the description names it.
    QFile f(g_folder + QStringLiteral("/d7.img"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.resize(512 * 64));
    f.close();
    QVERIFY(change([](QJsonObject &root) {
        QJsonArray drives = root.value("drives").toArray();
        drives.append(QJsonObject{{"number", 7}, {"image", "d7.img"}, {"sectors", 64}, {"bus", "usb"},
                                  {"model", "Plugged Stick"}, {"serial", "P7"}, {"firmware", "1"}});
        root.insert("drives", drives);
    }));
    HANDLE h = openDrive(7);
    QVERIFY(h != INVALID_HANDLE_VALUE);
    const Answer a = ask(h, IOCTL_DISK_GET_LENGTH_INFO, QByteArray(), 8);
    // 64 * 512 = 32768 bytes, the new drive's own size and not that of the fixture's drives.
    QCOMPARE(get32(a.out, 0), 512u * 64);
    CloseHandle(h);

    QVERIFY(change([](QJsonObject &root) {
        QJsonArray drives = root.value("drives").toArray();
        // Relies on the new drive being last in the list, where the first change appended it.
        drives.removeLast();
        root.insert("drives", drives);
    }));
    QVERIFY(openDrive(7) == INVALID_HANDLE_VALUE);
}

void TestPlatformStorage::thinEraseOf4GiB()
{
    // 4 * 2^21 = 8388608 sectors. This size also takes positions beyond 32 bits.
    const quint64 sectors = 4ULL << 21; // 4 GiB
    const QString image = g_folder + QStringLiteral("/thin.img");
    {
        // Its own scope closes the file, so the data is handed to the file system before the
        // allocation is measured.
        QFile f(image);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(qint64(sectors * 512)));
        // Some data the erase has to remove, at both ends and in between.
        const QByteArray data(1 << 20, char(0x77));
        for (qint64 at : {0LL, qint64(sectors * 512 / 2), qint64(sectors * 512) - (1 << 20)}) {
            QVERIFY(f.seek(at));
            QCOMPARE(f.write(data), qint64(data.size()));
        }
    }
    // Makes sure that the three 1 MiB pieces really take up space; without this the last check
    // would prove nothing.
    QVERIFY(blocksOf(image) >= 3u << 20);
    QVERIFY(sim::Machine::instance().update([&](QJsonObject &root) {
        QJsonArray drives = root.value("drives").toArray();
        drives.append(QJsonObject{{"number", 8}, {"image", "thin.img"}, {"sectors", double(sectors)},
                                  {"thin", true}, {"model", "Thin SSD"}, {"serial", "T8"}, {"firmware", "1"}});
        root.insert("drives", drives);
    }));
    HANDLE h = openDrive(8);
    QVERIFY(h != INVALID_HANDLE_VALUE);
    const QByteArray zeros(65536, '\0');
    DWORD n = 0;
    // 65536 bytes are 128 sectors, so 65536 chunks reach exactly the end. There is no seek in the
    // loop: each write continues where the last one stopped.
    for (quint64 chunk = 0; chunk < sectors / 128; ++chunk) {
        // Tested by hand so that the message can name the chunk and the error.
        if (!WriteFile(h, zeros.constData(), 65536, &n, nullptr))
            QFAIL(qPrintable(QStringLiteral("chunk %1 failed with %2").arg(chunk).arg(GetLastError())));
    }
    QVERIFY(!WriteFile(h, zeros.constData(), 65536, &n, nullptr)); // the end of the disk
    QCOMPARE(uint(GetLastError()), uint(ERROR_SECTOR_NOT_FOUND));
    // Filled with ones first, so a read that delivers nothing is not taken for zeros.
    QByteArray back(65536, char(1));
    for (qint64 at : {0LL, qint64(sectors * 512 / 2), qint64(sectors * 512) - 65536}) {
        LARGE_INTEGER to;
        to.QuadPart = at;
        QVERIFY(SetFilePointerEx(h, to, nullptr, FILE_BEGIN));
        QVERIFY(ReadFile(h, back.data(), 65536, &n, nullptr));
        QCOMPARE(back, zeros);
    }
    CloseHandle(h);
    QCOMPARE(QFileInfo(image).size(), qint64(sectors * 512));
    // The size is still 4 GiB but less than 1 MiB may be allocated: on a thin drive, writing zeros
    // has to give the space back, and the old data along with it.
    QVERIFY2(blocksOf(image) < 1u << 20, qPrintable(QStringLiteral("%1 bytes allocated").arg(blocksOf(image))));
}

void TestPlatformStorage::throughputLimit()
{
    // A lower bound only: the limit is there so that progress and
    // cancellation can be seen.
    QVERIFY(sim::Machine::instance().update([](QJsonObject &root) {
        QJsonArray drives = root.value("drives").toArray();
        // Borrows the image of drive 1 and only reads it. The limit is in bytes per second.
        drives.append(QJsonObject{{"number", 9}, {"image", "d1.img"}, {"sectors", double(kSectors)},
                                  {"throughput", 1048576}, {"model", "Slow"}, {"serial", "S9"}, {"firmware", "1"}});
        root.insert("drives", drives);
    }));
    HANDLE h = openDrive(9);
    QByteArray buffer(65536, '\0');
    DWORD n = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 4; ++i)
        QVERIFY(ReadFile(h, buffer.data(), 65536, &n, nullptr));
    // 4 * 65536 = 262144 bytes at 1048576 per second take 250 ms; 200 leaves some slack for the
    // timer.
    QVERIFY(timer.elapsed() >= 200);
    CloseHandle(h);
}

void TestPlatformStorage::concurrentHandles()
{
    // Workers on several threads each write and read back their own part of
    // one drive through handles of their own (a drive without mounted
    // volumes, whose sectors the file system would guard).
    const int workers = 4;
    QVector<QThread *> threads;
    // The threads count their failures here and the test thread judges the sum at the end, because
    // a QVERIFY inside a worker would merely leave the worker's function.
    QAtomicInt failures = 0;
    for (int w = 0; w < workers; ++w) {
        // w is captured by value, as the loop changes it before the thread runs; failures is
        // shared, and outlives the threads because they are waited for below.
        threads.append(QThread::create([w, &failures] {
            HANDLE h = openDrive(1);
            QByteArray chunk(4096, char('a' + w)), back(4096, '\0');
            DWORD n = 0;
            for (int round = 0; round < 50; ++round) {
                // The image has 256 slots of 4096 bytes, 64 for each of the four workers. Worker 3
                // uses slots 192 to 241, so nobody wraps into another's part.
                const LONG at = LONG((w * 64 + round % 64) * 4096 % (kSectors * 512));
                if (SetFilePointer(h, at, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
                    !WriteFile(h, chunk.constData(), 4096, &n, nullptr) ||
                    SetFilePointer(h, at, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
                    !ReadFile(h, back.data(), 4096, &n, nullptr) || back != chunk)
                    failures.fetchAndAddOrdered(1);
                // Mixes a control request into the reads and writes. It overwrites the start of
                // back, which is harmless after the comparison, since the next round reads it
                // anew.
                DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, back.data(), 24, &n, nullptr);
            }
            CloseHandle(h);
        }));
    }
    for (QThread *t : threads)
        t->start();
    for (QThread *t : threads) {
        // A QThread must have finished before it is deleted.
        t->wait();
        delete t;
    }
    QCOMPARE(int(failures), 0);
}

void TestPlatformStorage::demoMachine()
{
    // Replaces the machine init() set up; from here on the drive numbers are those of the demo.
    pelorintest::useDemoMachine();
    // Kavro SATA SSD: the system disk, GPT, over ATA pass-through.
    HANDLE h = openDrive(0);
    QVERIFY(h != INVALID_HANDLE_VALUE);
    Answer a = ask(h, IOCTL_ATA_PASS_THROUGH, ataPassThrough(0xEC, 0, true), 556);
    QVERIFY(a.ok);
    // The IDENTIFY data starts at 44. The model is at its byte 54 with 40 characters, the firmware
    // at 46 with 8; both lengths are even, which the pairwise swap below needs.
    QByteArray model = a.out.mid(44 + 54, 40), firmware = a.out.mid(44 + 46, 8);
    for (QByteArray *t : {&model, &firmware})
        for (int i = 0; i < t->size(); i += 2)
        {
            // Swaps the two characters of each word, which turns the ATA byte order into readable
            // text.
            const char first = t->at(i);
            (*t)[i] = t->at(i + 1);
            (*t)[i + 1] = first;
        }
    QCOMPARE(model.trimmed(), QByteArray("Kavro KS570 480GB"));
    QCOMPARE(firmware.trimmed(), QByteArray("2.1.4.1S"));
    a = ask(h, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, QByteArray(), 3840);
    QVERIFY(a.ok);
    QCOMPARE(get32(a.out, 0), uint32_t(PARTITION_STYLE_GPT));
    QCOMPARE(get32(a.out, 4), 3u);
    PARTITION_INFORMATION_EX basic;
    // The third entry, at 48 + 2 * 144 = 336. It is kept for the comparison with the volume's
    // extent.
    std::memcpy(&basic, a.out.constData() + 48 + 2 * 144, sizeof basic);
    QCOMPARE(QString::fromUtf16(basic.Gpt.Name), QStringLiteral("Basic data partition"));
    CloseHandle(h);
    // The system volume is that partition.
    HANDLE c = open(QStringLiteral("\\\\.\\C:"));
    a = ask(c, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, QByteArray(), 104);
    QCOMPARE(get32(a.out, 0), 1u);
    DISK_EXTENT e;
    std::memcpy(&e, a.out.constData() + 8, sizeof e);
    QCOMPARE(e.DiskNumber, 0u);
    // The volume and the partition are described separately, so their start and length must agree,
    // or the engine would link C: to the wrong place.
    QCOMPARE(e.StartingOffset.QuadPart, basic.StartingOffset.QuadPart);
    QCOMPARE(e.ExtentLength.QuadPart, basic.PartitionLength.QuadPart);
    CloseHandle(c);
    // Kavro NVMe over the storage query, the USB SSD over SAT.
    h = openDrive(1);
    a = ask(h, IOCTL_STORAGE_QUERY_PROPERTY, nvmeQuery(NVMeDataTypeIdentify, 1), 4144);
    QVERIFY(a.ok);
    // In the NVMe block the model is at byte 24 and in plain order, without swapping.
    QCOMPARE(a.out.mid(48 + 24, 17), QByteArray("Kavro KN750 512GB"));
    CloseHandle(h);
    h = openDrive(3);
    a = ask(h, IOCTL_SCSI_PASS_THROUGH, scsiPassThrough(sat(0xEC, 0), true, 512), 592);
    // The full count, 80 + 512, stands for success at both levels; a check condition would have
    // given 80.
    QCOMPARE(a.returned, 592u);
    CloseHandle(h);
    // The migration target: larger than the system disk, no partition table.
    h = openDrive(4);
    a = ask(h, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, QByteArray(), 3840);
    QCOMPARE(get32(a.out, 0), uint32_t(PARTITION_STYLE_RAW));
    const Answer big = ask(h, IOCTL_DISK_GET_LENGTH_INFO, QByteArray(), 8);
    CloseHandle(h);
    h = openDrive(0);
    const Answer small = ask(h, IOCTL_DISK_GET_LENGTH_INFO, QByteArray(), 8);
    CloseHandle(h);
    // Read as 64-bit values; get32() would cut sizes of this order to their low half.
    const qint64 bigBytes = qFromLittleEndian<qint64>(big.out.constData());
    const qint64 smallBytes = qFromLittleEndian<qint64>(small.out.constData());
    QVERIFY(bigBytes > smallBytes);
    // The demo drives are numbered 0 to 4, so the next number must not open.
    QVERIFY(openDrive(5) == INVALID_HANDLE_VALUE);
}

// What the demo machine is for: one scan finds its five drives over the
// three transports (ATA pass-through on SATA, the NVMe storage query, SAT on
// the USB bridge), the hard disk's caution and the volumes on each disk.
void TestPlatformStorage::demoMachineScan()
{
    pelorintest::useDemoMachine();
    CAtaSmart ata;
    // The settings' defaults.
    ata.FlagUsbSat = 1;
    ata.SetAtaPassThroughSmart(1);
    ata.Init(true, false, false, true, false);
    QStringList found;
    // Turns each drive into one line: number, command type, status, a word for the maker and its
    // letters. One comparison then checks count, order and content together.
    for (int i = 0; i < ata.vars.size(); ++i) {
        DriveSmartInfo &r = ata.vars[i];
        // These limits have to be in place before CheckDiskStatus() is called for the same drive a
        // few lines down.
        r.ThresholdOfCaution05 = r.ThresholdOfCautionC5 = r.ThresholdOfCautionC6 = 1; // the settings' defaults
        r.ThresholdOfCautionFF = 10;
        found << QStringLiteral("%1 %2 %3 %4 [%5]")
                     .arg(r.PhysicalDriveId)
                     .arg(r.CommandType)
                     .arg(ata.CheckDiskStatus(i) == DISK_STATUS_CAUTION ? QStringLiteral("caution") : QStringLiteral("-"))
                     .arg(r.Model.startsWith(QLatin1String("Kavro")) ? QStringLiteral("Kavro") : QStringLiteral("other"))
                     .arg(r.DriveLetter);
    }
    // For example "2 1 caution other [E:]" is drive 2, reached with command type 1, with a caution
    // status and volume E:. The extra parentheses keep the commas of the list from splitting the
    // macro's arguments.
    QCOMPARE(found, (QStringList{"0 1 - Kavro [C:]", "1 17 - Kavro [D:]", "2 1 caution other [E:]",
                                 "3 4 - other [F:]", "4 1 - Kavro []"}));
    // Index 4 exists because the comparison above has already fixed the number of drives at five.
    QVERIFY(ata.vars[4].TotalDiskSize > ata.vars[0].TotalDiskSize);
}

void TestPlatformStorage::pageAllocator()
{
    // 680 bytes, less than a page. The content is checked because VirtualAlloc promises zeroed
    // memory and callers build requests in it without clearing.
    void *p = VirtualAlloc(nullptr, 512 + 168, MEM_COMMIT, PAGE_READWRITE);
    QVERIFY(p);
    QCOMPARE(QByteArray(static_cast<const char *>(p), 680), QByteArray(680, '\0'));
    // MEM_RELEASE frees a whole allocation and wants size 0; with another size it fails and the
    // block stays allocated, so the next call can still free it.
    QVERIFY(!VirtualFree(p, 680, MEM_RELEASE));
    QCOMPARE(uint(GetLastError()), uint(ERROR_INVALID_PARAMETER));
    QVERIFY(VirtualFree(p, 0, MEM_RELEASE));
    // A second release is refused; p serves as an address to look up and is not read.
    QVERIFY(!VirtualFree(p, 0, MEM_RELEASE));
    QVERIFY(!VirtualAlloc(nullptr, 0, MEM_COMMIT, PAGE_READWRITE));
}

PELORIN_TEST_MAIN(TestPlatformStorage)
#include "tst_platform_storage.moc"
