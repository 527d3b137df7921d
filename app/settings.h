#pragma once
// Configuration: the settings INI file, the INI helpers every table and
// language file goes through, the registry language value and the
// bilingual text pickers.
#include <QByteArray>
#include <QString>

// temporary folder + "/" + application name + ".ini"
QString settingsFilePath();

unsigned int readIniInt(const QString &section, const QString &key, int defaultValue,
                        const QString &filePath);
void readIniString(const QString &section, const QString &key, const QString &defaultValue,
                   char16_t *buffer, int size, const QString &filePath);
// Convenience over readIniString with a 256-character buffer.
QString readIniText(const QString &section, const QString &key, const QString &defaultValue,
                    const QString &filePath);
bool writeIniString(const QString &section, const QString &key, const QString &value,
                    const QString &filePath);

QByteArray getRegValue(const QByteArray &valueName);
bool setRegValue(const QByteArray &valueName, const QByteArray &value);

// 1 when the system's ANSI code page is 936 or 950, else 0.
int codePageLanguage();
// The language number: LANG read as the C library reads an integer; a
// missing, empty or non-numeric value counts as the code-page default.
int readLanguage();
QString langText(int language, const QString &chinese, const QString &english);
QString getLangText(const QString &section, const QString &key, bool english);
// The copy of the resources' language file fileName ("English.lang" or
// "Simplified Chinese.lang") in the temporary folder, made when it is
// missing; an existing copy is kept. Returns the copy's path.
QString languageFileCopy(const QString &fileName);
