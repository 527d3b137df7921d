#pragma once
// The remaining life of the maker's own drives: host writes against the
// rated endurance of the drive's tier and capacity.
#include <QString>

struct SSDInfo;

namespace lifetime {

enum class Tier {
    None,        // no tier the table knows
    Sata,        // "SATA/600"
    Nvme13,      // "PCIe 3.0 x4" with "NVM Express 1.3"
    Nvme14,      // "PCIe 3.0 x4" with "NVM Express 1.4"
    Nvme3Other,  // "PCIe 3.0 x4" with another NVMe revision
    Pcie4,       // "PCIe 4.0 x4"
};

// The tier a drive's interface and standard texts name.
Tier tierOf(const QString &interfaceText, const QString &standardText);

// Rated endurance in terabytes written for a capacity in GiB; 0 when the
// tier (or, for SATA, the language) has no value for that capacity.
double ratedEndurance(Tier tier, double capacityGiB, int language);

// The tier text of the life log line, with the endurance filled in.
QString tierText(Tier tier, double endurance);

struct Result {
    int life = 0;          // percent, not clamped; 0 when not computed
    QString logText;       // the "calc of life" log line, empty when not reached
    bool computed = false; // a ratio was taken
    double ratio = 0.0;
};

// Life of one drive: info is its display record, diskSizeMb the record's
// size. Drives of other makers, unknown host writes and drives outside the
// table get 0, which the life gauge shows as "-%".
Result compute(const SSDInfo &info, double diskSizeMb, int language);

} // namespace lifetime
