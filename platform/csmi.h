/*
 * Defines the binary layout of the requests exchanged with a RAID driver. Each buffer starts with
 * the common I/O control header, followed by the structure that belongs to its control code; the
 * pass-through buffer adds parameters, a status and the data in that order. The driver reads these
 * bytes by position, so field order, widths and reserved gaps must not change. The static
 * assertions stop the build when a type's width or the packing moves a checked field or size.
 */
#pragma once
// The Common Storage Management Interface requests that RAID drivers answer
// through IOCTL_SCSI_MINIPORT, as the published CSMI specification lays
// them out (32-bit Windows layout).
#include "platform/ntddscsi.h"

// Seven characters and the terminating zero fill the eight-byte signature field of the header
// exactly.
#define CSMI_ALL_SIGNATURE "CSMIALL"
#define CSMI_RAID_SIGNATURE "CSMIARY"
#define CSMI_SAS_SIGNATURE "CSMISAS"

#define CC_CSMI_SAS_GET_DRIVER_INFO 1
#define CC_CSMI_SAS_GET_CNTLR_CONFIG 2
#define CC_CSMI_SAS_GET_CNTLR_STATUS 3
#define CC_CSMI_SAS_GET_RAID_INFO 10
#define CC_CSMI_SAS_GET_RAID_CONFIG 11
#define CC_CSMI_SAS_GET_PHY_INFO 20
#define CC_CSMI_SAS_STP_PASSTHRU 25

#define CSMI_SAS_STATUS_SUCCESS 0
#define CSMI_SAS_STATUS_FAILED 1
#define CSMI_SAS_STATUS_BAD_CNTL_CODE 2
#define CSMI_SAS_STATUS_INVALID_PARAMETER 3
#define CSMI_SAS_STATUS_WRITE_ATTEMPTED 4
#define CSMI_SAS_RAID_SET_OUT_OF_RANGE 1000
#define CSMI_SAS_PHY_DOES_NOT_EXIST 2000
#define CSMI_SAS_NO_DEVICE_ADDRESS 2004

// These are separate bits to be combined: a PIO read is 0x01 | 0x10 = 0x11.
#define CSMI_SAS_STP_READ 0x00000001
#define CSMI_SAS_STP_WRITE 0x00000002
#define CSMI_SAS_STP_UNSPECIFIED 0x00000004
#define CSMI_SAS_STP_PIO 0x00000010

#define CSMI_SAS_NO_DEVICE_ATTACHED 0x00
#define CSMI_SAS_END_DEVICE 0x10
#define CSMI_SAS_PROTOCOL_SATA 0x01
#define CSMI_SAS_PROTOCOL_STP 0x04
#define CSMI_SAS_LINK_RATE_6_0_GBPS 0x0A

typedef SRB_IO_CONTROL IOCTL_HEADER;

struct CSMI_SAS_DRIVER_INFO {
    UCHAR szName[81];
    UCHAR szDescription[81];
    USHORT usMajorRevision;
    USHORT usMinorRevision;
    USHORT usBuildRevision;
    USHORT usReleaseRevision;
    USHORT usCSMIMajorRevision;
    USHORT usCSMIMinorRevision;
};
struct CSMI_SAS_DRIVER_INFO_BUFFER {
    IOCTL_HEADER IoctlHeader;
    CSMI_SAS_DRIVER_INFO Information;
};
// The content is 28 bytes of header, two texts of 81 and six 16-bit numbers: 28 + 162 + 12 = 202.
// Alignment to 4 rounds the size up to 204, while tighter packing leaves 202, so both are
// accepted.
static_assert(sizeof(CSMI_SAS_DRIVER_INFO_BUFFER) == 204 || sizeof(CSMI_SAS_DRIVER_INFO_BUFFER) == 202,
              "CSMI_SAS_DRIVER_INFO_BUFFER");
static_assert(offsetof(CSMI_SAS_DRIVER_INFO_BUFFER, Information) + sizeof(CSMI_SAS_DRIVER_INFO) == 202,
              "CSMI_SAS_DRIVER_INFO_BUFFER holds 202 bytes of content");

struct CSMI_SAS_RAID_INFO {
    ULONG uNumRaidSets;
    ULONG uMaxDrivesPerSet;
    ULONG uMaxRaidSets;
    UCHAR bMaxRaidTypes;
    UCHAR bReservedByteFields[7];
    // A pair of 32-bit words instead of one 64-bit member keeps the structure's alignment at 4.
    ULONG ulMinRaidSetBlocks[2];
    ULONG ulMaxRaidSetBlocks[2];
    ULONG uMaxPhysicalDrives;
    ULONG uMaxExtents;
    ULONG uMaxModules;
    ULONG uMaxTransformationMemory;
    ULONG uChangeCount;
    UCHAR bReserved[44];
};
struct CSMI_SAS_RAID_INFO_BUFFER {
    IOCTL_HEADER IoctlHeader;
    CSMI_SAS_RAID_INFO Information;
};
// 28 bytes of header and 100 of information.
static_assert(sizeof(CSMI_SAS_RAID_INFO_BUFFER) == 128, "CSMI_SAS_RAID_INFO_BUFFER");
static_assert(offsetof(CSMI_SAS_RAID_INFO, uMaxPhysicalDrives) == 36, "CSMI_SAS_RAID_INFO.uMaxPhysicalDrives");

struct CSMI_SAS_RAID_DRIVES {
    UCHAR bModel[40];
    UCHAR bFirmware[8];
    UCHAR bSerialNumber[40];
    UCHAR bSASAddress[8];
    UCHAR bSASLun[8];
    UCHAR bDriveStatus;
    UCHAR bDriveUsage;
    USHORT usBlockSize;
    UCHAR bDriveType;
    UCHAR bReserved[15];
    ULONG uDriveIndex;
    // One 64-bit member here could raise the alignment to 8 and move Drives in the configuration
    // below from 36 to 40.
    ULONG ulTotalUserBlocks[2];
};
static_assert(sizeof(CSMI_SAS_RAID_DRIVES) == 136, "CSMI_SAS_RAID_DRIVES");
static_assert(offsetof(CSMI_SAS_RAID_DRIVES, bSASAddress) == 88, "CSMI_SAS_RAID_DRIVES.bSASAddress");

struct CSMI_SAS_RAID_CONFIG {
    ULONG uRaidSetIndex;
    ULONG uCapacity;
    ULONG uStripeSize;
    UCHAR bRaidType;
    UCHAR bStatus;
    UCHAR bInformation;
    UCHAR bDriveCount;
    UCHAR bReserved[20];
    // Declared with one element but used as the start of a run: n drives need 28 + 36 + 136 * n
    // bytes, so four take 608. sizeof of the buffer already counts one drive.
    CSMI_SAS_RAID_DRIVES Drives[1];
};
struct CSMI_SAS_RAID_CONFIG_BUFFER {
    IOCTL_HEADER IoctlHeader;
    CSMI_SAS_RAID_CONFIG Configuration;
};
static_assert(offsetof(CSMI_SAS_RAID_CONFIG_BUFFER, Configuration) == 28, "CSMI_SAS_RAID_CONFIG_BUFFER");
static_assert(offsetof(CSMI_SAS_RAID_CONFIG, Drives) == 36, "CSMI_SAS_RAID_CONFIG.Drives");

struct CSMI_SAS_IDENTIFY {
    UCHAR bDeviceType;
    UCHAR bRestricted;
    UCHAR bInitiatorPortProtocol;
    UCHAR bTargetPortProtocol;
    UCHAR bRestricted2[8];
    UCHAR bSASAddress[8];
    UCHAR bPhyIdentifier;
    UCHAR bSignalClass;
    UCHAR bReserved[6];
};
static_assert(sizeof(CSMI_SAS_IDENTIFY) == 28, "CSMI_SAS_IDENTIFY");

struct CSMI_SAS_PHY_ENTITY {
    CSMI_SAS_IDENTIFY Identify;
    UCHAR bPortIdentifier;
    UCHAR bNegotiatedLinkRate;
    UCHAR bMinimumLinkRate;
    UCHAR bMaximumLinkRate;
    UCHAR bPhyChangeCount;
    UCHAR bAutoDiscover;
    UCHAR bPhyFeatures;
    UCHAR bReserved;
    CSMI_SAS_IDENTIFY Attached;
};
static_assert(sizeof(CSMI_SAS_PHY_ENTITY) == 64, "CSMI_SAS_PHY_ENTITY");
static_assert(offsetof(CSMI_SAS_PHY_ENTITY, bPortIdentifier) == 28, "CSMI_SAS_PHY_ENTITY.bPortIdentifier");
// Attached starts at 28 + 8 = 36, and the address lies 12 bytes into it, which gives 48; the PHY
// identifier, 20 bytes in, gives 56.
static_assert(offsetof(CSMI_SAS_PHY_ENTITY, Attached) + offsetof(CSMI_SAS_IDENTIFY, bSASAddress) == 48,
              "CSMI_SAS_PHY_ENTITY attached address");
static_assert(offsetof(CSMI_SAS_PHY_ENTITY, Attached) + offsetof(CSMI_SAS_IDENTIFY, bPhyIdentifier) == 56,
              "CSMI_SAS_PHY_ENTITY attached PHY");

struct CSMI_SAS_PHY_INFO {
    UCHAR bNumberOfPhys;
    UCHAR bReserved[3];
    // The array has a fixed 32 entries, so the structure takes 4 + 32 * 64 = 2052 bytes however
    // many bNumberOfPhys reports.
    CSMI_SAS_PHY_ENTITY Phy[32];
};
struct CSMI_SAS_PHY_INFO_BUFFER {
    IOCTL_HEADER IoctlHeader;
    CSMI_SAS_PHY_INFO Information;
};
static_assert(sizeof(CSMI_SAS_PHY_INFO) == 2052, "CSMI_SAS_PHY_INFO");
static_assert(sizeof(CSMI_SAS_PHY_INFO_BUFFER) == 2080, "CSMI_SAS_PHY_INFO_BUFFER");

struct CSMI_SAS_STP_PASSTHRU {
    UCHAR bPhyIdentifier;
    UCHAR bPortIdentifier;
    UCHAR bConnectionRate;
    UCHAR bReserved;
    UCHAR bDestinationSASAddress[8];
    UCHAR bReserved2[4];
    UCHAR bCommandFIS[20];
    ULONG uFlags;
    ULONG uDataLength;
};
static_assert(sizeof(CSMI_SAS_STP_PASSTHRU) == 44, "CSMI_SAS_STP_PASSTHRU");

struct CSMI_SAS_STP_PASSTHRU_STATUS {
    UCHAR bConnectionStatus;
    UCHAR bReserved[3];
    UCHAR bStatusFIS[20];
    ULONG uSCR[16];
    ULONG uDataBytes;
};
// 4 + 20 + 16 * 4 + 4 = 92.
static_assert(sizeof(CSMI_SAS_STP_PASSTHRU_STATUS) == 92, "CSMI_SAS_STP_PASSTHRU_STATUS");

struct CSMI_SAS_STP_PASSTHRU_BUFFER {
    IOCTL_HEADER IoctlHeader;
    CSMI_SAS_STP_PASSTHRU Parameters;
    CSMI_SAS_STP_PASSTHRU_STATUS Status;
    // The data starts here and runs past the declared byte. Size a request as
    // offsetof(bDataBuffer) plus the data length: 512 bytes need 164 + 512 = 676. sizeof would
    // count the declared byte and its padding as well.
    UCHAR bDataBuffer[1];
};
static_assert(offsetof(CSMI_SAS_STP_PASSTHRU_BUFFER, Parameters) == 28, "CSMI_SAS_STP_PASSTHRU_BUFFER.Parameters");
static_assert(offsetof(CSMI_SAS_STP_PASSTHRU_BUFFER, Parameters) + offsetof(CSMI_SAS_STP_PASSTHRU, bCommandFIS) == 44,
              "CSMI_SAS_STP_PASSTHRU_BUFFER command FIS");
// 28 + 44 + 92 = 164; a change in the size of any part before the data shows up here.
static_assert(offsetof(CSMI_SAS_STP_PASSTHRU_BUFFER, bDataBuffer) == 164, "CSMI_SAS_STP_PASSTHRU_BUFFER.bDataBuffer");
