#pragma once
// What every fuzz target shares: a private temporary folder, the
// application object, one machine folder rewritten for each input, and a log
// kept from filling the disk over millions of runs.
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

class CAtaSmart;

namespace pelorinfuzz {

// Once per process, before the first input.
void start();

// The folder the inputs' machines are written to.
QString machineFolder();

// Writes json as the machine folder's machine.json and makes it the
// process's machine. False when the loader refuses it (the refusal is the
// answer to that input).
bool useMachine(const QByteArray &json);
bool useMachine(const QJsonObject &root);

// With PELORIN_FUZZ_VERBOSE set, one line per drive found on standard
// error, so a corpus can be seen to reach what it is meant to.
void report(const QStringList &lines);

// What the engine makes of every drive it took in: the health verdict, the
// power-on hours in each unit, and a report line a drive.
void readBackDrives(CAtaSmart &ata);

// Empties the log now and then, so that a long run does not fill the disk.
void trimLog();

// The input cut into consecutive pieces; a piece past the end is zeros.
class Input
{
public:
    Input(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    QByteArray take(int length);
    uint8_t byte();
    // What is left.
    QByteArray rest();

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

} // namespace pelorinfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
