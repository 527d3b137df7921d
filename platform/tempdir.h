#pragma once
#include <QString>

namespace sim {
// On Windows the temporary folder is private to the user. Here, when TMPDIR
// is unset, it is pointed at a folder only this user can enter, before the
// application object exists, so the log, the lock and the copied tool are
// nobody else's to touch. Returns the folder in force.
QString ensurePrivateTempDir();

// The machine every program of this run sees: a demo machine is unpacked
// when none is named, and its folder is handed on through PELORIN_MACHINE
// to the programs the product starts. Ends the process with a message when
// the machine file is broken.
QString prepareMachine();
} // namespace sim
