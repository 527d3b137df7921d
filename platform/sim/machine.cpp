/*
 * Loads and checks machine.json from a folder and serves its content through one lazily created
 * Machine. Reads go through root(), which parses again only when the file's time or size differs
 * from the last load; writes go through update(), which parses the file afresh under a file lock,
 * applies the change and replaces the file. Both hold m_mutex, and new content gets a new
 * generation number. The free functions at the end resolve file names given by the machine, keep
 * them inside its folder, and convert raw bytes to and from JSON.
 */
#include "platform/sim/machine.h"
#include "platform/sim/demoparts.h"
#include "platform/sim/storagemodel.h"
#include "platform/sim/wmimodel.h"
#include "platform/regularfile.h"
#include "platform/tempdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QSaveFile>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

std::unique_ptr<Machine> &slot()
{
    static std::unique_ptr<Machine> machine;
    return machine;
}

QMutex &slotMutex()
{
    static QMutex mutex;
    return mutex;
}

// One counter serves the whole process, so a machine created after resetForTests() continues the
// numbering instead of starting over. The first value is 1, which leaves 0 for a machine that has
// loaded nothing yet.
quint64 nextGeneration()
{
    static std::atomic<quint64> counter{0};
    return ++counter;
}

// Gives the time in nanoseconds, so two writes within one second can still be told apart: 2 s and
// 5 ns become 2000000005. The outputs stay untouched on failure.
bool statFile(const QString &path, qint64 *mtimeNs, qint64 *size)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    *mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    *size = qint64(st.st_size);
    return true;
}

// Far more than any machine of hex blocks needs, and little enough to read
// whole.
constexpr qint64 kMaxMachineFileBytes = 64 << 20;

// Raw bytes kept in files beside machine.json outside the drives (registry
// data, WMI byte arrays) are read when asked for; the loader checks them
// first, so that a pipe or a device among them is refused by name.
bool checkDataFile(const QJsonValue &v, const QString &folder, const QString &where, QString *error)
{
    // Hex text, an absent value and an object without "file" all pass; only a reference to a file
    // has something to read here.
    if (!v.isObject() || !v.toObject().contains(QStringLiteral("file")))
        return true;
    QByteArray bytes;
    QString fault;
    if (readMachineFile(folder, v.toObject().value(QStringLiteral("file")).toString(), kMaxDataFileBytes, &bytes,
                        &fault))
        return true;
    *error = QStringLiteral("%1: %2").arg(where, fault);
    return false;
}

// Registry data sits at registry.key.value.data, WMI values directly at wmi.table[row].property,
// hence the two different walks. toObject() and toArray() give empty containers for a value of
// another type, so such entries are passed over. The first fault ends the walk, and its text names
// the entry.
bool checkDataFiles(const QJsonObject &root, const QString &folder, QString *error)
{
    const QJsonObject registry = root.value(QStringLiteral("registry")).toObject();
    for (auto key = registry.begin(); key != registry.end(); ++key) {
        const QJsonObject values = key.value().toObject();
        for (auto value = values.begin(); value != values.end(); ++value)
            if (!checkDataFile(value.value().toObject().value(QStringLiteral("data")), folder,
                               QStringLiteral("registry.\"%1\".\"%2\"").arg(key.key(), value.key()), error))
                return false;
    }
    const QJsonObject wmi = root.value(QStringLiteral("wmi")).toObject();
    for (auto table = wmi.begin(); table != wmi.end(); ++table) {
        const QJsonArray rows = table.value().toArray();
        for (int i = 0; i < rows.size(); ++i) {
            const QJsonObject row = rows[i].toObject();
            for (auto p = row.begin(); p != row.end(); ++p)
                if (!checkDataFile(p.value(), folder, QStringLiteral("wmi.%1[%2].%3").arg(table.key()).arg(i).arg(p.key()),
                                   error))
                    return false;
        }
    }
    return true;
}

// Sets *root only after every check has passed, so on failure the caller's object keeps its
// content.
bool parseMachineFile(const QString &path, QJsonObject *root, QString *error)
{
    QByteArray content;
    qint64 size = -1;
    const FileRead read = readRegularFile(path, kMaxMachineFileBytes, &content, &size);
    if (read != FileRead::Ok) {
        *error = QStringLiteral("%1: %2").arg(path, fileReadFault(read, size, kMaxMachineFileBytes));
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(content, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("%1: not valid JSON at byte %2 (%3)")
                     .arg(path)
                     .arg(parseError.offset)
                     .arg(parseError.errorString());
        return false;
    }
    if (!doc.isObject()) {
        *error = QStringLiteral("%1: the top level must be an object").arg(path);
        return false;
    }
    const QJsonObject obj = doc.object();
    struct Expected {
        const char *key;
        QJsonValue::Type type;
    };
    static const Expected expected[] = {
        {"system", QJsonValue::Object},   {"registry", QJsonValue::Object},
        {"failures", QJsonValue::Object}, {"drives", QJsonValue::Array},
        {"volumes", QJsonValue::Array},   {"wmi", QJsonValue::Object},
        {"setupapi", QJsonValue::Object}, {"scsiPorts", QJsonValue::Array},
    };
    for (const Expected &e : expected) {
        const QJsonValue v = obj.value(QLatin1String(e.key));
        // An absent key is allowed, as value() returns undefined for it; a key present with null
        // is refused, since null is neither an object nor an array.
        if (!v.isUndefined() && v.type() != e.type) {
            *error = QStringLiteral("%1: \"%2\" must be %3")
                         .arg(path, QLatin1String(e.key),
                              e.type == QJsonValue::Object ? QStringLiteral("an object")
                                                           : QStringLiteral("an array"));
            return false;
        }
    }
    QString storageError;
    // The chain stops at the first check that fails, so a later one cannot overwrite its message
    // in storageError.
    if (!validateStorage(obj, QFileInfo(path).absolutePath(), &storageError) ||
        !wmi::validateMachine(obj, &storageError) ||
        !checkDataFiles(obj, QFileInfo(path).absolutePath(), &storageError)) {
        *error = QStringLiteral("%1: %2").arg(path, storageError);
        return false;
    }
    *root = obj;
    return true;
}

// Where the demo machine is unpacked: only in the user's private temporary
// folder, as a machine.json that another user planted in a shared folder
// would be used and its images opened for writing. Empty when there is no
// private folder.
QString demoFolder(QString *error)
{
    QString fault;
    const QString folder = privateFolderIn(QDir::tempPath(), &fault);
    if (error)
        *error = fault;
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/KavroPelorin-machine");
}

} // namespace

Machine::Machine(const QString &folder) : m_folder(folder) {}

QString Machine::resolveFolder()
{
    // An empty variable counts as unset. A relative path is resolved against the current directory
    // at the time of the call.
    const QByteArray named = qgetenv("PELORIN_MACHINE");
    if (!named.isEmpty())
        return QDir(QString::fromLocal8Bit(named)).absolutePath();
    return demoFolder(nullptr);
}

bool Machine::validateFolder(const QString &folder, QString *error)
{
    QJsonObject root;
    return parseMachineFile(folder + QStringLiteral("/machine.json"), &root, error);
}

Machine &Machine::instance()
{
    QString error;
    Machine *machine = tryInstance(&error);
    if (!machine) {
        // No lock is held here: leaving with one held is a fault of its own.
        std::fprintf(stderr, "KavroPelorin: %s\n", qPrintable(error));
        std::exit(3);
    }
    return *machine;
}

Machine *Machine::tryInstance(QString *error)
{
    // Held for the whole load, so two threads arriving first cannot both unpack the demo or create
    // a machine. The mutex is not recursive: nothing run from here may call instance() or
    // tryInstance().
    QMutexLocker lock(&slotMutex());
    std::unique_ptr<Machine> &m = slot();
    if (m)
        return m.get();

    const bool demo = qgetenv("PELORIN_MACHINE").isEmpty();
    const QString folder = resolveFolder();
    QString fault;
    if (folder.isEmpty()) {
        // resolveFolder() drops the reason for an empty result, so demoFolder() is asked again
        // just to obtain it.
        demoFolder(&fault);
        *error = QStringLiteral("cannot unpack the demo machine: %1").arg(fault);
        return nullptr;
    }
    // The demo is unpacked only while its machine.json is absent, so changes that update() wrote
    // in an earlier run are kept. A folder named by the variable is never filled in; without a
    // machine.json it fails in the load below.
    if (demo && !QFileInfo::exists(folder + QStringLiteral("/machine.json"))) {
        if (!writeDemoMachine(folder, &fault)) {
            *error = QStringLiteral("cannot unpack the demo machine into %1: %2").arg(folder, fault);
            return nullptr;
        }
    }
    // Kept in a local until the first load succeeds, so a failure leaves the slot empty. No other
    // thread can see the object yet, which is why reloadIfChanged() may run here without m_mutex.
    std::unique_ptr<Machine> machine(new Machine(folder));
    if (!machine->reloadIfChanged(&fault)) {
        *error = QStringLiteral("broken machine: %1").arg(fault);
        return nullptr;
    }
    m = std::move(machine);
    return m.get();
}

// Destroys the machine, so references and pointers obtained earlier from instance() or
// tryInstance() must no longer be used.
void Machine::resetForTests()
{
    QMutexLocker lock(&slotMutex());
    slot().reset();
}

bool Machine::reloadIfChanged(QString *error)
{
    // The stamp is taken before the parse. If the file is replaced in between, the older stamp is
    // stored with the newer content and the next call merely parses once more; taken afterwards,
    // it could hide that change.
    qint64 mtime = 0, size = 0;
    if (!statFile(jsonPath(), &mtime, &size)) {
        *error = QStringLiteral("%1: missing").arg(jsonPath());
        return false;
    }
    // Both start at -1, a size no file has, so the first call parses. After a failed parse the old
    // stamp stays, so the next call tries the file again.
    if (mtime == m_mtimeNs && size == m_size)
        return true;
    QJsonObject root;
    if (!parseMachineFile(jsonPath(), &root, error))
        return false;
    m_root = root;
    m_mtimeNs = mtime;
    m_size = size;
    m_generation = nextGeneration();
    return true;
}

QJsonObject Machine::root()
{
    quint64 generation = 0;
    return root(&generation);
}

QJsonObject Machine::root(quint64 *generation)
{
    // Content and generation are copied under the same lock, so the number handed out belongs to
    // the object returned.
    QMutexLocker lock(&m_mutex);
    QString error;
    // A file caught half-written by another program, or broken by hand while
    // the program runs, leaves the last good content in force.
    if (!reloadIfChanged(&error))
        std::fprintf(stderr, "KavroPelorin: %s (keeping the machine as it was)\n",
                     qPrintable(error));
    *generation = m_generation;
    return m_root;
}

namespace {
// The lock every writer of machine.json takes, the program's and the tools'
// alike. A kernel file lock dies with the process that held it, so a tool
// killed mid-update never blocks the next writer, and a short poll finds
// the lock free between another process's frequent updates.
class MachineFileLock
{
public:
    // An flock belongs to the open file description, so a child process inheriting the descriptor
    // could keep the lock after this one closes it; O_CLOEXEC prevents that across exec.
    explicit MachineFileLock(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
    }
    ~MachineFileLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool lock(int timeoutMs)
    {
        if (m_fd < 0)
            return false;
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            // The attempt comes before the time check, so even a timeout of 0 tries once. A lock
            // held elsewhere or an interrupting signal leads to another try after about 1 ms;
            // other errors give up at once.
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
                return true;
            if (errno != EWOULDBLOCK && errno != EINTR)
                return false;
            if (waited.elapsed() >= timeoutMs)
                return false;
            ::usleep(1000);
        }
    }

private:
    int m_fd;
};
} // namespace

// The callback runs with m_mutex and the file lock held, so it must not call root() or update() on
// this machine: the first lock would never be granted.
bool Machine::update(const std::function<void(QJsonObject &)> &change)
{
    QMutexLocker lock(&m_mutex);
    // The lock sits on a separate file because commit() replaces machine.json by a rename: a lock
    // on the replaced file would not keep out a writer that opens the new one.
    MachineFileLock fileLock(jsonPath() + QStringLiteral(".lock"));
    if (!fileLock.lock(10000))
        return false;
    QString error;
    QJsonObject current;
    // Starts from the file and not from m_root, which may be older than another process's last
    // write and would undo it.
    if (!parseMachineFile(jsonPath(), &current, &error))
        return false;
    change(current);
    QSaveFile out(jsonPath());
    if (!out.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = QJsonDocument(current).toJson(QJsonDocument::Indented);
    // commit() would rename a cut-short file when only its last flush failed.
    if (out.write(bytes) != bytes.size() || !out.flush()) {
        out.cancelWriting();
        return false;
    }
    if (!out.commit())
        return false;
    // Adopting the written content and its stamp spares the next root() a parse of our own write.
    // The file lock is still held, so no other writer that takes it can slip in before the stat.
    // If the stat fails, the old stamp remains and the file is simply parsed again.
    m_root = current;
    m_generation = nextGeneration();
    qint64 mtime = 0, size = 0;
    if (statFile(jsonPath(), &mtime, &size)) {
        m_mtimeNs = mtime;
        m_size = size;
    }
    return true;
}

// Checks the text of the name first, then what it leads to on disk. The file itself need not
// exist; *path is set only on success.
bool machineFile(const QString &folder, const QString &name, QString *path, QString *fault)
{
    if (name.isEmpty()) {
        *fault = QStringLiteral("names no file");
        return false;
    }
    // Windows forms are refused on every host, also where isAbsolutePath() takes them for relative
    // names: "C:\a.img", "C:a.img" and "\a.img" all fail here.
    if (QDir::isAbsolutePath(name) || name.startsWith(QLatin1Char('\\')) ||
        (name.size() > 1 && name.at(1) == QLatin1Char(':'))) {
        *fault = QStringLiteral("\"%1\" must be a path relative to the machine folder").arg(name);
        return false;
    }
    // Folding the dots first exposes hidden climbs: "a/../../x" becomes "../x" and is refused,
    // while "a/../b.img" becomes "b.img" and passes.
    const QString clean = QDir::cleanPath(name);
    if (clean == QLatin1String("..") || clean.startsWith(QLatin1String("../"))) {
        *fault = QStringLiteral("\"%1\" leaves the machine folder").arg(name);
        return false;
    }
    const QString base = QFileInfo(folder).canonicalFilePath();
    const QString full = folder + QLatin1Char('/') + clean;
    // A link may point out of the folder, and so may a folder on the way:
    // the nearest part of the path that exists is followed and must stay in.
    QFileInfo probe(full);
    // With folder /m, name "a/b/c.img" and only /m/a present, the probe goes from /m/a/b/c.img to
    // /m/a/b and stops at /m/a. A dangling link does not count as existing, so isSymLink() stops
    // the climb there; its canonical path is empty and the name is refused.
    while (!probe.exists() && !probe.isSymLink() && probe.absoluteFilePath() != QFileInfo(folder).absoluteFilePath())
        probe = QFileInfo(probe.absolutePath());
    const QString real = probe.canonicalFilePath();
    // The slash added to base matters: without it, base /m/box would also accept /m/box2/x.
    if (base.isEmpty() || real.isEmpty() ||
        (real != base && !real.startsWith(base + QLatin1Char('/')))) {
        *fault = QStringLiteral("\"%1\" leaves the machine folder").arg(name);
        return false;
    }
    if (existsAsSpecialFile(full)) {
        *fault = QStringLiteral("\"%1\" is not a regular file").arg(name);
        return false;
    }
    *path = full;
    return true;
}

bool readMachineFile(const QString &folder, const QString &name, qint64 maxBytes, QByteArray *out,
                     QString *fault, qint64 *size)
{
    QString path;
    if (!machineFile(folder, name, &path, fault))
        return false;
    qint64 found = -1;
    const FileRead read = readRegularFile(path, maxBytes, out, &found);
    // Reported also when the read failed, so the caller can learn the size of a file that was
    // refused; a name that machineFile() rejects leaves *size untouched.
    if (size)
        *size = found;
    if (read != FileRead::Ok) {
        *fault = QStringLiteral("file \"%1\" %2").arg(name, fileReadFault(read, found, maxBytes));
        return false;
    }
    return true;
}

// An empty result may mean empty data, a file that could not be read or a value of another type;
// the caller cannot tell them apart.
QByteArray bytesFromJson(const QJsonValue &value)
{
    if (value.isString()) {
        QByteArray hex = value.toString().toLatin1();
        // Spaces and line breaks between the digits are dropped, so "0a ff 10" gives the three
        // bytes 0a, ff and 10.
        hex = hex.simplified().replace(' ', "");
        return QByteArray::fromHex(hex);
    }
    if (value.isObject()) {
        const QString file = value.toObject().value(QStringLiteral("file")).toString();
        QByteArray bytes;
        QString fault;
        // instance() may load the machine and takes the slot lock, so this branch must not run
        // during a load; checkDataFile() is given the folder instead.
        if (!readMachineFile(Machine::instance().folder(), file, kMaxDataFileBytes, &bytes, &fault))
            return QByteArray();
        return bytes;
    }
    return QByteArray();
}

// The result is inline hex whatever the source was: bytes read through a "file" entry and stored
// back this way no longer refer to that file.
QJsonValue bytesToJson(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

} // namespace sim
