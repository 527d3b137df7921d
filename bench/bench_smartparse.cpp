// Cost of turning one drive's raw S.M.A.R.T. blocks into its record: the
// data block, the threshold block and the vendor-family decision with its
// counters, as a registration does for every ATA drive.
//
// Prints the time per call in microseconds and the heap allocations per
// call: none for the parse and threshold steps; the family decision makes a
// few for the record's texts (upper-case copies of the model, the section
// key and the vendor code), none per attribute.
#include "engine/atasmart.h"
#include "platform/sim/blockbuilder.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Every heap allocation of the process passes here: the toolkit's texts
// allocate with malloc, the rest with operator new on top of it.
extern "C" void *__libc_malloc(std::size_t size);
extern "C" void *__libc_calloc(std::size_t count, std::size_t size);
extern "C" void *__libc_realloc(void *p, std::size_t size);

namespace {
std::atomic<long> g_allocations{0};
}

extern "C" void *malloc(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
extern "C" void *calloc(std::size_t count, std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
extern "C" void *realloc(void *p, std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}

namespace {

struct Fixture {
    const char *name;
    const char *model;
    const char *firmware;
    QByteArray data;
    QByteArray thresholds;
};

Fixture fullSsd()
{
    // A busy SATA SSD: 30 attributes, the family decided late in the chain.
    sim::SmartData data;
    sim::SmartThresholds thr;
    const int ids[30] = {0x01, 0x05, 0x09, 0x0C, 0xA0, 0xA1, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAF, 0xB0,
                         0xB1, 0xB2, 0xB5, 0xB6, 0xBB, 0xC0, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xE8, 0xF1, 0xF2};
    for (int i = 0; i < 30; ++i) {
        data.attribute(quint8(ids[i]), 100, 100, quint64(1000 + i) << 8);
        thr.threshold(quint8(ids[i]), quint8(i % 3 ? 0 : 10));
    }
    return {"30-attribute SSD (Silicon Motion)", "KAVRO KS600 SSD 512GB", "K1.0.3", data.bytes(), thr.bytes()};
}

Fixture hardDisk()
{
    sim::SmartData data;
    sim::SmartThresholds thr;
    const int ids[] = {0x01, 0x03, 0x04, 0x05, 0x07, 0x09, 0x0A, 0x0C, 0xB7, 0xB8, 0xBB, 0xBC, 0xBD, 0xBE, 0xC0,
                       0xC1, 0xC2, 0xC5, 0xC6, 0xC7, 0xF0, 0xF1, 0xF2};
    for (int id : ids) {
        data.attribute(quint8(id), 100, 100, 42);
        thr.threshold(quint8(id), 6);
    }
    return {"23-attribute hard disk", "ST2000DM008-2FR102", "0001", data.bytes(), thr.bytes()};
}

void run(const Fixture &f)
{
    DriveSmartInfo asi;
    asi.setInitialValues();
    asi.Model = QString::fromLatin1(f.model);
    asi.FirmwareRev = QString::fromLatin1(f.firmware);
    asi.DetectedPowerOnUnit = POWER_ON_UNIT_HOURS;
    std::memcpy(asi.SmartReadData, f.data.constData(), 512);
    std::memcpy(asi.SmartReadThreshold, f.thresholds.constData(), 512);

    const int rounds = 200000;
    volatile int sink = 0;

    // Parse and thresholds alone, counting allocations.
    const long allocBefore = g_allocations.load();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i) {
        sink = sink + CAtaSmart::FillSmartData(&asi);
        sink = sink + CAtaSmart::FillSmartThreshold(&asi);
    }
    const double parseUs = double(timer.nsecsElapsed()) / 1000.0 / rounds;
    const double parseAllocs = double(g_allocations.load() - allocBefore) / rounds;

    // The whole step of a registration: parse, thresholds, decision.
    const long allocBefore2 = g_allocations.load();
    timer.restart();
    for (int i = 0; i < rounds; ++i) {
        DriveSmartInfo r = asi; // the decision writes the record: start each round afresh
        CAtaSmart::FillSmartData(&r);
        CAtaSmart::FillSmartThreshold(&r);
        CAtaSmart::DecideSsdVendor(r);
        sink = sink + r.VendorId;
    }
    const double allUs = double(timer.nsecsElapsed()) / 1000.0 / rounds;
    const double allAllocs = double(g_allocations.load() - allocBefore2) / rounds;

    DriveSmartInfo r = asi;
    CAtaSmart::FillSmartData(&r);
    CAtaSmart::FillSmartThreshold(&r);
    CAtaSmart::DecideSsdVendor(r);
    std::printf("%-36s attributes %2d  family %2d  parse+thresholds %.3f us (%.2f allocations)  "
                "with decision %.3f us (%.2f allocations)\n",
                f.name, r.AttributeCount, r.VendorId, parseUs, parseAllocs, allUs, allAllocs);
    (void)sink;
}

} // namespace

int main()
{
    run(fullSsd());
    run(hardDisk());
    return 0;
}
