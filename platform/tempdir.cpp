#include "platform/tempdir.h"
#include "platform/sim/machine.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

QString ensurePrivateTempDir()
{
    const QByteArray current = qgetenv("TMPDIR");
    if (!current.isEmpty())
        return QString::fromLocal8Bit(current);
    const QByteArray folder = "/tmp/KavroPelorin-" + QByteArray::number(uint(::getuid()));
    struct stat st;
    if (::lstat(folder.constData(), &st) != 0) {
        ::mkdir(folder.constData(), 0700);
    }
    // Take the folder only when it is a real folder of ours, closed to others.
    if (::lstat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) {
        if ((st.st_mode & 077) != 0)
            ::chmod(folder.constData(), 0700);
        qputenv("TMPDIR", folder);
        return QString::fromLocal8Bit(folder);
    }
    return QDir::tempPath();
}

QString prepareMachine()
{
    Machine &machine = Machine::instance();
    if (qgetenv("PELORIN_MACHINE").isEmpty())
        qputenv("PELORIN_MACHINE", QFile::encodeName(machine.folder()));
    return machine.folder();
}

} // namespace sim
