// System information over the machine's system facts.
#include "platform/sim/sysfacts.h"
#include "platform/setupapi.h"
#include "platform/sim/machine.h"
#include "platform/sim/wmiservice.h"
#include "platform/sysinfo.h"
#include "platform/wstr.h"

#include <QJsonArray>
#include <QtEndian>
#include <QTextCodec>

#include <cstring>

namespace {

// toObject() on a missing or wrongly typed member gives an empty object, so a machine that says
// nothing about itself makes the lookups here fall back to their defaults instead of failing.
QJsonObject systemFacts()
{
    return sim::Machine::instance().root().value(QStringLiteral("system")).toObject();
}

QJsonObject versionFacts() { return systemFacts().value(QStringLiteral("version")).toObject(); }

// 64-bit quantities may be written as numbers or as decimal text.
quint64 bigNumber(const QJsonValue &v, quint64 fallback)
{
    // A JSON number passes through a double, which is exact for whole numbers only up to 2^53; a
    // larger quantity keeps its last digits only when it is written as decimal text.
    if (v.isDouble())
        return quint64(v.toDouble());
    if (v.isString()) {
        bool ok = false;
        // Text that is not wholly a decimal number, the empty string included, leaves ok false and
        // counts as absent.
        const quint64 n = v.toString().trimmed().toULongLong(&ok);
        return ok ? n : fallback;
    }
    return fallback;
}

int architecture() { return versionFacts().value(QStringLiteral("architecture")).toInt(PROCESSOR_ARCHITECTURE_AMD64); }

// ---- file version resources ----
//
// The block GetFileVersionInfoW fills is the layer's own, read back only by
// VerQueryValueW: a header, the fixed information, the translations and
// the string entries ("040904B0\FileVersion" = "10.0.19041.1"), every part
// starting at a multiple of four bytes.

const uint32_t kVersionMagic = 0x52455650; // "PVER"

// The key joins translation and field name, as in "040904B0\FileVersion", which is just what
// remains of a VerQueryValueW path once its "\StringFileInfo\" prefix is gone.
struct VersionEntry {
    QString key;
    QString value;
};

struct VersionResource {
    QVector<uint32_t> translations; // language in the low word, code page in the high word
    QVector<VersionEntry> strings;
    QString fileVersion, productVersion;
};

// Takes its argument by value, so the caller's string stays as it was. Both sides of the path
// comparison go through it, which lets machine.json use either slash.
QString windowsPath(QString p)
{
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return p;
}

// Finds a file of system.fileVersions. *listed is false for a file the
// machine does not have; *hasResource false for a file without a version
// resource.
bool findFile(const QString &path, bool *listed, VersionResource *out)
{
    *listed = false;
    const QJsonObject files = systemFacts().value(QStringLiteral("fileVersions")).toObject();
    const QString wanted = windowsPath(path);
    // JSON keys match only exactly, while Windows paths ignore case and may come with either
    // slash, so the entries are scanned instead of looked up by key. The first match decides.
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (windowsPath(it.key()).compare(wanted, Qt::CaseInsensitive) != 0)
            continue;
        *listed = true;
        const QJsonValue v = it.value();
        // A null entry describes a file that exists without version information: listed is already
        // true, and the callers turn that pair into ERROR_RESOURCE_TYPE_NOT_FOUND rather than
        // ERROR_FILE_NOT_FOUND.
        if (v.isNull() || v.isUndefined())
            return false;
        QJsonObject fields;
        // A plain string is shorthand for an object whose only field is FileVersion.
        if (v.isString())
            fields.insert(QStringLiteral("FileVersion"), v.toString());
        else
            fields = v.toObject();
        // Without a "translation" field the file gets 040904B0, US English in Unicode. An empty
        // array, or a value that is neither text nor array, leaves no translations and therefore
        // no string entries either.
        const QJsonValue t = fields.value(QStringLiteral("translation"));
        QStringList translations;
        if (t.isUndefined())
            translations << QStringLiteral("040904B0");
        else if (t.isArray())
            for (const QJsonValue &e : t.toArray())
                translations << e.toString();
        else if (t.isString())
            translations << t.toString();
        for (const QString &tr : translations) {
            bool ok = false;
            // The text has the language first, but the stored value needs it in the low word:
            // "040904B0" parses to 0x040904B0 and is kept as 0x04B00409. In little-endian memory
            // the language word then comes before the code page word, the order in which callers
            // read the pair.
            const uint32_t pair = tr.toUInt(&ok, 16);
            if (ok)
                out->translations.append(((pair >> 16) & 0xFFFF) | ((pair & 0xFFFF) << 16));
        }
        for (auto f = fields.begin(); f != fields.end(); ++f) {
            if (f.key() == QLatin1String("translation"))
                continue;
            // The machine gives each field once, so it is repeated under every translation: two
            // translations and three fields make six entries.
            for (const QString &tr : translations)
                out->strings.append({tr.toUpper() + QLatin1Char('\\') + f.key(), f.value().toString()});
        }
        out->fileVersion = fields.value(QStringLiteral("FileVersion")).toString();
        // The fallback to the file version reaches only the fixed information. No ProductVersion
        // string is added, so a query for that string still fails when the machine gives none.
        out->productVersion = fields.value(QStringLiteral("ProductVersion")).toString(out->fileVersion);
        return true;
    }
    return false;
}

// Packs a dotted version into the two halves of the fixed information. "10.0.19041.1 (build text)"
// is cut at the first space, giving ms = 0x000A0000 and ls = 0x4A610001. Missing or non-numeric
// parts count as 0, parts after the fourth are ignored, and each is masked to 16 bits so that it
// cannot spill into its neighbour.
void versionNumbers(const QString &text, DWORD *ms, DWORD *ls)
{
    DWORD part[4] = {0, 0, 0, 0};
    const QStringList pieces = text.trimmed().section(QLatin1Char(' '), 0, 0).split(QLatin1Char('.'));
    for (int i = 0; i < 4 && i < pieces.size(); ++i)
        part[i] = pieces[i].toUInt() & 0xFFFF;
    *ms = (part[0] << 16) | part[1];
    *ls = (part[2] << 16) | part[3];
}

void put32(QByteArray &b, uint32_t v)
{
    // The array grows first because resize() may move the data; the write address is taken only
    // afterwards.
    b.resize(b.size() + 4);
    qToLittleEndian<quint32>(v, b.data() + b.size() - 4);
}

// Writes the length without the terminator, then the text with it, then zeros up to a multiple of
// four. A 20-character key takes 4 + 42 bytes, padded to 48. Padding by the whole array's size
// works because everything written before is a multiple of four long; VerQueryValueW steps over
// entries with the same rounding.
void putText(QByteArray &b, const QString &s)
{
    put32(b, uint32_t(s.size()));
    b.append(reinterpret_cast<const char *>(s.utf16()), (s.size() + 1) * 2);
    while (b.size() % 4)
        b.append('\0');
}

// Both the size query and the fill call build the block here, so their sizes agree for an
// unchanged entry. The order of the parts is a contract with VerQueryValueW, which walks them by
// offset: magic at 0, total at 4, fixed information at 8, then the counted lists. A change to one
// needs the same change in the other.
QByteArray versionBlock(const VersionResource &r)
{
    QByteArray b;
    put32(b, kVersionMagic);
    put32(b, 0); // total size, below
    VS_FIXEDFILEINFO fixed;
    std::memset(&fixed, 0, sizeof fixed);
    fixed.dwSignature = VS_FFI_SIGNATURE;
    fixed.dwStrucVersion = 0x00010000;
    versionNumbers(r.fileVersion, &fixed.dwFileVersionMS, &fixed.dwFileVersionLS);
    versionNumbers(r.productVersion, &fixed.dwProductVersionMS, &fixed.dwProductVersionLS);
    fixed.dwFileFlagsMask = 0x3F;
    fixed.dwFileOS = 0x00040004;  // Windows NT, 32-bit Windows
    fixed.dwFileType = 0x00000001; // application
    b.append(reinterpret_cast<const char *>(&fixed), sizeof fixed);
    put32(b, uint32_t(r.translations.size()));
    for (uint32_t t : r.translations)
        put32(b, t);
    put32(b, uint32_t(r.strings.size()));
    for (const VersionEntry &e : r.strings) {
        putText(b, e.key);
        putText(b, e.value);
    }
    const uint32_t total = uint32_t(b.size());
    // The total is known only once the strings are in, so it overwrites the zero put after the
    // magic. VerQueryValueW uses it as the end of its walk.
    qToLittleEndian<quint32>(total, b.data() + 4);
    return b;
}

} // namespace

// ---- memory and metrics ----

BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX lpBuffer)
{
    // As on Windows, the caller must set dwLength before the call.
    if (!lpBuffer || lpBuffer->dwLength != sizeof(MEMORYSTATUSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const QJsonObject m = systemFacts().value(QStringLiteral("memory")).toObject();
    const quint64 total = bigNumber(m.value(QStringLiteral("totalPhysical")), 8589934592ULL);
    // Capping the available amount at the total keeps the unsigned subtraction in the load below
    // from wrapping. With no memory facts the machine has 8 GiB with 4 GiB free, a 10 GiB page
    // file limit with 6 GiB free, and a load of 50.
    const quint64 avail = qMin(total, bigNumber(m.value(QStringLiteral("availablePhysical")), total / 2));
    const quint64 pageTotal = bigNumber(m.value(QStringLiteral("totalPageFile")), total + total / 4);
    const quint64 pageAvail =
        qMin(pageTotal, bigNumber(m.value(QStringLiteral("availablePageFile")), avail + total / 4));
    // A 64-bit process's user address space.
    const quint64 virtTotal = bigNumber(m.value(QStringLiteral("totalVirtual")), 0x7FFFFFFE0000ULL);
    // The default leaves 2 GiB in use. For a total below 2 GiB the unsigned subtraction wraps to a
    // huge number, and qMin then answers with the whole total.
    const quint64 virtAvail = qMin(virtTotal, bigNumber(m.value(QStringLiteral("availableVirtual")),
                                                        virtTotal - 0x80000000ULL));
    // The percentage is rounded down; a total of 0 would otherwise divide by zero.
    lpBuffer->dwMemoryLoad = total ? DWORD((total - avail) * 100 / total) : 0;
    lpBuffer->ullTotalPhys = total;
    lpBuffer->ullAvailPhys = avail;
    lpBuffer->ullTotalPageFile = pageTotal;
    lpBuffer->ullAvailPageFile = pageAvail;
    lpBuffer->ullTotalVirtual = virtTotal;
    lpBuffer->ullAvailVirtual = virtAvail;
    lpBuffer->ullAvailExtendedVirtual = 0;
    return TRUE;
}

int GetSystemMetrics(int nIndex)
{
    const QJsonObject metrics = systemFacts().value(QStringLiteral("systemMetrics")).toObject();
    // The metrics machine.json may give by name, each with the value reported when the machine is
    // silent about it.
    static const struct {
        const char *name;
        int index;
        int usual;
    } known[] = {
        {"SM_CXSCREEN", SM_CXSCREEN, 1920}, {"SM_CYSCREEN", SM_CYSCREEN, 1080},
        {"SM_CMONITORS", SM_CMONITORS, 1},  {"SM_TABLETPC", SM_TABLETPC, 0},
        {"SM_MEDIACENTER", SM_MEDIACENTER, 0}, {"SM_STARTER", SM_STARTER, 0},
        {"SM_SERVERR2", SM_SERVERR2, 0},    {"SM_REMOTESESSION", SM_REMOTESESSION, 0},
    };
    // An entry keyed by the decimal index wins over the named one, and is also the way to give a
    // metric that is not in the table.
    const QJsonValue byNumber = metrics.value(QString::number(nIndex));
    if (byNumber.isDouble() || byNumber.isBool())
        return byNumber.isBool() ? int(byNumber.toBool()) : byNumber.toInt();
    for (const auto &k : known) {
        if (k.index != nIndex)
            continue;
        const QJsonValue v = metrics.value(QLatin1String(k.name));
        if (v.isBool())
            return v.toBool() ? 1 : 0;
        return v.isDouble() ? v.toInt() : k.usual;
    }
    // Windows also answers 0 for an index it does not know, and sets no error.
    return 0;
}

// ---- version, product, architecture ----

NTSTATUS NTAPI RtlGetVersion(PRTL_OSVERSIONINFOEXW info)
{
    // The size of the shorter OSVERSIONINFOW: five DWORDs and 128 WCHARs, 20 + 256 bytes. Callers
    // may pass either structure and tell which by the size field.
    const DWORD basicSize = offsetof(OSVERSIONINFOEXW, wServicePackMajor); // 276
    if (!info || (info->dwOSVersionInfoSize != basicSize && info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW)))
        return STATUS_INVALID_PARAMETER;
    const QJsonObject v = versionFacts();
    info->dwMajorVersion = DWORD(v.value(QStringLiteral("major")).toInt());
    info->dwMinorVersion = DWORD(v.value(QStringLiteral("minor")).toInt());
    info->dwBuildNumber = DWORD(v.value(QStringLiteral("build")).toDouble());
    info->dwPlatformId = DWORD(v.value(QStringLiteral("platform")).toInt(VER_PLATFORM_WIN32_NT));
    // The field holds 128 WCHARs. Copying at most 127 over the cleared array keeps the terminating
    // zero.
    const QString csd = v.value(QStringLiteral("csd")).toString().left(127);
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    std::memcpy(info->szCSDVersion, csd.utf16(), size_t(csd.size()) * sizeof(WCHAR));
    // A caller with the shorter structure has no room for these fields, so writing them would run
    // past its buffer.
    if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW)) {
        info->wServicePackMajor = WORD(v.value(QStringLiteral("servicePackMajor")).toInt());
        info->wServicePackMinor = WORD(v.value(QStringLiteral("servicePackMinor")).toInt());
        info->wSuiteMask = WORD(v.value(QStringLiteral("suiteMask")).toInt());
        info->wProductType = BYTE(v.value(QStringLiteral("productType")).toInt(VER_NT_WORKSTATION));
        info->wReserved = 0;
    }
    return STATUS_SUCCESS;
}

// The edition may be given as a number or as decimal text; without one the answer is 0, which
// Windows calls an undefined product, and the call still succeeds.
BOOL WINAPI GetProductInfo(DWORD, DWORD, DWORD, DWORD, PDWORD pdwReturnedProductType)
{
    if (!pdwReturnedProductType) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The installed edition, whatever version the caller names.
    *pdwReturnedProductType = DWORD(bigNumber(versionFacts().value(QStringLiteral("productInfo")), 0));
    return TRUE;
}

void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO info)
{
    if (!info)
        return;
    std::memset(info, 0, sizeof *info);
    const int arch = architecture();
    const QJsonObject system = systemFacts();
    // Bounded to 1 through 64 because the mask below has one bit per processor and at most 64
    // bits.
    const DWORD processors = DWORD(qBound(1, system.value(QStringLiteral("logicalProcessors")).toInt(8), 64));
    const bool wide = arch == PROCESSOR_ARCHITECTURE_AMD64 || arch == PROCESSOR_ARCHITECTURE_ARM64
        || arch == PROCESSOR_ARCHITECTURE_IA64;
    info->wProcessorArchitecture = WORD(arch);
    info->dwPageSize = 4096;
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(uintptr_t(0x10000));
    info->lpMaximumApplicationAddress =
        reinterpret_cast<LPVOID>(uintptr_t(wide ? 0x7FFFFFFEFFFFULL : 0x7FFEFFFFULL));
    // Shifting a 64-bit value by 64 is undefined, so a full mask is a case of its own. Eight
    // processors give 0xFF.
    info->dwActiveProcessorMask = processors >= 64 ? ~DWORD_PTR(0) : ((DWORD_PTR(1) << processors) - 1);
    info->dwNumberOfProcessors = processors;
    info->dwProcessorType = arch == PROCESSOR_ARCHITECTURE_AMD64 ? 8664 : arch == PROCESSOR_ARCHITECTURE_INTEL ? 586 : 0;
    info->dwAllocationGranularity = 65536;
    info->wProcessorLevel = 6;
    info->wProcessorRevision = WORD(system.value(QStringLiteral("processorRevision")).toInt(0xA701));
}

// The layer makes no difference between the process's view and the native one, so both calls
// report the machine's architecture.
void WINAPI GetSystemInfo(LPSYSTEM_INFO info) { GetNativeSystemInfo(info); }

// ---- file version resources ----

DWORD GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle)
{
    if (lpdwHandle)
        *lpdwHandle = 0;
    if (!lptstrFilename) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    bool listed = false;
    VersionResource r;
    if (!findFile(wstr::toQString(lptstrFilename), &listed, &r)) {
        SetLastError(listed ? ERROR_RESOURCE_TYPE_NOT_FOUND : ERROR_FILE_NOT_FOUND);
        return 0;
    }
    // The block is built only to be measured. GetFileVersionInfoW builds it again, and a buffer of
    // this size is large enough as long as the machine's entry has not changed in between.
    return DWORD(versionBlock(r).size());
}

// The unnamed second argument is the handle from the size call, which Windows ignores too.
BOOL GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD, DWORD dwLen, LPVOID lpData)
{
    if (!lptstrFilename || !lpData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    bool listed = false;
    VersionResource r;
    if (!findFile(wstr::toQString(lptstrFilename), &listed, &r)) {
        SetLastError(listed ? ERROR_RESOURCE_TYPE_NOT_FOUND : ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    const QByteArray block = versionBlock(r);
    // A block cut short could not be read back safely.
    if (dwLen < DWORD(block.size())) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(lpData, block.constData(), size_t(block.size()));
    return TRUE;
}

// The pointers handed out lie inside the caller's block, so they last only as long as it does and
// must not be freed. The length is in bytes for the fixed information and the translations, but in
// characters with the terminator for strings. A failure sets no last error.
BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID *lplpBuffer, UINT *puLen)
{
    if (puLen)
        *puLen = 0;
    if (!pBlock || !lpSubBlock || !lplpBuffer)
        return FALSE;
    *lplpBuffer = nullptr;
    const char *base = static_cast<const char *>(pBlock);
    // Without this check a buffer that GetFileVersionInfoW did not fill would be walked with
    // meaningless counts.
    if (qFromLittleEndian<quint32>(base) != kVersionMagic)
        return FALSE;
    const uint32_t total = qFromLittleEndian<quint32>(base + 4);
    QString sub = wstr::toQString(lpSubBlock);
    sub.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // Trailing backslashes are dropped, but a lone "\" stays, since it is the path of the fixed
    // information.
    while (sub.endsWith(QLatin1Char('\\')) && sub.size() > 1)
        sub.chop(1);
    const char *p = base + 8;
    if (sub == QLatin1String("\\") || sub.isEmpty()) {
        *lplpBuffer = const_cast<char *>(p);
        if (puLen)
            *puLen = sizeof(VS_FIXEDFILEINFO);
        return TRUE;
    }
    // From here p steps over each part in the order versionBlock wrote it. With one translation
    // its count is at 60, the pair at 64, the string count at 68 and the first entry at 72.
    p += sizeof(VS_FIXEDFILEINFO);
    const uint32_t translations = qFromLittleEndian<quint32>(p);
    p += 4;
    if (sub.compare(QLatin1String("\\VarFileInfo\\Translation"), Qt::CaseInsensitive) == 0) {
        if (!translations)
            return FALSE;
        *lplpBuffer = const_cast<char *>(p);
        if (puLen)
            *puLen = translations * 4;
        return TRUE;
    }
    p += translations * 4;
    const QString prefix = QStringLiteral("\\StringFileInfo\\");
    if (!sub.startsWith(prefix, Qt::CaseInsensitive))
        return FALSE;
    const QString wanted = sub.mid(prefix.size());
    const uint32_t count = qFromLittleEndian<quint32>(p);
    p += 4;
    for (uint32_t i = 0; i < count && p < base + total; ++i) {
        const uint32_t keyChars = qFromLittleEndian<quint32>(p);
        const WCHAR *key = reinterpret_cast<const WCHAR *>(p + 4);
        // Skips the length and the padded text: 20 characters take 42 bytes with the terminator,
        // rounded up to 44. This must stay in step with the padding in putText.
        p += 4 + ((keyChars + 1) * 2 + 3) / 4 * 4;
        const uint32_t valueChars = qFromLittleEndian<quint32>(p);
        const WCHAR *value = reinterpret_cast<const WCHAR *>(p + 4);
        p += 4 + ((valueChars + 1) * 2 + 3) / 4 * 4;
        if (wstr::toQString(key, int(keyChars)).compare(wanted, Qt::CaseInsensitive) == 0) {
            *lplpBuffer = const_cast<WCHAR *>(value);
            if (puLen)
                *puLen = valueChars + 1;
            return TRUE;
        }
    }
    return FALSE;
}

// ---- the toolkit's answers that must come from the machine ----

QString sim::productVersion()
{
    // Platform, major, minor and product type alone decide the name; the build plays no part. A
    // missing product type counts as a workstation, and a machine without version facts reads as
    // 0.0 and ends in "unknown".
    const QJsonObject v = versionFacts();
    const int major = v.value(QStringLiteral("major")).toInt();
    const int minor = v.value(QStringLiteral("minor")).toInt();
    const bool workstation = v.value(QStringLiteral("productType")).toInt(VER_NT_WORKSTATION) == VER_NT_WORKSTATION;
    if (v.value(QStringLiteral("platform")).toInt(VER_PLATFORM_WIN32_NT) != VER_PLATFORM_WIN32_NT)
        return QStringLiteral("unknown");
    if (major == 6 && minor == 1)
        return workstation ? QStringLiteral("7") : QStringLiteral("2008 R2");
    if (major == 6 && minor == 2)
        return workstation ? QStringLiteral("8") : QStringLiteral("2012");
    if (major == 6 && minor == 3)
        return workstation ? QStringLiteral("8.1") : QStringLiteral("2012 R2");
    if (major == 10 && minor == 0)
        return workstation ? QStringLiteral("10") : QStringLiteral("2016");
    return QStringLiteral("unknown");
}

// Reads one registry value through the layer's own registry calls, with the root named in the key:
// "HKLM\SOFTWARE\X" opens SOFTWARE\X under HKEY_LOCAL_MACHINE. An unknown root, a missing key or
// value, or a number stored too short gives an invalid QVariant.
QVariant sim::nativeSettingsValue(const QString &key, const QString &valueName)
{
    QString path = key;
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const QString rootName = path.section(QLatin1Char('\\'), 0, 0);
    const QString subKey = path.section(QLatin1Char('\\'), 1);
    HKEY root = nullptr;
    if (rootName.compare(QLatin1String("HKEY_LOCAL_MACHINE"), Qt::CaseInsensitive) == 0
        || rootName.compare(QLatin1String("HKLM"), Qt::CaseInsensitive) == 0)
        root = HKEY_LOCAL_MACHINE;
    else if (rootName.compare(QLatin1String("HKEY_CURRENT_USER"), Qt::CaseInsensitive) == 0
             || rootName.compare(QLatin1String("HKCU"), Qt::CaseInsensitive) == 0)
        root = HKEY_CURRENT_USER;
    else if (rootName.compare(QLatin1String("HKEY_CLASSES_ROOT"), Qt::CaseInsensitive) == 0)
        root = HKEY_CLASSES_ROOT;
    else if (rootName.compare(QLatin1String("HKEY_USERS"), Qt::CaseInsensitive) == 0)
        root = HKEY_USERS;
    if (!root)
        return QVariant();
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, wstr::of(subKey), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return QVariant();
    DWORD type = 0, size = 0;
    QVariant result;
    // The first call asks only for the size, the second fills a buffer of that size. The size is
    // both input and output, so the array is then trimmed to what was really returned.
    if (RegQueryValueExW(h, wstr::of(valueName), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        QByteArray data(int(size), '\0');
        if (RegQueryValueExW(h, wstr::of(valueName), nullptr, &type, reinterpret_cast<LPBYTE>(data.data()),
                             &size)
            == ERROR_SUCCESS) {
            data.resize(int(size));
            // The machine keeps string data as the 8-bit text the ANSI
            // functions exchange.
            switch (type) {
            case REG_SZ:
            case REG_EXPAND_SZ: {
                // Stored strings usually include their terminator, which must not end up in the
                // QString; data without one is taken whole.
                const int end = data.indexOf('\0');
                result = sim::ansiCodec()->toUnicode(end < 0 ? data : data.left(end));
                break;
            }
            case REG_MULTI_SZ: {
                QStringList list;
                // The terminators of the items and of the list leave empty pieces when split, so
                // "a\0b\0\0" becomes just a and b. An empty item is dropped as well.
                for (const QByteArray &part : data.split('\0'))
                    if (!part.isEmpty())
                        list << sim::ansiCodec()->toUnicode(part);
                result = list;
                break;
            }
            case REG_DWORD:
                if (data.size() >= 4)
                    result = int(qFromLittleEndian<quint32>(data.constData()));
                break;
            case REG_QWORD:
                if (data.size() >= 8)
                    result = qFromLittleEndian<qint64>(data.constData());
                break;
            // Binary and other types are handed over as their raw bytes.
            default:
                result = data;
                break;
            }
        }
    }
    // A failed query also comes through here, so a key that was opened is always closed.
    RegCloseKey(h);
    return result;
}

// ---- run-time lookup ----

bool sim::systemFunctionMissing(const char *name)
{
    // Names must match exactly, case included. Without a list, nothing counts as missing.
    const QJsonArray missing = systemFacts().value(QStringLiteral("missingFunctions")).toArray();
    for (const QJsonValue &v : missing)
        if (v.toString() == QLatin1String(name))
            return true;
    return false;
}

namespace {
// Through void (*)(), the type a function pointer may take on its way to
// any other.
template <typename F>
FARPROC entryPoint(F *f)
{
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(f));
}
} // namespace

// Stands in for a lookup by module and name, but the module is ignored: the name alone selects the
// entry.
FARPROC sim::lookupSystemFunction(const char *, const char *name)
{
    if (!name)
        return nullptr;
    static const struct {
        const char *name;
        FARPROC entry;
    } exports[] = {
        {"RtlGetVersion", entryPoint(&RtlGetVersion)},
        {"GetProductInfo", entryPoint(&GetProductInfo)},
        {"GetNativeSystemInfo", entryPoint(&GetNativeSystemInfo)},
        {"GetSystemInfo", entryPoint(&GetSystemInfo)},
        {"GlobalMemoryStatusEx", entryPoint(&GlobalMemoryStatusEx)},
        {"SetupDiGetDevicePropertyW", entryPoint(&SetupDiGetDevicePropertyW)},
    };
    for (const auto &e : exports) {
        // A function the machine lists as missing gives null although the layer has it, so callers
        // take the path they have for a Windows without that function.
        if (std::strcmp(e.name, name) == 0)
            return systemFunctionMissing(name) ? nullptr : e.entry;
    }
    // No real library is searched; a name outside the table is simply not found.
    return nullptr;
}

// C linkage keeps the symbol name unmangled, so other code can link to it with a plain
// declaration.
extern "C" FARPROC pelorinLookupSystemFunction(const char *module, const char *name)
{
    return sim::lookupSystemFunction(module, name);
}
