/*
 * Issues and takes back device-notification handles that are plain numbers: registering checks its
 * arguments and puts a new number in a mutex-guarded set, and releasing succeeds only while that
 * number is still there.
 */
#include "platform/dbt.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>

const GUID GUID_DEVINTERFACE_DISK = {0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};

namespace {
// The simulated machine delivers no device messages: a registration is
// only remembered, so that its release can be checked.
QMutex g_registrationsMutex;
QSet<quintptr> g_registrations;
// Starts above zero so that a handle differs from the null that reports failure.
quintptr g_nextRegistration = 0x1000;
} // namespace

HDEVNOTIFY RegisterDeviceNotificationW(HANDLE recipient, LPVOID notificationFilter, DWORD flags)
{
    const auto *filter = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_W *>(notificationFilter);
    // The null tests come first because the later ones read through the filter. The size need only
    // reach dbcc_name, whose content is not looked at.
    if (!recipient || !filter || flags != DEVICE_NOTIFY_WINDOW_HANDLE
        || filter->dbcc_size < offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name)
        || filter->dbcc_devicetype != DBT_DEVTYP_DEVICEINTERFACE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    QMutexLocker lock(&g_registrationsMutex);
    const quintptr token = g_nextRegistration;
    // Released numbers are not handed out again (0x1000, then 0x1010), so a stale handle stays
    // invalid.
    g_nextRegistration += 0x10;
    g_registrations.insert(token);
    return reinterpret_cast<HDEVNOTIFY>(token);
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY handle)
{
    QMutexLocker lock(&g_registrationsMutex);
    // A second release of one handle, or a null one, finds nothing to remove and fails.
    if (!g_registrations.remove(reinterpret_cast<quintptr>(handle))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
