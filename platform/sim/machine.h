#pragma once
// The simulated computer behind the platform layer: a folder holding
// machine.json and the drives' disk images. Every part of the layer reads
// the machine through this class; state that changes (registry, firmware
// revisions, the TRIM setting) is written back atomically so that the
// program and the tools it starts never lose each other's writes.
#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <functional>

namespace sim {

class Machine
{
public:
    // The process-wide machine: the folder named by PELORIN_MACHINE, or the
    // compiled-in demo machine unpacked into <temp>/KavroPelorin-machine.
    // A machine that cannot be loaded ends the process with a message that
    // names the file and the fault: a half-loaded machine would mislead.
    static Machine &instance();
    // The same without ending the process: null, with *error set, when the
    // machine cannot be loaded (a later call tries again).
    static Machine *tryInstance(QString *error);

    // Loads a machine folder without touching the process-wide instance.
    // Returns false and sets *error on a missing or broken machine.json.
    static bool validateFolder(const QString &folder, QString *error);

    // The folder the process-wide machine lives in (resolving the demo,
    // which lives only in the user's private temporary folder; empty when
    // there is none).
    static QString resolveFolder();

    QString folder() const { return m_folder; }
    QString jsonPath() const { return m_folder + QStringLiteral("/machine.json"); }

    // The current content of machine.json. Re-read when the file changed
    // since the last call, so edits made while the program runs (a drive
    // plugged in, a tool's write) are seen at the next request.
    QJsonObject root();
    // The same, with a number that changes whenever the content does (a
    // reload or a write), and never repeats within the process, also across
    // machines: parsed views of the machine are kept while it stays equal.
    QJsonObject root(quint64 *generation);

    // Read-modify-write of machine.json under a file lock; the new content
    // replaces the file through a rename. Returns false when the file
    // cannot be written.
    bool update(const std::function<void(QJsonObject &)> &change);


    // Used by tests that switch machines within one process.
    static void resetForTests();

private:
    explicit Machine(const QString &folder);
    bool reloadIfChanged(QString *error);

    QString m_folder;
    QJsonObject m_root;
    qint64 m_mtimeNs = -1;
    qint64 m_size = -1;
    quint64 m_generation = 0;
    QMutex m_mutex;
};

// Writes the compiled-in demo machine into an empty folder.
bool writeDemoMachine(const QString &folder, QString *error);

// The file an entry of the machine in folder names (an image, a block
// file): a path relative to the folder that stays inside it, also once
// links are followed; whatever it names must be a regular file if it
// exists. False, with the fault ("leaves the machine folder" ...),
// otherwise.
bool machineFile(const QString &folder, const QString &name, QString *path, QString *fault);

// Reads a file the machine names, checked as machineFile does, of at most
// maxBytes bytes. False, with the fault, when it cannot be used.
bool readMachineFile(const QString &folder, const QString &name, qint64 maxBytes, QByteArray *out,
                     QString *fault, qint64 *size = nullptr);

// The most a file of raw bytes beside machine.json (registry data, a WMI
// byte array) may hold.
constexpr qint64 kMaxDataFileBytes = 1 << 20;

// Raw bytes kept in machine.json are written as hex text, or as
// {"file": "name.bin"} beside it.
QByteArray bytesFromJson(const QJsonValue &value);
QJsonValue bytesToJson(const QByteArray &bytes);

} // namespace sim
