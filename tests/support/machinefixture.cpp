#include "tests/support/machinefixture.h"
#include "platform/sim/machine.h"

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

} // namespace pelorintest
