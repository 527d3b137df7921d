// The shared pieces of the transports: handles, page blocks, COM scope,
// texts, one-pass log formatting and the USB bridge command blocks.
#include "engine/transport.h"

#include "platform/ntddscsi.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace xport {

// Any earlier block is given up first, so after a false return the object is empty and data() is
// null, even if it held memory before.
bool PageBlock::allocate(SIZE_T size)
{
    release();
    if (size == 0)
        return false;
    // With a null address, MEM_COMMIT reserves and commits in one step, so no separate reservation
    // is needed.
    m_p = static_cast<BYTE *>(VirtualAlloc(nullptr, size, MEM_COMMIT, PAGE_READWRITE));
    if (!m_p)
        return false;
    m_size = size;
    std::memset(m_p, 0, size);
    return true;
}

void PageBlock::release()
{
    // MEM_RELEASE demands a size of 0 and the base address that VirtualAlloc returned. Resetting
    // the members afterwards makes a second call harmless.
    if (m_p)
        VirtualFree(m_p, 0, MEM_RELEASE);
    m_p = nullptr;
    m_size = 0;
}

// Follows the same contract as PageBlock::allocate. The nothrow form turns exhausted memory into a
// false return instead of an exception, which matters when a driver names the size.
bool HeapBlock::allocate(size_t size)
{
    release();
    if (size == 0)
        return false;
    m_p = new (std::nothrow) BYTE[size];
    if (!m_p)
        return false;
    m_size = size;
    std::memset(m_p, 0, size);
    return true;
}

void HeapBlock::release()
{
    delete[] m_p;
    m_p = nullptr;
    m_size = 0;
}

ComScope::ComScope()
{
    // S_FALSE, for a thread that already has COM in this mode, is also a success and needs its own
    // CoUninitialize. RPC_E_CHANGED_MODE is a failure, so nothing is balanced.
    m_balance = SUCCEEDED(CoInitialize(nullptr));
}

// Must run on the thread that constructed the object. Interface holders should be declared after
// the scope, so that they are released before COM goes away.
ComScope::~ComScope()
{
    if (m_balance)
        CoUninitialize();
}

// The sum cannot wrap for a 512-byte block: 512 times 255 is 130,560. It therefore comes out as
// zero exactly when all the bytes are zero. A length of 0 or less also gives zero.
unsigned byteSum(const BYTE *block, int length)
{
    unsigned sum = 0;
    for (int i = 0; i < length; ++i)
        sum += block[i];
    return sum;
}

QString fieldText(const BYTE *field, int length)
{
    int n = 0;
    // The length is tested before the byte is read, because a full field has no terminator. An
    // 8-byte field holding "AB", two spaces and a zero gives n = 4, and trimming leaves "AB".
    while (n < length && field[n] != 0)
        ++n;
    return QString::fromUtf8(reinterpret_cast<const char *>(field), n).trimmed();
}

// Placeholders that name no argument stay as text: "%0", or "%3" with two arguments, is copied
// unchanged. Inserted values go straight to out and are not scanned again.
QString format(const QString &pattern, std::initializer_list<QString> args)
{
    const QString *values = args.begin();
    const int count = int(args.size());
    QString out;
    out.reserve(pattern.size() + 16 * count);
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('%') && i + 1 < pattern.size() && pattern[i + 1].isDigit()) {
            // The longest number that names an argument: "%12" is the
            // twelfth when there are twelve, else "%1" followed by "2".
            int number = pattern[i + 1].digitValue();
            int used = 1;
            if (i + 2 < pattern.size() && pattern[i + 2].isDigit()) {
                // With three arguments "%12" gives 12, which is out of range, so number stays 1
                // and the "2" follows as text. "%01" gives 1 and takes both digits.
                const int two = number * 10 + pattern[i + 2].digitValue();
                if (two >= 1 && two <= count) {
                    number = two;
                    used = 2;
                }
            }
            if (number >= 1 && number <= count) {
                out += values[number - 1];
                // Leaves i on the last digit used, and the loop's own step moves past it. For
                // "%12" at index 0 with twelve arguments, i becomes 2 and then 3.
                i += used;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QByteArray physicalDrivePathA(int number)
{
    return QByteArray("\\\\.\\PhysicalDrive") + QByteArray::number(number);
}

QString physicalDrivePathW(int number)
{
    return QStringLiteral("\\\\.\\PhysicalDrive%1").arg(number);
}

QString scsiPortPath(int port)
{
    return QStringLiteral("\\\\.\\Scsi%1:").arg(port);
}

// Both access rights are asked for because the pass-through and miniport requests need them.
// Failure is INVALID_HANDLE_VALUE, not null, and the caller closes the handle.
HANDLE openDeviceA(const QByteArray &path, DWORD attributes)
{
    return CreateFileA(path.constData(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, attributes,
                       nullptr);
}

// The wide twin of openDeviceA. The pointer from utf16() belongs to path, which outlives the call.
HANDLE openDeviceW(const QString &path, DWORD attributes)
{
    return CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, attributes,
                       nullptr);
}

// The request must begin with an SRB_IO_CONTROL. The length is that of the part behind the header,
// and the timeout is in seconds.
void fillSrbHeader(void *request, const char *signature, DWORD timeout, DWORD controlCode,
                   DWORD length)
{
    auto *h = static_cast<SRB_IO_CONTROL *>(request);
    h->HeaderLength = sizeof(SRB_IO_CONTROL);
    std::memset(h->Signature, 0, sizeof(h->Signature));
    // The signature field has eight bytes and needs no terminator: "SCSIDISK" fills it, a shorter
    // text is padded by the zeros above, and a longer one is cut.
    std::memcpy(h->Signature, signature, std::min<size_t>(sizeof(h->Signature), std::strlen(signature)));
    h->Timeout = timeout;
    h->ControlCode = controlCode;
    h->ReturnCode = 0;
    h->Length = length;
}

// Sets the same register values that SendAtaCommandPd writes into its task file for SMART. The
// reserved register is not touched, so callers clear the structure first.
void fillSmartRegisters(IDEREGS *regs, BYTE feature, BYTE driveHead)
{
    regs->bFeaturesReg = feature;
    regs->bSectorCountReg = 1;
    regs->bSectorNumberReg = 1;
    regs->bCylLowReg = SMART_CYL_LOW;
    regs->bCylHighReg = SMART_CYL_HI;
    regs->bDriveHeadReg = driveHead;
    regs->bCommandReg = SMART_CMD;
}

// The handle is closed on success and failure alike, so a further request needs a newly opened
// one. block is written only after the full answer has been confirmed.
bool receiveDriveData(Handle &drive, const SENDCMDINPARAMS &in, BYTE *block)
{
    // A local copy, since in is const and DeviceIoControl takes a non-const input pointer.
    SENDCMDINPARAMS request = in;
    BYTE out[offsetof(SENDCMDOUTPARAMS, bBuffer) + 512];
    std::memset(out, 0, sizeof(out));
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(drive.get(), SMART_RCV_DRIVE_DATA, &request, sizeof(request), out,
                                    sizeof(out), &returned, nullptr);
    drive.close();
    // The expected count is 16 + 512 = 528. A driver that succeeds with fewer bytes is treated as
    // having failed, so zeros from the cleared buffer do not pass for drive data.
    if (!ok || returned != sizeof(out))
        return false;
    std::memcpy(block, out + offsetof(SENDCMDOUTPARAMS, bBuffer), 512);
    return true;
}

namespace {

// A command block as the bridge's table row gives it: T is the target
// byte, F the caller's feature.
constexpr int16_t T = -1;
// Both markers are negative, so they cannot collide with a real byte from 0x00 to 0xFF. That is
// why the table holds 16-bit values.
constexpr int16_t F = -2;

// The first index of blocks is the numeric value of BridgeCommand, so the four blocks must keep
// the order of that enumeration. Entries beyond length are zero.
struct BridgeRow {
    int commandType;
    int length;
    int16_t blocks[4][16]; // identify, control, read data, read thresholds
};

// Rows are found by commandType, so their order does not matter. F occurs just in the control
// blocks, which means the caller's feature has no effect on the other three commands.
const BridgeRow kBridgeRows[] = {
    {4, 12,
     {{0xA1, 0x08, 0x0E, 0x00, 0x01, 0x00, 0x00, 0x00, T, 0xEC, 0x00, 0x00},
      {0xA1, 0x06, 0x0E, F, 0x00, 0x01, 0x4F, 0xC2, T, 0xB0, 0x00, 0x00},
      {0xA1, 0x08, 0x0E, 0xD0, 0x01, 0x01, 0x4F, 0xC2, T, 0xB0, 0x00, 0x00},
      {0xA1, 0x08, 0x0E, 0xD1, 0x01, 0x01, 0x4F, 0xC2, T, 0xB0, 0x00, 0x00}}},
    {11, 12,
     {{0xA1, 0x1C, 0x0E, 0x00, 0x01, 0x00, 0x00, 0x00, T, 0xEC, 0x00, 0x00},
      {0xA1, 0x1C, 0x0E, F, 0x00, 0x01, 0x4F, 0xC2, T, 0xB0, 0x00, 0x00},
      {0xA1, 0x1C, 0x0E, 0xD0, 0x01, 0x01, 0x4F, 0xC2, T, 0xB0, 0x00, 0x00},
      {0xA1, 0x1C, 0x0E, 0xD1, 0x01, 0x01, 0x4F, 0xC2, T, 0xB0, 0x00, 0x00}}},
    {5, 12,
     {{0xF8, 0x00, 0x22, 0x10, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, T, 0xEC},
      {0xF8, 0x00, 0x22, 0x10, 0x01, F, 0x01, 0x00, 0x4F, 0xC2, T, 0xB0},
      {0xF8, 0x00, 0x22, 0x10, 0x01, 0xD0, 0x01, 0x00, 0x4F, 0xC2, T, 0xB0},
      {0xF8, 0x00, 0x22, 0x10, 0x01, 0xD1, 0x01, 0x01, 0x4F, 0xC2, T, 0xB0}}},
    {6, 12,
     {{0xE3, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, T, 0xEC, 0x00, 0x00, 0x00},
      {0xE3, 0x00, F, 0x00, 0x00, 0x4F, 0xC2, T, 0xB0, 0x00, 0x00, 0x00},
      {0xE3, 0x00, 0xD0, 0x00, 0x00, 0x4F, 0xC2, T, 0xB0, 0x00, 0x00, 0x00},
      {0xE3, 0x00, 0xD1, 0x00, 0x00, 0x4F, 0xC2, T, 0xB0, 0x00, 0x00, 0x00}}},
    {7, 10,
     {{0xE0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, T, 0xEC, 0x4C},
      {0xE0, 0x00, F, 0x00, 0x00, 0x4F, 0xC2, T, 0xB0, 0x4C},
      {0xE0, 0x00, 0xD0, 0x00, 0x00, 0x4F, 0xC2, T, 0xB0, 0x4C},
      {0xE0, 0x00, 0xD1, 0x00, 0x00, 0x4F, 0xC2, T, 0xB0, 0x4C}}},
    {8, 16,
     {{0xD8, 0x15, 0x00, 0x00, 0x06, 0x7B, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, T, 0xEC},
      {0xD8, 0x15, 0x00, F, 0x06, 0x7B, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x4F, 0xC2, T, 0xB0},
      {0xD8, 0x15, 0x00, 0xD0, 0x06, 0x7B, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x4F, 0xC2, T, 0xB0},
      {0xD8, 0x15, 0x00, 0xD1, 0x06, 0x7B, 0x00, 0x00, 0x02, 0x00, 0x01, 0x01, 0x4F, 0xC2, T, 0xB0}}},
    {9, 12,
     {{0xDF, 0x10, 0x00, 0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, T, 0xEC},
      {0xDF, 0x10, 0x00, 0x02, 0x00, F, 0x01, 0x01, 0x4F, 0xC2, T, 0xB0},
      {0xDF, 0x10, 0x00, 0x02, 0x00, 0xD0, 0x01, 0x01, 0x4F, 0xC2, T, 0xB0},
      {0xDF, 0x10, 0x00, 0x02, 0x00, 0xD1, 0x01, 0x01, 0x4F, 0xC2, T, 0xB0}}},
    {10, 16,
     {{0x24, 0x24, 0x00, 0xBE, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, T, 0xEC, 0x00, 0x00, 0x00},
      {0x24, 0x24, 0x00, 0xBE, 0x00, 0x00, F, 0x00, 0x00, 0x4F, 0xC2, T, 0xB0, 0x00, 0x00, 0x00},
      {0x24, 0x24, 0x00, 0xBE, 0x01, 0x00, 0xD0, 0x00, 0x00, 0x4F, 0xC2, T, 0xB0, 0x00, 0x00, 0x00},
      {0x24, 0x24, 0x00, 0xBE, 0x01, 0x00, 0xD1, 0x00, 0x00, 0x4F, 0xC2, T, 0xB0, 0x00, 0x00, 0x00}}},
};

} // namespace

// cdb must have room for 16 bytes and is cleared even when the type is unknown, so a return of 0
// leaves an all-zero block.
int bridgeCommandBlock(int commandType, BridgeCommand command, BYTE target, BYTE feature,
                       BYTE cdb[16])
{
    std::memset(cdb, 0, 16);
    for (const BridgeRow &row : kBridgeRows) {
        if (row.commandType != commandType)
            continue;
        const int16_t *block = row.blocks[int(command)];
        // Type 7 with SmartControl, target 0xA0 and feature 0xD8 gives E0 00 D8 00 00 4F C2 A0 B0
        // 4C. The result is 10 and the last six bytes of cdb stay zero.
        for (int i = 0; i < row.length; ++i)
            cdb[i] = block[i] == T ? target : block[i] == F ? feature : BYTE(block[i]);
        return row.length;
    }
    return 0;
}

// The handle remains the caller's and stays open, unlike with receiveDriveData. returned, error
// and data512 may each be null.
bool bridgeRequest(HANDLE drive, const BYTE *cdb, int cdbLength, bool withData, BYTE *data512,
                   DWORD *returned, DWORD *error)
{
    ScsiPassThroughWithBuffers sptwb;
    std::memset(&sptwb, 0, sizeof(sptwb));
    sptwb.Spt.Length = sizeof(SCSI_PASS_THROUGH);
    sptwb.Spt.CdbLength = UCHAR(cdbLength);
    sptwb.Spt.SenseInfoLength = 24;
    sptwb.Spt.DataIn = SCSI_IOCTL_DATA_IN;
    sptwb.Spt.DataTransferLength = withData ? 512 : 0;
    sptwb.Spt.TimeOutValue = 2;
    sptwb.Spt.DataBufferOffset = offsetof(ScsiPassThroughWithBuffers, DataBuf);
    sptwb.Spt.SenseInfoOffset = offsetof(ScsiPassThroughWithBuffers, SenseBuf);
    std::memcpy(sptwb.Spt.Cdb, cdb, size_t(std::min(cdbLength, 16)));

    const DWORD outLength = withData ? offsetof(ScsiPassThroughWithBuffers, DataBuf) + 512
                                     : offsetof(ScsiPassThroughWithBuffers, DataBuf);
    DWORD got = 0;
    // The input length covers the SCSI_PASS_THROUGH part alone, since no data go to the device.
    // The sense bytes and the data come back at the offsets set above.
    const BOOL ok = DeviceIoControl(drive, IOCTL_SCSI_PASS_THROUGH, &sptwb, sizeof(SCSI_PASS_THROUGH),
                                    &sptwb, outLength, &got, nullptr);
    // Taken right after the request, before another system call can replace it. It describes a
    // failure only when the function returns false.
    if (error)
        *error = GetLastError();
    if (returned)
        *returned = got;
    // The copy does not depend on ok or withData, so the caller must check the result before using
    // the data. Without data it yields the zeros of the cleared buffer.
    if (data512)
        std::memcpy(data512, sptwb.DataBuf, 512);
    return ok != FALSE;
}

} // namespace xport
