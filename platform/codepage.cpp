// The system's code page conversions over the simulated machine: CP_ACP is
// the code page GetACP names, as the machine describes it.
#include "platform/win32.h"
#include "platform/sim/wmiservice.h"

#include <QTextCodec>

#include <cstring>
#include <string>

namespace {
QTextCodec *codecFor(UINT codePage)
{
    if (codePage == CP_ACP)
        return sim::ansiCodec();
    if (codePage == CP_UTF8)
        return QTextCodec::codecForName("UTF-8");
    return nullptr;
}

// The input's length as the functions count it: -1 runs to and takes the
// terminator; 0 and other negatives are refused.
bool inputLength(int given, int found, int *length)
{
    if (given == 0 || given < -1)
        return false;
    *length = given == -1 ? found + 1 : given;
    return true;
}

template <typename Out>
int copyResult(const Out *result, int needed, Out *out, int outLength)
{
    if (outLength == 0)
        return needed;
    if (outLength < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(out, result, size_t(needed) * sizeof(Out));
    return needed;
}
} // namespace

int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR multiByte, int multiByteLength, LPWSTR wide, int wideLength)
{
    QTextCodec *codec = codecFor(codePage);
    int length = 0;
    if (!codec || !multiByte || wideLength < 0 || (wideLength > 0 && !wide)
        || !inputLength(multiByteLength, multiByteLength == -1 ? int(std::strlen(multiByte)) : 0, &length)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const QString text = codec->toUnicode(multiByte, length);
    return copyResult(reinterpret_cast<const WCHAR *>(text.utf16()), text.size(), wide, wideLength);
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR wide, int wideLength, LPSTR multiByte, int multiByteLength,
                        LPCSTR defaultChar, BOOL *usedDefaultChar)
{
    QTextCodec *codec = codecFor(codePage);
    int length = 0;
    // UTF-8 represents every character: it takes no default character.
    const bool defaultsAsked = defaultChar || usedDefaultChar;
    if (!codec || !wide || multiByteLength < 0 || (multiByteLength > 0 && !multiByte)
        || (codePage == CP_UTF8 && defaultsAsked)
        || !inputLength(wideLength, wideLength == -1 ? int(std::char_traits<char16_t>::length(wide)) : 0,
                        &length)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const QString text(reinterpret_cast<const QChar *>(wide), length);
    QByteArray bytes;
    if (!defaultsAsked) {
        bytes = codec->fromUnicode(text);
    } else {
        // Character by character, so that each one the code page lacks is
        // known and given the caller's default.
        const QByteArray fallback = defaultChar ? QByteArray(defaultChar, 1) : QByteArray("?");
        bool used = false;
        for (int i = 0; i < text.size(); ++i) {
            const int width = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
            const QString one = text.mid(i, width);
            if (codec->canEncode(one)) {
                bytes += codec->fromUnicode(one);
            } else {
                bytes += fallback;
                used = true;
            }
            i += width - 1;
        }
        if (usedDefaultChar)
            *usedDefaultChar = used ? TRUE : FALSE;
    }
    return copyResult(bytes.constData(), bytes.size(), multiByte, multiByteLength);
}
