#pragma once
// Conversions between the layer's wide strings and Qt's.
#include "platform/win32.h"
#include <QByteArray>
#include <QString>

#include <string>

namespace wstr {
// Taken as the characters they are: QString::fromUtf16 would read a
// leading U+FEFF or U+FFFE as a byte-order mark, drop it and (for U+FFFE)
// swap the bytes of everything after it, which the system never does.
inline QString toQString(const char16_t *s, int length)
{
    return s ? QString(reinterpret_cast<const QChar *>(s), length) : QString();
}
inline QString toQString(LPCWSTR s)
{
    return s ? toQString(s, int(std::char_traits<char16_t>::length(s))) : QString();
}
inline LPCWSTR of(const QString &s)
{
    return reinterpret_cast<LPCWSTR>(s.utf16());
}

// Text in the system's ANSI code page and back, as the system converts it
// (CP_ACP): characters the code page lacks do not survive.
inline QByteArray toAnsi(const QString &s)
{
    if (s.isEmpty())
        return QByteArray();
    const int needed = WideCharToMultiByte(CP_ACP, 0, of(s), s.size(), nullptr, 0, nullptr, nullptr);
    QByteArray bytes(needed, Qt::Uninitialized);
    const int written = WideCharToMultiByte(CP_ACP, 0, of(s), s.size(), bytes.data(), needed, nullptr, nullptr);
    bytes.truncate(written);
    return bytes;
}
inline QString fromAnsi(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QString();
    const int needed = MultiByteToWideChar(CP_ACP, 0, bytes.constData(), bytes.size(), nullptr, 0);
    QString text(needed, Qt::Uninitialized);
    const int written = MultiByteToWideChar(CP_ACP, 0, bytes.constData(), bytes.size(),
                                            reinterpret_cast<LPWSTR>(text.data()), needed);
    text.truncate(written);
    return text;
}
} // namespace wstr
