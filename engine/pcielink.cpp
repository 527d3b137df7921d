// The PCI Express link of an NVMe drive's controller.
#include "engine/pcielink.h"
#include "engine/transport.h"
#include "platform/wstr.h"

#include "platform/setupapi.h"

#include <cstring>

using xport::ComHold;

// Puts a backslash before each backslash and double quote, so a\b becomes a\\b. The surrounding
// quotes are left to the caller.
QString wqlQuoted(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// Returns the DeviceID of the last object that has a non-empty one, as each hit overwrites the one
// before. A failed query or no usable object gives an empty string.
QString wmiQueryDeviceId(IWbemServices *services, const QString &query)
{
    QString result;
    ComHold<IEnumWbemClassObject> objects;
    _bstr_t language("WQL");
    _bstr_t text(reinterpret_cast<const WCHAR *>(query.utf16()));
    if (FAILED(services->ExecQuery(language, text, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                   nullptr, objects.put())))
        return result;
    for (;;) {
        ComHold<IWbemClassObject> object;
        ULONG got = 0;
        // Waits at most ten seconds for each object. A timeout and the end of the list are both
        // success codes in WMI, so the count in got is what ends the loop then.
        if (FAILED(objects->Next(10000, 1, object.put(), &got)) || got != 1 || !object)
            break;
        xport::Variant id;
        if (SUCCEEDED(object->Get(u"DeviceID", 0, &id.v, nullptr, nullptr)) && id.v.vt == VT_BSTR
            && id.v.bstrVal && SysStringLen(id.v.bstrVal) > 0)
            result = wstr::toQString(id.v.bstrVal, int(SysStringLen(id.v.bstrVal)));
    }
    return result;
}

namespace {
// Finds the controller in two hops, from the disk to its plug-and-play entity and from there to
// the associated controller. Any failed step gives an empty string; exceptions are left to
// getPcieControllerId.
QString controllerIdOf(int physicalDriveId, bool waitForConnection)
{
    ComHold<IWbemLocator> locator;
    if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                locator.putVoid())))
        return QString();
    ComHold<IWbemServices> services;
    _bstr_t nameSpace(u"\\\\.\\root\\cimv2");
    if (FAILED(locator->ConnectServer(nameSpace, nullptr, nullptr, nullptr,
                                      waitForConnection ? WBEM_FLAG_CONNECT_USE_MAX_WAIT : 0, nullptr,
                                      nullptr, services.put())))
        return QString();
    // Must come before the queries, which run over this proxy and need its impersonation level.
    if (FAILED(CoSetProxyBlanket(services.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                 RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                                 EOAC_NONE)))
        return QString();

    const QString entity = wmiQueryDeviceId(
        services.get(), QStringLiteral("ASSOCIATORS OF {Win32_DiskDrive.DeviceID='\\\\.\\PhysicalDrive%1'} "
                                       "WHERE ResultClass=Win32_PnPEntity")
                            .arg(physicalDriveId));
    if (entity.isEmpty())
        return QString();
    // The entity's id holds backslashes (and may hold anything a driver
    // puts in it), so it goes into the path as a quoted, escaped literal.
    return wmiQueryDeviceId(services.get(),
                            QStringLiteral("ASSOCIATORS OF {Win32_PnPEntity.DeviceID=\"") + wqlQuoted(entity)
                                + QStringLiteral("\"} WHERE AssocClass=Win32_SCSIControllerDevice"));
}
} // namespace

QString getPcieControllerId(int physicalDriveId, bool waitForConnection)
{
    // The first scan runs this inside its WMI stages, a refresh after them
    // or without them; COM is set up here for these calls either way.
    xport::ComScope com;
    // The scope object stands outside the try, so COM remains set up until the interfaces held in
    // controllerIdOf are gone, even when it throws. Failure becomes an empty id, which
    // getPcieLinkProperties answers with a default link.
    try {
        return controllerIdOf(physicalDriveId, waitForConnection);
    } catch (const _com_error &) {
        return QString();
    } catch (...) {
        return QString();
    }
}

PcieLinkInfo getPcieLinkProperties(const QString &controllerId)
{
    PcieLinkInfo link;
    if (controllerId.isEmpty())
        return link;
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_SCSIADAPTER, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE || !set)
        return link;

    // Looked up at run time; if the function is absent, the device is still searched for but link
    // keeps its defaults. GetModuleHandleA adds no reference, so there is nothing to free.
    PFN_SetupDiGetDevicePropertyW getProperty = nullptr;
    if (HMODULE setupapi = GetModuleHandleA("Setupapi.dll"))
        getProperty = reinterpret_cast<PFN_SetupDiGetDevicePropertyW>(
            reinterpret_cast<void (*)()>(GetProcAddress(setupapi, "SetupDiGetDevicePropertyW")));

    for (DWORD index = 0;; ++index) {
        SP_DEVINFO_DATA device;
        std::memset(&device, 0, sizeof(device));
        // SetupDiEnumDeviceInfo rejects a structure whose cbSize is not set.
        device.cbSize = sizeof(device);
        if (!SetupDiEnumDeviceInfo(set, index, &device))
            break;
        WCHAR id[200];
        std::memset(id, 0, sizeof(id));
        // An id that does not fit in 200 characters makes the call fail, and that device is passed
        // over.
        if (!SetupDiGetDeviceInstanceIdW(set, &device, id, 200, nullptr))
            continue;
        id[199] = 0;
        if (wstr::toQString(id).compare(controllerId, Qt::CaseInsensitive) != 0)
            continue;
        if (getProperty) {
            // A property that cannot be read counts as unknown (0).
            auto firstByte = [&](const DEVPROPKEY &key) -> DWORD {
                BYTE buffer[1024];
                std::memset(buffer, 0, sizeof(buffer));
                DEVPROPTYPE type = 0;
                DWORD size = 0;
                if (!getProperty(set, &device, &key, &type, buffer, sizeof(buffer), &size, 0) || size == 0)
                    return 0;
                // The values are little-endian integers, so the first byte is enough for small
                // numbers: a width of 16 is stored as 10 00 00 00 in hex and gives 16.
                return buffer[0];
            };
            link.MaxLinkWidth = firstByte(DEVPKEY_PciDevice_MaxLinkWidth);
            link.MaxLinkSpeed = firstByte(DEVPKEY_PciDevice_MaxLinkSpeed);
            link.CurrentLinkWidth = firstByte(DEVPKEY_PciDevice_CurrentLinkWidth);
            link.CurrentLinkSpeed = firstByte(DEVPKEY_PciDevice_CurrentLinkSpeed);
        }
        // An instance id names one device, so the search ends at the first match. Leaving by break
        // rather than return lets the device list be destroyed below.
        break;
    }
    SetupDiDestroyDeviceInfoList(set);
    return link;
}

PcieLinkInfo getPcieLinkInfo(int physicalDriveId, bool waitForConnection)
{
    return getPcieLinkProperties(getPcieControllerId(physicalDriveId, waitForConnection));
}

// Gives a text only when both numbers are known: speed 4 and width 4 give "PCIe 4.0 x4". The 0 of
// an unreadable property, or a width outside the list such as 3, turns the whole text into "----".
QString formatPcieLink(DWORD linkSpeed, DWORD linkWidth)
{
    const bool speedKnown = linkSpeed >= 1 && linkSpeed <= 5;
    bool widthKnown = false;
    for (DWORD w : {1u, 2u, 4u, 8u, 12u, 16u, 32u})
        widthKnown = widthKnown || linkWidth == w;
    if (!speedKnown || !widthKnown)
        return QStringLiteral("----");
    return QStringLiteral("PCIe %1.0 x%2").arg(linkSpeed).arg(linkWidth);
}
