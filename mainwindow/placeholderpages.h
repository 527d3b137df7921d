#pragma once
// PLACEHOLDERS for the firmware and settings pages, which are built
// elsewhere. Each stands behind its page button with no content of its own;
// the firmware page keeps the drive lists a refresh hands it, so the scan's
// hand-over to four pages is complete already.
#include "engine/atasmart.h"
#include "pages/drive/parentwidget.h"

#include <QRecursiveMutex>

class PlaceholderPage : public ParentWidget
{
    Q_OBJECT
public:
    PlaceholderPage(QWidget *parent, const CAtaSmart &ata, int width, int height);
    ~PlaceholderPage() override;

    // The hand-over contract every drive page keeps.
    void UpdateDriveInfo(const CAtaSmart &ata);
    void refreshDriveList();

    // What the page holds, read under its lock.
    int driveCount();
    QStringList driveModels();
    int refreshCount() const { return m_refreshCount; }

public slots:
    void onChangedLanguage();

protected:
    CAtaSmart m_ata;
    int currentIndex = 0;
    QList<SSDInfo> ssdInfoList;
    QRecursiveMutex driveListMutex;
    int m_refreshCount = 0;

    friend class TestMainWindow;
};

class FirmwarePlaceholderPage : public PlaceholderPage
{
    Q_OBJECT
public:
    using PlaceholderPage::PlaceholderPage;
};

class SettingsPlaceholderPage : public QWidget
{
    Q_OBJECT
public:
    SettingsPlaceholderPage(QWidget *parent, const CAtaSmart &ata, int width, int height);
    ~SettingsPlaceholderPage() override;

signals:
    // After a new language value has been stored.
    void sigChangedLanguage();
};
