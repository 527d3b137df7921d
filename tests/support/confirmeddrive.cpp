#include "tests/support/confirmeddrive.h"

#include "platform/sim/storagemodel.h"
#include "platform/sim/storagemodel.h"

namespace pelorintest {

DriveIdentity confirmedDrive(int number)
{
    DriveIdentity id;
    id.number = number;
    sim::DriveSpec spec;
    if (!sim::findDrive(number, &spec))
        return id;
    id.model = spec.model.trimmed();
    id.serial = spec.serial.trimmed();
    // A drive that cannot tell its size was not sized by the scan either.
    id.sizeMb = spec.geometryError ? 0.0 : double(spec.sectors) / 2048.0;
    return id;
}

} // namespace pelorintest
