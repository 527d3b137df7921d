#pragma once
// Running one of the project's programs from a test: bounded, and never
// left running behind the test.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace pelorintest {

struct ProgramRun {
    bool finished = false; // ended by itself within the limit
    bool crashed = false;
    int exitCode = -1;     // as the toolkit reports it, after a kill too
    QByteArray out;        // standard output as far as it was written
    QByteArray err;
};

// Starts the program at path with args and waits up to limitMs for it to
// end; one still running then is killed and reaped.
ProgramRun runProgram(const QString &path, const QStringList &args, int limitMs);

// Reads a started program's standard output until a whole line that
// begins with prefix arrives (stored in *line without its line end); false
// when the program ends or limitMs passes first.
bool waitForLine(QProcess &process, const QByteArray &prefix, int limitMs, QByteArray *line = nullptr);

// The path of a program built beside the tests.
QString builtProgram(const QString &name);

} // namespace pelorintest
