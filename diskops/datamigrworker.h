#pragma once
// One system migration on a thread of its own: the source disk is copied
// sector by sector onto the target and the target's partition table
// rebuilt for its size. Progress arrives through workProgress, the job's
// end through workResult (0 migrated, a negative code otherwise).
#include "app/stoppableworker.h"
#include "engine/driveidentity.h"

// End codes of workResult.
enum MigrationResult : int {
    MIGR_OK = 0,
    MIGR_LAYOUT_READ = -1,    // the source's drive layout could not be read
    MIGR_SAME_DISK = -2,      // source and target are one drive number
    MIGR_OPEN_SOURCE = -3,
    MIGR_OPEN_TARGET = -4,
    MIGR_LOCK = -5,           // the target could not be locked (busy)
    MIGR_BAD_GPT = -6,        // the source's GPT is unreadable or fails its checks
    MIGR_BAD_MBR = -7,        // the source's MBR is unreadable or has no boot signature
    MIGR_SEEK = -8,
    MIGR_WRITE = -9,          // a target write failed, or the table rewrite did
    MIGR_READ = -10,          // a source read failed
    MIGR_CANCELLED = -11,
    MIGR_ESTIMATE = -12,      // the speed estimate's transfers failed
    MIGR_TOO_SMALL = -13,     // the target has fewer sectors than the source, or
                              // the source's table cannot be rebuilt for its size
    MIGR_OFFLINE = -14,       // write-protected, or the ready test failed
    MIGR_SECTOR_SIZE = -15,   // a drive's logical sector is not 512 bytes
};

class DataMigrWorker : public StoppableWorker
{
    Q_OBJECT
public:
    explicit DataMigrWorker(QObject *parent = nullptr);
    ~DataMigrWorker() override;

    // The two waits of a job (the settling time after the layout deletion
    // and the pause before the success report) last 1,000 ms; tests shorten
    // them here. Not a user setting.
    static void setSettleMsForTests(int ms);

signals:
    // cTime: milliseconds since the previous report (the first: since the
    // job started); aTime: remaining seconds (0: no estimate); value: the
    // copy's percentage 0..100 (0 while the cancel flag is set).
    void workProgress(qlonglong cTime, qlonglong aTime, int value);
    void cancelProgress(int value); // declared, never emitted
    // The job's end report, once per job that ran to an end.
    void workResult(int code);

public slots:
    // The drives as the user confirmed them: each is opened by its number
    // and must still be the drive described, or nothing is written.
    void startDataMigrWork(const DriveIdentity &source, const DriveIdentity &target);
    void cancelDataMigWork(bool flag);
};
