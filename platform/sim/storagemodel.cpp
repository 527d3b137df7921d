/*
 * Turns the drives, volumes and SCSI ports of machine.json into specs, and answers lookups by
 * drive number, drive letter, port number and port device name. Each parse function checks one
 * entry in a local spec and hands it out only on success; validateStorage runs them over a whole
 * root and also compares the drives' images with each other. Lookups go through currentTables,
 * which parses one content of machine.json once and shares the result as a read-only snapshot.
 * Pulling a drive or removing a disk's volumes edits the JSON through Machine::update and raises
 * the storage epoch.
 */
#include "platform/sim/storagemodel.h"
#include "platform/sim/blockbuilder.h"
#include "platform/sim/machine.h"
#include "platform/winioctl.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sys/stat.h>

namespace sim {

namespace {

// Ties a transport to its text in a machine file. parseDrive searches the table by name,
// transportName by value.
struct TransportName {
    Transport transport;
    const char *name;
};
const TransportName kTransportNames[] = {
    {Transport::AtaPassThrough, "ataPassThrough"},
    {Transport::SmartIoctl, "smartIoctl"},
    {Transport::PredictFailure, "predictFailure"},
    {Transport::ScsiMiniport, "scsiMiniport"},
    {Transport::SiliconImage, "siliconImage"},
    {Transport::Sat, "sat"},
    {Transport::Asm1352r, "asm1352r"},
    {Transport::Sunplus, "sunplus"},
    {Transport::IoData, "ioData"},
    {Transport::Logitec, "logitec"},
    {Transport::Prolific, "prolific"},
    {Transport::JMicron, "jmicron"},
    {Transport::Cypress, "cypress"},
    {Transport::NvmeStorageQuery, "nvmeStorageQuery"},
    {Transport::NvmeMiniport, "nvmeMiniport"},
    {Transport::IntelRst, "intelRst"},
    {Transport::SamsungNvme, "samsungNvme"},
    {Transport::JMicronNvme, "jmicronNvme"},
    {Transport::ASMediaNvme, "asmediaNvme"},
    {Transport::RealtekNvme, "realtekNvme"},
};

// The enumerator's value is the shift, so it has to stay below 32, the width of the number
// shifted. parseDrive joins these bits into the transport mask of a drive.
uint32_t bit(Transport t) { return 1u << int(t); }

// The names are in lower case because parseDrive lowers the text of the file before it compares.
struct BusName {
    const char *name;
    DWORD type;
};
const BusName kBuses[] = {
    {"scsi", BusTypeScsi}, {"atapi", BusTypeAtapi}, {"ata", BusTypeAta},
    {"1394", BusType1394}, {"usb", BusTypeUsb},     {"raid", BusTypeRAID},
    {"sas", BusTypeSas},   {"sata", BusTypeSata},   {"sd", BusTypeSd},
    {"nvme", BusTypeNvme}, {"virtual", BusTypeVirtual},
};

// Shows a refused value in an error text. 17 significant digits tell any two doubles apart, so a
// value just past a limit does not look like the limit itself. The callers pass only numbers and
// texts here.
QString jsonText(const QJsonValue &v)
{
    return v.isDouble() ? QString::number(v.toDouble(), 'g', 17) : QStringLiteral("\"%1\"").arg(v.toString());
}

// Numbers are checked against the range of what they become before any
// cast: a double beyond an integer's range has no defined conversion.
bool readInt(const QJsonObject &o, const char *key, int *out, QString *error, const QString &where,
             int lo = INT_MIN, int hi = INT_MAX)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // An absent key or a null leaves *out alone, so what the caller put there beforehand is the
    // default.
    if (v.isUndefined() || v.isNull())
        return true;
    bool number = false;
    qint64 n = 0;
    // 9.2e18 lies just below 2^63, about 9.223e18, so the cast below is defined. A fraction is cut
    // off: 3.7 reads as 3.
    if (v.isDouble() && std::fabs(v.toDouble()) < 9.2e18) {
        number = true;
        n = qint64(v.toDouble());
    } else if (v.isString()) {
        // Base 0 takes the base from the prefix: "0x10" is 16, "010" is 8 and "10" is 10.
        n = v.toString().toLongLong(&number, 0);
    }
    if (number && n >= lo && n <= hi) {
        *out = int(n);
        return true;
    }
    // A number outside the range is quoted together with the limits, also one too large for the
    // cast above. A text that does not parse and a value of another type get the shorter message.
    if (number || v.isDouble())
        *error = QStringLiteral("%1: \"%2\" must be a number from %3 to %4, not %5")
                     .arg(where, QLatin1String(key)).arg(lo).arg(hi).arg(jsonText(v));
    else
        *error = QStringLiteral("%1: \"%2\" must be a number").arg(where, QLatin1String(key));
    return false;
}

// The unsigned counterpart of readInt, for sector numbers and byte counts. It is stricter with
// JSON numbers: a fraction is refused, not cut off.
bool readU64(const QJsonObject &o, const char *key, quint64 *out, QString *error,
             const QString &where, quint64 hi = ~0ULL)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return true;
    bool number = false;
    quint64 n = 0;
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Below 2^64: the largest double that converts.
        number = d >= 0 && d == std::floor(d) && d < 18446744073709551616.0;
        n = number ? quint64(d) : 0;
    } else if (v.isString()) {
        // A text carries values that a double would round: 18446744073709551615 has no exact
        // double but is read exactly here.
        n = v.toString().toULongLong(&number, 0);
    }
    if (number && n <= hi) {
        *out = n;
        return true;
    }
    if (v.isDouble() || number)
        *error = QStringLiteral("%1: \"%2\" must be a whole number from 0 to %3, not %4")
                     .arg(where, QLatin1String(key)).arg(hi).arg(jsonText(v));
    else
        *error = QStringLiteral("%1: \"%2\" must be a whole number of 0 or more")
                     .arg(where, QLatin1String(key));
    return false;
}

// Starts from the present value of *out, so an absent key writes the default back unchanged. The
// limit of 0xFFFFFFFF keeps the cast to 32 bits from losing anything.
bool readDword(const QJsonObject &o, const char *key, DWORD *out, QString *error, const QString &where)
{
    quint64 n = *out;
    if (!readU64(o, key, &n, error, where, 0xFFFFFFFFu))
        return false;
    *out = DWORD(n);
    return true;
}

// A size in bytes must fit the signed 64-bit lengths the disk requests
// report.
constexpr quint64 kMaxSectors = (1ULL << 54) - 1;

// A member that holds further keys: absent, or an object. A list member:
// absent, or a list of objects.
bool readObject(const QJsonObject &o, const char *key, QJsonObject *out, QString *error,
                const QString &where)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // Only an undefined value counts as absent; a null is a fault here, unlike in readInt and
    // readU64. An absent key gives an empty object, whose members the callers can read without a
    // further check and get their defaults.
    if (!v.isUndefined() && !v.isObject()) {
        *error = QStringLiteral("%1: \"%2\" must be an object").arg(where, QLatin1String(key));
        return false;
    }
    *out = v.toObject();
    return true;
}

bool readObjectList(const QJsonObject &o, const char *key, QVector<QJsonObject> *out, QString *error,
                    const QString &where)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // Cleared first, so an absent key means an empty list and not what the caller's list held
    // before.
    out->clear();
    if (v.isUndefined())
        return true;
    bool ok = v.isArray();
    // An element that is not an object is still appended, as an empty one, so after a fault the
    // list is not fit for use and the caller has to go by the return value.
    for (const QJsonValue &e : v.toArray()) {
        ok = ok && e.isObject();
        out->append(e.toObject());
    }
    if (!ok)
        *error = QStringLiteral("%1: \"%2\" must be a list of objects").arg(where, QLatin1String(key));
    return ok;
}

// A block written as hex, or {"file": "name.bin"} in the folder of the
// machine being read, of size bytes. The folder is the caller's: while a
// machine loads, the process-wide machine does not exist yet. The file's
// size is checked before it is read.
bool blockBytes(const QJsonValue &v, const QString &folder, int size, QByteArray *out, QString *error,
                const QString &what)
{
    // The length of hex text is not compared with size here; readBlock and parseDrive do that with
    // the bytes they get back.
    if (!v.isObject()) {
        *out = bytesFromJson(v);
        return true;
    }
    const QString name = v.toObject().value(QStringLiteral("file")).toString();
    QString fault;
    // Still -1 after a failed read means that no size was reported, and the text in fault stands.
    // Otherwise a message with both sizes replaces it.
    qint64 found = -1;
    if (!readMachineFile(folder, name, size, out, &fault, &found)) {
        if (found >= 0)
            fault = QStringLiteral("file \"%1\" holds %2 bytes; the block is %3").arg(name).arg(found).arg(size);
        *error = QStringLiteral("%1: %2").arg(what, fault);
        return false;
    }
    return true;
}

// An absent or null key leaves *out as it is, and parseDrive takes a block that is still empty as
// the sign to build a default. When *out is written, it holds exactly size bytes.
bool readBlock(const QJsonObject &o, const char *key, int size, const QString &folder, QByteArray *out,
               QString *error, const QString &where)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return true;
    QByteArray bytes;
    const QString what = QStringLiteral("%1: \"%2\"").arg(where, QLatin1String(key));
    if (!blockBytes(v, folder, size, &bytes, error, what))
        return false;
    if (bytes.size() != size) {
        *error = QStringLiteral("%1: \"%2\" must hold %3 bytes, not %4")
                     .arg(where, QLatin1String(key))
                     .arg(size)
                     .arg(bytes.size());
        return false;
    }
    *out = bytes;
    return true;
}

// Writes an identity text into an ATA block the way drives send it: padded
// with blanks, the two bytes of every word exchanged.
void putAtaText(QByteArray &block, int firstByte, int length, const QString &text)
{
    // The cut counts UTF-8 bytes, not characters, because the field is measured in bytes. After
    // the padding t has exactly length bytes, which the loop below relies on.
    QByteArray t = text.toUtf8().left(length);
    t.append(QByteArray(length - t.size(), ' '));
    // The length must be even, since the bytes are taken in pairs: "AB12" is stored as B, A, 2, 1.
    for (int i = 0; i < length; i += 2) {
        block[firstByte + i] = t[i + 1];
        block[firstByte + i + 1] = t[i];
    }
}

// The NVMe form of such a field: cut and padded like putAtaText, but with the bytes in reading
// order.
void putPlainText(QByteArray &block, int firstByte, int length, const QString &text)
{
    QByteArray t = text.toUtf8().left(length);
    t.append(QByteArray(length - t.size(), ' '));
    for (int i = 0; i < length; ++i)
        block[firstByte + i] = t[i];
}

// An ATA identify block with 0xA5 in byte 510 carries a checksum in byte 511, chosen so that all
// 512 bytes add up to 0 modulo 256. Writing new texts into the block upsets that sum. A block
// without the mark has no checksum, and its last byte is left alone.
void fixAtaChecksum(QByteArray &block)
{
    if (uint8_t(block[510]) != 0xA5)
        return;
    uint8_t sum = 0;
    for (int i = 0; i < 511; ++i)
        sum += uint8_t(block[i]);
    // If the first 511 bytes add up to 0x37, this stores 0xC9: together they make 0x100, which is
    // 0 in one byte.
    block[511] = char(uint8_t(-sum));
}

// A value that is not a text gives the fallback too. An empty text counts as given, so a machine
// file can blank a field this way.
QByteArray textBytes(const QJsonObject &o, const char *key, const QString &fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return (v.isString() ? v.toString() : fallback).toUtf8();
}

} // namespace

// A transport that is not in the table gives an empty text and not a null pointer, so the result
// can be printed without a check.
const char *transportName(Transport t)
{
    for (const TransportName &n : kTransportNames)
        if (n.transport == t)
            return n.name;
    return "";
}

// The index keeps apart entries that share a number or an image. The path goes in last, because a
// later arg() would take a percent sign with a digit inside the path for a place marker.
QString DriveSpec::key() const
{
    return QStringLiteral("%1|%2|%3").arg(index).arg(number).arg(imagePath);
}

// Extents win over totalBytes: two of 1000 and 500 bytes give 1500 whatever totalBytes says. Only
// a volume without extents reports totalBytes.
quint64 VolumeSpec::length() const
{
    quint64 sum = 0;
    for (const VolumeExtent &e : extents)
        sum += e.length;
    return extents.isEmpty() ? totalBytes : sum;
}

// "replyBytes": {"REQUEST": count, ...}
static bool readReplyBytes(const QJsonObject &o, QHash<QString, int> *out, QString *error, const QString &where)
{
    // Counts read before a bad one stay in *out. Both callers pass a member of a local spec that
    // they drop on failure, so no half-read table gets out.
    QJsonObject table;
    if (!readObject(o, "replyBytes", &table, error, where))
        return false;
    for (auto it = table.begin(); it != table.end(); ++it) {
        const double n = it.value().toDouble(-1);
        if (!it.value().isDouble() || n < 0 || n > 65536) {
            *error = QStringLiteral("%1: \"replyBytes\" must give a byte count of 0 to 65536 per request")
                         .arg(where);
            return false;
        }
        // A fraction is cut off: 12.5 gives 12.
        out->insert(it.key(), int(n));
    }
    return true;
}

// Works on a local spec, so a failed parse leaves *out untouched and *error names the entry by its
// index. The order of the steps matters: the bus decides the default command set, the command set
// decides the block sizes and default transports, and the size and texts must be known before
// default identify blocks are built from them.
bool parseDrive(const QJsonObject &o, int index, const QString &folder, DriveSpec *out,
                QString *error)
{
    DriveSpec d;
    d.index = index;
    const QString where = QStringLiteral("drives[%1]").arg(index);
    if (!readInt(o, "number", &d.number, error, where))
        return false;
    // The size is counted in units of 512 bytes. At the limit of 2^54 - 1 that makes 2^63 - 512
    // bytes, the largest multiple of 512 that a signed 64-bit length can hold.
    if (!readU64(o, "sectors", &d.sectors, error, where, kMaxSectors))
        return false;
    const QJsonValue image = o.value(QStringLiteral("image"));
    if (!image.isUndefined() && !image.isNull() && !image.isString()) {
        *error = QStringLiteral("%1: \"image\" must be a text").arg(where);
        return false;
    }
    // Images are files of the machine: a path out of its folder, or a
    // device or pipe in it, would let a machine file reach anything.
    QString imageFault;
    // An absent or empty image is no fault and leaves imagePath empty; validateStorage then leaves
    // the drive out of its comparison.
    if (!image.toString().isEmpty() && !machineFile(folder, image.toString(), &d.imagePath, &imageFault)) {
        *error = QStringLiteral("%1: \"image\" %2").arg(where, imageFault);
        return false;
    }

    // An absent bus, or one that is not a text, means "sata". An unknown text is a fault.
    const QString bus = o.value(QStringLiteral("bus")).toString(QStringLiteral("sata")).toLower();
    bool busKnown = false;
    for (const BusName &b : kBuses) {
        if (bus == QLatin1String(b.name)) {
            d.busType = b.type;
            busKnown = true;
        }
    }
    if (!busKnown) {
        *error = QStringLiteral("%1: unknown bus \"%2\"").arg(where, bus);
        return false;
    }
    // The command set is separate from the bus, so an NVMe drive in a USB enclosure is written as
    // bus "usb" with commandSet "nvme". Without the key only the bus "nvme" implies NVMe; the
    // other buses imply ATA.
    const QString commandSet = o.value(QStringLiteral("commandSet"))
                                   .toString(bus == QLatin1String("nvme") ? QStringLiteral("nvme")
                                                                          : QStringLiteral("ata"))
                                   .toLower();
    if (commandSet != QLatin1String("ata") && commandSet != QLatin1String("nvme")) {
        *error = QStringLiteral("%1: \"commandSet\" must be \"ata\" or \"nvme\"").arg(where);
        return false;
    }
    d.nvme = commandSet == QLatin1String("nvme");
    d.removable = o.value(QStringLiteral("removable")).toBool(false);
    d.writeProtected = o.value(QStringLiteral("writeProtected")).toBool(false);
    d.thin = o.value(QStringLiteral("thin")).toBool(false);
    d.throughput = o.value(QStringLiteral("throughput")).toDouble(0);
    // Below a byte a second the wait for one sector would outlast any clock.
    if (d.throughput < 0 || (d.throughput > 0 && d.throughput < 1)) {
        *error = QStringLiteral("%1: \"throughput\" must be 0 or at least 1 byte a second").arg(where);
        return false;
    }

    // A list replaces the defaults, even an empty one, which adds no transport. Any other value,
    // null included, is a fault. Only an absent key gets defaults from the bus and command set,
    // and an ATA drive on a bus not named below, such as raid or sas, gets none added.
    const QJsonValue transports = o.value(QStringLiteral("transports"));
    if (transports.isArray()) {
        for (const QJsonValue &t : transports.toArray()) {
            bool known = false;
            for (const TransportName &n : kTransportNames) {
                if (t.toString() == QLatin1String(n.name)) {
                    d.transports |= bit(n.transport);
                    known = true;
                }
            }
            if (!known) {
                *error = QStringLiteral("%1: unknown transport \"%2\"").arg(where, t.toString());
                return false;
            }
        }
    } else if (!transports.isUndefined()) {
        *error = QStringLiteral("%1: \"transports\" must be an array").arg(where);
        return false;
    } else if (d.busType == BusTypeUsb) {
        // USB is tested before the command set, so an NVMe drive on a USB bus also defaults to Sat
        // and not to NvmeStorageQuery.
        d.transports = bit(Transport::Sat);
    } else if (d.nvme) {
        d.transports = bit(Transport::NvmeStorageQuery);
    } else if (d.busType == BusTypeSata || d.busType == BusTypeAta) {
        d.transports = bit(Transport::AtaPassThrough) | bit(Transport::SmartIoctl) |
                       bit(Transport::PredictFailure);
    }

    // All groups are fetched before their members are read, so a group of the wrong type is
    // reported and not taken for an absent one.
    QJsonObject scsi, inquiry, faults, csmi, mega;
    if (!readObject(o, "scsi", &scsi, error, where) || !readObject(o, "inquiry", &inquiry, error, where) ||
        !readObject(o, "faults", &faults, error, where) || !readObject(o, "csmi", &csmi, error, where) ||
        !readObject(o, "megaRaid", &mega, error, where))
        return false;
    // A SCSI address is four bytes; the port -1 is none.
    if (!readInt(scsi, "port", &d.scsiPort, error, where + QStringLiteral(".scsi"), -1, 255) ||
        !readInt(scsi, "path", &d.scsiPath, error, where + QStringLiteral(".scsi"), 0, 255) ||
        !readInt(scsi, "target", &d.scsiTarget, error, where + QStringLiteral(".scsi"), 0, 255) ||
        !readInt(scsi, "lun", &d.scsiLun, error, where + QStringLiteral(".scsi"), 0, 255))
        return false;
    // An ATA channel addresses two devices, 0 and 1.
    if (!readInt(o, "ataDevice", &d.ataDevice, error, where, 0, 1))
        return false;
    int usbId = 0;
    if (!readInt(o, "usbVendorId", &usbId, error, where, 0, 0xFFFF) ||
        !readInt(o, "usbProductId", &usbId, error, where, 0, 0xFFFF))
        return false;

    d.model = o.value(QStringLiteral("model")).toString();
    d.serial = o.value(QStringLiteral("serial")).toString();
    d.firmware = o.value(QStringLiteral("firmware")).toString();
    // Checked for its type, unlike the model, serial and firmware above, where a value that is not
    // a text turns into an empty text without a fault.
    const QJsonValue family = o.value(QStringLiteral("firmwareFamily"));
    if (!family.isUndefined() && !family.isNull() && !family.isString()) {
        *error = QStringLiteral("%1: \"firmwareFamily\" must be a text").arg(where);
        return false;
    }
    d.firmwareFamily = family.toString();
    if (!readInt(o, "firmwareFlashMs", &d.firmwareFlashMs, error, where))
        return false;
    if (d.firmwareFlashMs < 0) {
        *error = QStringLiteral("%1: \"firmwareFlashMs\" must not be negative").arg(where);
        return false;
    }

    // An NVMe identify block is 4096 bytes, an ATA one 512. "nvmeIdentify" fills the same member
    // and is read second, so on an NVMe drive it wins when both keys are given.
    if (!readBlock(o, "identify", d.nvme ? 4096 : 512, folder, &d.identify, error, where) ||
        !readBlock(o, "nvmeIdentify", 4096, folder, &d.identify, error, where) ||
        !readBlock(o, "nvmeNamespace", 4096, folder, &d.nvmeNamespace, error, where) ||
        !readBlock(o, "smartData", 512, folder, &d.smartData, error, where) ||
        !readBlock(o, "smartThresholds", 512, folder, &d.smartThresholds, error, where) ||
        !readBlock(o, "nvmeHealth", 512, folder, &d.nvmeHealth, error, where))
        return false;

    // The identity keys are the drive's own texts: a block given without
    // them is used as it is, and the keys win over what a block says, so a
    // firmware update only has to change "firmware".
    if (d.nvme) {
        // Without a block a small one is built first, and the texts are then written into it in
        // the same way as into a given one.
        if (d.identify.isEmpty())
            d.identify = NvmeIdentifyController().version(1, 3).namespaceCount(1).bytes();
        // The serial, model and firmware fields of the NVMe controller block start at bytes 4, 24
        // and 64 and are 20, 40 and 8 bytes long. The test is whether the key is present, not
        // whether it has a text: a present but empty "serial" fills the field with blanks.
        if (o.contains(QStringLiteral("serial")))
            putPlainText(d.identify, 4, 20, d.serial);
        if (o.contains(QStringLiteral("model")))
            putPlainText(d.identify, 24, 40, d.model);
        if (o.contains(QStringLiteral("firmware")))
            putPlainText(d.identify, 64, 8, d.firmware);
        if (d.nvmeNamespace.isEmpty())
            d.nvmeNamespace = NvmeIdentifyNamespace().size(d.sectors, 9).bytes();
        if (d.nvmeHealth.isEmpty())
            d.nvmeHealth = NvmeHealthLog()
                               .temperatureCelsius(35)
                               .availableSpare(100)
                               .availableSpareThreshold(10)
                               .bytes();
    } else {
        // Here the builder takes the texts itself, so they are patched only into a block that was
        // given.
        if (d.identify.isEmpty()) {
            d.identify = AtaIdentify::sataDrive(d.model, d.serial, d.firmware, d.sectors,
                                                o.value(QStringLiteral("ssd")).toBool(true))
                             .bytes();
        } else {
            // In an ATA identify block the serial starts at word 10, the firmware at word 23 and
            // the model at word 27, which are bytes 20, 46 and 54.
            if (o.contains(QStringLiteral("serial")))
                putAtaText(d.identify, 20, 20, d.serial);
            if (o.contains(QStringLiteral("firmware")))
                putAtaText(d.identify, 46, 8, d.firmware);
            if (o.contains(QStringLiteral("model")))
                putAtaText(d.identify, 54, 40, d.model);
            // Has to come after the three texts, since each of them changes the sum.
            fixAtaChecksum(d.identify);
        }
        // Zeroed blocks satisfy the length check of smartThresholdExceeded, and with the attribute
        // id 0 in each slot that function finds nothing to compare and returns false.
        if (d.smartData.isEmpty())
            d.smartData = QByteArray(512, '\0');
        if (d.smartThresholds.isEmpty())
            d.smartThresholds = QByteArray(512, '\0');
    }

    // What the storage descriptor and SCSI inquiry report.
    if (d.busType == BusTypeUsb) {
        // The SCSI inquiry data has 16 characters for the product and 4 for the revision, so the
        // fallbacks are cut to that length: a firmware "ABCD1234" shows as "ABCD". A text given
        // under "inquiry" is taken at its full length.
        d.inquiryVendor = textBytes(inquiry, "vendor", QString());
        d.inquiryProduct = textBytes(inquiry, "product", d.model.left(16));
        d.inquiryRevision = textBytes(inquiry, "revision", d.firmware.left(4));
    } else {
        d.inquiryVendor = textBytes(inquiry, "vendor", d.nvme ? QStringLiteral("NVMe") : QString());
        d.inquiryProduct = textBytes(inquiry, "product", d.model);
        d.inquiryRevision = textBytes(inquiry, "revision", d.firmware);
    }

    // The read and write faults have the same form, so one loop reads both: pass 0 the read list,
    // pass 1 the write list.
    for (int pass = 0; pass < 2; ++pass) {
        const char *key = pass == 0 ? "read" : "write";
        QVector<QJsonObject> list;
        if (!readObjectList(faults, key, &list, error, where + QStringLiteral(".faults")))
            return false;
        for (const QJsonObject &fo : list) {
            FaultRange r;
            // The first sector must be read before the count, because it sets the count's limit: a
            // given count added to it cannot wrap around. With sector 10 the count may be at most
            // 2^64 - 11.
            if (!readU64(fo, "sector", &r.firstSector, error, where + QStringLiteral(".faults")) ||
                !readU64(fo, "count", &r.sectorCount, error, where + QStringLiteral(".faults"),
                         ~0ULL - r.firstSector) ||
                !readDword(fo, "error", &r.error, error, where + QStringLiteral(".faults")) ||
                !readU64(fo, "times", &r.times, error, where + QStringLiteral(".faults")))
                return false;
            (pass == 0 ? d.readFaults : d.writeFaults).append(r);
        }
    }
    if (!readDword(faults, "lock", &d.lockError, error, where + QStringLiteral(".faults")))
        return false;
    if (!readDword(faults, "deleteLayout", &d.deleteLayoutError, error, where + QStringLiteral(".faults")) ||
        !readDword(faults, "geometry", &d.geometryError, error, where + QStringLiteral(".faults")) ||
        !readU64(faults, "pullAt", &d.pullAtSector, error, where + QStringLiteral(".faults")))
        return false;
    int sectorSize = 512;
    if (!readInt(o, "sectorSize", &sectorSize, error, where))
        return false;
    if (sectorSize != 512 && sectorSize != 4096) {
        *error = QStringLiteral("%1: \"sectorSize\" must be 512 or 4096").arg(where);
        return false;
    }
    d.sectorSize = DWORD(sectorSize);
    // The count stays in units of 512 bytes whatever the sector size is. With 4096-byte sectors it
    // must be a multiple of 8: 1000 passes as 125 sectors, 1001 is refused.
    if (d.sectors % (d.sectorSize / 512) != 0) {
        *error = QStringLiteral("%1: \"sectors\" must be whole %2-byte sectors").arg(where).arg(sectorSize);
        return false;
    }

    // A group without members counts as absent, so the port, PHY and RAID set of the spec keep
    // their initial values.
    if (!csmi.isEmpty()) {
        // PHY identifiers are bytes; RAID sets are counted up to the last.
        if (!readInt(csmi, "port", &d.csmiPort, error, where + QStringLiteral(".csmi"), 0, 255) ||
            !readInt(csmi, "phy", &d.csmiPhy, error, where + QStringLiteral(".csmi"), -1, 255) ||
            !readInt(csmi, "raidSet", &d.raidSet, error, where + QStringLiteral(".csmi"), -1, 255))
            return false;
        if (!blockBytes(csmi.value(QStringLiteral("sasAddress")), folder, 8, &d.sasAddress, error,
                        where + QStringLiteral(".csmi: \"sasAddress\"")))
            return false;
        // Without an address one is made from the PHY, so that drives on different PHYs from 0 up
        // can be told apart: PHY 5 gives 50 00 05 00 00 00 00 00. A PHY of -1 is written as 0, as
        // a negative number does not fit the byte.
        if (d.sasAddress.isEmpty()) {
            d.sasAddress = QByteArray(8, '\0');
            d.sasAddress[0] = char(0x50);
            d.sasAddress[2] = char(d.csmiPhy < 0 ? 0 : d.csmiPhy);
        }
        // blockBytes lets hex text of any length through, so the length is compared here.
        if (d.sasAddress.size() != 8) {
            *error = QStringLiteral("%1.csmi: \"sasAddress\" must hold 8 bytes").arg(where);
            return false;
        }
    }
    if (!mega.isEmpty() &&
        (!readInt(mega, "port", &d.megaRaidPort, error, where + QStringLiteral(".megaRaid"), 0, 255) ||
         !readInt(mega, "deviceId", &d.megaRaidDeviceId, error, where + QStringLiteral(".megaRaid"), -1, 0xFFFF)))
        return false;
    d.megaRaidPassThrough = mega.value(QStringLiteral("passThrough")).toBool(true);
    // A value that is not a JSON boolean gives the default of these switches and is no fault:
    // "asleep": 1 reads as false.
    d.smartEnabled = o.value(QStringLiteral("smartEnabled")).toBool(true);
    d.asleep = o.value(QStringLiteral("asleep")).toBool(false);
    d.globalHealthLogOnly = o.value(QStringLiteral("globalHealthLogOnly")).toBool(false);
    d.samsungNvmeLog = o.value(QStringLiteral("samsungNvmeLog")).toBool(true);
    if (!readReplyBytes(o, &d.replyBytes, error, where))
        return false;

    *out = d;
    return true;
}

// Reads one volume entry, and like parseDrive writes *out only on success. The letter is raised to
// upper case before it is stored, and findVolume does the same to its argument, so case matters on
// neither side.
bool parseVolume(const QJsonObject &o, VolumeSpec *out, QString *error)
{
    VolumeSpec v;
    const QString letter = o.value(QStringLiteral("letter")).toString().toUpper();
    // The size is tested first, so an empty text never gets as far as letter[0].
    if (letter.size() != 1 || letter[0] < QLatin1Char('A') || letter[0] > QLatin1Char('Z')) {
        *error = QStringLiteral("volumes: \"letter\" must be one letter A to Z, not \"%1\"").arg(letter);
        return false;
    }
    v.letter = letter[0];
    const QString where = QStringLiteral("volume %1:").arg(letter);
    // These are the defaults; the reads below change them only for keys that are present. Whether
    // the flags were given is kept apart, since a given 0 must not be taken for a missing key.
    DWORD driveType = 3, maxLen = 255, serial = 0, flags = 0;
    const bool flagsGiven = o.contains(QStringLiteral("fileSystemFlags"));
    if (!readDword(o, "driveType", &driveType, error, where) ||
        !readDword(o, "serialNumber", &serial, error, where) ||
        !readDword(o, "fileSystemFlags", &flags, error, where) ||
        !readDword(o, "maxComponentLength", &maxLen, error, where) ||
        !readU64(o, "totalBytes", &v.totalBytes, error, where) ||
        !readU64(o, "freeBytes", &v.freeBytes, error, where))
        return false;
    // What the caller may use defaults to all the free space. The copy must stand between the two
    // reads: after freeBytes is known, and before its own key can replace it. With freeBytes 1000
    // and no second key, both are 1000.
    v.freeBytesToCaller = v.freeBytes;
    if (!readU64(o, "freeBytesToCaller", &v.freeBytesToCaller, error, where))
        return false;
    v.driveType = driveType;
    v.serialNumber = serial;
    v.maxComponentLength = maxLen;
    v.fileSystem = o.value(QStringLiteral("fileSystem")).toString();
    v.label = o.value(QStringLiteral("label")).toString();
    // Given flags are used as they are, even 0. An absent or null key takes a default by the name
    // of the file system, compared without regard to case.
    if (flagsGiven && !o.value(QStringLiteral("fileSystemFlags")).isNull()) {
        v.fileSystemFlags = flags;
    } else if (v.fileSystem.compare(QLatin1String("NTFS"), Qt::CaseInsensitive) == 0) {
        v.fileSystemFlags = 0x03E700FF;
    } else {
        v.fileSystemFlags = 0x00000006;
    }
    v.busy = o.value(QStringLiteral("busy")).toBool(false);
    QVector<QJsonObject> extents;
    if (!readObjectList(o, "extents", &extents, error, where))
        return false;
    for (const QJsonObject &eo : extents) {
        VolumeExtent x;
        // A disk number given here must not be negative. The offset is read before the length
        // because it limits it: the end of an extent with a given length stays within 64 bits. An
        // offset of 4096 allows a length of at most 2^64 - 4097.
        if (!readInt(eo, "disk", &x.disk, error, where, 0) ||
            !readU64(eo, "offset", &x.offset, error, where) ||
            !readU64(eo, "length", &x.length, error, where, ~0ULL - x.offset))
            return false;
        v.extents.append(x);
    }
    *out = v;
    return true;
}

bool parsePort(const QJsonObject &o, PortSpec *out, QString *error)
{
    PortSpec p;
    if (!readInt(o, "port", &p.port, error, QStringLiteral("scsiPorts"), 0, 255))
        return false;
    p.deviceName = o.value(QStringLiteral("deviceName")).toString();
    p.megaRaid = o.value(QStringLiteral("megaRaid")).toBool(false);
    // Anything that is not an object turns into an empty one here, and an empty one means that the
    // port has no CSMI.
    const QJsonObject c = o.value(QStringLiteral("csmi")).toObject();
    if (!c.isEmpty()) {
        p.csmi = true;
        p.csmiInfo.driverName = c.value(QStringLiteral("driverName")).toString().toLatin1();
        p.csmiInfo.description = c.value(QStringLiteral("description")).toString().toLatin1();
        const QString where = QStringLiteral("scsiPorts[%1].csmi").arg(p.port);
        // Revisions are 16-bit words.
        const struct {
            const char *key;
            USHORT *words;
            int count;
        } revisions[] = {{"revision", p.csmiInfo.revision, 4}, {"csmiRevision", p.csmiInfo.csmiRevision, 2}};
        // The table points into p.csmiInfo, so the loop writes the revision words straight into
        // the local spec.
        for (const auto &r : revisions) {
            const QJsonArray list = c.value(QLatin1String(r.key)).toArray();
            // A list shorter than the field fills only its first words, and items beyond the field
            // are ignored. An item that is not a number reads as -1 and is refused by the range
            // check.
            for (int i = 0; i < r.count && i < list.size(); ++i) {
                const double n = list[i].toDouble(-1);
                if (!(n >= 0 && n <= 65535)) {
                    *error = QStringLiteral("%1: \"%2\" must be numbers from 0 to 65535").arg(where, QLatin1String(r.key));
                    return false;
                }
                r.words[i] = USHORT(n);
            }
        }
        if (!readInt(c, "maxDrivesPerSet", &p.csmiInfo.maxDrivesPerSet, error, where, 0) ||
            !readInt(c, "maxPhysicalDrives", &p.csmiInfo.maxPhysicalDrives, error, where, 0) ||
            !readInt(c, "phyCount", &p.csmiInfo.phyCount, error, where, 0))
            return false;
        int err = 0;
        if (!readInt(c, "error", &err, error, where))
            return false;
        // The code is read as a signed number, and a negative one keeps its bit pattern: -1
        // becomes 0xFFFFFFFF.
        p.csmiInfo.error = DWORD(err);
    }
    if (!readReplyBytes(o, &p.replyBytes, error, QStringLiteral("scsiPorts[%1]").arg(p.port)))
        return false;
    *out = p;
    return true;
}

namespace {
// Where an image file lies: its path as the machine names it (cleaned, so
// "./a.img" is "a.img") and, once it exists, its device and inode, so that
// another name of it (a link, a hard link) is known for the same file.
struct ImageFile {
    int drive = -1;
    QString path;
    // False as long as the file cannot be found; the identity below then means nothing.
    bool identified = false;
    FileIdentity file;

    bool sameAs(const ImageFile &other) const
    {
        // Equal paths are enough, which also catches two entries that name the same file before it
        // exists. The identities count only when both were read; otherwise two missing files could
        // look alike through their unset identities.
        return path == other.path || (identified && other.identified && file == other.file);
    }
};

ImageFile imageFileOf(const DriveSpec &d)
{
    ImageFile f;
    f.drive = d.index;
    f.path = d.imagePath;
    f.identified = fileIdentityOf(d.imagePath, &f.file);
    return f;
}
} // namespace

// stat() follows symbolic links, so a link gives the identity of the file it leads to, and hard
// links share their inode anyway. For an empty path, or when stat() fails as it does for a missing
// file, the result is false and *out is not written.
bool fileIdentityOf(const QString &path, FileIdentity *out)
{
    struct stat st;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    out->device = quint64(st.st_dev);
    out->inode = quint64(st.st_ino);
    return true;
}

// Stops at the first fault and keeps none of the parsed specs. What it adds to the single parsers
// is the check across drives, which no entry can make for itself.
bool validateStorage(const QJsonObject &root, const QString &folder, QString *error)
{
    const QJsonArray drives = root.value(QStringLiteral("drives")).toArray();
    QVector<ImageFile> images;
    for (int i = 0; i < drives.size(); ++i) {
        if (!drives[i].isObject()) {
            *error = QStringLiteral("drives[%1] must be an object").arg(i);
            return false;
        }
        DriveSpec d;
        if (!parseDrive(drives[i].toObject(), i, folder, &d, error))
            return false;
        // Two drives on one medium: a write to one would change the other,
        // and an erase of a second entry wipe the first drive.
        if (d.imagePath.isEmpty())
            continue;
        // Only drives with an image get this far. The empty paths of the others would be equal and
        // count as one shared image.
        const ImageFile image = imageFileOf(d);
        for (const ImageFile &earlier : images) {
            if (image.sameAs(earlier)) {
                *error = QStringLiteral("drives[%1]: \"image\" \"%2\" is the image of drives[%3] as well")
                             .arg(i)
                             .arg(drives[i].toObject().value(QStringLiteral("image")).toString())
                             .arg(earlier.drive);
                return false;
            }
        }
        images.append(image);
    }
    QVector<QJsonObject> volumes, ports;
    if (!readObjectList(root, "volumes", &volumes, error, QStringLiteral("machine")) ||
        !readObjectList(root, "scsiPorts", &ports, error, QStringLiteral("machine")))
        return false;
    // The volumes and ports are parsed for their faults alone; the specs are thrown away.
    for (const QJsonObject &v : volumes) {
        VolumeSpec vs;
        if (!parseVolume(v, &vs, error))
            return false;
    }
    for (const QJsonObject &v : ports) {
        PortSpec p;
        if (!parsePort(v, &p, error))
            return false;
    }
    return true;
}

namespace {
// The lookups call this each time they come across a broken drive or volume entry, so one fault
// can be printed many times over.
void reportBroken(const QString &error)
{
    std::fprintf(stderr, "KavroPelorin: %s/machine.json: %s\n",
                 qPrintable(Machine::instance().folder()), qPrintable(error));
}

// The storage entries of one content of machine.json, parsed once: a scan
// opens every drive and port several times, and parsing an entry (its hex
// blocks above all) costs far more than the request it serves. A broken
// entry keeps its fault, so that every lookup reports it as before.
struct DriveEntry {
    // Both number fields are kept outside the spec, which stays unfilled for a broken entry. That
    // way findDrive can still recognise the entry by its number and report its fault.
    bool numbered = false; // the entry has a "number" member
    // Stays -1 when the member is missing or is no JSON integer. findDrive turns negative numbers
    // away, so such an entry is not found by number.
    int numberKey = -1;    // that member as a JSON integer
    bool ok = false;
    DriveSpec spec;
    QString error;
};
struct VolumeEntry {
    bool ok = false;
    VolumeSpec spec;
    QString error;
};
// Holds only whether the entry could be read; the port lookups pass over a broken one without a
// message.
struct PortEntry {
    bool ok = false;
    PortSpec spec;
};
struct StorageTables {
    QVector<DriveEntry> drives;
    QVector<VolumeEntry> volumes;
    QVector<PortEntry> ports;
};
// Shared and const: whoever holds a snapshot keeps it alive and unchanged while currentTables puts
// a newer one in its place.
typedef std::shared_ptr<const StorageTables> TablesPtr;

// Goes on after a broken entry, unlike validateStorage, so one bad entry does not hide the others.
// The index passed to parseDrive is the place in the JSON list, with broken entries counted.
TablesPtr buildTables(const QJsonObject &root, const QString &folder)
{
    auto t = std::make_shared<StorageTables>();
    const QJsonArray drives = root.value(QStringLiteral("drives")).toArray();
    t->drives.reserve(drives.size());
    for (int i = 0; i < drives.size(); ++i) {
        const QJsonObject o = drives[i].toObject();
        DriveEntry e;
        e.numbered = o.contains(QStringLiteral("number"));
        e.numberKey = o.value(QStringLiteral("number")).toInt(-1);
        e.ok = parseDrive(o, i, folder, &e.spec, &e.error);
        t->drives.append(e);
    }
    for (const QJsonValue &v : root.value(QStringLiteral("volumes")).toArray()) {
        VolumeEntry e;
        e.ok = parseVolume(v.toObject(), &e.spec, &e.error);
        t->volumes.append(e);
    }
    for (const QJsonValue &v : root.value(QStringLiteral("scsiPorts")).toArray()) {
        PortEntry e;
        QString error;
        e.ok = parsePort(v.toObject(), &e.spec, &error);
        t->ports.append(e);
    }
    return t;
}

// The tables of the current content; rebuilt only when machine.json
// changed, so a drive plugged in still shows at the next open. The scan
// thread and the GUI thread both ask; each gets a snapshot nobody changes.
TablesPtr currentTables()
{
    static QMutex mutex;
    static TablesPtr cached;
    static quint64 cachedGeneration = 0;
    static QString cachedFolder;

    Machine &m = Machine::instance();
    quint64 generation = 0;
    // The content and its generation come from one call, so they belong together. The machine is
    // asked before the mutex below is taken.
    const QJsonObject root = m.root(&generation);
    const QString folder = m.folder();
    QMutexLocker lock(&mutex);
    // The folder is compared too, because image and block files are looked for in it. The tables
    // are built with the mutex held: a second thread that asks for the same content meanwhile
    // waits and then gets the finished tables, and does not parse them again.
    if (!cached || generation != cachedGeneration || folder != cachedFolder) {
        cached = buildTables(root, folder);
        cachedGeneration = generation;
        cachedFolder = folder;
    }
    return cached;
}

// Leaves out broken entries and reports each of them on each call. A place in the result is
// therefore not the drive's index: if drives[0] is broken, drives[1] comes first.
QVector<DriveSpec> drivesOf(const StorageTables &t)
{
    QVector<DriveSpec> result;
    result.reserve(t.drives.size());
    for (const DriveEntry &e : t.drives) {
        if (e.ok)
            result.append(e.spec);
        else
            reportBroken(e.error);
    }
    return result;
}

// A drive may be reached through a SCSI, a CSMI or a MegaRAID port, and one match is enough. The
// caller must have ruled out negative ports.
bool portMatches(const DriveSpec &d, int port)
{
    return d.scsiPort == port || d.csmiPort == port || d.megaRaidPort == port;
}

// A port exists if it has a good entry of its own or if a drive names it. One known only through
// its drives gets a default spec with just the number set. *drives is emptied for a port of 0 or
// more even if nothing is found, while *out is written only on success.
bool portIn(const StorageTables &t, int port, PortSpec *out, QVector<DriveSpec> *drives)
{
    // In a drive's SCSI address -1 stands for no port. Without this check a search for -1 would
    // gather the drives that have none.
    if (port < 0)
        return false;
    PortSpec spec;
    spec.port = port;
    bool found = false;
    for (const PortEntry &e : t.ports) {
        // The search goes on after a match, so of two good entries with the same port the later
        // one wins.
        if (e.ok && e.spec.port == port) {
            spec = e.spec;
            found = true;
        }
    }
    drives->clear();
    for (const DriveSpec &d : drivesOf(t)) {
        if (portMatches(d, port)) {
            drives->append(d);
            found = true;
        }
    }
    if (found)
        *out = spec;
    return found;
}
} // namespace

QVector<DriveSpec> allDrives()
{
    // The temporary pointer lives until drivesOf has returned, so the snapshot cannot be freed
    // while it is being read.
    return drivesOf(*currentTables());
}

bool findDrive(int number, DriveSpec *out)
{
    if (number < 0)
        return false;
    // Held in a local for the whole loop, so the entries stay valid even if another thread has the
    // tables rebuilt meanwhile.
    const TablesPtr t = currentTables();
    // The first entry with this number decides. If it is broken, its fault is reported and the
    // search ends, so a later entry with the same number does not step in for it.
    for (const DriveEntry &e : t->drives) {
        if (!e.numbered || e.numberKey != number)
            continue;
        if (e.ok) {
            *out = e.spec;
            return true;
        }
        reportBroken(e.error);
        return false;
    }
    return false;
}

QVector<VolumeSpec> allVolumes()
{
    const TablesPtr t = currentTables();
    QVector<VolumeSpec> result;
    for (const VolumeEntry &e : t->volumes) {
        if (e.ok)
            result.append(e.spec);
        else
            reportBroken(e.error);
    }
    return result;
}

// Goes through allVolumes, so broken volume entries are reported on each lookup by letter. The
// first volume with the letter wins.
bool findVolume(QChar letter, VolumeSpec *out)
{
    const QChar upper = letter.toUpper();
    for (const VolumeSpec &v : allVolumes()) {
        if (v.letter == upper) {
            *out = v;
            return true;
        }
    }
    return false;
}

bool findPort(int port, PortSpec *out, QVector<DriveSpec> *drives)
{
    return portIn(*currentTables(), port, out, drives);
}

bool findPortByDeviceName(const QString &rawTarget, PortSpec *out, QVector<DriveSpec> *drives)
{
    const TablesPtr t = currentTables();
    for (const PortEntry &e : t->ports) {
        // Ports without a device name are skipped, or an empty target would match the first of
        // them. The port is then looked up by number in the same snapshot, so the entry cannot
        // vanish between the two steps.
        if (e.ok && !e.spec.deviceName.isEmpty() &&
            e.spec.deviceName.compare(rawTarget, Qt::CaseInsensitive) == 0)
            return portIn(*t, e.spec.port, out, drives);
    }
    return false;
}

namespace {
// Built at the first call, so it does not matter in which order the static objects of the program
// are set up.
QMutex &pulledMutex()
{
    static QMutex m;
    return m;
}
// The image paths of pulled drives, touched only with pulledMutex held. Paths are added but not
// taken out again, so a pulled image stays absent for as long as the process runs, even if
// machine.json lists it again.
QSet<QString> &pulledImages()
{
    static QSet<QString> images;
    return images;
}
} // namespace

// Raised when a drive is pulled or a disk's volumes are removed. Whoever remembers a value can
// compare it with the present one to learn that the storage has changed. It is atomic, so it can
// be read without a lock.
std::atomic<quint64> g_storageEpoch{1};

quint64 storageEpoch()
{
    return g_storageEpoch.load();
}

// Tells whether a drive that was looked up earlier is still there. The list of pulled images is
// asked first and the tables second.
bool drivePresent(const DriveSpec &drive)
{
    // A drive without a number cannot be looked up by one, so it counts as present.
    if (drive.number < 0)
        return true;
    {
        // The block ends before findDrive is called, so this mutex is released before the one of
        // the tables is taken and the two are not held together.
        QMutexLocker lock(&pulledMutex());
        if (!pulledImages().isEmpty() && pulledImages().contains(drive.imagePath))
            return false;
    }
    DriveSpec now;
    // The image must match as well: if another drive has taken over the number, the one asked
    // about is gone.
    return findDrive(drive.number, &now) && now.imagePath == drive.imagePath;
}

// The image is marked and the epoch raised before the JSON is changed, so drivePresent denies a
// numbered drive at once, whether or not the update succeeds.
void pullDrive(const DriveSpec &drive)
{
    {
        QMutexLocker lock(&pulledMutex());
        pulledImages().insert(drive.imagePath);
    }
    ++g_storageEpoch;
    const int number = drive.number;
    Machine::instance().update([number](QJsonObject &root) {
        QJsonArray drives = root.value(QStringLiteral("drives")).toArray();
        // Goes backwards because removeAt moves the later items down; going forwards would skip
        // the item after a removed one.
        for (int i = drives.size() - 1; i >= 0; --i)
            if (drives[i].toObject().value(QStringLiteral("number")).toInt(-1) == number)
                drives.removeAt(i);
        // The list was a copy, so the root changes only when it is put back.
        root.insert(QStringLiteral("drives"), drives);
    });
}

// True means that no volume was found on the disk, in which case nothing is written, or that the
// update succeeded. False means that volumes were found but the update failed.
bool removeVolumesOfDisk(int diskNumber)
{
    bool any = false;
    for (const VolumeSpec &v : allVolumes())
        for (const VolumeExtent &e : v.extents)
            any = any || e.disk == diskNumber;
    if (!any)
        return true;
    const bool written = Machine::instance().update([diskNumber](QJsonObject &root) {
        QJsonArray volumes = root.value(QStringLiteral("volumes")).toArray();
        for (int i = volumes.size() - 1; i >= 0; --i) {
            const QJsonArray extents = volumes[i].toObject().value(QStringLiteral("extents")).toArray();
            for (const QJsonValue &e : extents) {
                // One extent on the disk is enough to remove the whole volume, even if it spans
                // other disks too. The inner loop must end there: the volume at i is gone, and a
                // second match would remove its neighbour.
                if (e.toObject().value(QStringLiteral("disk")).toInt(-1) == diskNumber) {
                    volumes.removeAt(i);
                    break;
                }
            }
        }
        root.insert(QStringLiteral("volumes"), volumes);
    });
    // Raised after the update, so whoever sees the new epoch finds the volumes already removed.
    if (written)
        ++g_storageEpoch;
    return written;
}

// Compares the SMART attributes of an ATA drive with their thresholds. Both blocks have 30 slots
// of 12 bytes from offset 2; the last starts at 2 + 29 * 12 = 350 and ends at byte 361, well
// within the 512 bytes checked for here. NVMe drives have no such tables and give false.
bool smartThresholdExceeded(const DriveSpec &d)
{
    if (d.nvme || d.smartData.size() < 512 || d.smartThresholds.size() < 512)
        return false;
    for (int i = 0; i < 30; ++i) {
        const int a = 2 + i * 12;
        const uint8_t id = uint8_t(d.smartData[a]);
        // The id 0 marks an empty slot. It must be skipped, or it would match the empty slots of
        // the threshold table.
        if (id == 0)
            continue;
        // Bit 0 of the flags marks an attribute that warns of a failure. The others only describe
        // age or use and do not count here, however low their value is.
        const bool prefailure = uint8_t(d.smartData[a + 1]) & 0x01;
        const uint8_t current = uint8_t(d.smartData[a + 3]);
        // Thresholds are searched for by id, because the two tables need not list the attributes
        // in the same order.
        for (int j = 0; j < 30; ++j) {
            const int t = 2 + j * 12;
            if (uint8_t(d.smartThresholds[t]) != id)
                continue;
            const uint8_t threshold = uint8_t(d.smartThresholds[t + 1]);
            // SMART values fall as a drive gets worse, and reaching the threshold already counts:
            // a value of 36 against a threshold of 36 returns true, 37 does not. A threshold of 0
            // means that the attribute has no limit.
            if (prefailure && threshold != 0 && current <= threshold)
                return true;
        }
    }
    return false;
}

} // namespace sim
