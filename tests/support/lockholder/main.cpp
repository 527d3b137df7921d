// pelorin-lockholder DEVICE...
//
// Opens each DEVICE (\\.\PhysicalDriveN or \\.\X:, the "\\.\" may be left
// out) of the machine PELORIN_MACHINE names, the way the program opens its
// drives and volumes, and locks it with FSCTL_LOCK_VOLUME, in the order
// given. Prints one line per device:
//
//   held \\.\PhysicalDrive1
//   error 5 \\.\C:
//
// the error being the system's error of the open or of the lock. On an
// error it ends at once (exit 1), letting go of what it held. Otherwise it
// holds every lock until its standard input closes (then it unlocks,
// closes the handles and exits 0) or it is killed.
#include "platform/fileapi.h"
#include "platform/winioctl.h"

#include <QCoreApplication>
#include <QStringList>
#include <QVector>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {

void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

void closeAll(const QVector<HANDLE> &handles)
{
    for (HANDLE h : handles) {
        DWORD returned = 0;
        DeviceIoControl(h, FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr);
        CloseHandle(h);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList devices = app.arguments().mid(1);
    if (devices.isEmpty()) {
        std::fputs("usage: pelorin-lockholder DEVICE...\n", stderr);
        return 2;
    }
    QVector<HANDLE> held;
    for (QString device : devices) {
        if (!device.startsWith(QLatin1String("\\\\.\\")))
            device.prepend(QLatin1String("\\\\.\\"));
        HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(device.utf16()), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD error = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        DWORD returned = 0;
        if (!error && !DeviceIoControl(h, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr)) {
            error = GetLastError();
            CloseHandle(h);
        }
        if (error) {
            say(QStringLiteral("error %1 %2").arg(error).arg(device));
            closeAll(held);
            return 1;
        }
        held.append(h);
        say(QStringLiteral("held %1").arg(device));
    }
    char buffer[256];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0 || (n < 0 && errno == EINTR))
            continue;
        break;
    }
    closeAll(held);
    return 0;
}
