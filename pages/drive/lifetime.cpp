/*
 * Estimates a drive's remaining life in percent from its host writes and a table of rated
 * endurance. compute turns the size into GiB, lets tierOf pick a tier from the interface and
 * standard texts, and looks up the rating for tier and capacity with ratedEndurance. Without a
 * rating or a usable write count, the result keeps life 0 and computed false. Nothing is stored
 * between calls, so a caller must compute again when the drive or the language changes.
 */
#include "pages/drive/lifetime.h"

#include "app/log.h"
#include "pages/drive/parentwidget.h"

namespace lifetime {
namespace {

struct EnduranceRow {
    double lower;
    double upper;
    double sataChinese;  // SATA, language 1
    double sataEnglish;  // SATA, language 0
    double nvme13;
    double nvme14;
    double pcie4;
};

// Each window is 1 GiB either side of the decimal capacity, in GiB (the
// 1,500 GB row is the exception); both bounds belong to the window.
const EnduranceRow kRows[] = {
    {54.88, 56.88, 30, 35, 0, 0, 0},           // 60 GB
    {58.60, 60.60, 30, 35, 0, 0, 0},           // 64 GB
    {110.76, 112.76, 60, 70, 60, 75, 0},       // 120 GB
    {118.21, 120.21, 60, 70, 60, 75, 0},       // 128 GB
    {222.52, 224.52, 120, 140, 120, 150, 0},   // 240 GB
    {231.83, 233.83, 120, 140, 120, 150, 0},   // 250 GB
    {237.42, 239.42, 120, 140, 120, 150, 0},   // 256 GB
    {446.03, 448.03, 240, 280, 240, 300, 320}, // 480 GB
    {464.66, 466.66, 240, 280, 240, 300, 320}, // 500 GB
    {475.84, 477.84, 240, 280, 240, 300, 320}, // 512 GB
    {669.55, 671.55, 360, 420, 0, 0, 0},       // 720 GB
    {893.07, 895.07, 500, 560, 500, 600, 640}, // 960 GB
    {930.32, 932.32, 500, 560, 500, 0, 640},   // 1,000 GB
    {952.67, 954.67, 500, 560, 500, 600, 0},   // 1,024 GB
    {1395, 1397, 750, 840, 0, 0, 0},           // 1,500 GB
    {1861.65, 1863.65, 1000, 1120, 1000, 0, 1280}, // 2,000 GB
    {1906.35, 1908.35, 1000, 1120, 1000, 1200, 0}, // 2,048 GB
    {3724.29, 3726.29, 0, 0, 0, 0, 3000},      // 4,000 GB
};

} // namespace

Tier tierOf(const QString &interfaceText, const QString &standardText)
{
    // The text holds "current | max" transfer modes and either half can match: "SATA/300 |
    // SATA/600" is Tier::Sata. The order of the tests matters too, since "PCIe 3.0 x4 | PCIe 4.0
    // x4" is settled by the 3.0 branch and never reaches Tier::Pcie4.
    if (interfaceText.contains(QLatin1String("SATA/600")))
        return Tier::Sata;
    if (interfaceText.contains(QLatin1String("PCIe 3.0 x4"))) {
        if (standardText.contains(QLatin1String("NVM Express 1.3")))
            return Tier::Nvme13;
        if (standardText.contains(QLatin1String("NVM Express 1.4")))
            return Tier::Nvme14;
        return Tier::Nvme3Other;
    }
    if (interfaceText.contains(QLatin1String("PCIe 4.0 x4")))
        return Tier::Pcie4;
    return Tier::None;
}

double ratedEndurance(Tier tier, double capacityGiB, int language)
{
    // The windows do not overlap, so at most one row fits and row order does not affect the
    // result. A new row has to keep that, because the first match returns. Capacities between two
    // windows fall through to 0.
    for (const EnduranceRow &row : kRows) {
        if (capacityGiB < row.lower || capacityGiB > row.upper)
            continue;
        switch (tier) {
        case Tier::Sata:
            // The SATA rating depends on the language: at 465.76 GiB it is 240 for language 1 and
            // 280 for language 0, so the same writes give a different life after a language
            // change.
            if (language == 1)
                return row.sataChinese;
            if (language == 0)
                return row.sataEnglish;
            return 0;
        case Tier::Nvme13: return row.nvme13;
        case Tier::Nvme14: return row.nvme14;
        case Tier::Pcie4: return row.pcie4;
        case Tier::None:
        case Tier::Nvme3Other: return 0;
        }
    }
    return 0;
}

QString tierText(Tier tier, double endurance)
{
    const QString tb = QString::number(endurance, 'f', 2);
    switch (tier) {
    case Tier::Sata: return QStringLiteral("SATA/600|dTBW=%1").arg(tb);
    case Tier::Nvme13: return QStringLiteral("PCIe 3.0x4|NVM Epress 1.3|dTBW=%1").arg(tb);
    case Tier::Nvme14: return QStringLiteral("PCIe 3.0x4|NVM Epress 1.4|dTBW=%1").arg(tb);
    case Tier::Pcie4: return QStringLiteral("PCIe 4.0x4|dTBW=%1").arg(tb);
    case Tier::Nvme3Other: return QString();
    case Tier::None: return QStringLiteral("None");
    }
    return QString();
}

Result compute(const SSDInfo &info, double diskSizeMb, int language)
{
    Result result;
    // For example, 476940 MB is about 465.76 GiB, which lies in the 464.66 to 466.66 window.
    const double capacityGiB = diskSizeMb * (1.0 / 1024.0);
    const Tier tier = tierOf(info.interface, info.standard);
    const double endurance = ratedEndurance(tier, capacityGiB, language);

    // "-1" parses as a number and is logged as -1, while text that is no number is logged as 0.
    // Neither gets as far as the ratio.
    bool isNumber = false;
    const qlonglong parsed = info.hostWrites.toLongLong(&isNumber, 10);
    const qlonglong written = isNumber ? parsed : 0;
    // Filled in before the early return, so a drive without a rating still yields a log line.
    result.logText = QStringLiteral("calc of life %1|transferMode %2")
                         .arg(written)
                         .arg(tierText(tier, endurance));

    // Unknown host writes ("-1", or nothing a number) say nothing about
    // wear: the gauge shows an unknown life rather than a new drive.
    if (endurance == 0 || !isAllDigits(info.hostWrites))
        return result;

    result.computed = true;
    // Host writes are in GB and the rating in TB, hence the 1024. With a rating of 240, 61440 GB
    // written gives 61440 / 245760 = 0.25 and a life of 75; 307200 GB gives 1.25 and a life of
    // -25. The cast drops the fraction, so 0.5 percent left becomes 0.
    result.ratio = double(written) / (endurance * 1024.0);
    result.life = int((1.0 - result.ratio) * 100.0);
    return result;
}

} // namespace lifetime
