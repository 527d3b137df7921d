#include "platform/sim/diskimage.h"

#include <QFile>
#include <QHash>
#include <algorithm>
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

// What this process knows of where an image file holds data. A read of a
// hole then needs no read of the file (reading one fills the page cache with
// zeroed pages, asking the file system before every read costs a call of
// its own), and zeros written over a hole of a thin drive need nothing at
// all. It is learned from the file system once and kept up to date by this
// process's own writes. Only the answer "hole" can be wrong when the file
// changed under us (the firmware tool, a second instance, anyone writing
// the file), so that answer is given only while the file's status is the
// one our own last change left; else the map is learned again. "Data" needs
// no check: reading or punching data is right whatever the file holds, so
// the map may always err that way (it does when it would grow too large).
// Taken under mutex, which a write holds across its call to the file.
struct ImageMap {
    struct Span {
        quint64 begin, end;
    };
    static constexpr size_t kMaxSpans = 1 << 16;

    std::mutex mutex;
    std::vector<Span> data; // sorted, disjoint, never touching
    quint64 blockSize = 4096; // the file system's block: holes come in whole ones
    bool learned = false;
    bool seenValid = false; // seen: the file as we last learned or left it
    struct stat seen;

    // The first span that ends after offset.
    std::vector<Span>::iterator after(quint64 offset)
    {
        return std::upper_bound(data.begin(), data.end(), offset,
                                [](quint64 o, const Span &s) { return o < s.end; });
    }
    bool anyData(quint64 begin, quint64 end)
    {
        const auto it = after(begin);
        return it != data.end() && it->begin < end;
    }
    bool full(quint64 size) const
    {
        return data.size() == 1 && data.front().begin == 0 && data.front().end >= size;
    }

    void markData(quint64 begin, quint64 end)
    {
        // Every span that overlaps or touches [begin, end) merges into one.
        auto first = std::lower_bound(data.begin(), data.end(), begin,
                                      [](const Span &s, quint64 o) { return s.end < o; });
        auto last = first;
        while (last != data.end() && last->begin <= end)
            ++last;
        if (first != last) {
            first->begin = std::min(first->begin, begin);
            first->end = std::max((last - 1)->end, end);
            data.erase(first + 1, last);
        } else if (data.size() < kMaxSpans) {
            data.insert(first, Span{begin, end});
        } else if (first != data.begin()) {
            (first - 1)->end = end; // the hole before it counts as data
        } else {
            first->begin = begin;
        }
    }

    void markHole(quint64 begin, quint64 end)
    {
        auto it = after(begin);
        if (it == data.end() || it->begin >= end)
            return;
        if (it->begin < begin && it->end > end) {
            if (data.size() < kMaxSpans) {
                const Span right{end, it->end};
                it->end = begin;
                data.insert(it + 1, right);
            }
            return;
        }
        if (it->begin < begin) {
            it->end = begin;
            ++it;
        }
        auto covered = it;
        while (covered != data.end() && covered->end <= end)
            ++covered;
        it = data.erase(it, covered);
        if (it != data.end() && it->begin < end)
            it->begin = end;
    }

    void learn(int fd)
    {
        data.clear();
        learned = true;
        seenValid = ::fstat(fd, &seen) == 0;
        if (!seenValid)
            return;
        const off_t eof = seen.st_size;
        off_t at = 0;
        while (at < eof) {
            const off_t start = ::lseek(fd, at, SEEK_DATA);
            if (start < 0) {
                // ENXIO: nothing but holes up to the end. Any other answer
                // (a file system that cannot tell) makes it all data.
                if (errno != ENXIO)
                    markData(quint64(at), quint64(eof));
                break;
            }
            off_t stop = ::lseek(fd, start, SEEK_HOLE);
            if (stop < 0 || stop > eof)
                stop = eof;
            if (stop <= start)
                break;
            markData(quint64(start), quint64(stop));
            at = stop;
        }
    }

    static bool same(const struct stat &a, const struct stat &b)
    {
        return a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_blocks == b.st_blocks &&
               a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
               a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
    }

    // True when the file still reads as zeros over [begin, end) without
    // being read.
    bool hole(int fd, quint64 begin, quint64 end)
    {
        if (!learned)
            learn(fd);
        if (anyData(begin, end))
            return false;
        struct stat now;
        if (!seenValid || ::fstat(fd, &now) != 0 || !same(now, seen)) {
            learn(fd);
            return !anyData(begin, end);
        }
        return true;
    }

    // Around a change of our own: a change someone else made before it
    // must not pass for ours, so it makes the map unknown.
    void beforeChange(int fd, quint64 size)
    {
        if (!learned || full(size))
            return;
        struct stat now;
        if (!seenValid || ::fstat(fd, &now) != 0 || !same(now, seen))
            learned = false;
    }
    void afterChange(int fd, quint64 size)
    {
        if (!learned)
            return;
        // Without a hole nothing is answered from the map; the status
        // is looked at again once there is one.
        seenValid = !full(size) && ::fstat(fd, &seen) == 0;
    }
};

namespace {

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

DiskImage::~DiskImage()
{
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

DWORD DiskImage::faultFor(const QVector<FaultRange> &faults, quint64 offset, quint64 count) const
{
    if (faults.isEmpty() || count == 0)
        return 0;
    const quint64 first = offset / 512, last = (offset + count - 1) / 512;
    for (const FaultRange &f : faults)
        if (f.firstSector <= last && first < f.firstSector + f.sectorCount)
            return f.error;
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
    std::lock_guard<std::mutex> lock(m_map->mutex);
    return writeLocked(offset, buffer, count);
}

DWORD DiskImage::writeLocked(quint64 offset, const void *buffer, quint64 count)
{
    ImageMap &map = *m_map;
    const quint64 end = offset + count;
    if (m_thin && allZero(buffer, count)) {
        // Zeros over a hole leave the image as it is: neither a write nor
        // another punch.
        if (map.hole(m_fd, offset, end))
            return 0;
        map.beforeChange(m_fd, m_size);
        if (::fallocate(m_fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(offset),
                        off_t(count)) == 0) {
            // Only whole blocks of the file system are freed; the ends of
            // a range that do not fill one are zeroed in a block that is
            // kept, and a later punch over the block must still free it.
            const quint64 block = map.blockSize;
            const quint64 first = (offset + block - 1) / block * block, last = end / block * block;
            if (map.learned && first < last)
                map.markHole(first, last);
            map.afterChange(m_fd, m_size);
            return 0;
        }
        // A file system without holes takes the zeros as written data.
    } else {
        map.beforeChange(m_fd, m_size);
    }
    const char *p = static_cast<const char *>(buffer);
    quint64 done = 0;
    DWORD err = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(m_fd, p + done, size_t(count - done), off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errnoToError(errno);
            break;
        }
        done += quint64(n);
    }
    // A failed write may have left part of its bytes: they count as data.
    if (map.learned)
        map.markData(offset, end);
    map.afterChange(m_fd, m_size);
    return err;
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
