// The process entry: start-up, splash, main window, event loop, teardown.
#include "app/kavroloader.h"
#include "app/startup.h"
#include "mainwindow/pelorindlg.h"
#include "platform/tempdir.h"

#include <QApplication>
#include <QFileInfo>
#include <QLockFile>

int main(int argc, char **argv)
{
    QString tempFault;
    const bool privateTemp = !sim::ensurePrivateTempDir(&tempFault).isEmpty();
    // Declared before the application object, so it is the last to go: a
    // folder made for this run alone goes when the run ends, by any return.
    struct RunOnlyFolder {
        ~RunOnlyFolder() { sim::removeRunOnlyTempDir(); }
    } runOnlyFolder;
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    QApplication app(argc, argv);
    // The toolkit names a Windows program after its file name up to the
    // first dot; the log and settings files are named after it.
    app.setApplicationName(QFileInfo(QCoreApplication::applicationFilePath()).baseName());
    if (!privateTemp)
        return refuseUnwritableTempFolder(tempFault);
    QString machineFault;
    if (sim::prepareMachine(&machineFault).isEmpty())
        return refuseBrokenMachine(machineFault);

    initAppEnvironment();

    int result = -1;
    {
        // The lock outlives the main window: a new instance cannot start
        // while this one is still stopping its scan thread.
        // Every start of this user finds the same lock, also one that had to
        // make a temporary folder of its own.
        const QString lockPath = sim::instanceLockPath();
        QLockFile lock(lockPath);
        if (!lock.tryLock(100)) {
            // Only a lock file of this user that another process holds
            // means another instance; one that cannot be made, or something
            // else in its place, is a folder the program cannot write.
            if (lock.error() == QLockFile::LockFailedError && sim::isOwnRegularFile(lockPath))
                return refuseSecondInstance();
            return refuseUnwritableTempFolder(QStringLiteral("%1 cannot be created").arg(lockPath));
        }

        KavroLoader *splash = new KavroLoader(QStringLiteral(":/image/start/kavro_ssd_2.jpg"));
        splash->setProgressRange(0, 10);
        splash->show();
        for (int n = 0; n <= 10; ++n) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            splash->updateNum(n);
        }

        PelorinDlg window;
        splash->finish(&window);
        delete splash;

        window.show();
        result = app.exec();
    }
    return result;
}
