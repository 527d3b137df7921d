#pragma once
// What the project's stand-in system programs (cmd, fsutil, systeminfo,
// wmic) share: the failure mode the machine chose for them and output in
// the machine's ANSI code page with Windows line ends, since the program
// that reads them parses what a Windows console program prints.
#include <QByteArray>
#include <QString>

namespace sim {

// failures.tools.<program> of the current machine; empty when none is set.
QString toolMode(const QString &program);

// Writes text to standard output in the machine's ANSI code page, each LF
// as CR LF, and flushes.
void toolPrint(const QString &text);
// Writes bytes to standard output as they are, and flushes.
void toolWrite(const QByteArray &bytes);

// The message Windows prints for a program name it cannot find.
QString notRecognizedMessage(const QString &name);

// Carries out the modes every stand-in honours alike: "missing" (as if the
// program were not installed: the not-recognised message, exit 1), "fail"
// (an error text, exit 1), "silent" (nothing, exit 0) and "hang" (never
// ends). Returns only when the mode is none of these; the program then
// handles its own modes (such as "garbled").
void runToolMode(const QString &program);

// What "hang" does: sleeps until the process is ended from outside.
[[noreturn]] void sleepForever();

} // namespace sim
