#pragma once
// PLACEHOLDER for the firmware page, which is built elsewhere. It stands
// behind its page button with no content of its own and keeps the drive
// lists a refresh hands it, so the scan's hand-over to four pages is
// complete already.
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
