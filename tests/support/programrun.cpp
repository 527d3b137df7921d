#include "tests/support/programrun.h"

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

QString builtProgram(const QString &name)
{
    return qEnvironmentVariable("PELORIN_BIN_DIR") + QLatin1Char('/') + name;
}

} // namespace pelorintest
