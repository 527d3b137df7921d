// The file-system utility stand-in, for the one behaviour the product
// switches: TRIM, which Windows calls "disabledeletenotify" (0: the file
// system sends TRIM, 1: it does not).
//
//   fsutil behavior query disabledeletenotify
//   fsutil behavior set disabledeletenotify 0|1
//
// The value is the machine's system.disableDeleteNotify (0 when absent); a
// set changes it through the machine's locked update, so the product and
// this program never lose each other's writes, and then prints the value
// as a query would. failures.tools.fsutil chooses a mode: the shared ones,
// "garbled" (an answer cut short with stray bytes, nothing changed),
// "newFormat" (the two-line answer of newer systems, NTFS first, then ReFS)
// and "setRefused" (a set is refused, a query answers).
#include "platform/sim/machine.h"
#include "platform/sim/toolmode.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QStringList>

namespace {

const char *const kProgram = "fsutil";

int currentValue()
{
    return sim::Machine::instance()
        .root()
        .value(QStringLiteral("system"))
        .toObject()
        .value(QStringLiteral("disableDeleteNotify"))
        .toInt(0);
}

void printValue(int value, const QString &mode)
{
    if (mode == QLatin1String("newFormat")) {
        sim::toolPrint(QStringLiteral("NTFS DisableDeleteNotify = %1  (%2)\n"
                                      "ReFS DisableDeleteNotify is not currently set\n")
                           .arg(value)
                           .arg(value == 0 ? QStringLiteral("Disabled") : QStringLiteral("Enabled")));
        return;
    }
    sim::toolPrint(QStringLiteral("DisableDeleteNotify = %1\n").arg(value));
}

int usage()
{
    sim::toolPrint(QStringLiteral("---- BEHAVIOR Commands Supported ----\n\n"
                                  "query         Query the file system behavior parameters\n"
                                  "set           Change the file system behavior parameters\n"));
    return 1;
}

bool same(const QString &a, const char *b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    sim::runToolMode(QString::fromLatin1(kProgram));
    const QString mode = sim::toolMode(QString::fromLatin1(kProgram));

    const QStringList args = app.arguments().mid(1);
    if (args.size() < 3 || !same(args.at(0), "behavior") || !same(args.at(2), "disabledeletenotify"))
        return usage();

    if (mode == QLatin1String("garbled")) {
        static const char cut[] = "DisableDel\xff\xfe\x00\x13";
        sim::toolWrite(QByteArray(cut, int(sizeof cut) - 1));
        return 0;
    }

    if (same(args.at(1), "query") && args.size() == 3) {
        printValue(currentValue(), mode);
        return 0;
    }
    if (same(args.at(1), "set") && args.size() == 4
        && (args.at(3) == QLatin1String("0") || args.at(3) == QLatin1String("1"))) {
        if (mode == QLatin1String("setRefused")) {
            sim::toolPrint(QStringLiteral("The FSUTIL utility requires that you have administrative privileges.\n"));
            return 1;
        }
        const int value = args.at(3).toInt();
        const bool written = sim::Machine::instance().update([value](QJsonObject &root) {
            QJsonObject system = root.value(QStringLiteral("system")).toObject();
            system.insert(QStringLiteral("disableDeleteNotify"), value);
            root.insert(QStringLiteral("system"), system);
        });
        if (!written) {
            sim::toolPrint(QStringLiteral("Error:  Access is denied.\n"));
            return 1;
        }
        printValue(currentValue(), mode);
        return 0;
    }
    return usage();
}
