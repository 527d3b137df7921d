#pragma once
// The operating-system version test the engine uses to choose transports.
#include "platform/win32.h"

// True when the running system's version is at least major.minor with at
// least the given service pack; a greater major version satisfies any minor
// version and service pack. A failed test answers false.
bool IsWindowsVersionOrGreater(WORD major, WORD minor, WORD servicePackMajor);
