#pragma once
// Files named by outside input (the machine folder, settings and language
// files) are read only when they are regular files: a named pipe blocks the
// reader until someone writes, and a device such as /dev/zero never ends.
// Each is checked, and its size with it, before a byte is read.
#include <QByteArray>
#include <QString>

namespace sim {

enum class FileRead { Ok, Missing, NotRegular, TooLarge, Unreadable };

// Reads the whole of a regular file of at most maxBytes bytes. *size, when
// given, receives the file's size whenever it is a regular file (also when
// it is too large), else -1. Never waits on a pipe or a device.
FileRead readRegularFile(const QString &path, qint64 maxBytes, QByteArray *out, qint64 *size = nullptr);

// Whether path names something (after links) that is not a regular file,
// so that a writer can refuse it instead of blocking on it.
bool existsAsSpecialFile(const QString &path);

// Clears path for a fresh copy: whatever is there that is not a regular
// file is removed without being followed or opened (a link, wherever it
// points, is removed itself; so are a pipe, a device node or an empty
// folder). A regular file is left. False when something other than a
// regular file is still there.
bool removeUnlessRegularFile(const QString &path);

// The reason a read failed, for a message: "is not a regular file" ...
QString fileReadFault(FileRead result, qint64 size, qint64 maxBytes);

} // namespace sim
