#pragma once
// What the firmware tests build their machines with and watch the update
// tool through.
#include "engine/driveidentity.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <functional>

namespace pelorintest {

// The revision the update starts from, and the one the carried image installs.
extern const QString kUpgradable;
extern const QString kNewVersion;

// A Kavro KS570 on SATA at that number, with an upgradable revision, the
// family its update takes ("" for none) and a flash of flashMs.
QJsonObject kavroDrive(int number, const QString &serial, int flashMs = 150,
                       const QString &family = QStringLiteral("TARNWICK"));
// The identity the page confirms for that drive of kavroDrive.
DriveIdentity kavroIdentity(int number, const QString &serial);
// A machine with these drives, the update tool in that mode and more
// failure switches.
QJsonObject firmwareMachine(const QJsonArray &drives, const QString &toolMode = QString(),
                            const QJsonObject &failures = QJsonObject());
// The drive entry of that number as machine.json now holds it; empty when
// there is none.
QJsonObject driveEntry(int number);
// A change of machine.json by another program.
bool changeMachine(const std::function<void(QJsonObject &)> &change);
// The update tool's copy in the temporary folder, and how many processes
// run it now.
QString toolCopy();
int toolProcesses();
void setLanguage(int language);

} // namespace pelorintest
