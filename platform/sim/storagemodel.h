#pragma once
// The machine's drives, volumes and SCSI ports as the storage layer reads
// them from machine.json. The entries are parsed once per content of the
// file and looked up when a device is opened, so a change of the file (a
// drive plugged in or pulled) is seen at the next open, and nothing on the
// I/O path touches JSON. A block kept in a file of its own is read with its
// entry: it counts as changed when machine.json does.
#include "platform/win32.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QVector>
#include <cstdint>

namespace sim {

// The ways a drive can be reached; each drive answers only those it lists.
enum class Transport : int {
    AtaPassThrough,   // IOCTL_ATA_PASS_THROUGH on the physical drive
    SmartIoctl,       // SMART_GET_VERSION / SMART_RCV_DRIVE_DATA / SMART_SEND_DRIVE_COMMAND
    PredictFailure,   // IOCTL_STORAGE_PREDICT_FAILURE
    ScsiMiniport,     // SCSIDISK miniport on its SCSI port
    SiliconImage,     // "CMD_IDE " miniport on its SCSI port
    Sat,              // SCSI/ATA translation (ATA PASS-THROUGH 12 and 16)
    Asm1352r,         // the ASM1352R variant of the 12-byte pass-through
    Sunplus,
    IoData,
    Logitec,
    Prolific,
    JMicron,
    Cypress,
    NvmeStorageQuery, // the NVMe protocol-specific storage query
    NvmeMiniport,     // "NvmeMini" on the drive's SCSI port
    IntelRst,         // "IntelNvm" on the drive's SCSI port
    SamsungNvme,      // security protocol FE on the physical drive
    JMicronNvme,
    ASMediaNvme,
    RealtekNvme,
    Count
};

const char *transportName(Transport t);

struct FaultRange {
    quint64 firstSector = 0;
    quint64 sectorCount = 1;
    DWORD error = ERROR_CRC;
    // How many transfers through one handle it fails; then they pass (a
    // fault a retry gets past). All of them by default.
    quint64 times = ~0ULL;
};

struct DriveSpec {
    int index = -1;         // position in "drives"
    int number = -1;        // N of "\\.\PhysicalDriveN"; -1 when the drive has none
    QString imagePath;      // absolute; empty: no medium data
    quint64 sectors = 0;    // 512-byte sectors
    bool nvme = false;      // speaks the NVMe command set (else ATA)
    DWORD busType = 0;      // STORAGE_BUS_TYPE
    bool removable = false;
    bool writeProtected = false;
    bool thin = false;
    double throughput = 0;  // bytes per second; 0 is no limit
    uint32_t transports = 0;
    int scsiPort = 0, scsiPath = 0, scsiTarget = 0, scsiLun = 0;
    int ataDevice = 0;      // answers the device select bit 4 equal to this
    QString model, serial, firmware;
    // The image family the drive's firmware update takes ("" takes none),
    // and how long its flash lasts, in milliseconds.
    QString firmwareFamily;
    int firmwareFlashMs = 5000;
    QByteArray inquiryVendor, inquiryProduct, inquiryRevision;
    QByteArray identify;         // ATA 512 bytes or NVMe Identify Controller 4,096
    QByteArray nvmeNamespace;    // NVMe Identify Namespace 4,096
    QByteArray smartData;        // 512
    QByteArray smartThresholds;  // 512
    QByteArray nvmeHealth;       // 512
    QVector<FaultRange> readFaults, writeFaults;
    DWORD lockError = 0;
    DWORD deleteLayoutError = 0;     // the layout deletion fails with it
    DWORD geometryError = 0;         // the size queries fail with it
    quint64 pullAtSector = ~0ULL;    // a transfer touching this sector pulls the drive
    DWORD sectorSize = 512;          // logical sector: 512 or 4096 bytes
    // Behind a CSMI RAID port.
    int csmiPort = -1, csmiPhy = -1, raidSet = -1;
    QByteArray sasAddress; // 8 bytes
    // Behind a MegaRAID controller; without pass-through the firmware
    // hands the disk's SCSI frames back untouched.
    int megaRaidPort = -1, megaRaidDeviceId = -1;
    bool megaRaidPassThrough = true;
    // Device state at power-on and the drive's own refusals.
    bool smartEnabled = true;       // S.M.A.R.T. switched on (ATA)
    bool asleep = false;            // answers nothing until its medium is read
    bool globalHealthLogOnly = false; // health log only for namespace 0xFFFFFFFF
    bool samsungNvmeLog = true;     // the Samsung driver also gives the health log
    // A driver that reports fewer bytes than it was given room for, by the
    // request's name (the names the command notes use).
    QHash<QString, int> replyBytes;

    bool has(Transport t) const { return transports & (1u << int(t)); }
    quint64 bytes() const { return sectors * 512ULL; }
    // A key that names the same drive across opens (bridge state, throttle).
    QString key() const;
};

struct VolumeExtent {
    int disk = 0;
    quint64 offset = 0, length = 0;
};

struct VolumeSpec {
    QChar letter;
    UINT driveType = 3;
    QString fileSystem, label;
    DWORD serialNumber = 0, fileSystemFlags = 0, maxComponentLength = 255;
    quint64 totalBytes = 0, freeBytes = 0, freeBytesToCaller = 0;
    QVector<VolumeExtent> extents;
    bool busy = false;
    quint64 length() const;
};

struct CsmiPortSpec {
    QByteArray driverName, description;
    USHORT revision[4] = {0, 0, 0, 0};
    USHORT csmiRevision[2] = {0, 82};
    int maxDrivesPerSet = 0, maxPhysicalDrives = 0, phyCount = 0;
    DWORD error = 0; // every CSMI request fails with this system error
};

struct PortSpec {
    int port = -1;
    QString deviceName; // a raw target such as "\Device\Scsi\SI31121"
    bool csmi = false;
    CsmiPortSpec csmiInfo;
    bool megaRaid = false;
    QHash<QString, int> replyBytes; // as for a drive
};

// Reads one drive entry. False, with a text naming the fault, when the entry
// is malformed.
bool parseDrive(const QJsonObject &entry, int index, const QString &folder, DriveSpec *out,
                QString *error);
bool parseVolume(const QJsonObject &entry, VolumeSpec *out, QString *error);
bool parsePort(const QJsonObject &entry, PortSpec *out, QString *error);

// Checks every storage entry of a machine whose files lie in folder; the
// loader calls it so that a broken entry stops the program with a clear
// message instead of leaving a half-described drive.
bool validateStorage(const QJsonObject &root, const QString &folder, QString *error);

// The file at path (after links) as the file system knows it, by device
// and inode, so that two names of one image are one medium; false when it
// does not exist.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FileIdentity &o) const { return device == o.device && inode == o.inode; }
};
bool fileIdentityOf(const QString &path, FileIdentity *out);

// Lookups in the current machine (re-read when machine.json changed).
bool findDrive(int number, DriveSpec *out);
QVector<DriveSpec> allDrives();
bool findVolume(QChar letter, VolumeSpec *out);
QVector<VolumeSpec> allVolumes();
// A SCSI port exists when a port entry or any drive names it.
bool findPort(int port, PortSpec *out, QVector<DriveSpec> *drives);
bool findPortByDeviceName(const QString &rawTarget, PortSpec *out, QVector<DriveSpec> *drives);

// False once the drive is no longer in the machine as it was when a handle
// to it was opened (pulled, or taken out of machine.json).
bool drivePresent(const DriveSpec &drive);
// Pulls a drive: it leaves machine.json and every later request on a handle
// to it fails as on a removed device.
void pullDrive(const DriveSpec &drive);

// Changes whenever this process itself pulls a drive or takes volumes out
// of the machine, so views of the machine kept by open handles are
// refreshed at once; changes made by other programs are seen within
// kViewRefreshMs.
quint64 storageEpoch();
constexpr qint64 kViewRefreshMs = 50;

// Takes the volumes that lie on a disk out of machine.json (the layout they
// lived in was deleted), written back through the machine's locked update.
// False when machine.json could not be written: the volumes stay.
bool removeVolumesOfDisk(int diskNumber);

// Whether a drive's S.M.A.R.T. data show an attribute at or below its
// threshold (the RETURN STATUS and predict-failure answer).
bool smartThresholdExceeded(const DriveSpec &drive);

} // namespace sim
