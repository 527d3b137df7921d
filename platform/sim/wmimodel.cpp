// Builds the WMI repository from one snapshot of machine.json.
#include "platform/sim/wmimodel.h"
#include "platform/sim/machine.h"
#include "platform/sim/wmidrives.h"

#include <QCryptographicHash>
#include <QHash>
#include <QJsonArray>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <algorithm>
#include <deque>
#include <cmath>

namespace sim {
namespace wmi {

namespace {

// Turns one machine.json object into in-memory WMI tables of typed objects and the associations
// between them. buildModel first gathers given and derived rows as JSON, one builder per class,
// then fixes each class's columns, converts the rows to typed values and finally links the
// finished objects. That order matters, because the links are found by looking up converted
// objects, so the plug-and-play entities must be complete before conversion starts. The schema
// texts steer both the conversion and checkPropertyValue, which tests a value against the range of
// its type. currentModel shares the last built model between callers and rebuilds it when the
// machine data or its folder changes.
const QString kCimv2 = QStringLiteral("root\\cimv2");
const QString kRootWmi = QStringLiteral("root\\wmi");

struct PropertySchema {
    QString name;
    CIMTYPE type;
};

// The properties are kept sorted by name without regard to case, and columnsFor copies them as the
// first columns of the class's table.
struct ClassSchema {
    QString name;
    QString nameSpace;
    QVector<PropertySchema> properties;
};

// Reads a schema type code: "u16[]" loses its "[]", "u16" gives CIM_UINT16, and the array flag is
// put back on top. A code that is not in the map reads as a string type.
CIMTYPE parseType(QString t)
{
    const bool array = t.endsWith(QLatin1String("[]"));
    if (array)
        t.chop(2);
    static const QHash<QString, CIMTYPE> names{
        {"s", CIM_STRING},    {"dt", CIM_DATETIME}, {"ref", CIM_REFERENCE}, {"b", CIM_BOOLEAN},
        {"u8", CIM_UINT8},    {"s8", CIM_SINT8},    {"u16", CIM_UINT16},    {"s16", CIM_SINT16},
        {"u32", CIM_UINT32},  {"s32", CIM_SINT32},  {"u64", CIM_UINT64},    {"s64", CIM_SINT64},
        {"r32", CIM_REAL32},  {"r64", CIM_REAL64},  {"c16", CIM_CHAR16},
    };
    const CIMTYPE base = names.value(t, CIM_STRING);
    return array ? (base | CIM_FLAG_ARRAY) : base;
}

// Properties common to the device classes (CIM_LogicalDevice and its kin).
const char *const kDevice =
    "Availability:u16 Caption:s ConfigManagerErrorCode:u32 ConfigManagerUserConfig:b "
    "CreationClassName:s Description:s DeviceID:s ErrorCleared:b ErrorDescription:s "
    "InstallDate:dt LastErrorCode:u32 Name:s PNPDeviceID:s PowerManagementCapabilities:u16[] "
    "PowerManagementSupported:b Status:s StatusInfo:u16 SystemCreationClassName:s SystemName:s";

// One class in compact form. With rootWmi set the class goes to root\wmi instead of root\cimv2,
// and with device set it also receives the kDevice properties.
struct SchemaText {
    const char *name;
    bool rootWmi;
    bool device;
    const char *properties;
};

// Each property is written name:type, with blanks between the properties. A class listed here gets
// a table even when the machine has no rows for it, because buildModel opens a builder for each
// schema.
const SchemaText kSchemaTexts[] = {
    {"Win32_DiskDrive", false, true,
     "BytesPerSector:u32 Capabilities:u16[] CapabilityDescriptions:s[] CompressionMethod:s "
     "DefaultBlockSize:u64 ErrorMethodology:s FirmwareRevision:s Index:u32 InterfaceType:s "
     "Manufacturer:s MaxBlockSize:u64 MaxMediaSize:u64 MediaLoaded:b MediaType:s "
     "MinBlockSize:u64 Model:s NeedsCleaning:b NumberOfMediaSupported:u32 Partitions:u32 "
     "SCSIBus:u32 SCSILogicalUnit:u16 SCSIPort:u16 SCSITargetId:u16 SectorsPerTrack:u32 "
     "SerialNumber:s Signature:u32 Size:u64 TotalCylinders:u64 TotalHeads:u32 "
     "TotalSectors:u64 TotalTracks:u64 TracksPerCylinder:u32"},
    {"Win32_PnPEntity", false, true,
     "ClassGuid:s CompatibleID:s[] HardwareID:s[] Manufacturer:s PNPClass:s Present:b Service:s"},
    {"Win32_IDEController", false, true,
     "Manufacturer:s MaxNumberControlled:u32 ProtocolSupported:u16 TimeOfLastReset:dt"},
    {"Win32_SCSIController", false, true,
     "ControllerTimeouts:u32 DeviceMap:s DriverName:s HardwareVersion:s Index:u32 "
     "Manufacturer:s MaxDataWidth:u16 MaxNumberControlled:u32 MaxTransferRate:u64 "
     "ProtectionManagement:u16 ProtocolSupported:u16 TimeOfLastReset:dt"},
    {"Win32_USBController", false, true,
     "Manufacturer:s MaxNumberControlled:u32 ProtocolSupported:u16 TimeOfLastReset:dt"},
    {"Win32_PnPSignedDriver", false, false,
     "Caption:s ClassGuid:s CompatID:s CreationClassName:s Description:s DeviceClass:s "
     "DeviceID:s DeviceName:s DevLoader:s DriverDate:dt DriverName:s DriverProviderName:s "
     "DriverVersion:s FriendlyName:s HardWareID:s InfName:s InstallDate:dt IsSigned:b "
     "Location:s Manufacturer:s Name:s PDO:s Signer:s Started:b StartMode:s Status:s "
     "SystemCreationClassName:s SystemName:s"},
    {"Win32_BIOS", false, false,
     "BiosCharacteristics:u16[] BIOSVersion:s[] BuildNumber:s Caption:s CodeSet:s "
     "CurrentLanguage:s Description:s EmbeddedControllerMajorVersion:u8 "
     "EmbeddedControllerMinorVersion:u8 IdentificationCode:s InstallableLanguages:u16 "
     "InstallDate:dt LanguageEdition:s ListOfLanguages:s[] Manufacturer:s Name:s "
     "OtherTargetOS:s PrimaryBIOS:b ReleaseDate:dt SerialNumber:s SMBIOSBIOSVersion:s "
     "SMBIOSMajorVersion:u16 SMBIOSMinorVersion:u16 SMBIOSPresent:b SoftwareElementID:s "
     "SoftwareElementState:u16 Status:s SystemBiosMajorVersion:u8 SystemBiosMinorVersion:u8 "
     "TargetOperatingSystem:u16 Version:s"},
    {"Win32_BaseBoard", false, false,
     "Caption:s ConfigOptions:s[] CreationClassName:s Depth:r32 Description:s Height:r32 "
     "HostingBoard:b HotSwappable:b InstallDate:dt Manufacturer:s Model:s Name:s "
     "OtherIdentifyingInfo:s PartNumber:s PoweredOn:b Product:s Removable:b Replaceable:b "
     "RequirementsDescription:s RequiresDaughterBoard:b SerialNumber:s SKU:s "
     "SlotLayout:s SpecialRequirements:b Status:s Tag:s Version:s Weight:r32 Width:r32"},
    {"Win32_ComputerSystemProduct", false, false,
     "Caption:s Description:s IdentifyingNumber:s Name:s SKUNumber:s UUID:s Vendor:s Version:s"},
    {"MSStorageDriver_FailurePredictData", true, false,
     "Active:b InstanceName:s Length:u32 VendorSpecific:u8[]"},
    {"MSStorageDriver_FailurePredictThresholds", true, false,
     "Active:b InstanceName:s VendorSpecific:u8[]"},
};

QVector<PropertySchema> parseProperties(const char *text)
{
    QVector<PropertySchema> out;
    const QStringList parts = QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &p : parts) {
        const int colon = p.indexOf(QLatin1Char(':'));
        out.append({p.left(colon), parseType(p.mid(colon + 1))});
    }
    return out;
}

// Built once, on first use, and never changed afterwards, so the pointers that schemaOf hands out
// into this list stay valid.
const QVector<ClassSchema> &schemas()
{
    static const QVector<ClassSchema> all = [] {
        QVector<ClassSchema> list;
        for (const SchemaText &s : kSchemaTexts) {
            ClassSchema c;
            c.name = QString::fromLatin1(s.name);
            c.nameSpace = s.rootWmi ? kRootWmi : kCimv2;
            QVector<PropertySchema> props = parseProperties(s.properties);
            if (s.device) {
                // Class-specific declarations win over the common ones.
                for (const PropertySchema &d : parseProperties(kDevice)) {
                    bool have = false;
                    for (const PropertySchema &p : props)
                        have = have || p.name == d.name;
                    if (!have)
                        props.append(d);
                }
            }
            // Ignoring case keeps the order alphabetical to a reader: BiosCharacteristics comes
            // before BIOSVersion, where a plain comparison would put the capitals first.
            std::sort(props.begin(), props.end(), [](const PropertySchema &a, const PropertySchema &b) {
                return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
            });
            c.properties = props;
            list.append(c);
        }
        return list;
    }();
    return all;
}

// Returns null for a class without a schema; such a class takes its columns from its rows alone.
const ClassSchema *schemaOf(const QString &className)
{
    for (const ClassSchema &c : schemas())
        if (c.name.compare(className, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

// A class without a schema is placed by its prefix: MSStorageDriver_ names go to root\wmi, all
// others to root\cimv2.
QString namespaceOfClass(const QString &className)
{
    if (const ClassSchema *s = schemaOf(className))
        return s->nameSpace;
    return className.startsWith(QLatin1String("MSStorageDriver_"), Qt::CaseInsensitive) ? kRootWmi
                                                                                       : kCimv2;
}

// Decides whether a value lives in the text fields or the integer fields of a Value. The 64-bit
// integers count as text, as WMI itself hands them over as strings. Pass the type without its
// array flag, or nothing matches.
bool stringLike(CIMTYPE base)
{
    return base == CIM_STRING || base == CIM_DATETIME || base == CIM_REFERENCE
        || base == CIM_SINT64 || base == CIM_UINT64;
}

// Whole numbers are written without exponent or fraction, so 512110190592 gives "512110190592",
// while 0.5 takes the 17-digit form. Null, arrays and objects give an empty text.
QString jsonScalarText(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isBool())
        return v.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    if (v.isDouble()) {
        const double d = v.toDouble();
        // The bound lies just under the qint64 limit of about 9.223e18, so the cast below stays
        // within range.
        if (std::floor(d) == d && std::fabs(d) < 9.2e18)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    return QString();
}

// Reads a JSON scalar as an integer. A fraction is cut off, so 2.9 gives 2; the text "0x1F" gives
// 31 and the text "true" gives 1. Any other text, null, an array or an object gives 0.
qint64 jsonInteger(const QJsonValue &v)
{
    if (v.isBool())
        return v.toBool() ? 1 : 0;
    if (v.isDouble()) {
        // The loader refuses what does not fit; nothing is cast beyond it.
        const double d = v.toDouble();
        return std::fabs(d) < 9.2e18 ? qint64(d) : 0;
    }
    if (v.isString()) {
        qint64 n = 0;
        if (integerText(v.toString(), &n))
            return n;
        return v.toString().trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ? 1 : 0;
    }
    return 0;
}

// The type picks the field that is filled: text, integer or real for a single value, and texts,
// integers or bytes for an array. A missing or null JSON value becomes a null that still carries
// its type, which is how a row lacking one of its class's columns gets a property for it.
Value fromJson(const QJsonValue &v, CIMTYPE type)
{
    if (v.isNull() || v.isUndefined())
        return Value::nullOf(type);
    Value out;
    out.type = type;
    out.null = false;
    const CIMTYPE base = type & ~CIM_FLAG_ARRAY;
    if (type & CIM_FLAG_ARRAY) {
        // Byte arrays are packed into a QByteArray. The cast to char keeps the low eight bits, so
        // 255 and -1 both store the byte 0xFF; any form other than a JSON array is left to
        // bytesFromJson.
        if (base == CIM_UINT8 || base == CIM_SINT8) {
            if (v.isArray()) {
                for (const QJsonValue &e : v.toArray())
                    out.bytes.append(char(jsonInteger(e)));
            } else {
                out.bytes = bytesFromJson(v);
            }
            return out;
        }
        // A lone value for an array property is wrapped as one element, so 3 is read like [3].
        const QJsonArray items = v.isArray() ? v.toArray() : QJsonArray{v};
        for (const QJsonValue &e : items) {
            if (stringLike(base))
                out.texts.append(jsonScalarText(e));
            else
                out.integers.append(jsonInteger(e));
        }
        return out;
    }
    if (stringLike(base)) {
        out.text = jsonScalarText(v);
    } else if (base == CIM_REAL32 || base == CIM_REAL64) {
        out.real = v.isString() ? v.toString().toDouble() : v.toDouble();
    } else {
        out.integer = jsonInteger(v);
        // Folds any nonzero number to 1, so that 5 and true give the same stored value.
        if (base == CIM_BOOLEAN)
            out.integer = out.integer ? 1 : 0;
    }
    return out;
}

// Guesses a CIM type for a property that no schema lists. Whole numbers in the signed 32-bit range
// become CIM_SINT32, while 3000000000 becomes CIM_UINT64 and is therefore held as text. Null falls
// to CIM_STRING, which columnsFor may later replace.
CIMTYPE inferType(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Bool:
        return CIM_BOOLEAN;
    case QJsonValue::Double: {
        const double d = v.toDouble();
        if (std::floor(d) != d)
            return CIM_REAL64;
        return (d >= -2147483648.0 && d <= 2147483647.0) ? CIM_SINT32 : CIM_UINT64;
    }
    case QJsonValue::Array: {
        const QJsonArray a = v.toArray();
        // The first element alone decides the array's type, so later elements are converted to it:
        // in [1, "a"] the "a" is read as 0. An empty array counts as an array of strings.
        if (!a.isEmpty() && a.first().isDouble())
            return CIM_SINT32 | CIM_FLAG_ARRAY;
        if (!a.isEmpty() && a.first().isBool())
            return CIM_BOOLEAN | CIM_FLAG_ARRAY;
        return CIM_STRING | CIM_FLAG_ARRAY;
    }
    case QJsonValue::Object:
        return CIM_UINT8 | CIM_FLAG_ARRAY; // {"file": ...}
    default:
        return CIM_STRING;
    }
}

// The range of an integer CIM type; false for the other types.
bool integerRange(CIMTYPE base, double *lo, double *hi)
{
    // Expects the type without its array flag. For strings, dates and reals it returns false and
    // leaves lo and hi untouched, which checkPropertyValue takes as nothing to check.
    switch (base) {
    case CIM_UINT8: *lo = 0; *hi = 255; return true;
    case CIM_SINT8: *lo = -128; *hi = 127; return true;
    case CIM_UINT16: case CIM_CHAR16: *lo = 0; *hi = 65535; return true;
    case CIM_SINT16: *lo = -32768; *hi = 32767; return true;
    case CIM_UINT32: *lo = 0; *hi = 4294967295.0; return true;
    case CIM_SINT32: *lo = -2147483648.0; *hi = 2147483647.0; return true;
    // The 64-bit types travel as texts; a number for one must still be a
    // 64-bit integer.
    case CIM_UINT64: *lo = 0; *hi = 18446744073709549568.0; return true;
    // The upper bound is 2^63 - 1024, the largest double below 2^63; the qint64 maximum itself
    // cannot be held exactly in a double.
    case CIM_SINT64: *lo = -9223372036854775808.0; *hi = 9223372036854774784.0; return true;
    // Taken as any number that is not zero.
    case CIM_BOOLEAN: *lo = -9223372036854775808.0; *hi = 9223372036854774784.0; return true;
    default: return false;
    }
}

// The bounds are inclusive. A number must be whole as well as in range, so 1.5 fails for an
// integer type, and so does the text "70000" for a 16-bit one. Booleans, null and nested values
// pass, since jsonInteger gives them a fixed reading.
bool fitsInteger(const QJsonValue &v, double lo, double hi)
{
    if (v.isDouble())
        return wholeIn(v.toDouble(), lo, hi);
    if (v.isString()) {
        qint64 n = 0;
        // A text that is no number is not this check's: it reads as 0.
        return !integerText(v.toString(), &n) || (double(n) >= lo && double(n) <= hi);
    }
    return true;
}

// Keys of a row that describe the object's place in the machine rather
// than a property of it.
bool isStructuralKey(const QString &key)
{
    // The comparison respects case on purpose of the result: "present" is structural, while
    // "Present" is a real property of Win32_PnPEntity and must stay a column.
    return key == QLatin1String("devices") || key == QLatin1String("pcie")
        || key == QLatin1String("present") || key == QLatin1String("setupClass");
}

struct ColumnSet {
    QVector<PropertySchema> columns;
};

// The class's properties: the schema's, then those only the rows name.
ColumnSet columnsFor(const QString &className, const QVector<QJsonObject> &rows)
{
    // Objects of a class all share this one column list. Properties that only rows name follow the
    // schema's, in the order they are first met.
    ColumnSet set;
    if (const ClassSchema *s = schemaOf(className))
        set.columns = s->properties;
    for (const QJsonObject &row : rows) {
        for (auto it = row.begin(); it != row.end(); ++it) {
            // Names starting with two underscores are WMI's system properties, such as __CLASS,
            // and never become columns of their own.
            if (isStructuralKey(it.key()) || it.key().startsWith(QLatin1String("__")))
                continue;
            bool have = false;
            for (PropertySchema &c : set.columns) {
                // WMI names ignore case, so "model" in a row fills the column Model rather than
                // opening a second one.
                if (c.name.compare(it.key(), Qt::CaseInsensitive) == 0) {
                    have = true;
                    break;
                }
            }
            if (!have)
                set.columns.append({it.key(), inferType(it.value())});
        }
    }
    // A property first seen as null takes its type from a later row.
    if (!schemaOf(className)) {
        // With the rows {"X": null} and {"X": 5}, X starts as CIM_STRING and is changed to
        // CIM_SINT32 here. The search stops at the first row that has a value, so a column that
        // really holds text simply stays CIM_STRING. Columns added to a class with a schema skip
        // this pass.
        for (PropertySchema &c : set.columns) {
            if (c.type != CIM_STRING)
                continue;
            bool typed = false;
            for (const QJsonObject &row : rows) {
                for (auto it = row.begin(); it != row.end() && !typed; ++it) {
                    if (it.key().compare(c.name, Qt::CaseInsensitive) == 0 && !it.value().isNull()) {
                        c.type = inferType(it.value());
                        typed = true;
                    }
                }
                if (typed)
                    break;
            }
        }
    }
    return set;
}

// The exact spelling wins over one that differs in case. When neither exists the result is
// Undefined, which fromJson turns into a typed null.
QJsonValue valueIn(const QJsonObject &row, const QString &name)
{
    const QJsonValue exact = row.value(name);
    if (!exact.isUndefined())
        return exact;
    for (auto it = row.begin(); it != row.end(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    return QJsonValue(QJsonValue::Undefined);
}

// Creates one property per column, in column order, so an object's properties line up with the
// names in its table. The object is shared, because associations point to the same instance as the
// table row.
ObjectPtr makeObject(const QString &className, const ColumnSet &columns, const QJsonObject &row)
{
    auto obj = std::make_shared<Object>();
    obj->className = className;
    obj->properties.reserve(columns.columns.size());
    for (const PropertySchema &c : columns.columns)
        obj->properties.append({c.name, fromJson(valueIn(row, c.name), c.type)});
    return obj;
}

// Collects a class's rows as JSON until they are all known; only then can the columns and their
// types be settled.
struct TableBuilder {
    QString className;
    QVector<QJsonObject> rows;
};

// Takes the schema's spelling when there is one; otherwise the first spelling used for the class
// remains.
QString canonicalClassName(const QString &name)
{
    if (const ClassSchema *s = schemaOf(name))
        return s->name;
    return name;
}

// Gives an empty text when the property is missing or null, so callers can compare the result
// without a check of their own.
QString deviceId(const ObjectPtr &o)
{
    const Property *p = o->find(QStringLiteral("DeviceID"));
    return p && !p->value.null ? p->value.text : QString();
}

} // namespace

// ---- Value ----

Value Value::string(const QString &s)
{
    Value v;
    v.type = CIM_STRING;
    v.null = false;
    v.text = s;
    return v;
}

// Follows the same split as fromJson: CIM_UINT64 with 512 stores the text "512", while CIM_UINT32
// with 512 sets the integer field.
Value Value::number(CIMTYPE type, qint64 n)
{
    Value v;
    v.type = type;
    v.null = false;
    if (stringLike(type))
        v.text = QString::number(n);
    else
        v.integer = n;
    return v;
}

Value Value::boolean(bool b)
{
    Value v;
    v.type = CIM_BOOLEAN;
    v.null = false;
    v.integer = b ? 1 : 0;
    return v;
}

Value Value::byteArray(const QByteArray &b)
{
    Value v;
    v.type = CIM_UINT8 | CIM_FLAG_ARRAY;
    v.null = false;
    v.bytes = b;
    return v;
}

// The type is kept beside the null flag, so a reader can still tell what kind of value is absent.
Value Value::nullOf(CIMTYPE type)
{
    Value v;
    v.type = type;
    v.null = true;
    return v;
}

// Nulls and arrays both give an empty text, so a caller that must tell a null from an empty string
// has to look at the null flag.
QString Value::toText() const
{
    if (null || (type & CIM_FLAG_ARRAY))
        return QString();
    const CIMTYPE base = type & ~CIM_FLAG_ARRAY;
    if (stringLike(base))
        return text;
    if (base == CIM_BOOLEAN)
        return integer ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    // Seventeen significant digits are enough to read the same double back.
    if (base == CIM_REAL32 || base == CIM_REAL64)
        return QString::number(real, 'g', 17);
    return QString::number(integer);
}

// The pointer leads into this object's own list and lasts only as long as the object and that list
// do.
const Property *Object::find(const QString &name) const
{
    for (const Property &p : properties)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

const Table *Model::table(const QString &className) const
{
    for (const Table &t : tables)
        if (t.className.compare(className, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

// Brings a namespace path to one of the two known spellings, or to an empty text when it names
// another namespace or another machine. For example "//./ROOT/cimv2" becomes "\\.\ROOT\cimv2",
// loses its server part and ends as "root\cimv2".
QString canonicalNamespace(const QString &name)
{
    QString n = name.trimmed();
    n.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (n.startsWith(QLatin1String("\\\\"))) {
        const int end = n.indexOf(QLatin1Char('\\'), 2);
        // A server name with no namespace behind it names nothing that can be opened.
        if (end < 0)
            return QString();
        const QString server = n.mid(2, end - 2);
        if (server != QLatin1String(".") && server.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
            return QString();
        n = n.mid(end + 1);
    }
    if (n.compare(kCimv2, Qt::CaseInsensitive) == 0)
        return kCimv2;
    if (n.compare(kRootWmi, Qt::CaseInsensitive) == 0)
        return kRootWmi;
    return QString();
}

// Both bounds are included. NaN fails because it does not equal itself, and the infinities fail
// against finite bounds.
bool wholeIn(double d, double lo, double hi)
{
    return std::floor(d) == d && d >= lo && d <= hi;
}

// Accepts decimal, or hexadecimal after "0x", with blanks around it. On failure, which includes
// numbers beyond the qint64 range, *n is set to 0 and the result is false.
bool integerText(const QString &text, qint64 *n)
{
    const QString s = text.trimmed();
    bool ok = false;
    *n = s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? s.mid(2).toLongLong(&ok, 16) : s.toLongLong(&ok);
    return ok;
}

bool checkPropertyValue(const QString &className, const QString &property, const QJsonValue &value,
                        QString *fault)
{
    // These names are not converted as columns of their own, so their values are not measured
    // against a type.
    if (isStructuralKey(property) || property.startsWith(QLatin1String("__")))
        return true;
    // The value's own shape supplies the type only when the schema does not list the property,
    // matching the choice columnsFor makes.
    CIMTYPE type = inferType(value);
    if (const ClassSchema *s = schemaOf(className))
        for (const PropertySchema &p : s->properties)
            if (p.name.compare(property, Qt::CaseInsensitive) == 0)
                type = p.type;
    double lo = 0, hi = 0;
    if (!integerRange(type & ~CIM_FLAG_ARRAY, &lo, &hi))
        return true;
    // Elements of byte arrays may run from -128 to 255 whether the type is signed or not, because
    // fromJson keeps just their low eight bits.
    const bool bytes = (type & ~CIM_FLAG_ARRAY) == CIM_UINT8 || (type & ~CIM_FLAG_ARRAY) == CIM_SINT8;
    bool ok = true;
    if (value.isArray()) {
        for (const QJsonValue &e : value.toArray())
            ok = ok && fitsInteger(e, bytes ? -128 : lo, bytes ? 255 : hi);
    } else if (!(type & CIM_FLAG_ARRAY) || !bytes) {
        // Reached by single values and by a lone value given for a wider array such as u16[]. A
        // byte array in another form, such as {"file": ...}, is not checked here.
        ok = fitsInteger(value, lo, hi);
    }
    // The fault text is written only on failure. Format 'f' with no decimals prints large limits
    // in full instead of with an exponent.
    if (!ok)
        *fault = QStringLiteral("must be a whole number from %1 to %2").arg(lo, 0, 'f', 0).arg(hi, 0, 'f', 0);
    return ok;
}

Model buildModel(const QJsonObject &root)
{
    // A missing section reads as an empty object, so a file without "wmi" still yields the derived
    // rows.
    const QJsonObject wmi = root.value(QStringLiteral("wmi")).toObject();
    const QJsonObject system = root.value(QStringLiteral("system")).toObject();
    const QVector<DerivedDisk> disks = deriveDisks(root);

    // Rows as JSON first, so that given and derived rows go through the
    // same conversion.
    // A deque, so that a reference to one builder survives adding another.
    std::deque<TableBuilder> builders;
    // Finds the builder for a class or adds an empty one, under the canonical name, so that two
    // keys differing only in case feed the same table.
    auto builderFor = [&](const QString &name) -> TableBuilder & {
        const QString canonical = canonicalClassName(name);
        for (TableBuilder &b : builders)
            if (b.className.compare(canonical, Qt::CaseInsensitive) == 0)
                return b;
        builders.push_back({canonical, {}});
        return builders.back();
    };
    // An array counts as given even when it is empty, so "Win32_DiskDrive": [] yields a machine
    // that reports no disks. A value that is not an array counts as absent, and the derived rows
    // are used.
    auto given = [&](const QString &name) {
        for (auto it = wmi.begin(); it != wmi.end(); ++it)
            if (it.key().compare(name, Qt::CaseInsensitive) == 0 && it.value().isArray())
                return true;
        return false;
    };

    // Opening the schema classes first gives each a table, rows or not, and puts them ahead of
    // classes that only the file names.
    for (const ClassSchema &s : schemas())
        builderFor(s.name);
    for (auto it = wmi.begin(); it != wmi.end(); ++it) {
        if (!it.value().isArray())
            continue;
        TableBuilder &b = builderFor(it.key());
        for (const QJsonValue &row : it.value().toArray())
            if (row.isObject())
                b.rows.append(row.toObject());
    }

    // Rows that follow from the drives.
    if (!given(QStringLiteral("Win32_DiskDrive"))) {
        TableBuilder &b = builderFor(QStringLiteral("Win32_DiskDrive"));
        for (const DerivedDisk &d : disks)
            b.rows.append(d.diskDrive);
    }
    if (!given(QStringLiteral("MSStorageDriver_FailurePredictData"))) {
        TableBuilder &b = builderFor(QStringLiteral("MSStorageDriver_FailurePredictData"));
        for (const DerivedDisk &d : disks)
            if (!d.failurePredictData.isEmpty())
                b.rows.append(d.failurePredictData);
    }
    if (!given(QStringLiteral("MSStorageDriver_FailurePredictThresholds"))) {
        TableBuilder &b = builderFor(QStringLiteral("MSStorageDriver_FailurePredictThresholds"));
        for (const DerivedDisk &d : disks)
            if (!d.failurePredictThresholds.isEmpty())
                b.rows.append(d.failurePredictThresholds);
    }

    // Rows that follow from the system facts.
    const struct {
        const char *className;
        const char *fact;
    } factClasses[] = {
        {"Win32_BIOS", "bios"},
        {"Win32_BaseBoard", "baseBoard"},
        {"Win32_ComputerSystemProduct", "computerSystemProduct"},
    };
    // A fact is used only when the file gives no rows for the class, and each fact yields exactly
    // one row.
    for (const auto &fc : factClasses) {
        const QString cls = QLatin1String(fc.className);
        const QJsonValue fact = system.value(QLatin1String(fc.fact));
        if (!given(cls) && fact.isObject())
            builderFor(cls).rows.append(systemFactRow(cls, fact.toObject(), system));
    }

    // Each disk's plug-and-play entity, unless the file lists it.
    TableBuilder &entityRows = builderFor(QStringLiteral("Win32_PnPEntity"));
    {
        // Ids are compared in upper case, because plug-and-play ids do not depend on case.
        QSet<QString> known;
        for (const QJsonObject &e : entityRows.rows)
            known.insert(valueIn(e, QStringLiteral("DeviceID")).toString().toUpper());
        // Runs over the final disk rows, so disks listed in the file get an entity as well as
        // derived ones. The new rows go to another builder, so the list being walked does not
        // change.
        for (const QJsonObject &disk : builderFor(QStringLiteral("Win32_DiskDrive")).rows) {
            const QString pnp = valueIn(disk, QStringLiteral("PNPDeviceID")).toString();
            if (pnp.isEmpty() || known.contains(pnp.toUpper()))
                continue;
            // Recorded at once, so that two disk rows with the same id share one entity.
            known.insert(pnp.toUpper());
            entityRows.rows.append(diskEntityRow(disk, system));
        }
    }

    // The USB devices that carry USB disks, where the drives name their ids.
    QHash<int, QString> usbDeviceOfDrive;
    for (const DerivedDisk &d : disks) {
        if (d.usbDevice.isEmpty())
            continue;
        const QString id = d.usbDevice.value(QStringLiteral("DeviceID")).toString();
        bool known = false;
        for (const QJsonObject &e : entityRows.rows)
            known = known || valueIn(e, QStringLiteral("DeviceID")).toString().compare(id, Qt::CaseInsensitive) == 0;
        if (!known)
            entityRows.rows.append(d.usbDevice);
        // Recorded even when the file already lists the entity, because the association step below
        // needs the drive's carrier either way.
        usbDeviceOfDrive.insert(d.number, id);
    }

    // Devices named inline by a controller are plug-and-play entities too.
    static const char *const controllerClasses[] = {"Win32_IDEController", "Win32_SCSIController",
                                                    "Win32_USBController"};
    for (const char *cc : controllerClasses) {
        for (const QJsonObject &controller : builderFor(QLatin1String(cc)).rows) {
            for (const QJsonValue &d : controller.value(QStringLiteral("devices")).toArray()) {
                // Only inline descriptions are wanted here. A plain string names an entity by id
                // and {"drive": n} points to a disk; both are resolved after conversion.
                if (!d.isObject() || d.toObject().contains(QStringLiteral("drive")))
                    continue;
                const QJsonObject inline_ = d.toObject();
                const QString id = valueIn(inline_, QStringLiteral("DeviceID")).toString();
                bool known = false;
                for (const QJsonObject &e : entityRows.rows)
                    known = known
                        || valueIn(e, QStringLiteral("DeviceID")).toString().compare(id, Qt::CaseInsensitive) == 0;
                if (!known)
                    entityRows.rows.append(inlineEntityRow(inline_, system));
            }
        }
    }

    // From here on no rows may be added: columns are settled per class, and the association step
    // pairs JSON rows with objects by position.
    Model model;
    // Holds the same shared objects as the tables, so a link made through this index refers to the
    // very row a query on the table returns.
    QHash<QString, QVector<ObjectPtr>> byClass; // lower-case class name
    for (const TableBuilder &b : builders) {
        Table t;
        t.className = b.className;
        t.nameSpace = namespaceOfClass(b.className);
        const ColumnSet columns = columnsFor(b.className, b.rows);
        for (const PropertySchema &c : columns.columns)
            t.properties.append(c.name);
        for (const QJsonObject &row : b.rows)
            t.rows.append(makeObject(b.className, columns, row));
        byClass.insert(b.className.toLower(), t.rows);
        model.tables.append(t);
    }

    // Returns null when no entity has the id; the callers below then leave the association out.
    auto entityById = [&](const QString &id) -> ObjectPtr {
        for (const ObjectPtr &e : byClass.value(QStringLiteral("win32_pnpentity")))
            if (deviceId(e).compare(id, Qt::CaseInsensitive) == 0)
                return e;
        return nullptr;
    };
    // Goes from the drive number to the Win32_DiskDrive row with that Index, and through its
    // PNPDeviceID to the entity. The result is the entity, not the disk row, and a row without an
    // Index cannot be found this way.
    auto entityOfDrive = [&](int number) -> ObjectPtr {
        for (const ObjectPtr &disk : byClass.value(QStringLiteral("win32_diskdrive"))) {
            const Property *index = disk->find(QStringLiteral("Index"));
            const Property *pnp = disk->find(QStringLiteral("PNPDeviceID"));
            if (index && !index->value.null && index->value.integer == number && pnp)
                return entityById(pnp->value.text);
        }
        return nullptr;
    };

    // Controllers and the devices attached to them.
    for (const char *cc : controllerClasses) {
        const QString cls = QLatin1String(cc);
        const TableBuilder &b = builderFor(cls);
        const QVector<ObjectPtr> objects = byClass.value(cls.toLower());
        // objects[i] was made from rows[i], so the two lists run in step. The JSON row is still
        // needed because "devices" is a structural key and is absent from the converted object.
        for (int i = 0; i < b.rows.size() && i < objects.size(); ++i) {
            for (const QJsonValue &d : b.rows[i].value(QStringLiteral("devices")).toArray()) {
                ObjectPtr device;
                if (d.isString()) {
                    device = entityById(d.toString());
                } else if (d.isObject() && d.toObject().contains(QStringLiteral("drive"))) {
                    // A value that is not an integer becomes -1.
                    const int number = d.toObject().value(QStringLiteral("drive")).toInt(-1);
                    device = entityOfDrive(number);
                    // On a USB controller the disk follows the device that
                    // carries it.
                    if (cls == QLatin1String("Win32_USBController") && usbDeviceOfDrive.contains(number)) {
                        // Adds the carrier before the disk, so a USB disk yields two
                        // Win32_USBControllerDevice links: controller to carrier here, and
                        // controller to disk entity below.
                        if (ObjectPtr carrier = entityById(usbDeviceOfDrive.value(number)))
                            model.associations.append({cls + QStringLiteral("Device"), QStringLiteral("Antecedent"),
                                                       objects[i], QStringLiteral("Dependent"), carrier});
                    }
                } else if (d.isObject())
                    device = entityById(valueIn(d.toObject(), QStringLiteral("DeviceID")).toString());
                // The association class is the controller's name plus "Device", such as
                // Win32_IDEControllerDevice. An entry that resolves to no entity is dropped
                // without an error.
                if (device)
                    model.associations.append({cls + QStringLiteral("Device"), QStringLiteral("Antecedent"),
                                               objects[i], QStringLiteral("Dependent"), device});
            }
        }
    }

    // Every device of the cimv2 namespace with a plug-and-play id is the same
    // element as the entity of that id.
    for (const Table &t : model.tables) {
        // Win32_PnPEntity is left out because its rows would otherwise be linked to themselves.
        if (t.nameSpace != kCimv2 || t.className == QLatin1String("Win32_PnPEntity"))
            continue;
        for (const ObjectPtr &o : t.rows) {
            const Property *pnp = o->find(QStringLiteral("PNPDeviceID"));
            if (!pnp || pnp->value.null || pnp->value.text.isEmpty())
                continue;
            if (ObjectPtr entity = entityById(pnp->value.text))
                model.associations.append({QStringLiteral("Win32_PnPDevice"), QStringLiteral("SameElement"),
                                           entity, QStringLiteral("SystemElement"), o});
        }
    }
    return model;
}

std::shared_ptr<const Model> currentModel(QJsonObject *machineRoot)
{
    // Guards the three cache variables below, which must change together: the generation and
    // folder say which data the cached model was built from.
    static QMutex mutex;
    static std::shared_ptr<const Model> cached;
    static quint64 cachedGeneration = 0;
    static QString cachedFolder;

    // Filled by the same call that returns the root, so the number and the data are taken
    // together.
    quint64 generation = 0;
    const QJsonObject root = Machine::instance().root(&generation);
    // The drives' block files are found in this folder (see deriveDisks).
    const QString folder = Machine::resolveFolder();
    QMutexLocker lock(&mutex);
    // The build runs while the lock is held, so callers arriving meanwhile wait and can reuse its
    // result.
    if (!cached || generation != cachedGeneration || folder != cachedFolder) {
        // A new model replaces the pointer and the old one is not altered, so a caller still
        // holding the earlier model keeps a consistent snapshot until it lets go.
        cached = std::make_shared<const Model>(buildModel(root));
        cachedGeneration = generation;
        cachedFolder = folder;
    }
    // Optional; gives the caller the root whose generation was just matched, so that it can read
    // further facts in step with the returned model.
    if (machineRoot)
        *machineRoot = root;
    return cached;
}

} // namespace wmi
} // namespace sim
