#pragma once
// Running one of the project's programs from a test: bounded, and never
// left running behind the test.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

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

// The path of a program built beside the tests.
QString builtProgram(const QString &name);

// A second process holding drive and volume locks of the current machine
// (PELORIN_MACHINE), as another instance of the program would: it runs
// pelorin-lockholder on device names ("\\.\PhysicalDrive1", "\\.\C:"),
// which opens and locks each in turn, and waits up to limitMs for its line
// per name ("held NAME", or "error N NAME" after which it ends). It holds
// until release() or kill(), and is killed and reaped when the object goes.
class LockHolder
{
public:
    explicit LockHolder(const QStringList &devices, int limitMs = 30000);
    ~LockHolder();
    LockHolder(const LockHolder &) = delete;
    LockHolder &operator=(const LockHolder &) = delete;

    // Every name was locked.
    bool holds() const { return m_holds; }
    // What it printed, one entry per line.
    QStringList lines() const { return m_lines; }
    // Its lines and standard error, for a failure message.
    QString describe() const;
    // Ends it with SIGKILL and returns once it is gone.
    void kill();
    // Closes its standard input: it unlocks, closes and ends; false when it
    // has not ended within limitMs.
    bool release(int limitMs = 30000);

private:
    struct Process;
    std::unique_ptr<Process> m_process;
    QStringList m_lines;
    bool m_holds = false;
};

} // namespace pelorintest
