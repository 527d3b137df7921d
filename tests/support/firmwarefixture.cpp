/*
 * Makes the JSON of simulated Windows 10 machines with Kavro drives and watches them while a test
 * runs. Entries from kavroDrive go into firmwareMachine, whose result can be handed to useMachine.
 * After that, driveEntry and changeMachine work on the process's one sim::Machine instance, so a
 * drive entry fetched before a change is an old copy.
 */
#include "tests/support/firmwarefixture.h"
#include "tests/support/transportfixture.h"

#include "app/settings.h"
#include "platform/sim/machine.h"

#include <QDir>
#include <QFile>

namespace pelorintest {

const QString kUpgradable = QStringLiteral("2.1.4.1S");
const QString kNewVersion = QStringLiteral("2.2.0.1S");

QJsonObject kavroDrive(int number, const QString &serial, int flashMs, const QString &family)
{
    QJsonObject d{{"number", number},         {"bus", "sata"},       {"sectors", 2048},
                  {"model", "Kavro KS570 480GB"}, {"serial", serial}, {"firmware", kUpgradable},
                  {"firmwareFlashMs", flashMs}};
    if (!family.isEmpty())
        d.insert(QStringLiteral("firmwareFamily"), family);
    return d;
}

DriveIdentity kavroIdentity(int number, const QString &serial)
{
    DriveIdentity id;
    id.number = number;
    id.model = QStringLiteral("Kavro KS570 480GB");
    id.serial = serial;
    id.sizeMb = 2048 / 2048.0; // kavroDrive's 2048 sectors
    return id;
}

QJsonObject firmwareMachine(const QJsonArray &drives, const QString &toolMode, const QJsonObject &failures)
{
    // The mode goes in after the copy, so it replaces an updateTool already among the failures; an
    // empty mode leaves that key alone.
    QJsonObject f = failures;
    if (!toolMode.isEmpty())
        f.insert(QStringLiteral("updateTool"), toolMode);
    return windows10(drives, QJsonArray(), QJsonObject{{"failures", f}});
}

QJsonObject driveEntry(int number)
{
    // An entry without a number reads as -1, so it is not mistaken for drive 0.
    for (const QJsonValue &v : sim::Machine::instance().root().value(QStringLiteral("drives")).toArray())
        if (v.toObject().value(QStringLiteral("number")).toInt(-1) == number)
            return v.toObject();
    return QJsonObject();
}

bool changeMachine(const std::function<void(QJsonObject &)> &change)
{
    return sim::Machine::instance().update(change);
}

QString toolCopy() { return QDir::tempPath() + QStringLiteral("/quellan_nvme.exe"); }

int toolProcesses()
{
    int count = 0;
    const QString tool = toolCopy();
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        // The target is empty where the link cannot be read. Linux appends " (deleted)" to the
        // target once the file is gone, so matching the start still counts a tool whose copy was
        // removed while it ran.
        const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
        if (!exe.isEmpty() && exe.startsWith(tool))
            ++count;
    }
    return count;
}

void setLanguage(int language)
{
    setRegValue("LANG", QByteArray::number(language));
}

} // namespace pelorintest
