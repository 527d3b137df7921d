#pragma once
// System information: memory, system metrics, the version record, product
// type and native architecture, and file version resources, declared under
// the Windows names. RtlGetVersion, GetProductInfo and GetNativeSystemInfo
// are found at run time through GetModuleHandle/GetProcAddress, and a
// machine may lack any of them (system.missingFunctions).
#include "platform/win32.h"

#include <QString>
#include <QVariant>

#ifndef WINAPI
#define WINAPI
#endif
#ifndef NTAPI
#define NTAPI
#endif

typedef LONG NTSTATUS;
#define STATUS_SUCCESS (static_cast<NTSTATUS>(0x00000000L))
#define STATUS_INVALID_PARAMETER (static_cast<NTSTATUS>(0xC000000Du))

#ifndef ERROR_PROC_NOT_FOUND
#define ERROR_PROC_NOT_FOUND 127L
#endif
#ifndef ERROR_RESOURCE_DATA_NOT_FOUND
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#endif
#ifndef ERROR_RESOURCE_TYPE_NOT_FOUND
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#endif

// ---- memory ----
struct MEMORYSTATUSEX {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    DWORDLONG ullTotalPhys;
    DWORDLONG ullAvailPhys;
    DWORDLONG ullTotalPageFile;
    DWORDLONG ullAvailPageFile;
    DWORDLONG ullTotalVirtual;
    DWORDLONG ullAvailVirtual;
    DWORDLONG ullAvailExtendedVirtual;
};
typedef MEMORYSTATUSEX *LPMEMORYSTATUSEX;
static_assert(sizeof(MEMORYSTATUSEX) == 64, "MEMORYSTATUSEX");

// dwLength must hold sizeof(MEMORYSTATUSEX).
BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX lpBuffer);

// ---- system metrics ----
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CMONITORS 80
#define SM_TABLETPC 86
#define SM_MEDIACENTER 87
#define SM_STARTER 88
#define SM_SERVERR2 89
#define SM_REMOTESESSION 0x1000

int GetSystemMetrics(int nIndex);

// ---- version record, product type, architecture ----
// Accepts the record at either size: 276 bytes (OSVERSIONINFOW) or 284
// (OSVERSIONINFOEXW).
NTSTATUS NTAPI RtlGetVersion(PRTL_OSVERSIONINFOEXW lpVersionInformation);
typedef NTSTATUS(NTAPI *PFN_RtlGetVersion)(PRTL_OSVERSIONINFOEXW);

#define PRODUCT_UNDEFINED 0x00000000
#define PRODUCT_ULTIMATE 0x00000001
#define PRODUCT_HOME_BASIC 0x00000002
#define PRODUCT_HOME_PREMIUM 0x00000003
#define PRODUCT_ENTERPRISE 0x00000004
#define PRODUCT_BUSINESS 0x00000006
#define PRODUCT_STANDARD_SERVER 0x00000007
#define PRODUCT_DATACENTER_SERVER 0x00000008
#define PRODUCT_STARTER 0x0000000B
#define PRODUCT_PROFESSIONAL 0x00000030
#define PRODUCT_PROFESSIONAL_N 0x00000031
#define PRODUCT_CORE 0x00000065
#define PRODUCT_PRO_WORKSTATION 0x000000A1
#define PRODUCT_UNLICENSED 0xABCDABCD

BOOL WINAPI GetProductInfo(DWORD dwOSMajorVersion, DWORD dwOSMinorVersion,
                           DWORD dwSpMajorVersion, DWORD dwSpMinorVersion,
                           PDWORD pdwReturnedProductType);
typedef BOOL(WINAPI *PFN_GetProductInfo)(DWORD, DWORD, DWORD, DWORD, PDWORD);

#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_ARM 5
#define PROCESSOR_ARCHITECTURE_IA64 6
#define PROCESSOR_ARCHITECTURE_AMD64 9
#define PROCESSOR_ARCHITECTURE_ARM64 12
#define PROCESSOR_ARCHITECTURE_UNKNOWN 0xFFFF

struct SYSTEM_INFO {
    union {
        DWORD dwOemId;
        struct {
            WORD wProcessorArchitecture;
            WORD wReserved;
        };
    };
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};
typedef SYSTEM_INFO *LPSYSTEM_INFO;

void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo);
void WINAPI GetSystemInfo(LPSYSTEM_INFO lpSystemInfo);
typedef void(WINAPI *PFN_GetNativeSystemInfo)(LPSYSTEM_INFO);

// ---- file version resources ----
struct VS_FIXEDFILEINFO {
    DWORD dwSignature; // 0xFEEF04BD
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52, "VS_FIXEDFILEINFO");
#define VS_FFI_SIGNATURE 0xFEEF04BDu

// Files are named by their Windows paths (compared without regard to case);
// the machine lists which exist and what their version resources hold.
DWORD GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle);
BOOL GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
// "\" gives the VS_FIXEDFILEINFO, "\VarFileInfo\Translation" the list of
// language and code-page pairs (two WORDs each), "\StringFileInfo\llllcccc\Name"
// a zero-terminated text (puLen in characters, terminator included).
BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID *lplpBuffer, UINT *puLen);

namespace sim {
// What QSysInfo::productVersion() answers on the machine's Windows: "7",
// "8", "8.1" or "10" (server editions: "2008 R2", "2012", "2012 R2",
// "2016"), and "unknown" for every other version.
QString productVersion();

// A value read the way QSettings reads the native registry: key is the
// full path with its root spelled out ("HKEY_LOCAL_MACHINE\HARDWARE\...");
// REG_SZ and REG_EXPAND_SZ give text (up to the first zero), REG_DWORD and
// REG_QWORD numbers, REG_MULTI_SZ a string list, REG_BINARY the bytes. A
// missing key or value gives an invalid QVariant.
QVariant nativeSettingsValue(const QString &key, const QString &valueName);
} // namespace sim
