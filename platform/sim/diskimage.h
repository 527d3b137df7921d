#pragma once
// The medium of one simulated drive: its sparse image file. Every transfer
// moves exactly the bytes asked for or nothing, never leaves the drive's
// declared size (so the image never grows past it), honours write
// protection, the drive's faults, its throughput limit and, on a thin
// drive, turns all-zero writes into holes.
#include "platform/sim/storagemodel.h"

#include <memory>

namespace sim {

struct ImageThrottle;
struct ImageMap;

// How long the punch of one write of zeros over data on a thin drive may
// take before such zeros are written and their holes punched in runs (a
// seam for tests; 0: such zeros are always written and punched in runs).
void setSlowPunchNs(qint64 ns);

class DiskImage
{
public:
    DiskImage() = default;
    ~DiskImage();
    DiskImage(const DiskImage &) = delete;
    DiskImage &operator=(const DiskImage &) = delete;

    // Opens the image of a drive; a drive whose image is absent still opens
    // (it answers its commands) and fails every transfer with ERROR_NOT_READY.
    void open(const DriveSpec &drive);

    quint64 size() const { return m_size; }
    bool writeProtected() const { return m_writeProtected; }

    // 0 or the Windows error of the transfer. The caller has checked the
    // alignment; these check the bounds, the faults and the protection.
    DWORD read(quint64 offset, void *buffer, quint64 count);
    DWORD write(quint64 offset, const void *buffer, quint64 count);

    // Raw access for the layout requests (no faults, no throttle).
    DWORD readRaw(quint64 offset, void *buffer, quint64 count);
    DWORD writeRaw(quint64 offset, const void *buffer, quint64 count);

private:
    // Counts the fault's transfers down when it has a number of them.
    static DWORD faultFor(QVector<FaultRange> &faults, quint64 offset, quint64 count);
    void pace(quint64 count);
    DWORD writeFile(quint64 offset, const void *buffer, quint64 count);

    int m_fd = -1;
    quint64 m_size = 0;
    bool m_writable = false;
    bool m_writeProtected = false;
    bool m_thin = false;
    double m_throughput = 0;
    QVector<FaultRange> m_readFaults, m_writeFaults;
    std::shared_ptr<ImageThrottle> m_throttle;
    // Where the image holds data, shared by every handle on the same file.
    std::shared_ptr<ImageMap> m_map;
};

} // namespace sim
