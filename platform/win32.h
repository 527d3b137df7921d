/*
 * Gives portable code the Windows vocabulary it is written in: fixed-width types, opaque handles,
 * numeric constants and prototypes for system calls. Callers pass these types to the functions,
 * get a BOOL, a count, a handle or a status code back, and for most of the non-registry calls read
 * the reason for a failure through GetLastError. Registry functions return their error code
 * directly as an LSTATUS. Nothing is implemented here beyond the small word-packing macros at the
 * end.
 */
#pragma once
// The Windows API subset this program calls, declared under the Windows
// names. Types follow the 32-bit Windows model the program was written
// for; structures whose byte offsets matter are laid out at that model
// and checked with static_assert where they are declared.
#include <cstddef>
#include <cstdint>

typedef uint8_t BYTE;
typedef uint8_t UCHAR;
// One byte, while BOOL below is four, so swapping the two in a structure moves every later field.
typedef uint8_t BOOLEAN;
typedef uint16_t WORD;
typedef uint16_t USHORT;
typedef uint32_t DWORD;
typedef uint32_t ULONG;
typedef uint32_t UINT;
// Fixed at 32 bits because the host's own long may have 64, which would change structure sizes and
// the sign of status codes.
typedef int32_t LONG;
typedef int32_t INT;
typedef int32_t BOOL;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint64_t DWORDLONG;
typedef uint64_t ULONG64;
typedef uint64_t DWORD64;
typedef char CHAR;
// Always a 16-bit unit, as wchar_t can be 32 bits on other systems. Text literals for it are
// therefore written u"..." and not L"...".
typedef char16_t WCHAR;
typedef void VOID;
typedef void *PVOID;
typedef void *LPVOID;
typedef const void *LPCVOID;
typedef BYTE *PBYTE;
typedef BYTE *LPBYTE;
typedef DWORD *LPDWORD;
typedef DWORD *PDWORD;
typedef ULONG *PULONG;
typedef LONG *PLONG;
typedef CHAR *LPSTR;
typedef const CHAR *LPCSTR;
typedef WCHAR *LPWSTR;
typedef const WCHAR *LPCWSTR;
// The _PTR types and SIZE_T follow the pointer width of the host, so they may be 8 bytes. A
// structure that must keep the 32-bit layout needs a DWORD in their place.
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef uintptr_t SIZE_T;
typedef intptr_t LONG_PTR;
typedef intptr_t INT_PTR;
// Signed, so a code with the top bit set, such as 0x80004005, is negative and a test for a value
// below zero finds failures.
typedef LONG HRESULT;
typedef LONG LSTATUS;

// Declared without a body: callers can hold and compare a handle but not look inside. As the
// registry key has its own type, passing an HKEY where a HANDLE is wanted does not compile.
struct PlatformHandle;
typedef PlatformHandle *HANDLE;
typedef HANDLE *PHANDLE;
typedef HANDLE HMODULE;
typedef HANDLE HINSTANCE;
struct PlatformRegKey;
typedef PlatformRegKey *HKEY;
typedef HKEY *PHKEY;
typedef DWORD REGSAM;
// Takes no arguments, so the pointer must be cast to the function's real signature before the
// call.
typedef INT_PTR (*FARPROC)();

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// All bits set, which is not null, so a plain null test does not catch it.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
#define MAX_PATH 260

// Both views share the same 8 bytes; on a little-endian host LowPart is the lower half. QuadPart
// 0x100000200 reads as HighPart 1 and LowPart 0x200.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
typedef LARGE_INTEGER *PLARGE_INTEGER;
static_assert(sizeof(LARGE_INTEGER) == 8, "LARGE_INTEGER");

union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
};
typedef ULARGE_INTEGER *PULARGE_INTEGER;

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
static_assert(sizeof(GUID) == 16, "GUID");

// ---- error codes (the values the real system gives) ----
#define ERROR_SUCCESS 0L
#define NO_ERROR 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_BAD_FORMAT 11L
#define ERROR_INVALID_DATA 13L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_INVALID_DRIVE 15L
#define ERROR_WRITE_PROTECT 19L
#define ERROR_NOT_READY 21L
#define ERROR_CRC 23L
#define ERROR_BAD_LENGTH 24L
#define ERROR_SEEK 25L
#define ERROR_SECTOR_NOT_FOUND 27L
#define ERROR_WRITE_FAULT 29L
#define ERROR_READ_FAULT 30L
#define ERROR_GEN_FAILURE 31L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_LOCK_VIOLATION 33L
#define ERROR_HANDLE_EOF 38L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_DEV_NOT_EXIST 55L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_BROKEN_PIPE 109L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_NEGATIVE_SEEK 131L
#define ERROR_BUSY 170L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_IO_DEVICE 1117L
#define ERROR_NOT_FOUND 1168L

// Read it straight after the call that failed, since a later call may replace the code.
DWORD GetLastError();
void SetLastError(DWORD code);

// ---- code page, folders, files ----
UINT GetACP();
UINT GetSystemDirectoryW(LPWSTR buffer, UINT size);
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size);

// The full path of a file in the system's search order (the program's own
// folder first, then the system folder) when path is null, else in path;
// extension is added only to a name that has none. Returns the length
// written, the size needed (with the terminator) when buffer is too small,
// or 0 with ERROR_FILE_NOT_FOUND.
DWORD SearchPathW(LPCWSTR path, LPCWSTR fileName, LPCWSTR extension, DWORD bufferLength, LPWSTR buffer,
                  LPWSTR *filePart);

// Text between a code page and UTF-16. A length of -1 takes the input up
// to and with its terminator; an output length of 0 asks for the size
// needed. 0 on failure (ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_PARAMETER).
#define CP_ACP 0
#define CP_UTF8 65001
// Input length counts bytes, output length counts WCHARs. "abc" with length -1 needs 4 units,
// terminator included; with length 3 it gives 3 and no terminator is written.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteLength, LPWSTR wide,
                        int wideLength);
// For CP_UTF8 Windows requires both defaultChar and usedDefaultChar to be null.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR multiByte,
                        int multiByteLength, LPCSTR defaultChar, BOOL *usedDefaultChar);

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
// Compare with this before testing single bits: every bit is set in it, so a failed lookup would
// otherwise pass as a directory.
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes);
DWORD GetFileAttributesW(LPCWSTR path);
BOOL DeleteFileW(LPCWSTR path);

// ---- modules and time ----
HMODULE GetModuleHandleA(LPCSTR name);
HMODULE GetModuleHandleW(LPCWSTR name);
// Null when the module lacks the name, so test the result before casting and calling it.
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// Milliseconds in 32 bits, wrapping after about 49.7 days. Unsigned subtraction survives one wrap:
// 0x10 minus 0xFFFFFFF0 is 0x20, or 32 ms.
DWORD GetTickCount();
ULONGLONG GetTickCount64();

// ---- registry ----
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
// The root keys are fixed numbers in pointer form, not addresses, and must not be dereferenced.
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000003u)))

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
// Holds the query (0x1) and enumerate (0x8) bits but neither WOW64 bit. To choose a registry view,
// add one: KEY_READ | KEY_WOW64_64KEY is 0x20119.
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F
#define REG_OPTION_NON_VOLATILE 0x00000000
#define REG_CREATED_NEW_KEY 0x00000001
#define REG_OPENED_EXISTING_KEY 0x00000002

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7
#define REG_QWORD 11

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options,
                        REGSAM access, void *security, PHKEY result, LPDWORD disposition);
// dataSize goes in as the buffer's capacity and comes out as the size of the data, so set it again
// before each call. Stored text need not end in a zero.
LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize);
// dataSize is in bytes here too: a buffer of 260 WCHARs is 520.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize);
// For text types dataSize includes the terminator, so "7" is stored as 2 bytes.
LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE *data,
                       DWORD dataSize);
LSTATUS RegCloseKey(HKEY key);

// ---- private-profile (INI) files ----
UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName);
DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer,
                               DWORD size, LPCWSTR fileName);
// A null value deletes the key, and a null key deletes the whole section.
BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName);

// ---- version test ----
struct OSVERSIONINFOEXW {
    // Set by the caller before the call, as it tells which form of the record is passed. The
    // fields through szCSDVersion take 20 + 256 = 276 bytes; the rest bring it to 284.
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
typedef OSVERSIONINFOEXW *LPOSVERSIONINFOEXW;
typedef OSVERSIONINFOEXW RTL_OSVERSIONINFOEXW;
typedef OSVERSIONINFOEXW *PRTL_OSVERSIONINFOEXW;
static_assert(sizeof(OSVERSIONINFOEXW) == 284, "OSVERSIONINFOEXW");

// These are bits, joined with OR into a typeMask to say which fields are compared.
#define VER_MINORVERSION 0x0000001
#define VER_MAJORVERSION 0x0000002
#define VER_BUILDNUMBER 0x0000004
#define VER_PLATFORMID 0x0000008
#define VER_SERVICEPACKMINOR 0x0000010
#define VER_SERVICEPACKMAJOR 0x0000020
#define VER_SUITENAME 0x0000040
#define VER_PRODUCT_TYPE 0x0000080

// These are plain numbers, not bits: give one per VerSetConditionMask call.
#define VER_EQUAL 1
#define VER_GREATER 2
#define VER_GREATER_EQUAL 3
#define VER_LESS 4
#define VER_LESS_EQUAL 5
#define VER_AND 6
#define VER_OR 7

#define VER_PLATFORM_WIN32_NT 2
#define VER_NT_WORKSTATION 0x0000001
#define VER_NT_DOMAIN_CONTROLLER 0x0000002
#define VER_NT_SERVER 0x0000003

#define ERROR_OLD_WIN_VERSION 1150L

// Start from 0 and pass each result into the next call, one call for each field to compare.
ULONGLONG VerSetConditionMask(ULONGLONG conditionMask, DWORD typeMask, BYTE condition);
// FALSE with ERROR_OLD_WIN_VERSION means the conditions do not hold; another code means the test
// itself failed.
BOOL VerifyVersionInfoW(LPOSVERSIONINFOEXW info, DWORD typeMask, DWORDLONG conditionMask);

// On a packed version such as 0x00060001, HIWORD gives 6 and LOWORD gives 1.
#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xffff))
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xffff))
#define LOBYTE(w) (static_cast<BYTE>(static_cast<DWORD_PTR>(w) & 0xff))
#define HIBYTE(w) (static_cast<BYTE>((static_cast<DWORD_PTR>(w) >> 8) & 0xff))
// The first argument becomes the low byte: MAKEWORD(0x34, 0x12) is 0x1234. The BYTE casts drop
// higher bits that would spill into the other half.
#define MAKEWORD(a, b) (static_cast<WORD>((static_cast<BYTE>(a)) | (static_cast<WORD>(static_cast<BYTE>(b)) << 8)))
#define MAKELONG(a, b) (static_cast<LONG>((static_cast<WORD>(a)) | (static_cast<DWORD>(static_cast<WORD>(b)) << 16)))
