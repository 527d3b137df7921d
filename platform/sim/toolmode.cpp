/*
 * Looks up the failure mode set for a program in the current machine's JSON, acts it out, and
 * encodes console output for the machine's code page. Text passes through toolPrint to toolWrite,
 * which flushes, so a message is out before runToolMode ends the process. A program calls
 * runToolMode before its own work and carries on only if it returns.
 */
#include "platform/sim/toolmode.h"
#include "platform/sim/machine.h"
#include "platform/sim/wmiservice.h"

#include <QJsonObject>
#include <QTextCodec>
#include <QThread>
#include <cstdio>
#include <cstdlib>

namespace sim {

QString toolMode(const QString &program)
{
    // A missing level reads as an empty object, so the chain ends in an empty text.
    return Machine::instance()
        .root()
        .value(QStringLiteral("failures"))
        .toObject()
        .value(QStringLiteral("tools"))
        .toObject()
        .value(program)
        .toString();
}

void toolWrite(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void toolPrint(const QString &text)
{
    // Expects bare LFs: a CR LF in the text would become CR CR LF.
    QString crlf = text;
    crlf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    toolWrite(ansiCodec()->fromUnicode(crlf));
}

QString notRecognizedMessage(const QString &name)
{
    return QStringLiteral("'%1' is not recognized as an internal or external command,\n"
                          "operable program or batch file.\n")
        .arg(name);
}

void runToolMode(const QString &program)
{
    const QString mode = toolMode(program);
    if (mode == QLatin1String("missing")) {
        toolPrint(notRecognizedMessage(program));
        std::exit(1);
    }
    if (mode == QLatin1String("fail")) {
        toolPrint(QStringLiteral("Error:  Access is denied.\n"));
        std::exit(1);
    }
    if (mode == QLatin1String("silent"))
        std::exit(0);
    if (mode == QLatin1String("hang"))
        sleepForever();
}

void sleepForever()
{
    for (;;)
        QThread::sleep(3600);
}

} // namespace sim
