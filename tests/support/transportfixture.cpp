/*
 * Extends minimalMachine into a Windows 10 machine and reads back what the log gained during a
 * test. A test takes logSize() before the action and passes it to logSince() afterwards. A log
 * file that does not exist yet has size 0, so everything written later is returned.
 */
#include "tests/support/transportfixture.h"
#include "tests/support/machinefixture.h"

#include "app/log.h"

#include <QFile>
#include <QFileInfo>

namespace pelorintest {

QString hex(const QByteArray &bytes) { return QString::fromLatin1(bytes.toHex()); }

QJsonObject windows10(const QJsonArray &drives, const QJsonArray &scsiPorts, const QJsonObject &more)
{
    QJsonObject root = minimalMachine();
    QJsonObject system = root.value(QStringLiteral("system")).toObject();
    system.insert(QStringLiteral("version"),
                  QJsonObject{{"major", 10}, {"minor", 0}, {"build", 19045}, {"platform", 2}, {"productType", 1}});
    // value() gave a copy, so the changed object has to be put back.
    root.insert(QStringLiteral("system"), system);
    root.insert(QStringLiteral("drives"), drives);
    if (!scsiPorts.isEmpty())
        root.insert(QStringLiteral("scsiPorts"), scsiPorts);
    // Whole top-level keys are replaced, not merged: a "system" in more drops the version set
    // above.
    for (auto it = more.begin(); it != more.end(); ++it)
        root.insert(it.key(), it.value());
    return root;
}

qint64 logSize() { return QFileInfo(logFilePath()).size(); }

QStringList logSince(qint64 from)
{
    QFile f(logFilePath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    f.seek(from);
    QStringList lines;
    // Records end in CR; a message's own line ends became CR LF, so what
    // follows a CR without a tab is no record.
    for (const QByteArray &record : f.readAll().split('\r')) {
        // For example, "TIME\tfirst\r\nsecond\r" splits into "TIME\tfirst", "\nsecond" and an
        // empty piece, and yields just "first".
        const int tab = record.indexOf('\t');
        if (tab >= 0)
            lines << QString::fromUtf8(record.mid(tab + 1));
    }
    return lines;
}

} // namespace pelorintest
