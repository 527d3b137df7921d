#pragma once
// The one-line description of the running Windows system: name, edition,
// service pack and processor architecture ("Windows 10 Professional x64").
// The decision works on plain facts (describeOs), so every combination of
// version record, product code, system metrics, file version and
// architecture can be tried without a machine; GetOsName gathers the facts
// from the system and hands them to it.
#include "platform/win32.h"

#include <QString>

// Overwrites *osName with the description when the version record names
// the Windows 95/98/Me or the NT family; leaves it as it was otherwise (no
// RtlGetVersion, an unknown platform).
void GetOsName(QString *osName);

// 1 when the native processor architecture is x64, else 0; asked once per
// process, a failed lookup included.
int IsX64System();

// The "FileVersion" text of the file's version resource, into buffer (256
// units, may be null) and read as a number times 100 (5.1.2600.2180 gives
// 509); 0 and the buffer untouched when the file yields no version text.
int GetFileVersion(LPCWSTR path, WCHAR *buffer);

namespace osname {

// Everything the description depends on.
struct Facts {
    // As RtlGetVersion filled it (all zero without RtlGetVersion).
    RTL_OSVERSIONINFOEXW version = {};
    // GetProductInfo's code; productInfoFound false without the function.
    bool productInfoFound = false;
    DWORD productCode = 0;
    // GetSystemMetrics SM_SERVERR2, SM_MEDIACENTER, SM_TABLETPC.
    int serverR2 = 0;
    int mediaCenter = 0;
    int tabletPc = 0;
    // The FileVersion text of <Windows folder>\ehome\ehshell.exe; empty when
    // the folder query or the version read failed.
    QString mediaCenterShellVersion;
    // The native-architecture answers, each 1 for yes.
    int x64 = 0;
    int arm32 = 0;
    int arm64 = 0;
    int ia64 = 0;
};

// The description, or false (and *text untouched) for a platform other
// than 1 and 2.
bool describeOs(const Facts &facts, QString *text);

// What the correction took from systeminfo's output, for the trace.
struct Correction {
    QString versionText;
    QString restText;
};

// Corrects the version record from systeminfo's output (decoded, lines
// ended by CR LF): major, minor and build from the fourth line's version,
// the service-pack text with the major version. Output without a fourth
// line or without three non-empty version parts leaves the record as it
// is. The service-pack text is cut to fit its 128 units, terminator
// included.
Correction correctFromSysteminfo(RTL_OSVERSIONINFOEXW *version, const QString &output);

// A FileVersion text read as the C library's wide string-to-double reads
// it, times 100, truncated: the leading number only, 0 when there is none.
int fileVersionNumber(const QString &text);

} // namespace osname
