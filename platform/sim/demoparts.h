#pragma once
// The pieces the compiled-in demo machine is assembled from.
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace sim {
// Drives and their sparse images (created in folder), and their volumes.
QJsonArray demoDrives(const QString &folder);
QJsonArray demoVolumes();
// What WMI and SetupAPI list beyond what follows from the drives, and the
// system facts beyond code page, folders and version.
QJsonObject demoWmi();
QJsonObject demoSetupApi();
void demoSystemFacts(QJsonObject &system);
} // namespace sim
