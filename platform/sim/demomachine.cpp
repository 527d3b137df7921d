/*
 * Builds the description of the demo machine and saves it as machine.json in the given folder.
 * writeDemoMachine makes the folder first, because demoDrives creates its image files there, then
 * gathers the sections from the demo functions and writes them as one JSON document. On failure it
 * stores a message through error, which must not be null, and returns false.
 */
#include "platform/sim/demoparts.h"
#include "platform/sim/machine.h"
#include "platform/sim/sysfacts.h"

#include <QDir>
#include <QJsonDocument>
#include <QSaveFile>

namespace sim {

namespace {

QJsonObject demoSystem()
{
    QJsonObject version{
        {"major", 10},        {"minor", 0},         {"build", 19045},
        {"platform", 2},      {"csd", ""},          {"servicePackMajor", 0},
        {"servicePackMinor", 0}, {"suiteMask", 0x100}, {"productType", 1},
        {"productInfo", 0x30}, {"architecture", 9},
    };
    QJsonObject system{
        {"acp", 1252},
        {"systemDirectory", "C:\\Windows\\system32"},
        {"windowsDirectory", "C:\\Windows"},
        {"version", version},
    };
    demoSystemFacts(system);
    return system;
}

} // namespace

bool writeDemoMachine(const QString &folder, QString *error)
{
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    QJsonObject root{
        {"format", 1},
        {"system", demoSystem()},
        {"registry", demoHardwareRegistry()},
        {"failures", QJsonObject()},
        {"drives", demoDrives(folder)},
        {"volumes", demoVolumes()},
        {"wmi", demoWmi()},
        {"setupapi", demoSetupApi()},
    };
    QSaveFile out(folder + QStringLiteral("/machine.json"));
    if (!out.open(QIODevice::WriteOnly)) {
        *error = out.errorString();
        return false;
    }
    // The result of write needs no check here: QSaveFile remembers a failed write, and commit then
    // returns false and leaves an existing machine.json as it was.
    out.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    if (!out.commit()) {
        *error = out.errorString();
        return false;
    }
    return true;
}

} // namespace sim
