/*
 * Turns what Windows reports about itself into one readable line. GetOsName fills an osname::Facts
 * step by step: the version record, an optional correction of it from systeminfo, then the product
 * code, the system metrics and the architecture. The order matters, because later queries are
 * chosen by the platform and version in the record. describeOs then builds the text from the facts
 * alone, with separate helpers for name, edition and architecture. The architecture answers and
 * the RtlGetVersion pointer are kept in globals between calls.
 */
#include "settings/osname.h"

#include "app/log.h"
#include "platform/sysinfo.h"
#include "settings/syscommand.h"
#include "platform/wstr.h"

#include <QLocale>
#include <QStringList>

#include <cmath>
#include <climits>
#include <clocale>
#include <cwchar>
#include <locale.h>
#include <string>

namespace {

// The Windows 95/98/Me family's platform identifier.
const DWORD kPlatformWin9x = 1;

// Process-wide, never reset: the entry point is looked up until it is
// found, each architecture answer is decided at its first use (-1 not
// asked yet, 0 no, 1 yes), a failed lookup included.
PFN_RtlGetVersion g_rtlGetVersion = nullptr;
int g_isX64 = -1;
int g_isArm32 = -1;
int g_isArm64 = -1;
int g_isIa64 = -1;

// Answers from the cache when it holds 0 or 1, else compares the machine's native architecture
// with the given one. A cache must be paired with the same constant at each call, as it does not
// record which architecture it stands for.
int askArchitecture(int *answer, WORD architecture)
{
    if (*answer != -1)
        return *answer;
    *answer = 0;
    // The 0 is already stored here, so the early returns below leave a decided answer.
    HMODULE kernel = GetModuleHandleW(u"kernel32.dll");
    if (!kernel)
        return 0;
    // GetNativeSystemInfo reports the real machine even to a 32-bit process on 64-bit Windows,
    // where GetSystemInfo would report x86. It is looked up by name because the oldest systems
    // named here do not export it.
    auto native = reinterpret_cast<PFN_GetNativeSystemInfo>(
        reinterpret_cast<void (*)()>(GetProcAddress(kernel, "GetNativeSystemInfo")));
    if (!native)
        return 0;
    SYSTEM_INFO info = {};
    native(&info);
    if (info.wProcessorArchitecture == architecture)
        *answer = 1;
    return *answer;
}

// ASCII only: QChar::isDigit would also accept the digits of other scripts.
bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// Copies text into a zero-terminated field of size units, cut to fit.
void setField(WCHAR *field, int size, const QString &text)
{
    // One unit is kept for the terminator, so size must be at least 1: 200 characters into 128
    // units keep the first 127.
    const int n = qMin(text.size(), size - 1);
    // Runs over the whole field, so no tail of a longer earlier text stays behind.
    for (int i = 0; i < size; ++i)
        field[i] = i < n ? WCHAR(text.at(i).unicode()) : WCHAR(0);
}

// Reads up to the first zero, or the full size when the field holds none, so it does not run past
// the array.
QString fieldText(const WCHAR *field, int size)
{
    int n = 0;
    while (n < size && field[n])
        ++n;
    return wstr::toQString(field, n);
}

// The thresholds are tested from the highest down, so a new one belongs before the smaller ones.
QString win9xName(DWORD minor, DWORD buildNumber)
{
    // This family keeps the major and minor version in the upper 16 bits of the build number.
    // 0x040A08AE becomes 0x08AE, which is 2222 and gives Windows 98 SE.
    const DWORD build = buildNumber & 0xFFFF;
    switch (minor) {
    case 0:
        if (build >= 1214)
            return QStringLiteral("Windows 95 OSR2.5");
        if (build >= 1212)
            return QStringLiteral("Windows 95 OSR2.1");
        if (build == 1111)
            return QStringLiteral("Windows 95 OSR2");
        return QStringLiteral("Windows 95");
    case 10:
        if (build >= 2222)
            return QStringLiteral("Windows 98 SE");
        if (build >= 2000)
            return QStringLiteral("Windows 98 SP1");
        return QStringLiteral("Windows 98");
    case 90:
        return QStringLiteral("Windows Me");
    default:
        return QStringLiteral("Windows 9x");
    }
}

// Client and server releases share version numbers, so the product type decides between them;
// whatever is not a workstation, a domain controller included, takes the server name. A version
// that no test matches shows its bare numbers, 6.5 as Windows NT 6.5.
QString ntName(const osname::Facts &f)
{
    const RTL_OSVERSIONINFOEXW &v = f.version;
    const DWORD major = v.dwMajorVersion, minor = v.dwMinorVersion, build = v.dwBuildNumber;
    const bool workstation = v.wProductType == VER_NT_WORKSTATION;
    const auto pick = [workstation](const char *ws, const char *server) {
        return QString::fromLatin1(workstation ? ws : server);
    };
    if (major == 3)
        return QStringLiteral("Windows NT3.%1").arg(minor);
    if (major == 4 && minor == 0)
        return QStringLiteral("Windows NT4");
    if (major == 5 && minor == 0)
        return QStringLiteral("Windows 2000");
    if (major == 5 && minor == 1)
        return QStringLiteral("Windows XP");
    if (major == 5 && minor == 2) {
        // The order of these tests decides: the R2 metric wins over the suite mask, and both win
        // over the workstation test.
        if (f.serverR2 != 0)
            return QStringLiteral("Windows Server 2003 R2");
        if (v.wSuiteMask == 0x2000)
            return QStringLiteral("Windows Storage Server 2003");
        // The x64 edition of XP carries version 5.2, the number of Server 2003; the workstation
        // type together with a native x64 processor tells it apart.
        if (workstation && f.x64 == 1)
            return QStringLiteral("Windows XP");
        return QStringLiteral("Windows Server 2003");
    }
    if (major == 6 && minor == 0)
        return pick("Windows Vista", "Windows Server 2008");
    if (major == 6 && minor == 1)
        return pick("Windows 7", "Windows Server 2008 R2");
    if (major == 6 && minor == 2)
        return pick("Windows 8", "Windows Server 2012");
    if (major == 6 && minor == 3)
        return pick("Windows 8.1", "Windows Server 2012 R2");
    // These releases share version 10.0, so the build has to separate them: on a workstation 19045
    // gives Windows 10 and 22631 gives Windows 11, on a server 17763 gives 2019 and 20348 gives
    // 2022.
    if ((major == 6 && minor == 4) || major >= 10) {
        if (workstation)
            return build >= 21996 ? QStringLiteral("Windows 11") : QStringLiteral("Windows 10");
        if (build >= 20344)
            return QStringLiteral("Windows Server 2022");
        if (build >= 17763)
            return QStringLiteral("Windows Server 2019");
        return QStringLiteral("Windows Server 2016");
    }
    return QStringLiteral("Windows NT %1.%2").arg(major).arg(minor);
}

// A code without an entry, 0 included, gives an empty text.
QString productEdition(DWORD code, DWORD minor)
{
    switch (code) {
    case 0x01: return QStringLiteral("Ultimate");
    case 0x02: return QStringLiteral("Home Basic");
    case 0x03: return QStringLiteral("Home Premium");
    case 0x04: return QStringLiteral("Enterprise");
    case 0x05: return QStringLiteral("Home Basic N");
    case 0x06: return QStringLiteral("Business");
    case 0x07: return QStringLiteral("Server Standard (full installation)");
    case 0x08: return QStringLiteral("Datacenter (Full installation)");
    case 0x09: return QStringLiteral("Small Business Server");
    case 0x0A: return QStringLiteral("Enterprise (Full installation)");
    case 0x0B: return QStringLiteral("Starter");
    case 0x0C: return QStringLiteral("Datacenter (Server Core installation)");
    case 0x0D: return QStringLiteral("Server Standard (core installation)");
    case 0x0E: return QStringLiteral("Enterprise (Server Core installation)");
    case 0x0F: return QStringLiteral("Datacenter Enterprise for Itanium-based Systems");
    case 0x10: return QStringLiteral("Business N");
    case 0x11: return QStringLiteral("Web Server");
    case 0x12: return QStringLiteral("Cluster Server");
    case 0x13: return QStringLiteral("Home Server");
    case 0x14: return QStringLiteral("Storage Server Express");
    case 0x15: return QStringLiteral("Storage Server Standard");
    case 0x16: return QStringLiteral("Storage Server Workgroup");
    case 0x17: return QStringLiteral("Storage Server Enterprise");
    case 0x18: return QStringLiteral("Server for Small Business");
    case 0x19: return QStringLiteral("Small Business Server Premium");
    case 0x1A: return QStringLiteral("Home Premium N");
    case 0x1B: return QStringLiteral("Enterprise N");
    case 0x1C: return QStringLiteral("Ultimate N");
    // Just the minor version is compared, so 6.1 and 10.0 give Professional while 6.2 and 6.3 give
    // Pro.
    case 0x30: return minor < 2 ? QStringLiteral("Professional") : QStringLiteral("Pro");
    case 0x31: return minor < 2 ? QStringLiteral("Professional N") : QStringLiteral("Pro N");
    case 0x3C:
    case 0x3D:
    case 0x3E: return QStringLiteral("Essentials Server");
    case 0xA1: return QStringLiteral("Pro for Workstation");
    case 0xA2: return QStringLiteral("Pro for Workstation N");
    case 0xA4: return QStringLiteral("Pro for Education");
    case 0xA5: return QStringLiteral("Pro for Education N");
    case 0xABCDABCD: return QStringLiteral("Unlicensed");
    default: return QString();
    }
}

// The Media Center edition from ehshell.exe's version, or the edition the
// suite mask gave when any check fails.
QString mediaCenterEdition(const QString &shellVersion, const QString &suiteEdition)
{
    if (shellVersion.isEmpty() || osname::fileVersionNumber(shellVersion) == 0)
        return suiteEdition;
    // The text must begin with 5.1; one that holds it further on, such as 6.5.1, keeps the suite
    // edition.
    if (shellVersion.indexOf(QLatin1String("5.1")) != 0)
        return suiteEdition;
    QString rest = shellVersion;
    rest.remove(QStringLiteral("5.1."));
    bool ok = false;
    // Build and revision are read as one decimal number, in the C locale so that the point counts
    // as the decimal sign. 5.1.2600.1106 leaves 2600.1106 and gives 2002, 5.1.2600.2180 leaves
    // 2600.218 and gives 2004, 5.1.2710.2732 leaves 2710.2732 and gives 2005.
    double number = QLocale::c().toDouble(rest.trimmed(), &ok);
    if (!ok)
        number = 0;
    QString edition = QStringLiteral("Media Center ");
    if (number <= 2600.12)
        edition += QStringLiteral("2002");
    else if (number <= 2600.25)
        edition += QStringLiteral("2004");
    else
        edition += QStringLiteral("2005");
    return edition;
}

// The source depends on the generation: the product code from version 6 on, product type and suite
// mask for 5.x. Versions below 5 get no edition.
QString ntEdition(const osname::Facts &f)
{
    const RTL_OSVERSIONINFOEXW &v = f.version;
    const DWORD major = v.dwMajorVersion, minor = v.dwMinorVersion;
    const WORD suite = v.wSuiteMask;
    if (major >= 6)
        return f.productInfoFound ? productEdition(f.productCode, minor) : QString();
    if (major != 5)
        return QString();
    if (minor == 0) {
        if (v.wProductType == VER_NT_WORKSTATION)
            return QStringLiteral("Professional");
        if (v.wProductType == VER_NT_SERVER) {
            // The first matching bit wins, here and in the chain for 5.1 and later below: a mask
            // of 0x0082 holds both bits and gives the Datacenter text.
            if (suite & 0x80)
                return QStringLiteral("DataCenter Server");
            if (suite & 0x02)
                return QStringLiteral("Advanced Server");
            return QStringLiteral("Server");
        }
        return QString();
    }
    QString edition;
    if (suite & 0x0200)
        edition = QStringLiteral("Home Edition");
    else if (suite & 0x0080)
        edition = QStringLiteral("Datacenter Edition");
    else if (suite & 0x0002)
        edition = QStringLiteral("Enterprise Edition");
    else if (suite & 0x0400)
        edition = QStringLiteral("Web Edition");
    else if (v.wProductType == VER_NT_WORKSTATION)
        edition = QStringLiteral("Professional");
    // The metrics come after the suite mask because they override it. Media Center is tested
    // first, so a system that reports both is not named Tablet PC, even when the shell version is
    // unusable and the suite edition is returned.
    if (f.mediaCenter != 0)
        return mediaCenterEdition(f.mediaCenterShellVersion, edition);
    if (f.tabletPc != 0)
        return QStringLiteral("Tablet PC");
    return edition;
}

// x86 is what remains when no flag is set, so it also stands for a failed architecture lookup.
QString architectureText(const osname::Facts &f)
{
    if (f.x64 == 1)
        return QStringLiteral("x64");
    if (f.arm32 == 1)
        return QStringLiteral("ARM32");
    if (f.arm64 == 1)
        return QStringLiteral("ARM64");
    if (f.ia64 == 1)
        return QStringLiteral("IA64");
    return QStringLiteral("x86");
}

// Mirrors the place where ntEdition uses the shell version, 5.x from 5.1 on with the metric set,
// so the file is read just when its version can count.
bool mediaCenterTestRuns(const RTL_OSVERSIONINFOEXW &v, int mediaCenter)
{
    return v.dwPlatformId == VER_PLATFORM_WIN32_NT && v.dwMajorVersion == 5 && v.dwMinorVersion >= 1
           && mediaCenter != 0;
}

// The text is returned only when its number is not 0, so a version text without a leading number
// counts as no version.
QString mediaCenterShellVersion()
{
    WCHAR folder[260] = {};
    if (GetWindowsDirectoryW(folder, 260) == 0)
        return QString();
    const QString path = fieldText(folder, 260) + QStringLiteral("\\ehome\\ehshell.exe");
    WCHAR version[256] = {};
    if (GetFileVersion(wstr::of(path), version) == 0)
        return QString();
    return fieldText(version, 256);
}

} // namespace

namespace osname {

// The 95/98/Me family gets its bare name, the NT family the full line. A record that RtlGetVersion
// did not fill has platform 0 and ends in false.
bool describeOs(const Facts &facts, QString *text)
{
    const RTL_OSVERSIONINFOEXW &v = facts.version;
    if (v.dwPlatformId == kPlatformWin9x) {
        *text = win9xName(v.dwMinorVersion, v.dwBuildNumber);
        return true;
    }
    if (v.dwPlatformId != VER_PLATFORM_WIN32_NT)
        return false;
    const QString name = ntName(facts);
    const QString edition = ntEdition(facts);
    QString servicePack = fieldText(v.szCSDVersion, 128);
    // Service Pack 1 becomes SP1.
    servicePack.replace(QStringLiteral("Service Pack "), QStringLiteral("SP"));
    const QString architecture = architectureText(facts);
    // Without a service pack the shorter pattern avoids a doubled blank. One arg call fills its
    // places at once, so a percent sign inside one of the texts is not taken for a place.
    if (!servicePack.isEmpty())
        *text = QStringLiteral("%1 %2 %3 %4").arg(name, edition, servicePack, architecture);
    else
        *text = QStringLiteral("%1 %2 %3").arg(name, edition, architecture);
    return true;
}

// Finds the version in the fourth line, collects what follows it, and writes to the record last. A
// line ending in 6.1.7601 Service Pack 1 Build 7601 gives the version 6.1.7601 and the rest
// Service Pack 1 with a blank behind it.
Correction correctFromSysteminfo(RTL_OSVERSIONINFOEXW *version, const QString &output)
{
    Correction found;
    const QStringList lines = output.split(QStringLiteral("\r\n"), Qt::KeepEmptyParts);
    if (lines.size() < 4)
        return found;
    const QString line = lines.at(3);
    const int n = line.size();

    // Skips the label by waiting for the first digit or point, so its wording does not matter.
    int i = 0;
    while (i < n && !isAsciiDigit(line.at(i)) && line.at(i) != QLatin1Char('.'))
        ++i;
    int restStart = -1;
    for (; i < n; ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char(' ')) {
            restStart = i + 1;
            break;
        }
        if (isAsciiDigit(c) || c == QLatin1Char('.'))
            found.versionText += c;
    }
    // Without a blank after the version, or without a version, the rest is gathered from the start
    // of the line.
    if (restStart < 0)
        restStart = 0;

    // The third blank ends the rest, which keeps the service pack and leaves out the build text
    // behind it. Punctuation is dropped: N/A Build 19045 gives NA Build 19045.
    int blanks = 0;
    for (int j = restStart; j < n; ++j) {
        const QChar c = line.at(j);
        if (isAsciiDigit(c) || isAsciiLetter(c)) {
            found.restText += c;
        } else if (c == QLatin1Char(' ')) {
            found.restText += c;
            if (++blanks == 3)
                break;
        }
    }

    // Only three whole numbers replace the record's: an empty or oversized
    // part would otherwise turn a good version into 0.
    const QStringList parts = found.versionText.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() < 3)
        return found;
    DWORD numbers[3] = {};
    // The three parts are read before the record is touched, so a bad third part cannot leave it
    // half corrected. Parts after the third are ignored.
    for (int k = 0; k < 3; ++k) {
        bool ok = false;
        numbers[k] = DWORD(parts.at(k).toUInt(&ok));
        if (!ok)
            return found;
    }
    // The service-pack text is replaced only together with the major version; when the major
    // agrees, the record keeps its own.
    if (numbers[0] != version->dwMajorVersion) {
        version->dwMajorVersion = numbers[0];
        setField(version->szCSDVersion, 128, found.restText);
    }
    if (numbers[1] != version->dwMinorVersion)
        version->dwMinorVersion = numbers[1];
    if (numbers[2] != version->dwBuildNumber)
        version->dwBuildNumber = numbers[2];
    return found;
}

// The reading stops at the second point, so 5.1.2600 is read as 5.1. In binary, 5.1 times 100 lies
// just below 510, and truncation makes it 509; a comparison with the result must allow for that.
int fileVersionNumber(const QString &text)
{
    if (text.isEmpty())
        return 0;
    // Made once and kept for the process. Under a global locale with a decimal comma the reading
    // would stop at the point and turn 5.1 into 5.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const std::wstring wide = text.toStdWString();
    const double value = wcstod_l(wide.c_str(), nullptr, cLocale) * 100.0;
    // These checks stand before the cast because converting a double outside int's range is
    // undefined. Infinity and NaN, which the C reader accepts as words, give 0.
    if (!std::isfinite(value))
        return 0;
    if (value >= double(INT_MAX))
        return INT_MAX;
    if (value <= double(INT_MIN))
        return INT_MIN;
    return int(value);
}

} // namespace osname

int IsX64System() { return askArchitecture(&g_isX64, PROCESSOR_ARCHITECTURE_AMD64); }

// Each step needs the one before: size, block, language pair, text. A failed step leaves text
// empty and so gives 0. A 0 can also come with the buffer filled, when the text does not begin
// with a number.
int GetFileVersion(LPCWSTR path, WCHAR *buffer)
{
    QString text;
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &handle);
    if (size > 0) {
        QByteArray block(int(size), '\0');
        if (GetFileVersionInfoW(path, handle, size, block.data())) {
            void *translation = nullptr;
            UINT length = 0;
            // Version strings are filed under a language and code page, so a pair must be known
            // before FileVersion can be asked for. Four bytes make one pair, and the first is
            // used.
            if (VerQueryValueW(block.constData(), u"\\VarFileInfo\\Translation", &translation, &length)
                && translation && length >= 4) {
                const WORD *pair = static_cast<const WORD *>(translation);
                // The pair becomes eight hex digits with leading zeros: 0x0409 and 0x04B0 give
                // 040904B0.
                const auto hex4 = [](WORD w) { return QStringLiteral("%1").arg(w, 4, 16, QLatin1Char('0')).toUpper(); };
                const QString entry = QStringLiteral("\\StringFileInfo\\") + hex4(pair[0]) + hex4(pair[1])
                                      + QStringLiteral("\\FileVersion");
                void *value = nullptr;
                UINT units = 0;
                if (VerQueryValueW(block.constData(), wstr::of(entry), &value, &units) && value) {
                    const WCHAR *chars = static_cast<const WCHAR *>(value);
                    // value points into block, so the text is taken while block lives. At most 255
                    // units are read, which leaves room for the terminator in the caller's 256.
                    int n = 0;
                    while (n < int(units) && n < 255 && chars[n])
                        ++n;
                    text = wstr::toQString(chars, n);
                    if (buffer)
                        setField(buffer, 256, text);
                }
            }
        }
    }
    return osname::fileVersionNumber(text);
}

void GetOsName(QString *osName)
{
    osname::Facts facts;
    RTL_OSVERSIONINFOEXW &v = facts.version;
    // RtlGetVersion fills the extended fields, such as suite mask and product type, only when the
    // size names the larger record.
    v.dwOSVersionInfoSize = sizeof(RTL_OSVERSIONINFOEXW);
    // RtlGetVersion gives the real version, where GetVersionEx may report an older one depending
    // on the program's manifest.
    if (!g_rtlGetVersion) {
        if (HMODULE ntdll = GetModuleHandleW(u"ntdll.dll"))
            g_rtlGetVersion = reinterpret_cast<PFN_RtlGetVersion>(
                reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "RtlGetVersion")));
    }
    if (g_rtlGetVersion)
        g_rtlGetVersion(&v);

    // The correction has to come before the queries below, which test the major version.
    if (sim::productVersion() == QLatin1String("unknown")) {
        const syscommand::Result run = syscommand::run(QStringLiteral("cmd"),
                                                       {QStringLiteral("/c"), QStringLiteral("systeminfo")},
                                                       syscommand::commandLimit());
        const osname::Correction c = osname::correctFromSysteminfo(&v, syscommand::decodeAnsi(run.output));
        devTrace(QStringLiteral("GetOsName"), QStringLiteral("Os Version=%1 %2").arg(c.versionText, c.restText));
    }

    // GetProductInfo exists from version 6.0 on. code starts at 0, which productEdition turns into
    // an empty edition.
    if (v.dwPlatformId == VER_PLATFORM_WIN32_NT && v.dwMajorVersion >= 6) {
        if (HMODULE kernel = GetModuleHandleW(u"kernel32.dll")) {
            auto productInfo = reinterpret_cast<PFN_GetProductInfo>(
                reinterpret_cast<void (*)()>(GetProcAddress(kernel, "GetProductInfo")));
            if (productInfo) {
                facts.productInfoFound = true;
                DWORD code = 0;
                productInfo(v.dwMajorVersion, v.dwMinorVersion, 0, 0, &code);
                facts.productCode = code;
            }
        }
    }
    facts.serverR2 = GetSystemMetrics(SM_SERVERR2);
    facts.mediaCenter = GetSystemMetrics(SM_MEDIACENTER);
    facts.tabletPc = GetSystemMetrics(SM_TABLETPC);
    if (mediaCenterTestRuns(v, facts.mediaCenter))
        facts.mediaCenterShellVersion = mediaCenterShellVersion();

    // Each question is asked only after the earlier ones said no, so at most one flag is 1. On
    // other platforms the flags stay 0, and describeOs does not use them there.
    if (v.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        facts.x64 = IsX64System();
        if (!facts.x64)
            facts.arm32 = askArchitecture(&g_isArm32, PROCESSOR_ARCHITECTURE_ARM);
        if (!facts.x64 && !facts.arm32)
            facts.arm64 = askArchitecture(&g_isArm64, PROCESSOR_ARCHITECTURE_ARM64);
        if (!facts.x64 && !facts.arm32 && !facts.arm64)
            facts.ia64 = askArchitecture(&g_isIa64, PROCESSOR_ARCHITECTURE_IA64);
    }
    osname::describeOs(facts, osName);
}
