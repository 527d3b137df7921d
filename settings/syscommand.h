#pragma once
// Running the system programs the settings page and the operating-system
// description read (cmd, wmic): on the calling thread, each wait bounded,
// and nothing left running afterwards.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace syscommand {

struct Result {
    bool started = false;
    bool finished = false; // ended by itself within the limit
    int exitCode = -1;     // when finished: its exit code, -1 after a crash
    QByteArray output;     // standard output as far as it was written
};

// Where the system keeps the named program (SearchPathW, with the program
// extension); empty when it has none.
QString systemProgramPath(const QString &name);

// Starts the system program (found where the system keeps it) with the
// arguments, opened for reading and writing; waits up to limitMs for it to
// start and up to limitMs more for it to end, then reads its standard
// output. A program still running then is killed and reaped: since cmd
// becomes the program it runs, that ends the program too.
Result run(const QString &program, const QStringList &arguments, int limitMs);

// The same for a whole command line, split into program and arguments as
// the toolkit splits one string.
Result runLine(const QString &commandLine, int limitMs);

// Output as the system's ANSI code page gives it, up to the first zero
// byte.
QString decodeAnsi(const QByteArray &bytes);

// A command's output as the product reads it: without the command line's
// last word (the programs echo it), on one line, its runs of white space
// made one.
QString answerOf(QString output, const QString &commandLine);

// The limit of each wait, 30000 ms. Tests shorten it through the setter
// (0 restores the default); it is no user setting.
int commandLimit();
void setCommandLimitForTests(int milliseconds);

} // namespace syscommand
