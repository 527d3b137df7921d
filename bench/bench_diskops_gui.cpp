// What the migration and erase cost the GUI thread while they report at
// full speed on thin images (no disk cost):
//  - the longest gap between the ticks of a 1 ms timer on the GUI thread
//    while a 4 GiB copy (the migration page receiving its reports) and a
//    2 GiB erase (its progress dialog receiving them) run at once, up to the
//    first loop's 100 and then with the end messages; three rounds; a
//    frame is 16 ms;
//  - how long a cancel holds the GUI thread, from the press until the
//    stop's message runs its event loop: the migration page's CANCEL and
//    the erase dialog's Close;
//  - the resident memory at the start and at each quarter of a 4 GiB copy,
//    which should stay flat.
// Prints figures only. An argument gives another copy size in GiB (the
// erase is half of it), e.g. 0.25 for a quick look.
#include "app/messagedialog.h"
#include "diskops/datamigrworker.h"
#include "diskops/dataeraseworker.h"
#include "diskops/eraseworkdialog.h"
#include "tests/support/confirmeddrive.h"
#include "diskops/migrationwidget.h"
#include "engine/atasmart.h"
#include "platform/sim/machine.h"
#include "platform/sim/partitions.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <unistd.h>

namespace {

constexpr quint64 kGiB = 1024ull * 1024 * 1024;
// The copy's size in GiB: 4 unless the first argument says otherwise.
quint64 kSourceSectors = 4 * kGiB / 512;
quint64 kTargetSectors = 0;
quint64 kEraseSectors = 0;

double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0.0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return 0.0;
    return fields.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

bool makeMachine(const QString &folder)
{
    const auto drive = [](int number, const char *file, quint64 sectors, const char *model) {
        return QJsonObject{{"number", number},      {"image", file},  {"sectors", qint64(sectors)},
                           {"bus", "sata"},         {"thin", true},   {"model", model},
                           {"serial", QString::fromLatin1(model) + "-1"}, {"firmware", "2.1.4.1S"}};
    };
    const QJsonObject root{
        {"format", 1},
        {"system", QJsonObject{{"acp", 1252}, {"systemDirectory", "C:\\Windows\\system32"},
                               {"windowsDirectory", "C:\\Windows"}}},
        {"registry", QJsonObject()},
        {"drives", QJsonArray{drive(0, "system.img", kSourceSectors, "Kavro KS570 4GB"),
                              drive(1, "target.img", kTargetSectors, "Kavro KS570 5GB"),
                              drive(2, "erase.img", kEraseSectors, "Kavro KS570 2GB")}},
    };
    QFile json(folder + QStringLiteral("/machine.json"));
    if (!json.open(QIODevice::WriteOnly))
        return false;
    json.write(QJsonDocument(root).toJson());
    json.close();
    for (const auto &[name, sectors] : {std::pair<const char *, quint64>{"system.img", kSourceSectors},
                                        {"target.img", kTargetSectors}, {"erase.img", kEraseSectors}}) {
        QFile image(folder + QLatin1Char('/') + QLatin1String(name));
        if (!image.open(QIODevice::WriteOnly) || !image.resize(qint64(sectors) * 512))
            return false;
    }
    const sim::GptPartitionSpec data{sim::guidFromString("EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"),
                                     sim::guidFromString("1B2F38D4-5A7E-4C1B-9F0D-6E3A2B1C0D9E"), 2048,
                                     kSourceSectors - 34, QStringLiteral("Basic data partition")};
    return sim::writeGptImage(folder + QStringLiteral("/system.img"), kSourceSectors,
                              sim::guidFromString("6F1A2B3C-4D5E-4F60-8172-93A4B5C6D7E8"), {data});
}

CAtaSmart engine()
{
    CAtaSmart ata;
    const auto add = [&ata](const char *model, int id, const char *letters, quint64 sectors) {
        DriveSmartInfo r;
        r.setInitialValues();
        r.Model = QString::fromLatin1(model);
        r.PhysicalDriveId = id;
        r.DriveLetter = QString::fromLatin1(letters);
        r.DiskSizeMb = double(sectors) / 2048.0;
        ata.vars.append(r);
    };
    add("Kavro KS570 4GB", 0, "C", kSourceSectors);
    add("Kavro KS570 5GB", 1, "", kTargetSectors);
    return ata;
}

// Answers the modal dialogs: the confirmation is accepted, every message
// closed at once. onMessage runs first when set.
class Answerer : public QObject
{
public:
    std::function<void()> onMessage;
    Answerer()
    {
        connect(&m_timer, &QTimer::timeout, this, &Answerer::poll);
        m_timer.start(2);
    }
    void poll()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            QDialog *dialog = qobject_cast<QDialog *>(widget);
            if (!dialog || !dialog->isVisible() || !dialog->isModal())
                continue;
            if (qobject_cast<MessageDialog *>(dialog)) {
                if (qEnvironmentVariableIsSet("BENCH_SHOW_MESSAGES")) {
                    for (QLabel *label : dialog->findChildren<QLabel *>())
                        std::printf("  message: %s\n", qPrintable(label->text().simplified()));
                }
                if (onMessage)
                    onMessage();
                dialog->close();
            } else if (!qobject_cast<EraseWorkDialog *>(dialog)) {
                dialog->accept();
            }
        }
    }

private:
    QTimer m_timer;
};

// The longest gap between two ticks of a 1 ms timer, beyond the 1 ms.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this]() {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last >= 0)
                m_longest = qMax(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_longest = 0;
        m_last = -1;
        m_clock.start();
        m_timer.start(1);
    }
    double longestSoFar() const { return double(m_longest) / 1e6 - 1.0; }
    double stop()
    {
        m_timer.stop();
        return double(m_longest) / 1e6 - 1.0;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    qint64 m_longest = 0;
};

template <class Done> bool runUntil(Done done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (clock.elapsed() > 30 * 60 * 1000) {
            std::printf("gave up waiting\n");
            return false;
        }
    }
    return true;
}

MigrationWidget *startMigration(const CAtaSmart &ata)
{
    auto *page = new MigrationWidget(nullptr, ata, 704, 508);
    page->show();
    // The target: the second drive of the list (the first is the system's).
    page->findChild<QComboBox *>()->setCurrentIndex(1);
    QPushButton *start = nullptr;
    for (QPushButton *button : page->findChildren<QPushButton *>()) {
        if (button->text() == QLatin1String("START"))
            start = button;
    }
    QTimer::singleShot(0, start, &QPushButton::click);
    return page;
}

QProgressBar *barOf(QWidget *widget)
{
    return widget->findChild<QProgressBar *>();
}

} // namespace

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const double gib = argc > 1 ? std::atof(argv[1]) : 4.0;
    kSourceSectors = quint64(gib * double(kGiB)) / 512 / 2048 * 2048;
    kTargetSectors = kSourceSectors + 1024 * 1024;
    kEraseSectors = kSourceSectors / 2;
    QTemporaryDir temp;
    qputenv("TMPDIR", temp.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString folder = temp.path() + QStringLiteral("/machine");
    QDir().mkpath(folder);
    if (!makeMachine(folder)) {
        std::fprintf(stderr, "cannot write the machine folder\n");
        return 1;
    }
    qputenv("PELORIN_MACHINE", QFile::encodeName(folder));
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    sim::Machine::resetForTests();
    DataMigrWorker::setSettleMsForTests(0);
    DataEraseWorker::setSettleMsForTests(0);
    const CAtaSmart ata = engine();
    Answerer answerer;
    StallMeter stall;

    // 1. A copy and an erase reporting at once, three times. The stretch
    // in which both report ends with the first loop's 100; the end
    // messages (built on the GUI thread) come after it.
    for (int round = 1; round <= 3; ++round) {
        QElapsedTimer clock;
        clock.start();
        stall.start();
        MigrationWidget *page = startMigration(ata);
        auto *erase = new EraseWorkDialog(nullptr, pelorintest::confirmedDrive(2));
        erase->show();
        double whileReporting = -1;
        const auto endOfReports = [&](int value) {
            if (value == 100 && whileReporting < 0)
                whileReporting = stall.longestSoFar();
        };
        QObject::connect(barOf(page), &QProgressBar::valueChanged, endOfReports);
        QObject::connect(barOf(erase), &QProgressBar::valueChanged, endOfReports);
        int messages = 0;
        answerer.onMessage = [&messages]() { ++messages; };
        runUntil([&]() { return messages >= 2; });
        const double longest = stall.stop();
        std::printf("round %d: copy %.1f GiB + erase %.1f GiB at once %6.1f s; longest GUI stall while both "
                    "report %6.2f ms (goal < 16), with the end messages %6.2f ms\n",
                    round, gib, gib / 2, clock.elapsed() / 1000.0, whileReporting, longest);
        delete erase;
        delete page;
    }

    // 2. How long a cancel holds the GUI thread.
    {
        MigrationWidget *page = startMigration(ata);
        runUntil([&]() { return barOf(page)->value() >= 20; });
        QElapsedTimer clock;
        double held = -1;
        answerer.onMessage = [&]() {
            if (held < 0)
                held = clock.nsecsElapsed() / 1e6;
        };
        QPushButton *cancel = nullptr;
        for (QPushButton *button : page->findChildren<QPushButton *>()) {
            if (button->text() == QLatin1String("CANCEL"))
                cancel = button;
        }
        clock.start();
        cancel->click();
        std::printf("migration CANCEL holds the GUI     %8.2f ms\n", held);
        delete page;

        auto *erase = new EraseWorkDialog(nullptr, pelorintest::confirmedDrive(2));
        erase->setModal(true);
        erase->show();
        runUntil([&]() { return barOf(erase)->value() >= 20; });
        held = -1;
        QPushButton *close = nullptr;
        for (QPushButton *button : erase->findChildren<QPushButton *>()) {
            if (button->text() == QLatin1String("Close"))
                close = button;
        }
        clock.start();
        close->click();
        erase->finishRun();
        std::printf("erase Close holds the GUI          %8.2f ms\n", held);
        delete erase;
    }

    // 3. Resident memory through a whole 4 GiB copy.
    {
        answerer.onMessage = nullptr;
        std::printf("resident memory, %.1f GiB copy:  start %7.1f MiB", gib, residentMiB());
        MigrationWidget *page = startMigration(ata);
        int quarter = 1;
        bool done = false;
        answerer.onMessage = [&done]() { done = true; };
        QObject::connect(barOf(page), &QProgressBar::valueChanged, [&quarter](int value) {
            if (quarter <= 4 && value >= quarter * 25) {
                std::printf("  %d%% %7.1f MiB", quarter * 25, residentMiB());
                ++quarter;
            }
        });
        runUntil([&]() { return done; });
        std::printf("  after %7.1f MiB\n", residentMiB());
        delete page;
    }
    return 0;
}
