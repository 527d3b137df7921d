#pragma once
// The identity a page would carry for a drive of the current machine, as
// its scan would have seen it: for the tests that start a worker directly.
#include "engine/driveidentity.h"

namespace pelorintest {
// The drive the machine numbers so now; a number no drive has gives an
// identity with that number and nothing to compare.
DriveIdentity confirmedDrive(int number);
}
