/*
 * Keeps settings in INI files, reached through thin wrappers that turn Qt strings into wide ones,
 * and in values under one key of the current user's registry branch. The language number comes
 * from the registry and falls back to the system code page. langText picks one of two given
 * strings by such a number, while getLangText looks a text up in a language file, copied out of
 * the resources first because the INI calls need a real path.
 */
#include "app/settings.h"
#include "platform/win32.h"
#include "platform/wstr.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {
const char kRegistryKey[] = "Software\\KavroPelorin";
}

QString settingsFilePath()
{
    return QDir::tempPath() + QStringLiteral("/%1%2").arg(QCoreApplication::applicationName(),
                                                           QStringLiteral(".ini"));
}

// The result is unsigned, so a negative default such as -1 comes back as 4294967295.
unsigned int readIniInt(const QString &section, const QString &key, int defaultValue,
                        const QString &filePath)
{
    return GetPrivateProfileIntW(wstr::of(section), wstr::of(key), defaultValue, wstr::of(filePath));
}

void readIniString(const QString &section, const QString &key, const QString &defaultValue,
                   char16_t *buffer, int size, const QString &filePath)
{
    if (!buffer || size <= 0)
        return;
    GetPrivateProfileStringW(wstr::of(section), wstr::of(key), wstr::of(defaultValue), buffer,
                             DWORD(size), wstr::of(filePath));
}

QString readIniText(const QString &section, const QString &key, const QString &defaultValue,
                    const QString &filePath)
{
    // Zero-filled, so the text is terminated even if nothing is written. There is room for 255
    // characters and the terminator; a longer value is cut.
    char16_t buffer[256] = {};
    readIniString(section, key, defaultValue, buffer, 256, filePath);
    return wstr::toQString(buffer);
}

bool writeIniString(const QString &section, const QString &key, const QString &value,
                    const QString &filePath)
{
    return WritePrivateProfileStringW(wstr::of(section), wstr::of(key), wstr::of(value),
                                      wstr::of(filePath))
           != FALSE;
}

QByteArray getRegValue(const QByteArray &valueName)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kRegistryKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return QByteArray();
    QByteArray result;
    DWORD type = 0;
    DWORD size = 0;
    // The first call passes no buffer and only learns the size; the second fills a buffer of that
    // size and sets size to the bytes stored. A missing or empty value gives an empty result, as a
    // missing key does.
    if (RegQueryValueExA(key, valueName.constData(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS
        && size > 0) {
        QByteArray buffer(int(size), '\0');
        if (RegQueryValueExA(key, valueName.constData(), nullptr, &type,
                             reinterpret_cast<LPBYTE>(buffer.data()), &size)
            == ERROR_SUCCESS)
            result = buffer.left(int(size));
    }
    RegCloseKey(key);
    return result;
}

bool setRegValue(const QByteArray &valueName, const QByteArray &value)
{
    HKEY key = nullptr;
    // The key is created when it cannot be opened, so a first write needs no preparation.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kRegistryKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS) {
        if (RegCreateKeyExA(HKEY_CURRENT_USER, kRegistryKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_WRITE, nullptr, &key, nullptr)
            != ERROR_SUCCESS)
            return false;
    }
    const LSTATUS status = RegSetValueExA(key, valueName.constData(), 0, REG_SZ,
                                          reinterpret_cast<const BYTE *>(value.constData()),
                                          DWORD(value.size()));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

int codePageLanguage()
{
    const UINT acp = GetACP();
    return (acp == 936 || acp == 950) ? 1 : 0;
}

int readLanguage()
{
    // The stored bytes are read the way the C library reads an integer: a
    // zero byte ends the text like any other non-digit.
    const QByteArray value = getRegValue("LANG");
    const QByteArray text(value.constData(), int(qstrnlen(value.constData(), uint(value.size()))));
    const char *begin = text.constData();
    char *end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would pass
    // for a failure.
    errno = 0;
    const long number = std::strtol(begin, &end, 10);
    // Where long has 64 bits, 3000000000 parses without ERANGE and only the int bounds send it to
    // the default. "12ab" gives 12, while "abc" leaves end at begin.
    if (end == begin || errno == ERANGE || number < INT_MIN || number > INT_MAX)
        return codePageLanguage();
    return int(number);
}

QString langText(int language, const QString &chinese, const QString &english)
{
    if (language == 1)
        return chinese;
    if (language == 0)
        return english;
    // readLanguage can return numbers other than 0 and 1; they give an empty text.
    return QString();
}

QString languageFileCopy(const QString &fileName)
{
    const QString copy = QDir::tempPath() + QLatin1Char('/') + fileName;
    QFile::copy(QStringLiteral(":/language/") + fileName, copy);
    return copy;
}

namespace {
QString languageFileText(const QString &fileName, const QString &section, const QString &key)
{
    return readIniText(section, key, QString(), languageFileCopy(fileName));
}
} // namespace

QString getLangText(const QString &section, const QString &key, bool english)
{
    if (english)
        return languageFileText(QStringLiteral("English.lang"), section, key);
    // A text that is missing or empty in Chinese falls back to English.
    const QString text = languageFileText(QStringLiteral("Simplified Chinese.lang"), section, key);
    if (!text.isEmpty())
        return text;
    return languageFileText(QStringLiteral("English.lang"), section, key);
}
