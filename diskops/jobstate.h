#pragma once
// The process-wide words through which the user interface stops a running
// copy or erase, and the report variables the loops fill for the progress
// displays. The GUI thread and the worker threads share them, so every
// access is atomic; the loops test only the cancel bit.
#include <QtGlobal>
#include <atomic>

// A job-state word: the low 16 bits are the phase, the high 16 the outcome.
enum JobState : quint32 {
    JOB_STARTED = 0x00010001,   // prepared by the user interface
    JOB_RUNNING = 0x00010002,   // the worker's slot has begun
    JOB_COPIED = 0x00010003,    // every sector copied: the table is being rewritten, no cancel
    JOB_DONE = 0x00010004,      // migrated
    JOB_CANCEL = 0x00020004,    // cancelled
    JOB_FAILED = 0x00100004,    // failed
    JOB_FAILED_5 = 0x00200004,  // failed: the target is busy (lock refused)
    JOB_FAILED_13 = 0x00400004, // failed: the target is too small
    JOB_FAILED_14 = 0x00800004, // failed: the target is offline or write-protected
};
constexpr quint32 JOB_CANCEL_BIT = 0x00020000;

using JobStateWord = std::atomic<quint32>;

extern JobStateWord g_eraseState; // starts at 0
extern JobStateWord g_migrState;  // starts at JOB_STARTED
// While true the copy loop stops before its next chunk and the migration's
// reports carry 0 instead of the percentage.
extern std::atomic<bool> g_migrCancelFlag;

// What the loops stored with their latest report: milliseconds since the
// report before it, and the estimated remaining seconds. The progress
// displays read and zero them.
using ReportVariable = std::atomic<qint64>;
extern ReportVariable g_eraseDeltaMs;
extern ReportVariable g_eraseRemainingSec;
extern ReportVariable g_migrDeltaMs;
extern ReportVariable g_migrRemainingSec;

// The JOB_RUNNING write at the start of a work slot: it replaces the word
// only when the word does not carry the cancel bit, so a cancel stored by
// the user interface just before the job began still stops it.
void setJobRunning(JobStateWord &word);
// A cancel from the user interface: it takes effect only while the job is
// prepared or running, and says whether it did. Past the copy's last
// report, or once the job has ended, the word is left as it is.
bool requestJobCancel(JobStateWord &word);
// The worker's move past the copy: refused when a cancel came first.
bool markJobCopied(JobStateWord &word);
inline bool jobCancelled(const JobStateWord &word)
{
    return (word.load() & JOB_CANCEL_BIT) != 0;
}

// A loop's progress report: milliseconds since the previous report (their
// sum is the time spent in the loop), remaining seconds (0: no estimate),
// the percentage 0..100 and the pointer the caller gave the loop. Called on
// the loop's thread.
typedef void (*ProgressCallback)(qint64 deltaMs, qint64 remainingSec, int code, void *context);
