#pragma once
#include <QString>

// Prepares what the program keeps in the temporary folder and gives the
// language its first-run default. Every failure inside is ignored.
void initAppEnvironment();

// The message a second instance shows before it ends; returns -1.
int refuseSecondInstance();

// What keeps the program from starting, for the user: the fault, written
// to standard error and shown in a message box, in both languages as the
// language may be unknown (a broken machine has no registry to read it
// from). Returns the program's exit code for it, 3.
int reportStartupFault(const QString &chinese, const QString &english, const QString &detail);

// The temporary folder cannot be written (no private folder can be made
// there, or the lock file cannot be created in it).
int refuseUnwritableTempFolder(const QString &detail);
// The machine cannot be loaded.
int refuseBrokenMachine(const QString &detail);
