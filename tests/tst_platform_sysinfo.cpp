// System facts of a simulated machine: memory, version record, product
// type, architecture, metrics, file versions, run-time lookup and the
// registry read the way the toolkit reads it.
#include "testmain.h"
#include "tests/support/machinefixture.h"

#include "platform/sim/machine.h"
#include "platform/sim/sysfacts.h"
#include "platform/sysinfo.h"

#include <QApplication>
#include <QJsonArray>
#include <QTextCodec>

#include <cstring>

namespace {

// Starts from the minimal machine for the fact "acp", or 1252 when that fact is absent, then lays
// each fact over the "system" object. A fact replaces a default of the same name, while the
// registry is set whole.
QJsonObject machineWith(const QJsonObject &facts, const QJsonObject &registry = QJsonObject())
{
    QJsonObject root = pelorintest::minimalMachine(facts.value("acp").toInt(1252));
    QJsonObject system = root.value("system").toObject();
    for (auto it = facts.begin(); it != facts.end(); ++it)
        system.insert(it.key(), it.value());
    // toObject() gave a copy, so the changed object has to be put back or the facts would be lost.
    root.insert("system", system);
    root.insert("registry", registry);
    return root;
}

// Builds the "version" fact. The defaults describe a workstation on platform 2, so a server row
// must pass the suite and product type explicitly; the minor service pack is fixed at 0.
QJsonObject version(int major, int minor, int build, int platform = 2, const QString &csd = QString(),
                    int spMajor = 0, int suite = 0x100, int productType = 1)
{
    return QJsonObject{{"major", major},       {"minor", minor},         {"build", build},
                       {"platform", platform}, {"csd", csd},             {"servicePackMajor", spMajor},
                       {"servicePackMinor", 0}, {"suiteMask", suite},     {"productType", productType}};
}

// Converts a looked-up address to its real signature by way of the generic void (*)() type, which
// keeps compilers from warning about mismatched function types. A null address stays null, so
// callers can test the result before calling it.
template <typename F>
F entry(FARPROC p)
{
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

} // namespace

// Qt Test runs each slot once per row of the _data slot with the same name. The tests install
// their own machine before asking anything, so no row relies on what an earlier one left behind.
class TestPlatformSysinfo : public QObject
{
    Q_OBJECT

private slots:
    void memory_data();
    void memory();
    void versionRecord_data();
    void versionRecord();
    void versionRecordSizes();
    void productVersion_data();
    void productVersion();
    void productAndArchitecture_data();
    void productAndArchitecture();
    void missingFunctions_data();
    void missingFunctions();
    void systemMetrics_data();
    void systemMetrics();
    void fileVersion_data();
    void fileVersion();
    void nativeSettings_data();
    void nativeSettings();
};

void TestPlatformSysinfo::memory_data()
{
    // Held as a QJsonValue because the amount may come as a number or as text, and because a null
    // value marks the row in which the fact is left out.
    QTest::addColumn<QJsonValue>("memory");
    QTest::addColumn<quint64>("total");
    QTest::addColumn<quint64>("available");

    QTest::newRow("16 GiB") << QJsonValue(QJsonObject{{"totalPhysical", 17179869184.0}, {"availablePhysical", 8589934592.0}})
                            << Q_UINT64_C(17179869184) << Q_UINT64_C(8589934592);
    // Amounts given as decimal text must come out the same as numbers do.
    QTest::newRow("as text") << QJsonValue(QJsonObject{{"totalPhysical", "17083711488"}, {"availablePhysical", "1000"}})
                             << Q_UINT64_C(17083711488) << Q_UINT64_C(1000);
    // Available memory is capped at the installed amount: 8 GiB free of 4 GiB is reported as 4
    // GiB, which makes the load 0.
    QTest::newRow("more available than installed")
        << QJsonValue(QJsonObject{{"totalPhysical", 4294967296.0}, {"availablePhysical", 8589934592.0}})
        << Q_UINT64_C(4294967296) << Q_UINT64_C(4294967296);
    // Without a "memory" fact the machine reports 8 GiB installed and 4 GiB available.
    QTest::newRow("not given") << QJsonValue() << Q_UINT64_C(8589934592) << Q_UINT64_C(4294967296);
}

void TestPlatformSysinfo::memory()
{
    QFETCH(QJsonValue, memory);
    QFETCH(quint64, total);
    QFETCH(quint64, available);
    QJsonObject facts;
    if (!memory.isNull())
        facts.insert("memory", memory);
    pelorintest::useMachine(machineWith(facts));

    MEMORYSTATUSEX status;
    // The filler makes a field that the call leaves unwritten show up as a wrong value instead of
    // a plausible zero. The length has to be set after it.
    std::memset(&status, 0xCC, sizeof status);
    status.dwLength = sizeof status;
    QVERIFY(GlobalMemoryStatusEx(&status));
    QCOMPARE(quint64(status.ullTotalPhys), total);
    QCOMPARE(quint64(status.ullAvailPhys), available);
    // The load is the used share in whole percent, rounded down. With 17083711488 installed and
    // 1000 available it is 99, not 100. The unsigned subtraction relies on available never
    // exceeding total.
    QCOMPARE(status.dwMemoryLoad, DWORD((total - available) * 100 / total));
    QVERIFY(status.ullAvailPageFile <= status.ullTotalPageFile);
    QVERIFY(status.ullAvailVirtual <= status.ullTotalVirtual);

    // A structure size that is 8 bytes short must be refused. The last error is cleared first so
    // that a stale code cannot satisfy the check.
    status.dwLength = sizeof status - 8;
    SetLastError(0);
    QVERIFY(!GlobalMemoryStatusEx(&status));
    QCOMPARE(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

void TestPlatformSysinfo::versionRecord_data()
{
    QTest::addColumn<QJsonObject>("record");
    QTest::newRow("Windows 10 22H2") << version(10, 0, 19045);
    QTest::newRow("Windows 7 SP1") << version(6, 1, 7601, 2, "Service Pack 1", 1, 0x100, 1);
    QTest::newRow("Server 2003, storage") << version(5, 2, 3790, 2, "Service Pack 2", 2, 0x2000, 3);
    // The build number fills the whole 32-bit field: 67766446 is 0x040A08AE, that is 4 and 10 in
    // the upper bytes and 2222 in the lower word. It must arrive unmasked, and the spaces around
    // the "A" must survive.
    QTest::newRow("Windows 98 SE") << version(4, 10, 67766446, 1, " A ", 0, 0, 0);
}

void TestPlatformSysinfo::versionRecord()
{
    QFETCH(QJsonObject, record);
    pelorintest::useMachine(machineWith(QJsonObject{{"version", record}}));

    // As the operating-system description asks: a zeroed record with its size.
    RTL_OSVERSIONINFOEXW info;
    std::memset(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    // Looked up by name at run time, unlike the direct call in versionRecordSizes(), so this also
    // covers the path through the module handle.
    auto rtlGetVersion = entry<PFN_RtlGetVersion>(GetProcAddress(GetModuleHandleW(u"ntdll.dll"), "RtlGetVersion"));
    QVERIFY(rtlGetVersion);
    QCOMPARE(rtlGetVersion(&info), STATUS_SUCCESS);
    QCOMPARE(info.dwMajorVersion, DWORD(record.value("major").toInt()));
    QCOMPARE(info.dwMinorVersion, DWORD(record.value("minor").toInt()));
    QCOMPARE(info.dwBuildNumber, DWORD(record.value("build").toInt()));
    QCOMPARE(info.dwPlatformId, DWORD(record.value("platform").toInt()));
    // No length is passed, so the conversion runs to the terminating zero; the call has to leave
    // the text terminated even when it is empty.
    QCOMPARE(QString::fromUtf16(info.szCSDVersion), record.value("csd").toString());
    QCOMPARE(int(info.wServicePackMajor), record.value("servicePackMajor").toInt());
    QCOMPARE(int(info.wSuiteMask), record.value("suiteMask").toInt());
    QCOMPARE(int(info.wProductType), record.value("productType").toInt());
}

void TestPlatformSysinfo::versionRecordSizes()
{
    pelorintest::useMachine(machineWith(QJsonObject{{"version", version(6, 1, 7601, 2, "Service Pack 1", 1)}}));
    RTL_OSVERSIONINFOEXW info;
    // The filler is what shows which fields were left alone: an untouched 16-bit field reads back
    // as 0xABAB.
    std::memset(&info, 0xAB, sizeof info);
    // The short record: the service-pack numbers and what follows are not
    // part of it and stay untouched.
    info.dwOSVersionInfoSize = offsetof(OSVERSIONINFOEXW, wServicePackMajor);
    // Five 32-bit fields take 20 bytes and the 128 UTF-16 units of szCSDVersion take 256, which
    // gives 276.
    QCOMPARE(info.dwOSVersionInfoSize, 276u);
    QCOMPARE(RtlGetVersion(&info), STATUS_SUCCESS);
    QCOMPARE(info.dwBuildNumber, 7601u);
    QCOMPARE(int(info.wServicePackMajor), 0xABAB);
    // 100 is the size of neither the short nor the full record, so the call must refuse it, just
    // as it refuses a null pointer.
    info.dwOSVersionInfoSize = 100;
    QCOMPARE(RtlGetVersion(&info), STATUS_INVALID_PARAMETER);
    QCOMPARE(RtlGetVersion(nullptr), STATUS_INVALID_PARAMETER);
}

// The answer follows from major, minor and product type. The build number does not refine it, as
// the 22631 and 17763 rows show.
void TestPlatformSysinfo::productVersion_data()
{
    QTest::addColumn<QJsonObject>("record");
    QTest::addColumn<QString>("answer");
    QTest::newRow("Windows 7") << version(6, 1, 7601) << "7";
    QTest::newRow("Windows 8") << version(6, 2, 9200) << "8";
    QTest::newRow("Windows 8.1") << version(6, 3, 9600) << "8.1";
    QTest::newRow("Windows 10") << version(10, 0, 19045) << "10";
    QTest::newRow("Windows 11 is 10.0 too") << version(10, 0, 22631) << "10";
    QTest::newRow("Server 2019") << version(10, 0, 17763, 2, {}, 0, 0x110, 3) << "2016";
    // Product type 2 selects the server names just as type 3 does in the row above; type 1 with
    // the same 6.1 gives "7".
    QTest::newRow("Server 2008 R2") << version(6, 1, 7601, 2, {}, 1, 0x110, 2) << "2008 R2";
    // From here on the versions lie outside the known pairs. They yield the text "unknown", not an
    // empty string or the nearest known name.
    QTest::newRow("Vista") << version(6, 0, 6002) << "unknown";
    QTest::newRow("6.4 preview") << version(6, 4, 9841) << "unknown";
    QTest::newRow("XP") << version(5, 1, 2600) << "unknown";
    QTest::newRow("Windows 98") << version(4, 10, 2222, 1) << "unknown";
}

void TestPlatformSysinfo::productVersion()
{
    QFETCH(QJsonObject, record);
    QFETCH(QString, answer);
    pelorintest::useMachine(machineWith(QJsonObject{{"version", record}}));
    QCOMPARE(sim::productVersion(), answer);
}

void TestPlatformSysinfo::productAndArchitecture_data()
{
    // A double, since PRODUCT_UNLICENSED is 0xABCDABCD in the Windows headers and does not fit a
    // signed int, while JSON numbers are doubles anyway.
    QTest::addColumn<double>("productInfo");
    QTest::addColumn<int>("architecture");
    QTest::newRow("Pro, x64") << double(PRODUCT_PROFESSIONAL) << int(PROCESSOR_ARCHITECTURE_AMD64);
    QTest::newRow("Home, ARM64") << double(PRODUCT_CORE) << int(PROCESSOR_ARCHITECTURE_ARM64);
    QTest::newRow("unlicensed, x86") << double(PRODUCT_UNLICENSED) << int(PROCESSOR_ARCHITECTURE_INTEL);
    QTest::newRow("IA-64") << double(PRODUCT_ENTERPRISE) << int(PROCESSOR_ARCHITECTURE_IA64);
}

void TestPlatformSysinfo::productAndArchitecture()
{
    QFETCH(double, productInfo);
    QFETCH(int, architecture);
    QJsonObject record = version(10, 0, 19045);
    // The product code and the architecture belong inside the version record, whereas the
    // processor count is a fact beside it.
    record.insert("productInfo", productInfo);
    record.insert("architecture", architecture);
    pelorintest::useMachine(machineWith(QJsonObject{{"version", record}, {"logicalProcessors", 12}}));

    HMODULE kernel = GetModuleHandleW(u"kernel32.dll");
    auto getProductInfo = entry<PFN_GetProductInfo>(GetProcAddress(kernel, "GetProductInfo"));
    QVERIFY(getProductInfo);
    DWORD code = 0;
    QVERIFY(getProductInfo(10, 0, 0, 0, &code));
    QCOMPARE(code, DWORD(productInfo));
    // A null output pointer must make the call fail, not crash.
    QVERIFY(!getProductInfo(10, 0, 0, 0, nullptr));

    auto nativeInfo = entry<PFN_GetNativeSystemInfo>(GetProcAddress(kernel, "GetNativeSystemInfo"));
    QVERIFY(nativeInfo);
    SYSTEM_INFO info;
    // The function returns nothing, so the filler is the way to tell that it really wrote the
    // fields compared below.
    std::memset(&info, 0xEE, sizeof info);
    nativeInfo(&info);
    QCOMPARE(int(info.wProcessorArchitecture), architecture);
    QCOMPARE(info.dwNumberOfProcessors, 12u);
    // The mask has one low bit per logical processor: 12 processors give (1 << 12) - 1, which is
    // 0xFFF.
    QCOMPARE(info.dwActiveProcessorMask, DWORD_PTR(0xFFF));
    QCOMPARE(info.dwPageSize, 4096u);
}

void TestPlatformSysinfo::missingFunctions_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("function");
    QTest::newRow("RtlGetVersion") << "ntdll.dll" << "RtlGetVersion";
    QTest::newRow("GetProductInfo") << "kernel32.dll" << "GetProductInfo";
    QTest::newRow("GetNativeSystemInfo") << "kernel32.dll" << "GetNativeSystemInfo";
}

// The lookup is first shown to succeed on a machine that has the function, so the later null can
// be put down to the "missingFunctions" entry alone.
void TestPlatformSysinfo::missingFunctions()
{
    QFETCH(QString, module);
    QFETCH(QString, function);
    const QByteArray name = function.toLatin1();
    pelorintest::useMachine(machineWith(QJsonObject{{"version", version(10, 0, 19045)}}));
    HMODULE h = GetModuleHandleW(reinterpret_cast<LPCWSTR>(module.utf16()));
    QVERIFY(h);
    QVERIFY(GetProcAddress(h, name.constData()));
    QVERIFY(sim::lookupSystemFunction(module.toLatin1().constData(), name.constData()));

    // The new machine again starts from the minimal one, so the version has to be given once more.
    // The module handle h is kept across the change and must still work for the lookup.
    pelorintest::useMachine(machineWith(QJsonObject{{"version", version(10, 0, 19045)},
                                                    {"missingFunctions", QJsonArray{function}}}));
    QVERIFY(!GetProcAddress(h, name.constData()));
    QVERIFY(!sim::lookupSystemFunction(module.toLatin1().constData(), name.constData()));
    // The others are still there.
    for (const char *other : {"RtlGetVersion", "GetProductInfo", "GetNativeSystemInfo"})
        if (name != other)
            QVERIFY(sim::lookupSystemFunction("kernel32", other));
    // The loop above finds RtlGetVersion under "kernel32" too, without a file extension, so the
    // module name does not tie a function to its library. An unknown function name still gives
    // null.
    QVERIFY(!sim::lookupSystemFunction("kernel32", "NoSuchFunction"));
}

void TestPlatformSysinfo::systemMetrics_data()
{
    QTest::addColumn<QJsonObject>("metrics");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("value");
    QTest::newRow("server R2 by name") << QJsonObject{{"SM_SERVERR2", 1}} << SM_SERVERR2 << 1;
    // A JSON true counts as 1, so a metric can be written as a switch.
    QTest::newRow("media center as a switch") << QJsonObject{{"SM_MEDIACENTER", true}} << SM_MEDIACENTER << 1;
    // A key may also be the decimal index of the metric; 86 is SM_TABLETPC.
    QTest::newRow("tablet by number") << QJsonObject{{"86", 1}} << SM_TABLETPC << 1;
    QTest::newRow("not given") << QJsonObject() << SM_SERVERR2 << 0;
    // Screen width has a default of 1920, while the other metrics asked for without being given
    // answer 0.
    QTest::newRow("screen width not given") << QJsonObject() << SM_CXSCREEN << 1920;
    QTest::newRow("unknown index") << QJsonObject() << 12345 << 0;
}

void TestPlatformSysinfo::systemMetrics()
{
    QFETCH(QJsonObject, metrics);
    QFETCH(int, index);
    QFETCH(int, value);
    pelorintest::useMachine(machineWith(QJsonObject{{"systemMetrics", metrics}}));
    QCOMPARE(GetSystemMetrics(index), value);
}

void TestPlatformSysinfo::fileVersion_data()
{
    // The fact takes three forms: a string with just the version, an object with named entries, or
    // null for a file that exists without a version resource.
    QTest::addColumn<QJsonValue>("resource");
    QTest::addColumn<QString>("path");
    QTest::addColumn<DWORD>("sizeError"); // 0: the file has a resource
    QTest::addColumn<QString>("translation");
    QTest::addColumn<QString>("fileVersion"); // empty: no such entry

    const QString shell = QStringLiteral("C:\\Windows\\ehome\\ehshell.exe");
    // The string form gets the translation 040904B0 by default.
    QTest::newRow("Media Center shell") << QJsonValue("5.1.2600.2180") << shell << DWORD(0) << "040904B0"
                                        << "5.1.2600.2180";
    QTest::newRow("path in other case and slashes") << QJsonValue("5.1.2600.2180") << "c:/windows/EHOME/ehshell.EXE"
                                                    << DWORD(0) << "040904B0" << "5.1.2600.2180";
    QTest::newRow("version with a build label")
        << QJsonValue("5.1.2600.2180 (xpsp_sp2_rtm.040803-2158)") << shell << DWORD(0) << "040904B0"
        << "5.1.2600.2180 (xpsp_sp2_rtm.040803-2158)";
    // An explicit translation replaces the default: 0804 is the language and 03A8 the code page,
    // 936 in decimal.
    QTest::newRow("Chinese resource")
        << QJsonValue(QJsonObject{{"translation", QJsonArray{"080403A8"}}, {"FileVersion", "6.0.6000.16386"}}) << shell
        << DWORD(0) << "080403A8" << "6.0.6000.16386";
    // An empty list is not the same as a missing one. Here the translation query fails, while the
    // next row leaves the list out and gets 040904B0.
    QTest::newRow("no translation list")
        << QJsonValue(QJsonObject{{"translation", QJsonArray()}, {"FileVersion", "5.1.2600.0"}}) << shell << DWORD(0)
        << QString() << QString();
    QTest::newRow("no FileVersion entry") << QJsonValue(QJsonObject{{"ProductVersion", "5.1"}}) << shell << DWORD(0)
                                          << "040904B0" << QString();
    QTest::newRow("file without version resource") << QJsonValue(QJsonValue::Null) << shell
                                                   << DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND) << QString() << QString();
    // A path that is not listed reports a missing file, whereas one listed with null reports a
    // missing resource.
    QTest::newRow("missing file") << QJsonValue("1.0") << "C:\\Windows\\other.exe" << DWORD(ERROR_FILE_NOT_FOUND)
                                  << QString() << QString();
}

void TestPlatformSysinfo::fileVersion()
{
    QFETCH(QJsonValue, resource);
    QFETCH(QString, path);
    QFETCH(DWORD, sizeError);
    QFETCH(QString, translation);
    QFETCH(QString, fileVersion);
    // The file is registered under one spelling whatever path the row asks for, so the row with
    // other case and slashes tests the path matching.
    pelorintest::useMachine(machineWith(
        QJsonObject{{"fileVersions", QJsonObject{{"C:\\Windows\\ehome\\ehshell.exe", resource}}}}));

    LPCWSTR file = reinterpret_cast<LPCWSTR>(path.utf16());
    // Starts at a value other than 0, so the check below proves that the call resets the handle,
    // on failure as well.
    DWORD handle = 99;
    SetLastError(0);
    const DWORD size = GetFileVersionInfoSizeW(file, &handle);
    QCOMPARE(handle, 0u);
    if (sizeError) {
        QCOMPARE(size, 0u);
        QCOMPARE(GetLastError(), sizeError);
        char block[16];
        QVERIFY(!GetFileVersionInfoW(file, 0, sizeof block, block));
        return;
    }
    QVERIFY(size > 0);
    QByteArray block(int(size), '\0');
    // A buffer one byte short is refused as a whole; the exact size reported before must then be
    // enough.
    QVERIFY(!GetFileVersionInfoW(file, 0, size - 1, block.data()));
    QCOMPARE(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    QVERIFY(GetFileVersionInfoW(file, 0, size, block.data()));

    // The reader's steps: the translation list, then the FileVersion text of
    // the first translation.
    LPVOID value = nullptr;
    UINT length = 0;
    const bool hasTranslation = VerQueryValueW(block.constData(), u"\\VarFileInfo\\Translation", &value, &length);
    QCOMPARE(hasTranslation, !translation.isEmpty());
    if (!hasTranslation)
        return;
    // The list consists of pairs of 16-bit words, language first and code page second, so its
    // length in bytes is a multiple of 4.
    QCOMPARE(length % 4, 0u);
    const WORD *pair = static_cast<const WORD *>(value);
    // Each word needs four digits with leading zeros: 0x0409 and 0x04B0 make "040904B0". Unpadded
    // they would give "4094B0", which names no string table.
    const QString pairText = QStringLiteral("%1%2")
                                 .arg(pair[0], 4, 16, QLatin1Char('0'))
                                 .arg(pair[1], 4, 16, QLatin1Char('0'))
                                 .toUpper();
    QCOMPARE(pairText, translation);
    const QString key = QStringLiteral("\\StringFileInfo\\") + pairText + QStringLiteral("\\FileVersion");
    const bool hasText = VerQueryValueW(block.constData(), reinterpret_cast<LPCWSTR>(key.utf16()), &value, &length);
    QCOMPARE(hasText, !fileVersion.isEmpty());
    if (!hasText)
        return;
    QCOMPARE(QString::fromUtf16(static_cast<const WCHAR *>(value)), fileVersion);
    // For text the length counts characters with the terminator, so "5.1.2600.2180" gives 14. For
    // the fixed part below it counts bytes.
    QCOMPARE(length, UINT(fileVersion.size() + 1));

    // The fixed part carries the same numbers.
    QVERIFY(VerQueryValueW(block.constData(), u"\\", &value, &length));
    QCOMPARE(length, UINT(sizeof(VS_FIXEDFILEINFO)));
    const VS_FIXEDFILEINFO *fixed = static_cast<const VS_FIXEDFILEINFO *>(value);
    QCOMPARE(fixed->dwSignature, VS_FFI_SIGNATURE);
    // A build label after the first space is cut off before splitting. Rows that get this far need
    // four numeric parts, since parts[3] is read unchecked. 5.1.2600.2180 packs to 0x00050001 and
    // 0x0A280884.
    const QStringList parts = fileVersion.section(QLatin1Char(' '), 0, 0).split(QLatin1Char('.'));
    QCOMPARE(fixed->dwFileVersionMS, (parts[0].toUInt() << 16) | parts[1].toUInt());
    QCOMPARE(fixed->dwFileVersionLS, (parts[2].toUInt() << 16) | parts[3].toUInt());
    // A failed query must also reset the length, which still holds the size of the fixed part at
    // this point.
    QVERIFY(!VerQueryValueW(block.constData(), u"\\StringFileInfo\\040904B0\\CompanyName", &value, &length));
    QCOMPARE(length, 0u);
}

void TestPlatformSysinfo::nativeSettings_data()
{
    QTest::addColumn<int>("acp");
    QTest::addColumn<QJsonObject>("values");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("expected");

    // Types 1, 4 and 7 are the Windows registry's string, 32-bit number and string list. The list
    // bytes need their explicit length of 9, because the text would otherwise end at its first
    // zero.
    const QJsonObject processor{
        {"ProcessorNameString", QJsonObject{{"type", 1}, {"data", sim::bytesToJson(QByteArray("Intel(R) Core(TM) i5-11400 @ 2.60GHz") + '\0')}}},
        {"~MHz", QJsonObject{{"type", 4}, {"data", "200a0000"}}},
        {"Unterminated", QJsonObject{{"type", 1}, {"data", sim::bytesToJson("AMD Ryzen 7 5800X")}}},
        {"Features", QJsonObject{{"type", 7}, {"data", sim::bytesToJson(QByteArray("SSE\0AVX\0\0", 9))}}},
    };
    QTest::newRow("processor name") << 1252 << processor << "ProcessorNameString"
                                    << QVariant(QStringLiteral("Intel(R) Core(TM) i5-11400 @ 2.60GHz"));
    QTest::newRow("name in other case") << 1252 << processor << "processornamestring"
                                        << QVariant(QStringLiteral("Intel(R) Core(TM) i5-11400 @ 2.60GHz"));
    QTest::newRow("without terminator") << 1252 << processor << "Unterminated" << QVariant(QStringLiteral("AMD Ryzen 7 5800X"));
    // The bytes 20 0a 00 00 are read with the lowest first: 0x0A20 is 2592.
    QTest::newRow("number") << 1252 << processor << "~MHz" << QVariant(2592);
    QTest::newRow("list") << 1252 << processor << "Features" << QVariant(QStringList{"SSE", "AVX"});
    // A value that does not exist gives an invalid QVariant, not an empty string.
    QTest::newRow("missing value") << 1252 << processor << "Vendor" << QVariant();
    const QString cpu = QStringLiteral("HKLM\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0");
    QTest::newRow("demo machine's processor")
        << 1252 << sim::demoHardwareRegistry().value(cpu).toObject() << "ProcessorNameString"
        << QVariant(QStringLiteral("11th Gen Intel(R) Core(TM) i5-11400 @ 2.60GHz"));
    // The bytes are GBK, and the row sets code page 936 to match. The reader has to decode by the
    // simulated machine's code page; 1252 would turn the same bytes into other characters.
    const QByteArray gbk = QTextCodec::codecForName("GBK")->fromUnicode(QStringLiteral("兆芯处理器")) + '\0';
    QTest::newRow("text in the ANSI code page")
        << 936 << QJsonObject{{"ProcessorNameString", QJsonObject{{"type", 1}, {"data", sim::bytesToJson(gbk)}}}}
        << "ProcessorNameString" << QVariant(QStringLiteral("兆芯处理器"));
}

void TestPlatformSysinfo::nativeSettings()
{
    QFETCH(int, acp);
    QFETCH(QJsonObject, values);
    QFETCH(QString, name);
    QFETCH(QVariant, expected);
    // Stored under the short root name HKLM but read below through HKEY_LOCAL_MACHINE, so both
    // spellings must lead to the same key.
    const QString key = QStringLiteral("HKLM\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0");
    pelorintest::useMachine(machineWith(QJsonObject{{"acp", acp}}, QJsonObject{{key, values}}));
    QCOMPARE(sim::nativeSettingsValue(
                 QStringLiteral("HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0"), name),
             expected);
    // The neighbouring key 1 was never created. Reading it must give an invalid QVariant and not
    // fall back to the values of key 0.
    QCOMPARE(sim::nativeSettingsValue(QStringLiteral("HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\1"),
                                      name),
             QVariant());
}

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included here,
// after the definition.
PELORIN_TEST_MAIN(TestPlatformSysinfo)
#include "tst_platform_sysinfo.moc"
