#pragma once
// Conversions between the layer's wide strings and Qt's.
#include "platform/win32.h"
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
} // namespace wstr
