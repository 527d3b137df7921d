#pragma once
// Points the platform layer at a machine folder made for one test.
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace pelorintest {
// Writes root as machine.json into a fresh folder under the test's
// temporary folder, makes it the process's machine and returns the folder.
QString useMachine(const QJsonObject &root);
// A machine with nothing but system facts: the given ANSI code page.
QJsonObject minimalMachine(int acp = 1252);
// Back to the demo machine.
void useDemoMachine();
// The processes, other than this one, that run with PELORIN_MACHINE set to
// folder: what the tests started and left running.
QStringList processesOfMachine(const QString &folder);
}
