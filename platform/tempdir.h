#pragma once
#include <QString>

namespace sim {
// True when folder is a directory (not a link to one) owned by this user
// and closed to everyone else (mode 0700): only such a folder may hold the
// log, the lock, the settings, the update tool's copy and the demo machine.
bool isPrivateFolder(const QString &folder);

// A private folder for this user in the temporary folder base: base itself
// when it is private already, else base/KavroPelorin-<uid> when that is
// (made when missing), else a fresh folder made for this process. Never the
// shared folder. Empty, with *error set, when none can be made.
QString privateFolderIn(const QString &base, QString *error);

// On Windows the temporary folder is private to the user. Here TMPDIR (or
// /tmp) is replaced, before the application object exists, by the private
// folder privateFolderIn gives, so the log, the lock and the copied tool
// are nobody else's to touch. Returns the folder in force; empty, with
// *error set, when no private folder can be had: the program cannot start
// then, as nothing it writes could be kept.
QString ensurePrivateTempDir(QString *error = nullptr);

// Where the single-instance lock of this user lives, so that every start of
// the same user on the same machine finds the same file: in the folder
// ensurePrivateTempDir put in force when that folder is one every start
// finds (the temporary folder itself or base/KavroPelorin-<uid>); beside
// it, as base/KavroPelorin-<uid>.lock, when the start had to make a folder
// of its own. Empty before ensurePrivateTempDir has found a folder.
QString instanceLockPath();

// True when path is a regular file (not a link) of this user: only such a
// lock file can stand for another instance of the same user.
bool isOwnRegularFile(const QString &path);

// Removes the folder ensurePrivateTempDir made for this process alone,
// with everything in it, as no later start will ever look there; a folder
// that every start finds is kept.
void removeRunOnlyTempDir();

// The machine every program of this run sees: a demo machine is unpacked
// when none is named, and its folder is handed on through PELORIN_MACHINE
// to the programs the product starts. Returns the folder. A machine that
// cannot be loaded gives an empty text with *error set; without error it
// ends the process with the message, as Machine::instance does.
QString prepareMachine(QString *error = nullptr);
} // namespace sim
