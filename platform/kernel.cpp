// Process, thread, file and version services over the simulated machine.
#include "platform/win32.h"
#include "platform/sim/machine.h"
#include "platform/sim/sysfacts.h"
#include "platform/wstr.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Kept per thread, so a failure elsewhere cannot replace a code about to be read. The functions
// below set it on failure and leave it alone on success, so it means something only after a failed
// call.
thread_local DWORD t_lastError = 0;

// Looked up again on each call. If "system" is absent or not an object, the result is empty and
// the callers' defaults apply, such as code page 1252.
QJsonObject systemFacts()
{
    return sim::Machine::instance().root().value(QStringLiteral("system")).toObject();
}

// The match is exact and ignores the module, so a listed name disappears from all modules at once.
bool functionMissing(const char *name)
{
    const QJsonArray missing = systemFacts().value(QStringLiteral("missingFunctions")).toArray();
    for (const QJsonValue &v : missing)
        if (v.toString() == QLatin1String(name))
            return true;
    return false;
}

// The two results differ by one: the length without the null when the text fits, the size with the
// null when it does not. For 19 characters, a size of 19 writes nothing and returns 20, while a
// size of 20 copies and returns 19.
UINT copyOut(const QString &text, LPWSTR buffer, UINT size)
{
    const UINT needed = UINT(text.size());
    if (!buffer || size <= needed)
        return needed + 1;
    std::memcpy(buffer, text.utf16(), needed * sizeof(WCHAR));
    buffer[needed] = 0;
    return needed;
}

// Pass errno straight after the failed call, before another call can change it. Codes without a
// case become ERROR_GEN_FAILURE.
DWORD errnoToError(int e)
{
    switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EBUSY: return ERROR_SHARING_VIOLATION;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC: return 112L; // ERROR_DISK_FULL
    default: return ERROR_GEN_FAILURE;
    }
}

// Pseudo handles of the system modules this program looks into.
const char *const kModules[] = {"kernel32", "ntdll", "user32", "setupapi", "advapi32", "version"};
const int kModuleCount = int(sizeof(kModules) / sizeof(kModules[0]));

HMODULE moduleHandle(int index)
{
    // The addresses of these elements serve as handles: distinct, non-null and fixed for the whole
    // run. The index is not checked, so it must lie in 0 to kModuleCount - 1.
    static int markers[kModuleCount];
    return reinterpret_cast<HMODULE>(&markers[index]);
}

int moduleIndex(HMODULE module)
{
    // Compares addresses without dereferencing the handle, so an unknown value simply ends in -1.
    for (int i = 0; i < kModuleCount; ++i)
        if (moduleHandle(i) == module)
            return i;
    return -1;
}
} // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

UINT GetACP()
{
    return UINT(systemFacts().value(QStringLiteral("acp")).toInt(1252));
}

UINT GetSystemDirectoryW(LPWSTR buffer, UINT size)
{
    return copyOut(systemFacts().value(QStringLiteral("systemDirectory")).toString(), buffer, size);
}

UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size)
{
    return copyOut(systemFacts().value(QStringLiteral("windowsDirectory")).toString(), buffer, size);
}

DWORD GetFileAttributesW(LPCWSTR path)
{
    struct stat st;
    if (!path || ::stat(QFile::encodeName(wstr::toQString(path)).constData(), &st) != 0) {
        // A null path never reached stat, so errno would be stale in that case.
        SetLastError(path ? errnoToError(errno) : ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = 0;
    if (S_ISDIR(st.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (!(st.st_mode & S_IWUSR))
        attributes |= FILE_ATTRIBUTE_READONLY;
    // FILE_ATTRIBUTE_NORMAL is valid only alone, so it is returned just when no other bit was set.
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes)
{
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const QByteArray native = QFile::encodeName(wstr::toQString(path));
    struct stat st;
    if (::stat(native.constData(), &st) != 0) {
        SetLastError(errnoToError(errno));
        return FALSE;
    }
    // Only the read-only attribute has a counterpart here: the owner's write bit.
    mode_t mode = st.st_mode & 07777;
    // Setting read-only clears all three write bits, but clearing it gives back the owner's alone:
    // 0664 becomes 0444, then 0644. Other attribute bits are ignored and the call still succeeds.
    if (attributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    if (::chmod(native.constData(), mode) != 0) {
        SetLastError(errnoToError(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR path)
{
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const QByteArray native = QFile::encodeName(wstr::toQString(path));
    struct stat st;
    if (::stat(native.constData(), &st) != 0) {
        SetLastError(errnoToError(errno));
        return FALSE;
    }
    // Windows refuses to delete a read-only file; unlink would not.
    if (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR)) {
        // Directories get the same error, as they do from DeleteFileW on Windows.
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (::unlink(native.constData()) != 0) {
        SetLastError(errnoToError(errno));
        return FALSE;
    }
    return TRUE;
}

HMODULE GetModuleHandleA(LPCSTR name)
{
    if (!name) {
        // The program's own handle is not among the module markers, so GetProcAddress refuses it
        // with ERROR_INVALID_HANDLE.
        static int self;
        return reinterpret_cast<HMODULE>(&self);
    }
    // Lower case and no suffix, so "KERNEL32.DLL" and "kernel32" find the same entry.
    QString module = QString::fromLatin1(name).toLower();
    if (module.endsWith(QLatin1String(".dll")))
        module.chop(4);
    for (int i = 0; i < kModuleCount; ++i)
        if (module == QLatin1String(kModules[i]))
            return moduleHandle(i);
    SetLastError(126L); // ERROR_MOD_NOT_FOUND
    return nullptr;
}

HMODULE GetModuleHandleW(LPCWSTR name)
{
    if (!name)
        return GetModuleHandleA(nullptr);
    // The converted bytes are a temporary that lives until the inner call returns, which is long
    // enough because the name is not kept.
    return GetModuleHandleA(wstr::toQString(name).toLatin1().constData());
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name)
{
    const int index = moduleIndex(module);
    if (index < 0 || !name) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Tested before any lookup, so the machine's list can hide even the two tick functions
    // implemented here.
    if (functionMissing(name)) {
        SetLastError(127L); // ERROR_PROC_NOT_FOUND
        return nullptr;
    }
    // Relies on "kernel32" being the first entry of kModules; reordering that table would break
    // this.
    const bool kernel = index == 0;
    if (kernel && std::strcmp(name, "GetTickCount64") == 0)
        return reinterpret_cast<FARPROC>(&GetTickCount64);
    if (kernel && std::strcmp(name, "GetTickCount") == 0)
        return reinterpret_cast<FARPROC>(&GetTickCount);
    if (FARPROC f = sim::lookupSystemFunction(kModules[index], name))
        return f;
    SetLastError(127L);
    return nullptr;
}

ULONGLONG GetTickCount64()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds are widened before the multiplication, and nanoseconds are cut to whole
    // milliseconds: 5 s and 250,999,999 ns give 5250.
    return ULONGLONG(ts.tv_sec) * 1000ULL + ULONGLONG(ts.tv_nsec / 1000000);
}

// Keeps the low 32 bits, so it wraps after about 49.7 days. An unsigned difference of two readings
// stays right across one wrap.
DWORD GetTickCount() { return DWORD(GetTickCount64()); }

// ---- version test ----

namespace {
// Accepts exactly one bit: 0x20 gives 5, while 0x03 or 0 gives -1.
int typeIndex(DWORD typeBit)
{
    for (int i = 0; i < 8; ++i)
        if (typeBit == (1u << i))
            return i;
    return -1;
}

BYTE conditionOf(DWORDLONG mask, DWORD typeBit)
{
    const int index = typeIndex(typeBit);
    // Each type owns three bits at three times its index: type bit 0x02 has index 1 and so uses
    // bits 3 to 5.
    return index < 0 ? 0 : BYTE((mask >> (index * 3)) & 7);
}

bool compare(DWORD actual, DWORD wanted, BYTE condition)
{
    switch (condition) {
    case VER_EQUAL: return actual == wanted;
    case VER_GREATER: return actual > wanted;
    case VER_GREATER_EQUAL: return actual >= wanted;
    case VER_LESS: return actual < wanted;
    case VER_LESS_EQUAL: return actual <= wanted;
    // Reached by condition 0, a type for which no condition was set, so such a comparison fails.
    default: return false;
    }
}
} // namespace

ULONGLONG VerSetConditionMask(ULONGLONG conditionMask, DWORD typeMask, BYTE condition)
{
    if (condition == 0)
        return conditionMask;
    for (int i = 0; i < 8; ++i) {
        if (typeMask & (1u << i)) {
            // The old condition is cleared first; otherwise setting 3 over 4 would leave 7.
            conditionMask &= ~(ULONGLONG(7) << (i * 3));
            conditionMask |= ULONGLONG(condition & 7) << (i * 3);
        }
    }
    return conditionMask;
}

BOOL VerifyVersionInfoW(LPOSVERSIONINFOEXW info, DWORD typeMask, DWORDLONG conditionMask)
{
    if (!info || typeMask == 0 || conditionMask == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const QJsonObject v = systemFacts().value(QStringLiteral("version")).toObject();
    const DWORD major = DWORD(v.value(QStringLiteral("major")).toInt());
    const DWORD minor = DWORD(v.value(QStringLiteral("minor")).toInt());
    const DWORD build = DWORD(v.value(QStringLiteral("build")).toInt());
    const DWORD platform = DWORD(v.value(QStringLiteral("platform")).toInt(VER_PLATFORM_WIN32_NT));
    const DWORD spMajor = DWORD(v.value(QStringLiteral("servicePackMajor")).toInt());
    const DWORD spMinor = DWORD(v.value(QStringLiteral("servicePackMinor")).toInt());
    const DWORD suite = DWORD(v.value(QStringLiteral("suiteMask")).toInt());
    const DWORD product = DWORD(v.value(QStringLiteral("productType")).toInt(VER_NT_WORKSTATION));

    bool ok = true;
    // Major, minor and the service-pack numbers form one version number:
    // a lower part only counts when the higher parts are equal.
    struct Part {
        DWORD bit;
        DWORD actual;
        DWORD wanted;
    } parts[] = {
        {VER_MAJORVERSION, major, info->dwMajorVersion},
        {VER_MINORVERSION, minor, info->dwMinorVersion},
        {VER_SERVICEPACKMAJOR, spMajor, info->wServicePackMajor},
        {VER_SERVICEPACKMINOR, spMinor, info->wServicePackMinor},
    };
    bool decided = false;
    BYTE lastCondition = 0;
    // The first part that differs settles the result. With "greater or equal", 10.0 against 6.1
    // passes on the major number and the minor is not looked at; 6.3 against 6.1 is decided by the
    // minor.
    for (const Part &p : parts) {
        if (!(typeMask & p.bit))
            continue;
        lastCondition = conditionOf(conditionMask, p.bit);
        if (p.actual != p.wanted) {
            ok = compare(p.actual, p.wanted, lastCondition);
            decided = true;
            break;
        }
    }
    // All requested parts were equal, so the last condition is applied to two equal numbers: it
    // holds for the conditions that admit equality and fails for strictly greater or less. If none
    // of the four parts was requested, lastCondition is still 0 and ok stays true.
    if (!decided && lastCondition)
        ok = compare(0, 0, lastCondition);
    // From here each test runs only while the earlier ones hold, so one failure settles the
    // answer.
    if (ok && (typeMask & VER_BUILDNUMBER))
        ok = compare(build, info->dwBuildNumber, conditionOf(conditionMask, VER_BUILDNUMBER));
    if (ok && (typeMask & VER_PLATFORMID))
        ok = compare(platform, info->dwPlatformId, conditionOf(conditionMask, VER_PLATFORMID));
    if (ok && (typeMask & VER_PRODUCT_TYPE))
        ok = compare(product, info->wProductType, conditionOf(conditionMask, VER_PRODUCT_TYPE));
    if (ok && (typeMask & VER_SUITENAME)) {
        const BYTE condition = conditionOf(conditionMask, VER_SUITENAME);
        // VER_OR needs one common bit, any other condition needs all wanted bits. With suite 0x3
        // and wanted 0x6 the overlap is 0x2: enough for VER_OR, not otherwise.
        ok = condition == VER_OR ? (suite & info->wSuiteMask) != 0
                                 : (suite & info->wSuiteMask) == info->wSuiteMask;
    }
    if (!ok)
        SetLastError(ERROR_OLD_WIN_VERSION);
    return ok ? TRUE : FALSE;
}
