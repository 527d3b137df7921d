/*
 * Copies one raw disk onto another or overwrites a disk with zeros, chunk by chunk, and reports
 * progress on the way. Both loops begin with a speed estimate that times transfers at sample
 * positions, and turn its milliseconds per chunk into the remaining time. The samples already
 * write: the copy's put source data at the same offsets of the target, the erase's put zeros.
 * Transfers use the handle's own file pointer, so nothing else may move it while a loop runs.
 * Cancelling is checked between chunks, not during the estimate.
 */
#include "diskops/sectorloops.h"

#include "app/log.h"
#include "platform/fileapi.h"
#include "platform/winioctl.h"

#include <QLoggingCategory>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

std::atomic<LoopClock> g_clockForTests{nullptr};

// A millisecond tick is too coarse: eight 64 KiB chunks on a fast drive
// take well under a millisecond.
qint64 nowNs()
{
    // One load into a local, so a clock removed between the test and the call cannot lead to a
    // null call.
    if (const LoopClock clock = g_clockForTests.load())
        return clock();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString msText(double ms)
{
    return QString::number(ms, 'g', 6);
}

// The erase loop traces every chunk; with the debug output switched off
// nothing is formatted at all.
bool chunkTraceOn()
{
    return QLoggingCategory::defaultCategory()->isDebugEnabled();
}

// The sample positions that hold a whole run of sampled chunks inside
// [begin, end) of the disk, each rounded down to a whole drive sector.
int samplesInside(quint64 totalSectors, quint64 begin, quint64 end, int chunkSectors,
                  quint32 alignSectors, qint64 *positions, int *chunksAt)
{
    calcSamplePositions(totalSectors, SPEED_SAMPLES, positions);
    int inside = 0;
    for (int i = 0; i < SPEED_SAMPLES; ++i) {
        qint64 p = positions[i];
        if (alignSectors > 1 && p > 0)
            p -= p % qint64(alignSectors);
        chunksAt[i] = 0;
        // The sign is tested before the casts, since a negative position would become a huge
        // unsigned one. A skipped position keeps a chunk count of 0, which is what the callers
        // test.
        if (p < 0 || quint64(p) < begin || quint64(p) >= end)
            continue;
        // Whole chunks only: 300 sectors of room at 128 a chunk give 2, and a longer run is capped
        // at 8.
        const quint64 room = (end - quint64(p)) / quint64(chunkSectors);
        chunksAt[i] = int(qMin<quint64>(room, SPEED_SAMPLE_CHUNKS));
        positions[i] = p;
        if (chunksAt[i] > 0)
            ++inside;
    }
    return inside;
}

// Milliseconds a chunk takes, for the remaining-time estimate; 0 without an
// estimate.
qint64 remainingSeconds(quint64 chunksLeft, float average)
{
    // Written as a negation so that 0, NO_SPEED_ESTIMATE and NaN all end here. Otherwise 16000
    // chunks at 0.5 ms give 8 seconds.
    if (!(average > 0))
        return 0;
    return qint64(double(chunksLeft) * double(average) / 1000.0);
}

// Reports in milliseconds from a finer clock: each delta is the whole
// milliseconds since the loop began minus those already reported, so the
// receiver's sum is the loop's time, not a sum of truncations.
struct ReportClock {
    qint64 startNs = nowNs();
    qint64 reportedMs = 0;
    qint64 delta()
    {
        // Reports 0.6, 1.2 and 2.1 ms after the start give 0, 1 and 1; truncating each gap on its
        // own would give 0 in total.
        const qint64 elapsedMs = (nowNs() - startNs) / 1000000;
        const qint64 d = elapsedMs - reportedMs;
        reportedMs = elapsedMs;
        return d;
    }
};

// Stores both values before the call, so a callback that reads the variables finds this report's
// numbers. Either variable may be null; the callback is called unconditionally. Each report uses
// up the time gathered so far.
void report(ReportClock &clock, ReportVariable *deltaMs, ReportVariable *remainingSec,
            qint64 remaining, int code, ProgressCallback callback, void *context)
{
    const qint64 d = clock.delta();
    if (remainingSec)
        remainingSec->store(remaining);
    if (deltaMs)
        deltaMs->store(d);
    callback(d, remaining, code, context);
}

// Milliseconds per chunk of the samples taken, NO_SPEED_ESTIMATE without any.
float msPerChunk(qint64 sumNs, int chunks)
{
    // A 0 here would read as a failed transfer to both loops. With samples, 8 chunks in 4,000,000
    // ns give 0.5 ms.
    if (chunks == 0)
        return NO_SPEED_ESTIMATE;
    // A clock this fine never measures nothing; the floor keeps a measured
    // estimate from ever reading as a failure.
    return qMax(float(double(sumNs) / 1e6 / chunks), 1e-6f);
}

} // namespace

void calcSamplePositions(quint64 totalSectors, int count, qint64 *positions)
{
    const int n = count < 4 ? 4 : count;
    // s is a little under one slice and e about half of it. For 1,000,000 sectors in 12 slices s
    // is 83331 and e is 41668, so the positions run from 41663 to 958304. With 0 sectors s is -1
    // and every position is negative.
    const qint64 s = qint64((totalSectors / quint64(n)) | 1) - 2;
    const qint64 e = ((s / 2) & ~qint64(1)) + 4;
    for (int k = 1; k <= n; ++k)
        positions[k - 1] = qint64(k) * s - e;
}

void setLoopClockForTests(LoopClock clock)
{
    g_clockForTests.store(clock);
}

float calcspeedsec_ssd(HANDLE source, quint64 totalSectors, HANDLE target, int chunkSectors)
{
    const DWORD bytes = DWORD(chunkSectors) * SECTOR_BYTES;
    std::vector<char> buffer(bytes);
    qint64 positions[SPEED_SAMPLES];
    int chunksAt[SPEED_SAMPLES];
    // The disk's first and last chunk hold its partition tables (the
    // backup GPT at the end), which the copy writes last; a sample there on
    // a small disk would bring the source's table onto the target before
    // anything else.
    const quint64 chunk = quint64(chunkSectors);
    // The last chunk's length as movebyte_ssd cuts it: 104 for 1000 sectors, a full 128 for 1024,
    // so samples end by sector 896 in both cases.
    const quint64 tail = totalSectors % chunk ? totalSectors % chunk : chunk;
    // A disk of one chunk or less gets an end of 0, which avoids an unsigned wrap and leaves no
    // sample; the result is then NO_SPEED_ESTIMATE.
    samplesInside(totalSectors, chunk, totalSectors > tail ? totalSectors - tail : 0, chunkSectors, 1,
                  positions, chunksAt);
    qint64 sumNs = 0;
    int samples = 0, chunks = 0;
    float result = 0;
    bool failed = false;
    for (int i = 0; i < SPEED_SAMPLES && !failed; ++i) {
        if (chunksAt[i] == 0)
            continue;
        ++samples;
        const quint64 at = quint64(positions[i]) * SECTOR_BYTES;
        // One seek per sample is enough: each transfer moves its handle's pointer on, so the
        // chunks of a run follow one another.
        if (!seekTo(source, at) || !seekTo(target, at)) {
            devTrace(QStringLiteral("calcspeedsec_ssd"),
                     QStringLiteral("calcspeedsec_ssd read_sect err -%1").arg(GetLastError()));
            failed = true;
            break;
        }
        const qint64 t0 = nowNs();
        for (int c = 0; c < chunksAt[i]; ++c) {
            std::memset(buffer.data(), 0, bytes);
            DWORD error = 0;
            if (!readExact(source, buffer.data(), bytes, &error)) {
                devTrace(QStringLiteral("calcspeedsec_ssd"),
                         QStringLiteral("calcspeedsec_ssd read_sect err -%1").arg(error));
                failed = true;
                break;
            }
            if (!writeExact(target, buffer.data(), bytes, &error)) {
                devTrace(QStringLiteral("calcspeedsec_ssd"),
                         QStringLiteral("calcspeedsec_ssd write_sect err -1"));
                failed = true;
                break;
            }
        }
        if (failed)
            break;
        const qint64 dt = nowNs() - t0;
        sumNs += dt;
        chunks += chunksAt[i];
        devTrace(QStringLiteral("calcspeedsec_ssd"),
                 QStringLiteral("calcspeedsec_ssd time %1 - %2-%3 - %4 ms")
                     .arg(i)
                     .arg(positions[i])
                     .arg(samples * SPEED_SAMPLE_CHUNKS)
                     .arg(msText(dt / 1e6)));
    }
    if (!failed) {
        result = msPerChunk(sumNs, chunks);
        devTrace(QStringLiteral("calcspeedsec_ssd"),
                 QStringLiteral("calcspeedsec_ssd end %1").arg(msText(result)));
    }
    seekTo(source, 0);
    seekTo(target, 0);
    return result;
}

float calerasespeedsec_ssd(HANDLE device, quint64 totalSectors, int chunkSectors, quint32 alignSectors)
{
    const DWORD bytes = DWORD(chunkSectors) * SECTOR_BYTES;
    std::vector<char> buffer(bytes);
    qint64 positions[SPEED_SAMPLES];
    int chunksAt[SPEED_SAMPLES];
    // The whole disk may be sampled, first and last chunk included, because the erase puts zeros
    // there anyway.
    samplesInside(totalSectors, 0, totalSectors, chunkSectors, alignSectors, positions, chunksAt);
    qint64 sumNs = 0;
    int chunks = 0;
    float result = 0;
    bool failed = false;
    for (int i = 0; i < SPEED_SAMPLES && !failed; ++i) {
        if (chunksAt[i] == 0)
            continue;
        if (!seekTo(device, quint64(positions[i]) * SECTOR_BYTES)) {
            failed = true;
            break;
        }
        const qint64 t0 = nowNs();
        for (int c = 0; c < chunksAt[i]; ++c) {
            std::memset(buffer.data(), 0, bytes);
            DWORD error = 0;
            if (!writeExact(device, buffer.data(), bytes, &error)) {
                failed = true;
                break;
            }
        }
        if (failed)
            break;
        sumNs += nowNs() - t0;
        chunks += chunksAt[i];
    }
    if (failed) {
        devTrace(QStringLiteral("calerasespeedsec_ssd"),
                 QStringLiteral("calerasespeedsec_ssd write_sect err -1"));
    } else {
        result = msPerChunk(sumNs, chunks);
        devTrace(QStringLiteral("calerasespeedsec_ssd"),
                 QStringLiteral("calerasespeedsec_ssd end %1").arg(msText(result)));
    }
    seekTo(device, 0);
    return result;
}

int movebyte_ssd(HANDLE source, HANDLE target, quint64 totalSectors, ReportVariable *deltaMs,
                 ReportVariable *remainingSec, const std::atomic<bool> *cancelFlag,
                 ProgressCallback callback, void *context)
{
    std::vector<char> buffer(CHUNK_BYTES, 0);
    int lastPercent = 0;
    // Started before the estimate, so the first report's delta includes the time the samples took.
    ReportClock clock;
    int result = 0;

    const float average = calcspeedsec_ssd(source, totalSectors, target, CHUNK_SECTORS);
    // The exact comparison works because msPerChunk never returns 0. NO_SPEED_ESTIMATE passes, and
    // the copy runs with a remaining time of 0. A failure returns before the first report, so the
    // callback is not called.
    if (average == 0) {
        devTrace(QStringLiteral("movebyte_ssd"), QStringLiteral("write -%1--end").arg(lastPercent));
        return -3;
    }
    const quint64 chunks = (totalSectors + CHUNK_SECTORS - 1) / CHUNK_SECTORS;
    const quint64 rest = totalSectors % CHUNK_SECTORS;
    report(clock, deltaMs, remainingSec, remainingSeconds(chunks, average), 0, callback, context);

    for (quint64 t = 1;; ++t) {
        // Checked before the end test, so a cancel that arrives during the final chunk still gives
        // -2.
        if (jobCancelled(g_migrState) || (cancelFlag && cancelFlag->load())) {
            devTrace(QStringLiteral("movebyte_ssd"), QStringLiteral("Users to stop"));
            result = -2;
            break;
        }
        // With 0 sectors the loop ends here on its first pass, before the division by chunks
        // below.
        if (t - 1 == chunks) {
            result = 0;
            break;
        }
        // The first chunk, which holds the boot sector and the primary GPT,
        // goes last: until the table is rewritten right after the copy, a
        // target cut off anywhere holds no table that reads (the last
        // chunk, with the backup GPT, is the one before it).
        const quint64 index = t < chunks ? t : 0;
        // Compared by index, not by t, because the short chunk is not the last one copied: 1000
        // sectors make 8 chunks, index 7 with 104 sectors goes at t = 7, and t = 8 copies index 0.
        // A single short chunk matches as well.
        const quint64 sectorsNow = (index == chunks - 1 && rest != 0) ? rest : CHUNK_SECTORS;
        const DWORD bytes = DWORD(sectorsNow * SECTOR_BYTES);
        const quint64 first = index * CHUNK_SECTORS;
        DWORD error = 0;
        if (!seekTo(source, first * SECTOR_BYTES) || !readExact(source, buffer.data(), bytes, &error)) {
            result = -1;
            break;
        }
        if (!seekTo(target, first * SECTOR_BYTES) || !writeExact(target, buffer.data(), bytes, &error)) {
            // A failed seek leaves error at 0, so the system's code is fetched for it.
            devTrace(QStringLiteral("movebyte_ssd"),
                     QStringLiteral("write_sect err -%1 -%2").arg(first).arg(error ? error : GetLastError()));
            result = -4;
            break;
        }
        const qint64 remaining = remainingSeconds(chunks - t, average);
        const int percent = int(t * 100 / chunks);
        // A percentage step makes two reports: the first carries the elapsed time under the old
        // percentage, the second announces the new one, usually with 0 ms. With 8 chunks the first
        // step is from 0 to 12.
        report(clock, deltaMs, remainingSec, remaining, lastPercent, callback, context);
        if (percent != lastPercent) {
            lastPercent = percent;
            report(clock, deltaMs, remainingSec, remaining, percent, callback, context);
        }
    }
    devTrace(QStringLiteral("movebyte_ssd"), QStringLiteral("write -%1--end").arg(lastPercent));
    return result;
}

int erasebyte_ssd(HANDLE device, quint64 totalSectors, ReportVariable *deltaMs,
                  ReportVariable *remainingSec, ProgressCallback callback, void *context,
                  quint32 bytesPerSector)
{
    std::vector<char> buffer(CHUNK_BYTES, 0);
    int lastPercent = 0;
    ReportClock clock;
    int result = 0;
    const quint32 alignSectors = bytesPerSector > SECTOR_BYTES ? bytesPerSector / SECTOR_BYTES : 1;

    const float average = calerasespeedsec_ssd(device, totalSectors, CHUNK_SECTORS, alignSectors);
    // The erase goes on without an estimate and reports a remaining time of 0. A later chunk
    // failure replaces this -1 by -3.
    if (average == 0)
        result = -1;
    const quint64 chunks = (totalSectors + CHUNK_SECTORS - 1) / CHUNK_SECTORS;
    const quint64 rest = totalSectors % CHUNK_SECTORS;
    report(clock, deltaMs, remainingSec, remainingSeconds(chunks, average), 0, callback, context);

    const bool trace = chunkTraceOn();
    for (quint64 t = 1;; ++t) {
        // Returns directly, so -2 wins over a -1 or -3 recorded earlier.
        if (jobCancelled(g_eraseState)) {
            devTrace(QStringLiteral("erasebyte_ssd"), QStringLiteral("Users to stop"));
            return -2;
        }
        if (t - 1 == chunks)
            break;
        const quint64 sectorsNow = (t == chunks && rest != 0) ? rest : CHUNK_SECTORS;
        const DWORD bytes = DWORD(sectorsNow * SECTOR_BYTES);
        const quint64 first = (t - 1) * CHUNK_SECTORS;
        DWORD error = 0;
        // Each chunk goes to its own offset: a failed write leaves the
        // handle where it was, and the next chunk must not land there.
        if (!seekTo(device, first * SECTOR_BYTES)) {
            // Taken before devTrace runs, which could change the thread's last error.
            error = GetLastError();
            devTrace(QStringLiteral("erasebyte_ssd"), QStringLiteral("write_sect err -%1 -%2").arg(first).arg(error));
            result = -3;
        } else if (!writeExact(device, buffer.data(), bytes, &error)) {
            devTrace(QStringLiteral("erasebyte_ssd"), QStringLiteral("write_sect err -%1 -%2").arg(first).arg(error));
            result = -3;
        }
        const qint64 remaining = remainingSeconds(chunks - t, average);
        const int percent = int(t * 100 / chunks);
        if (trace)
            devTrace(QStringLiteral("erasebyte_ssd"), QStringLiteral("2.m = %1, n = %2").arg(percent).arg(lastPercent));
        // A failed chunk counts as progress too, so the percentage can reach 100 with a result of
        // -3.
        report(clock, deltaMs, remainingSec, remaining, lastPercent, callback, context);
        if (percent != lastPercent) {
            lastPercent = percent;
            report(clock, deltaMs, remainingSec, remaining, percent, callback, context);
            if (trace)
                devTrace(QStringLiteral("erasebyte_ssd"),
                         QStringLiteral("write -%1--secNum=%2\n").arg(percent).arg(first));
        }
    }
    return result;
}

bool testdevicereadyfor_write(HANDLE device, quint32 bytesPerSector)
{
    // driveBytesPerSector gives 0 for an unreadable geometry, and the modulo below would then
    // divide by zero.
    if (bytesPerSector == 0)
        bytesPerSector = SECTOR_BYTES;
    // Stays 51200 for 512-byte sectors and becomes 49152 for 4096. The test overwrites what this
    // sector held.
    const quint64 at = READY_TEST_OFFSET - READY_TEST_OFFSET % bytesPerSector;
    std::vector<char> zeros(bytesPerSector, 0);
    DWORD error = 0;
    if (!seekTo(device, at)) {
        error = GetLastError();
    } else if (writeExact(device, zeros.data(), bytesPerSector, &error)) {
        return true;
    }
    devTrace(QStringLiteral("testdevicereadyfor_write"),
             QStringLiteral("calcspeedsec_ssd write_sect err -%1").arg(error));
    // Set again after the trace, so that a caller can read the cause through GetLastError.
    SetLastError(error);
    return false;
}

quint32 driveBytesPerSector(HANDLE device)
{
    DISK_GEOMETRY geometry;
    std::memset(&geometry, 0, sizeof geometry);
    DWORD returned = 0;
    // A short answer counts as a failure, since BytesPerSector is the last field of the structure.
    if (!DeviceIoControl(device, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry,
                         sizeof geometry, &returned, nullptr) ||
        returned < sizeof geometry)
        return 0;
    return geometry.BytesPerSector;
}

bool seekTo(HANDLE h, quint64 byte)
{
    LARGE_INTEGER distance;
    distance.QuadPart = LONGLONG(byte);
    return SetFilePointerEx(h, distance, nullptr, FILE_BEGIN) != 0;
}

// What a read or a write came to, taken straight after the call: a short
// one ran into the end of the drive.
static bool movedExactly(BOOL ok, DWORD done, DWORD bytes, DWORD *error)
{
    // The byte count means something only after a successful call, so ok is tested first. *error
    // is written on failure only, which is why callers preset it to 0.
    if (!ok) {
        *error = GetLastError();
        return false;
    }
    if (done != bytes) {
        *error = ERROR_HANDLE_EOF;
        return false;
    }
    return true;
}

// Without an OVERLAPPED the transfer starts at the handle's file pointer, so a seekTo must have
// placed it first.
bool readExact(HANDLE h, void *buffer, DWORD bytes, DWORD *error)
{
    DWORD done = 0;
    const BOOL ok = ReadFile(h, buffer, bytes, &done, nullptr);
    return movedExactly(ok, done, bytes, error);
}

bool writeExact(HANDLE h, const void *buffer, DWORD bytes, DWORD *error)
{
    DWORD done = 0;
    const BOOL ok = WriteFile(h, buffer, bytes, &done, nullptr);
    return movedExactly(ok, done, bytes, error);
}
