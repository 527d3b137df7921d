/*
 * Supplies what a device control call needs: the request code, the input structure and the shape
 * of the reply. CTL_CODE builds the codes at compile time, and assertions pin many of them to
 * their known values. Replies of varying length end in a one-element array or carry offsets, so a
 * caller allocates more than sizeof and uses the returned count, size or offset to walk the
 * buffer. Storage property queries share one code and are told apart by the ids inside the query.
 */
#pragma once
// Disk, volume and storage control requests: codes and the structures they
// carry, at the layout of the 32-bit Windows the program was written for
// (pointer-sized fields are 4 bytes). Sizes and the offsets callers rely on
// are checked below each structure.
#include "platform/win32.h"
#include <cstddef>

// Packs device type from bit 16, access in bits 14-15, function in bits 2-13 and method in bits
// 0-1. For IOCTL_DISK_DELETE_DRIVE_LAYOUT this is 0x70000 | 0xC000 | (0x40 << 2 = 0x100), giving
// 0x7C100. Arguments are not masked, so a function above 0xFFF would run into the access bits.
#define CTL_CODE(DeviceType, Function, Method, Access)                                      \
    ((static_cast<DWORD>(DeviceType) << 16) | (static_cast<DWORD>(Access) << 14) |          \
     (static_cast<DWORD>(Function) << 2) | static_cast<DWORD>(Method))
// Undoes the top field of CTL_CODE: 0x002D1400 gives 0x2D, the storage base.
#define DEVICE_TYPE_FROM_CTL_CODE(code) ((static_cast<DWORD>(code) & 0xffff0000u) >> 16)

// The requests defined below all use METHOD_BUFFERED, where the system copies input and output
// through one buffer of its own.
#define METHOD_BUFFERED 0
#define METHOD_IN_DIRECT 1
#define METHOD_OUT_DIRECT 2
#define METHOD_NEITHER 3

// The access a handle must have been opened with. A handle opened without read access can ask for
// the geometry but not for IOCTL_DISK_GET_LENGTH_INFO.
#define FILE_ANY_ACCESS 0
#define FILE_READ_ACCESS 0x0001
#define FILE_WRITE_ACCESS 0x0002

#define FILE_DEVICE_CONTROLLER 0x00000004
#define FILE_DEVICE_DISK 0x00000007
#define FILE_DEVICE_FILE_SYSTEM 0x00000009
#define FILE_DEVICE_MASS_STORAGE 0x0000002d
#define FILE_DEVICE_SCSI 0x0000001b

#define IOCTL_DISK_BASE FILE_DEVICE_DISK
#define IOCTL_STORAGE_BASE FILE_DEVICE_MASS_STORAGE
#define IOCTL_VOLUME_BASE 0x00000056

// ---- disk requests ----
#define IOCTL_DISK_GET_DRIVE_GEOMETRY CTL_CODE(IOCTL_DISK_BASE, 0x0000, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_DISK_GET_PARTITION_INFO CTL_CODE(IOCTL_DISK_BASE, 0x0001, METHOD_BUFFERED, FILE_READ_ACCESS)
#define IOCTL_DISK_IS_WRITABLE CTL_CODE(IOCTL_DISK_BASE, 0x0009, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_DISK_GET_PARTITION_INFO_EX CTL_CODE(IOCTL_DISK_BASE, 0x0012, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_DISK_GET_DRIVE_LAYOUT_EX CTL_CODE(IOCTL_DISK_BASE, 0x0014, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_DISK_GET_LENGTH_INFO CTL_CODE(IOCTL_DISK_BASE, 0x0017, METHOD_BUFFERED, FILE_READ_ACCESS)
#define IOCTL_DISK_GET_DRIVE_GEOMETRY_EX CTL_CODE(IOCTL_DISK_BASE, 0x0028, METHOD_BUFFERED, FILE_ANY_ACCESS)
// Destroys the disk's partition table, and needs a handle open for both reading and writing.
#define IOCTL_DISK_DELETE_DRIVE_LAYOUT CTL_CODE(IOCTL_DISK_BASE, 0x0040, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS)
// Makes the system drop its cached partition table and read the disk again, so it belongs after a
// change to the layout.
#define IOCTL_DISK_UPDATE_PROPERTIES CTL_CODE(IOCTL_DISK_BASE, 0x0050, METHOD_BUFFERED, FILE_ANY_ACCESS)

// ---- storage requests ----
#define IOCTL_STORAGE_PREDICT_FAILURE CTL_CODE(IOCTL_STORAGE_BASE, 0x0440, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_STORAGE_QUERY_PROPERTY CTL_CODE(IOCTL_STORAGE_BASE, 0x0500, METHOD_BUFFERED, FILE_ANY_ACCESS)

// ---- volume and file-system requests ----
#define IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS CTL_CODE(IOCTL_VOLUME_BASE, 0, METHOD_BUFFERED, FILE_ANY_ACCESS)
// The lock belongs to the handle that took it and ends when that handle closes, so keep the handle
// open for the whole protected work. It is refused while others have files open on the volume.
#define FSCTL_LOCK_VOLUME CTL_CODE(FILE_DEVICE_FILE_SYSTEM, 6, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define FSCTL_UNLOCK_VOLUME CTL_CODE(FILE_DEVICE_FILE_SYSTEM, 7, METHOD_BUFFERED, FILE_ANY_ACCESS)
// Usually sent on the handle that holds the lock; without a lock, the system can mount the volume
// again at the next access.
#define FSCTL_DISMOUNT_VOLUME CTL_CODE(FILE_DEVICE_FILE_SYSTEM, 8, METHOD_BUFFERED, FILE_ANY_ACCESS)

// A slip in CTL_CODE or in a request's numbers stops the build here instead of sending a different
// request to a disk.
static_assert(IOCTL_DISK_GET_DRIVE_GEOMETRY == 0x00070000, "code");
static_assert(IOCTL_DISK_GET_PARTITION_INFO == 0x00074004, "code");
static_assert(IOCTL_DISK_GET_DRIVE_LAYOUT_EX == 0x00070050, "code");
static_assert(IOCTL_DISK_GET_LENGTH_INFO == 0x0007405C, "code");
static_assert(IOCTL_DISK_GET_DRIVE_GEOMETRY_EX == 0x000700A0, "code");
static_assert(IOCTL_DISK_DELETE_DRIVE_LAYOUT == 0x0007C100, "code");
static_assert(IOCTL_DISK_UPDATE_PROPERTIES == 0x00070140, "code");
static_assert(IOCTL_STORAGE_PREDICT_FAILURE == 0x002D1100, "code");
static_assert(IOCTL_STORAGE_QUERY_PROPERTY == 0x002D1400, "code");
static_assert(IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS == 0x00560000, "code");
static_assert(FSCTL_LOCK_VOLUME == 0x00090018, "code");
static_assert(FSCTL_UNLOCK_VOLUME == 0x0009001C, "code");
static_assert(FSCTL_DISMOUNT_VOLUME == 0x00090020, "code");

// ---- geometry ----
// Media types (enumerators, as the system names them; only these occur).
typedef DWORD MEDIA_TYPE;
// Enumerators respect scope, which lets STORAGE_DEVICE_DESCRIPTOR have a field named
// RemovableMedia; a macro of that name would turn the field into a number.
enum : DWORD { Unknown = 0, RemovableMedia = 11, FixedMedia = 12 };

// Multiplying the four counts gives a capacity: 1000 cylinders, 255 tracks, 63 sectors and 512
// bytes make 8,225,280,000. The product can fall short of the real size, as a last partial
// cylinder is not counted.
struct DISK_GEOMETRY {
    LARGE_INTEGER Cylinders;
    MEDIA_TYPE MediaType;
    DWORD TracksPerCylinder;
    DWORD SectorsPerTrack;
    DWORD BytesPerSector;
};
typedef DISK_GEOMETRY *PDISK_GEOMETRY;
static_assert(sizeof(DISK_GEOMETRY) == 24, "DISK_GEOMETRY");
static_assert(offsetof(DISK_GEOMETRY, MediaType) == 8, "DISK_GEOMETRY.MediaType");
static_assert(offsetof(DISK_GEOMETRY, BytesPerSector) == 20, "DISK_GEOMETRY.BytesPerSector");

struct DISK_GEOMETRY_EX {
    DISK_GEOMETRY Geometry;
    // The size in bytes, to be preferred to the product of the geometry.
    LARGE_INTEGER DiskSize;
    // Start of variable data at offset 32. Alignment to 8 pads the structure from 33 to 40 bytes,
    // so sizeof is not where this data begins.
    BYTE Data[1];
};
typedef DISK_GEOMETRY_EX *PDISK_GEOMETRY_EX;
static_assert(sizeof(DISK_GEOMETRY_EX) == 40, "DISK_GEOMETRY_EX");
static_assert(offsetof(DISK_GEOMETRY_EX, DiskSize) == 24, "DISK_GEOMETRY_EX.DiskSize");

struct GET_LENGTH_INFORMATION {
    LARGE_INTEGER Length;
};
static_assert(sizeof(GET_LENGTH_INFORMATION) == 8, "GET_LENGTH_INFORMATION");

// ---- partitions and layouts ----
typedef DWORD PARTITION_STYLE;
// The style says which union member is valid in the layout and in each partition entry; with
// PARTITION_STYLE_RAW neither is.
#define PARTITION_STYLE_MBR 0
#define PARTITION_STYLE_GPT 1
#define PARTITION_STYLE_RAW 2

#define PARTITION_ENTRY_UNUSED 0x00
// Shared by NTFS and exFAT, so this type alone does not name the file system.
#define PARTITION_IFS 0x07
#define PARTITION_FAT32 0x0B
#define PARTITION_FAT32_XINT13 0x0C

// The older form, whose single type byte can describe only MBR partitions; GPT types need the GUID
// in PARTITION_INFORMATION_EX.
struct PARTITION_INFORMATION {
    LARGE_INTEGER StartingOffset;
    LARGE_INTEGER PartitionLength;
    DWORD HiddenSectors;
    DWORD PartitionNumber;
    BYTE PartitionType;
    BOOLEAN BootIndicator;
    BOOLEAN RecognizedPartition;
    BOOLEAN RewritePartition;
};
typedef PARTITION_INFORMATION *PPARTITION_INFORMATION;
static_assert(sizeof(PARTITION_INFORMATION) == 32, "PARTITION_INFORMATION");
static_assert(offsetof(PARTITION_INFORMATION, PartitionLength) == 8, "PARTITION_INFORMATION.PartitionLength");

struct PARTITION_INFORMATION_MBR {
    BYTE PartitionType;
    BOOLEAN BootIndicator;
    BOOLEAN RecognizedPartition;
    // Sits at offset 4, after one byte of padding behind the three single-byte fields.
    DWORD HiddenSectors;
    GUID PartitionId;
};
static_assert(sizeof(PARTITION_INFORMATION_MBR) == 24, "PARTITION_INFORMATION_MBR");

struct PARTITION_INFORMATION_GPT {
    GUID PartitionType;
    GUID PartitionId;
    DWORD64 Attributes;
    // 72 bytes of UTF-16. A name of 36 units fills it with no terminator, so bound each read by
    // the array size.
    WCHAR Name[36];
};
static_assert(sizeof(PARTITION_INFORMATION_GPT) == 112, "PARTITION_INFORMATION_GPT");

struct PARTITION_INFORMATION_EX {
    PARTITION_STYLE PartitionStyle;
    // Four bytes of padding come before this field, because LARGE_INTEGER is aligned to 8. A build
    // that aligned it to 4 would fail the offset check below.
    LARGE_INTEGER StartingOffset;
    LARGE_INTEGER PartitionLength;
    DWORD PartitionNumber;
    BOOLEAN RewritePartition;
    BOOLEAN IsServicePartition;
    // Check PartitionStyle before reading. The union starts at 32 and takes the size of its larger
    // member, Gpt: 32 + 112 = 144, for MBR entries as well.
    union {
        PARTITION_INFORMATION_MBR Mbr;
        PARTITION_INFORMATION_GPT Gpt;
    };
};
typedef PARTITION_INFORMATION_EX *PPARTITION_INFORMATION_EX;
static_assert(sizeof(PARTITION_INFORMATION_EX) == 144, "PARTITION_INFORMATION_EX");
static_assert(offsetof(PARTITION_INFORMATION_EX, StartingOffset) == 8, "PARTITION_INFORMATION_EX.StartingOffset");
static_assert(offsetof(PARTITION_INFORMATION_EX, Mbr) == 32, "PARTITION_INFORMATION_EX.Mbr");

struct DRIVE_LAYOUT_INFORMATION_MBR {
    DWORD Signature;
    DWORD CheckSum;
};

struct DRIVE_LAYOUT_INFORMATION_GPT {
    GUID DiskId;
    LARGE_INTEGER StartingUsableOffset;
    LARGE_INTEGER UsableLength;
    // Ends at byte 36; padding brings the structure to 40, which sets the size of the union in the
    // layout head.
    DWORD MaxPartitionCount;
};
static_assert(sizeof(DRIVE_LAYOUT_INFORMATION_GPT) == 40, "DRIVE_LAYOUT_INFORMATION_GPT");

struct DRIVE_LAYOUT_INFORMATION_EX {
    DWORD PartitionStyle;
    // On MBR disks empty table slots are counted too, so skip entries whose type is
    // PARTITION_ENTRY_UNUSED.
    DWORD PartitionCount;
    union {
        DRIVE_LAYOUT_INFORMATION_MBR Mbr;
        DRIVE_LAYOUT_INFORMATION_GPT Gpt;
    };
    // Entry i starts at 48 + 144 * i. With 26 entries the layout ends at 3792; a 27th would need
    // 3936 bytes.
    PARTITION_INFORMATION_EX PartitionEntry[1];
};
typedef DRIVE_LAYOUT_INFORMATION_EX *PDRIVE_LAYOUT_INFORMATION_EX;
// The layout head with its first entry is the 192 bytes callers copy; a
// 3840-byte buffer has room for the head and 26 entries.
static_assert(sizeof(DRIVE_LAYOUT_INFORMATION_EX) == 192, "DRIVE_LAYOUT_INFORMATION_EX");
static_assert(offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry) == 48, "DRIVE_LAYOUT_INFORMATION_EX.PartitionEntry");

// ---- volumes ----
struct DISK_EXTENT {
    // The N in \\.\PhysicalDriveN. Four bytes of padding follow it.
    DWORD DiskNumber;
    LARGE_INTEGER StartingOffset;
    LARGE_INTEGER ExtentLength;
};
static_assert(sizeof(DISK_EXTENT) == 24, "DISK_EXTENT");
static_assert(offsetof(DISK_EXTENT, ExtentLength) == 16, "DISK_EXTENT.ExtentLength");

struct VOLUME_DISK_EXTENTS {
    // Above 1 when the volume spans several extents. The reply takes 8 + 24 * n bytes, so two need
    // 56, and a buffer of sizeof gets ERROR_MORE_DATA.
    DWORD NumberOfDiskExtents;
    DISK_EXTENT Extents[1];
};
typedef VOLUME_DISK_EXTENTS *PVOLUME_DISK_EXTENTS;
static_assert(sizeof(VOLUME_DISK_EXTENTS) == 32, "VOLUME_DISK_EXTENTS");
static_assert(offsetof(VOLUME_DISK_EXTENTS, Extents) == 8, "VOLUME_DISK_EXTENTS.Extents");

// ---- storage property query ----
typedef DWORD STORAGE_PROPERTY_ID;
#define StorageDeviceProperty 0
#define StorageAdapterProperty 1
// Asks about the controller, while the device id below asks about the one drive or namespace.
#define StorageAdapterProtocolSpecificProperty 49
#define StorageDeviceProtocolSpecificProperty 50

typedef DWORD STORAGE_QUERY_TYPE;
#define PropertyStandardQuery 0
// Asks only whether the property is supported and returns no descriptor.
#define PropertyExistsQuery 1
#define PropertyMaskQuery 2

typedef DWORD STORAGE_BUS_TYPE;
// The bus is the one Windows sees: a SATA drive in a USB enclosure commonly reports BusTypeUsb.
#define BusTypeUnknown 0x00
#define BusTypeScsi 0x01
#define BusTypeAtapi 0x02
#define BusTypeAta 0x03
#define BusType1394 0x04
#define BusTypeSsa 0x05
#define BusTypeFibre 0x06
#define BusTypeUsb 0x07
#define BusTypeRAID 0x08
#define BusTypeiScsi 0x09
#define BusTypeSas 0x0A
#define BusTypeSata 0x0B
#define BusTypeSd 0x0C
#define BusTypeMmc 0x0D
#define BusTypeVirtual 0x0E
#define BusTypeFileBackedVirtual 0x0F
#define BusTypeSpaces 0x10
#define BusTypeNvme 0x11

struct STORAGE_PROPERTY_QUERY {
    STORAGE_PROPERTY_ID PropertyId;
    STORAGE_QUERY_TYPE QueryType;
    // Lies at offset 8, the place where StorageNvmeQuery puts its protocol block. Padding makes
    // sizeof 12, not 9.
    BYTE AdditionalParameters[1];
};
typedef STORAGE_PROPERTY_QUERY *PSTORAGE_PROPERTY_QUERY;
static_assert(sizeof(STORAGE_PROPERTY_QUERY) == 12, "STORAGE_PROPERTY_QUERY");

// A first query with just this buffer returns the full Size, which tells how much to allocate for
// the second.
struct STORAGE_DESCRIPTOR_HEADER {
    DWORD Version;
    DWORD Size;
};
static_assert(sizeof(STORAGE_DESCRIPTOR_HEADER) == 8, "STORAGE_DESCRIPTOR_HEADER");

struct STORAGE_DEVICE_DESCRIPTOR {
    DWORD Version;
    DWORD Size;
    BYTE DeviceType;
    BYTE DeviceTypeModifier;
    BOOLEAN RemovableMedia;
    BOOLEAN CommandQueueing;
    // The four offsets count from the start of the descriptor and lead to zero-terminated ASCII
    // text. Zero means the device gave none, so test for it before adding the offset to the base.
    DWORD VendorIdOffset;
    DWORD ProductIdOffset;
    DWORD ProductRevisionOffset;
    DWORD SerialNumberOffset;
    STORAGE_BUS_TYPE BusType;
    DWORD RawPropertiesLength;
    // Begins at offset 36, before the end of the padded 40-byte structure.
    BYTE RawDeviceProperties[1];
};
typedef STORAGE_DEVICE_DESCRIPTOR *PSTORAGE_DEVICE_DESCRIPTOR;
static_assert(sizeof(STORAGE_DEVICE_DESCRIPTOR) == 40, "STORAGE_DEVICE_DESCRIPTOR");
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductIdOffset) == 16, "STORAGE_DEVICE_DESCRIPTOR.ProductIdOffset");
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType) == 28, "STORAGE_DEVICE_DESCRIPTOR.BusType");

typedef DWORD STORAGE_PROTOCOL_TYPE;
#define ProtocolTypeUnknown 0
#define ProtocolTypeScsi 1
#define ProtocolTypeAta 2
#define ProtocolTypeNvme 3
#define ProtocolTypeSd 4

typedef DWORD STORAGE_PROTOCOL_NVME_DATA_TYPE;
#define NVMeDataTypeUnknown 0
#define NVMeDataTypeIdentify 1
#define NVMeDataTypeLogPage 2
#define NVMeDataTypeFeature 3

// The CNS values go in ProtocolDataRequestValue with NVMeDataTypeIdentify; the health page number
// goes there with NVMeDataTypeLogPage. The number 2 means nothing without the data type beside it.
#define NVME_IDENTIFY_CNS_SPECIFIC_NAMESPACE 0
#define NVME_IDENTIFY_CNS_CONTROLLER 1
#define NVME_LOG_PAGE_HEALTH_INFO 2

struct STORAGE_PROTOCOL_SPECIFIC_DATA {
    STORAGE_PROTOCOL_TYPE ProtocolType;
    DWORD DataType;
    DWORD ProtocolDataRequestValue;
    DWORD ProtocolDataRequestSubValue;
    DWORD ProtocolDataOffset; // from the start of this structure
    // The room for data on the way in, the amount returned on the way out; check it before reading
    // the data.
    DWORD ProtocolDataLength;
    DWORD FixedProtocolReturnData;
    DWORD Reserved[3];
};
static_assert(sizeof(STORAGE_PROTOCOL_SPECIFIC_DATA) == 40, "STORAGE_PROTOCOL_SPECIFIC_DATA");

// What the protocol query returns: a descriptor header, the request's
// protocol data block with the returned offset and length, then the data.
struct STORAGE_PROTOCOL_DATA_DESCRIPTOR {
    DWORD Version;
    DWORD Size;
    STORAGE_PROTOCOL_SPECIFIC_DATA ProtocolSpecificData;
};
static_assert(sizeof(STORAGE_PROTOCOL_DATA_DESCRIPTOR) == 48, "STORAGE_PROTOCOL_DATA_DESCRIPTOR");

// The 4,144-byte NVMe query the engine sends: query head, protocol block,
// then 4,096 bytes of returned data at offset 48.
struct StorageNvmeQuery {
    // The reply can land in the same buffer, where STORAGE_PROTOCOL_DATA_DESCRIPTOR puts Version
    // and Size over these two fields. Fill them in again before sending the query a second time.
    STORAGE_PROPERTY_ID PropertyId;
    STORAGE_QUERY_TYPE QueryType;
    STORAGE_PROTOCOL_SPECIFIC_DATA ProtocolSpecific;
    // The block starts at 8 and is 40 bytes long, so a ProtocolDataOffset of 40 leads here: 8 + 40
    // = 48.
    BYTE Data[4096];
};
static_assert(sizeof(StorageNvmeQuery) == 4144, "StorageNvmeQuery");
static_assert(offsetof(StorageNvmeQuery, ProtocolSpecific) == 8, "StorageNvmeQuery.ProtocolSpecific");
static_assert(offsetof(StorageNvmeQuery, Data) == 48, "StorageNvmeQuery.Data");

struct STORAGE_PREDICT_FAILURE {
    // Nonzero when the drive itself expects to fail.
    DWORD PredictFailure;
    // Windows defines no layout for these bytes; their meaning depends on the drive.
    BYTE VendorSpecific[512];
};
typedef STORAGE_PREDICT_FAILURE *PSTORAGE_PREDICT_FAILURE;
static_assert(sizeof(STORAGE_PREDICT_FAILURE) == 516, "STORAGE_PREDICT_FAILURE");
