#pragma once
// Small pieces the transports, the S.M.A.R.T. readers and the registration
// share: device handles that close themselves, the received-data test,
// identity texts read within their field, and log lines whose arguments
// are substituted in one pass.
#include "platform/fileapi.h"
#include "platform/wmi.h"

#include <QString>
#include <QStringList>
#include <initializer_list>
#include <utility>

struct IDEREGS;
struct SENDCMDINPARAMS;

namespace xport {

// A device handle closed when it goes out of scope.
class Handle
{
public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : m_h(h) {}
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle() { close(); }

    void close()
    {
        if (valid())
            CloseHandle(m_h);
        m_h = INVALID_HANDLE_VALUE;
    }
    bool valid() const { return m_h != INVALID_HANDLE_VALUE && m_h != nullptr; }
    HANDLE get() const { return m_h; }

private:
    HANDLE m_h;
};

// A block from the page allocator, released when it goes out of scope.
class PageBlock
{
public:
    PageBlock() = default;
    PageBlock(const PageBlock &) = delete;
    PageBlock &operator=(const PageBlock &) = delete;
    ~PageBlock() { release(); }

    // A zeroed block of size bytes; false when the allocator refused.
    bool allocate(SIZE_T size);
    void release();
    BYTE *data() const { return m_p; }
    SIZE_T size() const { return m_size; }

private:
    BYTE *m_p = nullptr;
    SIZE_T m_size = 0;
};

// A zeroed block of the heap for buffers whose size a driver names,
// released when it goes out of scope.
class HeapBlock
{
public:
    HeapBlock() = default;
    HeapBlock(const HeapBlock &) = delete;
    HeapBlock &operator=(const HeapBlock &) = delete;
    ~HeapBlock() { release(); }

    // False when the memory cannot be had.
    bool allocate(size_t size);
    void release();
    BYTE *data() const { return m_p; }
    size_t size() const { return m_size; }

private:
    BYTE *m_p = nullptr;
    size_t m_size = 0;
};

// An owned COM interface pointer, released when it goes out of scope.
template <typename T>
class ComHold
{
public:
    ComHold() = default;
    ComHold(const ComHold &) = delete;
    ComHold &operator=(const ComHold &) = delete;
    ~ComHold() { reset(); }
    void reset()
    {
        if (m_p)
            m_p->Release();
        m_p = nullptr;
    }
    T **put()
    {
        reset();
        return &m_p;
    }
    void **putVoid() { return reinterpret_cast<void **>(put()); }
    T *get() const { return m_p; }
    T *operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T *m_p = nullptr;
};

// A VARIANT cleared when it goes out of scope.
struct Variant {
    VARIANT v;
    Variant() { VariantInit(&v); }
    Variant(const Variant &) = delete;
    Variant &operator=(const Variant &) = delete;
    ~Variant() { VariantClear(&v); }
};

// COM initialised on the calling thread for the length of one call, and
// balanced only when the initialisation took (a thread already in another
// apartment keeps it and is not uninitialised).
class ComScope
{
public:
    ComScope();
    ~ComScope();
    ComScope(const ComScope &) = delete;
    ComScope &operator=(const ComScope &) = delete;

private:
    bool m_balance = false;
};

// The received-data test: the first 512 bytes, each taken as an unsigned
// byte, do not all sum to zero.
unsigned byteSum(const BYTE *block, int length = 512);
inline bool received(const BYTE *block) { return byteSum(block) != 0; }

// An identity text of a device block: the bytes of the field up to its
// first zero byte (never beyond the field), decoded as UTF-8 and trimmed.
QString fieldText(const BYTE *field, int length);

// Fills pattern's %1, %2, ... with the arguments in one pass, so that a
// "%1" inside a device text is written as it is.
QString format(const QString &pattern, std::initializer_list<QString> args);

// "\\.\PhysicalDriveN" as the 8-bit and the wide path.
QByteArray physicalDrivePathA(int number);
QString physicalDrivePathW(int number);
// "\\.\ScsiN:".
QString scsiPortPath(int port);

// Opens a device with read and write access, sharing both.
HANDLE openDeviceA(const QByteArray &path, DWORD attributes = 0);
HANDLE openDeviceW(const QString &path, DWORD attributes = 0);

// The miniport header every IOCTL_SCSI_MINIPORT request starts with.
void fillSrbHeader(void *request, const char *signature, DWORD timeout, DWORD controlCode,
                   DWORD length);

// The task file of a SMART command, the feature naming which, for the
// device that the drive/head register selects.
void fillSmartRegisters(IDEREGS *regs, BYTE feature, BYTE driveHead);

// SMART_RCV_DRIVE_DATA on an open drive: the request block goes in, and
// only a full answer (the 16-byte status and 512 data bytes) counts; its
// data go to block. The drive is closed as soon as it has answered.
bool receiveDriveData(Handle &drive, const SENDCMDINPARAMS &in, BYTE *block);

// The most data a MegaRAID request carries: the header's length counts the
// 188-byte frame head and the data, and all of it must lie within the
// 4,284-byte request behind the 28-byte header.
constexpr DWORD kMegaRaidLargestData = 4284 - 28 - 188;

// The USB bridge command blocks: one of four commands for the bridge that
// a CommandType names (4 to 11). Returns the block's length, 0 for a type
// outside the bridges.
enum class BridgeCommand { Identify, SmartControl, ReadData, ReadThresholds };
int bridgeCommandBlock(int commandType, BridgeCommand command, BYTE target, BYTE feature,
                       BYTE cdb[16]);

// One bridge command through the SCSI pass-through on an open drive: the
// 4,176-byte request with the data area at offset 80. With data, 512 bytes
// are asked for and 592 received; without, 0 and 80. The returned byte
// count and the system's error are reported.
bool bridgeRequest(HANDLE drive, const BYTE *cdb, int cdbLength, bool withData, BYTE *data512,
                   DWORD *returned, DWORD *error);

} // namespace xport
