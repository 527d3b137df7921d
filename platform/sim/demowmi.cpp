#include "platform/sim/demoparts.h"

namespace sim {
QJsonObject demoWmi() { return QJsonObject(); }
QJsonObject demoSetupApi() { return QJsonObject(); }
void demoSystemFacts(QJsonObject &) {}
} // namespace sim
