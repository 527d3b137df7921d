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
        process.waitForFinished();
    }
    run.crashed = process.exitStatus() == QProcess::CrashExit;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

bool waitForLine(QProcess &process, const QByteArray &prefix, int limitMs, QByteArray *line)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        while (process.canReadLine()) {
            const QByteArray read = process.readLine().trimmed();
            if (read.startsWith(prefix)) {
                if (line)
                    *line = read;
                return true;
            }
        }
        const qint64 left = limitMs - waited.elapsed();
        if (left <= 0 || process.state() == QProcess::NotRunning)
            return false;
        process.waitForReadyRead(int(qMin<qint64>(left, 1000)));
    }
}

QString builtProgram(const QString &name)
{
    return qEnvironmentVariable("PELORIN_BIN_DIR") + QLatin1Char('/') + name;
}

} // namespace pelorintest
