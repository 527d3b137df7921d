#pragma once
#include "app/stoppableworker.h"
#include "engine/atasmart.h"
#include "mainwindow/pages.h"

#include <QString>

// The refresh scan. Lives on the main window's scan thread; each request
// runs a full scan on the worker's own engine and hands the drive list to
// the four drive pages and the settings page's report.
class UpdateWorker : public StoppableWorker
{
    Q_OBJECT
public:
    UpdateWorker();
    ~UpdateWorker() override;

    // One refresh (scan thread).
    void startUpdateWork(DriveWidget *widgetDrive, MigrationWidget *widgetMigration,
                         UpdateWidget *widgetUpdate, EraseWidget *widgetErase,
                         SettingsWidget *widgetSettings = nullptr);

    // The hand-over alone: each page in turn, a stop checked after each;
    // the settings page last, for its report. False when a stop ended it
    // early.
    bool handOver(const CAtaSmart &ata, DriveWidget *widgetDrive, MigrationWidget *widgetMigration,
                  UpdateWidget *widgetUpdate, EraseWidget *widgetErase, SettingsWidget *widgetSettings = nullptr);

signals:
    void sigScanDrive();
    void sigShowDrive();
    void updateCode(int code);

private:
    CAtaSmart m_ata;
    QString m_settingsPath;
};
