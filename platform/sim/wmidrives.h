#pragma once
// The WMI rows that follow from the machine's drives and system facts, as
// JSON rows in the form machine.json gives them under "wmi", so that given
// and derived rows pass through the same conversion.
#include <QJsonObject>
#include <QVector>

namespace sim {
namespace wmi {

struct DerivedDisk {
    int number = -1;
    QJsonObject diskDrive;                // Win32_DiskDrive
    QJsonObject usbDevice;                // the USB device that carries a USB disk, when its ids are known
    QJsonObject failurePredictData;       // empty when the disk has none
    QJsonObject failurePredictThresholds; // empty when the disk has none
};

// One entry per drive that has a drive number and is not hidden from WMI
// ("wmi": false), in the order of "drives".
QVector<DerivedDisk> deriveDisks(const QJsonObject &machineRoot);

// The plug-and-play entity of a Win32_DiskDrive row.
QJsonObject diskEntityRow(const QJsonObject &diskDrive, const QJsonObject &system);
// A controller's device given inline: an entity with the defaults a
// present device has.
QJsonObject inlineEntityRow(const QJsonObject &device, const QJsonObject &system);
// Win32_BIOS, Win32_BaseBoard or Win32_ComputerSystemProduct from the
// system fact of the same content.
QJsonObject systemFactRow(const QString &className, const QJsonObject &fact,
                          const QJsonObject &system);

// The instance name WMI's storage driver classes use for a disk: its
// plug-and-play id in the driver's own spelling, with the instance suffix.
QString storageInstanceName(const QString &pnpDeviceId);

} // namespace wmi
} // namespace sim
