#pragma once
// Device-change notifications for a window: the registration the main
// window makes for the disk interface class.
#include "platform/win32.h"

typedef PVOID HDEVNOTIFY;

#define DBT_DEVTYP_DEVICEINTERFACE 0x00000005
#define DEVICE_NOTIFY_WINDOW_HANDLE 0x00000000

struct DEV_BROADCAST_DEVICEINTERFACE_W {
    DWORD dbcc_size;
    DWORD dbcc_devicetype;
    DWORD dbcc_reserved;
    GUID dbcc_classguid;
    WCHAR dbcc_name[1];
};
typedef DEV_BROADCAST_DEVICEINTERFACE_W *PDEV_BROADCAST_DEVICEINTERFACE_W;

// {53F56307-B6BF-11D0-94F2-00A0C91EFB8B}
extern const GUID GUID_DEVINTERFACE_DISK;

// Null with the last error set when the recipient or the filter is not
// acceptable.
HDEVNOTIFY RegisterDeviceNotificationW(HANDLE recipient, LPVOID notificationFilter, DWORD flags);
BOOL UnregisterDeviceNotification(HDEVNOTIFY handle);
