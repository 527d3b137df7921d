#include "platform/programs.h"

#include <QCoreApplication>
#include <QMutex>

namespace sim {

namespace {
QMutex dirMutex;
QString dirOverride;
} // namespace

QString systemProgramPath(const QString &name)
{
    QString dir;
    {
        QMutexLocker lock(&dirMutex);
        dir = dirOverride;
    }
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath();
    return dir + QLatin1Char('/') + name;
}

void setSystemProgramDirForTests(const QString &folder)
{
    QMutexLocker lock(&dirMutex);
    dirOverride = folder;
}

} // namespace sim
