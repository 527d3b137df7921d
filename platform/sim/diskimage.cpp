#include "platform/sim/diskimage.h"

#include <QFile>
#include <QHash>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace sim {

// The throughput limit belongs to the drive, not to one handle: two handles
// on the same drive share it.
struct ImageThrottle {
    std::mutex mutex;
    std::chrono::steady_clock::time_point nextFree;
};

namespace {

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
        // A hole reads as zeros; asking the kernel to read it would fill
        // the page cache with zeroed pages, which makes copying a large,
        // mostly empty simulated drive crawl.
        const off_t data = ::lseek(m_fd, off_t(offset), SEEK_DATA);
        if ((data < 0 && errno == ENXIO) || (data >= 0 && quint64(data) >= offset + count)) {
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
    if (m_thin && allZero(buffer, count)) {
        if (::fallocate(m_fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(offset),
                        off_t(count)) == 0)
            return 0;
        // A file system without holes takes the zeros as written data.
    }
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
