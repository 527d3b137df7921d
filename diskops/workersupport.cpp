/*
 * Waits while events keep running, and thins out progress reports without losing their
 * milliseconds.
 */
#include "diskops/workersupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

namespace {
constexpr auto kReportInterval = std::chrono::milliseconds(200);
}

void settleFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Event processing can run past ms; the lower bound of 0 keeps a negative rest from
        // becoming a huge unsigned sleep.
        QThread::msleep(quint64(qBound<qint64>(0, ms - timer.elapsed(), 10)));
    }
}

bool ReportGate::pass(qint64 *deltaMs, int value)
{
    m_pendingMs += *deltaMs;
    const auto now = std::chrono::steady_clock::now();
    if (value == m_lastValue && now - m_lastPassed < kReportInterval)
        return false;
    *deltaMs = m_pendingMs;
    m_pendingMs = 0;
    m_lastValue = value;
    m_lastPassed = now;
    return true;
}
