/*
 * Defines the control codes, register values and byte-exact buffers for sending commands to a
 * drive through its port or miniport driver. A caller fills the header at the start of a buffer,
 * sends it with the matching code through DeviceIoControl and reads status and data back from the
 * buffer. The pass-through structures tell the driver where data lies by offset, while the
 * miniport requests share one SRB_IO_CONTROL header whose signature and inner code select the
 * driver's function. The assertions pin sizes and offsets, so a changed field stops the build
 * instead of shifting what the driver reads.
 */
#pragma once
// SCSI and ATA pass-through, the S.M.A.R.T. control requests and the SCSI
// miniport requests (SCSIDISK, Silicon Image, NVMe miniport, Intel RST,
// MegaRAID), with the request buffers the engine sends, at the 32-bit
// Windows layout. CSMI structures are in platform/csmi.h.
#include "platform/winioctl.h"

#define IOCTL_SCSI_BASE FILE_DEVICE_CONTROLLER

// CTL_CODE packs device, access, function and method: 0x40000 + 0xC000 + (0x401 << 2 = 0x1004) + 0
// = 0x4D004. The read and write access bits mean the handle must have been opened with both.
#define IOCTL_SCSI_PASS_THROUGH CTL_CODE(IOCTL_SCSI_BASE, 0x0401, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS)
#define IOCTL_SCSI_MINIPORT CTL_CODE(IOCTL_SCSI_BASE, 0x0402, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS)
#define IOCTL_SCSI_GET_INQUIRY_DATA CTL_CODE(IOCTL_SCSI_BASE, 0x0403, METHOD_BUFFERED, FILE_ANY_ACCESS)
// The direct forms carry a pointer to the data instead of an offset within the buffer, so the
// buffer structures below do not fit them.
#define IOCTL_SCSI_PASS_THROUGH_DIRECT CTL_CODE(IOCTL_SCSI_BASE, 0x0405, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS)
// Needs no access rights, so a handle opened with desired access 0 can ask for the address.
#define IOCTL_SCSI_GET_ADDRESS CTL_CODE(IOCTL_SCSI_BASE, 0x0406, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_ATA_PASS_THROUGH CTL_CODE(IOCTL_SCSI_BASE, 0x040b, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS)
#define IOCTL_ATA_PASS_THROUGH_DIRECT CTL_CODE(IOCTL_SCSI_BASE, 0x040c, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS)

static_assert(IOCTL_SCSI_PASS_THROUGH == 0x0004D004, "code");
static_assert(IOCTL_SCSI_MINIPORT == 0x0004D008, "code");
static_assert(IOCTL_SCSI_GET_ADDRESS == 0x00041018, "code");
static_assert(IOCTL_ATA_PASS_THROUGH == 0x0004D02C, "code");

// S.M.A.R.T. control requests on a physical drive.
#define SMART_GET_VERSION CTL_CODE(IOCTL_DISK_BASE, 0x0020, METHOD_BUFFERED, FILE_READ_ACCESS)
#define SMART_SEND_DRIVE_COMMAND CTL_CODE(IOCTL_DISK_BASE, 0x0021, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS)
// For commands that return a data block; SMART_SEND_DRIVE_COMMAND is for those that return status
// alone.
#define SMART_RCV_DRIVE_DATA CTL_CODE(IOCTL_DISK_BASE, 0x0022, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS)
static_assert(SMART_GET_VERSION == 0x00074080, "code");
static_assert(SMART_SEND_DRIVE_COMMAND == 0x0007C084, "code");
static_assert(SMART_RCV_DRIVE_DATA == 0x0007C088, "code");

// Control codes of the SCSIDISK miniport interface.
#define IOCTL_SCSI_MINIPORT_SMART_VERSION ((FILE_DEVICE_SCSI << 16) + 0x0500)
// These go into SRB_IO_CONTROL.ControlCode, not to DeviceIoControl, which gets
// IOCTL_SCSI_MINIPORT. With 0x1B as the device type, this one is 0x1B0000 + 0x0501 = 0x1B0501.
#define IOCTL_SCSI_MINIPORT_IDENTIFY ((FILE_DEVICE_SCSI << 16) + 0x0501)
#define IOCTL_SCSI_MINIPORT_READ_SMART_ATTRIBS ((FILE_DEVICE_SCSI << 16) + 0x0502)
#define IOCTL_SCSI_MINIPORT_READ_SMART_THRESHOLDS ((FILE_DEVICE_SCSI << 16) + 0x0503)
#define IOCTL_SCSI_MINIPORT_ENABLE_SMART ((FILE_DEVICE_SCSI << 16) + 0x0504)
#define IOCTL_SCSI_MINIPORT_DISABLE_SMART ((FILE_DEVICE_SCSI << 16) + 0x0505)
#define IOCTL_SCSI_MINIPORT_RETURN_STATUS ((FILE_DEVICE_SCSI << 16) + 0x0506)
static_assert(IOCTL_SCSI_MINIPORT_IDENTIFY == 0x001B0501, "code");
static_assert(IOCTL_SCSI_MINIPORT_DISABLE_SMART == 0x001B0505, "code");

// Vendor miniport control codes.
#define IOCTL_SILICON_IMAGE_IDENTIFY 0x00042008u
#define NVME_PASS_THROUGH_SRB_IO_CODE 0xE0002000u
#define INTEL_RST_NVME_PASS_THROUGH_CODE 0xF0002808u

// ATA task-file values of the S.M.A.R.T. feature set.
#define ID_CMD 0xEC
// One command covers the whole feature set; the value in the features register, 0xD0 to 0xDA here,
// picks the operation.
#define SMART_CMD 0xB0
#define READ_ATTRIBUTES 0xD0
#define READ_THRESHOLDS 0xD1
// The sector count register tells the two apart: 0 turns autosave off, 0xF1 turns it on.
#define ENABLE_DISABLE_AUTOSAVE 0xD2
#define SAVE_ATTRIBUTE_VALUES 0xD3
#define EXECUTE_OFFLINE_DIAGS 0xD4
#define SMART_READ_LOG 0xD5
#define ENABLE_SMART 0xD8
#define DISABLE_SMART 0xD9
// Returns no data block. The drive answers in the cylinder registers: 0x4F and 0xC2 left as sent
// mean no threshold was exceeded, 0xF4 and 0x2C mean one was.
#define RETURN_SMART_STATUS 0xDA
// The drive rejects a SMART command unless both cylinder registers hold this pair.
#define SMART_CYL_LOW 0x4F
#define SMART_CYL_HI 0xC2

// Driver status errors of SENDCMDOUTPARAMS.
#define SMART_NO_ERROR 0
// The drive itself reported the error; bIDEError then holds its error register.
#define SMART_IDE_ERROR 1
#define SMART_INVALID_FLAG 2
#define SMART_INVALID_COMMAND 3
#define SMART_INVALID_BUFFER 4
#define SMART_INVALID_DRIVE 5
#define SMART_INVALID_IOCTL 6
#define SMART_ERROR_NO_MEM 7
#define SMART_INVALID_REGISTER 8
#define SMART_NOT_SUPPORTED 9
#define SMART_NO_IDE_DEVICE 10

// ---- SCSI address ----
struct SCSI_ADDRESS {
    ULONG Length;
    // The N of the "\\.\ScsiN:" name, which leads from a physical drive to its port.
    UCHAR PortNumber;
    UCHAR PathId;
    UCHAR TargetId;
    UCHAR Lun;
};
typedef SCSI_ADDRESS *PSCSI_ADDRESS;
static_assert(sizeof(SCSI_ADDRESS) == 8, "SCSI_ADDRESS");

// ---- SCSI pass-through ----
#define SCSI_IOCTL_DATA_OUT 0
// Directions are seen from the host: "in" is a read from the device.
#define SCSI_IOCTL_DATA_IN 1
#define SCSI_IOCTL_DATA_UNSPECIFIED 2

struct SCSI_PASS_THROUGH {
    // Size of this structure alone, 44, not of the buffer around it.
    USHORT Length;
    // Filled in on return. The control call can succeed while the device refused the command, so
    // both results need checking.
    UCHAR ScsiStatus;
    UCHAR PathId;
    UCHAR TargetId;
    UCHAR Lun;
    // Number of bytes of Cdb in use, at most 16.
    UCHAR CdbLength;
    UCHAR SenseInfoLength;
    // Nine bytes end here; three bytes of padding bring the next field to offset 12.
    UCHAR DataIn;
    ULONG DataTransferLength;
    // In seconds.
    ULONG TimeOutValue;
    // Counted from the start of this structure. Declared as ULONG so that a 64-bit build keeps
    // four bytes here and the total of 44.
    ULONG DataBufferOffset; // ULONG_PTR on the 32-bit system
    ULONG SenseInfoOffset;
    UCHAR Cdb[16];
};
typedef SCSI_PASS_THROUGH *PSCSI_PASS_THROUGH;
static_assert(sizeof(SCSI_PASS_THROUGH) == 44, "SCSI_PASS_THROUGH");
static_assert(offsetof(SCSI_PASS_THROUGH, DataIn) == 8, "SCSI_PASS_THROUGH.DataIn");
static_assert(offsetof(SCSI_PASS_THROUGH, DataTransferLength) == 12, "SCSI_PASS_THROUGH.DataTransferLength");
static_assert(offsetof(SCSI_PASS_THROUGH, DataBufferOffset) == 20, "SCSI_PASS_THROUGH.DataBufferOffset");
static_assert(offsetof(SCSI_PASS_THROUGH, Cdb) == 28, "SCSI_PASS_THROUGH.Cdb");

// The pass-through with a 4-byte filler, a 32-byte sense area and the data
// area behind it (4,176 bytes): USB bridges, ASMedia and Realtek.
struct ScsiPassThroughWithBuffers {
    SCSI_PASS_THROUGH Spt;
    // Moves the sense area from 44 to 48; 48 + 32 puts the data at 80. Offsets should be taken
    // with offsetof, because the compact form has 44 and 68 instead.
    ULONG Filler;
    UCHAR SenseBuf[32];
    UCHAR DataBuf[4096];
};
static_assert(sizeof(ScsiPassThroughWithBuffers) == 4176, "ScsiPassThroughWithBuffers");
static_assert(offsetof(ScsiPassThroughWithBuffers, SenseBuf) == 48, "ScsiPassThroughWithBuffers.SenseBuf");
static_assert(offsetof(ScsiPassThroughWithBuffers, DataBuf) == 80, "ScsiPassThroughWithBuffers.DataBuf");

// The compact form (4,164 bytes): Samsung and JMicron NVMe.
struct ScsiPassThroughWithBuffers24 {
    SCSI_PASS_THROUGH Spt;
    // Follows the header directly: 44 + 24 = 68 for the data, and 68 + 4096 = 4164.
    UCHAR SenseBuf[24];
    UCHAR DataBuf[4096];
};
static_assert(sizeof(ScsiPassThroughWithBuffers24) == 4164, "ScsiPassThroughWithBuffers24");
static_assert(offsetof(ScsiPassThroughWithBuffers24, DataBuf) == 68, "ScsiPassThroughWithBuffers24.DataBuf");

// ---- ATA pass-through ----
#define ATA_FLAGS_DRDY_REQUIRED 0x01
#define ATA_FLAGS_DATA_IN 0x02
#define ATA_FLAGS_DATA_OUT 0x04
// Makes PreviousTaskFile count; it carries the high-order register bytes of a 48-bit command.
#define ATA_FLAGS_48BIT_COMMAND 0x08
#define ATA_FLAGS_USE_DMA 0x10
#define ATA_FLAGS_NO_MULTIPLE 0x20

struct ATA_PASS_THROUGH_EX {
    // Size of this structure alone, 40, without filler and data.
    USHORT Length;
    USHORT AtaFlags;
    UCHAR PathId;
    UCHAR TargetId;
    UCHAR Lun;
    UCHAR ReservedAsUchar;
    ULONG DataTransferLength;
    ULONG TimeOutValue;
    ULONG ReservedAsUlong;
    ULONG DataBufferOffset; // ULONG_PTR on the 32-bit system
    UCHAR PreviousTaskFile[8];
    // Register order is features, count, three LBA bytes, device, command, reserved. On return
    // element 0 holds the error register and element 6 the status.
    UCHAR CurrentTaskFile[8];
};
typedef ATA_PASS_THROUGH_EX *PATA_PASS_THROUGH_EX;
static_assert(sizeof(ATA_PASS_THROUGH_EX) == 40, "ATA_PASS_THROUGH_EX");
static_assert(offsetof(ATA_PASS_THROUGH_EX, DataTransferLength) == 8, "ATA_PASS_THROUGH_EX.DataTransferLength");
static_assert(offsetof(ATA_PASS_THROUGH_EX, DataBufferOffset) == 20, "ATA_PASS_THROUGH_EX.DataBufferOffset");
static_assert(offsetof(ATA_PASS_THROUGH_EX, CurrentTaskFile) == 32, "ATA_PASS_THROUGH_EX.CurrentTaskFile");

// The 556-byte buffer: header, filler, 512 data bytes at offset 44.
struct AtaPassThroughWithBuffer {
    ATA_PASS_THROUGH_EX Apt;
    // 40 + 4 places the data at 44, the value DataBufferOffset needs for this buffer.
    ULONG Filler;
    UCHAR Data[512];
};
static_assert(sizeof(AtaPassThroughWithBuffer) == 556, "AtaPassThroughWithBuffer");
static_assert(offsetof(AtaPassThroughWithBuffer, Data) == 44, "AtaPassThroughWithBuffer.Data");

// ---- S.M.A.R.T. control requests (byte-packed, as the system declares them) ----
#pragma pack(push, 1)
struct IDEREGS {
    BYTE bFeaturesReg;
    BYTE bSectorCountReg;
    BYTE bSectorNumberReg;
    BYTE bCylLowReg;
    BYTE bCylHighReg;
    BYTE bDriveHeadReg;
    BYTE bCommandReg;
    BYTE bReserved;
};
typedef IDEREGS *PIDEREGS;

struct SENDCMDINPARAMS {
    // Size of the data area bBuffer, not of the structure.
    DWORD cBufferSize;
    IDEREGS irDriveRegs;
    BYTE bDriveNumber;
    BYTE bReserved[3];
    DWORD dwReserved[4];
    // First byte of a data area of variable length, so sizeof includes one data byte: 32 + 1 = 33.
    // Without byte packing the size would round up to 36.
    BYTE bBuffer[1];
};
typedef SENDCMDINPARAMS *PSENDCMDINPARAMS;

struct DRIVERSTATUS {
    BYTE bDriverError;
    BYTE bIDEError;
    BYTE bReserved[2];
    DWORD dwReserved[2];
};

struct SENDCMDOUTPARAMS {
    DWORD cBufferSize;
    DRIVERSTATUS DriverStatus;
    // Data begins at 4 + 12 = 16. A buffer for 512 data bytes needs 16 + 512; sizeof plus 512
    // gives one byte more.
    BYTE bBuffer[1];
};
typedef SENDCMDOUTPARAMS *PSENDCMDOUTPARAMS;

struct GETVERSIONINPARAMS {
    BYTE bVersion;
    BYTE bRevision;
    BYTE bReserved;
    BYTE bIDEDeviceMap;
    DWORD fCapabilities;
    DWORD dwReserved[4];
};
#pragma pack(pop)
static_assert(sizeof(IDEREGS) == 8, "IDEREGS");
static_assert(sizeof(SENDCMDINPARAMS) == 33, "SENDCMDINPARAMS");
static_assert(offsetof(SENDCMDINPARAMS, bDriveNumber) == 12, "SENDCMDINPARAMS.bDriveNumber");
static_assert(sizeof(DRIVERSTATUS) == 12, "DRIVERSTATUS");
static_assert(sizeof(SENDCMDOUTPARAMS) == 17, "SENDCMDOUTPARAMS");
static_assert(offsetof(SENDCMDOUTPARAMS, bBuffer) == 16, "SENDCMDOUTPARAMS.bBuffer");
static_assert(sizeof(GETVERSIONINPARAMS) == 24, "GETVERSIONINPARAMS");

// Bits of fCapabilities: 5 means the ATA identify and SMART commands are both accepted.
#define CAP_ATA_ID_CMD 1
#define CAP_ATAPI_ID_CMD 2
#define CAP_SMART_CMD 4

// ---- SCSI miniport ----
struct SRB_IO_CONTROL {
    // Size of this header, 28; the driver finds the request body behind it.
    ULONG HeaderLength;
    // Exactly eight characters with no terminating null: "SCSIDISK" and "LSILOGIC" fill it, so a
    // string copy would write its null into Timeout.
    UCHAR Signature[8];
    ULONG Timeout;
    ULONG ControlCode;
    // Set by the miniport and separate from the result of DeviceIoControl, so a successful call
    // can still carry an error here.
    ULONG ReturnCode;
    // Counts the bytes after the header; the header's 28 are not included.
    ULONG Length;
};
typedef SRB_IO_CONTROL *PSRB_IO_CONTROL;
static_assert(sizeof(SRB_IO_CONTROL) == 28, "SRB_IO_CONTROL");
static_assert(offsetof(SRB_IO_CONTROL, ControlCode) == 16, "SRB_IO_CONTROL.ControlCode");

// SCSIDISK requests: the header, then SENDCMDINPARAMS going in and
// SENDCMDOUTPARAMS (data at offset 44) coming back in the same bytes;
// 557 bytes in all.
#pragma pack(push, 1)
struct ScsiDiskMiniportRequest {
    SRB_IO_CONTROL Header;
    SENDCMDOUTPARAMS Out;
    // The reply starts one byte earlier, at Out.bBuffer: 28 + 16 = 44, while Data starts at 45. A
    // 512-byte block has to be read from Out.bBuffer and runs on into this array.
    BYTE Data[512];
    // The input view shares the reply's bytes and, at 33 bytes, reaches past Out into Data. A
    // reply therefore overwrites the request, and the input fields must be filled again before the
    // buffer is reused.
    SENDCMDINPARAMS *in() { return reinterpret_cast<SENDCMDINPARAMS *>(&Out); }
};
#pragma pack(pop)
static_assert(sizeof(ScsiDiskMiniportRequest) == 557, "ScsiDiskMiniportRequest");
static_assert(offsetof(ScsiDiskMiniportRequest, Out) + offsetof(SENDCMDOUTPARAMS, bBuffer) == 44,
              "ScsiDiskMiniportRequest data");

// Silicon Image identify: header, bus number, a 16-bit one, 20 zero bytes,
// then the 512-byte identify block at offset 52; 564 bytes in all.
struct SiliconImageIdentifyRequest {
    SRB_IO_CONTROL Header;
    USHORT PortBus;
    USHORT Target;
    // 28 + 2 + 2 + 20 = 52, the offset of the identify block.
    BYTE Reserved[20];
    BYTE Identify[512];
};
static_assert(sizeof(SiliconImageIdentifyRequest) == 564, "SiliconImageIdentifyRequest");
static_assert(offsetof(SiliconImageIdentifyRequest, Identify) == 52, "SiliconImageIdentifyRequest.Identify");

// Values for NvmeMiniPassThrough.Direction: 2 for commands that read from the drive, such as
// identify and log pages.
#define NVME_FROM_DEV_TO_HOST 2
#define NVME_TO_DEV_FROM_HOST 1

// The NVMe miniport request on the drive's SCSI port (4,248 bytes).
struct NvmeMiniPassThrough {
    SRB_IO_CONTROL SrbIoCtrl;
    // 24 bytes that bring the command to 28 + 24 = 52.
    ULONG VendorSpecific[6];
    // The 64-byte NVMe submission entry: the opcode is the low byte of element 0, the namespace is
    // element 1, and command-specific values start at element 10.
    ULONG NVMeCmd[16];
    // The 16-byte completion entry; the NVMe status is in the upper half of the last element,
    // above the phase bit.
    ULONG CplEntry[4];
    ULONG Direction;
    // Queue 0 is the admin queue, which takes identify and log page commands.
    ULONG QueueId;
    ULONG DataBufferLen;
    ULONG MetaDataLen;
    ULONG ReturnBufferLen;
    UCHAR DataBuffer[4096];
};
static_assert(sizeof(NvmeMiniPassThrough) == 4248, "NvmeMiniPassThrough");
static_assert(offsetof(NvmeMiniPassThrough, NVMeCmd) == 52, "NvmeMiniPassThrough.NVMeCmd");
static_assert(offsetof(NvmeMiniPassThrough, CplEntry) == 116, "NvmeMiniPassThrough.CplEntry");
static_assert(offsetof(NvmeMiniPassThrough, Direction) == 132, "NvmeMiniPassThrough.Direction");
static_assert(offsetof(NvmeMiniPassThrough, DataBuffer) == 152, "NvmeMiniPassThrough.DataBuffer");

// The Intel RST NVMe request on "\\.\ScsiN:" (4,260 bytes).
struct IntelRstNvmePassThrough {
    SRB_IO_CONTROL Header;
    UCHAR Version;
    UCHAR PathId;
    // Rounds the two bytes before it up to four, so the command starts at 28 + 4 = 32.
    UCHAR Reserved0[2];
    ULONG Command[16];
    ULONG Status;
    ULONG Reserved1[4];
    ULONG DataOffset;
    ULONG DataLength;
    // DataLength ends at 124; 40 more bytes bring the data to 164.
    UCHAR Reserved2[40];
    UCHAR Data[4096];
};
static_assert(sizeof(IntelRstNvmePassThrough) == 4260, "IntelRstNvmePassThrough");
static_assert(offsetof(IntelRstNvmePassThrough, Command) == 32, "IntelRstNvmePassThrough.Command");
static_assert(offsetof(IntelRstNvmePassThrough, Status) == 96, "IntelRstNvmePassThrough.Status");
static_assert(offsetof(IntelRstNvmePassThrough, DataOffset) == 116, "IntelRstNvmePassThrough.DataOffset");
static_assert(offsetof(IntelRstNvmePassThrough, Data) == 164, "IntelRstNvmePassThrough.Data");

// MegaRAID firmware frames behind the "LSILOGIC" header (4,284 bytes).
#define MFI_CMD_DCMD 0x05
// Carries a SCSI command block to one physical drive, whereas MFI_CMD_DCMD sends the controller an
// operation named by Opcode.
#define MFI_CMD_PD_SCSI_IO 0x04
#define MFI_FRAME_DIR_READ 0x0010
#define MFI_DCMD_PD_GET_LIST 0x02010000u
#define MFI_STAT_OK 0x00
#define MFI_STAT_INVALID_CMD 0x01
#define MFI_STAT_DEVICE_NOT_FOUND 0x0C

struct MegaRaidPassThroughRequest {
    SRB_IO_CONTROL Header;
    // The firmware frame starts here at offset 28, so CommandStatus is byte 2 of the frame and
    // byte 30 of the buffer.
    UCHAR Command;
    UCHAR SenseLength;
    // The firmware's own result, separate from ScsiStatus next to it and from the header's
    // ReturnCode.
    UCHAR CommandStatus;
    UCHAR ScsiStatus;
    UCHAR TargetId;
    UCHAR Lun;
    UCHAR CdbLength;
    UCHAR SgCount;
    ULONG Context;
    ULONG Pad0;
    USHORT Flags;
    USHORT Timeout;
    ULONG DataTransferLength;
    ULONG SenseBufferLow;
    ULONG SenseBufferHigh;
    UCHAR Cdb[16];
    // Fills the space from 76 to 188, so the frame proper is 160 bytes and the data follows it.
    UCHAR Sgl[112];
    UCHAR Data[4096];
};
static_assert(sizeof(MegaRaidPassThroughRequest) == 4284, "MegaRaidPassThroughRequest");
static_assert(offsetof(MegaRaidPassThroughRequest, CommandStatus) == 30, "MegaRaidPassThroughRequest.CommandStatus");
static_assert(offsetof(MegaRaidPassThroughRequest, TargetId) == 32, "MegaRaidPassThroughRequest.TargetId");
static_assert(offsetof(MegaRaidPassThroughRequest, Flags) == 44, "MegaRaidPassThroughRequest.Flags");
static_assert(offsetof(MegaRaidPassThroughRequest, DataTransferLength) == 48, "MegaRaidPassThroughRequest.DataTransferLength");
static_assert(offsetof(MegaRaidPassThroughRequest, Cdb) == 60, "MegaRaidPassThroughRequest.Cdb");
static_assert(offsetof(MegaRaidPassThroughRequest, Data) == 188, "MegaRaidPassThroughRequest.Data");

// The direct-command frame used for the physical-drive list.
struct MegaRaidDcmdRequest {
    SRB_IO_CONTROL Header;
    UCHAR Command;
    UCHAR Reserved0;
    UCHAR CommandStatus;
    UCHAR Reserved1[4];
    // Same byte, offset 35, as SgCount in the pass-through frame; Reserved1 covers the SCSI fields
    // in between.
    UCHAR SgeCount;
    ULONG Context;
    ULONG Pad0;
    USHORT Flags;
    USHORT Timeout;
    ULONG DataTransferLength;
    ULONG Opcode;
    UCHAR Mbox[12];
    // Opcode and Mbox end at 68, and 68 + 120 = 188, so both frame types keep their data at the
    // same offset.
    UCHAR Sgl[120];
    UCHAR Data[4096];
};
static_assert(sizeof(MegaRaidDcmdRequest) == 4284, "MegaRaidDcmdRequest");
static_assert(offsetof(MegaRaidDcmdRequest, DataTransferLength) == 48, "MegaRaidDcmdRequest.DataTransferLength");
static_assert(offsetof(MegaRaidDcmdRequest, Opcode) == 52, "MegaRaidDcmdRequest.Opcode");
static_assert(offsetof(MegaRaidDcmdRequest, Data) == 188, "MegaRaidDcmdRequest.Data");

// One entry of the MegaRAID physical-drive list (after a 32-bit size and a
// 32-bit count).
struct MegaRaidPdAddress {
    // The list header takes 8 bytes, so entry i starts at 8 + 24 * i in the data; the third one is
    // at 56.
    USHORT DeviceId;
    USHORT EnclDeviceId;
    UCHAR EnclIndex;
    UCHAR SlotNumber;
    // The SCSI peripheral type: 0 is a disk, and other values such as 13 for an enclosure also
    // appear in the list.
    UCHAR ScsiDevType;
    UCHAR ConnectPortBitmap;
    ULONG SasAddr[4];
};
static_assert(sizeof(MegaRaidPdAddress) == 24, "MegaRaidPdAddress");
static_assert(offsetof(MegaRaidPdAddress, ScsiDevType) == 6, "MegaRaidPdAddress.ScsiDevType");
