// One migration in a process of its own, for the tests that end one the
// hard way: "pelorin-migration-run SRC DST HOLD" runs drive SRC onto drive
// DST on the machine of PELORIN_MACHINE, prints "progress N" for each
// report and "result N" at the end, and once the progress reaches HOLD
// prints "holding N" and stops the copy right there until it is killed,
// so the test picks the point instead of racing the copy. It gives up by
// itself (exit 3) after two minutes held.
#include "diskops/datamigrworker.h"
#include "tests/support/confirmeddrive.h"

#include <QCoreApplication>
#include <QThread>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: pelorin-migration-run SRC DST HOLD\n");
        return 2;
    }
    const ushort src = ushort(std::atoi(argv[1])), dst = ushort(std::atoi(argv[2]));
    const int hold = std::atoi(argv[3]);
    DataMigrWorker::setSettleMsForTests(0);
    DataMigrWorker worker;
    QObject::connect(&worker, &DataMigrWorker::workProgress, [hold](qlonglong, qlonglong, int value) {
        std::printf("progress %d\n", value);
        std::fflush(stdout);
        if (value < hold)
            return;
        std::printf("holding %d\n", value);
        std::fflush(stdout);
        for (int s = 0; s < 120; ++s)
            QThread::sleep(1);
        std::_Exit(3);
    });
    QObject::connect(&worker, &DataMigrWorker::workResult, [](int code) {
        std::printf("result %d\n", code);
        std::fflush(stdout);
    });
    // The drives as a scan sees them now: the parent test means these.
    worker.startDataMigrWork(pelorintest::confirmedDrive(src), pelorintest::confirmedDrive(dst));
    return 0;
}
