// The migration's copy loop and the erase loop through the storage layer,
// driven by the workers with their progress callbacks, beside dd moving the
// same image files at bs=64K and bs=1M; then the resident memory at each
// quarter of a 4 GiB copy between thin, sparse drives (no disk space used).
// The loops should reach at least 0.9x dd's bs=64K rate, and the erase of a
// thin drive at least the rate of the erase of a full one.
//
// Usage: bench_diskops [MiB per drive, default 512] [rounds, default 3]
//                      [GiB of the memory run, default 4]
// The loop's time runs from the worker's first report (just before the loop,
// speed estimate included) to its end report; the debug trace is switched
// off, as in a release run without a debugger.
#include "diskops/dataeraseworker.h"
#include "diskops/datamigrworker.h"
#include "diskops/jobstate.h"
#include "tests/support/confirmeddrive.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Job {
    double loopSeconds = 0;
    int result = 1;
    int reports = 0;
};

// Runs one worker on a thread of its own; progress(value) runs on it.
template <typename Worker, typename Start>
Job runWorker(Start start, std::function<void(int)> progress = {})
{
    Job job;
    QElapsedTimer timer;
    bool started = false;
    QThread *thread = QThread::create([&] {
        Worker worker;
        QObject::connect(&worker, &Worker::workProgress, [&](qlonglong, qlonglong, int value) {
            if (!started) {
                started = true;
                timer.start();
            }
            ++job.reports;
            if (progress)
                progress(value);
        });
        QObject::connect(&worker, &Worker::workResult, [&](int code) {
            job.loopSeconds = started ? timer.nsecsElapsed() / 1e9 : 0;
            job.result = code;
        });
        start(worker);
    });
    thread->start();
    thread->wait();
    delete thread;
    return job;
}

double dd(const QStringList &args)
{
    QProcess p;
    QElapsedTimer timer;
    timer.start();
    p.start(QStringLiteral("dd"), args + QStringList{QStringLiteral("conv=notrunc"), QStringLiteral("status=none")});
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "dd failed: %s\n", p.readAllStandardError().constData());
        std::exit(1);
    }
    return timer.nsecsElapsed() / 1e9;
}

QJsonObject drive(int number, const QString &image, quint64 bytes, bool thin)
{
    return QJsonObject{{"number", number}, {"image", image}, {"sectors", double(bytes / 512)},
                       {"thin", thin}, {"model", QStringLiteral("Bench %1").arg(number)},
                       {"serial", QStringLiteral("B%1").arg(number)}, {"firmware", "1"}};
}

void useMachine(const QString &folder, const QJsonArray &drives)
{
    QFile json(folder + QStringLiteral("/machine.json"));
    json.open(QIODevice::WriteOnly | QIODevice::Truncate);
    json.write(QJsonDocument(QJsonObject{{"format", 1}, {"drives", drives}}).toJson());
    json.close();
    qputenv("PELORIN_MACHINE", QFile::encodeName(folder));
}

long residentKiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

qint64 allocatedBytes(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? qint64(info.st_blocks) * 512 : -1;
}

// An MBR disk full of data that is not zero, so that nothing on the path
// can skip it; the migration needs only the boot signature.
void writeSource(const QString &path, quint64 bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray block(1 << 20, '\0');
    quint32 *words = reinterpret_cast<quint32 *>(block.data());
    for (quint64 m = 0; m < (bytes >> 20); ++m) {
        QRandomGenerator::global()->fillRange(words, block.size() / 4);
        if (m == 0) {
            std::fill(block.begin() + 446, block.begin() + 510, '\0');
            block[510] = 0x55;
            block[511] = char(0xAA);
        }
        f.write(block);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    const QStringList args = app.arguments();
    const quint64 mib = std::max<quint64>(args.size() > 1 ? args[1].toULongLong() : 512, 16);
    const int rounds = args.size() > 2 ? std::max(1, args[2].toInt()) : 3;
    const quint64 memoryGiB = std::max<quint64>(args.size() > 3 ? args[3].toULongLong() : 4, 1);
    const quint64 bytes = mib << 20;
    DataMigrWorker::setSettleMsForTests(0);
    DataEraseWorker::setSettleMsForTests(0);

    QTemporaryDir dir;
    const QString folder = dir.path();
    const QString source = folder + QStringLiteral("/source.img"), target = folder + QStringLiteral("/target.img");
    writeSource(source, bytes);
    {
        QFile t(target);
        t.open(QIODevice::WriteOnly);
        t.resize(qint64(bytes));
    }
    // Neither drive is thin: dd and the loops both write every byte. The
    // thin erases run on the same target marked thin: over the data a copy
    // left, still in the page cache and then written to the disk (every
    // chunk becomes a hole; the file system frees, and where it is mounted
    // so, discards the blocks), then over the holes that erase left
    // (nothing to do but to know it).
    const QJsonArray full{drive(0, "source.img", bytes, false), drive(1, "target.img", bytes, false)};
    const QJsonArray thin{drive(0, "source.img", bytes, false), drive(1, "target.img", bytes, true)};
    useMachine(folder, full);

    auto migrate = [] {
        g_migrState.store(JOB_STARTED);
        return runWorker<DataMigrWorker>([](DataMigrWorker &w) { w.startDataMigrWork(pelorintest::confirmedDrive(0), pelorintest::confirmedDrive(1)); });
    };
    auto erase = [] {
        g_eraseState.store(JOB_STARTED);
        return runWorker<DataEraseWorker>([](DataEraseWorker &w) { w.startDataEraseWork(pelorintest::confirmedDrive(1)); });
    };
    const QString count64 = QStringLiteral("count=%1").arg(bytes / 65536);
    const QString count1m = QStringLiteral("count=%1").arg(bytes >> 20);
    auto ddCopy = [&](bool big) {
        return dd({"if=" + source, "of=" + target, big ? "bs=1M" : "bs=64K", big ? count1m : count64});
    };
    auto ddZero = [&](bool big) {
        return dd({"if=/dev/zero", "of=" + target, big ? "bs=1M" : "bs=64K", big ? count1m : count64});
    };

    // One of each first, so that none pays for the first touch of the files.
    migrate();
    erase();
    ddCopy(false);
    ddZero(false);
    double copyLoop = 1e30, copy64 = 1e30, copy1m = 1e30, eraseLoop = 1e30, zero64 = 1e30, zero1m = 1e30;
    double thinOverCache = 1e30, thinOverDisk = 1e30, thinOverHoles = 1e30;
    qint64 thinBlocks = 0;
    int copyReports = 0, eraseReports = 0;
    for (int r = 0; r < rounds; ++r) {
        const Job m = migrate();
        if (m.result != 0) {
            std::fprintf(stderr, "migration failed: %d\n", m.result);
            return 1;
        }
        copyLoop = std::min(copyLoop, m.loopSeconds);
        copyReports = m.reports;
        copy64 = std::min(copy64, ddCopy(false));
        copy1m = std::min(copy1m, ddCopy(true));
        const Job e = erase();
        if (e.result != 100) {
            std::fprintf(stderr, "erase failed: %d\n", e.result);
            return 1;
        }
        eraseLoop = std::min(eraseLoop, e.loopSeconds);
        eraseReports = e.reports;
        zero64 = std::min(zero64, ddZero(false));
        zero1m = std::min(zero1m, ddZero(true));

        ddCopy(true);
        useMachine(folder, thin);
        const Job overCache = erase();
        dd({"if=" + source, "of=" + target, "bs=1M", count1m, "conv=fsync"});
        const Job overDisk = erase(), overHoles = erase();
        useMachine(folder, full);
        if (overCache.result != 100 || overDisk.result != 100 || overHoles.result != 100) {
            std::fprintf(stderr, "thin erase failed: %d, %d, %d\n", overCache.result, overDisk.result,
                         overHoles.result);
            return 1;
        }
        thinOverCache = std::min(thinOverCache, overCache.loopSeconds);
        thinOverDisk = std::min(thinOverDisk, overDisk.loopSeconds);
        thinOverHoles = std::min(thinOverHoles, overHoles.loopSeconds);
        thinBlocks = std::max(thinBlocks, allocatedBytes(target));
        ddCopy(true);
    }
    const double mb = double(bytes) / (1 << 20);
    std::printf("%.0f MiB per drive, best of %d rounds, MiB/s\n", mb, rounds);
    std::printf("           loop   dd bs=64K   dd bs=1M   loop/dd64K   reports\n");
    std::printf("  copy  %7.1f    %7.1f    %7.1f      %5.2f      %6d\n", mb / copyLoop, mb / copy64, mb / copy1m,
                copy64 / copyLoop, copyReports);
    std::printf("  erase %7.1f    %7.1f    %7.1f      %5.2f      %6d\n", mb / eraseLoop, mb / zero64, mb / zero1m,
                zero64 / eraseLoop, eraseReports);
    std::printf("  (target: loop/dd64K at least 0.90; the loops include their speed estimate)\n");
    const double fullErase = mb / eraseLoop;
    std::printf("  erase of a thin drive, MiB/s (target: at least the full drive's %.1f)\n", fullErase);
    std::printf("    over a copy's data, in the page cache  %7.1f   %5.2fx the full drive\n", mb / thinOverCache,
                mb / thinOverCache / fullErase);
    std::printf("    over a copy's data, on the disk        %7.1f   %5.2fx the full drive\n", mb / thinOverDisk,
                mb / thinOverDisk / fullErase);
    std::printf("    over its own holes                     %7.1f   %5.2fx the full drive\n", mb / thinOverHoles,
                mb / thinOverHoles / fullErase);
    std::printf("    image left holding %lld KiB\n", static_cast<long long>(thinBlocks / 1024));
    QFile::remove(source);
    QFile::remove(target);

    // Memory over a large copy between thin, sparse drives.
    const quint64 big = memoryGiB << 30;
    const QString bigSource = folder + QStringLiteral("/big-source.img"), bigTarget = folder + QStringLiteral("/big-target.img");
    for (const QString &path : {bigSource, bigTarget}) {
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.resize(qint64(big));
    }
    {
        QFile f(bigSource);
        f.open(QIODevice::ReadWrite);
        QByteArray mbr(512, '\0');
        mbr[510] = 0x55;
        mbr[511] = char(0xAA);
        f.write(mbr);
    }
    useMachine(folder, QJsonArray{drive(0, "big-source.img", big, true), drive(1, "big-target.img", big, true)});
    long rss[5] = {residentKiB(), -1, -1, -1, -1};
    g_migrState.store(JOB_STARTED);
    QElapsedTimer wall;
    wall.start();
    const Job m = runWorker<DataMigrWorker>([](DataMigrWorker &w) { w.startDataMigrWork(pelorintest::confirmedDrive(0), pelorintest::confirmedDrive(1)); },
                                            [&](int value) {
                                                for (int q = 1; q <= 4; ++q)
                                                    if (value >= q * 25 && rss[q] < 0)
                                                        rss[q] = residentKiB();
                                            });
    std::printf("\nresident memory over a %llu GiB copy (thin, sparse drives; result %d, %.1f s, %d reports)\n",
                static_cast<unsigned long long>(memoryGiB), m.result, wall.elapsed() / 1000.0, m.reports);
    std::printf("  start %ld KiB, 25%% %ld KiB, 50%% %ld KiB, 75%% %ld KiB, 100%% %ld KiB\n", rss[0], rss[1], rss[2],
                rss[3], rss[4]);
    return 0;
}
