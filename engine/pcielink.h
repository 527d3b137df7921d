#pragma once
// The PCI Express link of an NVMe drive's controller: which controller the
// drive hangs on (WMI), its maximum and current link speed and width
// (device installation properties), and the text the drive record shows.
#include "platform/wmi.h"

#include <QString>

struct PcieLinkInfo {
    DWORD MaxLinkSpeed = 0;     // PCIe generation; 0 unknown
    DWORD MaxLinkWidth = 0;     // lanes; 0 unknown
    DWORD CurrentLinkSpeed = 0;
    DWORD CurrentLinkWidth = 0;
};

// The link of physical drive N's controller; all zeros when the
// controller or its properties cannot be found. Sets up COM on the calling
// thread for its own calls when the thread has not done so.
PcieLinkInfo getPcieLinkInfo(int physicalDriveId, bool waitForConnection);

// "PCIe 3.0 x4" for speeds 1 to 5 and widths 1, 2, 4, 8, 12, 16, 32;
// "----" for anything else.
QString formatPcieLink(DWORD linkSpeed, DWORD linkWidth);

// The steps of getPcieLinkInfo.
// The device instance id of the SCSI controller drive N is associated
// with (for an NVMe drive, its NVMe controller); empty when not found.
QString getPcieControllerId(int physicalDriveId, bool waitForConnection);
// One WQL query; the last non-empty "DeviceID" of the objects it yields.
QString wmiQueryDeviceId(IWbemServices *services, const QString &query);
// The link properties of the present SCSI adapter with that instance id.
PcieLinkInfo getPcieLinkProperties(const QString &controllerId);

// A text as a WQL string literal between double quotes needs it: every
// backslash and double quote preceded by a backslash.
QString wqlQuoted(const QString &text);
