#include "settings/syscommand.h"

#include "platform/programs.h"
#include "platform/sim/wmiservice.h"

#include <QAtomicInt>
#include <QProcess>
#include <QTextCodec>

namespace syscommand {

namespace {
const int kDefaultLimit = 30000;
QAtomicInt g_limit{kDefaultLimit};
} // namespace

int commandLimit() { return g_limit.loadRelaxed(); }

void setCommandLimitForTests(int milliseconds)
{
    g_limit.storeRelaxed(milliseconds > 0 ? milliseconds : kDefaultLimit);
}

Result run(const QString &program, const QStringList &arguments, int limitMs)
{
    Result result;
    QProcess process;
    process.start(sim::systemProgramPath(program), arguments, QIODevice::ReadWrite);
    result.started = process.waitForStarted(limitMs);
    if (result.started)
        result.finished = process.waitForFinished(limitMs);
    if (result.finished)
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = process.readAllStandardOutput();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(-1);
    }
    return result;
}

Result runLine(const QString &commandLine, int limitMs)
{
    QStringList words = QProcess::splitCommand(commandLine);
    if (words.isEmpty())
        return Result();
    const QString program = words.takeFirst();
    return run(program, words, limitMs);
}

QString decodeAnsi(const QByteArray &bytes)
{
    const int end = bytes.indexOf('\0');
    return sim::ansiCodec()->toUnicode(end < 0 ? bytes : bytes.left(end));
}

QString answerOf(QString output, const QString &commandLine)
{
    const QString last = commandLine.split(QLatin1Char(' ')).last();
    if (!last.isEmpty())
        output.remove(last, Qt::CaseInsensitive);
    output.remove(QLatin1Char('\r'));
    output.remove(QLatin1Char('\n'));
    return output.simplified();
}

} // namespace syscommand
