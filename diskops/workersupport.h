#pragma once
// What the migration and the erase worker share: the settling wait that
// still lets queued calls reach the worker, and the gate that holds the
// loops' per-chunk reports back to what a progress display can use.
#include <QtGlobal>
#include <chrono>

// Waits ms milliseconds on a monotonic timer, processing the calling
// thread's events all the while (a queued cancel can run meanwhile).
void settleFor(int ms);

// The loops report every chunk; a display needs a report only when the
// percentage changes or when enough time has gathered to move its clocks.
// The milliseconds of the reports held back travel with the next one, so
// their sum is unchanged.
class ReportGate
{
public:
    // True when this report is to be passed on; *deltaMs is then the sum
    // of the milliseconds since the last report passed on.
    bool pass(qint64 *deltaMs, int value);

private:
    qint64 m_pendingMs = 0;
    int m_lastValue = -1;
    std::chrono::steady_clock::time_point m_lastPassed = std::chrono::steady_clock::now();
};
