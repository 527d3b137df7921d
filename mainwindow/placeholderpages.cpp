/*
 * Keeps a drive list for a page without content: a refresh replaces engine data and list together
 * under driveListMutex, and the readers take the same lock.
 */
#include "mainwindow/placeholderpages.h"

#include <QMutexLocker>

PlaceholderPage::PlaceholderPage(QWidget *parent, const CAtaSmart &ata, int width, int height)
    : ParentWidget(parent), m_ata(ata)
{
    resize(width, height);
    InitAtaInfo(m_ata, ssdInfoList);
}

PlaceholderPage::~PlaceholderPage() = default;

void PlaceholderPage::UpdateDriveInfo(const CAtaSmart &ata)
{
    // The copy is made before the lock, and the old list, swapped into fresh, is freed after the
    // lock is released.
    CAtaSmart fresh(ata);
    QMutexLocker lock(&driveListMutex);
    m_ata.vars.swap(fresh.vars);
    currentIndex = 0;
    ssdInfoList.clear();
    InitAtaInfo(m_ata, ssdInfoList);
}

void PlaceholderPage::refreshDriveList()
{
    QMutexLocker lock(&driveListMutex);
    ++m_refreshCount;
}

int PlaceholderPage::driveCount()
{
    QMutexLocker lock(&driveListMutex);
    return ssdInfoList.size();
}

QStringList PlaceholderPage::driveModels()
{
    QMutexLocker lock(&driveListMutex);
    QStringList models;
    for (const SSDInfo &info : ssdInfoList)
        models.append(info.model);
    return models;
}

void PlaceholderPage::onChangedLanguage() {}

