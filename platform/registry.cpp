// The registry over the machine file: each key is one object of
// "registry", named by its full path, holding values as raw bytes.
#include "platform/win32.h"
#include "platform/sim/machine.h"
#include "platform/wstr.h"

#include <QJsonObject>
#include <cstring>

// What a handle points to when it is not one of the predefined roots. openKey and RegCreateKeyExA
// allocate it and RegCloseKey frees it. It holds a path and no values, so every query or write
// looks the key up again.
struct PlatformRegKey {
    QString path;     // e.g. "HKCU\Software\KavroPelorin"
    // Kept as the caller asked for it at open or create; queryValue tests it for KEY_QUERY_VALUE
    // and RegSetValueExA for KEY_SET_VALUE.
    REGSAM access;
};

namespace {

// Only compares the handle and never follows it, so it may be called on any handle. Null and
// opened keys give an empty name, which is how isPredefined tells them from the roots.
QString rootName(HKEY key)
{
    if (key == HKEY_CURRENT_USER)
        return QStringLiteral("HKCU");
    if (key == HKEY_LOCAL_MACHINE)
        return QStringLiteral("HKLM");
    if (key == HKEY_CLASSES_ROOT)
        return QStringLiteral("HKCR");
    if (key == HKEY_USERS)
        return QStringLiteral("HKU");
    return QString();
}

bool isPredefined(HKEY key) { return !rootName(key).isEmpty(); }

QString parentPath(HKEY key)
{
    return isPredefined(key) ? rootName(key) : (key ? key->path : QString());
}

// Outer backslashes of sub are dropped and inner ones kept: "HKCU" with "\Software\" gives
// "HKCU\Software". A sub that is empty or all backslashes names the base key itself.
QString joinPath(const QString &base, const QString &sub)
{
    QString s = sub;
    while (s.startsWith(QLatin1Char('\\')))
        s.remove(0, 1);
    while (s.endsWith(QLatin1Char('\\')))
        s.chop(1);
    return s.isEmpty() ? base : base + QLatin1Char('\\') + s;
}

// The name under which the machine file holds a key, matched without
// regard to case as the registry does.
QString storedKeyName(const QJsonObject &registry, const QString &path, bool *exists)
{
    *exists = false;
    // The stored spelling is handed back because later lookups by key->path go through
    // QJsonObject, which does match case.
    for (auto it = registry.begin(); it != registry.end(); ++it) {
        if (it.key().compare(path, Qt::CaseInsensitive) == 0) {
            *exists = true;
            return it.key();
        }
    }
    // A key also exists when some stored key lies below it.
    const QString prefix = path + QLatin1Char('\\');
    // Such a key has no object of its own, so a query in it finds no value until one is set.
    for (auto it = registry.begin(); it != registry.end(); ++it) {
        if (it.key().startsWith(prefix, Qt::CaseInsensitive)) {
            *exists = true;
            break;
        }
    }
    return path;
}

// A copy taken at the time of the call: changing it changes nothing in the machine, which is
// written through update(). Without a "registry" entry it is empty.
QJsonObject registry()
{
    return sim::Machine::instance().root().value(QStringLiteral("registry")).toObject();
}

LSTATUS openKey(HKEY key, const QString &subKey, REGSAM access, PHKEY result)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (!key)
        return ERROR_INVALID_HANDLE;
    const QString path = joinPath(parentPath(key), subKey);
    // A root opens even when nothing is stored under it. The result is an allocated handle like
    // any other, so isPredefined is false for it and RegCloseKey deletes it.
    if (path == rootName(key) && isPredefined(key)) {
        *result = new PlatformRegKey{path, access};
        return ERROR_SUCCESS;
    }
    bool exists = false;
    const QString stored = storedKeyName(registry(), path, &exists);
    if (!exists)
        return ERROR_FILE_NOT_FOUND;
    *result = new PlatformRegKey{stored, access};
    return ERROR_SUCCESS;
}

LSTATUS queryValue(HKEY key, const QString &name, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    if (!key || isPredefined(key))
        return key ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_HANDLE;
    if (data && !dataSize)
        return ERROR_INVALID_PARAMETER;
    if (!(key->access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    const QJsonObject values = registry().value(key->path).toObject();
    QJsonObject value;
    bool found = false;
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0) {
            value = it.value().toObject();
            found = true;
            break;
        }
    }
    if (!found)
        return ERROR_FILE_NOT_FOUND;
    const QByteArray bytes = sim::bytesFromJson(value.value(QStringLiteral("data")));
    // Filled in before the size is looked at, so the caller learns the type even when only asking
    // for the size or when the buffer is too small. An entry without a whole-number type counts as
    // REG_BINARY.
    if (type)
        *type = DWORD(value.value(QStringLiteral("type")).toInt(REG_BINARY));
    if (!dataSize)
        return ERROR_SUCCESS;
    const DWORD needed = DWORD(bytes.size());
    if (!data) {
        *dataSize = needed;
        return ERROR_SUCCESS;
    }
    // For a value of 6 bytes and a *dataSize of 4, nothing is copied, *dataSize becomes 6 and the
    // caller can retry with a larger buffer.
    if (*dataSize < needed) {
        *dataSize = needed;
        return ERROR_MORE_DATA;
    }
    if (needed)
        std::memcpy(data, bytes.constData(), needed);
    *dataSize = needed;
    return ERROR_SUCCESS;
}

// A switch in the machine's own data that makes registry writes fail; a missing or non-boolean
// entry means they are not refused.
bool registryWriteRefused()
{
    return sim::Machine::instance()
        .root()
        .value(QStringLiteral("failures"))
        .toObject()
        .value(QStringLiteral("registryWrite"))
        .toBool();
}

} // namespace

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM access, PHKEY result)
{
    return openKey(key, subKey ? QString::fromLocal8Bit(subKey) : QString(), access, result);
}

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM access, PHKEY result)
{
    return openKey(key, wstr::toQString(subKey), access, result);
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM access, void *,
                        PHKEY result, LPDWORD disposition)
{
    // Unlike the open calls, where a null subKey stands for the key itself, creating needs a name.
    if (!result || !subKey)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (!key)
        return ERROR_INVALID_HANDLE;
    const QString path = joinPath(parentPath(key), QString::fromLocal8Bit(subKey));
    bool exists = false;
    const QString stored = storedKeyName(registry(), path, &exists);
    // Refusal matters only when a key must be added; an existing one still opens. A key that
    // exists only through others below it counts as existing and gets no object here.
    if (!exists) {
        if (registryWriteRefused())
            return ERROR_ACCESS_DENIED;
        const bool written = sim::Machine::instance().update([&](QJsonObject &root) {
            QJsonObject reg = root.value(QStringLiteral("registry")).toObject();
            // Looked up again in the root being updated, not in the earlier copy, so that a key
            // already there keeps its values.
            if (!reg.contains(stored))
                reg.insert(stored, QJsonObject());
            root.insert(QStringLiteral("registry"), reg);
        });
        if (!written)
            return ERROR_ACCESS_DENIED;
    }
    if (disposition)
        *disposition = exists ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *result = new PlatformRegKey{stored, access};
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize)
{
    return queryValue(key, valueName ? QString::fromLocal8Bit(valueName) : QString(), type, data,
                      dataSize);
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize)
{
    return queryValue(key, wstr::toQString(valueName), type, data, dataSize);
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE *data,
                       DWORD dataSize)
{
    if (!key || isPredefined(key))
        return key ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE;
    if (!(key->access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    if (!data && dataSize)
        return ERROR_INVALID_PARAMETER;
    if (registryWriteRefused())
        return ERROR_ACCESS_DENIED;
    const QString name = valueName ? QString::fromLocal8Bit(valueName) : QString();
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(dataSize));
    const QString path = key->path;
    const bool written = sim::Machine::instance().update([&](QJsonObject &root) {
        QJsonObject reg = root.value(QStringLiteral("registry")).toObject();
        QJsonObject values = reg.value(path).toObject();
        QString storedName = name;
        // Writing "path" over a stored "Path" must replace that entry; inserted under the new
        // spelling, it would leave two values differing only in case.
        for (auto it = values.begin(); it != values.end(); ++it)
            if (it.key().compare(name, Qt::CaseInsensitive) == 0)
                storedName = it.key();
        values.insert(storedName, QJsonObject{{"type", int(type)}, {"data", sim::bytesToJson(bytes)}});
        // toObject() returns copies, so each changed object has to be put back into the one that
        // holds it, values first and the registry last.
        reg.insert(path, values);
        root.insert(QStringLiteral("registry"), reg);
    });
    return written ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LSTATUS RegCloseKey(HKEY key)
{
    if (!key)
        return ERROR_INVALID_HANDLE;
    // The roots are not allocated here and must not be deleted; closing one does nothing, and it
    // stays usable.
    if (isPredefined(key))
        return ERROR_SUCCESS;
    delete key;
    return ERROR_SUCCESS;
}
