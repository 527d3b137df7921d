// The device end of DeviceIoControl: every control code a simulated drive,
// volume or SCSI port answers, with the buffer rules and errors of the
// real drivers.
#include "platform/sim/storagedevice.h"
#include "platform/csmi.h"
#include "platform/fileapi.h"
#include "platform/sim/devicecommands.h"
#include "platform/sim/devicelocks.h"
#include "platform/sim/machine.h"
#include "platform/sim/partitions.h"

#include <QHash>
#include <QtEndian>
#include <QSet>
#include <algorithm>
#include <chrono>
#include <cstring>

// Every reply is written only after its size was checked, but GCC cannot
// tie QByteArray::size() to data() and takes a store through data() for a
// store into the shared empty array.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif

namespace sim {

namespace {


// The copy takes the object's raw memory, padding included, so T has to be a plain structure, and
// callers that build a reply clear theirs first so that unset fields go out as zeros. The array
// owns its bytes, so a temporary such as the result of geometryOf() may be passed.
template <typename T>
QByteArray bytesOf(const T &value)
{
    return QByteArray(reinterpret_cast<const char *>(&value), int(sizeof(T)));
}

// A reply that fits: copies it out and reports its size.
DWORD give(const QByteArray &reply, unsigned char *out, DWORD outLength, DWORD *returned)
{
    // A longer reply is cut at outLength without an error, so a handler that must not deliver part
    // of a structure checks the size before it gets here. The device descriptor relies on the cut:
    // with an 8-byte buffer n is 8, and the caller receives just the Version and Size fields.
    const DWORD n = DWORD(std::min<qint64>(reply.size(), outLength));
    if (n && out)
        std::memcpy(out, reply.constData(), n);
    *returned = n;
    return 0;
}

// ---------------------------------------------------------------- disks

DISK_GEOMETRY geometryOf(const DriveSpec &d)
{
    DISK_GEOMETRY g{};
    g.BytesPerSector = d.sectorSize;
    g.SectorsPerTrack = 63;
    g.TracksPerCylinder = 255;
    // The division rounds down, so cylinders times tracks times sectors can fall short of the real
    // size. With 512-byte sectors a cylinder is 8,225,280 bytes, and a disk of 1,000,204,886,016
    // bytes gives 121601 cylinders with about 2.6 MB left over. The exact size goes out in
    // DiskSize of the extended reply. The sector size must not be zero.
    g.Cylinders.QuadPart = LONGLONG(d.bytes() / (255ULL * 63ULL * d.sectorSize));
    g.MediaType = d.removable ? RemovableMedia : FixedMedia;
    return g;
}

// Serves both geometry requests. A volume handle gets the geometry of the disk under its first
// extent, which is why the test is for hasDrive and not for the kind of handle.
DWORD geometry(const DeviceHandle &h, bool extended, unsigned char *out, DWORD outLength,
               DWORD *returned)
{
    if (!h.hasDrive)
        return ERROR_INVALID_FUNCTION;
    if (!extended) {
        if (outLength < sizeof(DISK_GEOMETRY))
            return ERROR_INSUFFICIENT_BUFFER;
        return give(bytesOf(geometryOf(h.drive)), out, outLength, returned);
    }
    // The space in front of Data is enough for the extended form. The partition and detection
    // records that may follow there are not produced, and the reply below is cut at the same
    // offset so that the byte count does not claim them.
    if (outLength < offsetof(DISK_GEOMETRY_EX, Data))
        return ERROR_INSUFFICIENT_BUFFER;
    DISK_GEOMETRY_EX g{};
    g.Geometry = geometryOf(h.drive);
    g.DiskSize.QuadPart = LONGLONG(h.drive.bytes());
    return give(bytesOf(g).left(int(offsetof(DISK_GEOMETRY_EX, Data))), out, outLength, returned);
}

// A volume reports its own length and not that of the disk it lies on; a physical drive reports
// the whole disk.
DWORD lengthInfo(const DeviceHandle &h, unsigned char *out, DWORD outLength, DWORD *returned)
{
    if (outLength < sizeof(GET_LENGTH_INFORMATION))
        return ERROR_INSUFFICIENT_BUFFER;
    GET_LENGTH_INFORMATION info{};
    info.Length.QuadPart = LONGLONG(h.kind == DeviceHandle::Volume ? h.volume.length() : h.drive.bytes());
    return give(bytesOf(info), out, outLength, returned);
}

// Writes one table entry in the extended form. The style picks the half of the union that is
// filled: GPT takes the first branch, and both MBR and RAW take the other one.
void fillEntry(PARTITION_INFORMATION_EX &e, PARTITION_STYLE style, const PartitionEntryInfo &p)
{
    // The union halves differ in size and the structure has padding, so everything is cleared
    // first. Without this, bytes from the stack would reach the caller through the raw copies that
    // follow.
    std::memset(&e, 0, sizeof e);
    e.PartitionStyle = style;
    e.StartingOffset.QuadPart = LONGLONG(p.startBytes);
    e.PartitionLength.QuadPart = LONGLONG(p.lengthBytes);
    e.PartitionNumber = p.number;
    if (style == PARTITION_STYLE_GPT) {
        e.Gpt.PartitionType = p.gptType;
        e.Gpt.PartitionId = p.gptId;
        e.Gpt.Attributes = p.attributes;
        // The copy length is that of the destination field, so p.name has to be at least as large
        // as the Name array of the GPT entry.
        std::memcpy(e.Gpt.Name, p.name, sizeof e.Gpt.Name);
    } else {
        e.Mbr.PartitionType = p.mbrType;
        e.Mbr.BootIndicator = p.bootIndicator;
        e.Mbr.RecognizedPartition = p.mbrType != 0;
        e.Mbr.HiddenSectors = p.hiddenSectors;
    }
}

DWORD driveLayout(DeviceHandle &h, unsigned char *out, DWORD outLength, DWORD *returned)
{
    // The table is read from the image at each request, so a layout changed through another handle
    // shows up here without any cache to refresh.
    const LayoutInfo layout = readLayout(h.image);
    // The size is the header plus one full entry per partition. With the usual Windows sizes of 48
    // and 144 bytes, four partitions need 48 + 4 * 144 = 624 bytes, and an empty table needs the
    // 48 header bytes alone.
    const DWORD needed = DWORD(offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry) +
                               sizeof(PARTITION_INFORMATION_EX) * size_t(layout.partitions.size()));
    if (outLength < std::max<DWORD>(needed, offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry)))
        return ERROR_INSUFFICIENT_BUFFER;
    QByteArray reply(int(needed), '\0');
    DRIVE_LAYOUT_INFORMATION_EX head;
    std::memset(&head, 0, sizeof head);
    head.PartitionStyle = layout.style;
    head.PartitionCount = DWORD(layout.partitions.size());
    if (layout.style == PARTITION_STYLE_MBR) {
        head.Mbr.Signature = layout.mbrSignature;
    } else if (layout.style == PARTITION_STYLE_GPT) {
        head.Gpt.DiskId = layout.diskId;
        head.Gpt.StartingUsableOffset.QuadPart = LONGLONG(layout.firstUsableLba * 512);
        // The last usable LBA belongs to the range, hence the + 1: from LBA 34 to 2047 there are
        // 2014 blocks, which gives 1,031,168 bytes.
        head.Gpt.UsableLength.QuadPart =
            LONGLONG((layout.lastUsableLba - layout.firstUsableLba + 1) * 512);
        head.Gpt.MaxPartitionCount = layout.maxPartitionCount;
    }
    // Just the part before PartitionEntry is copied. The structure itself contains a first entry,
    // and for a disk without partitions the reply ends before it, so copying sizeof head would run
    // past the buffer.
    std::memcpy(reply.data(), &head, offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry));
    for (int i = 0; i < layout.partitions.size(); ++i) {
        PARTITION_INFORMATION_EX e;
        fillEntry(e, layout.style, layout.partitions[i]);
        // Each entry is built in a local structure and then copied, as a position inside the byte
        // array has no promised alignment for a PARTITION_INFORMATION_EX.
        std::memcpy(reply.data() + offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry) +
                        size_t(i) * sizeof e,
                    &e, sizeof e);
    }
    return give(reply, out, outLength, returned);
}

// The partition a handle stands for: the whole disk (partition 0) for a
// physical drive, the volume's first extent for a volume.
PartitionEntryInfo partitionOfHandle(DeviceHandle &h, PARTITION_STYLE *style)
{
    PartitionEntryInfo p;
    *style = PARTITION_STYLE_RAW;
    // A disk answers as partition 0 starting at byte 0 and leaves the style at RAW.
    // partitionInfo() does not use that style for a disk and reads the real one from the image.
    if (h.kind == DeviceHandle::Disk) {
        p.lengthBytes = h.drive.bytes();
        return p;
    }
    p.startBytes = h.base;
    p.lengthBytes = h.limit;
    // The sectors before the volume are counted in units of 512 bytes: a volume that starts at
    // 1,048,576 has 2048 hidden sectors.
    p.hiddenSectors = DWORD(h.base / 512);
    if (h.hasDrive) {
        const LayoutInfo layout = readLayout(h.image);
        *style = layout.style;
        // The table entry is found by its start offset, since the handle does not keep a partition
        // number. An entry of zero length is an unused slot and must not match, even if its start
        // happens to equal the base.
        for (const PartitionEntryInfo &e : layout.partitions)
            if (e.startBytes == h.base && e.lengthBytes)
                return e;
    }
    // No table entry begins at the base, or the volume has no drive behind it. The answer is then
    // made from the handle's base and limit, with a file system type so that RecognizedPartition
    // comes out true.
    p.mbrType = PARTITION_IFS;
    return p;
}

// Both forms start from the same partitionOfHandle() result; the extended one carries the style
// and the GPT fields, while the older one has room for the MBR fields only.
DWORD partitionInfo(DeviceHandle &h, bool extended, unsigned char *out, DWORD outLength,
                    DWORD *returned)
{
    PARTITION_STYLE style;
    const PartitionEntryInfo p = partitionOfHandle(h, &style);
    if (extended) {
        if (outLength < sizeof(PARTITION_INFORMATION_EX))
            return ERROR_INSUFFICIENT_BUFFER;
        PARTITION_INFORMATION_EX e;
        // For a whole disk, partitionOfHandle() reports RAW, so the style is read again from the
        // table. A volume uses the style that came with its entry.
        fillEntry(e, h.kind == DeviceHandle::Disk ? readLayout(h.image).style : style, p);
        return give(bytesOf(e), out, outLength, returned);
    }
    if (outLength < sizeof(PARTITION_INFORMATION))
        return ERROR_INSUFFICIENT_BUFFER;
    PARTITION_INFORMATION info{};
    info.StartingOffset.QuadPart = LONGLONG(p.startBytes);
    info.PartitionLength.QuadPart = LONGLONG(p.lengthBytes);
    info.HiddenSectors = p.hiddenSectors;
    info.PartitionNumber = p.number;
    info.PartitionType = p.mbrType;
    info.BootIndicator = p.bootIndicator;
    info.RecognizedPartition = p.mbrType != 0;
    return give(bytesOf(info), out, outLength, returned);
}

// Handles lock, unlock and dismount for volumes and physical drives alike. The handle's mutex is
// held throughout, so the test of h.locked and the change to the lock file are one step for
// threads that share the handle.
DWORD lockRequest(DeviceHandle &h, DWORD code)
{
    std::lock_guard<std::mutex> lock(h.mutex);
    if (h.kind == DeviceHandle::Volume) {
        // A volume marked busy refuses the lock and the dismount, but an unlock still goes through
        // to the normal check.
        if (h.volume.busy && code != FSCTL_UNLOCK_VOLUME)
            return ERROR_ACCESS_DENIED;
    } else if (h.drive.lockError && code == FSCTL_LOCK_VOLUME) {
        // The configured error hits the lock request alone; unlocking or dismounting through the
        // drive handle is unaffected.
        return h.drive.lockError;
    }
    const QString &lockPath = h.kind == DeviceHandle::Volume ? h.volumeLock : h.driveLock;
    switch (code) {
    case FSCTL_LOCK_VOLUME:
        // A second lock through the same handle succeeds without acquiring again, so locks do not
        // nest: two lock requests are undone by one unlock, and a further unlock returns
        // ERROR_NOT_LOCKED. The flag is set only after the lock was obtained, because the
        // destructor uses it to decide whether there is something to release.
        if (!h.locked && !acquireLock(lockPath, &h))
            return ERROR_ACCESS_DENIED;
        h.locked = true;
        return 0;
    case FSCTL_UNLOCK_VOLUME:
        if (!h.locked)
            return ERROR_NOT_LOCKED;
        releaseLock(lockPath, &h);
        h.locked = false;
        return 0;
    default: // FSCTL_DISMOUNT_VOLUME
        // A dismount would take the device from under the lock's holder.
        if (lockHeldByAnother(lockPath, &h))
            return ERROR_ACCESS_DENIED;
        // The flag alone records a dismount on a drive handle. For a volume the letter is
        // registered as well, since mountedVolumeRefusal() looks dismounts up by letter and does
        // not know the handle that made them.
        h.dismounted = true;
        if (h.kind == DeviceHandle::Volume)
            markVolumeDismounted(h.volume.letter, &h);
        return 0;
    }
}

// A volume of the disk that another program holds locked is in use there:
// its table stays. (This program's own volume locks are its own business.)
bool volumeOfDiskLockedElsewhere(int diskNumber)
{
    // One extent on the disk is enough. A volume that spans disks 1 and 2 and is locked elsewhere
    // therefore blocks the layout deletion on either of them.
    for (const VolumeSpec &v : allVolumes())
        for (const VolumeExtent &e : v.extents)
            if (e.disk == diskNumber && lockHeldElsewhere(volumeLockPath(v.letter)))
                return true;
    return false;
}

// The layout deletion takes the disk's volumes with it: they are dismounted
// and leave the machine, so the next scan finds none.
DWORD deleteDiskLayout(DeviceHandle &h)
{
    // Refusals that come from the drive's own settings are answered before any lock is looked at,
    // and nothing has been changed on any of these early returns.
    if (h.drive.writeProtected)
        return ERROR_WRITE_PROTECT;
    if (h.drive.deleteLayoutError)
        return h.drive.deleteLayoutError;
    if (lockHeldByAnother(h.driveLock, &h) || volumeOfDiskLockedElsewhere(h.drive.number))
        return ERROR_ACCESS_DENIED;
    // The table has to go first. If deleting it fails, the error is returned with the volumes
    // still listed, so the machine and the image keep matching each other.
    if (const DWORD err = deleteLayout(h.image))
        return err;
    removeVolumesOfDisk(h.drive.number);
    return 0;
}

// ------------------------------------------------------ storage queries

QByteArray deviceDescriptor(const DriveSpec &d)
{
    // The strings follow the fixed part directly, and each offset field counts from the start of
    // the descriptor, not from the start of the strings.
    QByteArray strings;
    // Appends one terminated string and returns its offset, or 0 for a text the drive does not
    // have, which tells the reader that the field is absent. As the fixed part is 36 bytes, an
    // 8-character vendor sits at 36 and the product that follows it at 36 + 9 = 45.
    auto addString = [&](const QByteArray &text) -> DWORD {
        if (text.isEmpty())
            return 0;
        const DWORD offset = DWORD(offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties) + strings.size());
        strings.append(text);
        strings.append('\0');
        return offset;
    };
    STORAGE_DEVICE_DESCRIPTOR desc{};
    desc.VendorIdOffset = addString(d.inquiryVendor);
    desc.ProductIdOffset = addString(d.inquiryProduct);
    desc.ProductRevisionOffset = addString(d.inquiryRevision);
    desc.SerialNumberOffset = addString(d.serial.toLatin1());
    // Version is the full structure size, padding and the first raw byte included, so it is larger
    // than the fixed part used for the offsets.
    desc.Version = sizeof(STORAGE_DEVICE_DESCRIPTOR);
    // Size describes the complete descriptor even when give() cuts the reply. A caller can ask
    // with a short buffer, read Size, and ask again with enough room.
    desc.Size = DWORD(offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties) + strings.size());
    desc.DeviceType = 0; // direct-access block device
    desc.RemovableMedia = d.removable;
    desc.CommandQueueing = d.busType == BusTypeSata || d.busType == BusTypeNvme;
    desc.BusType = d.busType;
    desc.RawPropertiesLength = 0;
    QByteArray reply = bytesOf(desc).left(int(offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties)));
    reply.append(strings);
    return reply;
}

// The protocol-specific storage properties came with Windows 10; earlier
// storage stacks do not know them.
bool protocolQueriesKnown()
{
    // The version is looked up in the machine description at each call. A missing entry reads as 0
    // through the JSON defaults, so a machine that names no version counts as an older system.
    const QJsonObject version = Machine::instance().root().value(QStringLiteral("system")).toObject()
                                    .value(QStringLiteral("version")).toObject();
    return version.value(QStringLiteral("major")).toInt() >= 10;
}

// Carries out an NVMe identify or log page read that arrives as a storage property query. The
// request is eight bytes of property and query type followed by a STORAGE_PROTOCOL_SPECIFIC_DATA,
// and the reply has the same shape with Version and Size in the first eight bytes.
DWORD protocolQuery(const DriveSpec &d, const QByteArray &in, unsigned char *out, DWORD outLength,
                    DWORD *returned)
{
    // The note is made before the checks, so a query that is refused below is recorded too. left()
    // copes with an input shorter than the structure.
    noteCommand(d, "STORAGE_QUERY", in.left(int(8 + sizeof(STORAGE_PROTOCOL_SPECIFIC_DATA))));
    if (!d.nvme || !d.has(Transport::NvmeStorageQuery) || !protocolQueriesKnown())
        return ERROR_NOT_SUPPORTED;
    if (in.size() < int(8 + sizeof(STORAGE_PROTOCOL_SPECIFIC_DATA)))
        return ERROR_INVALID_PARAMETER;
    STORAGE_PROTOCOL_SPECIFIC_DATA spec;
    std::memcpy(&spec, in.constData() + 8, sizeof spec);
    if (spec.ProtocolType != ProtocolTypeNvme)
        return ERROR_NOT_SUPPORTED;
    // ProtocolDataOffset counts from the protocol structure, not from the start of the buffer. It
    // may not be smaller than that structure, or the data would overwrite the header written in
    // front of it.
    if (spec.ProtocolDataOffset < sizeof(STORAGE_PROTOCOL_SPECIFIC_DATA) || spec.ProtocolDataLength == 0)
        return ERROR_INVALID_PARAMETER;
    // The sum is made in 64 bits so that large values from the caller cannot wrap to a small one.
    // An offset of 40 and 4096 bytes of data need 8 + 40 + 4096 = 4144 bytes.
    const quint64 needed = 8ULL + spec.ProtocolDataOffset + spec.ProtocolDataLength;
    if (needed > outLength)
        return ERROR_INSUFFICIENT_BUFFER;
    NvmeOutcome r;
    if (spec.DataType == NVMeDataTypeIdentify) {
        // Opcode 0x06 is Identify. Its last argument selects the structure: 1 is the controller,
        // asked with namespace 0, and 0 is the namespace whose number the caller gave in the
        // sub-value.
        if (spec.ProtocolDataRequestValue == NVME_IDENTIFY_CNS_CONTROLLER)
            r = runNvmeAdmin(d, 0x06, 0, 1);
        else if (spec.ProtocolDataRequestValue == NVME_IDENTIFY_CNS_SPECIFIC_NAMESPACE)
            r = runNvmeAdmin(d, 0x06, spec.ProtocolDataRequestSubValue, 0);
        else
            return ERROR_INVALID_PARAMETER;
    } else if (spec.DataType == NVMeDataTypeLogPage) {
        // The NVMe log command takes its length as a count of dwords less one, placed from bit 16
        // up, with the page number in the low byte. For 512 bytes of page 2 this is 512 / 4 - 1 =
        // 127, so the argument becomes 0x007F0002. The cap of 4096 dwords keeps the count within
        // twelve bits.
        const uint32_t dwords = std::min<uint32_t>(spec.ProtocolDataLength / 4, 4096) - 1;
        const uint32_t nsid = spec.ProtocolDataRequestSubValue;
        r = runNvmeAdmin(d, 0x02, nsid, (spec.ProtocolDataRequestValue & 0xFF) | ((dwords & 0xFFF) << 16));
    } else {
        return ERROR_INVALID_PARAMETER;
    }
    if (r.status != 0)
        return ERROR_INVALID_PARAMETER;
    const QByteArray data = r.data.left(int(spec.ProtocolDataLength));
    // The reply ends with the last byte of data actually obtained, and any gap between the
    // protocol structure and the data is zero.
    QByteArray reply(int(8 + spec.ProtocolDataOffset + DWORD(data.size())), '\0');
    STORAGE_PROTOCOL_DATA_DESCRIPTOR head{};
    head.Version = sizeof(STORAGE_PROTOCOL_DATA_DESCRIPTOR);
    head.Size = sizeof(STORAGE_PROTOCOL_DATA_DESCRIPTOR);
    head.ProtocolSpecificData = spec;
    // The caller's structure goes back with its own offset, but the length now says how many bytes
    // came, which may be fewer than were requested.
    head.ProtocolSpecificData.ProtocolDataLength = DWORD(data.size());
    std::memcpy(reply.data(), &head, sizeof head);
    std::memcpy(reply.data() + 8 + spec.ProtocolDataOffset, data.constData(), size_t(data.size()));
    return give(reply, out, outLength, returned);
}

DWORD queryProperty(const DeviceHandle &h, const QByteArray &in, unsigned char *out,
                    DWORD outLength, DWORD *returned)
{
    if (!h.hasDrive)
        return ERROR_INVALID_FUNCTION;
    if (in.size() < 8)
        return ERROR_INVALID_PARAMETER;
    // The first two fields are the property and the query type. They are read from the bytes, so
    // an input of just these eight is enough for a plain device query.
    const DWORD property = qFromLittleEndian<quint32>(in.constData()), query = qFromLittleEndian<quint32>(in.constData() + 4);
    const DriveSpec &d = h.drive;
    const bool protocol = property == StorageAdapterProtocolSpecificProperty ||
                          property == StorageDeviceProtocolSpecificProperty;
    if (property != StorageDeviceProperty && !protocol)
        return ERROR_NOT_SUPPORTED;
    // An existence query returns no data, only success or ERROR_NOT_SUPPORTED. Its condition for
    // the protocol properties must stay the same as the one in protocolQuery(), or a caller would
    // be told that a property exists and then be refused when reading it.
    if (query == PropertyExistsQuery) {
        if (protocol && !(d.nvme && d.has(Transport::NvmeStorageQuery) && protocolQueriesKnown()))
            return ERROR_NOT_SUPPORTED;
        *returned = 0;
        return 0;
    }
    if (query != PropertyStandardQuery)
        return ERROR_INVALID_PARAMETER;
    if (protocol)
        return protocolQuery(d, in, out, outLength, returned);
    // Room for the eight-byte header suffices here, as the descriptor may be delivered in part and
    // states its full size.
    if (outLength < sizeof(STORAGE_DESCRIPTOR_HEADER))
        return ERROR_INSUFFICIENT_BUFFER;
    return give(deviceDescriptor(d), out, outLength, returned);
}

// Answers for drives that have this transport and are not NVMe. The verdict comes from comparing
// the drive's S.M.A.R.T. values with its thresholds, and the attribute sector goes along in the
// vendor area.
DWORD predictFailure(const DeviceHandle &h, unsigned char *out, DWORD outLength, DWORD *returned)
{
    if (!h.hasDrive || !h.drive.has(Transport::PredictFailure) || h.drive.nvme)
        return ERROR_INVALID_FUNCTION;
    if (outLength < sizeof(STORAGE_PREDICT_FAILURE))
        return ERROR_INSUFFICIENT_BUFFER;
    STORAGE_PREDICT_FAILURE p{};
    p.PredictFailure = smartThresholdExceeded(h.drive) ? 1 : 0;
    // A drive that offers this transport has to carry at least 512 bytes of smartData, as that
    // many are copied.
    std::memcpy(p.VendorSpecific, h.drive.smartData.constData(), 512);
    return give(bytesOf(p), out, outLength, returned);
}

// The four address parts are narrowed to one byte each, the width of the fields in SCSI_ADDRESS.
DWORD scsiAddress(const DeviceHandle &h, unsigned char *out, DWORD outLength, DWORD *returned)
{
    if (!h.hasDrive)
        return ERROR_INVALID_FUNCTION;
    if (outLength < sizeof(SCSI_ADDRESS))
        return ERROR_INSUFFICIENT_BUFFER;
    SCSI_ADDRESS a{};
    a.Length = sizeof a;
    a.PortNumber = UCHAR(h.drive.scsiPort);
    a.PathId = UCHAR(h.drive.scsiPath);
    a.TargetId = UCHAR(h.drive.scsiTarget);
    a.Lun = UCHAR(h.drive.scsiLun);
    return give(bytesOf(a), out, outLength, returned);
}

// ------------------------------------------------------ pass-through

DWORD scsiPassThrough(const DriveSpec *d, const QByteArray &in, unsigned char *out,
                      DWORD outLength, DWORD *returned)
{
    // The structure is both input and output, so both buffers have to hold it. All the checks on
    // the request come before the test for a missing drive: a malformed request gets the same
    // error whether or not the address names a drive.
    if (in.size() < int(sizeof(SCSI_PASS_THROUGH)) || outLength < sizeof(SCSI_PASS_THROUGH))
        return ERROR_INVALID_PARAMETER;
    SCSI_PASS_THROUGH spt;
    std::memcpy(&spt, in.constData(), sizeof spt);
    if (spt.Length != sizeof(SCSI_PASS_THROUGH))
        return ERROR_REVISION_MISMATCH;
    if (spt.CdbLength == 0 || spt.CdbLength > 16)
        return ERROR_INVALID_PARAMETER;
    // Just the IN direction returns data. OUT and UNSPECIFIED are handled alike, with their data
    // area checked against the input and passed on as data to write.
    const bool dataIn = spt.DataIn == SCSI_IOCTL_DATA_IN;
    if (spt.DataIn > SCSI_IOCTL_DATA_UNSPECIFIED)
        return ERROR_INVALID_PARAMETER;
    // The end is computed in 64 bits, so an offset and length near the 32-bit limit cannot wrap
    // past the check. The buffer it is held against depends on the direction: a read of 512 bytes
    // at offset 80 needs 592 bytes of output, a write the same amount of input.
    const quint64 dataEnd = quint64(spt.DataBufferOffset) + spt.DataTransferLength;
    if (spt.DataTransferLength) {
        if (spt.DataBufferOffset < sizeof(SCSI_PASS_THROUGH))
            return ERROR_INVALID_PARAMETER;
        if (dataIn ? dataEnd > outLength : dataEnd > quint64(in.size()))
            return ERROR_INVALID_PARAMETER;
    }
    // Sense data travels to the caller in both directions of transfer, so its area is always
    // measured against the output buffer and may not overlap the structure at the front.
    if (spt.SenseInfoLength &&
        (spt.SenseInfoOffset < sizeof(SCSI_PASS_THROUGH) ||
         quint64(spt.SenseInfoOffset) + spt.SenseInfoLength > outLength))
        return ERROR_INVALID_PARAMETER;
    if (!d)
        return ERROR_DEV_NOT_EXIST;

    noteCommand(*d, "SCSI_PASS_THROUGH", QByteArray(reinterpret_cast<const char *>(spt.Cdb), spt.CdbLength));
    QByteArray dataOut;
    if (!dataIn && spt.DataTransferLength)
        dataOut = in.mid(int(spt.DataBufferOffset), int(spt.DataTransferLength));
    const ScsiOutcome r = runScsiCommand(*d, spt.Cdb, spt.CdbLength, dataIn, dataOut,
                                         spt.DataTransferLength);
    // The reply starts as the caller's own bytes, filled with zeros up to the output length. Both
    // data and sense can then be stored at the offsets checked above, and bytes between them that
    // no step writes keep what the caller sent.
    QByteArray reply = in.left(int(std::min<qint64>(in.size(), outLength)));
    if (reply.size() < int(outLength))
        reply.append(QByteArray(int(outLength) - reply.size(), '\0'));
    // Size grows to the end of the furthest area written and becomes the byte count. If 36 bytes
    // arrive for a read at offset 80, it is 116, even when 512 were requested.
    DWORD size = sizeof(SCSI_PASS_THROUGH);
    spt.ScsiStatus = r.status;
    DWORD transferred = 0;
    if (dataIn) {
        transferred = DWORD(std::min<qint64>(r.dataIn.size(), spt.DataTransferLength));
        if (transferred)
            std::memcpy(reply.data() + spt.DataBufferOffset, r.dataIn.constData(), transferred);
        size = std::max<DWORD>(size, spt.DataBufferOffset + transferred);
        spt.DataTransferLength = transferred;
    }
    // Status 2 is CHECK CONDITION, the one status for which sense is supplied. Otherwise the
    // length is set to 0, so the caller does not take leftover bytes for sense data.
    if (r.status == 2 && spt.SenseInfoLength) {
        // The sense is in the fixed format: 0x70 marks a current error, and byte 7 gives the bytes
        // that follow it, 10 for a total of 18. A smaller sense area gets the first bytes and
        // their real number.
        QByteArray sense(18, '\0');
        sense[0] = char(0x70);
        sense[2] = char(r.senseKey);
        sense[7] = 10;
        sense[12] = char(r.asc);
        sense[13] = char(r.ascq);
        const int n = std::min<int>(sense.size(), spt.SenseInfoLength);
        std::memcpy(reply.data() + spt.SenseInfoOffset, sense.constData(), size_t(n));
        spt.SenseInfoLength = UCHAR(n);
        size = std::max<DWORD>(size, spt.SenseInfoOffset + DWORD(n));
    } else {
        spt.SenseInfoLength = 0;
    }
    // The structure is written last because the status and both lengths were updated in the local
    // copy after the reply had been started.
    std::memcpy(reply.data(), &spt, sizeof spt);
    return give(reply.left(int(size)), out, outLength, returned);
}

DWORD ataPassThrough(const DeviceHandle &h, const QByteArray &in, unsigned char *out,
                     DWORD outLength, DWORD *returned)
{
    // The configuration of the drive decides whether this route exists, and NVMe drives have no
    // ATA registers to pass through.
    if (!h.hasDrive || !h.drive.has(Transport::AtaPassThrough) || h.drive.nvme)
        return ERROR_INVALID_FUNCTION;
    if (in.size() < int(sizeof(ATA_PASS_THROUGH_EX)) || outLength < sizeof(ATA_PASS_THROUGH_EX))
        return ERROR_INVALID_PARAMETER;
    ATA_PASS_THROUGH_EX apt;
    std::memcpy(&apt, in.constData(), sizeof apt);
    if (apt.Length != sizeof(ATA_PASS_THROUGH_EX))
        return ERROR_REVISION_MISMATCH;
    const bool dataIn = apt.AtaFlags & ATA_FLAGS_DATA_IN;
    const quint64 dataEnd = quint64(apt.DataBufferOffset) + apt.DataTransferLength;
    if (apt.DataTransferLength) {
        if (apt.DataBufferOffset < sizeof(ATA_PASS_THROUGH_EX))
            return ERROR_INVALID_PARAMETER;
        if (dataIn ? dataEnd > outLength : dataEnd > quint64(in.size()))
            return ERROR_INVALID_PARAMETER;
    }
    AtaTaskFile tf;
    // The task file array has a fixed register order. On the way in slot 0 is features and slot 6
    // the command; on the way out the same slots carry error and status.
    tf.features = apt.CurrentTaskFile[0];
    tf.count = apt.CurrentTaskFile[1];
    tf.lbaLow = apt.CurrentTaskFile[2];
    tf.lbaMid = apt.CurrentTaskFile[3];
    tf.lbaHigh = apt.CurrentTaskFile[4];
    tf.device = apt.CurrentTaskFile[5];
    tf.command = apt.CurrentTaskFile[6];
    noteCommand(h.drive, "ATA_PASS_THROUGH", QByteArray(reinterpret_cast<const char *>(apt.CurrentTaskFile), 8));
    AtaOutcome r = runAtaCommand(h.drive, tf);
    if (r.noDevice)
        return ERROR_IO_DEVICE;
    // A block the host did not make room for is not taken: the adapter
    // ends such a command with an error, as for an aborted one.
    if (!r.dataIn.isEmpty() && (!dataIn || apt.DataTransferLength < DWORD(r.dataIn.size()))) {
        // The registers are set to what a drive shows for an aborted command: 0x04 is the abort
        // bit in the error register, and 0x51 has the error bit set in the status. The request
        // itself still succeeds, so the caller has to look at the returned task file. With the
        // data cleared, nothing is copied and the transfer length becomes 0.
        r.aborted = true;
        r.registers.features = 0x04;
        r.registers.command = 0x51;
        r.dataIn.clear();
    }
    QByteArray reply = in.left(int(std::min<qint64>(in.size(), outLength)));
    if (reply.size() < int(outLength))
        reply.append(QByteArray(int(outLength) - reply.size(), '\0'));
    DWORD size = sizeof(ATA_PASS_THROUGH_EX);
    if (dataIn) {
        // No further limit is needed on this copy: a block larger than the caller's transfer
        // length was dropped above, and that length was checked against the output buffer.
        const DWORD n = DWORD(r.dataIn.size());
        if (n)
            std::memcpy(reply.data() + apt.DataBufferOffset, r.dataIn.constData(), n);
        apt.DataTransferLength = n;
        size = apt.DataBufferOffset + n;
    }
    apt.CurrentTaskFile[0] = r.registers.features; // error
    apt.CurrentTaskFile[1] = r.registers.count;
    apt.CurrentTaskFile[2] = r.registers.lbaLow;
    apt.CurrentTaskFile[3] = r.registers.lbaMid;
    apt.CurrentTaskFile[4] = r.registers.lbaHigh;
    apt.CurrentTaskFile[5] = r.registers.device;
    apt.CurrentTaskFile[6] = r.registers.command; // status
    std::memcpy(reply.data(), &apt, sizeof apt);
    return give(reply.left(int(size)), out, outLength, returned);
}

// ------------------------------------------------------ S.M.A.R.T. IOCTLs

DWORD smartIoctl(const DeviceHandle &h, DWORD code, const QByteArray &in, unsigned char *out,
                 DWORD outLength, DWORD *returned)
{
    // The three requests share this entry. The version request ends early and needs no input; the
    // other two turn the caller's registers into a task file and differ in the commands they
    // accept and in the size of the reply.
    if (!h.hasDrive || !h.drive.has(Transport::SmartIoctl) || h.drive.nvme)
        return ERROR_INVALID_FUNCTION;
    if (code == SMART_GET_VERSION) {
        if (outLength < sizeof(GETVERSIONINPARAMS))
            return ERROR_INSUFFICIENT_BUFFER;
        GETVERSIONINPARAMS v{};
        v.bVersion = 1;
        v.bRevision = 1;
        // The map has one bit for each device position, so a drive with ataDevice 0 gives 1 and
        // one with ataDevice 1 gives 2.
        v.bIDEDeviceMap = BYTE(1u << (h.drive.ataDevice & 1));
        v.fCapabilities = CAP_ATA_ID_CMD | CAP_SMART_CMD;
        return give(bytesOf(v), out, outLength, returned);
    }
    // Both structures end in a one-byte placeholder buffer. Measuring up to it accepts callers
    // that send or expect the bare head, and it gives 16 + 512 = 528 bytes for a data reply.
    const DWORD inHead = DWORD(offsetof(SENDCMDINPARAMS, bBuffer));
    const DWORD outHead = DWORD(offsetof(SENDCMDOUTPARAMS, bBuffer));
    if (DWORD(in.size()) < inHead)
        return ERROR_INVALID_PARAMETER;
    SENDCMDINPARAMS p;
    // Only the head is copied, because the input may end there; p.bBuffer stays unset and must not
    // be read.
    std::memcpy(&p, in.constData(), inHead);
    AtaTaskFile tf;
    tf.features = p.irDriveRegs.bFeaturesReg;
    tf.count = p.irDriveRegs.bSectorCountReg;
    tf.lbaLow = p.irDriveRegs.bSectorNumberReg;
    tf.lbaMid = p.irDriveRegs.bCylLowReg;
    tf.lbaHigh = p.irDriveRegs.bCylHighReg;
    tf.device = p.irDriveRegs.bDriveHeadReg;
    tf.command = p.irDriveRegs.bCommandReg;
    DWORD replyData = 0;
    if (code == SMART_RCV_DRIVE_DATA) {
        // The data request is limited to commands that return one sector: identify, attributes and
        // thresholds. Other commands are refused before anything reaches the drive.
        const bool known = tf.command == ID_CMD ||
                           (tf.command == SMART_CMD &&
                            (tf.features == READ_ATTRIBUTES || tf.features == READ_THRESHOLDS));
        if (!known)
            return ERROR_INVALID_PARAMETER;
        replyData = 512;
    } else {
        if (tf.command != SMART_CMD)
            return ERROR_INVALID_PARAMETER;
        switch (tf.features) {
        case ENABLE_SMART: case DISABLE_SMART: case ENABLE_DISABLE_AUTOSAVE:
        case SAVE_ATTRIBUTE_VALUES: case EXECUTE_OFFLINE_DIAGS:
            break;
        // The status command moves no sector. Its answer lies in the registers the drive leaves
        // behind, so the reply has room for one register set after the head, 16 + 8 = 24 bytes.
        case RETURN_SMART_STATUS:
            replyData = sizeof(IDEREGS);
            break;
        default:
            return ERROR_INVALID_PARAMETER;
        }
    }
    // The size test has to precede the command, since some of the accepted ones change the drive's
    // state, for instance by switching S.M.A.R.T. off. A request refused for its buffer leaves the
    // drive as it was.
    if (outLength < outHead + replyData)
        return ERROR_INSUFFICIENT_BUFFER;
    noteCommand(h.drive, code == SMART_RCV_DRIVE_DATA ? "SMART_RCV_DRIVE_DATA" : "SMART_SEND_DRIVE_COMMAND",
                bytesOf(p.irDriveRegs));
    const AtaOutcome r = runAtaCommand(h.drive, tf);
    QByteArray reply(int(outHead), '\0');
    // A failed drive command is still a successful request. The head goes back alone with a data
    // size of 0, the driver error in byte 4 and the drive's error register in byte 5, where the
    // caller is expected to look.
    if (r.noDevice || r.aborted) {
        reply[4] = char(SMART_IDE_ERROR);
        reply[5] = char(r.noDevice ? 0 : r.registers.features);
        return give(reply, out, outLength, returned);
    }
    qToLittleEndian<quint32>(replyData, reply.data());
    if (code == SMART_RCV_DRIVE_DATA) {
        reply.append(r.dataIn.left(512));
        // A sector shorter than 512 bytes is filled up with zeros, as the head has already
        // announced the full size.
        reply.append(QByteArray(int(outHead + 512) - reply.size(), '\0'));
    } else if (replyData) {
        IDEREGS regs{};
        regs.bFeaturesReg = r.registers.features;
        regs.bSectorCountReg = r.registers.count;
        regs.bSectorNumberReg = r.registers.lbaLow;
        regs.bCylLowReg = r.registers.lbaMid;
        regs.bCylHighReg = r.registers.lbaHigh;
        regs.bDriveHeadReg = r.registers.device;
        regs.bCommandReg = r.registers.command;
        reply.append(bytesOf(regs));
    }
    return give(reply, out, outLength, returned);
}

// ------------------------------------------------------ SCSI miniports

bool signatureIs(const QByteArray &in, const char *signature)
{
    // Signatures are compared over all eight bytes, with a shorter one padded by zeros: a
    // seven-letter signature matches only if the eighth byte of the request is zero. The field
    // starts at byte 4, so callers must make sure beforehand that the request holds a full
    // SRB_IO_CONTROL.
    char sig[8] = {};
    std::memcpy(sig, signature, std::min<size_t>(8, std::strlen(signature)));
    return std::memcmp(in.constData() + 4, sig, 8) == 0;
}

// A CSMI request comes with one of the three CSMI signatures.
bool isCsmiRequest(const QByteArray &in)
{
    return signatureIs(in, CSMI_ALL_SIGNATURE) || signatureIs(in, CSMI_RAID_SIGNATURE) ||
           signatureIs(in, CSMI_SAS_SIGNATURE);
}

// Returns the first drive in list order that sits on this port and offers the transport. A
// negative path or target matches any value. The pointer leads into h.portDrives and is good only
// while that list is left alone.
const DriveSpec *findOnPort(const DeviceHandle &h, Transport t, int path, int target)
{
    for (const DriveSpec &d : h.portDrives)
        if (d.scsiPort == h.port.port && d.has(t) && (path < 0 || d.scsiPath == path) &&
            (target < 0 || d.scsiTarget == target))
            return &d;
    return nullptr;
}

DWORD scsiDiskMiniport(const DeviceHandle &h, const QByteArray &in, QByteArray &reply)
{
    // The miniport handlers work with two buffers prepared by miniport(). The request is at least
    // as long as the reply, so a check of the reply's size also covers reads at the same offsets
    // in the request. The reply begins with the caller's bytes, and both have the 28-byte header
    // in front.
    const DWORD control = qFromLittleEndian<quint32>(in.constData() + 16);
    // 44 is the 28-byte header plus the 16-byte head that precedes the data in a SENDCMDOUTPARAMS.
    if (in.size() < int(28 + offsetof(SENDCMDINPARAMS, bBuffer)) || reply.size() < 44)
        return ERROR_INVALID_PARAMETER;
    SENDCMDINPARAMS p;
    std::memcpy(&p, in.constData() + 28, offsetof(SENDCMDINPARAMS, bBuffer));
    // The drive number of the request selects the target on this port; the path is left open.
    const DriveSpec *d = findOnPort(h, Transport::ScsiMiniport, -1, p.bDriveNumber);
    if (!d)
        return ERROR_INVALID_FUNCTION;
    AtaTaskFile tf;
    // These are the register values common to the S.M.A.R.T. commands, including the two cylinder
    // signatures that the drive expects. The cases below then add just the feature code, while
    // identify starts over with an empty task file.
    tf.count = 1;
    tf.lbaLow = 1;
    tf.lbaMid = SMART_CYL_LOW;
    tf.lbaHigh = SMART_CYL_HI;
    tf.device = p.irDriveRegs.bDriveHeadReg;
    tf.command = SMART_CMD;
    switch (control) {
    case IOCTL_SCSI_MINIPORT_SMART_VERSION: {
        GETVERSIONINPARAMS v{};
        v.bVersion = 1;
        v.bRevision = 1;
        v.bIDEDeviceMap = 1;
        v.fCapabilities = CAP_ATA_ID_CMD | CAP_SMART_CMD;
        std::memcpy(reply.data() + 28, &v, std::min<size_t>(sizeof v, size_t(reply.size() - 28)));
        return 0;
    }
    case IOCTL_SCSI_MINIPORT_IDENTIFY:
        tf = AtaTaskFile();
        tf.device = p.irDriveRegs.bDriveHeadReg;
        tf.command = ID_CMD;
        break;
    case IOCTL_SCSI_MINIPORT_READ_SMART_ATTRIBS: tf.features = READ_ATTRIBUTES; break;
    case IOCTL_SCSI_MINIPORT_READ_SMART_THRESHOLDS: tf.features = READ_THRESHOLDS; break;
    case IOCTL_SCSI_MINIPORT_ENABLE_SMART: tf.features = ENABLE_SMART; break;
    case IOCTL_SCSI_MINIPORT_DISABLE_SMART: tf.features = DISABLE_SMART; break;
    case IOCTL_SCSI_MINIPORT_RETURN_STATUS: tf.features = RETURN_SMART_STATUS; break;
    default:
        return ERROR_INVALID_FUNCTION;
    }
    const BYTE taskFile[8] = {tf.features, tf.count, tf.lbaLow, tf.lbaMid, tf.lbaHigh, tf.device, tf.command, 0};
    noteCommand(*d, "SCSIDISK", QByteArray(reinterpret_cast<const char *>(taskFile), 8));
    const AtaOutcome r = runAtaCommand(*d, tf);
    std::memset(reply.data() + 28, 0, size_t(reply.size() - 28));
    // Return code 0 is needed here as well: miniport() copies the reply out only then, and the
    // failure is told in the two status bytes after the data size.
    if (r.noDevice || r.aborted) {
        reply[32] = char(SMART_IDE_ERROR);
        reply[33] = char(r.registers.features);
        return 0;
    }
    // The announced size is that of the drive's data, and the copy is limited to the room behind
    // byte 44. A short caller buffer thus gets fewer bytes than the size field says.
    qToLittleEndian<quint32>(DWORD(r.dataIn.size()), reply.data() + 28);
    const int room = reply.size() - 44;
    if (room > 0 && !r.dataIn.isEmpty())
        std::memcpy(reply.data() + 44, r.dataIn.constData(), size_t(std::min(room, r.dataIn.size())));
    // The drive gives its health verdict in the cylinder registers, so they are put at their
    // places 3 and 4 in a register set that starts at byte 44. The rest of that set stays zero.
    if (control == IOCTL_SCSI_MINIPORT_RETURN_STATUS && reply.size() >= 44 + 8) {
        reply[44 + 3] = char(r.registers.lbaMid);
        reply[44 + 4] = char(r.registers.lbaHigh);
    }
    return 0;
}

DWORD siliconImageMiniport(const DeviceHandle &h, const QByteArray &in, QByteArray &reply)
{
    if (qFromLittleEndian<quint32>(in.constData() + 16) != IOCTL_SILICON_IMAGE_IDENTIFY ||
        in.size() < int(offsetof(SiliconImageIdentifyRequest, Identify)) ||
        reply.size() < int(sizeof(SiliconImageIdentifyRequest)))
        return ERROR_INVALID_FUNCTION;
    // The first 16-bit field behind the header selects the drive by its path, with any target
    // accepted.
    const DriveSpec *d = findOnPort(h, Transport::SiliconImage, qFromLittleEndian<quint16>(in.constData() + 28), -1);
    if (!d)
        return ERROR_INVALID_FUNCTION;
    AtaTaskFile tf;
    // Bit 4 of the device register chooses between the two positions on a cable: ataDevice 0 gives
    // 0xA0, ataDevice 1 gives 0xB0.
    tf.device = BYTE(0xA0 | ((d->ataDevice & 1) << 4));
    tf.command = ID_CMD;
    const BYTE taskFile[8] = {0, 0, 0, 0, 0, tf.device, tf.command, 0};
    noteCommand(*d, "CMD_IDE", QByteArray(reinterpret_cast<const char *>(taskFile), 8));
    const AtaOutcome r = runAtaCommand(*d, tf);
    if (r.aborted || r.noDevice)
        return ERROR_IO_DEVICE;
    qToLittleEndian<quint32>(0, reply.data() + 24); // ReturnCode
    std::memcpy(reply.data() + offsetof(SiliconImageIdentifyRequest, Identify), r.dataIn.constData(), 512);
    return 0;
}

DWORD nvmeMiniport(const DeviceHandle &h, const QByteArray &in, QByteArray &reply)
{
    if (qFromLittleEndian<quint32>(in.constData() + 16) != NVME_PASS_THROUGH_SRB_IO_CODE ||
        in.size() < int(offsetof(NvmeMiniPassThrough, DataBuffer)) ||
        reply.size() < int(offsetof(NvmeMiniPassThrough, DataBuffer)))
        return ERROR_INVALID_FUNCTION;
    // The request is not matched to a path or target, so the first drive on the port with this
    // transport answers.
    const DriveSpec *d = findOnPort(h, Transport::NvmeMiniport, -1, -1);
    if (!d)
        return ERROR_INVALID_FUNCTION;
    const char *cmd = in.constData() + offsetof(NvmeMiniPassThrough, NVMeCmd);
    noteCommand(*d, "NvmeMini", QByteArray(cmd, 64));
    // The 64-byte command is taken apart at its standard places: opcode in byte 0, namespace at
    // byte 4 and command dword 10 at byte 40.
    const NvmeOutcome r = runNvmeAdmin(*d, uint8_t(cmd[0]), qFromLittleEndian<quint32>(cmd + 4), qFromLittleEndian<quint32>(cmd + 40));
    if (r.status)
        return ERROR_IO_DEVICE;
    const DWORD wanted = qFromLittleEndian<quint32>(in.constData() + offsetof(NvmeMiniPassThrough, DataBufferLen));
    const int room = reply.size() - int(offsetof(NvmeMiniPassThrough, DataBuffer));
    // The copy is bounded by the drive's data, the caller's length, a cap of 4096 bytes and the
    // space left in the reply. With 4096 bytes of data, 512 wanted and room for 1000, n is 512.
    // The wanted length is capped while still unsigned, so a huge value cannot turn negative.
    const int n = std::min<int>(std::min<int>(r.data.size(), int(std::min<DWORD>(wanted, 4096))), room);
    if (n > 0)
        std::memcpy(reply.data() + offsetof(NvmeMiniPassThrough, DataBuffer), r.data.constData(), size_t(n));
    // The last dword of the completion entry holds the status, and zero there means success. A
    // failed command has already left with ERROR_IO_DEVICE.
    qToLittleEndian<quint32>(0, reply.data() + int(offsetof(NvmeMiniPassThrough, CplEntry)) + 12);
    qToLittleEndian<quint32>(DWORD(reply.size()), reply.data() + int(offsetof(NvmeMiniPassThrough, ReturnBufferLen)));
    return 0;
}

DWORD intelRstMiniport(const DeviceHandle &h, const QByteArray &in, QByteArray &reply)
{
    if (qFromLittleEndian<quint32>(in.constData() + 16) != INTEL_RST_NVME_PASS_THROUGH_CODE ||
        in.size() < int(offsetof(IntelRstNvmePassThrough, Data)) ||
        reply.size() < int(offsetof(IntelRstNvmePassThrough, Data)))
        return ERROR_INVALID_FUNCTION;
    const int path = uint8_t(in[int(offsetof(IntelRstNvmePassThrough, PathId))]);
    const DriveSpec *d = findOnPort(h, Transport::IntelRst, path, -1);
    // A drive not found by its SCSI path is looked up by the third byte of its SAS address among
    // those on this CSMI port. If several match, the last one in the list is used.
    if (!d) {
        for (const DriveSpec &x : h.portDrives)
            if (x.csmiPort == h.port.port && x.has(Transport::IntelRst) &&
                x.sasAddress.size() > 2 && uint8_t(x.sasAddress[2]) == path)
                d = &x;
    }
    if (!d)
        return ERROR_INVALID_FUNCTION;
    const char *cmd = in.constData() + offsetof(IntelRstNvmePassThrough, Command);
    noteCommand(*d, "IntelNvm", QByteArray(cmd, 64));
    const NvmeOutcome r = runNvmeAdmin(*d, uint8_t(cmd[0]), qFromLittleEndian<quint32>(cmd + 4), qFromLittleEndian<quint32>(cmd + 40));
    qToLittleEndian<quint32>(r.status, reply.data() + int(offsetof(IntelRstNvmePassThrough, Status)));
    if (r.status)
        return ERROR_IO_DEVICE;
    const DWORD offset = qFromLittleEndian<quint32>(in.constData() + offsetof(IntelRstNvmePassThrough, DataOffset));
    const DWORD length = qFromLittleEndian<quint32>(in.constData() + offsetof(IntelRstNvmePassThrough, DataLength));
    // DataOffset counts from the start of the whole request, header included. The data must begin
    // behind the fixed fields and end within the reply; the sum is 64 bits wide so that it cannot
    // wrap.
    if (offset < offsetof(IntelRstNvmePassThrough, Data) || quint64(offset) + length > quint64(reply.size()))
        return ERROR_INVALID_PARAMETER;
    const int n = std::min<int>(r.data.size(), int(length));
    std::memcpy(reply.data() + offset, r.data.constData(), size_t(n));
    return 0;
}

// CSMI: driver, RAID and PHY information and STP pass-through for the
// drives attached to the port's PHYs.
int raidSetCount(const DeviceHandle &h)
{
    // The number of sets is the highest set index plus one, so gaps count: drives in sets 0 and 2
    // alone give 3, and set 1 then exists without members. A negative raidSet means the drive
    // belongs to none.
    int sets = 0;
    for (const DriveSpec &d : h.portDrives)
        if (d.csmiPort == h.port.port && d.raidSet >= 0)
            sets = std::max(sets, d.raidSet + 1);
    return sets;
}

QVector<const DriveSpec *> raidMembers(const DeviceHandle &h, int set)
{
    // The order of the list is the order of the port's drives, and the position in it becomes the
    // drive index in the RAID configuration. The pointers lead into h.portDrives.
    QVector<const DriveSpec *> members;
    for (const DriveSpec &d : h.portDrives)
        if (d.csmiPort == h.port.port && d.raidSet == set)
            members.append(&d);
    return members;
}

int phyCount(const DeviceHandle &h)
{
    // A drive on a PHY beyond the configured number raises the count, so no attached drive is left
    // out up to the limit of 32. With 4 configured and a drive on PHY 5 the result is 6.
    int count = h.port.csmiInfo.phyCount;
    for (const DriveSpec &d : h.portDrives)
        if (d.csmiPort == h.port.port && d.csmiPhy >= 0)
            count = std::max(count, d.csmiPhy + 1);
    return std::min(count, 32);
}

void putText(QByteArray &b, int offset, int length, const QByteArray &text)
{
    // Writes no terminator and does not clear the rest, so the caller must have zeroed the field
    // and checked that it lies within the array.
    const QByteArray t = text.left(length);
    std::memcpy(b.data() + offset, t.constData(), size_t(t.size()));
}

DWORD csmiMiniport(const DeviceHandle &h, const QByteArray &in, QByteArray &reply)
{
    if (!h.port.csmi)
        return ERROR_INVALID_FUNCTION;
    const DWORD control = qFromLittleEndian<quint32>(in.constData() + 16);
    const int body = 28;
    const int room = reply.size() - body;
    auto status = [&](DWORD code) { qToLittleEndian<quint32>(code, reply.data() + 24); };
    status(CSMI_SAS_STATUS_SUCCESS);
    switch (control) {
    case CC_CSMI_SAS_GET_DRIVER_INFO: {
        if (room < int(sizeof(CSMI_SAS_DRIVER_INFO))) {
            status(CSMI_SAS_STATUS_INVALID_PARAMETER);
            return 0;
        }
        std::memset(reply.data() + body, 0, sizeof(CSMI_SAS_DRIVER_INFO));
        // The text fields are 81 bytes wide and at most 80 are written, so the last byte stays
        // zero and ends the string.
        putText(reply, body, 80, h.port.csmiInfo.driverName);
        putText(reply, body + 81, 80, h.port.csmiInfo.description);
        for (int i = 0; i < 4; ++i)
            qToLittleEndian<quint16>(h.port.csmiInfo.revision[i], reply.data() + body + 162 + 2 * i);
        qToLittleEndian<quint16>(h.port.csmiInfo.csmiRevision[0], reply.data() + body + 170);
        qToLittleEndian<quint16>(h.port.csmiInfo.csmiRevision[1], reply.data() + body + 172);
        return 0;
    }
    case CC_CSMI_SAS_GET_RAID_INFO: {
        if (room < int(sizeof(CSMI_SAS_RAID_INFO))) {
            status(CSMI_SAS_STATUS_INVALID_PARAMETER);
            return 0;
        }
        std::memset(reply.data() + body, 0, sizeof(CSMI_SAS_RAID_INFO));
        const int sets = raidSetCount(h);
        // The largest set on the port can exceed the configured maximum, and the reply then
        // reports the larger number so that a caller sizing its configuration buffer by it has
        // room for each member.
        int perSet = h.port.csmiInfo.maxDrivesPerSet;
        for (int s = 0; s < sets; ++s)
            perSet = std::max(perSet, int(raidMembers(h, s).size()));
        qToLittleEndian<quint32>(DWORD(sets), reply.data() + body);
        qToLittleEndian<quint32>(DWORD(perSet), reply.data() + body + 4);
        qToLittleEndian<quint32>(DWORD(std::max(sets, 1)), reply.data() + body + 8);
        qToLittleEndian<quint32>(DWORD(h.port.csmiInfo.maxPhysicalDrives ? h.port.csmiInfo.maxPhysicalDrives : phyCount(h)), reply.data() + body + 36);
        return 0;
    }
    case CC_CSMI_SAS_GET_RAID_CONFIG: {
        if (room < 36) {
            status(CSMI_SAS_STATUS_INVALID_PARAMETER);
            return 0;
        }
        const int set = int(qFromLittleEndian<quint32>(in.constData() + body));
        // An index above the signed range turns negative in the cast and is refused by the first
        // half of this test.
        if (set < 0 || set >= raidSetCount(h)) {
            status(CSMI_SAS_RAID_SET_OUT_OF_RANGE);
            return 0;
        }
        const QVector<const DriveSpec *> members = raidMembers(h, set);
        std::memset(reply.data() + body + 4, 0, size_t(room - 4));
        qToLittleEndian<quint32>(DWORD(set), reply.data() + body);
        reply[body + 12] = 0; // RAID 0
        reply[body + 15] = char(members.size());
        // The drive count above names the whole set, while entries are written only as far as they
        // fit. With room for two entries and a set of three, the caller reads a count of 3 and two
        // filled records.
        const int fits = (room - 36) / int(sizeof(CSMI_SAS_RAID_DRIVES));
        for (int i = 0; i < members.size() && i < fits; ++i) {
            const int e = body + 36 + i * int(sizeof(CSMI_SAS_RAID_DRIVES));
            putText(reply, e, 40, members[i]->model.toLatin1());
            putText(reply, e + 40, 8, members[i]->firmware.toLatin1());
            putText(reply, e + 48, 40, members[i]->serial.toLatin1());
            std::memcpy(reply.data() + e + 88, members[i]->sasAddress.constData(), 8);
            reply[e + 105] = 1; // member of the set
            qToLittleEndian<quint16>(512, reply.data() + e + 106);
            qToLittleEndian<quint32>(DWORD(i), reply.data() + e + 124);
            qToLittleEndian<quint64>(members[i]->sectors, reply.data() + e + 128);
        }
        return 0;
    }
    case CC_CSMI_SAS_GET_PHY_INFO: {
        if (room < int(sizeof(CSMI_SAS_PHY_INFO))) {
            status(CSMI_SAS_STATUS_INVALID_PARAMETER);
            return 0;
        }
        std::memset(reply.data() + body, 0, sizeof(CSMI_SAS_PHY_INFO));
        const int phys = phyCount(h);
        reply[body] = char(phys);
        for (int k = 0; k < phys; ++k) {
            const int e = body + 4 + k * int(sizeof(CSMI_SAS_PHY_ENTITY));
            // Each PHY gets its own identity, occupied or not. The link rate and the attached
            // device stay zero unless a drive is found, which is how the caller tells an empty PHY
            // from one in use.
            reply[e + 0] = char(CSMI_SAS_END_DEVICE);
            reply[e + 20] = char(k);
            reply[e + 28] = char(k);
            for (const DriveSpec &d : h.portDrives) {
                if (d.csmiPort != h.port.port || d.csmiPhy != k)
                    continue;
                reply[e + 29] = char(CSMI_SAS_LINK_RATE_6_0_GBPS);
                reply[e + 36] = char(CSMI_SAS_END_DEVICE);
                reply[e + 39] = char(CSMI_SAS_PROTOCOL_SATA);
                std::memcpy(reply.data() + e + 48, d.sasAddress.constData(), 8);
                reply[e + 56] = char(k);
            }
        }
        return 0;
    }
    case CC_CSMI_SAS_STP_PASSTHRU: {
        if (room < int(sizeof(CSMI_SAS_STP_PASSTHRU) + sizeof(CSMI_SAS_STP_PASSTHRU_STATUS))) {
            status(CSMI_SAS_STATUS_INVALID_PARAMETER);
            return 0;
        }
        const int phy = uint8_t(in[body]);
        const DriveSpec *d = nullptr;
        // The drive is selected by PHY number alone, and NVMe drives are passed over, since this
        // route carries ATA commands.
        for (const DriveSpec &x : h.portDrives)
            if (x.csmiPort == h.port.port && x.csmiPhy == phy && !x.nvme)
                d = &x;
        // The reply is laid out as the request structure, the status structure and then the data.
        // The status part is cleared even when no drive is found, so that the caller does not read
        // its own input as a result.
        const int statusAt = body + int(sizeof(CSMI_SAS_STP_PASSTHRU));
        std::memset(reply.data() + statusAt, 0, sizeof(CSMI_SAS_STP_PASSTHRU_STATUS));
        if (!d) {
            status(CSMI_SAS_PHY_DOES_NOT_EXIST);
            return 0;
        }
        // The command arrives as a SATA register frame. Its first two bytes are the frame type and
        // flags, so the command is at byte 2, and the sector count lies apart from the other
        // registers at byte 12.
        const char *fis = in.constData() + body + 16;
        AtaTaskFile tf;
        tf.command = uint8_t(fis[2]);
        tf.features = uint8_t(fis[3]);
        tf.lbaLow = uint8_t(fis[4]);
        tf.lbaMid = uint8_t(fis[5]);
        tf.lbaHigh = uint8_t(fis[6]);
        tf.device = uint8_t(fis[7]);
        tf.count = uint8_t(fis[12]);
        noteCommand(*d, "CSMI", QByteArray(fis, 20));
        const AtaOutcome r = runAtaCommand(*d, tf);
        const DWORD wanted = qFromLittleEndian<quint32>(in.constData() + body + 40);
        const int dataAt = statusAt + int(sizeof(CSMI_SAS_STP_PASSTHRU_STATUS));
        // A wanted length beyond the signed range becomes negative here; the copy is then skipped
        // and the transferred count is reported as 0.
        const int n = std::min<int>(std::min<int>(r.dataIn.size(), int(wanted)), reply.size() - dataAt);
        if (n > 0)
            std::memcpy(reply.data() + dataAt, r.dataIn.constData(), size_t(n));
        reply[statusAt + 4] = char(0x34); // device-to-host register FIS
        reply[statusAt + 6] = char(r.registers.command);
        reply[statusAt + 7] = char(r.registers.features);
        qToLittleEndian<quint32>(DWORD(std::max(n, 0)), reply.data() + statusAt + 88);
        if (r.aborted || r.noDevice)
            status(CSMI_SAS_STATUS_FAILED);
        return 0;
    }
    default:
        status(CSMI_SAS_STATUS_BAD_CNTL_CODE);
        return 0;
    }
}

DWORD megaRaidMiniport(const DeviceHandle &h, const QByteArray &in, QByteArray &reply)
{
    if (!h.port.megaRaid)
        return ERROR_INVALID_FUNCTION;
    // The data area begins at byte 188, behind the header, the frame and the space that follows
    // it. Both buffers have to reach that far before any field is read.
    if (in.size() < 188 || reply.size() < 188)
        return ERROR_INVALID_PARAMETER;
    const uint8_t command = uint8_t(in[28]);
    const DWORD length = qFromLittleEndian<quint32>(in.constData() + 48);
    // The smaller of the caller's transfer length and the space behind byte 188. It can be zero or
    // negative, so the copies below test it first.
    const int room = std::min<int>(int(length), reply.size() - 188);
    std::memset(reply.data() + 188, 0, size_t(reply.size() - 188));
    if (command == MFI_CMD_DCMD) {
        if (qFromLittleEndian<quint32>(in.constData() + 52) != MFI_DCMD_PD_GET_LIST) {
            reply[30] = char(MFI_STAT_INVALID_CMD);
            return 0;
        }
        QVector<const DriveSpec *> disks;
        for (const DriveSpec &d : h.portDrives)
            if (d.megaRaidPort == h.port.port && d.megaRaidDeviceId >= 0)
                disks.append(&d);
        // The list has an 8-byte head with total size and count, followed by 24 bytes for each
        // disk: three disks give 80 bytes. The size field names the full list even when the copy
        // is cut to the caller's room.
        QByteArray list(8 + 24 * disks.size(), '\0');
        qToLittleEndian<quint32>(DWORD(list.size()), list.data());
        qToLittleEndian<quint32>(DWORD(disks.size()), list.data() + 4);
        for (int i = 0; i < disks.size(); ++i) {
            qToLittleEndian<quint16>(USHORT(disks[i]->megaRaidDeviceId), list.data() + 8 + 24 * i);
            qToLittleEndian<quint16>(0xFFFF, list.data() + 8 + 24 * i + 2);
            list[8 + 24 * i + 5] = char(i);
            list[8 + 24 * i + 6] = 0; // a disk
            list[8 + 24 * i + 7] = 1;
        }
        if (room > 0)
            std::memcpy(reply.data() + 188, list.constData(), size_t(std::min(room, list.size())));
        reply[30] = char(MFI_STAT_OK);
        return 0;
    }
    if (command == MFI_CMD_PD_SCSI_IO) {
        const int target = uint8_t(in[32]);
        const DriveSpec *d = nullptr;
        for (const DriveSpec &x : h.portDrives)
            if (x.megaRaidPort == h.port.port && x.megaRaidDeviceId == target)
                d = &x;
        if (!d) {
            reply[30] = char(MFI_STAT_DEVICE_NOT_FOUND);
            return 0;
        }
        noteCommand(*d, "LSILOGIC", in.mid(60, std::min<int>(uint8_t(in[34]), 16)));
        if (!d->megaRaidPassThrough)
            return 0; // the frame goes back as it came, status as the host preset it
        // The controller translates the ATA pass-through for its disks.
        DriveSpec behind = *d;
        // The extra transport is set on a local copy, so the drive's own record is unchanged and a
        // direct SCSI request to it still behaves as configured.
        behind.transports |= 1u << int(Transport::Sat);
        const int cdbLength = std::min<int>(uint8_t(in[34]), 16);
        const bool dataIn = qFromLittleEndian<quint16>(in.constData() + 44) & MFI_FRAME_DIR_READ;
        // No outgoing data is handed over; the command receives an empty array whatever the
        // direction flag says.
        const ScsiOutcome r = runScsiCommand(behind, reinterpret_cast<const uint8_t *>(in.constData() + 60),
                                             cdbLength, dataIn, QByteArray(), length);
        reply[31] = char(r.status);
        if (r.status != 0) {
            reply[30] = char(0x2D); // done with a SCSI error
            return 0;
        }
        if (room > 0 && !r.dataIn.isEmpty())
            std::memcpy(reply.data() + 188, r.dataIn.constData(), size_t(std::min(room, r.dataIn.size())));
        reply[30] = char(MFI_STAT_OK);
        return 0;
    }
    reply[30] = char(MFI_STAT_INVALID_CMD);
    return 0;
}

DWORD miniport(const DeviceHandle &h, const QByteArray &in, unsigned char *out, DWORD outLength,
               DWORD *returned)
{
    if (in.size() < int(sizeof(SRB_IO_CONTROL)) || outLength < sizeof(SRB_IO_CONTROL))
        return ERROR_INVALID_PARAMETER;
    if (qFromLittleEndian<quint32>(in.constData()) != sizeof(SRB_IO_CONTROL))
        return ERROR_REVISION_MISMATCH;
    // The header's Length counts what follows the 28 header bytes, so a Length of 512 makes a
    // total of 540. The larger of the two buffers has to hold that much, as some callers send a
    // short request and expect a long answer.
    const quint64 total = quint64(sizeof(SRB_IO_CONTROL)) + qFromLittleEndian<quint32>(in.constData() + 24);
    if (total > std::max<quint64>(quint64(in.size()), outLength))
        return ERROR_INVALID_PARAMETER;
    // The reply takes the announced total but never exceeds the output buffer. For a 60-byte input
    // with a total and output of 540, it is the 60 input bytes followed by 480 zeros.
    QByteArray reply = in.left(int(std::min<quint64>(total, outLength)));
    if (reply.size() < int(std::min<quint64>(total, outLength)))
        reply.append(QByteArray(int(std::min<quint64>(total, outLength)) - reply.size(), '\0'));
    // The request as the miniport sees it: the caller's input, zero-filled
    // up to the length the header announces.
    QByteArray request = in;
    if (quint64(request.size()) < total)
        request.append(QByteArray(int(total) - request.size(), '\0'));
    // The port's configured error replaces the answer to CSMI requests alone; other signatures on
    // the same port continue to their handlers.
    if (h.port.csmi && h.port.csmiInfo.error && isCsmiRequest(request))
        return h.port.csmiInfo.error;
    DWORD err;
    if (signatureIs(request, "SCSIDISK"))
        err = scsiDiskMiniport(h, request, reply);
    else if (signatureIs(request, "CMD_IDE "))
        err = siliconImageMiniport(h, request, reply);
    else if (signatureIs(request, "NvmeMini"))
        err = nvmeMiniport(h, request, reply);
    else if (signatureIs(request, "IntelNvm"))
        err = intelRstMiniport(h, request, reply);
    else if (isCsmiRequest(request))
        err = csmiMiniport(h, request, reply);
    else if (signatureIs(request, "LSILOGIC"))
        err = megaRaidMiniport(h, request, reply);
    else
        err = ERROR_INVALID_FUNCTION;
    // On an error the prepared reply is dropped: the caller's buffer stays untouched and the byte
    // count remains 0.
    if (err)
        return err;
    return give(reply, out, outLength, returned);
}

const DriveSpec *driveAtAddress(const DeviceHandle &h, const QByteArray &in)
{
    // A short input gives no drive here, and scsiPassThrough() then rejects it for its size before
    // it considers the missing drive.
    if (in.size() < int(sizeof(SCSI_PASS_THROUGH)))
        return nullptr;
    // Path, target and LUN are bytes 3, 4 and 5 of SCSI_PASS_THROUGH. All three have to match,
    // unlike in findOnPort(), where parts can be left open.
    const int path = uint8_t(in[3]), target = uint8_t(in[4]), lun = uint8_t(in[5]);
    for (const DriveSpec &d : h.portDrives)
        if (d.scsiPort == h.port.port && d.scsiPath == path && d.scsiTarget == target &&
            d.scsiLun == lun)
            return &d;
    return nullptr;
}

DWORD volumeExtents(const DeviceHandle &h, unsigned char *out, DWORD outLength, DWORD *returned)
{
    if (outLength < sizeof(VOLUME_DISK_EXTENTS))
        return ERROR_INSUFFICIENT_BUFFER;
    const QVector<VolumeExtent> &extents = h.volume.extents;
    const DWORD needed = DWORD(offsetof(VOLUME_DISK_EXTENTS, Extents) + sizeof(DISK_EXTENT) * size_t(extents.size()));
    // The structure already contains one extent, so the reply is never shorter than it, even for a
    // volume without extents. With the usual sizes of 8 and 24 bytes, one extent gives 32 bytes
    // and two give 56.
    QByteArray reply(int(std::max<DWORD>(needed, sizeof(VOLUME_DISK_EXTENTS))), '\0');
    qToLittleEndian<quint32>(DWORD(extents.size()), reply.data());
    for (int i = 0; i < extents.size(); ++i) {
        DISK_EXTENT e{};
        e.DiskNumber = DWORD(extents[i].disk);
        e.StartingOffset.QuadPart = LONGLONG(extents[i].offset);
        e.ExtentLength.QuadPart = LONGLONG(extents[i].length);
        std::memcpy(reply.data() + offsetof(VOLUME_DISK_EXTENTS, Extents) + size_t(i) * sizeof e, &e, sizeof e);
    }
    // This error comes with data: a 32-byte buffer for two extents receives the 8 bytes that hold
    // the count of 2, and the byte count is 8.
    if (needed > outLength) {
        // The count tells the caller how much room the answer needs.
        give(reply.left(int(offsetof(VOLUME_DISK_EXTENTS, Extents))), out, outLength, returned);
        return ERROR_MORE_DATA;
    }
    return give(reply.left(int(std::max<DWORD>(needed, sizeof(VOLUME_DISK_EXTENTS)))), out, outLength, returned);
}

// The name a request goes by in the command notes and in "replyBytes".
QString requestName(const DeviceHandle &h, DWORD code, const QByteArray &in)
{
    switch (code) {
    case IOCTL_ATA_PASS_THROUGH: return QStringLiteral("ATA_PASS_THROUGH");
    case SMART_RCV_DRIVE_DATA: return QStringLiteral("SMART_RCV_DRIVE_DATA");
    case SMART_SEND_DRIVE_COMMAND: return QStringLiteral("SMART_SEND_DRIVE_COMMAND");
    case IOCTL_SCSI_PASS_THROUGH: return QStringLiteral("SCSI_PASS_THROUGH");
    case IOCTL_STORAGE_QUERY_PROPERTY: return QStringLiteral("STORAGE_QUERY");
    case IOCTL_SCSI_MINIPORT:
        // The signature can be read only from a complete header, and a miniport request has a name
        // only on a port handle, the one kind that answers it.
        if (h.kind != DeviceHandle::Port || in.size() < int(sizeof(SRB_IO_CONTROL)))
            return QString();
        if (isCsmiRequest(in))
            return QStringLiteral("CSMI");
        // Trimming removes the blank that fills up a short signature, so the result equals the
        // name used in the command notes, such as CMD_IDE.
        return QString::fromLatin1(in.mid(4, 8)).trimmed();
    default:
        return QString();
    }
}

DWORD answer(DeviceHandle &h, DWORD code, const QByteArray &in, unsigned char *out,
             DWORD outLength, DWORD *returned);

} // namespace

DWORD deviceControl(DeviceHandle &h, DWORD code, const QByteArray &in, unsigned char *out,
                    DWORD outLength, DWORD *returned)
{
    // The limit is applied after the request was carried out and lowers the reported count only;
    // the bytes are already in the buffer. If a drive's entry limits SMART_RCV_DRIVE_DATA to 512,
    // the caller gets 528 bytes but is told 512. A limit above the real size has no effect, and a
    // failed request keeps its count.
    const DWORD err = answer(h, code, in, out, outLength, returned);
    const QHash<QString, int> &limits = h.kind == DeviceHandle::Port ? h.port.replyBytes : h.drive.replyBytes;
    if (!err && !limits.isEmpty()) {
        const auto it = limits.constFind(requestName(h, code, in));
        if (it != limits.constEnd())
            *returned = std::min<DWORD>(*returned, DWORD(it.value()));
    }
    return err;
}

namespace {

// A drive whose machine entry says it cannot tell its size fails every
// request that would tell it: the geometry (also asked through a volume),
// and the length of the whole disk, as its length or as partition 0.
DWORD sizeQueryFault(const DeviceHandle &h, DWORD code)
{
    // Port handles do not come this far, as answer() deals with them earlier.
    if (!h.hasDrive || !h.drive.geometryError)
        return 0;
    switch (code) {
    case IOCTL_DISK_GET_DRIVE_GEOMETRY:
    case IOCTL_DISK_GET_DRIVE_GEOMETRY_EX:
        return h.drive.geometryError;
    case IOCTL_DISK_GET_LENGTH_INFO:
    case IOCTL_DISK_GET_PARTITION_INFO:
    case IOCTL_DISK_GET_PARTITION_INFO_EX:
        // A volume knows its length and its partition without the disk's size, so these requests
        // still work through a volume handle.
        return h.kind == DeviceHandle::Disk ? h.drive.geometryError : 0;
    default:
        return 0;
    }
}

DWORD answer(DeviceHandle &h, DWORD code, const QByteArray &in, unsigned char *out,
             DWORD outLength, DWORD *returned)
{
    *returned = 0;
    // Bits 14 and 15 of a control code state the access it requires. IOCTL_SCSI_PASS_THROUGH,
    // 0x4D004, yields 3 and so needs a handle opened for reading and writing, while a code with 0
    // there is answered on any handle.
    const DWORD needs = (code >> 14) & 3;
    if (((needs & FILE_READ_ACCESS) && !(h.access & GENERIC_READ)) ||
        ((needs & FILE_WRITE_ACCESS) && !(h.access & GENERIC_WRITE)))
        return ERROR_ACCESS_DENIED;

    // The drive's presence is tested ahead of the dispatch, so once it is gone even requests that
    // need no data from it fail the same way.
    if (const DWORD gone = driveGoneError(h))
        return gone;

    if (h.kind == DeviceHandle::Port) {
        switch (code) {
        case IOCTL_SCSI_MINIPORT:
            return miniport(h, in, out, outLength, returned);
        case IOCTL_SCSI_PASS_THROUGH:
            return scsiPassThrough(driveAtAddress(h, in), in, out, outLength, returned);
        default:
            return ERROR_INVALID_FUNCTION;
        }
    }

    // The fault is reported before the handlers look at the buffer, so a caller with too small a
    // buffer also gets the drive's error.
    if (const DWORD fault = sizeQueryFault(h, code))
        return fault;

    // These requests are answered for disks and volumes alike, and the handlers sort out the
    // differences themselves. The codes after them belong to one kind of handle only.
    switch (code) {
    case FSCTL_LOCK_VOLUME:
    case FSCTL_UNLOCK_VOLUME:
    case FSCTL_DISMOUNT_VOLUME:
        return lockRequest(h, code);
    case IOCTL_DISK_GET_DRIVE_GEOMETRY:
        return geometry(h, false, out, outLength, returned);
    case IOCTL_DISK_GET_DRIVE_GEOMETRY_EX:
        return geometry(h, true, out, outLength, returned);
    case IOCTL_DISK_GET_LENGTH_INFO:
        return lengthInfo(h, out, outLength, returned);
    case IOCTL_DISK_GET_PARTITION_INFO:
        return partitionInfo(h, false, out, outLength, returned);
    case IOCTL_DISK_GET_PARTITION_INFO_EX:
        return partitionInfo(h, true, out, outLength, returned);
    case IOCTL_STORAGE_QUERY_PROPERTY:
        return queryProperty(h, in, out, outLength, returned);
    default:
        break;
    }

    if (h.kind == DeviceHandle::Volume) {
        if (code == IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS)
            return volumeExtents(h, out, outLength, returned);
        return ERROR_INVALID_FUNCTION;
    }

    switch (code) {
    case IOCTL_DISK_GET_DRIVE_LAYOUT_EX:
        return driveLayout(h, out, outLength, returned);
    case IOCTL_DISK_DELETE_DRIVE_LAYOUT:
        return deleteDiskLayout(h);
    case IOCTL_DISK_UPDATE_PROPERTIES:
        // There is nothing to refresh, as the layout is read from the image whenever it is
        // requested.
        return 0;
    case IOCTL_DISK_IS_WRITABLE:
        return h.drive.writeProtected ? ERROR_WRITE_PROTECT : 0;
    case IOCTL_STORAGE_PREDICT_FAILURE:
        return predictFailure(h, out, outLength, returned);
    case IOCTL_SCSI_GET_ADDRESS:
        return scsiAddress(h, out, outLength, returned);
    case IOCTL_SCSI_PASS_THROUGH:
        return scsiPassThrough(&h.drive, in, out, outLength, returned);
    case IOCTL_ATA_PASS_THROUGH:
        return ataPassThrough(h, in, out, outLength, returned);
    case SMART_GET_VERSION:
    case SMART_RCV_DRIVE_DATA:
    case SMART_SEND_DRIVE_COMMAND:
        return smartIoctl(h, code, in, out, outLength, returned);
    default:
        return ERROR_INVALID_FUNCTION;
    }
}

} // namespace

namespace {
// Dismounts are this process's own: they last while the handle that asked
// stays open. Never destroyed, as handles still open at exit end after the
// statics made before them.
std::mutex &lockMutex()
{
    static std::mutex *m = new std::mutex;
    return *m;
}
} // namespace

namespace {
// Maps a volume letter to the handles that dismounted it. The addresses serve as identities and
// are not followed. The map may be touched only while lockMutex() is held, and a letter stays in
// it only as long as it has at least one owner.
QHash<QChar, QSet<const void *>> &dismountOwners()
{
    static auto *owners = new QHash<QChar, QSet<const void *>>;
    return *owners;
}
} // namespace

void markVolumeDismounted(QChar letter, const void *owner)
{
    std::lock_guard<std::mutex> lock(lockMutex());
    // A set keeps one entry per handle, so repeated dismounts through the same handle are undone
    // by a single release.
    dismountOwners()[letter].insert(owner);
}

void releaseVolumeDismounts(const void *owner)
{
    std::lock_guard<std::mutex> lock(lockMutex());
    // The owner is removed under each letter, and letters left without owners are erased, because
    // mountedVolumeRefusal() takes the mere presence of a letter as a dismount. If two handles
    // dismounted a volume, it remains dismounted until both are gone. erase() returns the next
    // position, so the loop advances in just one of the two ways.
    for (auto it = dismountOwners().begin(); it != dismountOwners().end();) {
        it->remove(owner);
        it = it->isEmpty() ? dismountOwners().erase(it) : std::next(it);
    }
}

namespace {
// A steady clock is used so that a change of the system time cannot stretch or shorten the refresh
// interval.
qint64 monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Brings the cached view up to date if the storage epoch moved or the interval has passed. It
// takes viewMutex itself and the mutex is not recursive, so callers must call it before they lock.
void refreshView(DeviceHandle &h)
{
    std::lock_guard<std::mutex> lock(h.viewMutex);
    // The epoch is taken before the machine is read. If a change arrives during the reading, the
    // stored value is already out of date and the next call reads again.
    const quint64 epoch = storageEpoch();
    const qint64 now = monotonicMs();
    if (h.viewEpoch == epoch && now - h.viewCheckedMs < kViewRefreshMs)
        return;
    h.viewEpoch = epoch;
    h.viewCheckedMs = now;
    h.viewPresent = drivePresent(h.drive);
    h.viewVolumes.clear();
    if (h.drive.number < 0)
        return;
    for (const VolumeSpec &v : allVolumes()) {
        for (const VolumeExtent &e : v.extents) {
            if (e.disk == h.drive.number) {
                h.viewVolumes.append(v);
                // One extent on this disk is enough to list the volume; without the break, a
                // volume with two extents here would be added twice.
                break;
            }
        }
    }
}
} // namespace

DWORD driveGoneError(DeviceHandle &h)
{
    if (!h.hasDrive)
        return 0;
    refreshView(h);
    std::lock_guard<std::mutex> lock(h.viewMutex);
    return h.viewPresent ? 0 : ERROR_DEVICE_NOT_CONNECTED;
}

// Checks the byte range of a write against each extent that the cached volumes have on this disk.
// The first mounted volume it touches refuses the whole write; ranges outside of them, such as the
// partition table, pass.
DWORD mountedVolumeRefusal(DeviceHandle &h, quint64 offset, quint64 count)
{
    if (!h.hasDrive || h.drive.number < 0 || count == 0)
        return 0;
    refreshView(h);
    std::lock_guard<std::mutex> viewLock(h.viewMutex);
    for (const VolumeSpec &v : h.viewVolumes) {
        for (const VolumeExtent &e : v.extents) {
            // Both ranges exclude their end. For an extent starting at 1,048,576, a write of
            // 1,048,576 bytes from offset 0 stops just before it and passes, while 1024 bytes from
            // 1,048,064 reach into it. Extents on other disks are skipped, since their offsets
            // mean nothing here.
            if (e.disk != h.drive.number || e.offset >= offset + count || offset >= e.offset + e.length)
                continue;
            // Locked here, or dismounted here while no other program holds it.
            const QString lockPath = volumeLockPath(v.letter);
            if (lockHeldHere(lockPath))
                continue;
            bool dismounted = false;
            {
                // lockMutex() is taken while viewMutex is held, so code that holds lockMutex()
                // must not go on to take a view mutex. The inner block ends it before the lock
                // file is consulted.
                std::lock_guard<std::mutex> lock(lockMutex());
                dismounted = dismountOwners().contains(v.letter);
            }
            if (!dismounted || lockHeldElsewhere(lockPath))
                return ERROR_ACCESS_DENIED;
        }
    }
    return 0;
}

DeviceHandle::~DeviceHandle()
{
    // A handle closed while locked gives the lock back, under the same choice of path as in
    // lockRequest(). The state is read without the handle's mutex, so no other thread may still be
    // using the handle at this point.
    if (locked)
        releaseLock(kind == Volume ? volumeLock : driveLock, this);
    // Drive handles set the flag too but register no letter, so there is nothing to take back for
    // them.
    if (kind == Volume && dismounted)
        releaseVolumeDismounts(this);
}

} // namespace sim
