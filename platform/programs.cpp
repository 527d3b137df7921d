/*
 * Builds the paths of programs kept beside the executable, and answers SearchPathW from them. A
 * search without a path argument takes its folder from systemProgramPath, so an override set
 * through setSystemProgramDirForTests steers both. That override is shared state, read and written
 * under one mutex.
 */
#include "platform/programs.h"
#include "platform/win32.h"
#include "platform/wstr.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>

#include <cstring>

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

DWORD SearchPathW(LPCWSTR path, LPCWSTR fileName, LPCWSTR extension, DWORD bufferLength, LPWSTR buffer,
                  LPWSTR *filePart)
{
    const QString name = wstr::toQString(fileName);
    if (name.isEmpty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    QString wanted = name;
    if (extension && QFileInfo(name).suffix().isEmpty())
        wanted += wstr::toQString(extension);
    // The system's search order begins with the program's own folder, where
    // the layer keeps its stand-ins for the system programs.
    const QString folder =
        path ? QDir::fromNativeSeparators(wstr::toQString(path)) : QFileInfo(sim::systemProgramPath(wanted)).path();
    // With "cmd" and ".exe", folder/cmd.exe is tried first and then folder/cmd.
    QString found = folder + QLatin1Char('/') + wanted;
    // The stand-ins are programs of this system, named without Windows's
    // program extension.
    if (!QFileInfo(found).isFile() && wanted.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        found.chop(4);
    if (!QFileInfo(found).isFile()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    const DWORD needed = DWORD(found.size());
    // The length leaves out the closing zero: a 12-character path with a bufferLength of 12
    // returns 13 and writes nothing, while a bufferLength of 13 returns 12.
    if (!buffer || bufferLength <= needed)
        return needed + 1;
    std::memcpy(buffer, found.utf16(), needed * sizeof(WCHAR));
    buffer[needed] = 0;
    // Points into the caller's buffer, so it lives only as long as that does.
    if (filePart)
        *filePart = buffer + found.lastIndexOf(QLatin1Char('/')) + 1;
    return needed;
}
