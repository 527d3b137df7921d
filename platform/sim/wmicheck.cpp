// The load-time check of what WMI, SetupAPI and the system facts read from
// machine.json. Their readers take what they find at each request and would
// pass over an entry of the wrong form; a machine whose entries are not what
// the format says is refused whole instead, so that nobody tests against a
// machine that is only half there. Entries that merely point at nothing (a
// controller's device the machine does not have) are not faults: a drive
// can be pulled out from under them.
#include "platform/sim/wmimodel.h"

#include <QJsonArray>
#include <QStringList>
#include <QUuid>


namespace sim {
namespace wmi {

namespace {

// Sets off keys that are free text, such as a query or a file name, from the dotted path around
// them, since they may hold dots or spaces themselves.
QString quoted(const QString &key) { return QStringLiteral("\"%1\"").arg(key); }

// Returns false in every case, so a check can record the fault and stop in one return statement.
// The parts join to a line such as "setupapi.devices[0] must be an object". The error pointer must
// not be null.
bool fail(QString *error, const QString &where, const QString &fault)
{
    *error = where + QLatin1Char(' ') + fault;
    return false;
}

// An optional member of the given JSON type.
bool optional(const QJsonObject &o, const char *key, QJsonValue::Type type, const QString &where,
              QString *error)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // Only an absent member is excused. An explicit null has a JSON type of its own and is refused
    // like any other mismatch.
    if (v.isUndefined() || v.type() == type)
        return true;
    static const struct {
        QJsonValue::Type type;
        const char *text;
    } names[] = {{QJsonValue::Object, "must be an object"}, {QJsonValue::Array, "must be a list"},
                 {QJsonValue::String, "must be a text"},    {QJsonValue::Double, "must be a number"},
                 {QJsonValue::Bool, "must be true or false"}};
    for (const auto &n : names)
        if (n.type == type)
            return fail(error, where + QLatin1Char('.') + QLatin1String(key), QLatin1String(n.text));
    // Reached only for a type outside the table above, which none of the calls in this file ask
    // for.
    return fail(error, where + QLatin1Char('.') + QLatin1String(key), QStringLiteral("has the wrong type"));
}

// false/true, an HRESULT as a number, or one as a text ("0x80041003"): 32
// bits, written signed (-2147024891) or not (0x80070005).
bool failureSwitch(const QJsonValue &v, const QString &where, QString *error)
{
    // Null passes here as an absent switch does, unlike in optional().
    if (v.isUndefined() || v.isNull() || v.isBool())
        return true;
    bool ok = false;
    if (v.isDouble()) {
        // The bounds run from the least signed to the greatest unsigned 32-bit value, because both
        // spellings are accepted: -2147024891 and 2147942405 are the same bits, 0x80070005.
        ok = wholeIn(v.toDouble(), -2147483648.0, 4294967295.0);
    } else if (v.isString()) {
        qint64 n = 0;
        // The 64-bit n can hold both ends of that range, so a text is judged by the same limits as
        // a number.
        ok = integerText(v.toString(), &n) && n >= -2147483648LL && n <= 4294967295LL;
    }
    if (ok)
        return true;
    return fail(error, where, QStringLiteral("must be true, false or an HRESULT such as \"0x80041003\""));
}

// Checks an object's members as properties of the given WMI class and stops at the first that does
// not fit. Every member is passed on, including those that steer the layer itself ("devices",
// "drive", "failurePredict"), so checkPropertyValue has to accept these as well.
bool propertiesFit(const QString &className, const QJsonObject &o, const QString &where, QString *error)
{
    for (auto it = o.begin(); it != o.end(); ++it) {
        QString fault;
        if (!checkPropertyValue(className, it.key(), it.value(), &fault))
            return sim::wmi::fail(error, where + QLatin1Char('.') + it.key(), fault);
    }
    return true;
}

// Walks the member lists of "wmi", where each key is a class name and each value its list of rows.
// An absent or empty section has nothing to walk and passes. Fault paths are built up on the way
// down, for example wmi.Win32_PnPEntity[0].devices[2].
bool checkTables(const QJsonObject &wmi, QString *error)
{
    for (auto it = wmi.begin(); it != wmi.end(); ++it) {
        const QString table = QStringLiteral("wmi.") + it.key();
        if (!it.value().isArray())
            return fail(error, table, QStringLiteral("must be a list of objects"));
        const QJsonArray rows = it.value().toArray();
        for (int i = 0; i < rows.size(); ++i) {
            const QString row = QStringLiteral("%1[%2]").arg(table).arg(i);
            if (!rows[i].isObject())
                return fail(error, row, QStringLiteral("must be an object"));
            const QJsonObject o = rows[i].toObject();
            // The type of "devices" is settled before the list is read below, since toArray()
            // turns a value of another type into an empty list and the loop would then find
            // nothing to object to.
            if (!optional(o, "devices", QJsonValue::Array, row, error) ||
                !propertiesFit(it.key(), o, row, error))
                return false;
            const QJsonArray devices = o.value(QStringLiteral("devices")).toArray();
            for (int d = 0; d < devices.size(); ++d) {
                const QString device = QStringLiteral("%1.devices[%2]").arg(row).arg(d);
                // A plain text is taken as a device id and not looked up, so an id that matches no
                // device still passes.
                if (devices[d].isString())
                    continue;
                if (!devices[d].isObject())
                    return fail(error, device, QStringLiteral("must be a device id or an object"));
                // Device objects are held to the properties of Win32_PnPEntity, whatever class the
                // surrounding row belongs to.
                if (!optional(devices[d].toObject(), "drive", QJsonValue::Double, device, error) ||
                    !propertiesFit(QStringLiteral("Win32_PnPEntity"), devices[d].toObject(), device, error))
                    return false;
                // optional() has already refused a "drive" of another type, so what is left is
                // either absent, which passes, or a number that must lie within a signed 32-bit
                // int.
                const QJsonValue drive = devices[d].toObject().value(QStringLiteral("drive"));
                if (drive.isDouble() && !wholeIn(drive.toDouble(), -2147483648.0, 2147483647.0))
                    return fail(error, device + QStringLiteral(".drive"), QStringLiteral("must be a drive number"));
            }
        }
    }
    return true;
}

// Checks only the "wmi" member of each drive; the index in the path is the drive's position in the
// list, counted from 0.
bool checkDriveOverrides(const QJsonArray &drives, QString *error)
{
    for (int i = 0; i < drives.size(); ++i) {
        const QJsonValue v = drives[i].toObject().value(QStringLiteral("wmi"));
        const QString where = QStringLiteral("drives[%1].wmi").arg(i);
        // Absent and false are both complete answers with nothing further to check. True is not,
        // and falls through to the object test, which refuses it.
        if (v.isUndefined() || (v.isBool() && !v.toBool()))
            continue;
        if (!v.isObject())
            return fail(error, where, QStringLiteral("must be false or an object of Win32_DiskDrive properties"));
        if (!optional(v.toObject(), "failurePredict", QJsonValue::Bool, where, error) ||
            !propertiesFit(QStringLiteral("Win32_DiskDrive"), v.toObject(), where, error))
            return false;
    }
    return true;
}

// Checks the SetupAPI device list entry by entry. Only "instanceId" is required; "class",
// "present" and "pcie" may be left out.
bool checkSetupApi(const QJsonObject &setupapi, QString *error)
{
    if (!optional(setupapi, "devices", QJsonValue::Array, QStringLiteral("setupapi"), error))
        return false;
    const QJsonArray devices = setupapi.value(QStringLiteral("devices")).toArray();
    for (int i = 0; i < devices.size(); ++i) {
        const QString where = QStringLiteral("setupapi.devices[%1]").arg(i);
        if (!devices[i].isObject())
            return fail(error, where, QStringLiteral("must be an object"));
        const QJsonObject d = devices[i].toObject();
        // toString() gives an empty text for an absent or non-text value, so this one test covers
        // a missing id, one of the wrong type and an empty one.
        if (d.value(QStringLiteral("instanceId")).toString().isEmpty())
            return fail(error, where, QStringLiteral("needs an \"instanceId\" text"));
        if (!optional(d, "class", QJsonValue::String, where, error) ||
            !optional(d, "present", QJsonValue::Bool, where, error) ||
            !optional(d, "pcie", QJsonValue::Object, where, error))
            return false;
        if (d.contains(QStringLiteral("class"))) {
            const QString cls = d.value(QStringLiteral("class")).toString();
            // QUuid is null when the text does not parse as a GUID, and then one of the four names
            // has to match. Case does not count, so "hdc" passes as HDC.
            bool known = !QUuid(cls).isNull();
            for (const char *name : {"SCSIAdapter", "HDC", "DiskDrive", "USB"})
                known = known || cls.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
            if (!known)
                return fail(error, where + QStringLiteral(".class"),
                            QStringLiteral("must be SCSIAdapter, HDC, DiskDrive, USB or a class GUID"));
        }
        // Without "pcie" this is an empty object, and all four link values below count as absent.
        const QJsonObject pcie = d.value(QStringLiteral("pcie")).toObject();
        for (const char *key : {"maxLinkSpeed", "maxLinkWidth", "currentLinkSpeed", "currentLinkWidth"}) {
            const QJsonValue v = pcie.value(QLatin1String(key));
            // The range is that of an unsigned 32-bit value. A null is neither absent nor a
            // number, so it is refused.
            if (!v.isUndefined() && (!v.isDouble() || !wholeIn(v.toDouble(), 0, 4294967295.0)))
                return fail(error, where + QStringLiteral(".pcie.") + QLatin1String(key),
                            QStringLiteral("must be a number from 0 to 4294967295"));
        }
    }
    return true;
}

// Checks the failure switches for WMI, SetupAPI, the system programs and the update tool. Each
// container's type is checked before its members are read, because toObject() would turn a wrong
// type into an empty object and the fault would go unreported.
bool checkFailures(const QJsonObject &failures, QString *error)
{
    if (!optional(failures, "wmi", QJsonValue::Object, QStringLiteral("failures"), error) ||
        !optional(failures, "setupapi", QJsonValue::Object, QStringLiteral("failures"), error))
        return false;
    const QJsonObject wmi = failures.value(QStringLiteral("wmi")).toObject();
    for (const char *stage : {"coInitialize", "coInitializeSecurity", "locator", "proxyBlanket"})
        if (!failureSwitch(wmi.value(QLatin1String(stage)), QStringLiteral("failures.wmi.") + QLatin1String(stage), error))
            return false;
    // "connect" has two forms: one switch on its own, or an object that gives a switch for each
    // name. An absent "connect" takes the second branch, where failureSwitch accepts it.
    const QJsonValue connect = wmi.value(QStringLiteral("connect"));
    if (connect.isObject()) {
        const QJsonObject byName = connect.toObject();
        for (auto it = byName.begin(); it != byName.end(); ++it)
            if (!failureSwitch(it.value(), QStringLiteral("failures.wmi.connect.") + quoted(it.key()), error))
                return false;
    } else if (!failureSwitch(connect, QStringLiteral("failures.wmi.connect"), error)) {
        return false;
    }
    if (!optional(wmi, "queries", QJsonValue::Object, QStringLiteral("failures.wmi"), error) ||
        !optional(wmi, "allocate", QJsonValue::Array, QStringLiteral("failures.wmi"), error) ||
        !optional(wmi, "stalled", QJsonValue::Object, QStringLiteral("failures.wmi"), error))
        return false;
    // Members of "stalled" are plain booleans; the HRESULT forms that "queries" accepts are
    // refused here.
    const QJsonObject stalled = wmi.value(QStringLiteral("stalled")).toObject();
    for (auto it = stalled.begin(); it != stalled.end(); ++it)
        if (!it.value().isBool())
            return fail(error, QStringLiteral("failures.wmi.stalled.") + quoted(it.key()), QStringLiteral("must be true or false"));
    const QJsonObject queries = wmi.value(QStringLiteral("queries")).toObject();
    for (auto it = queries.begin(); it != queries.end(); ++it)
        if (!failureSwitch(it.value(), QStringLiteral("failures.wmi.queries.") + quoted(it.key()), error))
            return false;
    // The message names the list as a whole, not the position of the entry that is no text.
    for (const QJsonValue &prefix : wmi.value(QStringLiteral("allocate")).toArray())
        if (!prefix.isString())
            return fail(error, QStringLiteral("failures.wmi.allocate"), QStringLiteral("must be a list of texts"));
    if (!optional(failures, "tools", QJsonValue::Object, QStringLiteral("failures"), error))
        return false;
    // Only the type is checked, not the mode's name. runToolMode returns on a mode it does not
    // know so that the program can handle modes of its own, and a fixed list here would have to
    // know them all.
    const QJsonObject tools = failures.value(QStringLiteral("tools")).toObject();
    for (auto it = tools.begin(); it != tools.end(); ++it)
        if (!it.value().isString())
            return fail(error, QStringLiteral("failures.tools.") + quoted(it.key()), QStringLiteral("must be a mode text"));
    // Unlike the tool modes, these form a closed list, which also supplies the wording of the
    // message. A new mode has to be added here or machines that use it are refused.
    const QJsonValue updateTool = failures.value(QStringLiteral("updateTool"));
    static const QStringList updateToolModes = {
        QStringLiteral("rejectImage"), QStringLiteral("noDrive"), QStringLiteral("powerLoss"),
        QStringLiteral("busy"),        QStringLiteral("silent"),  QStringLiteral("crash"), QStringLiteral("crashSilently"),
        QStringLiteral("hang"),        QStringLiteral("hangIgnoreTerm")};
    // A value that is no text reads as an empty one, which is not in the list, so wrong types are
    // refused here too.
    if (!updateTool.isUndefined() && !updateToolModes.contains(updateTool.toString()))
        return fail(error, QStringLiteral("failures.updateTool"),
                    QStringLiteral("must be one of ") + updateToolModes.join(QStringLiteral(", ")));
    const QJsonValue classDevs =
        failures.value(QStringLiteral("setupapi")).toObject().value(QStringLiteral("getClassDevs"));
    // This takes an unsigned error number, not an HRESULT: negative numbers, texts and null are
    // refused, although failureSwitch would let them through.
    if (!classDevs.isUndefined() && !classDevs.isBool() &&
        !(classDevs.isDouble() && wholeIn(classDevs.toDouble(), 0, 4294967295.0)))
        return fail(error, QStringLiteral("failures.setupapi.getClassDevs"),
                    QStringLiteral("must be true, false or an error number"));
    return true;
}

// Checks the member types of "system" first, then the contents of its objects and lists, which can
// be read without a further type test because of that order.
bool checkSystemFacts(const QJsonObject &system, QString *error)
{
    const QString where = QStringLiteral("system");
    if (!optional(system, "computerName", QJsonValue::String, where, error) ||
        !optional(system, "logicalProcessors", QJsonValue::Double, where, error) ||
        !optional(system, "memory", QJsonValue::Object, where, error) ||
        !optional(system, "systemMetrics", QJsonValue::Object, where, error) ||
        !optional(system, "fileVersions", QJsonValue::Object, where, error) ||
        !optional(system, "bios", QJsonValue::Object, where, error) ||
        !optional(system, "baseBoard", QJsonValue::Object, where, error) ||
        !optional(system, "computerSystemProduct", QJsonValue::Object, where, error) ||
        !optional(system, "missingFunctions", QJsonValue::Array, where, error) ||
        !optional(system, "disableDeleteNotify", QJsonValue::Double, where, error) ||
        !optional(system, "systeminfo", QJsonValue::String, where, error))
        return false;
    const QJsonObject memory = system.value(QStringLiteral("memory")).toObject();
    for (auto it = memory.begin(); it != memory.end(); ++it) {
        // The upper bound is 2^64 - 2048, the greatest double below 2^64, so a number that passes
        // fits an unsigned 64-bit count. JSON numbers are doubles and exact only up to 2^53; a
        // larger count can be given exactly as a text.
        bool ok = it.value().isDouble() && wholeIn(it.value().toDouble(), 0, 18446744073709549568.0);
        // For a text, ok is still false from the line above and is set anew by the parse. The base
        // is 10, so "0x1000" is refused.
        if (it.value().isString())
            it.value().toString().toULongLong(&ok);
        if (!ok)
            return fail(error, QStringLiteral("system.memory.") + it.key(),
                        QStringLiteral("must be a byte count (a number or a decimal text)"));
    }
    // Metrics are checked for type only, with no limit on the number.
    const QJsonObject metrics = system.value(QStringLiteral("systemMetrics")).toObject();
    for (auto it = metrics.begin(); it != metrics.end(); ++it)
        if (!it.value().isDouble() && !it.value().isBool())
            return fail(error, QStringLiteral("system.systemMetrics.") + it.key(),
                        QStringLiteral("must be a number or true/false"));
    // Null is an accepted value here and not the same as a wrong type. What the version text or
    // object contains is not examined.
    const QJsonObject files = system.value(QStringLiteral("fileVersions")).toObject();
    for (auto it = files.begin(); it != files.end(); ++it)
        if (!it.value().isString() && !it.value().isObject() && !it.value().isNull())
            return fail(error, QStringLiteral("system.fileVersions.") + quoted(it.key()),
                        QStringLiteral("must be a version text, an object or null"));
    if (!optional(system, "version", QJsonValue::Object, where, error))
        return false;
    // The version record's fields are DWORDs, but for the service pack and
    // suite (WORDs) and the product type (a byte).
    const QJsonObject version = system.value(QStringLiteral("version")).toObject();
    // Fields outside this list are passed over without a fault, so a new numeric field is not
    // range-checked until its name is added.
    static const QStringList numbers{"major", "minor", "build", "platform", "servicePackMajor", "servicePackMinor",
                                     "suiteMask", "productType", "productInfo", "architecture"};
    for (auto it = version.begin(); it != version.end(); ++it) {
        if (!numbers.contains(it.key()))
            continue;
        const bool word = it.key().startsWith(QLatin1String("servicePack")) || it.key() == QLatin1String("suiteMask");
        // The limit follows the width of the field: 255 for productType, 65535 for
        // servicePackMajor, 4294967295 for build.
        const double hi = it.key() == QLatin1String("productType") ? 255 : word ? 65535 : 4294967295.0;
        bool ok = it.value().isDouble() && wholeIn(it.value().toDouble(), 0, hi);
        if (it.value().isString()) {
            // Base 0 goes by the prefix, so "0x0A00" is 2560, while a leading zero means octal and
            // "010" is 8. Spaces around the text are allowed; a minus sign makes the parse fail.
            const quint64 n = it.value().toString().trimmed().toULongLong(&ok, 0);
            // Each limit is exact as a double, so comparing in double does not let a greater
            // number slip under it.
            ok = ok && double(n) <= hi;
        }
        // The 'f' format with no decimals prints the limit in full, as 4294967295 and not in
        // exponent form.
        if (!ok)
            return fail(error, QStringLiteral("system.version.") + it.key(),
                        QStringLiteral("must be a whole number from 0 to %1").arg(hi, 0, 'f', 0));
    }
    // These must be JSON numbers; a numeric text, which the version fields allow, is refused. For
    // logicalProcessors this adds the range to the type check made above.
    for (const char *key : {"logicalProcessors", "processorRevision", "acp"}) {
        const QJsonValue v = system.value(QLatin1String(key));
        if (!v.isUndefined() && !(v.isDouble() && wholeIn(v.toDouble(), 0, 65535)))
            return fail(error, where + QLatin1Char('.') + QLatin1String(key),
                        QStringLiteral("must be a whole number from 0 to 65535"));
    }
    for (const QJsonValue &name : system.value(QStringLiteral("missingFunctions")).toArray())
        if (!name.isString())
            return fail(error, QStringLiteral("system.missingFunctions"), QStringLiteral("must be a list of texts"));
    return true;
}

} // namespace

// Runs the checks in a fixed order and stops at the first that fails, so *error describes one
// fault even if the machine has several. It is written only on failure. An absent section reads as
// an empty object or list and passes.
bool validateMachine(const QJsonObject &root, QString *error)
{
    return checkTables(root.value(QStringLiteral("wmi")).toObject(), error) &&
           checkDriveOverrides(root.value(QStringLiteral("drives")).toArray(), error) &&
           checkSetupApi(root.value(QStringLiteral("setupapi")).toObject(), error) &&
           checkFailures(root.value(QStringLiteral("failures")).toObject(), error) &&
           checkSystemFacts(root.value(QStringLiteral("system")).toObject(), error);
}

} // namespace wmi
} // namespace sim
