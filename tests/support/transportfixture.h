#pragma once
// What the transport tests build their machines and read the log with.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace pelorintest {
// A block as the machine file spells it: hex digits.
QString hex(const QByteArray &bytes);
// A Windows 10 (build 19045) workstation with these drives, its SCSI ports
// when there are any, and more top-level keys of the machine, which win
// over the ones made here.
QJsonObject windows10(const QJsonArray &drives, const QJsonArray &scsiPorts = QJsonArray(),
                      const QJsonObject &more = QJsonObject());
// The log's size now, and the lines written since it had a size, without
// their time stamps.
qint64 logSize();
QStringList logSince(qint64 from);
}
