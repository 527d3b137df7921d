// Time of one full drive scan (CAtaSmart::Init with WMI, as the first scan
// runs it with the default settings) over the demo machine and over a
// machine with 32 SATA drives, each holding one volume where letters last.
//
// Prints the fastest, the median and the slowest of several runs in
// milliseconds, and the number of drives each scan listed.
//
// A scan writes about a thousand log records over 32 drives, each opened,
// written and closed. The 32-drive scan runs twice: with the temporary
// folder (and so the log) on disk, as a user's machine has it, and in
// memory, to tell the log's share from the scan's own. With the log on
// disk it is meant to stay under 100 ms; the last line sets the two
// medians side by side.
#include "engine/atasmart.h"
#include "platform/sim/blockbuilder.h"
#include "platform/sim/machine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/vfs.h>

namespace {

const int kRuns = 7;
const int kDriveCount = 32;

QString hex(const QByteArray &bytes) { return QString::fromLatin1(bytes.toHex()); }

QJsonObject manyDrivesMachine()
{
    QJsonArray drives;
    QJsonArray volumes;
    const quint64 sectors = 1000215216ULL;
    const QByteArray smart = sim::SmartData()
                                 .attribute(0x01, 100, 100, 0)
                                 .attribute(0x09, 99, 99, 4321)
                                 .attribute(0x0C, 99, 99, 321)
                                 .attribute(0xC2, 67, 50, 33)
                                 .attribute(0xF1, 100, 100, 12345)
                                 .bytes();
    const QByteArray thresholds = sim::SmartThresholds().threshold(0x01, 6).threshold(0x09, 0).bytes();
    for (int n = 0; n < kDriveCount; ++n) {
        drives.append(QJsonObject{
            {"number", n},
            {"sectors", double(sectors)},
            {"bus", "sata"},
            {"scsi", QJsonObject{{"port", n / 8}, {"path", 0}, {"target", n % 8}, {"lun", 0}}},
            {"model", QStringLiteral("Bench SSD %1 512GB").arg(n)},
            {"serial", QStringLiteral("BENCH%1").arg(n, 6, 10, QLatin1Char('0'))},
            {"firmware", "B1.0"},
            {"smartData", hex(smart)},
            {"smartThresholds", hex(thresholds)},
        });
        if (n < 24) {
            volumes.append(QJsonObject{
                {"letter", QString(QChar('C' + n))},
                {"fileSystem", "NTFS"},
                {"totalBytes", double(400000000000ULL)},
                {"freeBytes", double(150000000000ULL)},
                {"extents", QJsonArray{QJsonObject{{"disk", n}, {"offset", 1048576}, {"length", double(400000000000ULL)}}}},
            });
        }
    }
    return QJsonObject{
        {"format", 1},
        {"system", QJsonObject{{"acp", 1252},
                               {"systemDirectory", "C:\\Windows\\system32"},
                               {"windowsDirectory", "C:\\Windows"},
                               {"version", QJsonObject{{"major", 10}, {"minor", 0}, {"build", 19045}, {"platform", 2}}}}},
        {"registry", QJsonObject()},
        {"drives", drives},
        {"volumes", volumes},
    };
}

void useMachineFolder(const QString &folder)
{
    if (folder.isEmpty())
        qunsetenv("PELORIN_MACHINE");
    else
        qputenv("PELORIN_MACHINE", QFile::encodeName(folder));
    sim::Machine::resetForTests();
}

void configureLikeMainWindow(CAtaSmart &ata)
{
    ata.FlagUsbSat = ata.FlagUsbIoData = ata.FlagUsbSunplus = ata.FlagUsbLogitec = 1;
    ata.FlagUsbProlific = ata.FlagUsbJMicron = ata.FlagUsbCypress = ata.FlagUsbASM1352R = 1;
    ata.FlagUsbNVMeJMicron = ata.FlagUsbNVMeASMedia = ata.FlagUsbNVMeRealtek = 1;
    ata.FlagUsbMemory = 0;
    ata.FlagMegaRAID = 1;
    ata.CsmiType = 1;
}

// True when the folder lives on a file system kept in memory.
bool inMemory(const QString &folder)
{
    struct statfs fs;
    const long tmpfsMagic = 0x01021994;
    const long ramfsMagic = 0x858458f6;
    return ::statfs(QFile::encodeName(folder).constData(), &fs) == 0
           && (long(fs.f_type) == tmpfsMagic || long(fs.f_type) == ramfsMagic);
}

double timeScans(const char *name)
{
    CAtaSmart ata;
    configureLikeMainWindow(ata);
    ata.Init(true, false, false, true, false); // warm-up: unpacks and caches the machine
    std::vector<double> ms;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        ata.Init(true, false, false, true, false);
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-32s drives=%2d  min %8.2f ms  median %8.2f ms  max %8.2f ms\n", name, int(ata.vars.size()),
                ms.front(), ms[ms.size() / 2], ms.back());
    return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    // The log on disk: the system's temporary folder unless that is kept in
    // memory, then the working folder.
    QString diskBase = QDir::tempPath();
    if (inMemory(diskBase))
        diskBase = QDir::currentPath();
    QTemporaryDir temp(diskBase + QStringLiteral("/bench-scan-XXXXXX"));
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    QCoreApplication app(argc, argv);

    useMachineFolder(QString());
    timeScans("Init, demo machine");

    const QString folder = temp.path() + QStringLiteral("/many");
    QDir().mkpath(folder);
    QSaveFile out(folder + QStringLiteral("/machine.json"));
    out.open(QIODevice::WriteOnly);
    out.write(QJsonDocument(manyDrivesMachine()).toJson());
    out.commit();
    useMachineFolder(folder);
    const bool diskIsMemory = inMemory(temp.path());
    const double onDisk = timeScans(diskIsMemory ? "Init, 32 drives, log (in memory!)" : "Init, 32 drives, log on disk");

    QTemporaryDir ram(QStringLiteral("/dev/shm/bench-scan-XXXXXX"));
    if (ram.isValid()) {
        qputenv("TMPDIR", QFile::encodeName(ram.path()));
        const double inRam = timeScans("Init, 32 drives, log in RAM");
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        std::printf("32-drive scan, median: log on disk %.2f ms, log in RAM %.2f ms%s\n", onDisk, inRam,
                    diskIsMemory ? " (no disk-backed temporary folder found)" : "");
    }
    return 0;
}
