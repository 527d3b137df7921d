#pragma once
#include <QMutex>
#include <QObject>

// The stop routine the scan, erase and migration workers share.
class StoppableWorker : public QObject
{
    Q_OBJECT
public:
    explicit StoppableWorker(QObject *parent = nullptr) : QObject(parent) {}
    void requestStop();
    bool isStopRequested();

protected:
    // Called by a work slot when its work starts: a stop asked for before
    // that moment belongs to an earlier run.
    void clearStop();

    bool m_stop = false;
    QMutex m_mutex;
};
