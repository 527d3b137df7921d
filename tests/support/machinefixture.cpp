/*
 * Switches the test process between machine folders and finds processes started on one of them.
 * The choice lives in the PELORIN_MACHINE environment variable, which child processes inherit.
 * Both switches change the variable first and then reset sim::Machine, so state from the former
 * machine does not linger.
 */
#include "tests/support/machinefixture.h"
#include "platform/sim/machine.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTemporaryDir>

namespace pelorintest {

QString useMachine(const QJsonObject &root)
{
    static int serial = 0;
    const QString folder =
        QDir::tempPath() + QStringLiteral("/machine-%1").arg(++serial);
    // The counter starts at 1 in each process, so a folder of this name may be left from an
    // earlier run with the same temporary folder.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QSaveFile out(folder + QStringLiteral("/machine.json"));
    out.open(QIODevice::WriteOnly);
    out.write(QJsonDocument(root).toJson());
    out.commit();
    qputenv("PELORIN_MACHINE", QFile::encodeName(folder));
    sim::Machine::resetForTests();
    return folder;
}

QJsonObject minimalMachine(int acp)
{
    return QJsonObject{
        {"format", 1},
        {"system", QJsonObject{{"acp", acp},
                               {"systemDirectory", "C:\\Windows\\system32"},
                               {"windowsDirectory", "C:\\Windows"}}},
        {"registry", QJsonObject()},
    };
}

void useDemoMachine()
{
    qunsetenv("PELORIN_MACHINE");
    sim::Machine::resetForTests();
}

QStringList processesOfMachine(const QString &folder)
{
    QStringList found;
    // The environ file parts its NAME=value entries with NUL bytes. Comparing whole entries keeps
    // folder machine-1 from matching machine-10.
    const QByteArray wanted = "PELORIN_MACHINE=" + QFile::encodeName(folder);
    const QString self = QString::number(QCoreApplication::applicationPid());
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (pid == self || !pid.front().isDigit())
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(wanted))
            found << pid;
    }
    return found;
}

} // namespace pelorintest
