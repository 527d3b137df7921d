/*
 * Changes a job's phase by compare-and-swap, so a cancel from the GUI thread and a phase change on
 * the worker cannot overwrite each other: the one that lands first decides what the other finds.
 */
#include "diskops/jobstate.h"

JobStateWord g_eraseState{0};
JobStateWord g_migrState{JOB_STARTED};
std::atomic<bool> g_migrCancelFlag{false};

ReportVariable g_eraseDeltaMs{0};
ReportVariable g_eraseRemainingSec{0};
ReportVariable g_migrDeltaMs{0};
ReportVariable g_migrRemainingSec{0};

void setJobRunning(JobStateWord &word)
{
    quint32 current = word.load();
    // A failed exchange reloads current, so a cancel that lands after the first load still ends
    // the loop.
    while (!(current & JOB_CANCEL_BIT) && !word.compare_exchange_weak(current, JOB_RUNNING)) {
    }
}

bool requestJobCancel(JobStateWord &word)
{
    quint32 current = word.load();
    while (current == JOB_STARTED || current == JOB_RUNNING) {
        if (word.compare_exchange_weak(current, JOB_CANCEL))
            return true;
    }
    return current == JOB_CANCEL;
}

bool markJobCopied(JobStateWord &word)
{
    quint32 expected = JOB_RUNNING;
    return word.compare_exchange_strong(expected, JOB_COPIED);
}
