/*
 * Runs programs as child processes with a limit on the waiting. runProgram collects everything
 * after the end, while LockHolder reads lines as they come and keeps its child running. Its
 * constructor returns once there is a line per device, an error line, the child's end or the
 * limit; holds() tells which outcome it was.
 */
#include "tests/support/programrun.h"

#include <QElapsedTimer>
#include <QProcess>

namespace pelorintest {

ProgramRun runProgram(const QString &path, const QStringList &args, int limitMs)
{
    QProcess process;
    process.start(path, args);
    ProgramRun run;
    run.finished = process.waitForFinished(limitMs);
    if (!run.finished) {
        process.kill();
        // Reaps the killed child, so that its exit status and remaining output can be read below.
        process.waitForFinished();
    }
    run.crashed = process.exitStatus() == QProcess::CrashExit;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QString builtProgram(const QString &name)
{
    return qEnvironmentVariable("PELORIN_BIN_DIR") + QLatin1Char('/') + name;
}

// Defined here to keep QProcess out of the header; the destructor must therefore stay in this
// file, where the type is complete.
struct LockHolder::Process {
    QProcess process;
};

LockHolder::LockHolder(const QStringList &devices, int limitMs) : m_process(new Process)
{
    QProcess &p = m_process->process;
    p.start(builtProgram(QStringLiteral("pelorin-lockholder")), devices);
    QElapsedTimer waited;
    waited.start();
    bool failed = false;
    while (m_lines.size() < devices.size() && !failed) {
        while (p.canReadLine() && !failed) {
            m_lines.append(QString::fromLocal8Bit(p.readLine()).trimmed());
            failed = !m_lines.last().startsWith(QLatin1String("held "));
        }
        // The limit covers all lines together: with 30000 ms given and 12000 ms gone, the next
        // wait gets 18000.
        const qint64 left = limitMs - waited.elapsed();
        if (m_lines.size() >= devices.size() || failed || left <= 0)
            break;
        // A wait that brought nothing ends the loop only if the child is gone and no whole line is
        // left to read.
        if (!p.waitForReadyRead(int(left)) && p.state() == QProcess::NotRunning && !p.canReadLine())
            break;
    }
    m_holds = !failed && m_lines.size() == devices.size();
}

LockHolder::~LockHolder()
{
    kill();
}

QString LockHolder::describe() const
{
    // Reading standard error empties it, so a second call shows just what arrived in between.
    return QStringLiteral("lock holder printed [%1]; standard error: %2")
        .arg(m_lines.join(QStringLiteral(" | ")),
             QString::fromLocal8Bit(m_process->process.readAllStandardError()));
}

void LockHolder::kill()
{
    QProcess &p = m_process->process;
    if (p.state() == QProcess::NotRunning)
        return;
    p.kill();
    p.waitForFinished(-1);
}

bool LockHolder::release(int limitMs)
{
    QProcess &p = m_process->process;
    if (p.state() == QProcess::NotRunning)
        return true;
    // The child's read then reports end of input, which is its signal to unlock and exit.
    p.closeWriteChannel();
    return p.waitForFinished(limitMs);
}

} // namespace pelorintest
