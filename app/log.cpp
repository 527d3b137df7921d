#include "app/log.h"
#include "platform/win32.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QtEndian>

#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace {
QMutex &logMutex()
{
    static QMutex mutex;
    return mutex;
}
bool g_firstRecord = true;
} // namespace

QString logFilePath()
{
    return QStringLiteral("%1/%2%3").arg(QDir::tempPath(), QCoreApplication::applicationName(),
                                         QStringLiteral(".log"));
}

void writeLog(const QString &message)
{
    if (message.isEmpty())
        return;
    QMutexLocker lock(&logMutex());
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    QByteArray record = (stamp + QLatin1Char('\t') + message + QLatin1Char('\r')).toUtf8();
    // The record keeps the text-mode line ends the log has always had:
    // every LF of a message is stored as CR LF.
    record.replace("\n", "\r\n");

    // Opened by the Unicode path: a temporary folder whose name the code
    // page cannot spell must not lose the log.
    const QByteArray path = QFile::encodeName(logFilePath());
    if (g_firstRecord) {
        if (::unlink(path.constData()) != 0)
            ::unlink(path.constData());
        g_firstRecord = false;
    }
    FILE *file = std::fopen(path.constData(), "ab");
    if (!file) {
        qDebug("close failed");
        return;
    }
    // Closing hands the record to the system, so the log is complete after
    // each record even when the process ends abruptly. Forcing it onto the
    // disk as well (fsync) made a scan of many drives wait on the disk for
    // every one of its thousand records.
    std::fwrite(record.constData(), 1, size_t(record.size()), file);
    std::fflush(file);
    std::fclose(file);
}

void devTrace(const QString &tag, const QString &message)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    qDebug().noquote() << stamp << tag << message;
}

uint64_t makeUInt64(int b0, int b1, int b2, int b3, int b4, int b5, int b6, int b7)
{
    const uchar bytes[8] = {uchar(b0), uchar(b1), uchar(b2), uchar(b3),
                            uchar(b4), uchar(b5), uchar(b6), uchar(b7)};
    return qFromLittleEndian<quint64>(bytes);
}

QString formatDuration(int64_t seconds)
{
    const int hours = int(seconds / 3600);
    const int64_t rest = seconds - int64_t(hours) * 3600;
    const int minutes = int(rest / 60);
    const int secs = int(rest - int64_t(minutes) * 60);
    return QString::asprintf("%02d: %02d: %02d", hours, minutes, secs);
}

int countLetters(const QString &text)
{
    int count = 0;
    for (const QChar ch : text) {
        const QChar upper = ch.toUpper();
        if (upper >= QLatin1Char('A') && upper <= QLatin1Char('Z'))
            ++count;
    }
    return count;
}

QString getSystemDriveLetter()
{
    WCHAR buffer[MAX_PATH + 1] = {};
    const UINT length = GetSystemDirectoryW(buffer, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH || buffer[0] == 0)
        return QString();
    return QString(QChar(buffer[0]));
}

uint64_t getTickCount64()
{
    typedef ULONGLONG (*TickCount64)();
    static TickCount64 function = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        HMODULE kernel = GetModuleHandleA("kernel32");
        if (kernel)
            function = reinterpret_cast<TickCount64>(GetProcAddress(kernel, "GetTickCount64"));
    });
    return function ? function() : uint64_t(GetTickCount());
}

bool isAllDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    const QByteArray latin = text.toLatin1();
    for (const char c : latin)
        if (c < '0' || c > '9')
            return false;
    return true;
}

int hexToInt(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    uint32_t value = 0;
    for (const char raw : bytes) {
        const unsigned char c = static_cast<unsigned char>(raw);
        uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'z')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'Z')
            digit = c - 'A' + 10;
        value = value * 16u + digit;
    }
    return int(value);
}

QString bytesToString(const void *bytes, int length)
{
    if (!bytes || length <= 0)
        return QString();
    const char *p = static_cast<const char *>(bytes);
    int n = 0;
    while (n < length && p[n] != 0)
        ++n;
    return QString::fromUtf8(p, n);
}
