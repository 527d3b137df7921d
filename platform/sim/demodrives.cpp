#include "platform/sim/demoparts.h"

namespace sim {
QJsonArray demoDrives(const QString &) { return QJsonArray(); }
QJsonArray demoVolumes() { return QJsonArray(); }
} // namespace sim
