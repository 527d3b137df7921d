// The NVMe transports: Identify Controller and the SMART / health log over
// the system's storage query, the NVMe miniport, Intel RST, the Samsung
// driver and the JMicron, ASMedia and Realtek USB bridges.
#include "engine/atasmart.h"
#include "engine/transport.h"

#include "app/log.h"
#include "platform/ntddscsi.h"

#include <QtEndian>

#include <cstring>

using xport::Handle;

// ---------------------------------------------------------- storage query

namespace {
void fillNvmeQuery(StorageNvmeQuery *q, DWORD dataType, DWORD requestValue, DWORD subValue)
{
    std::memset(q, 0, sizeof(*q));
    q->PropertyId = StorageAdapterProtocolSpecificProperty;
    q->QueryType = PropertyStandardQuery;
    q->ProtocolSpecific.ProtocolType = ProtocolTypeNvme;
    q->ProtocolSpecific.DataType = dataType;
    q->ProtocolSpecific.ProtocolDataRequestValue = requestValue;
    q->ProtocolSpecific.ProtocolDataRequestSubValue = subValue;
    q->ProtocolSpecific.ProtocolDataOffset = sizeof(STORAGE_PROTOCOL_SPECIFIC_DATA);
    q->ProtocolSpecific.ProtocolDataLength = sizeof(q->Data);
}

BOOL sendQuery(HANDLE drive, StorageNvmeQuery *q)
{
    DWORD returned = 0;
    return DeviceIoControl(drive, IOCTL_STORAGE_QUERY_PROPERTY, q, sizeof(*q), q, sizeof(*q),
                           &returned, nullptr);
}
} // namespace

BOOL CAtaSmart::DoIdentifyDeviceNVMeStorageQuery(INT physicalDriveId, BYTE *identify)
{
    if (!identify)
        return FALSE;
    StorageNvmeQuery local;
    StorageNvmeQuery *query = &local;
    fillNvmeQuery(query, NVMeDataTypeIdentify, NVME_IDENTIFY_CNS_CONTROLLER, 0);
    BOOL ok = FALSE;
    {
        Handle drive(xport::openDeviceA(xport::physicalDrivePathA(physicalDriveId), FILE_ATTRIBUTE_NORMAL));
        if (drive.valid())
            ok = sendQuery(drive.get(), query);
    }
    // What the query left in the data area is taken either way; the
    // caller decides by the result.
    std::memcpy(identify, query->Data, sizeof(query->Data));
    return ok;
}

BOOL CAtaSmart::GetSmartAttributeNVMeStorageQuery(INT physicalDriveId, INT scsiPort,
                                                  INT scsiTargetId, DriveSmartInfo *asi)
{
    Q_UNUSED(scsiPort);
    Q_UNUSED(scsiTargetId);
    StorageNvmeQuery query;
    fillNvmeQuery(&query, NVMeDataTypeLogPage, NVME_LOG_PAGE_HEALTH_INFO, 0);
    BOOL ok = FALSE;
    {
        Handle drive(xport::openDeviceW(xport::physicalDrivePathW(physicalDriveId), FILE_ATTRIBUTE_NORMAL));
        if (drive.valid()) {
            ok = sendQuery(drive.get(), &query);
            if (!ok) {
                // Some drivers want the log asked for all namespaces.
                query.ProtocolSpecific.ProtocolDataRequestSubValue = 0xFFFFFFFFu;
                ok = sendQuery(drive.get(), &query);
            }
        }
    }
    std::memcpy(asi->SmartReadData, query.Data, 512);
    return ok;
}

// ---------------------------------------------------------- NVMe miniport

namespace {
bool nvmeMiniportCommand(INT physicalDriveId, BYTE opcode, DWORD nsid, DWORD cdw10, BYTE *out,
                         int outLength)
{
    const QString portPath = CAtaSmart::GetScsiPortPath(xport::physicalDrivePathW(physicalDriveId));
    if (portPath.isEmpty())
        return false;
    Handle port(xport::openDeviceW(portPath, FILE_ATTRIBUTE_NORMAL));
    if (!port.valid())
        return false;
    NvmeMiniPassThrough request;
    std::memset(&request, 0, sizeof(request));
    xport::fillSrbHeader(&request, "NvmeMini", 40, NVME_PASS_THROUGH_SRB_IO_CODE,
                         sizeof(request) - sizeof(SRB_IO_CONTROL));
    request.NVMeCmd[0] = opcode;
    request.NVMeCmd[1] = nsid;
    request.NVMeCmd[10] = cdw10;
    request.Direction = NVME_FROM_DEV_TO_HOST;
    request.QueueId = 0;
    request.DataBufferLen = sizeof(request.DataBuffer);
    request.MetaDataLen = 0;
    request.ReturnBufferLen = sizeof(request);
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(port.get(), IOCTL_SCSI_MINIPORT, &request, sizeof(request),
                                    &request, sizeof(request), &returned, nullptr);
    port.close();
    if (!ok || !xport::received(request.DataBuffer))
        return false;
    std::memcpy(out, request.DataBuffer, size_t(outLength));
    return true;
}
} // namespace

BOOL CAtaSmart::DoIdentifyDeviceNVMeIntel(INT physicalDriveId, INT scsiPort, INT scsiTargetId,
                                          BYTE *identify)
{
    Q_UNUSED(scsiPort);
    Q_UNUSED(scsiTargetId);
    if (!identify)
        return FALSE;
    return nvmeMiniportCommand(physicalDriveId, 0x06, 0, 0x00000001, identify, 4096) ? TRUE : FALSE;
}

BOOL CAtaSmart::GetSmartAttributeNVMeIntel(INT physicalDriveId, INT scsiPort, INT scsiTargetId,
                                           DriveSmartInfo *asi)
{
    Q_UNUSED(scsiPort);
    Q_UNUSED(scsiTargetId);
    return nvmeMiniportCommand(physicalDriveId, 0x02, 0xFFFFFFFFu, 0x007F0002, asi->SmartReadData, 512)
               ? TRUE
               : FALSE;
}

BOOL CAtaSmart::GetSmartAttributeNVMeSamsungMini(INT physicalDriveId, INT scsiPort,
                                                 INT scsiTargetId, DriveSmartInfo *asi)
{
    Q_UNUSED(scsiPort);
    Q_UNUSED(scsiTargetId);
    return nvmeMiniportCommand(physicalDriveId, 0x02, 0xFFFFFFFFu, 0x00000002, asi->SmartReadData, 512)
               ? TRUE
               : FALSE;
}

// --------------------------------------------------------------- Intel RST

namespace {
// The port and path id of a drive: given for a RAID member (drive number
// -1), else what the drive's own SCSI address says. A drive that reports
// no address has none: taking port 0 would reach another drive.
bool rstAddress(INT physicalDriveId, INT scsiPort, INT scsiPathId, INT *port, BYTE *pathId)
{
    if (physicalDriveId < 0) {
        *port = scsiPort;
        *pathId = BYTE(scsiPathId);
        return true;
    }
    BYTE p = 0, path = 0;
    if (!CAtaSmart::GetScsiAddress(xport::physicalDrivePathW(physicalDriveId), &p, &path, nullptr, nullptr))
        return false;
    *port = p;
    *pathId = path;
    return true;
}

void fillRstRequest(IntelRstNvmePassThrough *request, BYTE pathId)
{
    std::memset(request, 0, sizeof(*request));
    xport::fillSrbHeader(request, "IntelNvm", 10, INTEL_RST_NVME_PASS_THROUGH_CODE,
                         sizeof(*request) - sizeof(SRB_IO_CONTROL));
    request->Version = 1;
    request->PathId = pathId;
    request->DataOffset = offsetof(IntelRstNvmePassThrough, Data);
    request->DataLength = sizeof(request->Data);
}

BOOL sendRst(HANDLE port, IntelRstNvmePassThrough *request)
{
    DWORD returned = 0;
    return DeviceIoControl(port, IOCTL_SCSI_MINIPORT, request, sizeof(*request), request,
                           sizeof(*request), &returned, nullptr);
}

// Capacity in decimal megabytes of an Identify Namespace block: the
// namespace size in blocks of the LBA format that FLBAS selects.
DWORD namespaceMegabytes(const BYTE *ns)
{
    const ULONGLONG blocks = qFromLittleEndian<quint64>(ns);
    const int format = ns[26] & 0x0F;
    const int shift = ns[128 + 4 * format + 2] & 0x1F;
    const unsigned __int128 bytes = static_cast<unsigned __int128>(blocks) << shift;
    return DWORD(static_cast<ULONGLONG>(bytes / 1000 / 1000));
}
} // namespace

BOOL CAtaSmart::DoIdentifyDeviceNVMeIntelRst(INT physicalDriveId, INT scsiPort, INT scsiPathId,
                                             BYTE *identify, DWORD *diskSizeMb)
{
    if (!identify)
        return FALSE;
    INT port = 0;
    BYTE pathId = 0;
    if (!rstAddress(physicalDriveId, scsiPort, scsiPathId, &port, &pathId))
        return FALSE;
    Handle handle(GetIoCtrlHandleScsi(port));
    if (!handle.valid())
        return FALSE;

    IntelRstNvmePassThrough request;
    fillRstRequest(&request, pathId);
    request.Command[0] = 0x06; // Identify Namespace 1
    request.Command[1] = 1;
    request.Command[10] = NVME_IDENTIFY_CNS_SPECIFIC_NAMESPACE;
    if (sendRst(handle.get(), &request) && diskSizeMb)
        *diskSizeMb = namespaceMegabytes(request.Data);

    // Identify Controller in the same buffer, as the first request left it.
    request.Command[1] = 0;
    request.Command[10] = NVME_IDENTIFY_CNS_CONTROLLER;
    if (!sendRst(handle.get(), &request))
        return FALSE;
    std::memcpy(identify, request.Data, sizeof(request.Data));
    return TRUE;
}

BOOL CAtaSmart::GetSmartAttributeNVMeIntelRst(INT physicalDriveId, INT scsiPort, INT scsiPathId,
                                              DriveSmartInfo *asi)
{
    INT port = 0;
    BYTE pathId = 0;
    if (!rstAddress(physicalDriveId, scsiPort, scsiPathId, &port, &pathId))
        return FALSE;
    Handle handle(GetIoCtrlHandleScsi(port));
    if (!handle.valid())
        return FALSE;
    IntelRstNvmePassThrough request;
    fillRstRequest(&request, pathId);
    request.Command[0] = 0x02;
    request.Command[1] = 0xFFFFFFFFu;
    request.Command[10] = 0x007F0002;
    if (!sendRst(handle.get(), &request))
        return FALSE;
    std::memcpy(asi->SmartReadData, request.Data, 512);
    return TRUE;
}

// ----------------------------------------------- vendor SCSI pass-through

namespace {

enum class Form { Filler, Compact };

// One request of the vendor NVMe transports. The buffer holds the
// pass-through header, the sense area and the data area; what the data
// area holds going out is the caller's.
struct VendorRequest {
    BYTE buffer[sizeof(ScsiPassThroughWithBuffers)];
    Form form;

    explicit VendorRequest(Form f) : form(f) { clear(); }
    void clear() { std::memset(buffer, 0, sizeof(buffer)); }
    SCSI_PASS_THROUGH *spt() { return reinterpret_cast<SCSI_PASS_THROUGH *>(buffer); }
    DWORD dataOffset() const
    {
        return form == Form::Filler ? offsetof(ScsiPassThroughWithBuffers, DataBuf)
                                    : offsetof(ScsiPassThroughWithBuffers24, DataBuf);
    }
    BYTE *data() { return buffer + dataOffset(); }
    void header(int cdbLength, int senseLength, bool dataIn, DWORD transferLength,
                std::initializer_list<int> cdb)
    {
        SCSI_PASS_THROUGH *s = spt();
        s->Length = sizeof(SCSI_PASS_THROUGH);
        s->PathId = 0;
        s->TargetId = 0;
        s->Lun = 0;
        s->CdbLength = UCHAR(cdbLength);
        s->SenseInfoLength = UCHAR(senseLength);
        s->DataIn = dataIn ? SCSI_IOCTL_DATA_IN : SCSI_IOCTL_DATA_OUT;
        s->DataTransferLength = transferLength;
        s->TimeOutValue = 2;
        if (form == Form::Filler) {
            s->DataBufferOffset = offsetof(ScsiPassThroughWithBuffers, DataBuf);
            s->SenseInfoOffset = offsetof(ScsiPassThroughWithBuffers, SenseBuf);
        } else {
            s->DataBufferOffset = offsetof(ScsiPassThroughWithBuffers24, DataBuf);
            s->SenseInfoOffset = offsetof(ScsiPassThroughWithBuffers24, SenseBuf);
        }
        std::memset(s->Cdb, 0, sizeof(s->Cdb));
        int i = 0;
        for (int b : cdb)
            s->Cdb[i++] = BYTE(b);
    }
    // Sent and received up to the end of the header's transfer in the data
    // area: the request's own size, so a 4,096-byte transfer is the whole
    // buffer of its form.
    bool send(HANDLE drive)
    {
        const DWORD size = dataOffset() + spt()->DataTransferLength;
        DWORD returned = 0;
        return DeviceIoControl(drive, IOCTL_SCSI_PASS_THROUGH, buffer, size, buffer, size, &returned,
                               nullptr)
               != FALSE;
    }
    // The last request of an exchange: the data area is taken only when
    // the drive wrote into it.
    bool receive(HANDLE drive, BYTE *out, size_t length)
    {
        if (!send(drive) || !xport::received(data()))
            return false;
        std::memcpy(out, data(), length);
        return true;
    }
};

Handle openDrive(INT physicalDriveId)
{
    return Handle(CAtaSmart::GetIoCtrlHandle(BYTE(physicalDriveId)));
}

// The ASMedia and Realtek bridges answer in one data-in request.
bool readInOneRequest(INT physicalDriveId, int senseLength, DWORD length, std::initializer_list<int> cdb,
                      BYTE *out)
{
    Handle drive = openDrive(physicalDriveId);
    if (!drive.valid())
        return false;
    VendorRequest r(Form::Filler);
    r.header(16, senseLength, true, length, cdb);
    return r.receive(drive.get(), out, length);
}

} // namespace

BOOL CAtaSmart::DoIdentifyDeviceNVMeSamsung(INT physicalDriveId, INT scsiPort, INT scsiTargetId,
                                            BYTE *identify)
{
    Q_UNUSED(scsiPort);
    Q_UNUSED(scsiTargetId);
    if (!identify)
        return FALSE;
    std::memset(identify, 0, 4096);
    Handle drive = openDrive(physicalDriveId);
    if (!drive.valid())
        return FALSE;
    VendorRequest r(Form::Compact);
    r.header(16, 24, false, 4096, {0xB5, 0xFE, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40});
    r.data()[0] = 0x01; // CNS: controller
    if (!r.send(drive.get()))
        return FALSE;
    r.header(16, 24, true, 4096, {0xA2, 0xFE, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00});
    r.data()[0] = 0x00;
    return r.receive(drive.get(), identify, 4096) ? TRUE : FALSE;
}

BOOL CAtaSmart::GetSmartAttributeNVMeSamsung(INT physicalDriveId, INT scsiPort, INT scsiTargetId,
                                             DriveSmartInfo *asi)
{
    Q_UNUSED(scsiPort);
    Q_UNUSED(scsiTargetId);
    Handle drive = openDrive(physicalDriveId);
    if (!drive.valid())
        return FALSE;
    VendorRequest r(Form::Compact);
    r.header(16, 24, false, 512, {0xB5, 0xFE, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40});
    BYTE *d = r.data();
    d[0] = 0x02; // the health log
    d[4] = d[5] = d[6] = d[7] = 0xFF; // of every namespace
    if (!r.send(drive.get()))
        return FALSE;
    r.header(16, 24, true, 512, {0xA2, 0xFE, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00});
    // The whole outgoing command goes, not only its first byte: a driver
    // that refuses the log leaves the data area as it was sent, and the
    // namespace bytes left there would pass for a log that came back.
    std::memset(d, 0, 8);
    return r.receive(drive.get(), asi->SmartReadData, 512) ? TRUE : FALSE;
}

namespace {
// The outgoing block of the JMicron bridge: "NVME", then the NVMe command
// from byte 8.
void jmicronSignature(BYTE *d) { std::memcpy(d, "NVME", 4); }
// The byte sum of the JMicron identify block as it goes out: a bridge that
// answers the second request without writing leaves exactly this.
constexpr unsigned kJMicronOutgoingIdentifySum = 0x4E + 0x56 + 0x4D + 0x45 + 0x06 + 0x01;
static_assert(kJMicronOutgoingIdentifySum == 317, "JMicron identify block sum");
} // namespace

BOOL CAtaSmart::DoIdentifyDeviceNVMeJMicron(INT physicalDriveId, INT scsiPort, INT scsiTargetId,
                                            BYTE *identify)
{
    Q_UNUSED(scsiPort);
    Q_UNUSED(scsiTargetId);
    if (!identify)
        return FALSE;
    std::memset(identify, 0, 4096);
    Handle drive = openDrive(physicalDriveId);
    if (!drive.valid())
        return FALSE;
    VendorRequest r(Form::Compact);
    r.header(12, 24, false, 512, {0xA1, 0x80, 0x00, 0x00, 0x02});
    BYTE *d = r.data();
    jmicronSignature(d);
    d[8] = 0x06;  // Identify
    d[48] = 0x01; // CNS: controller
    if (!r.send(drive.get()))
        return FALSE;
    r.header(12, 24, true, 512, {0xA1, 0x82, 0x00, 0x00, 0x02});
    if (!r.send(drive.get()))
        return FALSE;
    const unsigned sum = xport::byteSum(d);
    if (sum == 0 || sum == kJMicronOutgoingIdentifySum)
        return FALSE;
    std::memcpy(identify, d, 4096);
    return TRUE;
}

BOOL CAtaSmart::GetSmartAttributeNVMeJMicron(INT physicalDriveId, INT scsiPort, INT scsiTargetId,
                                             DriveSmartInfo *asi)
{
    Q_UNUSED(scsiPort);
    Q_UNUSED(scsiTargetId);
    Handle drive = openDrive(physicalDriveId);
    if (!drive.valid())
        return FALSE;
    VendorRequest r(Form::Compact);
    r.header(12, 24, false, 512, {0xA1, 0x80, 0x00, 0x00, 0x02});
    BYTE *d = r.data();
    jmicronSignature(d);
    d[8] = 0x02; // Get Log Page
    d[10] = 0x56;
    d[12] = d[13] = d[14] = d[15] = 0xFF;
    d[33] = 0x40;
    d[34] = 0x7A;
    d[48] = 0x02; // the health log
    d[50] = 0x7F; // 128 dwords
    if (!r.send(drive.get()))
        return FALSE;
    r.clear();
    r.header(12, 24, true, 512, {0xA1, 0x82, 0x00, 0x00, 0x02});
    return r.receive(drive.get(), asi->SmartReadData, 512) ? TRUE : FALSE;
}

BOOL CAtaSmart::DoIdentifyDeviceNVMeASMedia(INT physicalDriveId, INT scsiPort, INT scsiTargetId,
                                            BYTE *identify)
{
    Q_UNUSED(scsiPort);
    Q_UNUSED(scsiTargetId);
    if (!identify)
        return FALSE;
    std::memset(identify, 0, 4096);
    return readInOneRequest(physicalDriveId, 24, 4096, {0xE6, 0x06, 0x00, 0x01}, identify) ? TRUE : FALSE;
}

BOOL CAtaSmart::GetSmartAttributeNVMeASMedia(INT physicalDriveId, INT scsiPort, INT scsiTargetId,
                                             DriveSmartInfo *asi)
{
    Q_UNUSED(scsiPort);
    Q_UNUSED(scsiTargetId);
    return readInOneRequest(physicalDriveId, 24, 512, {0xE6, 0x02, 0x00, 0x02, 0x00, 0x00, 0x00, 0x7F}, asi->SmartReadData) ? TRUE : FALSE;
}

BOOL CAtaSmart::DoIdentifyDeviceNVMeRealtek(INT physicalDriveId, INT scsiPort, INT scsiTargetId,
                                            BYTE *identify)
{
    Q_UNUSED(scsiPort);
    Q_UNUSED(scsiTargetId);
    if (!identify)
        return FALSE;
    std::memset(identify, 0, 4096);
    return readInOneRequest(physicalDriveId, 32, 4096, {0xE4, 0x00, 0x10, 0x06, 0x01}, identify) ? TRUE : FALSE;
}

BOOL CAtaSmart::GetSmartAttributeNVMeRealtek(INT physicalDriveId, INT scsiPort, INT scsiTargetId,
                                             DriveSmartInfo *asi)
{
    Q_UNUSED(scsiPort);
    Q_UNUSED(scsiTargetId);
    writeLog(QStringLiteral("GetSmartAttributeNVMeRealtek"));
    return readInOneRequest(physicalDriveId, 32, 512, {0xE4, 0x00, 0x02, 0x02}, asi->SmartReadData) ? TRUE : FALSE;
}
