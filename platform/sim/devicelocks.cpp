#include "platform/sim/devicelocks.h"
#include "platform/sim/machine.h"

#include <QFile>
#include <QHash>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

// Open-file-description locks: owned by the open file, not the process,
// so this process's own descriptor conflicts with nobody here, and the
// kernel drops them when the holder exits however it ends.
bool setKernelLock(int fd, short type)
{
    struct flock request = {};
    request.l_type = type;
    request.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &request) == 0;
}

// 0 free, 1 held through another open file, -1 cannot tell.
int probeKernelLock(int fd)
{
    struct flock request = {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_GETLK, &request) != 0)
        return -1;
    return request.l_type == F_UNLCK ? 0 : 1;
}

// The lock folder is made if absent; neither it nor the file may be a
// link or anything but a folder and a regular file, since a machine folder
// may come from anywhere.
int openLockFile(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QByteArray folder = QFile::encodeName(path.left(slash));
    const QByteArray name = QFile::encodeName(path.mid(slash + 1));
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return -1;
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return -1;
    const int fd = ::openat(dir, name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    ::close(dir);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct Entry {
    int fd = -1;
    const void *owner = nullptr;
};

// Every lock file this process has opened, with the handle that holds it
// here. The files stay open, so that asking costs no open on the I/O path;
// those of a machine left behind are closed when another one's are asked.
struct Table {
    std::mutex mutex;
    QHash<QString, Entry> entries;
    QString folder;
};

// Never destroyed: handles still open at exit let go of their locks after
// the statics made before them are gone.
Table &table()
{
    static Table *t = new Table;
    return *t;
}

// The entry of a lock file with its file open; null when it cannot be
// opened. Called with the table's mutex held.
Entry *openEntry(Table &t, const QString &path)
{
    const QString folder = path.left(path.lastIndexOf(QLatin1Char('/')));
    if (folder != t.folder) {
        for (auto it = t.entries.begin(); it != t.entries.end();) {
            if (!it->owner && !it.key().startsWith(folder + QLatin1Char('/'))) {
                if (it->fd >= 0)
                    ::close(it->fd);
                it = t.entries.erase(it);
            } else {
                ++it;
            }
        }
        t.folder = folder;
    }
    Entry &e = t.entries[path];
    if (e.fd < 0)
        e.fd = openLockFile(path);
    if (e.fd < 0) {
        t.entries.remove(path);
        return nullptr;
    }
    return &e;
}

QString lockFolder()
{
    return Machine::instance().folder() + QStringLiteral("/locks");
}

} // namespace

QString driveLockPath(const DriveSpec &drive)
{
    FileIdentity file;
    if (fileIdentityOf(drive.imagePath, &file))
        return lockFolder() + QStringLiteral("/drive-%1-%2.lock").arg(file.device).arg(file.inode);
    return lockFolder() + QStringLiteral("/drive-entry-%1.lock").arg(drive.index);
}

QString volumeLockPath(QChar letter)
{
    return lockFolder() + QStringLiteral("/volume-%1.lock").arg(letter.toUpper());
}

bool acquireLock(const QString &path, const void *owner)
{
    Table &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    Entry *e = openEntry(t, path);
    if (!e)
        return false;
    if (e->owner)
        return e->owner == owner;
    if (!setKernelLock(e->fd, F_WRLCK))
        return false;
    e->owner = owner;
    return true;
}

void releaseLock(const QString &path, const void *owner)
{
    Table &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.entries.find(path);
    if (it == t.entries.end() || it->owner != owner || !owner)
        return;
    setKernelLock(it->fd, F_UNLCK);
    it->owner = nullptr;
}

bool lockHeldByAnother(const QString &path, const void *self)
{
    Table &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    Entry *e = openEntry(t, path);
    if (!e)
        return true;
    if (e->owner)
        return e->owner != self;
    return probeKernelLock(e->fd) != 0;
}

bool lockHeldHere(const QString &path)
{
    Table &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.entries.constFind(path);
    return it != t.entries.constEnd() && it->owner;
}

bool lockHeldElsewhere(const QString &path)
{
    Table &t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    Entry *e = openEntry(t, path);
    if (!e)
        return true;
    return !e->owner && probeKernelLock(e->fd) != 0;
}

} // namespace sim
