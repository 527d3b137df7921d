// Copies one simulated drive onto another through the storage layer in
// 64 KiB chunks (CreateFileW, ReadFile, WriteFile on "\\.\PhysicalDriveN",
// as the migration does) and prints the throughput beside dd copying the
// same image files with the same block size. The layer's cost per chunk
// should stay within 10% of dd's.
//
// Usage: bench_copy [MiB to copy, default 512] [rounds, default 3]
#include "platform/fileapi.h"
#include "platform/sim/machine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

// Must equal dd's bs=64K below, since both copies are given the same chunk count.
const int kChunk = 64 * 1024;

// Opens simulated drive n for reading and writing. A failure comes back as INVALID_HANDLE_VALUE,
// which the caller has to check.
HANDLE openDrive(int n)
{
    const QString name = QStringLiteral("\\\\.\\PhysicalDrive%1").arg(n);
    return CreateFileW(reinterpret_cast<LPCWSTR>(name.utf16()), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

// Copies drive 0 onto drive 1 and returns the seconds spent in the loop alone; opening and closing
// the handles is not timed. Each call opens new handles, so each run starts at the beginning of
// both drives. A failure ends the program, so no partial run enters the results.
double layerCopy(quint64 chunks)
{
    HANDLE source = openDrive(0), target = openDrive(1);
    if (source == INVALID_HANDLE_VALUE || target == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open the drives (error %u)\n", unsigned(GetLastError()));
        std::exit(1);
    }
    QByteArray buffer(kChunk, '\0');
    DWORD n = 0;
    QElapsedTimer timer;
    timer.start();
    for (quint64 i = 0; i < chunks; ++i) {
        if (!ReadFile(source, buffer.data(), kChunk, &n, nullptr) ||
            !WriteFile(target, buffer.constData(), kChunk, &n, nullptr)) {
            std::fprintf(stderr, "chunk %llu failed (error %u)\n", static_cast<unsigned long long>(i),
                         unsigned(GetLastError()));
            std::exit(1);
        }
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    CloseHandle(source);
    CloseHandle(target);
    return seconds;
}

// Copies the image files directly and returns the seconds from before the process starts until it
// has ended.
double ddCopy(const QString &source, const QString &target, quint64 chunks)
{
    QProcess dd;
    QElapsedTimer timer;
    timer.start();
    // notrunc keeps dd from cutting the target image to zero length when it opens it, so the file
    // stays as long as the drive description says.
    dd.start(QStringLiteral("dd"), {QStringLiteral("if=") + source, QStringLiteral("of=") + target,
                                    QStringLiteral("bs=64K"), QStringLiteral("count=%1").arg(chunks),
                                    QStringLiteral("conv=notrunc"), QStringLiteral("status=none")});
    // -1 waits without a time limit, as a large copy can outlast the default of 30 seconds. A dd
    // that cannot be started also ends up here.
    if (!dd.waitForFinished(-1) || dd.exitCode() != 0) {
        std::fprintf(stderr, "dd failed: %s\n", dd.readAllStandardError().constData());
        std::exit(1);
    }
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Text that is not a number converts to 0, which is raised to 1 MiB below; the rounds are
    // raised to 1 in the same way.
    const quint64 mib = args.size() > 1 ? args[1].toULongLong() : 512;
    const int rounds = args.size() > 2 ? std::max(1, args[2].toInt()) : 3;
    const quint64 bytes = std::max<quint64>(mib, 1) << 20;
    // Whole MiB divide evenly into 16 chunks each, so nothing is left over: 512 MiB is 536870912
    // bytes, or 8192 chunks.
    const quint64 chunks = bytes / kChunk;

    QTemporaryDir dir;
    const QString source = dir.path() + QStringLiteral("/source.img");
    const QString target = dir.path() + QStringLiteral("/target.img");
    {
        // Data that is not zero, so that nothing in the path can skip it.
        QFile f(source);
        f.open(QIODevice::WriteOnly);
        // One 1 MiB block is refilled with 262144 new random words per pass, so memory use does
        // not grow with the size of the copy.
        QByteArray block(1 << 20, '\0');
        quint32 *words = reinterpret_cast<quint32 *>(block.data());
        for (quint64 m = 0; m < (bytes >> 20); ++m) {
            QRandomGenerator::global()->fillRange(words, block.size() / 4);
            f.write(block);
        }
        QFile t(target);
        t.open(QIODevice::WriteOnly);
        // Gives the target its full length without writing data. Both files close at the end of
        // this block, which flushes them before a drive is opened on them.
        t.resize(qint64(bytes));
    }
    // Numbers 0 and 1 are the ones layerCopy opens as source and target. Sizes are in 512-byte
    // sectors, so 512 MiB gives 1048576.
    const QJsonArray drives{
        QJsonObject{{"number", 0}, {"image", "source.img"}, {"sectors", double(bytes / 512)},
                    {"model", "Bench Source"}, {"serial", "B0"}, {"firmware", "1"}},
        QJsonObject{{"number", 1}, {"image", "target.img"}, {"sectors", double(bytes / 512)},
                    {"model", "Bench Target"}, {"serial", "B1"}, {"firmware", "1"}},
    };
    QFile json(dir.path() + QStringLiteral("/machine.json"));
    json.open(QIODevice::WriteOnly);
    json.write(QJsonDocument(QJsonObject{{"format", 1}, {"drives", drives}}).toJson());
    // Closed here so that the whole description is in the file before the first drive is opened.
    json.close();
    qputenv("PELORIN_MACHINE", QFile::encodeName(dir.path()));

    // Both copies read and write the page cache; one run of each first so
    // that neither pays for the first touch of the files.
    layerCopy(chunks);
    ddCopy(source, target, chunks);
    // Starts above any real time, so the first round replaces it. The fastest round is kept
    // because it is the one least disturbed by other load.
    double bestLayer = 1e30, bestDd = 1e30;
    for (int r = 0; r < rounds; ++r) {
        bestLayer = std::min(bestLayer, layerCopy(chunks));
        bestDd = std::min(bestDd, ddCopy(source, target, chunks));
    }
    QFile a(source), b(target);
    a.open(QIODevice::ReadOnly);
    b.open(QIODevice::ReadOnly);
    const bool same = a.readAll() == b.readAll();

    const double mb = double(bytes) / (1 << 20);
    std::printf("copy of %.0f MiB in 64 KiB chunks (%llu chunks), best of %d rounds\n", mb,
                static_cast<unsigned long long>(chunks), rounds);
    // For 512 MiB in 0.5 s this prints 1024.0 MiB/s and 61.04 us per chunk.
    std::printf("  layer: %8.1f MiB/s  %7.2f us per chunk\n", mb / bestLayer, bestLayer * 1e6 / double(chunks));
    std::printf("  dd:    %8.1f MiB/s  %7.2f us per chunk\n", mb / bestDd, bestDd * 1e6 / double(chunks));
    // A ratio of times, so lower is better for the layer: 0.55 s against dd's 0.50 s gives 110%.
    std::printf("  layer cost per chunk: %.1f%% of dd's (target: at most 110%%)\n", 100.0 * bestLayer / bestDd);
    std::printf("  target equals source: %s\n", same ? "yes" : "NO");
    return same ? 0 : 1;
}
