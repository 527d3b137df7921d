#pragma once
// Conversions between the layer's wide strings and Qt's.
#include "platform/win32.h"
#include <QString>

namespace wstr {
inline QString toQString(LPCWSTR s)
{
    return s ? QString::fromUtf16(s) : QString();
}
inline LPCWSTR of(const QString &s)
{
    return reinterpret_cast<LPCWSTR>(s.utf16());
}
} // namespace wstr
