/*
 * Runs one refresh from settings to pages: it reads the options anew, scans with its own engine,
 * applies the stored settings of each drive and passes the result to the pages one after another.
 * sigScanDrive opens the run; updateCode and sigShowDrive close it, with code 0 for no drives and
 * 1 for a full hand-over. A hand-over cut short by a stop sends neither.
 */
#include "mainwindow/updateworker.h"

#include "app/log.h"
#include "app/settings.h"
#include "mainwindow/drivesettings.h"

UpdateWorker::UpdateWorker() : StoppableWorker(nullptr), m_settingsPath(settingsFilePath()) {}

UpdateWorker::~UpdateWorker() = default;

void UpdateWorker::startUpdateWork(DriveWidget *widgetDrive, MigrationWidget *widgetMigration,
                                   UpdateWidget *widgetUpdate, EraseWidget *widgetErase,
                                   SettingsWidget *widgetSettings)
{
    emit sigScanDrive();

    // Switches and options go into the engine before Init, and are read on every run, so a change
    // in the settings file takes effect at the next refresh.
    loadTransportSwitches(m_ata, m_settingsPath);
    loadEngineOptions(m_ata, m_settingsPath);
    const QString setting = QStringLiteral("Setting");
    const QString workaround = QStringLiteral("Workaround");
    const unsigned int useWmi = readIniInt(setting, QStringLiteral("UseWMI"), 1, m_settingsPath);
    const unsigned int advancedDiskSearch =
        readIniInt(setting, QStringLiteral("AdvancedDiskSearch"), 0, m_settingsPath);
    const unsigned int hd204ui = readIniInt(workaround, QStringLiteral("HD204UI"), 0, m_settingsPath);
    const unsigned int adataSsd = readIniInt(workaround, QStringLiteral("AdataSsd"), 1, m_settingsPath);
    const unsigned int hideNoSmartDisk =
        readIniInt(setting, QStringLiteral("HideNoSmartDisk"), 0, m_settingsPath);
    // Any number but zero counts as on: a stored 2 switches an option on just as 1 does.
    m_ata.Init(useWmi != 0, advancedDiskSearch != 0, hd204ui != 0, adataSsd != 0, hideNoSmartDisk != 0);

    const int count = m_ata.vars.size();
    writeLog(QStringLiteral("update InitAta num=%1").arg(count));
    if (count == 0) {
        // Nothing found: the pages keep the lists they have.
        emit updateCode(0);
        devTrace(QStringLiteral("startUpdateWork"), QStringLiteral("End Safe Erase...\n"));
        emit sigShowDrive();
        return;
    }
    // The pages get this engine's data, so the drives' settings must be in it before the
    // hand-over.
    for (int i = 0; i < count; ++i)
        applyDriveSettings(m_ata, i, m_settingsPath);

    // A stop that came during the scan belongs to no hand-over yet; only
    // one that comes while the pages are being served ends the work.
    clearStop();
    if (!handOver(m_ata, widgetDrive, widgetMigration, widgetUpdate, widgetErase, widgetSettings))
        return;
    emit updateCode(1);
    devTrace(QStringLiteral("startUpdateWork"), QStringLiteral("End Safe Erase...\n"));
    emit sigShowDrive();
}

bool UpdateWorker::handOver(const CAtaSmart &ata, DriveWidget *widgetDrive,
                            MigrationWidget *widgetMigration, UpdateWidget *widgetUpdate,
                            EraseWidget *widgetErase, SettingsWidget *widgetSettings)
{
    // A null page is skipped, but the stop is still checked. Pages served before a stop keep the
    // new list; those after it keep their old one.
    const QString tag = QStringLiteral("startUpdateWork");
    devTrace(tag, QStringLiteral("Start Scan Device Information..."));
    if (widgetDrive)
        widgetDrive->UpdateDriveInfo(ata);
    if (isStopRequested())
        return false;
    devTrace(tag, QStringLiteral("End Scan Device Information...\n"));

    devTrace(tag, QStringLiteral("Start Data Migration..."));
    if (widgetMigration)
        widgetMigration->UpdateDriveInfo(ata);
    if (isStopRequested())
        return false;
    devTrace(tag, QStringLiteral("End Data Migration...\n"));

    devTrace(tag, QStringLiteral("Start Firmware Upgrade..."));
    if (widgetUpdate)
        widgetUpdate->UpdateDriveInfo(ata);
    if (isStopRequested())
        return false;
    devTrace(tag, QStringLiteral("End Firmware Upgrade...\n"));

    devTrace(tag, QStringLiteral("Start Safe Erase..."));
    if (widgetErase)
        widgetErase->UpdateDriveInfo(ata);
    if (isStopRequested())
        return false;
    // The report lists what the pages show.
    if (widgetSettings)
        widgetSettings->UpdateDriveInfo(ata);
    // A stop during the last page also counts, so the caller then reports no success.
    return !isStopRequested();
}
