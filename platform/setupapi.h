#pragma once
// The device installation functions this program uses: the present devices
// of a setup class, their instance identifiers and their device properties
// (the PCI Express link of a controller), declared under the Windows names.
#include "platform/win32.h"

typedef void *HDEVINFO;
typedef struct HWND__ *HWND;
typedef ULONG DEVPROPID;
typedef ULONG DEVPROPTYPE;
typedef GUID DEVPROPGUID;

struct DEVPROPKEY {
    DEVPROPGUID fmtid;
    DEVPROPID pid;
};
static_assert(sizeof(DEVPROPKEY) == 20, "DEVPROPKEY");

struct SP_DEVINFO_DATA {
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    ULONG_PTR Reserved;
};
typedef SP_DEVINFO_DATA *PSP_DEVINFO_DATA;

#define DIGCF_DEFAULT 0x00000001
#define DIGCF_PRESENT 0x00000002
#define DIGCF_ALLCLASSES 0x00000004
#define DIGCF_PROFILE 0x00000008
#define DIGCF_DEVICEINTERFACE 0x00000010

#define DEVPROP_TYPE_EMPTY 0x00000000
#define DEVPROP_TYPE_NULL 0x00000001
#define DEVPROP_TYPE_BYTE 0x00000003
#define DEVPROP_TYPE_UINT16 0x00000005
#define DEVPROP_TYPE_UINT32 0x00000007
#define DEVPROP_TYPE_UINT64 0x00000009
#define DEVPROP_TYPE_GUID 0x0000000D
#define DEVPROP_TYPE_BOOLEAN 0x00000011
#define DEVPROP_TYPE_STRING 0x00000012

#ifndef ERROR_INVALID_FLAGS
#define ERROR_INVALID_FLAGS 1004L
#endif
#ifndef ERROR_INVALID_USER_BUFFER
#define ERROR_INVALID_USER_BUFFER 1784L
#endif
#ifndef ERROR_NO_SUCH_DEVINST
#define ERROR_NO_SUCH_DEVINST 0xE000020BL
#endif

// Setup classes.
extern const GUID GUID_DEVCLASS_SCSIADAPTER; // {4d36e97b-e325-11ce-bfc1-08002be10318}
extern const GUID GUID_DEVCLASS_HDC;         // {4d36e96a-e325-11ce-bfc1-08002be10318}
extern const GUID GUID_DEVCLASS_DISKDRIVE;   // {4d36e967-e325-11ce-bfc1-08002be10318}
extern const GUID GUID_DEVCLASS_USB;         // {36fc9e60-c465-11cf-8056-444553540000}

// The PCI device property set {3ab22e31-8264-4b4e-9af5-a8d2d8e33e62}: link
// speeds are PCI Express generation numbers, widths lane counts, each a
// 32-bit unsigned value.
extern const DEVPROPKEY DEVPKEY_PciDevice_CurrentLinkSpeed; // pid 9
extern const DEVPROPKEY DEVPKEY_PciDevice_CurrentLinkWidth; // pid 10
extern const DEVPROPKEY DEVPKEY_PciDevice_MaxLinkSpeed;     // pid 11
extern const DEVPROPKEY DEVPKEY_PciDevice_MaxLinkWidth;     // pid 12

HDEVINFO SetupDiGetClassDevsW(const GUID *ClassGuid, LPCWSTR Enumerator, HWND hwndParent,
                              DWORD Flags);
HDEVINFO SetupDiGetClassDevsA(const GUID *ClassGuid, LPCSTR Enumerator, HWND hwndParent,
                              DWORD Flags);
inline HDEVINFO SetupDiGetClassDevs(const GUID *ClassGuid, LPCWSTR Enumerator, HWND hwndParent,
                                    DWORD Flags)
{
    return SetupDiGetClassDevsW(ClassGuid, Enumerator, hwndParent, Flags);
}
BOOL SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex,
                           PSP_DEVINFO_DATA DeviceInfoData);
// Sizes are in characters, the terminator included.
BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                 LPWSTR DeviceInstanceId, DWORD DeviceInstanceIdSize,
                                 PDWORD RequiredSize);
BOOL SetupDiGetDeviceInstanceIdA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                 LPSTR DeviceInstanceId, DWORD DeviceInstanceIdSize,
                                 PDWORD RequiredSize);
// Also found at run time: GetProcAddress of "SetupDiGetDevicePropertyW" in
// "setupapi.dll" (a machine may lack it, see system.missingFunctions).
BOOL SetupDiGetDevicePropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                               const DEVPROPKEY *PropertyKey, DEVPROPTYPE *PropertyType,
                               PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                               PDWORD RequiredSize, DWORD Flags);
typedef BOOL (*PFN_SetupDiGetDevicePropertyW)(HDEVINFO, PSP_DEVINFO_DATA, const DEVPROPKEY *,
                                              DEVPROPTYPE *, PBYTE, DWORD, PDWORD, DWORD);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet);
