#pragma once
// The log file, the developer trace and the small helpers every layer uses.
#include <QString>
#include <cstdint>

// Appends one record to the log file in the temporary folder; an empty
// message writes nothing. Safe from any thread.
void writeLog(const QString &message);

// The path of the log file (temporary folder, application name, ".log").
QString logFilePath();

// One developer trace line on the toolkit's debug output: time, tag and
// message. Never reaches the log file.
void devTrace(const QString &tag, const QString &message);

uint64_t makeUInt64(int b0, int b1, int b2, int b3, int b4, int b5, int b6, int b7);
QString formatDuration(int64_t seconds);
int countLetters(const QString &text);
QString getSystemDriveLetter();
uint64_t getTickCount64();
bool isAllDigits(const QString &text);
int hexToInt(const QString &text);
QString bytesToString(const void *bytes, int length);
