#include "platform/sim/diskimage.h"

#include <QFile>
#include <QHash>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace sim {

// The throughput limit belongs to the drive, not to one handle: two handles
// on the same drive share it.
struct ImageThrottle {
    std::mutex mutex;
    std::chrono::steady_clock::time_point nextFree;
};

// Byte ranges of an image: sorted, disjoint, never touching.
struct SpanSet {
    struct Span {
        quint64 begin, end;
    };
    static constexpr size_t kMaxSpans = 1 << 16;
    std::vector<Span> spans;

    // The first span that ends after offset.
    std::vector<Span>::iterator after(quint64 offset)
    {
        return std::upper_bound(spans.begin(), spans.end(), offset,
                                [](quint64 o, const Span &s) { return o < s.end; });
    }
    bool any(quint64 begin, quint64 end)
    {
        const auto it = after(begin);
        return it != spans.end() && it->begin < end;
    }
    // Past kMaxSpans a new span joins its neighbour: the set then holds
    // more than was added, never less.
    void add(quint64 begin, quint64 end)
    {
        auto first = std::lower_bound(spans.begin(), spans.end(), begin,
                                      [](const Span &s, quint64 o) { return s.end < o; });
        auto last = first;
        while (last != spans.end() && last->begin <= end)
            ++last;
        if (first != last) {
            first->begin = std::min(first->begin, begin);
            first->end = std::max((last - 1)->end, end);
            spans.erase(first + 1, last);
        } else if (spans.size() < kMaxSpans) {
            spans.insert(first, Span{begin, end});
        } else if (first != spans.begin()) {
            (first - 1)->end = end;
        } else {
            first->begin = begin;
        }
    }
    // Past kMaxSpans a span that would split stays whole.
    void remove(quint64 begin, quint64 end)
    {
        auto it = after(begin);
        if (it == spans.end() || it->begin >= end)
            return;
        if (it->begin < begin && it->end > end) {
            if (spans.size() < kMaxSpans) {
                const Span right{end, it->end};
                it->end = begin;
                spans.insert(it + 1, right);
            }
            return;
        }
        if (it->begin < begin) {
            it->end = begin;
            ++it;
        }
        auto covered = it;
        while (covered != spans.end() && covered->end <= end)
            ++covered;
        it = spans.erase(it, covered);
        if (it != spans.end() && it->begin < end)
            it->begin = end;
    }
};

// What this process knows of where an image file holds data. A read of
// data then needs no question to the file system first, and a read of a
// hole no read of the file (reading one fills the page cache with zeroed
// pages). It is learned from the file system once and kept up to date by
// this process's own writes. Only the answer "hole" can be wrong when the
// file changed under us (the firmware tool, a second instance, anyone
// writing the file), so that answer is checked with the file system each
// time, one call where a read of data would have cost one; what the check
// finds goes into the map. "Data" needs no check: reading or punching data
// is right whatever the file holds, so the map may always err that way.
//
// Zeros over data of a thin drive are punched at once while such punches
// are quick. A punch over blocks the file system holds on disk frees them
// (and, mounted so, discards them), which costs far more than a write and
// far less per byte in a long run: while punches are slow the zeros are
// written, so that every reader sees them at once, and their hole is
// punched when the run ends, grows long or reaches the end of the drive, or
// the handle closes, unless the file changed under us meanwhile (the zeros
// then stay written). The first chunk of each run is still punched alone,
// so that the map sees when punches are quick again.
// Taken under mutex, which a write holds across its calls to the file.
struct ImageMap {
    std::mutex mutex;
    SpanSet data;
    quint64 blockSize = 4096; // the file system's block: holes come in whole ones
    bool learned = false;

    qint64 punchNs = 0;      // the time a punch of one write takes, averaged
    bool probeDue = true;    // the next run starts with a punch of its own
    SpanSet::Span run{0, 0}; // zeros written over data, their hole still to punch
    bool runSeenValid = false;
    struct stat runSeen; // the file as the last write of the run left it

    static constexpr quint64 kPunchRun = 64ULL << 20;

    void learn(int fd)
    {
        data.spans.clear();
        learned = true;
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            data.add(0, ~0ULL >> 1);
            return;
        }
        const off_t eof = st.st_size;
        off_t at = 0;
        while (at < eof) {
            const off_t start = ::lseek(fd, at, SEEK_DATA);
            if (start < 0) {
                // ENXIO: nothing but holes up to the end. Any other answer
                // (a file system that cannot tell) makes it all data.
                if (errno != ENXIO)
                    data.add(quint64(at), quint64(eof));
                break;
            }
            off_t stop = ::lseek(fd, start, SEEK_HOLE);
            if (stop < 0 || stop > eof)
                stop = eof;
            if (stop <= start)
                break;
            data.add(quint64(start), quint64(stop));
            at = stop;
        }
    }

    // True when the file reads as zeros over [begin, end) now.
    bool hole(int fd, quint64 begin, quint64 end)
    {
        if (!learned)
            learn(fd);
        if (data.any(begin, end))
            return false;
        const off_t start = ::lseek(fd, off_t(begin), SEEK_DATA);
        if (start < 0)
            return errno == ENXIO;
        if (quint64(start) >= end)
            return true;
        const off_t stop = ::lseek(fd, start, SEEK_HOLE);
        data.add(quint64(start), stop > start ? quint64(stop) : end);
        return false;
    }

    static bool same(const struct stat &a, const struct stat &b)
    {
        return a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_blocks == b.st_blocks &&
               a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
               a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
    }
    // The file is as the run's last write left it: nobody wrote since.
    bool runUntouched(int fd)
    {
        struct stat now;
        return runSeenValid && ::fstat(fd, &now) == 0 && same(now, runSeen);
    }
    void noteRunWrite(int fd) { runSeenValid = ::fstat(fd, &runSeen) == 0; }

    // Whole blocks only: the ends of a punch that fill no block are zeroed
    // in a block the file system keeps, and a later punch must free it.
    void punched(quint64 begin, quint64 end)
    {
        const quint64 first = (begin + blockSize - 1) / blockSize * blockSize;
        const quint64 last = end / blockSize * blockSize;
        if (learned && first < last)
            data.remove(first, last);
    }
    bool punch(int fd, quint64 begin, quint64 end)
    {
        if (::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(begin), off_t(end - begin)) != 0)
            return false;
        punched(begin, end);
        return true;
    }

    // Punches the run of written zeros, unless someone else changed the
    // file since: the zeros then stay written.
    void flush(int fd)
    {
        if (run.end == run.begin)
            return;
        if (runUntouched(fd))
            punch(fd, run.begin, run.end);
        run = SpanSet::Span{0, 0};
        probeDue = true;
    }
};

namespace {

std::atomic<qint64> g_slowPunchNs{250000};

// One map per image file (not per path: two names of one file share it).
std::shared_ptr<ImageMap> mapFor(const struct stat &file)
{
    const dev_t device = file.st_dev;
    const ino_t inode = file.st_ino;
    static std::mutex mutex;
    static std::map<std::pair<dev_t, ino_t>, std::weak_ptr<ImageMap>> maps;
    std::lock_guard<std::mutex> lock(mutex);
    std::weak_ptr<ImageMap> &slot = maps[{device, inode}];
    std::shared_ptr<ImageMap> m = slot.lock();
    if (!m) {
        // The maps of closed images go; this one's slot stays.
        for (auto it = maps.begin(); it != maps.end();) {
            if (it->second.expired() && &it->second != &slot)
                it = maps.erase(it);
            else
                ++it;
        }
        m = std::make_shared<ImageMap>();
        if (file.st_blksize > 0)
            m->blockSize = quint64(file.st_blksize);
        slot = m;
    }
    return m;
}

std::shared_ptr<ImageThrottle> throttleFor(const QString &path)
{
    static std::mutex mutex;
    static QHash<QString, std::weak_ptr<ImageThrottle>> throttles;
    std::lock_guard<std::mutex> lock(mutex);
    std::shared_ptr<ImageThrottle> t = throttles.value(path).lock();
    if (!t) {
        t = std::make_shared<ImageThrottle>();
        t->nextFree = std::chrono::steady_clock::now();
        throttles.insert(path, t);
    }
    return t;
}

DWORD errnoToError(int e)
{
    switch (e) {
    case ENOSPC: return 112L;
    case EIO: return ERROR_IO_DEVICE;
    case EROFS:
    case EACCES:
    case EPERM: return ERROR_WRITE_PROTECT;
    default: return ERROR_GEN_FAILURE;
    }
}

bool allZero(const void *buffer, quint64 count)
{
    const unsigned char *p = static_cast<const unsigned char *>(buffer);
    if (count == 0)
        return true;
    return p[0] == 0 && std::memcmp(p, p + 1, size_t(count - 1)) == 0;
}

} // namespace

void setSlowPunchNs(qint64 ns)
{
    g_slowPunchNs.store(ns);
}

DiskImage::~DiskImage()
{
    if (m_map && m_writable) {
        std::lock_guard<std::mutex> lock(m_map->mutex);
        m_map->flush(m_fd);
    }
    if (m_fd >= 0)
        ::close(m_fd);
}

void DiskImage::open(const DriveSpec &drive)
{
    m_size = drive.bytes();
    m_writeProtected = drive.writeProtected;
    m_thin = drive.thin;
    m_throughput = drive.throughput;
    m_readFaults = drive.readFaults;
    m_writeFaults = drive.writeFaults;
    if (drive.imagePath.isEmpty())
        return;
    const QByteArray path = QFile::encodeName(drive.imagePath);
    // The loader let only regular files through; one swapped for a pipe or
    // a device since is no medium.
    m_fd = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    m_writable = m_fd >= 0;
    if (m_fd < 0)
        m_fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    if (m_fd >= 0 && (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(m_fd);
        m_fd = -1;
        m_writable = false;
    }
    if (m_fd >= 0)
        m_map = mapFor(st);
    if (m_throughput > 0)
        m_throttle = throttleFor(drive.imagePath);
}

DWORD DiskImage::faultFor(QVector<FaultRange> &faults, quint64 offset, quint64 count)
{
    if (faults.isEmpty() || count == 0)
        return 0;
    const quint64 first = offset / 512, last = (offset + count - 1) / 512;
    for (FaultRange &f : faults) {
        if (f.times == 0 || f.firstSector > last || first >= f.firstSector + f.sectorCount)
            continue;
        if (f.times != ~0ULL)
            --f.times;
        return f.error;
    }
    return 0;
}

void DiskImage::pace(quint64 count)
{
    if (!m_throttle || m_throughput <= 0)
        return;
    using namespace std::chrono;
    const auto cost = duration_cast<steady_clock::duration>(duration<double>(double(count) / m_throughput));
    steady_clock::time_point due;
    {
        std::lock_guard<std::mutex> lock(m_throttle->mutex);
        const auto now = steady_clock::now();
        if (m_throttle->nextFree < now)
            m_throttle->nextFree = now;
        m_throttle->nextFree += cost;
        due = m_throttle->nextFree;
    }
    std::this_thread::sleep_until(due);
}

DWORD DiskImage::readRaw(quint64 offset, void *buffer, quint64 count)
{
    if (m_fd < 0)
        return ERROR_NOT_READY;
    if (offset > m_size || count > m_size - offset)
        return ERROR_SECTOR_NOT_FOUND;
    char *p = static_cast<char *>(buffer);
    if (count != 0) {
        bool hole;
        {
            std::lock_guard<std::mutex> lock(m_map->mutex);
            hole = m_map->hole(m_fd, offset, offset + count);
        }
        if (hole) {
            std::memset(p, 0, size_t(count));
            return 0;
        }
    }
    quint64 done = 0;
    while (done < count) {
        const ssize_t n = ::pread(m_fd, p + done, size_t(count - done), off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errnoToError(errno);
        }
        if (n == 0) {
            // Past the end of a short image the medium reads as zeros.
            std::memset(p + done, 0, size_t(count - done));
            break;
        }
        done += quint64(n);
    }
    return 0;
}

DWORD DiskImage::writeRaw(quint64 offset, const void *buffer, quint64 count)
{
    if (m_fd < 0)
        return ERROR_NOT_READY;
    if (offset > m_size || count > m_size - offset)
        return ERROR_SECTOR_NOT_FOUND;
    if (m_writeProtected)
        return ERROR_WRITE_PROTECT;
    if (!m_writable)
        return ERROR_WRITE_PROTECT;
    if (count == 0)
        return 0;
    ImageMap &map = *m_map;
    std::lock_guard<std::mutex> lock(map.mutex);
    const quint64 end = offset + count;
    const bool zeros = m_thin && allZero(buffer, count);
    // A run of written zeros goes on only with the zeros right after it,
    // and only while nobody else wrote the file.
    const bool runGoesOn = zeros && map.run.end != map.run.begin && offset == map.run.end &&
                           map.runUntouched(m_fd);
    if (!runGoesOn)
        map.flush(m_fd);
    // Zeros over a hole leave the image as it is: neither a write nor
    // another punch.
    if (zeros && map.hole(m_fd, offset, end)) {
        if (end == m_size)
            map.flush(m_fd);
        return 0;
    }
    const qint64 slowPunchNs = g_slowPunchNs.load();
    const bool inRuns = slowPunchNs <= 0 ||
                        (map.punchNs > slowPunchNs && (map.run.end != map.run.begin || !map.probeDue));
    if (zeros && !inRuns) {
        const auto started = std::chrono::steady_clock::now();
        if (map.punch(m_fd, offset, end)) {
            const qint64 ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now() - started)
                                  .count();
            map.punchNs += (ns - map.punchNs) / 8;
            map.probeDue = false;
            return 0;
        }
        // A file system without holes takes the zeros as written data.
    }
    DWORD err = writeFile(offset, buffer, count);
    // A failed write may have left part of its bytes: they count as data.
    if (map.learned)
        map.data.add(offset, end);
    if (zeros && !err && inRuns) {
        if (map.run.end == map.run.begin)
            map.run.begin = offset;
        map.run.end = end;
        map.noteRunWrite(m_fd);
    } else if (zeros && err && map.punch(m_fd, offset, end)) {
        // No room for the zeros (they fell on a hole the map took for
        // data): the punch alone makes them.
        err = 0;
    }
    // A write that reaches the end of the drive is an erase's last chunk:
    // the drive is thin when the erase is done.
    if (map.run.end - map.run.begin >= ImageMap::kPunchRun || end == m_size)
        map.flush(m_fd);
    return err;
}

DWORD DiskImage::writeFile(quint64 offset, const void *buffer, quint64 count)
{
    const char *p = static_cast<const char *>(buffer);
    quint64 done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(m_fd, p + done, size_t(count - done), off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errnoToError(errno);
        }
        done += quint64(n);
    }
    return 0;
}

DWORD DiskImage::read(quint64 offset, void *buffer, quint64 count)
{
    if (m_fd < 0)
        return ERROR_NOT_READY;
    if (offset > m_size || count > m_size - offset)
        return ERROR_SECTOR_NOT_FOUND;
    if (const DWORD fault = faultFor(m_readFaults, offset, count))
        return fault;
    pace(count);
    return readRaw(offset, buffer, count);
}

DWORD DiskImage::write(quint64 offset, const void *buffer, quint64 count)
{
    if (m_fd < 0)
        return ERROR_NOT_READY;
    if (offset > m_size || count > m_size - offset)
        return ERROR_SECTOR_NOT_FOUND;
    if (m_writeProtected)
        return ERROR_WRITE_PROTECT;
    if (const DWORD fault = faultFor(m_writeFaults, offset, count))
        return fault;
    pace(count);
    return writeRaw(offset, buffer, count);
}

} // namespace sim
