#pragma once
// The disk discovery and S.M.A.R.T. engine object and its drive record.
//
// A CAtaSmart holds the option switches its owner sets before a scan, the
// working lists one enumeration builds, and the drive list `vars`: one
// DriveSmartInfo per registered drive. The list and the working lists are
// implicitly shared, so copying an engine (as every page does) is cheap and
// a copy that writes a record detaches from the engine it came from.
//
// The record operations below (parsing, status, vendor families, counters,
// texts) work on the raw blocks held in a record and touch no device.
#include "platform/win32.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>

// ---------------------------------------------------------------- entries

#pragma pack(push, 1)
// One 12-byte entry of the S.M.A.R.T. data block, as the drive sends it.
struct SmartAttribute {
    BYTE Id;
    WORD StatusFlags;
    BYTE CurrentValue;
    BYTE WorstValue;
    BYTE RawValue[6];
    BYTE Reserved;
};
// One 12-byte entry of the S.M.A.R.T. threshold block.
struct SmartThreshold {
    BYTE Id;
    BYTE ThresholdValue;
    BYTE Reserved[10];
};
#pragma pack(pop)
static_assert(sizeof(SmartAttribute) == 12, "SmartAttribute");
static_assert(sizeof(SmartThreshold) == 12, "SmartThreshold");

// One drive letter of the disk.
struct VolumeEntry {
    char16_t Letter = 0; // 0 in an entry without a volume
    double TotalSize = 0.0;
    double UsedSize = 0.0;
    double FreeSize = 0.0;
    INT UsedPercent = 0;
    QString FileSystem; // at most the first 10 UTF-16 units of the name
};

// A USB mass-storage device and its enclosure ids.
struct UsbDeviceMapEntry {
    QString DeviceName;
    INT UsbVendorId = 0;
    INT UsbProductId = 0;
};

// ----------------------------------------------------------- enumerations

// The transport through which a drive answered.
enum CommandType : int32_t {
    COMMAND_TYPE_UNKNOWN = 0,
    CMD_TYPE_PHYSICAL_DRIVE = 1,
    CMD_TYPE_SCSI_MINIPORT = 2,
    CMD_TYPE_SILICON_IMAGE = 3,
    CMD_TYPE_SAT = 4,
    CMD_TYPE_SUNPLUS = 5,
    CMD_TYPE_IO_DATA = 6,
    CMD_TYPE_LOGITEC = 7,
    CMD_TYPE_PROLIFIC = 8,
    CMD_TYPE_JMICRON = 9,
    CMD_TYPE_CYPRESS = 10,
    CMD_TYPE_SAT_ASM1352R = 11,
    CMD_TYPE_CSMI = 12,
    CMD_TYPE_CSMI_PHYSICAL_DRIVE = 13,
    CMD_TYPE_NVME_SAMSUNG = 15,
    CMD_TYPE_NVME_INTEL = 16,
    CMD_TYPE_NVME_STORAGE_QUERY = 17,
    CMD_TYPE_NVME_JMICRON = 18,
    CMD_TYPE_NVME_ASMEDIA = 19,
    CMD_TYPE_NVME_REALTEK = 20,
    CMD_TYPE_NVME_INTEL_RST = 21,
    CMD_TYPE_MEGARAID = 22,
};

// Two-letter codes of the transports, indexed by CommandType; the values
// without a transport hold the empty text.
extern const char *const CommandTypeCode[23];
// The code of a CommandType, empty for a value without one.
QString commandTypeCode(int commandType);

enum InterfaceType : int32_t {
    INTERFACE_TYPE_UNKNOWN = 0,
    INTERFACE_TYPE_PATA = 1,
    INTERFACE_TYPE_SATA = 2,
    INTERFACE_TYPE_USB = 3,
    INTERFACE_TYPE_IEEE1394 = 4,
    INTERFACE_TYPE_NVME = 6,
};

enum DiskStatus : int32_t {
    DISK_STATUS_UNKNOWN = 0,
    DISK_STATUS_GOOD = 1,
    DISK_STATUS_CAUTION = 2,
    DISK_STATUS_BAD = 3,
};

// The unit of a drive's raw power-on counter.
enum PowerOnUnit : int32_t {
    POWER_ON_UNIT_UNKNOWN = 0,
    POWER_ON_UNIT_HOURS = 1,
    POWER_ON_UNIT_MINUTES = 2,
    POWER_ON_UNIT_HALF_MINUTES = 3,
    POWER_ON_UNIT_SECONDS = 4,
    POWER_ON_UNIT_TEN_MINUTES = 5,
    POWER_ON_UNIT_HOURS_REBASED = 6,
};

// The class of transfer mode GetTransferMode found (0 to 12).
enum TransferModeType : int32_t {
    TRANSFER_MODE_SATA_UNNAMED = 0,
    TRANSFER_MODE_PIO = 1,
    TRANSFER_MODE_PIO_DMA = 2,
    TRANSFER_MODE_ULTRA_DMA_16 = 3,
    TRANSFER_MODE_ULTRA_DMA_25 = 4,
    TRANSFER_MODE_ULTRA_DMA_33 = 5,
    TRANSFER_MODE_ULTRA_DMA_44 = 6,
    TRANSFER_MODE_ULTRA_DMA_66 = 7,
    TRANSFER_MODE_ULTRA_DMA_100 = 8,
    TRANSFER_MODE_ULTRA_DMA_133 = 9,
    TRANSFER_MODE_SATA_150 = 10,
    TRANSFER_MODE_SATA_300 = 11,
    TRANSFER_MODE_SATA_600 = 12,
};

// The S.M.A.R.T. vendor family of a drive, held in the record's VendorId.
// A namespace-like struct, so that VendorFamily::Micron is an int.
struct VendorFamily {
    enum : int32_t {
        General = 0,
        Ssd = 1,
        Mtron = 2,
        Indilinx = 3,
        JMicron = 4,
        Intel = 5,
        Samsung = 6,
        SandForce = 7,
        Micron = 8,
        Ocz = 9,
        Seagate = 10,
        Wdc = 11,
        Plextor = 12,
        SanDisk = 13,
        OczVector = 14,
        Toshiba = 15,
        Corsair = 16,
        Kingston = 17,
        MicronMU03 = 18,
        NVMe = 19,
        Realtek = 20,
        SKhynix = 21,
        Kioxia = 22,
        Ssstc = 23,
        IntelDc = 24,
        Apacer = 25,
        SiliconMotion = 26,
        Phison = 27,
        Marvell = 28,
        Maxiotek = 29,
        Ymtc = 30,
        Scy = 31,
        Recadata = 42,
        SanDiskDell = 43,
        SanDiskHp = 44,
        SanDiskHpVenus = 45,
        SanDiskLenovo = 46,
        SanDiskLenovoHelenVenus = 47,
    };
};

// Two-letter vendor codes indexed by family value 0 to 48 (empty where a
// family has none or the value is unassigned).
extern const char *const VendorCodeTable[49];

// ----------------------------------------------------------- drive record

// One registered drive. Default construction gives zeros and empty texts;
// setInitialValues() then gives a record the values the registration starts
// from, where -1 and -1000 mean unknown.
struct DriveSmartInfo {
    BYTE IdentifyData[4096] = {};
    BYTE SmartReadData[512] = {};
    BYTE SmartReadThreshold[512] = {};
    SmartAttribute Attribute[30] = {};
    SmartThreshold Threshold[30] = {};

    BOOL IsSmartEnabled = 0;
    BOOL IsSmartCorrect = 0;
    BOOL IsThresholdCorrect = 0;
    BOOL IsRawValues8 = 0;
    BOOL IsRawValues7 = 0;
    BOOL IsThresholdBug = 0;
    BOOL IsSmartSupported = 0;
    BOOL IsLba48Supported = 0;
    BOOL IsAamSupported = 0;
    BOOL IsApmSupported = 0;
    BOOL IsAamEnabled = 0;
    BOOL IsApmEnabled = 0;
    BOOL IsNcqSupported = 0;
    BOOL IsNvCacheSupported = 0;
    BOOL IsDeviceSleepSupported = 0;
    BOOL IsPowerOnUncertain = 0;
    BOOL IsSsd = 0;
    BOOL IsTrimSupported = 0;
    BOOL IsVolatileWriteCachePresent = 0;
    BOOL IsNvme = 0;
    BOOL IsUasp = 0;

    INT PhysicalDriveId = 0;
    INT ScsiPort = 0;
    INT ScsiTargetId = 0;
    double UnallocatedSize = 0.0;
    double DiskSizeMb = 0.0;
    double UsedSize = 0.0;
    double UnusedSize = 0.0;
    INT UsedPercent = 0;
    DWORD TotalDiskSize = 0;
    ULONGLONG NumberOfSectors = 0;
    DWORD DiskSizeChs = 0;
    DWORD DiskSizeLba28 = 0;
    DWORD DiskSizeLba48 = 0;
    DWORD DiskSizeWmi = 0;
    DWORD BufferSize = 0;
    ULONGLONG NvCacheSize = 0;
    INT DetectedPowerOnUnit = 0;
    INT PowerOnUnit = 0;
    INT AttributeCount = 0;
    INT DetectedPowerOnHours = 0;
    INT PowerOnHours = 0;
    INT PowerOnRawValue = 0;
    INT PowerOnCount = 0;
    INT Temperature = 0;
    double TemperatureMultiplier = 0.0;
    INT RotationRate = 0;
    INT HostWrites = 0;
    INT HostReads = 0;
    INT GBytesErased = 0;
    INT NandWrites = 0;
    INT WearLevelingCount = 0;
    INT Life = 0;
    INT CounterModeFlags[7] = {};
    INT DiskStatus = 0;
    DWORD DriveLetterMap = 0;
    VolumeEntry Volume[26];
    INT AlarmTemperature = 0;
    INT InterfaceType = 0;
    INT CommandType = 0;
    INT VendorSubType = 0;
    INT VendorId = 0;
    INT UsbVendorId = 0;
    INT UsbProductId = 0;
    WORD ThresholdOfCaution05 = 0;
    WORD ThresholdOfCautionC5 = 0;
    WORD ThresholdOfCautionC6 = 0;
    WORD ThresholdOfCautionFF = 0;
    BYTE BusAddress[64] = {};

    QString SerialNumber;
    QString SerialNumberReverse;
    QString FirmwareRev;
    QString FirmwareRevReverse;
    QString Model;
    QString ModelReverse;
    QString ModelWmi;
    QString DriveKey;
    QString DriveLetter;
    QString MaxTransferMode;
    QString CurrentTransferMode;
    QString MajorVersion;
    QString MinorVersion;
    QString Interface;
    QString Enclosure;
    QString CommandTypeString;
    QString VendorCode;
    QString PnpDeviceId;
    QString SmartKeyName;

    // The values a registration starts every new record from: -1 for the
    // unknown counters, hours and life, -1000 for the temperature, 1.0 for
    // the temperature factor. Every other field is left as it is.
    void setInitialValues();
};

// ------------------------------------------------------------------ engine

class CAtaSmart
{
public:
    CAtaSmart();
    CAtaSmart(const CAtaSmart &other) = default;
    CAtaSmart &operator=(const CAtaSmart &other) = default;
    virtual ~CAtaSmart();

    // ---- scan ----
    // Rebuilds the drive list from nothing: finds, identifies, sorts and
    // measures every drive, with or without WMI, on the calling thread.
    void Init(bool useWmi, bool advancedDiskSearch, bool workaroundHD204UI,
              bool workaroundAdataSsd, bool hideNoSmartDisk);
    void SetAtaPassThroughSmart(int on);
    // Size, volumes and used, free and unallocated space of vars[index],
    // once its drive letters are known.
    void UpdateCapacityInfo(int index);

    // ---- S.M.A.R.T. parsing ----
    // Parses asi->SmartReadData into Attribute and the power-on, power cycle
    // and temperature fields; true when an attribute with a non-zero Id was
    // found.
    static bool FillSmartData(DriveSmartInfo *asi);
    // Lines asi->SmartReadThreshold up with the parsed attributes; true when
    // at least one threshold was placed.
    static bool FillSmartThreshold(DriveSmartInfo *asi);
    // True when both reads hold the same attribute ids in the same order.
    static bool CheckSmartAttributeCorrect(const DriveSmartInfo *asi1, const DriveSmartInfo *asi2);
    // The NVMe health log (512 bytes) as the pseudo attributes 1 to 15 in
    // attributes[0..14].
    static void FillNVMeSmartData(const BYTE *healthLog, SmartAttribute *attributes);
    // What an NVMe drive's record takes from the health log held in its
    // SmartReadData: temperature (from kelvin), life, host reads and writes
    // in GB, power cycles and hours, and the fifteen pseudo attributes.
    static void FillNVMeHealthValues(DriveSmartInfo &asi);

    // ---- health and power-on hours ----
    // DiskStatus of the record at index: 0 unknown, 1 good, 2 caution, 3 bad.
    int CheckDiskStatus(int index);
    static DWORD ConvertPowerOnValue(DWORD rawValue, int powerOnUnit);
    // The record's raw counter in hours by the unit; a record without a raw
    // counter (PowerOnRawValue -1) keeps its PowerOnHours whatever the unit.
    DWORD GetPowerOnHours(int index, int powerOnUnit) const;

    // ---- vendor families and counters ----
    static void DecideSsdVendor(DriveSmartInfo &asi);
    static void ApplyVendorCounters(DriveSmartInfo &asi);
    static bool IsSsdModelName(DriveSmartInfo &asi);
    static bool IsSsdSanDisk(DriveSmartInfo &asi);
    static bool IsSsdWdc(DriveSmartInfo &asi);
    static bool IsSsdSeagate(DriveSmartInfo &asi);
    static bool IsSsdToshiba(DriveSmartInfo &asi);
    static bool IsSsdIntel(DriveSmartInfo &asi);
    static bool IsSsdSamsung(DriveSmartInfo &asi);
    static bool IsSsdMicronMU03(DriveSmartInfo &asi);
    static bool IsSsdMicron(DriveSmartInfo &asi);
    static bool IsSsdOcz(DriveSmartInfo &asi);
    static bool IsSsdOczVector(DriveSmartInfo &asi);
    static bool IsSsdSsstc(DriveSmartInfo &asi);
    static bool IsSsdPlextor(DriveSmartInfo &asi);
    static bool IsSsdKingston(DriveSmartInfo &asi);
    static bool IsSsdSKhynix(DriveSmartInfo &asi);
    static bool IsSsdSiliconMotion(DriveSmartInfo &asi);
    static bool IsSsdMarvell(DriveSmartInfo &asi);
    static bool IsSsdMaxiotek(DriveSmartInfo &asi);
    static bool IsSsdApacer(DriveSmartInfo &asi);
    static bool IsSsdYmtc(DriveSmartInfo &asi);
    static bool IsSsdScy(DriveSmartInfo &asi);
    static bool IsSsdRecadata(DriveSmartInfo &asi);
    static bool IsSsdGeneric(DriveSmartInfo &asi);

    // ---- drive texts and keys ----
    static int GetAtaMajorVersion(WORD word80, QString &majorVersion);
    static void GetAtaMinorVersion(WORD word81, QString &minorVersion);
    static int GetTransferMode(WORD word63, WORD word76, WORD word77, WORD word88,
                               QString &currentTransferMode, QString &maxTransferMode,
                               QString &interfaceText, INT &interfaceType);
    static int DetectPowerOnUnit(const QString &model, const QString &firmware, int majorVersion,
                                 int transferModeType);
    static QString MakeDriveKey(const QString &model, const QString &serialNumber);
    // CommandTypeString of a record: the transport's code, followed for the
    // ATA pass-through and USB bridge paths by "1" (device 0xA0) or "2"
    // (device 0xB0).
    static QString MakeCommandTypeString(int commandType, BYTE target);

    // ---- identification and registration ----
    // Identifies one device over the transports its interface, USB
    // enclosure and controllers call for, and registers the first answer.
    // TRUE when a registration accepted the device.
    BOOL GetDiskInfo(INT physicalDriveId, INT scsiPort, INT scsiTargetId, INT interfaceType,
                     INT commandType, INT usbVendorId, UINT usbProductId, INT scsiBus,
                     UINT siliconImageType, BOOL flagNvidiaController, BOOL flagMarvellController,
                     QString pnpDeviceId, BOOL flagNVMe, BOOL flagUasp);
    // An ATA drive from its 512-byte IDENTIFY block; sasPhyEntity is the
    // 64-byte CSMI PHY entity of a drive behind a CSMI port, else null.
    BOOL AddDisk(INT physicalDriveId, INT scsiPort, INT scsiTargetId, BYTE target,
                 INT commandType, const BYTE *identify, const BYTE *sasPhyEntity,
                 const QString &pnpDeviceId);
    // An NVMe drive from its 4,096-byte Identify Controller block;
    // totalSizeMb is null when the caller knows no size.
    BOOL AddDiskNVMe(INT physicalDriveId, INT scsiPort, INT scsiTargetId, INT commandType,
                     const BYTE *identify, const DWORD *totalSizeMb, const QString &pnpDeviceId);
    // The drives behind one CSMI RAID port, and behind one MegaRAID
    // controller. FALSE when the port was not walked.
    BOOL AddDiskCsmi(INT scsiPort);
    BOOL AddDiskMegaRAID(INT scsiPort);

    // ---- command transport (ATA side) ----
    // Handles returned by the three openers belong to the caller.
    static HANDLE GetIoCtrlHandle(BYTE physicalDriveId);
    static HANDLE GetIoCtrlHandleScsi(INT scsiPort);
    static HANDLE GetIoCtrlHandleSi(INT scsiPort, UINT siliconImageType);
    // The four outputs are written in every case, 0 when the request failed.
    static BOOL GetScsiAddress(const QString &path, BYTE *portNumber, BYTE *pathId,
                               BYTE *targetId, BYTE *lun);
    // "\\.\SCSIn:" of the port the device reports; empty when it reports
    // none, so that no other port's drive is taken for it.
    static QString GetScsiPortPath(const QString &path);
    static void WakeUp(INT physicalDriveId);
    static BOOL SendAtaCommandPd(BYTE physicalDriveId, BYTE target, BYTE command, BYTE features,
                                 BYTE sectorCount, BYTE *data, DWORD dataSize);
    BOOL DoIdentifyDevicePd(BYTE physicalDriveId, BYTE target, BYTE *identify);
    static BOOL DoIdentifyDeviceSat(BYTE physicalDriveId, BYTE target, BYTE *identify,
                                    INT commandType);
    static BOOL ControlSmartStatusSat(BYTE physicalDriveId, BYTE target, BYTE feature,
                                      INT commandType);
    static BOOL DoIdentifyDeviceScsi(INT scsiPort, INT scsiTargetId, BYTE *identify);
    static BOOL ControlSmartStatusScsi(INT scsiPort, INT scsiTargetId, BYTE feature);
    static BOOL DoIdentifyDeviceSi(INT physicalDriveId, INT scsiPort, WORD scsiBus,
                                   UINT siliconImageType, BYTE *identify);
    // One CSMI request on an open port; returned (when given) receives the
    // byte count the driver reported.
    static BOOL CsmiIoctl(HANDLE port, UINT controlCode, void *request, DWORD requestSize,
                          DWORD *returned = nullptr);
    static BOOL SendAtaCommandCsmi(INT scsiPort, const BYTE *phyEntity, BYTE command,
                                   BYTE features, BYTE sectorCount, BYTE *data, DWORD dataSize);
    static BOOL ControlSmartStatusCsmi(INT scsiPort, const BYTE *phyEntity, BYTE feature);
    static BOOL SendPassThroughCommandMegaRAID(INT scsiPort, INT targetId, void *data,
                                               DWORD dataSize, const BYTE *cdb, BYTE cdbLength);

    // ---- command transport (NVMe) ----
    // Identify routines fill the 4,096-byte identify block; log routines
    // the first 512 bytes of the record's SmartReadData.
    static BOOL DoIdentifyDeviceNVMeStorageQuery(INT physicalDriveId, BYTE *identify);
    static BOOL DoIdentifyDeviceNVMeIntel(INT physicalDriveId, INT scsiPort, INT scsiTargetId,
                                          BYTE *identify);
    static BOOL DoIdentifyDeviceNVMeIntelRst(INT physicalDriveId, INT scsiPort, INT scsiPathId,
                                             BYTE *identify, DWORD *diskSizeMb);
    static BOOL DoIdentifyDeviceNVMeSamsung(INT physicalDriveId, INT scsiPort, INT scsiTargetId,
                                            BYTE *identify);
    static BOOL DoIdentifyDeviceNVMeJMicron(INT physicalDriveId, INT scsiPort, INT scsiTargetId,
                                            BYTE *identify);
    static BOOL DoIdentifyDeviceNVMeASMedia(INT physicalDriveId, INT scsiPort, INT scsiTargetId,
                                            BYTE *identify);
    static BOOL DoIdentifyDeviceNVMeRealtek(INT physicalDriveId, INT scsiPort, INT scsiTargetId,
                                            BYTE *identify);
    static BOOL GetSmartAttributeNVMeStorageQuery(INT physicalDriveId, INT scsiPort,
                                                  INT scsiTargetId, DriveSmartInfo *asi);
    static BOOL GetSmartAttributeNVMeIntel(INT physicalDriveId, INT scsiPort, INT scsiTargetId,
                                           DriveSmartInfo *asi);
    static BOOL GetSmartAttributeNVMeIntelRst(INT physicalDriveId, INT scsiPort, INT scsiPathId,
                                              DriveSmartInfo *asi);
    static BOOL GetSmartAttributeNVMeSamsung(INT physicalDriveId, INT scsiPort, INT scsiTargetId,
                                             DriveSmartInfo *asi);
    static BOOL GetSmartAttributeNVMeSamsungMini(INT physicalDriveId, INT scsiPort,
                                                 INT scsiTargetId, DriveSmartInfo *asi);
    static BOOL GetSmartAttributeNVMeJMicron(INT physicalDriveId, INT scsiPort, INT scsiTargetId,
                                             DriveSmartInfo *asi);
    static BOOL GetSmartAttributeNVMeASMedia(INT physicalDriveId, INT scsiPort, INT scsiTargetId,
                                             DriveSmartInfo *asi);
    static BOOL GetSmartAttributeNVMeRealtek(INT physicalDriveId, INT scsiPort, INT scsiTargetId,
                                             DriveSmartInfo *asi);

    // ---- S.M.A.R.T. and threshold reads ----
    // Each fills the record's data or threshold block over one transport
    // and returns the parser's result; FALSE when the read failed.
    BOOL GetSmartAttributePd(BYTE physicalDriveId, BYTE target, DriveSmartInfo *asi);
    BOOL GetSmartThresholdPd(BYTE physicalDriveId, BYTE target, DriveSmartInfo *asi);
    static BOOL GetSmartAttributeSat(BYTE physicalDriveId, BYTE target, DriveSmartInfo *asi);
    static BOOL GetSmartThresholdSat(BYTE physicalDriveId, BYTE target, DriveSmartInfo *asi);
    static BOOL GetSmartAttributeScsi(INT scsiPort, INT scsiTargetId, DriveSmartInfo *asi);
    static BOOL GetSmartThresholdScsi(INT scsiPort, INT scsiTargetId, DriveSmartInfo *asi);
    static BOOL GetSmartAttributeCsmi(INT scsiPort, const BYTE *phyEntity, DriveSmartInfo *asi);
    static BOOL GetSmartThresholdCsmi(INT scsiPort, const BYTE *phyEntity, DriveSmartInfo *asi);
    static BOOL GetSmartAttributeMegaRAID(INT scsiPort, INT scsiTargetId, DriveSmartInfo *asi);
    static BOOL GetSmartThresholdMegaRAID(INT scsiPort, INT scsiTargetId, DriveSmartInfo *asi);
    static BOOL GetSmartAttributeSi(BYTE physicalDriveId, DriveSmartInfo *asi);
    // Uses the COM apartment of the calling thread.
    static BOOL GetSmartAttributeWmi(DriveSmartInfo *asi);

    // ---- members ----
    INT PreviousCount = 0; // a scan sets it before use
    QVector<DriveSmartInfo> vars;
    QVector<UsbDeviceMapEntry> UsbDeviceMap;
    QString ControllerMap;
    QStringList BlackScsiControllers;
    QStringList SiliconImageControllers;
    QStringList UaspControllers;
    QVector<INT> SiliconImageTypes;

    BOOL AdvancedDiskSearch = 0;
    BOOL IsWmiConnected = 0;
    BOOL WorkaroundHD204UI = 0;
    BOOL WorkaroundAdataSsd = 0;
    BOOL FlagNvidiaController = 0;
    BOOL FlagMarvellController = 0;
    BOOL FlagUsbSat = 0;
    BOOL FlagUsbSunplus = 0;
    BOOL FlagUsbIoData = 0;
    BOOL FlagUsbLogitec = 0;
    BOOL FlagUsbProlific = 0;
    BOOL FlagUsbJMicron = 0;
    BOOL FlagUsbCypress = 0;
    BOOL FlagUsbMemory = 0;
    BOOL FlagUsbNVMeJMicron = 0;
    BOOL FlagUsbNVMeASMedia = 0;
    BOOL FlagUsbNVMeRealtek = 0;
    BOOL FlagMegaRAID = 0;
    BOOL FlagUsbASM1352R = 0;
    INT CsmiType = 0;
    BOOL AtaPassThroughAvailable = 0;
    BOOL AtaPassThroughSmart = 0;
    BOOL IsWindows10OrLater = 0;

    // The number of attribute slots a record holds.
    static constexpr int MaxAttributes = 30;
    // The most records a drive list holds.
    static constexpr int MaxDrives = 80;
};
