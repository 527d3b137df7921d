// The WMI command-line stand-in, for the alias the product reads:
//
//   wmic csproduct get PROPERTY[,PROPERTY...]
//
// It lists the Win32_ComputerSystemProduct objects of the machine's
// simulated WMI (system.computerSystemProduct unless the machine gives the
// table) as the Windows command prints a table: a header of the property
// names, one line per object, each column as wide as its longest entry
// plus two blanks, and a blank line at the end. failures.tools.wmic
// chooses a mode: the shared ones and "garbled" (the table cut short, with
// stray bytes).
#include "platform/sim/toolmode.h"
#include "platform/sim/wmiservice.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

const char *const kProgram = "wmic";

int error(const QString &description)
{
    sim::toolPrint(QStringLiteral("ERROR:\nDescription = %1\n").arg(description));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    sim::runToolMode(QString::fromLatin1(kProgram));
    const QString mode = sim::toolMode(QString::fromLatin1(kProgram));

    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.at(0).compare(QLatin1String("csproduct"), Qt::CaseInsensitive) != 0) {
        sim::toolPrint(QStringLiteral("%1 - Alias not found.\n").arg(args.value(0)));
        return 1;
    }
    if (args.size() != 3 || args.at(1).compare(QLatin1String("get"), Qt::CaseInsensitive) != 0)
        return error(QStringLiteral("Invalid verb switch."));
    QStringList columns = args.at(2).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (columns.isEmpty())
        return error(QStringLiteral("Invalid query"));

    if (mode == QLatin1String("garbled")) {
        static const char cut[] = "Name     \r\nMS-\x00\xff\x01\r";
        sim::toolWrite(QByteArray(cut, int(sizeof cut) - 1));
        return 0;
    }

    QVector<sim::wmi::ObjectPtr> rows;
    const HRESULT hr = sim::wmi::query(QStringLiteral("root\\cimv2"),
                                       QStringLiteral("SELECT %1 FROM Win32_ComputerSystemProduct").arg(columns.join(QLatin1Char(','))),
                                       &rows);
    if (hr == WBEM_E_INVALID_QUERY)
        return error(QStringLiteral("Invalid query"));
    if (FAILED(hr))
        return error(QStringLiteral("Generic failure"));
    if (rows.isEmpty()) {
        std::fputs("No Instance(s) Available.\r\n", stderr);
        return 0;
    }

    QVector<QStringList> table;
    QStringList header;
    for (const QString &c : columns) {
        const sim::wmi::Property *p = rows.first()->find(c);
        header << (p ? p->name : c);
    }
    table << header;
    for (const sim::wmi::ObjectPtr &row : rows) {
        QStringList cells;
        for (const QString &c : columns) {
            const sim::wmi::Property *p = row->find(c);
            cells << (p ? p->value.toText() : QString());
        }
        table << cells;
    }
    QVector<int> widths(columns.size(), 0);
    for (const QStringList &cells : table)
        for (int i = 0; i < cells.size(); ++i)
            widths[i] = qMax(widths[i], cells.at(i).size());
    QString text;
    for (const QStringList &cells : table) {
        for (int i = 0; i < cells.size(); ++i)
            text += cells.at(i).leftJustified(widths[i] + 2, QLatin1Char(' '));
        text += QLatin1Char('\n');
    }
    text += QLatin1Char('\n');
    sim::toolPrint(text);
    return 0;
}
