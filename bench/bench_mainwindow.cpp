// Time the user waits on the demo machine: building the main window (the
// start-up work behind the splash: tables, settings, first scan, pages) and
// one refresh from the press to the enabled Refresh button. While the
// refresh runs, a 5 ms timer on the GUI thread records the longest gap
// between its ticks, which shows whether the scan ever blocks the window.
//
// Prints the fastest, the median and the slowest of several runs in
// milliseconds. The window and a refresh are each meant to stay under
// 1000 ms, and the longest GUI gap well below 100 ms.
#include "mainwindow/pelorindlg.h"
#include "platform/sim/machine.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const int kRuns = 5;

void report(const char *what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%-32s min %8.1f  median %8.1f  max %8.1f ms\n", what, ms.front(), ms[ms.size() / 2],
                ms.back());
}

QPushButton *refreshButton(PelorinDlg &window)
{
    for (QPushButton *button : window.findChildren<QPushButton *>()) {
        if (button->styleSheet().contains(QLatin1String("btnFreshNor23")))
            return button;
    }
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir temp;
    qputenv("TMPDIR", temp.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("PELORIN_MACHINE");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    sim::Machine::resetForTests();
    // The demo machine is unpacked by the first request; keep that out of
    // the figures.
    sim::Machine::resolveFolder();

    std::vector<double> build, refresh, gaps;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer clock;
        clock.start();
        std::unique_ptr<PelorinDlg> window(new PelorinDlg);
        window->show();
        QCoreApplication::processEvents();
        build.push_back(clock.nsecsElapsed() / 1e6);

        QPushButton *button = refreshButton(*window);
        if (!button) {
            std::fprintf(stderr, "no Refresh button\n");
            return 1;
        }
        QElapsedTimer tick;
        qint64 longestGap = 0;
        QTimer beat;
        beat.setInterval(5);
        QObject::connect(&beat, &QTimer::timeout, [&]() {
            longestGap = std::max(longestGap, tick.restart());
        });
        clock.restart();
        tick.start();
        beat.start();
        button->click();
        while (!button->isEnabled() && clock.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        refresh.push_back(clock.nsecsElapsed() / 1e6);
        beat.stop();
        gaps.push_back(double(longestGap));
    }
    report("main window (start-up work)", build);
    report("refresh, press to Refresh again", refresh);
    report("longest GUI gap during refresh", gaps);
    return 0;
}
