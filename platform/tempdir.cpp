#include "platform/tempdir.h"
#include "platform/sim/machine.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {
bool privatePath(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
           && (st.st_mode & 0777) == 0700;
}

// The folders made for this process, by the base they were made in: the
// same base must give the same folder for the whole run.
QMutex &madeMutex()
{
    static QMutex mutex;
    return mutex;
}
QHash<QString, QString> &madeFolders()
{
    static QHash<QString, QString> folders;
    return folders;
}

QString ownFolderIn(const QString &base)
{
    return base + QStringLiteral("/KavroPelorin-") + QString::number(uint(::getuid()));
}

// What ensurePrivateTempDir put in force; read and written on the GUI
// thread before and after the program's other threads.
struct InForce {
    QString base;
    QString folder;
    bool runOnly = false; // made for this process: no other start finds it
};
InForce &inForce()
{
    static InForce state;
    return state;
}
} // namespace

bool isPrivateFolder(const QString &folder)
{
    return privatePath(QFile::encodeName(folder));
}

QString privateFolderIn(const QString &base, QString *error)
{
    if (isPrivateFolder(base))
        return base;
    const QString own = ownFolderIn(base);
    const QByteArray ownPath = QFile::encodeName(own);
    // Made here, so ours; the mode is set again as the umask may have
    // taken bits from it.
    if (::mkdir(ownPath.constData(), 0700) == 0)
        ::chmod(ownPath.constData(), 0700);
    if (privatePath(ownPath))
        return own;

    // Someone else's folder, a link, or one that others could enter: it is
    // not used, nor is anything in it, and the shared folder is no way out.
    QMutexLocker lock(&madeMutex());
    const QString made = madeFolders().value(base);
    if (!made.isEmpty() && isPrivateFolder(made))
        return made;
    QByteArray pattern = QFile::encodeName(own + QStringLiteral("-XXXXXX"));
    if (::mkdtemp(pattern.data())) {
        const QString folder = QFile::decodeName(pattern);
        madeFolders().insert(base, folder);
        return folder;
    }
    if (error) {
        *error = QStringLiteral("no private folder can be made in the temporary folder %1 (%2)")
                     .arg(base, QString::fromLocal8Bit(std::strerror(errno)));
    }
    return QString();
}

QString ensurePrivateTempDir(QString *error)
{
    const QByteArray current = qgetenv("TMPDIR");
    const QString base = current.isEmpty() ? QStringLiteral("/tmp") : QFile::decodeName(current);
    QString fault;
    const QString folder = privateFolderIn(base, &fault);
    if (folder.isEmpty()) {
        if (error)
            *error = fault;
        return QString();
    }
    qputenv("TMPDIR", QFile::encodeName(folder));
    inForce().base = base;
    inForce().folder = folder;
    inForce().runOnly = folder != base && folder != ownFolderIn(base);
    return folder;
}

QString instanceLockPath()
{
    const InForce &state = inForce();
    if (state.folder.isEmpty())
        return QString();
    if (state.runOnly)
        return ownFolderIn(state.base) + QStringLiteral(".lock");
    return state.folder + QStringLiteral("/KavroPelorin.lock");
}

bool isOwnRegularFile(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode)
           && st.st_uid == ::geteuid();
}

void removeRunOnlyTempDir()
{
    InForce &state = inForce();
    if (!state.runOnly || !isPrivateFolder(state.folder))
        return;
    // Links inside are removed, never followed.
    QDir(state.folder).removeRecursively();
    state.runOnly = false;
}

QString prepareMachine(QString *error)
{
    Machine *machine = nullptr;
    if (error) {
        machine = Machine::tryInstance(error);
        if (!machine)
            return QString();
    } else {
        machine = &Machine::instance();
    }
    if (qgetenv("PELORIN_MACHINE").isEmpty())
        qputenv("PELORIN_MACHINE", QFile::encodeName(machine->folder()));
    return machine->folder();
}

} // namespace sim
