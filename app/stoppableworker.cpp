/*
 * Guards one stop flag with a mutex, so another thread can request a stop mid-run.
 */
#include "app/stoppableworker.h"
#include <QMutexLocker>

void StoppableWorker::requestStop()
{
    QMutexLocker lock(&m_mutex);
    m_stop = true;
}

bool StoppableWorker::isStopRequested()
{
    QMutexLocker lock(&m_mutex);
    return m_stop;
}

void StoppableWorker::clearStop()
{
    QMutexLocker lock(&m_mutex);
    m_stop = false;
}
