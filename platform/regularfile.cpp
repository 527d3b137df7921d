#include "platform/regularfile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

FileRead readRegularFile(const QString &path, qint64 maxBytes, QByteArray *out, qint64 *size)
{
    if (size)
        *size = -1;
    maxBytes = qMin<qint64>(maxBytes, 0x7FFFFF00);
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    // Looked at before it is opened: opening some devices already acts.
    if (::stat(name.constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? FileRead::Missing : FileRead::Unreadable;
    if (!S_ISREG(st.st_mode))
        return FileRead::NotRegular;
    // Opened without waiting, and looked at again: the name may have been
    // pointed elsewhere in between.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? FileRead::Missing : FileRead::Unreadable;
    FileRead result = FileRead::Ok;
    if (::fstat(fd, &st) != 0) {
        result = FileRead::Unreadable;
    } else if (!S_ISREG(st.st_mode)) {
        result = FileRead::NotRegular;
    } else {
        if (size)
            *size = qint64(st.st_size);
        if (qint64(st.st_size) > maxBytes) {
            result = FileRead::TooLarge;
        } else {
            // No more than the size seen: a file that grows while it is read
            // is taken as it was.
            QByteArray data(int(st.st_size), '\0');
            qint64 done = 0;
            while (done < data.size()) {
                const ssize_t n = ::read(fd, data.data() + done, size_t(data.size() - done));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    result = FileRead::Unreadable;
                    break;
                }
                if (n == 0)
                    break;
                done += n;
            }
            data.resize(int(done));
            if (result == FileRead::Ok)
                *out = data;
        }
    }
    ::close(fd);
    return result;
}

bool existsAsSpecialFile(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode);
}

bool removeUnlessRegularFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    // lstat: a link is looked at itself, never at what it names.
    if (::lstat(name.constData(), &st) != 0)
        return errno == ENOENT;
    if (S_ISREG(st.st_mode))
        return true;
    const int removed = S_ISDIR(st.st_mode) ? ::rmdir(name.constData()) : ::unlink(name.constData());
    return removed == 0 || errno == ENOENT;
}

QString fileReadFault(FileRead result, qint64 size, qint64 maxBytes)
{
    switch (result) {
    case FileRead::Ok: return QString();
    case FileRead::Missing: return QStringLiteral("cannot be read: it does not exist");
    case FileRead::NotRegular: return QStringLiteral("cannot be read: it is not a regular file");
    case FileRead::TooLarge:
        return QStringLiteral("holds %1 bytes, more than the %2 it may hold").arg(size).arg(maxBytes);
    case FileRead::Unreadable: break;
    }
    return QStringLiteral("cannot be read");
}

} // namespace sim
