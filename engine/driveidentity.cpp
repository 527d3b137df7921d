/*
 * Records which drive a scan record describes, then later tests whether an open disk handle still
 * leads to that drive. The identity is a trimmed copy of the record's texts and size; the test
 * reads the descriptor and sector count live from the handle and compares them with that copy. A
 * text missing on either side skips its check, but a known size must be confirmed by the disk.
 * Acceptance needs a match on serial number or size.
 */
#include "engine/driveidentity.h"

#include "engine/atasmart.h"
#include "engine/diskhelpers.h"
#include "platform/winioctl.h"

#include <cmath>
#include <vector>

DriveIdentity driveIdentityOf(const DriveSmartInfo &record)
{
    DriveIdentity id;
    id.number = record.PhysicalDriveId;
    id.model = record.Model.trimmed();
    id.serial = record.SerialNumber.trimmed();
    id.serialReverse = record.SerialNumberReverse.trimmed();
    id.sizeMb = record.DiskSizeMb;
    return id;
}

namespace {

bool sameText(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

bool driveStillIs(HANDLE disk, const DriveIdentity &identity, QString *why)
{
    auto refuse = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    std::vector<BYTE> buffer;
    DWORD returned = 0;
    if (!queryDeviceDescriptor(disk, buffer, &returned))
        return refuse(QStringLiteral("the drive does not describe itself (error %1)").arg(GetLastError()));
    auto text = [&](size_t field) {
        return descriptorText(buffer, returned, descriptorField(buffer, field)).trimmed();
    };
    const QString serial = text(offsetof(STORAGE_DEVICE_DESCRIPTOR, SerialNumberOffset));
    const QString product = text(offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductIdOffset));
    // The length test comes first because a short descriptor may end before BusType; such a drive
    // counts as not USB.
    const bool usb = returned >= offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType) + sizeof(STORAGE_BUS_TYPE)
                     && descriptorField(buffer, offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType)) == BusTypeUsb;

    bool compared = false;
    if (!serial.isEmpty() && !identity.serial.isEmpty()) {
        // Either byte order is accepted: a serial kept as "ABCD" with reverse "BADC" matches a
        // descriptor giving either one.
        if (!sameText(serial, identity.serial) && !sameText(serial, identity.serialReverse))
            return refuse(QStringLiteral("serial number %1, not %2").arg(serial, identity.serial));
        compared = true;
    }
    // A USB bridge names its own product; elsewhere the descriptor carries
    // the drive's model, cut to the field the bus gives it.
    if (!usb && !product.isEmpty() && !identity.model.isEmpty()
        && !identity.model.startsWith(product, Qt::CaseInsensitive))
        return refuse(QStringLiteral("model %1, not %2").arg(product, identity.model));
    if (identity.sizeMb > 0.0) {
        const ULONGLONG sectors = getDiskSectorCount(disk);
        if (sectors == 0)
            return refuse(QStringLiteral("the drive does not tell its size"));
        // The scan stored sectors / 2048 MiB from this same geometry: any
        // difference is at least one sector.
        const ULONGLONG confirmed = ULONGLONG(std::llround(identity.sizeMb * 2048.0));
        if (sectors != confirmed)
            return refuse(QStringLiteral("size %1 sectors, not %2").arg(sectors).arg(confirmed));
        compared = true;
    }
    // A matching model alone ends up here, because the product check never sets compared.
    if (!compared)
        return refuse(QStringLiteral("neither serial number nor size can be compared"));
    return true;
}
