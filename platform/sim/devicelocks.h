#pragma once
// Drive and volume locks are the system's: one taken through any handle of
// any process keeps every other handle out, as on the real system, and
// ends with its holder. Each lock is a kernel lock on a file of its own in
// the machine's lock folder (<machine>/locks), so two programs on one
// machine (the product and a second instance, or a tool it starts) cannot
// both write a drive, and a holder that dies lets go without help.
//
// A drive's lock belongs to its medium, the image file, not to its number:
// a machine.json renumbered while a lock is held does not open a way past
// it. A volume's lock belongs to its letter.
//
// Within a process the holder is a handle (an opaque owner); another
// handle of the same process is refused as one of another process is.
#include "platform/sim/storagemodel.h"

#include <QString>

namespace sim {

// The lock files: locks/drive-DEV-INO.lock by the image's device and inode
// (locks/drive-entry-N.lock for a drive without an image file, N its place
// in "drives"), locks/volume-X.lock by the letter.
QString driveLockPath(const DriveSpec &drive);
QString volumeLockPath(QChar letter);

// Takes the lock for owner; true also when owner holds it already. False
// when another handle holds it, here or in another process, or when the
// lock folder or file cannot be made or opened (a lock that cannot be
// taken is refused, never granted unseen).
bool acquireLock(const QString &path, const void *owner);
// Lets go of a lock owner holds; nothing otherwise.
void releaseLock(const QString &path, const void *owner);

// Held by a handle other than self, in this process or another. What
// cannot be told (the lock file cannot be opened) counts as held.
bool lockHeldByAnother(const QString &path, const void *self);
// Held by some handle of this process.
bool lockHeldHere(const QString &path);
// Held by another process, or cannot be told.
bool lockHeldElsewhere(const QString &path);

} // namespace sim
