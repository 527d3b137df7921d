/*
 * Gives the fuzz targets a process set up once and a machine replaced for each input. start()
 * points TMPDIR at a private folder, under which useMachine() writes the JSON, has it validated
 * and only then makes it current. Input hands out the fuzzer's bytes through one cursor, so the
 * order of the calls decides which bytes a piece gets.
 */
#include "tests/fuzz/fuzzsupport.h"

#include "app/log.h"
#include "engine/atasmart.h"
#include "platform/sim/machine.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

namespace pelorinfuzz {

void start()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    const QString base = qEnvironmentVariableIsSet("TMPDIR") ? qEnvironmentVariable("TMPDIR") : QStringLiteral("/tmp");
    // Removed when the process ends normally, as every fuzzing job does.
    static QTemporaryDir temp(base + QStringLiteral("/pelorin-fuzz-XXXXXX"));
    // QDir::tempPath() follows TMPDIR, so this has to precede the mkpath() below; base was read
    // before the variable is overwritten.
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QCoreApplication keeps references to argc and argv, so they must outlive this call.
    static int argc = 1;
    static char name[] = "KavroPelorin";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
    QDir().mkpath(machineFolder());
}

QString machineFolder() { return QDir::tempPath() + QStringLiteral("/machine"); }

bool useMachine(const QByteArray &json)
{
    QSaveFile out(machineFolder() + QStringLiteral("/machine.json"));
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(json);
    if (!out.commit())
        return false;
    QString error;
    // A refused machine returns here with PELORIN_MACHINE untouched, though machine.json already
    // holds the refused text.
    if (!sim::Machine::validateFolder(machineFolder(), &error))
        return false;
    qputenv("PELORIN_MACHINE", QFile::encodeName(machineFolder()));
    sim::Machine::resetForTests();
    return true;
}

bool useMachine(const QJsonObject &root) { return useMachine(QJsonDocument(root).toJson(QJsonDocument::Compact)); }

void report(const QStringList &lines)
{
    static const bool verbose = qEnvironmentVariableIsSet("PELORIN_FUZZ_VERBOSE");
    if (verbose)
        for (const QString &line : lines)
            std::fprintf(stderr, "  %s\n", qPrintable(line));
}

void readBackDrives(CAtaSmart &ata)
{
    for (int i = 0; i < ata.vars.size(); ++i) {
        ata.vars[i].DiskStatus = ata.CheckDiskStatus(i);
        for (int unit = 0; unit <= 4; ++unit)
            ata.GetPowerOnHours(i, unit);
        report({QStringLiteral("%1 | %2 | family %3 | status %4")
                    .arg(ata.vars[i].Model, ata.vars[i].FirmwareRev)
                    .arg(ata.vars[i].VendorId)
                    .arg(ata.vars[i].DiskStatus)});
    }
}

void trimLog()
{
    static int runs = 0;
    // Calls 1 to 255 leave the log alone, call 256 empties it, and so on.
    if (++runs % 256 == 0)
        ::truncate(QFile::encodeName(logFilePath()).constData(), 0);
}

QByteArray Input::take(int length)
{
    // Zeros stand in for what the input lacks: with 100 bytes left, take(512) gives those 100 and
    // then 412 zeros.
    QByteArray piece(length, '\0');
    for (int i = 0; i < length && m_at < m_size; ++i)
        piece[i] = char(m_data[m_at++]);
    return piece;
}

uint8_t Input::byte() { return m_at < m_size ? m_data[m_at++] : 0; }

QByteArray Input::rest()
{
    const QByteArray r(reinterpret_cast<const char *>(m_data + m_at), int(m_size - m_at));
    m_at = m_size;
    return r;
}

} // namespace pelorinfuzz

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    pelorinfuzz::start();
    return 0;
}
