#pragma once
// Where the system programs the product starts (the command interpreter)
// are found. On Windows they are the system's own; here the project's
// stand-ins are installed beside the executable, and are never looked up
// on the user's PATH.
#include <QString>

namespace sim {

// The full path of the named system program beside the executable.
QString systemProgramPath(const QString &name);

// Tests point the lookup at another folder (one without cmd, say); an
// empty folder name restores the default.
void setSystemProgramDirForTests(const QString &folder);

} // namespace sim
