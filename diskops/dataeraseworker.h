#pragma once
// One secure erase on a thread of its own: every sector of a drive that is
// not on USB is overwritten with zeros. Progress arrives through
// workProgress, the job's end through workResult (100 erased, a negative
// code otherwise).
#include "app/stoppableworker.h"
#include "engine/driveidentity.h"

// End codes of workResult.
enum EraseResult : int {
    ERASE_OK = 100,
    ERASE_USB = -1,          // the drive is attached through USB
    ERASE_OPEN = -2,
    ERASE_LAYOUT_READ = -3,
    ERASE_WRITE_PROTECT = -4,
    ERASE_LOCK = -5,
    ERASE_NOT_READY = -6,    // the ready test failed
    ERASE_GEOMETRY = -7,     // geometry or size unreadable, or 0 bytes per sector
    ERASE_FAILED = -8,       // a chunk write or the speed estimate failed
    ERASE_STOPPED = -9,      // stopped by the cancel bit
};

class DataEraseWorker : public StoppableWorker
{
    Q_OBJECT
public:
    explicit DataEraseWorker(QObject *parent = nullptr);
    ~DataEraseWorker() override;

    // The settling time after the layout deletion lasts 1,000 ms; tests
    // shorten it here. Not a user setting.
    static void setSettleMsForTests(int ms);

signals:
    // tTime: milliseconds since the previous report (the first: since the
    // job started); aTime: remaining seconds (0: no estimate); code: the
    // percentage 0..100. A report of 100 is progress, not the end.
    void workProgress(qlonglong tTime, qlonglong aTime, int code);
    // The job's end report, once per job that ran to an end.
    void workResult(int code);

public slots:
    // The drive as the user confirmed it: opened by its number, it must
    // still be the drive described, or nothing is written.
    void startDataEraseWork(const DriveIdentity &drive);
    void cancelDataEraseWork();
};
