/*
 * Resolves a program name to a full path, runs it in a QProcess on the calling thread and hands
 * back how it ended and the bytes it printed. runLine splits a line and goes through run;
 * decodeAnsi and answerOf are separate steps that turn such bytes into one line of text. The one
 * shared state is the limit, an atomic, so threads may read and set it freely.
 */
#include "settings/syscommand.h"

#include "platform/win32.h"
#include "platform/wstr.h"

#include <QAtomicInt>
#include <QDir>
#include <QProcess>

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

QString systemProgramPath(const QString &name)
{
    WCHAR buffer[MAX_PATH + 1];
    const DWORD length = SearchPathW(nullptr, wstr::of(name), u".exe", MAX_PATH + 1, buffer, nullptr);
    // SearchPathW returns 0 when it finds nothing and the needed size when the buffer is too
    // short; both give an empty path.
    return length == 0 || length > MAX_PATH ? QString() : QDir::fromNativeSeparators(wstr::toQString(buffer, int(length)));
}

Result run(const QString &program, const QStringList &arguments, int limitMs)
{
    Result result;
    const QString path = systemProgramPath(program);
    if (path.isEmpty())
        return result;
    QProcess process;
    process.start(path, arguments, QIODevice::ReadWrite);
    result.started = process.waitForStarted(limitMs);
    if (result.started)
        result.finished = process.waitForFinished(limitMs);
    if (result.finished)
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = process.readAllStandardOutput();
    // The unlimited wait follows a kill, so it only reaps the process.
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
    return wstr::fromAnsi(end < 0 ? bytes : bytes.left(end));
}

QString answerOf(QString output, const QString &commandLine)
{
    const QString last = commandLine.split(QLatin1Char(' ')).last();
    // A line ending in a blank has an empty last word.
    if (!last.isEmpty())
        output.remove(last, Qt::CaseInsensitive);
    output.remove(QLatin1Char('\r'));
    output.remove(QLatin1Char('\n'));
    return output.simplified();
}

} // namespace syscommand
