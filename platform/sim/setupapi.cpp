// The device installation functions over the machine: the devices of each
// setup class are the controllers and disks WMI lists (their instance ids
// are WMI's DeviceIDs and PNPDeviceIDs), completed and changed by the
// entries of "setupapi.devices" (further devices, absent devices, the PCI
// Express link of a controller).
#include "platform/setupapi.h"
#include "platform/wstr.h"
#include "platform/sim/machine.h"
#include "platform/sim/wmimodel.h"

#include <QJsonArray>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QUuid>

#include <cstring>
#include <map>

const GUID GUID_DEVCLASS_SCSIADAPTER = {0x4d36e97b, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
const GUID GUID_DEVCLASS_HDC = {0x4d36e96a, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
const GUID GUID_DEVCLASS_DISKDRIVE = {0x4d36e967, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
const GUID GUID_DEVCLASS_USB = {0x36fc9e60, 0xc465, 0x11cf, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

namespace {
// Property set shared by the four link keys below. machineDevices() stores link values under the
// bare property numbers 9 to 12, so SetupDiGetDevicePropertyW() has to compare this GUID before it
// looks a number up.
const GUID kPciDeviceProperties = {0x3ab22e31, 0x8264, 0x4b4e, {0x9a, 0xf5, 0xa8, 0xd2, 0xd8, 0xe3, 0x3e, 0x62}};
}

const DEVPROPKEY DEVPKEY_PciDevice_CurrentLinkSpeed = {kPciDeviceProperties, 9};
const DEVPROPKEY DEVPKEY_PciDevice_CurrentLinkWidth = {kPciDeviceProperties, 10};
const DEVPROPKEY DEVPKEY_PciDevice_MaxLinkSpeed = {kPciDeviceProperties, 11};
const DEVPROPKEY DEVPKEY_PciDevice_MaxLinkWidth = {kPciDeviceProperties, 12};

namespace {

bool sameGuid(const GUID &a, const GUID &b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// A set holds copies of these, so a later change of the machine does not reach sets already handed
// out.
struct Device {
    GUID setupClass;
    QString instanceId;
    bool present = true;
    // Link values by property number; one that is missing here makes the property query answer
    // ERROR_NOT_FOUND.
    std::map<DEVPROPID, uint32_t> pciProperties;
};

struct DeviceSet {
    QVector<Device> devices;
};

// Guards liveSets(), which holds the sets given out and not yet destroyed. A handle is looked up
// there before it is dereferenced.
QMutex &setsMutex()
{
    static QMutex m;
    return m;
}

QSet<DeviceSet *> &liveSets()
{
    static QSet<DeviceSet *> sets;
    return sets;
}

// Accepts one of the four class names in any case, or GUID text. Text that is neither, and the
// null GUID, give false and leave *out alone.
bool classFromText(const QString &text, GUID *out)
{
    const struct {
        const char *name;
        const GUID *guid;
    } names[] = {
        {"SCSIAdapter", &GUID_DEVCLASS_SCSIADAPTER},
        {"HDC", &GUID_DEVCLASS_HDC},
        {"DiskDrive", &GUID_DEVCLASS_DISKDRIVE},
        {"USB", &GUID_DEVCLASS_USB},
    };
    for (const auto &n : names) {
        if (text.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) {
            *out = *n.guid;
            return true;
        }
    }
    const QUuid uuid(text);
    if (uuid.isNull())
        return false;
    out->Data1 = uuid.data1;
    out->Data2 = uuid.data2;
    out->Data3 = uuid.data3;
    std::memcpy(out->Data4, uuid.data4, 8);
    return true;
}

// A missing property and a WMI null both come back as an empty string, which machineDevices()
// takes as a row without a device.
QString textOf(const sim::wmi::ObjectPtr &o, const char *property)
{
    const sim::wmi::Property *p = o->find(QLatin1String(property));
    return p && !p->value.null ? p->value.text : QString();
}

// Builds the list afresh on each call: first the WMI rows that have an id, then the JSON entries,
// which change the device with the same id or add a new one. The WMI pass has to come first, or an
// entry meant for a WMI disk would add a second device instead of changing the first.
QVector<Device> machineDevices()
{
    QJsonObject root;
    const std::shared_ptr<const sim::wmi::Model> modelPtr = sim::wmi::currentModel(&root);
    const sim::wmi::Model &model = *modelPtr;
    QVector<Device> devices;
    const struct {
        const char *className;
        const char *idProperty;
        const GUID *setupClass;
    } fromWmi[] = {
        {"Win32_IDEController", "DeviceID", &GUID_DEVCLASS_HDC},
        {"Win32_SCSIController", "DeviceID", &GUID_DEVCLASS_SCSIADAPTER},
        {"Win32_USBController", "DeviceID", &GUID_DEVCLASS_USB},
        {"Win32_DiskDrive", "PNPDeviceID", &GUID_DEVCLASS_DISKDRIVE},
    };
    for (const auto &w : fromWmi) {
        const sim::wmi::Table *t = model.table(QLatin1String(w.className));
        if (!t)
            continue;
        for (const sim::wmi::ObjectPtr &o : t->rows) {
            const QString id = textOf(o, w.idProperty);
            if (id.isEmpty())
                continue;
            Device d;
            d.setupClass = *w.setupClass;
            d.instanceId = id;
            devices.append(d);
        }
    }
    const QJsonArray entries =
        root.value(QStringLiteral("setupapi")).toObject().value(QStringLiteral("devices")).toArray();
    for (const QJsonValue &v : entries) {
        const QJsonObject e = v.toObject();
        const QString id = e.value(QStringLiteral("instanceId")).toString();
        if (id.isEmpty())
            continue;
        // d points into the vector's storage, so the append below comes before the address is
        // taken, and nothing is appended while d is in use. Two entries with the same id change
        // the same device, the later one having the last word.
        Device *d = nullptr;
        for (Device &known : devices)
            if (known.instanceId.compare(id, Qt::CaseInsensitive) == 0)
                d = &known;
        if (!d) {
            // A new device starts as a present SCSI adapter; the fields of its entry then override
            // that.
            devices.append(Device{GUID_DEVCLASS_SCSIADAPTER, id, true, {}});
            d = &devices.last();
        }
        GUID cls;
        // A class text that cannot be resolved leaves the class as it was.
        if (e.contains(QStringLiteral("class")) && classFromText(e.value(QStringLiteral("class")).toString(), &cls))
            d->setupClass = cls;
        // A value that is not a boolean counts as present.
        if (e.contains(QStringLiteral("present")))
            d->present = e.value(QStringLiteral("present")).toBool(true);
        const QJsonObject pcie = e.value(QStringLiteral("pcie")).toObject();
        const struct {
            const char *key;
            DEVPROPID pid;
        } link[] = {{"currentLinkSpeed", 9}, {"currentLinkWidth", 10}, {"maxLinkSpeed", 11}, {"maxLinkWidth", 12}};
        // The numbers are those of the DEVPKEY_PciDevice constants above, so a currentLinkWidth of
        // 4 is stored as pciProperties[10] = 4. A value that is not a number is skipped and the
        // property stays as it was.
        for (const auto &l : link)
            if (pcie.value(QLatin1String(l.key)).isDouble())
                d->pciProperties[l.pid] = uint32_t(pcie.value(QLatin1String(l.key)).toDouble());
    }
    return devices;
}

// The set behind a handle, or null (and the error set) for a handle that
// is not a live set.
DeviceSet *setOf(HDEVINFO handle)
{
    // The cast alone reads nothing from the set, so a stale or foreign pointer can be compared
    // with the live sets first.
    DeviceSet *set = static_cast<DeviceSet *>(handle);
    QMutexLocker lock(&setsMutex());
    if (!handle || handle == INVALID_HANDLE_VALUE || !liveSets().contains(set)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return set;
}

const Device *deviceOf(DeviceSet *set, PSP_DEVINFO_DATA data)
{
    if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return nullptr;
    }
    // Reserved carries the index plus one, put there by SetupDiEnumDeviceInfo(). A zero-filled
    // structure thus gives -1 and is refused instead of naming the first device.
    const qint64 index = qint64(data->Reserved) - 1;
    if (index < 0 || index >= set->devices.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return &set->devices[int(index)];
}

} // namespace

// Copies the devices that pass the filters into a new set and registers it as live; the caller
// owns it until SetupDiDestroyDeviceInfoList(). When nothing matches, the handle is still valid
// and its first enumeration ends with ERROR_NO_MORE_ITEMS.
HDEVINFO SetupDiGetClassDevsW(const GUID *ClassGuid, LPCWSTR Enumerator, HWND, DWORD Flags)
{
    // This check is what lets the class filter below dereference ClassGuid when DIGCF_ALLCLASSES
    // is missing.
    if (!ClassGuid && !(Flags & DIGCF_ALLCLASSES)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // The machine description can force a failure: a number becomes the last error, true gives
    // ERROR_GEN_FAILURE, and false or no value lets the call go on.
    const QJsonValue failure = sim::Machine::instance()
                                   .root()
                                   .value(QStringLiteral("failures"))
                                   .toObject()
                                   .value(QStringLiteral("setupapi"))
                                   .toObject()
                                   .value(QStringLiteral("getClassDevs"));
    if ((failure.isBool() && failure.toBool()) || failure.isDouble()) {
        SetLastError(failure.isDouble() ? DWORD(failure.toDouble()) : ERROR_GEN_FAILURE);
        return INVALID_HANDLE_VALUE;
    }
    auto *set = new DeviceSet;
    // Device interface classes are not kept: such a set is empty.
    if (!(Flags & DIGCF_DEVICEINTERFACE)) {
        const QString enumerator = Enumerator ? wstr::toQString(Enumerator) : QString();
        for (const Device &d : machineDevices()) {
            if (!(Flags & DIGCF_ALLCLASSES) && !sameGuid(d.setupClass, *ClassGuid))
                continue;
            // Without DIGCF_PRESENT, absent devices are listed too.
            if ((Flags & DIGCF_PRESENT) && !d.present)
                continue;
            // The enumerator is the part of the id before the first backslash, so "pci" lets
            // "PCI\VEN_1234" through.
            if (!enumerator.isEmpty()
                && d.instanceId.section(QLatin1Char('\\'), 0, 0).compare(enumerator, Qt::CaseInsensitive) != 0)
                continue;
            set->devices.append(d);
        }
    }
    QMutexLocker lock(&setsMutex());
    liveSets().insert(set);
    return set;
}

HDEVINFO SetupDiGetClassDevsA(const GUID *ClassGuid, LPCSTR Enumerator, HWND hwndParent, DWORD Flags)
{
    // The string has to outlive the call below, since utf16() points into it. A null Enumerator is
    // passed on as null.
    const QString e = Enumerator ? QString::fromLatin1(Enumerator) : QString();
    return SetupDiGetClassDevsW(ClassGuid, Enumerator ? reinterpret_cast<LPCWSTR>(e.utf16()) : nullptr,
                                hwndParent, Flags);
}

// Callers count MemberIndex up from 0 until ERROR_NO_MORE_ITEMS. The structure filled here is what
// the id and property functions take to find the device again.
BOOL SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex, PSP_DEVINFO_DATA DeviceInfoData)
{
    DeviceSet *set = setOf(DeviceInfoSet);
    if (!set)
        return FALSE;
    if (!DeviceInfoData || DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (MemberIndex >= DWORD(set->devices.size())) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    DeviceInfoData->ClassGuid = set->devices[int(MemberIndex)].setupClass;
    // This is a position within the set, so the same device can get another number in a set made
    // with other filters.
    DeviceInfoData->DevInst = MemberIndex + 1;
    DeviceInfoData->Reserved = ULONG_PTR(MemberIndex) + 1;
    return TRUE;
}

BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                 LPWSTR DeviceInstanceId, DWORD DeviceInstanceIdSize, PDWORD RequiredSize)
{
    DeviceSet *set = setOf(DeviceInfoSet);
    if (!set)
        return FALSE;
    const Device *d = deviceOf(set, DeviceInfoData);
    if (!d)
        return FALSE;
    // Sizes are in characters with the terminator: an id of 20 characters needs 21. The size is
    // reported before the buffer is checked, so a call with a null buffer and size 0 fails but
    // still learns it.
    const DWORD needed = DWORD(d->instanceId.size()) + 1;
    if (RequiredSize)
        *RequiredSize = needed;
    if (!DeviceInstanceId && DeviceInstanceIdSize) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    // needed is at least 1, so a null buffer of size 0 ends here and does not reach the copy.
    if (DeviceInstanceIdSize < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // QString::utf16() is zero-terminated, so the copy brings the terminator along.
    std::memcpy(DeviceInstanceId, d->instanceId.utf16(), needed * sizeof(WCHAR));
    return TRUE;
}

BOOL SetupDiGetDeviceInstanceIdA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, LPSTR DeviceInstanceId,
                                 DWORD DeviceInstanceIdSize, PDWORD RequiredSize)
{
    DeviceSet *set = setOf(DeviceInfoSet);
    if (!set)
        return FALSE;
    const Device *d = deviceOf(set, DeviceInfoData);
    if (!d)
        return FALSE;
    // The size is taken from the converted text, in bytes. Characters outside Latin-1 do not
    // survive the conversion.
    const QByteArray text = d->instanceId.toLatin1();
    const DWORD needed = DWORD(text.size()) + 1;
    if (RequiredSize)
        *RequiredSize = needed;
    if (!DeviceInstanceId && DeviceInstanceIdSize) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (DeviceInstanceIdSize < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(DeviceInstanceId, text.constData(), needed);
    return TRUE;
}

BOOL SetupDiGetDevicePropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                               const DEVPROPKEY *PropertyKey, DEVPROPTYPE *PropertyType, PBYTE PropertyBuffer,
                               DWORD PropertyBufferSize, PDWORD RequiredSize, DWORD Flags)
{
    DeviceSet *set = setOf(DeviceInfoSet);
    if (!set)
        return FALSE;
    const Device *d = deviceOf(set, DeviceInfoData);
    if (!d)
        return FALSE;
    if (Flags != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return FALSE;
    }
    if (!PropertyKey || !PropertyType) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!PropertyBuffer && PropertyBufferSize) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    // end() stands for not found, so a key from another property set leaves by the same way as a
    // missing value.
    auto found = d->pciProperties.end();
    if (sameGuid(PropertyKey->fmtid, kPciDeviceProperties))
        found = d->pciProperties.find(PropertyKey->pid);
    if (found == d->pciProperties.end()) {
        SetLastError(ERROR_NOT_FOUND);
        return FALSE;
    }
    *PropertyType = DEVPROP_TYPE_UINT32;
    // The type has been stored by now, so a size query with no buffer learns type and size
    // together.
    const DWORD needed = sizeof(uint32_t);
    if (RequiredSize)
        *RequiredSize = needed;
    if (PropertyBufferSize < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(PropertyBuffer, &found->second, needed);
    return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet)
{
    DeviceSet *set = static_cast<DeviceSet *>(DeviceInfoSet);
    {
        // Removal from the live sets decides whether there is something to delete: a second call
        // with the same handle finds nothing and fails instead of deleting twice. Null and
        // INVALID_HANDLE_VALUE fail the same way.
        QMutexLocker lock(&setsMutex());
        if (!liveSets().remove(set)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    delete set;
    return TRUE;
}
