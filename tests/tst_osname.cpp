// The operating-system description: the decision over plain facts (every
// name, edition, service-pack and architecture rule), the correction from
// systeminfo's output, the file-version number, and the whole description
// on simulated machines, systeminfo's failures included.
#include "platform/programs.h"
#include "platform/sysinfo.h"
#include "platform/wstr.h"
#include "settings/osname.h"
#include "settings/syscommand.h"
#include "tests/support/machinefixture.h"
#include "tests/testmain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// describe() seeds the output text with this marker. A row that expects it therefore checks two
// things: describeOs() left the text alone, and it returned false.
const char *const kUnchanged = "<unchanged>";

// Builds the version record by hand, so describe() and correction() need no simulated machine. The
// defaults, product type 1 and suite 0, stand for a plain workstation.
RTL_OSVERSIONINFOEXW record(uint platform, uint major, uint minor, uint build, const QString &csd = QString(),
                           int productType = 1, int suite = 0)
{
    // The zero fill matters beyond tidiness: it supplies the terminator of szCSDVersion after the
    // loop below has copied its characters.
    RTL_OSVERSIONINFOEXW v = {};
    v.dwOSVersionInfoSize = sizeof v;
    v.dwPlatformId = platform;
    v.dwMajorVersion = major;
    v.dwMinorVersion = minor;
    v.dwBuildNumber = build;
    // Copies at most 127 characters, so element 127 keeps its zero and csdOf() finds an end. A
    // longer text is cut, not refused.
    for (int i = 0; i < csd.size() && i < 127; ++i)
        v.szCSDVersion[i] = csd.at(i).unicode();
    v.wProductType = BYTE(productType);
    v.wSuiteMask = WORD(suite);
    return v;
}

// Reads up to the first zero, so the field has to be terminated. correction() checks the last
// element separately for that reason.
QString csdOf(const RTL_OSVERSIONINFOEXW &v) { return QString::fromUtf16(v.szCSDVersion); }

// A 5.1.2600 workstation on top of the minimal machine. The members of systemMore replace whole
// entries of "system": a "version" passed in would replace the complete object below, not single
// fields of it. The failures are written even when empty and displace what the minimal machine had
// there.
QJsonObject xpMachine(const QJsonObject &systemMore, const QJsonObject &failures = QJsonObject())
{
    QJsonObject root = pelorintest::minimalMachine();
    // toObject() returns a copy, so the changes reach the machine only through the insert into
    // root further down.
    QJsonObject system = root.value("system").toObject();
    system.insert("version", QJsonObject{{"major", 5}, {"minor", 1}, {"build", 2600}, {"platform", 2},
                                         {"productType", 1}, {"productInfo", 0x30}, {"architecture", 9}});
    // Runs after the version has been set, so the caller's entries win over the defaults.
    for (auto it = systemMore.begin(); it != systemMore.end(); ++it)
        system.insert(it.key(), it.value());
    root.insert("system", system);
    root.insert("failures", failures);
    return root;
}

// The leading empty line counts: it makes "OS Version" the fourth line, which is where the
// correction looks. The line ends here are bare LF, which correctFromSysteminfo() alone takes for
// a single line (see its LF row). The machine row built on this text expects a correction, so the
// line ends must have become CR LF by the time the text is examined.
const char *const kWindows10Info = "\nHost Name:                 PC\nOS Name:                   Microsoft Windows 10 Pro\n"
                                   "OS Version:                10.0.19045 N/A Build 19045\n"
                                   "OS Manufacturer:           Microsoft Corporation\n";

} // namespace

// Qt Test runs the private slots in the order of declaration and feeds each test from the _data
// slot of the same name, so moving a declaration changes the run order. That matters because some
// answers are kept for the whole process: the entry point of RtlGetVersion and the result of
// IsX64System().
class TestOsName : public QObject
{
    Q_OBJECT
private slots:
    // Runs first: the entry point of RtlGetVersion, once found, is kept for
    // the process.
    void withoutVersionQueryTheTextStays();

    void describe_data();
    void describe();
    void correction_data();
    void correction();
    void fileVersionNumber_data();
    void fileVersionNumber();
    void fileVersionResource_data();
    void fileVersionResource();
    void machines_data();
    void machines();
    void architectureAskedOnce();
};

// The systeminfo text could supply 10.0.19045, but the correction never sets the platform, and
// describeOs() describes just platforms 1 and 2. GetOsName() then has to leave the caller's text
// as it was, neither emptied nor half written.
void TestOsName::withoutVersionQueryTheTextStays()
{
    // Even a systeminfo that names a version cannot make a description
    // without the record's platform.
    pelorintest::useMachine(xpMachine({{"missingFunctions", QJsonArray{"RtlGetVersion"}},
                                       {"systeminfo", QString::fromLatin1(kWindows10Info)}}));
    QString text = QStringLiteral("before");
    GetOsName(&text);
    QCOMPARE(text, QStringLiteral("before"));
}

// Each row is one complete set of facts and the exact text expected from them. The rows come in
// pairs around a limit where a rule has one, so a comparison that is off by one fails on a named
// row.
void TestOsName::describe_data()
{
    QTest::addColumn<uint>("platform");
    QTest::addColumn<uint>("major");
    QTest::addColumn<uint>("minor");
    QTest::addColumn<uint>("build");
    QTest::addColumn<int>("productType");
    QTest::addColumn<int>("suite");
    QTest::addColumn<QString>("csd");
    QTest::addColumn<qint64>("productCode"); // -1: no GetProductInfo
    QTest::addColumn<QString>("metrics");    // R2, MC, TAB
    QTest::addColumn<QString>("shell");      // ehshell.exe's FileVersion
    QTest::addColumn<QString>("arch");
    QTest::addColumn<QString>("expected");

    // The typed parameters do necessary work: Qt Test wants the streamed types to match the
    // columns exactly, and a bare literal such as 0x30 or -1 would arrive as int where the column
    // is uint or qint64.
    const auto row = [](const char *name, uint platform, uint major, uint minor, uint build, int type, int suite,
                        const char *csd, qint64 code, const char *metrics, const char *shell, const char *arch,
                        const QString &expected) {
        // The streaming order must follow the addColumn() calls above. Qt Test copies the row
        // name, so a name from a temporary buffer is fine.
        QTest::newRow(name) << platform << major << minor << build << type << suite << QString::fromLatin1(csd)
                            << code << QString::fromLatin1(metrics) << QString::fromLatin1(shell)
                            << QString::fromLatin1(arch) << expected;
    };
    // The Windows 95/98/Me family: the name alone, by minor version and the
    // low 16 bits of the build.
    row("95 1214", 1, 4, 0, 1214, 1, 0, "", -1, "", "", "x64", "Windows 95 OSR2.5");
    row("95 1213", 1, 4, 0, 1213, 1, 0, "", -1, "", "", "x64", "Windows 95 OSR2.1");
    row("95 1212", 1, 4, 0, 1212, 1, 0, "", -1, "", "", "x64", "Windows 95 OSR2.1");
    // 1212 is the lowest build shown with OSR2.1; one below it the plain name returns.
    row("95 1211", 1, 4, 0, 1211, 1, 0, "", -1, "", "", "x64", "Windows 95");
    // OSR2 belongs to build 1111 exactly, not to a range: 1112 in the next row is plain again.
    row("95 1111", 1, 4, 0, 1111, 1, 0, "", -1, "", "", "x64", "Windows 95 OSR2");
    row("95 1112", 1, 4, 0, 1112, 1, 0, "", -1, "", "", "x64", "Windows 95");
    // 0x04000457 has the low half 0x0457, which is 1111, hence OSR2. The service-pack text "A" and
    // the architecture are dropped, because this family gets the name alone.
    row("95 high bits", 1, 4, 0, 0x04000457, 1, 0, "A", -1, "", "", "x64", "Windows 95 OSR2");
    row("98 2222", 1, 4, 10, 2222, 1, 0, "", -1, "", "", "x86", "Windows 98 SE");
    // SP1 covers builds 2000 to 2221; 2222 is already SE and 1999 is still plain.
    row("98 2221", 1, 4, 10, 2221, 1, 0, "", -1, "", "", "x86", "Windows 98 SP1");
    row("98 2000", 1, 4, 10, 2000, 1, 0, "", -1, "", "", "x86", "Windows 98 SP1");
    row("98 1999", 1, 4, 10, 1999, 1, 0, "", -1, "", "", "x86", "Windows 98");
    row("Me", 1, 4, 90, 3000, 1, 0, "", -1, "", "", "x86", "Windows Me");
    row("9x other minor", 1, 4, 50, 3000, 1, 0, "", -1, "", "", "x86", "Windows 9x");

    // NT names.
    row("NT 3.51", 2, 3, 51, 1057, 1, 0, "", -1, "", "", "x86", "Windows NT3.51  x86");
    // The two blanks are intended. The edition always has its blank in front, even when it is
    // empty, while a service pack brings its own blank along: "Windows NT4" + " " + "" + " SP6" +
    // " x86".
    row("NT4", 2, 4, 0, 1381, 1, 0, "Service Pack 6", -1, "", "", "x86", "Windows NT4  SP6 x86");
    // Versions without a name of their own are written "NT major.minor" with a blank after NT,
    // unlike NT4 and NT3.51. Below major 5 no edition is added.
    row("NT 4.1", 2, 4, 1, 1, 1, 0, "", -1, "", "", "x86", "Windows NT 4.1  x86");
    row("NT 0.0", 2, 0, 0, 1, 1, 0, "", -1, "", "", "x86", "Windows NT 0.0  x86");
    row("NT 2.9", 2, 2, 9, 1, 1, 0, "", -1, "", "", "x86", "Windows NT 2.9  x86");
    row("2000 workstation", 2, 5, 0, 2195, 1, 0, "Service Pack 4", -1, "", "", "x86",
        "Windows 2000 Professional SP4 x86");
    // At 5.1 the edition comes from the suite and the product type, not from the product code.
    // Suite 0x100 is not the home bit, so product type 1 decides and gives Professional.
    row("XP SP3", 2, 5, 1, 2600, 1, 0x100, "Service Pack 3", 0x30, "", "", "x86",
        "Windows XP Professional SP3 x86");
    // R2 is decided first: neither the storage suite 0x2000 nor an x64 workstation, which would
    // otherwise give the Storage Server or the XP name, changes the result.
    row("5.2 R2 workstation", 2, 5, 2, 3790, 1, 0x2000, "", -1, "R2", "", "x64",
        "Windows Server 2003 R2 Professional x64");
    row("5.2 R2 server", 2, 5, 2, 3790, 3, 0, "", -1, "R2", "", "x86", "Windows Server 2003 R2  x86");
    row("5.2 storage", 2, 5, 2, 3790, 3, 0x2000, "", -1, "", "", "x86", "Windows Storage Server 2003  x86");
    // The storage name needs the suite mask to equal 0x2000. With one more bit, 0x2010, the
    // general 2003 name applies, so a bit test in place of the equality would break this row.
    row("5.2 storage plus a bit", 2, 5, 2, 3790, 3, 0x2010, "", -1, "", "", "x86", "Windows Server 2003  x86");
    // 5.2 is called XP when product type 1 and x64 come together without R2. The next two rows
    // change one condition each and get the Server 2003 name.
    row("5.2 XP x64", 2, 5, 2, 3790, 1, 0, "Service Pack 2", -1, "", "", "x64", "Windows XP Professional SP2 x64");
    row("5.2 workstation x86", 2, 5, 2, 3790, 1, 0, "", -1, "", "", "x86", "Windows Server 2003 Professional x86");
    row("5.2 server x64", 2, 5, 2, 3790, 3, 0, "", -1, "", "", "x64", "Windows Server 2003  x64");
    row("2003 SP2", 2, 5, 2, 3790, 3, 0, "Service Pack 2", -1, "", "", "x86", "Windows Server 2003  SP2 x86");
    row("NT 5.3", 2, 5, 3, 1, 1, 0, "", -1, "", "", "x86", "Windows NT 5.3 Professional x86");
    // From 6.0 on the product code chooses the edition, and the product type chooses between the
    // client and the server name.
    row("Vista", 2, 6, 0, 6002, 1, 0, "Service Pack 2", 0x06, "", "", "x86", "Windows Vista Business SP2 x86");
    row("2008", 2, 6, 0, 6002, 3, 0, "", 0x07, "", "", "x64", "Windows Server 2008 Server Standard (full installation) x64");
    row("7 Ultimate SP1", 2, 6, 1, 7601, 1, 0, "Service Pack 1", 0x01, "", "", "x86", "Windows 7 Ultimate SP1 x86");
    row("2008 R2", 2, 6, 1, 7601, 3, 0, "", 0x08, "", "", "x64", "Windows Server 2008 R2 Datacenter (Full installation) x64");
    row("8", 2, 6, 2, 9200, 1, 0, "", 0x30, "", "", "x64", "Windows 8 Pro x64");
    row("2012", 2, 6, 2, 9200, 3, 0, "", 0x07, "", "", "x64", "Windows Server 2012 Server Standard (full installation) x64");
    row("8.1", 2, 6, 3, 9600, 1, 0, "", 0x31, "", "", "x64", "Windows 8.1 Pro N x64");
    row("2012 R2", 2, 6, 3, 9600, 3, 0, "", 0x0D, "", "", "x64", "Windows Server 2012 R2 Server Standard (core installation) x64");
    // 6.4 shares its names with 10.0, but its minor number 4 selects the short "Pro" where 10.0
    // gives "Professional".
    row("6.4 like 10", 2, 6, 4, 9841, 1, 0, "", 0x30, "", "", "x64", "Windows 10 Pro x64");
    row("6.4 server", 2, 6, 4, 9841, 3, 0, "", 0x07, "", "", "x64", "Windows Server 2016 Server Standard (full installation) x64");
    row("NT 6.5", 2, 6, 5, 1, 1, 0, "", 0x30, "", "", "x64", "Windows NT 6.5 Pro x64");
    // The wording for 0x30 hangs on the minor number alone: 7.0 gives "Professional", while 6.5
    // and 9.9 give "Pro". The major number plays no part in it.
    row("NT 7.0", 2, 7, 0, 1, 1, 0, "", 0x30, "", "", "x64", "Windows NT 7.0 Professional x64");
    row("NT 9.9", 2, 9, 9, 1, 1, 0, "", 0x30, "", "", "x64", "Windows NT 9.9 Pro x64");
    row("10 demo", 2, 10, 0, 19045, 1, 0x100, "", 0x30, "", "", "x64", "Windows 10 Professional x64");
    row("10 at 21995", 2, 10, 0, 21995, 1, 0, "", 0x30, "", "", "x64", "Windows 10 Professional x64");
    // 21996 is the first build named 11 although the record still says 10.0; 21995 in the row
    // above stays at 10.
    row("11 at 21996", 2, 10, 0, 21996, 1, 0, "", 0x30, "", "", "x64", "Windows 11 Professional x64");
    // Code 0x65 is not in the edition table, so the edition is empty and its blank remains, which
    // leaves two blanks before x64.
    row("11 home", 2, 10, 0, 22631, 1, 0, "", 0x65, "", "", "x64", "Windows 11  x64");
    row("major 11 minor 3", 2, 11, 3, 30000, 1, 0, "", 0x30, "", "", "x64", "Windows 11 Pro x64");
    row("server 17762", 2, 10, 0, 17762, 3, 0, "", 0x07, "", "", "x64", "Windows Server 2016 Server Standard (full installation) x64");
    // The server names change at 17763 (2016 to 2019) and at 20344 (2019 to 2022). The rows stand
    // on both sides of each limit.
    row("server 17763", 2, 10, 0, 17763, 3, 0, "", 0x07, "", "", "x64", "Windows Server 2019 Server Standard (full installation) x64");
    row("server 20343", 2, 10, 0, 20343, 3, 0, "", 0x08, "", "", "x64", "Windows Server 2019 Datacenter (Full installation) x64");
    row("server 20344", 2, 10, 0, 20344, 3, 0, "", 0x08, "", "", "x64", "Windows Server 2022 Datacenter (Full installation) x64");
    // Product type 2 counts as a server for the name, just as type 3 does.
    row("domain controller 20344", 2, 10, 0, 20344, 2, 0, "", 0x07, "", "", "x64", "Windows Server 2022 Server Standard (full installation) x64");

    // Every product code of the table, at Windows 10 (minor 0) and for the
    // two that depend on it at Windows 8 (minor 2).
    const struct {
        // 64 bits wide because 0xABCDABCD is 2882382797, more than a signed 32-bit integer holds.
        // As a negative number it would look like the -1 that describe() reads as "no
        // GetProductInfo".
        qint64 code;
        const char *edition;
    } codes[] = {
        {0x01, "Ultimate"}, {0x02, "Home Basic"}, {0x03, "Home Premium"}, {0x04, "Enterprise"},
        {0x05, "Home Basic N"}, {0x06, "Business"}, {0x07, "Server Standard (full installation)"},
        {0x08, "Datacenter (Full installation)"}, {0x09, "Small Business Server"},
        {0x0A, "Enterprise (Full installation)"}, {0x0B, "Starter"}, {0x0C, "Datacenter (Server Core installation)"},
        {0x0D, "Server Standard (core installation)"}, {0x0E, "Enterprise (Server Core installation)"},
        {0x0F, "Datacenter Enterprise for Itanium-based Systems"}, {0x10, "Business N"}, {0x11, "Web Server"},
        {0x12, "Cluster Server"}, {0x13, "Home Server"}, {0x14, "Storage Server Express"},
        {0x15, "Storage Server Standard"}, {0x16, "Storage Server Workgroup"}, {0x17, "Storage Server Enterprise"},
        {0x18, "Server for Small Business"}, {0x19, "Small Business Server Premium"}, {0x1A, "Home Premium N"},
        {0x1B, "Enterprise N"}, {0x1C, "Ultimate N"}, {0x30, "Professional"}, {0x31, "Professional N"},
        {0x3C, "Essentials Server"}, {0x3D, "Essentials Server"}, {0x3E, "Essentials Server"},
        {0xA1, "Pro for Workstation"}, {0xA2, "Pro for Workstation N"}, {0xA4, "Pro for Education"},
        {0xA5, "Pro for Education N"}, {0xABCDABCD, "Unlicensed"},
        // Outside the table: no edition, two blanks.
        {0x00, ""}, {0x1D, ""}, {0x2F, ""}, {0x32, ""}, {0x3B, ""}, {0x3F, ""}, {0x65, ""}, {0xA3, ""}, {0xA6, ""},
    };
    for (const auto &c : codes) {
        // Gives lower-case hex without padding, so the row for 0x01 is called "code 0x1". Use that
        // form to run a single row.
        const QByteArray name = "code 0x" + QByteArray::number(c.code, 16);
        // An empty edition turns "%1" into nothing and yields "Windows 10  x64" with two blanks,
        // the form expected for codes outside the table.
        row(name.constData(), 2, 10, 0, 19045, 1, 0, "", c.code, "", "", "x64",
            QStringLiteral("Windows 10 %1 x64").arg(QLatin1String(c.edition)));
    }
    row("code 0x30 at minor 2", 2, 6, 2, 9200, 1, 0, "", 0x30, "", "", "x64", "Windows 8 Pro x64");
    // Minor 1 still gives the long "Professional N"; the short form starts at minor 2.
    row("code 0x31 at minor 1", 2, 6, 1, 7601, 1, 0, "", 0x31, "", "", "x64", "Windows 7 Professional N x64");
    row("code 0x31 at minor 3", 2, 6, 3, 9600, 1, 0, "", 0x31, "", "", "x64", "Windows 8.1 Pro N x64");
    // Without a product code the edition is empty, the same text as for an unknown code.
    row("no GetProductInfo", 2, 10, 0, 19045, 1, 0, "", -1, "", "", "x64", "Windows 10  x64");

    // 5.0 editions by product type and suite.
    row("2000 advanced", 2, 5, 0, 2195, 3, 0x02, "", -1, "", "", "x86", "Windows 2000 Advanced Server x86");
    // 0x82 contains both 0x80 and 0x02, and DataCenter has to be tested first, or this would come
    // out as Advanced Server.
    row("2000 datacenter", 2, 5, 0, 2195, 3, 0x82, "", -1, "", "", "x86", "Windows 2000 DataCenter Server x86");
    row("2000 server", 2, 5, 0, 2195, 3, 0x400, "", -1, "", "", "x86", "Windows 2000 Server x86");
    // On 5.0 product type 2 gets no edition, whatever the suite says; the suite bits are consulted
    // for type 3.
    row("2000 domain controller", 2, 5, 0, 2195, 2, 0x82, "", -1, "", "", "x86", "Windows 2000  x86");
    // 5.1 and later: the first suite bit that holds, then the product type.
    row("XP home", 2, 5, 1, 2600, 1, 0x0200 | 0x80, "", -1, "", "", "x86", "Windows XP Home Edition x86");
    // Together with the neighbouring rows this fixes the order of the suite tests: 0x200, then
    // 0x80, then 0x02, then 0x400. Every row but the last sets a later bit too, which must lose.
    row("2003 datacenter", 2, 5, 2, 3790, 3, 0x0080 | 0x02, "", -1, "", "", "x86", "Windows Server 2003 Datacenter Edition x86");
    row("2003 enterprise", 2, 5, 2, 3790, 3, 0x0002 | 0x400, "", -1, "", "", "x86", "Windows Server 2003 Enterprise Edition x86");
    row("2003 web", 2, 5, 2, 3790, 3, 0x0400, "", -1, "", "", "x86", "Windows Server 2003 Web Edition x86");
    row("XP tablet", 2, 5, 1, 2600, 1, 0, "Service Pack 2", -1, "TAB", "", "x86", "Windows XP Tablet PC SP2 x86");
    // Tablet PC replaces the edition found from the suite, here Home Edition, instead of being
    // added to it.
    row("home edition on a tablet", 2, 5, 1, 2600, 1, 0x200, "", -1, "TAB", "", "x86", "Windows XP Tablet PC x86");
    // Media Center: the version of ehshell.exe decides, any failed check
    // leaves the suite's edition, and Tablet PC is not looked at.
    row("MC 2002", 2, 5, 1, 2600, 1, 0, "", -1, "MC", "5.1.2600.1106", "x86", "Windows XP Media Center 2002 x86");
    row("MC 2002 at 2600.12", 2, 5, 1, 2600, 1, 0, "", -1, "MC", "5.1.2600.12", "x86", "Windows XP Media Center 2002 x86");
    // The last two parts are ordered like one decimal number, not part by part: 2600.1106 lies
    // below 2600.12 and gives 2002, while 2600.121 lies above it and gives 2004. The upper limit
    // works the same way, with 2600.25 still 2004 and 2600.251 already 2005.
    row("MC 2004 at 2600.121", 2, 5, 1, 2600, 1, 0, "", -1, "MC", "5.1.2600.121", "x86", "Windows XP Media Center 2004 x86");
    row("MC 2004", 2, 5, 1, 2600, 1, 0, "Service Pack 2", -1, "MC,TAB", "5.1.2600.2180", "x86",
        "Windows XP Media Center 2004 SP2 x86");
    row("MC 2004 at 2600.25", 2, 5, 1, 2600, 1, 0, "", -1, "MC", "5.1.2600.25", "x86", "Windows XP Media Center 2004 x86");
    row("MC 2005 at 2600.251", 2, 5, 1, 2600, 1, 0, "", -1, "MC", "5.1.2600.251", "x86", "Windows XP Media Center 2005 x86");
    row("MC 2005", 2, 5, 1, 2600, 1, 0, "", -1, "MC", "5.1.2715.3011", "x86", "Windows XP Media Center 2005 x86");
    // The same file version as in the "MC 2004" row, but the label behind it changes the answer to
    // 2002. Stripping the label before the comparison would break this row.
    row("MC with build label", 2, 5, 1, 2600, 1, 0, "", -1, "MC", "5.1.2600.2180 (xpsp_sp2_rtm.040803-2158)", "x86",
        "Windows XP Media Center 2002 x86");
    row("MC shell of Vista", 2, 5, 1, 2600, 1, 0, "", -1, "MC", "6.0.6000.16386", "x86", "Windows XP Professional x86");
    // The version has to begin with 5.1 at the first character. The leading blank fails that
    // check, so the edition from suite 0x200 stays.
    row("MC shell not first", 2, 5, 1, 2600, 1, 0x200, "", -1, "MC", " 5.1.2600.2180", "x86", "Windows XP Home Edition x86");
    row("MC shell no number", 2, 5, 1, 2600, 1, 0, "", -1, "MC", "n/a", "x86", "Windows XP Professional x86");
    // TAB is set as well, yet the result is Professional: once Media Center is reported, a missing
    // shell version does not lead on to Tablet PC.
    row("MC without shell", 2, 5, 1, 2600, 1, 0, "", -1, "MC,TAB", "", "x86", "Windows XP Professional x86");
    // The Media Center and Tablet PC flags have no effect on 5.0, even with a shell version that
    // would qualify on 5.1.
    row("MC on 2000 not asked", 2, 5, 0, 2195, 1, 0, "", -1, "MC,TAB", "5.1.2600.2180", "x86", "Windows 2000 Professional x86");

    // Service-pack text: "Service Pack " becomes "SP", case-sensitive.
    row("SP within text", 2, 6, 1, 7601, 1, 0, "Service Pack 1, Service Pack 2", 0x01, "", "", "x86",
        "Windows 7 Ultimate SP1, SP2 x86");
    row("SP lower case kept", 2, 6, 1, 7601, 1, 0, "service pack 1", 0x01, "", "", "x86",
        "Windows 7 Ultimate service pack 1 x86");

    // Architectures, the first yes wins.
    row("ARM32", 2, 10, 0, 19045, 1, 0, "", 0x30, "", "", "arm32", "Windows 10 Professional ARM32");
    row("ARM64", 2, 10, 0, 22000, 1, 0, "", 0x30, "", "", "arm64", "Windows 11 Professional ARM64");
    row("IA64", 2, 5, 2, 3790, 3, 0, "", -1, "", "", "ia64", "Windows Server 2003  IA64");
    // x86 has no flag of its own in the facts. It is what remains when none of the four
    // architecture flags is set.
    row("x86", 2, 10, 0, 19045, 1, 0, "", 0x30, "", "", "x86", "Windows 10 Professional x86");

    // Other platforms: no description.
    row("platform 0", 0, 10, 0, 19045, 1, 0, "", 0x30, "", "", "x64", QString::fromLatin1(kUnchanged));
    row("platform 3", 3, 10, 0, 19045, 1, 0, "", 0x30, "", "", "x64", QString::fromLatin1(kUnchanged));
}

// Turns a row into osname::Facts and calls describeOs() directly. Nothing is asked of a machine,
// so a failure here points at the naming rules.
void TestOsName::describe()
{
    QFETCH(uint, platform);
    QFETCH(uint, major);
    QFETCH(uint, minor);
    QFETCH(uint, build);
    QFETCH(int, productType);
    QFETCH(int, suite);
    QFETCH(QString, csd);
    QFETCH(qint64, productCode);
    QFETCH(QString, metrics);
    QFETCH(QString, shell);
    QFETCH(QString, arch);
    QFETCH(QString, expected);

    osname::Facts facts;
    facts.version = record(platform, major, minor, build, csd, productType, suite);
    // A code of 0 counts as found; just the negative value means that GetProductInfo is absent.
    // The two cases stay distinct even though both lead to an empty edition.
    facts.productInfoFound = productCode >= 0;
    facts.productCode = productCode >= 0 ? DWORD(productCode) : 0;
    // Skipping empty parts turns an empty column into an empty list, so no flag is set.
    const QStringList flags = metrics.split(QLatin1Char(','), Qt::SkipEmptyParts);
    facts.serverR2 = flags.contains(QStringLiteral("R2"));
    facts.mediaCenter = flags.contains(QStringLiteral("MC"));
    facts.tabletPc = flags.contains(QStringLiteral("TAB"));
    facts.mediaCenterShellVersion = shell;
    facts.x64 = arch == QLatin1String("x64");
    facts.arm32 = arch == QLatin1String("arm32");
    facts.arm64 = arch == QLatin1String("arm64");
    facts.ia64 = arch == QLatin1String("ia64");

    QString text = QString::fromLatin1(kUnchanged);
    const bool described = osname::describeOs(facts, &text);
    QCOMPARE(text, expected);
    QCOMPARE(described, expected != QLatin1String(kUnchanged));
}

// Each row gives the record before, the systeminfo text, the record after, and the two pieces cut
// from the text. Those pieces are reported even where the record stays unchanged.
void TestOsName::correction_data()
{
    QTest::addColumn<QString>("before"); // major.minor.build
    QTest::addColumn<QString>("csdBefore");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("csdAfter");
    QTest::addColumn<QString>("versionText");
    QTest::addColumn<QString>("restText");

    // The text opens with an empty line, so these are three lines and whatever a row appends
    // becomes the fourth, the one that is read.
    const QString head = QStringLiteral("\r\nHost Name:                 PC\r\nOS Name:                   Microsoft Windows 10 Pro\r\n");
    const QString win10 = head + QStringLiteral("OS Version:                10.0.19045 N/A Build 19045\r\nOS Manufacturer: x\r\n");
    // The rest keeps letters, digits and blanks, so "N/A" becomes "NA". As the major number moves
    // from 5 to 10, the rest also replaces the service-pack text.
    QTest::newRow("XP record, Windows 10 output") << "5.1.2600" << "Service Pack 3" << win10 << "10.0.19045"
                                                  << "NA Build 19045" << "10.0.19045" << "NA Build 19045";
    QTest::newRow("same version") << "10.0.19045" << "" << win10 << "10.0.19045" << "" << "10.0.19045"
                                  << "NA Build 19045";
    // The numbers are corrected, but the service-pack text stays because the major number agrees.
    // The minor row below shows the same.
    QTest::newRow("only the build differs") << "10.0.19044" << "kept" << win10 << "10.0.19045" << "kept"
                                            << "10.0.19045" << "NA Build 19045";
    QTest::newRow("only the minor differs") << "10.3.19045" << "kept" << win10 << "10.0.19045" << "kept"
                                            << "10.0.19045" << "NA Build 19045";
    QTest::newRow("fourth line only, no line end") << "5.1.2600" << "" << head + QStringLiteral("OS Version: 10.0.19045 N/A Build 19045")
                                                   << "10.0.19045" << "NA Build 19045" << "10.0.19045" << "NA Build 19045";
    // The rest is cut after its third blank, and that blank is kept: "Service Pack 1 Build 7601"
    // becomes "Service Pack 1 ". The Windows 10 line has two blanks after "N/A" begins and so
    // survives whole.
    QTest::newRow("rest stops after the third blank")
        << "5.1.2600" << "" << head + QStringLiteral("OS Version: 6.1.7601 Service Pack 1 Build 7601\r\n")
        << "6.1.7601" << "Service Pack 1 " << "6.1.7601" << "Service Pack 1 ";
    // With no blank to mark where the rest begins, it is taken from the start of the line;
    // dropping the colon and the dots leaves "OS Version10019045". The version itself is still
    // found.
    QTest::newRow("no blank after the version: the rest from the line's start")
        << "5.1.2600" << "" << head + QStringLiteral("OS Version:10.0.19045\r\n") << "10.0.19045"
        << "OS Version10019045" << "10.0.19045" << "OS Version10019045";
    QTest::newRow("other characters in the version skipped")
        << "5.1.2600" << "" << head + QStringLiteral("OS Version: v10.0.x19045 N/A\r\n") << "10.0.19045" << "NA"
        << "10.0.19045" << "NA";
    // The service-pack field holds 127 characters and its terminator.
    QTest::newRow("rest of 200 characters")
        << "5.1.2600" << "" << head + QStringLiteral("OS Version: 10.0.19045 ") + QString(200, QLatin1Char('A'))
        << "10.0.19045" << QString(127, QLatin1Char('A')) << "10.0.19045" << QString(200, QLatin1Char('A'));

    // Output that cannot name three numbers leaves the record alone.
    QTest::newRow("empty output") << "5.1.2600" << "Service Pack 3" << "" << "5.1.2600" << "Service Pack 3" << ""
                                  << "";
    QTest::newRow("three lines") << "5.1.2600" << "Service Pack 3" << head << "5.1.2600" << "Service Pack 3" << ""
                                 << "";
    QTest::newRow("LF line ends: one line") << "5.1.2600" << "Service Pack 3"
                                            << QStringLiteral("\nHost\nOS Name\nOS Version: 10.0.19045 N/A\n")
                                            << "5.1.2600" << "Service Pack 3" << "" << "";
    // Three parts are needed to touch the record. The text "10.0" is still returned as
    // versionText, so a filled versionText does not mean that a correction took place.
    QTest::newRow("two parts") << "5.1.2600" << "Service Pack 3" << head + QStringLiteral("OS Version: 10.0 N/A\r\n")
                               << "5.1.2600" << "Service Pack 3" << "10.0" << "NA";
    QTest::newRow("empty middle part") << "5.1.2600" << "Service Pack 3"
                                       << head + QStringLiteral("OS Version: 10..19045 N/A\r\n") << "5.1.2600"
                                       << "Service Pack 3" << "10..19045" << "NA";
    QTest::newRow("empty first part") << "5.1.2600" << "Service Pack 3"
                                      << head + QStringLiteral("OS Version: .0.19045 N/A\r\n") << "5.1.2600"
                                      << "Service Pack 3" << ".0.19045" << "NA";
    // 4294967296 is one more than an unsigned 32-bit number can hold. The part must be refused,
    // not wrapped to 0, and the whole record then stays.
    QTest::newRow("part beyond 32 bits") << "5.1.2600" << "Service Pack 3"
                                         << head + QStringLiteral("OS Version: 4294967296.0.1 N/A\r\n") << "5.1.2600"
                                         << "Service Pack 3" << "4294967296.0.1" << "NA";
    QTest::newRow("no digit on the line") << "5.1.2600" << "Service Pack 3"
                                          << head + QStringLiteral("OS Version: unknown\r\n") << "5.1.2600"
                                          << "Service Pack 3" << "" << "OS Version unknown";
}

void TestOsName::correction()
{
    QFETCH(QString, before);
    QFETCH(QString, csdBefore);
    QFETCH(QString, output);
    QFETCH(QString, after);
    QFETCH(QString, csdAfter);
    QFETCH(QString, versionText);
    QFETCH(QString, restText);

    const QStringList b = before.split(QLatin1Char('.'));
    // Suite 0x100 and product type 1 are non-zero on purpose, so the checks at the end would
    // notice if the correction cleared them.
    RTL_OSVERSIONINFOEXW v = record(2, b[0].toUInt(), b[1].toUInt(), b[2].toUInt(), csdBefore, 1, 0x100);
    const osname::Correction c = osname::correctFromSysteminfo(&v, output);
    QCOMPARE(QStringLiteral("%1.%2.%3").arg(v.dwMajorVersion).arg(v.dwMinorVersion).arg(v.dwBuildNumber), after);
    QCOMPARE(csdOf(v), csdAfter);
    // Matters for the 200-character row: the field is then full with 127 characters, and its last
    // element must still be the terminator.
    QCOMPARE(v.szCSDVersion[127], WCHAR(0));
    QCOMPARE(c.versionText, versionText);
    QCOMPARE(c.restText, restText);
    // Nothing else of the record moves.
    QCOMPARE(v.dwPlatformId, DWORD(2));
    QCOMPARE(v.wProductType, BYTE(1));
    QCOMPARE(v.wSuiteMask, WORD(0x100));
}

void TestOsName::fileVersionNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");
    // The leading decimal number times 100, cut to an integer. 5.1 has no exact binary form, so
    // 5.1 * 100 comes out just below 510 and is cut to 509. Rounding instead would break this row.
    QTest::newRow("XP shell") << "5.1.2600.2180" << 509;
    QTest::newRow("Windows 10") << "10.0.19041.1" << 1000;
    QTest::newRow("with build label") << "6.0.6000.16386 (vista_rtm.061101-2205)" << 600;
    QTest::newRow("leading blanks") << "  7.25" << 725;
    // The number is read in floating-point notation: 1e2 is 100, and times 100 gives 10000.
    QTest::newRow("exponent") << "1e2" << 10000;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("no number") << "version 5" << 0;
    // A product beyond the range of int is held at INT_MAX, since converting it directly would be
    // undefined.
    QTest::newRow("huge") << "1e300" << INT_MAX;
}

void TestOsName::fileVersionNumber()
{
    QFETCH(QString, text);
    QFETCH(int, number);
    QCOMPARE(osname::fileVersionNumber(text), number);
}

void TestOsName::fileVersionResource_data()
{
    QTest::addColumn<QJsonValue>("entry"); // the file's system.fileVersions entry; undefined: no file
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("buffer"); // "<untouched>" when the caller's buffer must stay

    const QString untouched = QStringLiteral("<untouched>");
    QTest::newRow("US English") << QJsonValue("5.1.2600.2180") << 509 << "5.1.2600.2180";
    // Here the entry lists its own translation, so the text has to be looked up under the one the
    // file names, not under a fixed language.
    QTest::newRow("Chinese resource")
        << QJsonValue(QJsonObject{{"translation", QJsonArray{"080403A8"}}, {"FileVersion", "10.0.19041.1"}}) << 1000
        << "10.0.19041.1";
    QTest::newRow("no file") << QJsonValue(QJsonValue::Undefined) << 0 << untouched;
    QTest::newRow("no version resource") << QJsonValue(QJsonValue::Null) << 0 << untouched;
    // FileVersion is present, but without a listed translation there is no way to it: the result
    // is 0 and the buffer stays untouched.
    QTest::newRow("no translation") << QJsonValue(QJsonObject{{"translation", QJsonArray()}, {"FileVersion", "1.0"}})
                                    << 0 << untouched;
    QTest::newRow("no FileVersion entry") << QJsonValue(QJsonObject{{"ProductVersion", "1.0"}}) << 0 << untouched;
    // A text longer than the buffer is cut to 255 characters and ended.
    QTest::newRow("300 characters") << QJsonValue(QStringLiteral("9.") + QString(298, QLatin1Char('7'))) << 977
                                    << QStringLiteral("9.") + QString(253, QLatin1Char('7'));
}

void TestOsName::fileVersionResource()
{
    QFETCH(QJsonValue, entry);
    QFETCH(int, number);
    QFETCH(QString, buffer);

    QJsonObject root = pelorintest::minimalMachine();
    QJsonObject system = root.value("system").toObject();
    QJsonObject files;
    // An undefined entry is left out altogether, which is how a missing file differs from a file
    // whose entry is null.
    if (!entry.isUndefined())
        files.insert(QStringLiteral("C:\\Windows\\ehome\\ehshell.exe"), entry);
    system.insert("fileVersions", files);
    root.insert("system", system);
    pelorintest::useMachine(root);

    // 256 characters for the function to fill plus one as a guard. The '#' filling shows whether
    // anything was written.
    WCHAR text[257];
    for (WCHAR &c : text)
        c = u'#';
    // Keeps fromUtf16() inside the array when the function writes nothing; the untouched case then
    // reads back as exactly 256 '#' characters.
    text[256] = 0;
    QCOMPARE(GetFileVersion(u"C:\\Windows\\ehome\\ehshell.exe", text), number);
    if (buffer == QLatin1String("<untouched>"))
        QCOMPARE(QString::fromUtf16(text), QString(256, QLatin1Char('#')));
    else
        QCOMPARE(QString::fromUtf16(text), buffer);
    // The buffer is optional: with a null pointer the same number has to come back.
    QCOMPARE(GetFileVersion(u"C:\\Windows\\ehome\\ehshell.exe", nullptr), number);
}

void TestOsName::machines_data()
{
    QTest::addColumn<QJsonObject>("root");
    QTest::addColumn<QString>("expected");

    const QString win10 = QString::fromLatin1(kWindows10Info);
    // The empty object is a signal to machines() to use the demo machine instead of building one.
    QTest::newRow("demo machine") << QJsonObject() << "Windows 10 Professional x64";
    // The whole path: the record says 5.1.2600, systeminfo says 10.0.19045, and the major number
    // differs, so "NA Build 19045" takes the place of the service pack. Code 0x30 at minor 0 then
    // gives "Professional".
    QTest::newRow("5.1 corrected by systeminfo")
        << xpMachine({{"systeminfo", win10}}) << "Windows 10 Professional NA Build 19045 x64";
    // 6.4 is a version the toolkit cannot name: systeminfo, built from the
    // record, agrees with it.
    QJsonObject v64 = xpMachine({});
    QJsonObject s = v64.value("system").toObject();
    s.insert("version", QJsonObject{{"major", 6}, {"minor", 4}, {"build", 9841}, {"platform", 2},
                                    {"productType", 1}, {"productInfo", 0x30}, {"architecture", 9}});
    v64.insert("system", s);
    QTest::newRow("6.4 with built systeminfo") << v64 << "Windows 10 Pro x64";
    // A systeminfo that fails in any way leaves the version query's record.
    for (const char *mode : {"missing", "fail", "silent", "hang", "garbled"}) {
        QTest::newRow(qPrintable(QStringLiteral("systeminfo %1").arg(QLatin1String(mode))))
            << xpMachine({{"systeminfo", win10}}, QJsonObject{{"tools", QJsonObject{{"systeminfo", mode}}}})
            << "Windows XP Professional x64";
    }
    QTest::newRow("cmd missing") << xpMachine({{"systeminfo", win10}},
                                              QJsonObject{{"tools", QJsonObject{{"cmd", "missing"}}}})
                                 << "Windows XP Professional x64";
    QTest::newRow("cmd hangs") << xpMachine({{"systeminfo", win10}},
                                            QJsonObject{{"tools", QJsonObject{{"cmd", "hang"}}}})
                               << "Windows XP Professional x64";
    // "noPrograms" is a marker for machines(), which replaces it with an empty program folder
    // before the machine is set up.
    QTest::newRow("cmd not installed") << xpMachine({{"systeminfo", win10}}, QJsonObject{{"noPrograms", true}})
                                       << "Windows XP Professional x64";
}

void TestOsName::machines()
{
    QFETCH(QJsonObject, root);
    QFETCH(QString, expected);

    // Lives until the end of the test, so the empty folder exists for as long as GetOsName() may
    // search it.
    QTemporaryDir noPrograms;
    QJsonObject machine = root;
    if (machine.value("failures").toObject().value("noPrograms").toBool()) {
        // Clears the marker so that it does not reach the simulated machine as a failure.
        machine.insert("failures", QJsonObject());
        sim::setSystemProgramDirForTests(noPrograms.path());
    }
    // The demo machine yields an empty folder name, which also skips the check for leftover
    // processes at the end.
    const QString folder = machine.isEmpty() ? (pelorintest::useDemoMachine(), QString())
                                             : pelorintest::useMachine(machine);
    // Short only where a program hangs: a busy machine must not pass for one.
    const int limit = QJsonDocument(machine).toJson().contains("\"hang\"") ? 400 : 15000;
    // With a hanging program the limit is 400 ms, so the time check allows 2 * 400 + 3000 = 3800
    // ms; otherwise it is 15000 ms and 33000 ms.
    syscommand::setCommandLimitForTests(limit);
    QElapsedTimer clock;
    clock.start();
    QString text;
    GetOsName(&text);
    const qint64 took = clock.elapsed();
    // Both overrides are taken back before the first comparison, because a failing QCOMPARE
    // returns from the function and would leave them in force for the next row.
    syscommand::setCommandLimitForTests(0);
    sim::setSystemProgramDirForTests(QString());

    QCOMPARE(text, expected);
    // One wait to start and one to end, each within its limit.
    QVERIFY2(took < 2 * limit + 3000, qPrintable(QString::number(took)));
    // A program that hung must have been ended, not merely abandoned: no process of this machine
    // may remain.
    if (!folder.isEmpty())
        QCOMPARE(pelorintest::processesOfMachine(folder), QStringList());
}

void TestOsName::architectureAskedOnce()
{
    // The answer of the first call stays, whatever the machine says later.
    QJsonObject root = xpMachine({});
    pelorintest::useMachine(root);
    const int first = IsX64System();
    QJsonObject system = root.value("system").toObject();
    // Without this function a second query could not give the same answer, so an unchanged result
    // shows that the first one was kept.
    system.insert("missingFunctions", QJsonArray{"GetNativeSystemInfo"});
    root.insert("system", system);
    pelorintest::useMachine(root);
    QCOMPARE(IsX64System(), first);
    // Compared last, to make sure that the kept answer is a real yes and not a zero that happens
    // to match itself.
    QCOMPARE(first, 1);
}

// The generated .moc file is included below because the Q_OBJECT class is declared in this source
// file and not in a header.
PELORIN_TEST_MAIN(TestOsName)
#include "tst_osname.moc"
