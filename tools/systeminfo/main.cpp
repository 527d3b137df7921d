// The system-information stand-in. It prints system.systeminfo when the
// machine gives that text, else a report built from the machine's facts in
// the layout of the Windows command: a blank line, then one "Label:" line
// per item with the values in one column, the fourth line being the
// operating-system version ("OS Version:", blanks, "10.0.19045 N/A Build
// 19045"). failures.tools.systeminfo chooses a mode: the shared ones and
// "garbled" (the report cut short within its first lines, with stray bytes).
#include "platform/sim/machine.h"
#include "platform/sim/toolmode.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QStringList>

namespace {

const char *const kProgram = "systeminfo";

QString line(const QString &label, const QString &value)
{
    return (label + QLatin1Char(':')).leftJustified(27, QLatin1Char(' ')) + value + QLatin1Char('\n');
}

QString architectureText(int architecture)
{
    switch (architecture) {
    case 9: return QStringLiteral("x64-based PC");
    case 12: return QStringLiteral("ARM64-based PC");
    case 5: return QStringLiteral("ARM-based PC");
    case 6: return QStringLiteral("Itanium-based PC");
    default: return QStringLiteral("X86-based PC");
    }
}

QString report(const QJsonObject &system)
{
    const QJsonObject version = system.value(QStringLiteral("version")).toObject();
    const int build = version.value(QStringLiteral("build")).toInt();
    const QString csd = version.value(QStringLiteral("csd")).toString();
    const QString versionText = QStringLiteral("%1.%2.%3 %4 Build %3")
                                    .arg(version.value(QStringLiteral("major")).toInt())
                                    .arg(version.value(QStringLiteral("minor")).toInt())
                                    .arg(build)
                                    .arg(csd.isEmpty() ? QStringLiteral("N/A") : csd);
    const QJsonObject product = system.value(QStringLiteral("computerSystemProduct")).toObject();
    const QJsonValue total = system.value(QStringLiteral("memory")).toObject().value(QStringLiteral("totalPhysical"));
    const quint64 bytes = total.isString() ? total.toString().toULongLong() : quint64(total.toDouble(8589934592.0));

    QString text = QStringLiteral("\n");
    text += line(QStringLiteral("Host Name"), system.value(QStringLiteral("computerName")).toString(QStringLiteral("DESKTOP-PELORIN")));
    text += line(QStringLiteral("OS Name"), QStringLiteral("Microsoft Windows"));
    text += line(QStringLiteral("OS Version"), versionText);
    text += line(QStringLiteral("OS Manufacturer"), QStringLiteral("Microsoft Corporation"));
    text += line(QStringLiteral("System Manufacturer"), product.value(QStringLiteral("Vendor")).toString());
    text += line(QStringLiteral("System Model"), product.value(QStringLiteral("Name")).toString());
    text += line(QStringLiteral("System Type"),
                 architectureText(version.value(QStringLiteral("architecture")).toInt(9)));
    text += line(QStringLiteral("Total Physical Memory"), QStringLiteral("%1 MB").arg(bytes >> 20));
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    sim::runToolMode(QString::fromLatin1(kProgram));
    const QString mode = sim::toolMode(QString::fromLatin1(kProgram));
    const QJsonObject system = sim::Machine::instance().root().value(QStringLiteral("system")).toObject();

    if (mode == QLatin1String("garbled")) {
        static const char cut[] = "\r\nHost Name:      \xff\xfe\r\nOS Ver\x00sion:  10.0";
        sim::toolWrite(QByteArray(cut, int(sizeof cut) - 1));
        return 0;
    }
    const QJsonValue given = system.value(QStringLiteral("systeminfo"));
    if (given.isString()) {
        QString text = given.toString();
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        sim::toolPrint(text);
        return 0;
    }
    sim::toolPrint(report(system));
    return 0;
}
