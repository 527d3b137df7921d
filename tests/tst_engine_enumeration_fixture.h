#pragma once
// Machines built for the scan tests, the engine set up as the main window
// sets it up, and the log lines one scan wrote.
#include "tests/support/machinefixture.h"

#include "app/log.h"
#include "engine/atasmart.h"
#include "platform/sim/blockbuilder.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

namespace enumtest {

inline QString hex(const QByteArray &bytes) { return QString::fromLatin1(bytes.toHex()); }

inline QByteArray smartBlock(uint64_t powerOnHours = 1234)
{
    return sim::SmartData()
        .attribute(0x01, 100, 100, 0)
        .attribute(0x09, 99, 99, powerOnHours)
        .attribute(0x0C, 99, 99, 42)
        .attribute(0xC2, 64, 50, 36)
        .bytes();
}
inline QByteArray thresholdBlock()
{
    return sim::SmartThresholds().threshold(0x01, 6).threshold(0x09, 0).threshold(0x0C, 0).threshold(0xC2, 0).bytes();
}

// A SATA drive answering ATA pass-through and the S.M.A.R.T. requests, with
// S.M.A.R.T. data; sectors of 512 bytes.
inline QJsonObject sataDrive(int number, const QString &model, const QString &serial,
                             quint64 sectors = 1000215216ULL, bool withSmart = true)
{
    QJsonObject d{
        {"number", number},
        {"sectors", double(sectors)},
        {"bus", "sata"},
        {"scsi", QJsonObject{{"port", number}, {"path", 0}, {"target", 0}, {"lun", 0}}},
        {"model", model},
        {"serial", serial},
        {"firmware", "T1.0"},
    };
    if (withSmart) {
        d.insert("smartData", hex(smartBlock()));
        d.insert("smartThresholds", hex(thresholdBlock()));
    }
    return d;
}

inline QJsonObject nvmeDrive(int number, const QString &model, const QString &serial,
                             quint64 sectors = 1000215216ULL)
{
    return QJsonObject{
        {"number", number},
        {"sectors", double(sectors)},
        {"bus", "nvme"},
        {"scsi", QJsonObject{{"port", number}, {"path", 0}, {"target", 0}, {"lun", 0}}},
        {"model", model},
        {"serial", serial},
        {"firmware", "N1.0"},
        {"nvmeHealth", hex(sim::NvmeHealthLog().temperatureCelsius(38).availableSpare(100)
                               .availableSpareThreshold(10).percentageUsed(3).powerOnHours(777)
                               .dataUnitsWritten(2000000).bytes())},
    };
}

// An SSD in a USB enclosure that speaks the SCSI/ATA translation.
inline QJsonObject usbDrive(int number, const QString &model, const QString &serial, int vendorId = 0x174C,
                            int productId = 0x55AA)
{
    QJsonObject d = sataDrive(number, model, serial, 488397168ULL);
    d.insert("bus", "usb");
    d.insert("transports", QJsonArray{"sat"});
    d.insert("usbVendorId", vendorId);
    d.insert("usbProductId", productId);
    return d;
}

inline QJsonObject volume(const QString &letter, const QJsonArray &extents, double totalBytes, double freeBytes,
                          int driveType = 3, const QString &fileSystem = QStringLiteral("NTFS"))
{
    return QJsonObject{{"letter", letter},       {"driveType", driveType}, {"fileSystem", fileSystem},
                       {"totalBytes", totalBytes}, {"freeBytes", freeBytes}, {"extents", extents}};
}
inline QJsonObject extent(int disk, double offset, double length)
{
    return QJsonObject{{"disk", disk}, {"offset", offset}, {"length", length}};
}

inline QJsonObject machine(const QJsonArray &drives, const QJsonArray &volumes = QJsonArray(),
                           const QJsonObject &wmi = QJsonObject(), const QJsonObject &failures = QJsonObject())
{
    QJsonObject root = pelorintest::minimalMachine();
    QJsonObject system = root.value("system").toObject();
    system.insert("version", QJsonObject{{"major", 10}, {"minor", 0}, {"build", 19045}, {"platform", 2}});
    root.insert("system", system);
    root.insert("drives", drives);
    root.insert("volumes", volumes);
    root.insert("wmi", wmi);
    root.insert("failures", failures);
    return root;
}

// The engine switches the main window sets from a settings file that holds
// only the defaults.
inline void configureLikeMainWindow(CAtaSmart &ata)
{
    ata.FlagUsbSat = ata.FlagUsbIoData = ata.FlagUsbSunplus = ata.FlagUsbLogitec = 1;
    ata.FlagUsbProlific = ata.FlagUsbJMicron = ata.FlagUsbCypress = ata.FlagUsbASM1352R = 1;
    ata.FlagUsbNVMeJMicron = ata.FlagUsbNVMeASMedia = ata.FlagUsbNVMeRealtek = 1;
    ata.FlagUsbMemory = 0;
    ata.FlagMegaRAID = 1;
    ata.CsmiType = 1;
}

// The messages of the log records written while it lives.
class LogCapture
{
public:
    LogCapture() : m_start(QFile(logFilePath()).size()) {}
    QStringList lines() const
    {
        QFile file(logFilePath());
        if (!file.open(QIODevice::ReadOnly))
            return QStringList();
        file.seek(m_start);
        const QString text = QString::fromUtf8(file.readAll());
        // A record is "stamp TAB message CR", with no line feed after the
        // CR; a message's own line breaks are stored as CR CR LF.
        static const QRegularExpression recordEnd(
            QStringLiteral("\\r(?=\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\t|$)"));
        QStringList messages;
        for (const QString &record : text.split(recordEnd, Qt::SkipEmptyParts)) {
            const int tab = record.indexOf(QLatin1Char('\t'));
            if (tab >= 0)
                messages.append(record.mid(tab + 1).replace(QStringLiteral("\r\r\n"), QStringLiteral("\r\n")));
        }
        return messages;
    }

private:
    qint64 m_start;
};

// Whether `expected` occurs in `lines` in this order (other lines between
// them allowed).
inline bool inOrder(const QStringList &lines, const QStringList &expected, QString *missing = nullptr)
{
    int at = 0;
    for (const QString &e : expected) {
        while (at < lines.size() && lines.at(at) != e)
            ++at;
        if (at == lines.size()) {
            if (missing)
                *missing = e;
            return false;
        }
        ++at;
    }
    return true;
}

} // namespace enumtest
