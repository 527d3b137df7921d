// A private-profile file from the input (UTF-16LE with its byte-order
// mark, or 8-bit): every section and key listed and read, then a value
// written, read back and removed. A value written and not read back as it
// was written is a fault.
#include "tests/fuzz/fuzzsupport.h"

#include "platform/win32.h"

#include <QDir>
#include <QSaveFile>
#include <QStringList>
#include <cstdlib>

namespace {

const WCHAR *w(const QString &s) { return reinterpret_cast<const WCHAR *>(s.utf16()); }

QStringList list(const QString *section, const QString &file)
{
    QVector<WCHAR> buffer(8192);
    const DWORD n = GetPrivateProfileStringW(section ? w(*section) : nullptr, nullptr, w(QString()), buffer.data(),
                                             DWORD(buffer.size()), w(file));
    QStringList items;
    QString current;
    for (DWORD i = 0; i < n; ++i) {
        if (buffer[int(i)] == 0) {
            items << current;
            current.clear();
        } else {
            current += QChar(buffer[int(i)]);
        }
    }
    return items;
}

QString read(const QString &section, const QString &key, const QString &file)
{
    WCHAR buffer[512];
    const DWORD n = GetPrivateProfileStringW(w(section), w(key), w(QStringLiteral("-")), buffer, 512, w(file));
    return QString::fromUtf16(buffer, int(n));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pelorinfuzz::start();
    const QString file = QDir::tempPath() + QStringLiteral("/fuzz.ini");
    {
        // A new file each time, so that no parse of an earlier input is
        // taken for this one.
        QSaveFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            return 0;
        out.write(reinterpret_cast<const char *>(data), qint64(size));
        if (!out.commit())
            return 0;
    }
    const QStringList sections = list(nullptr, file);
    for (int s = 0; s < sections.size() && s < 8; ++s) {
        const QStringList keys = list(&sections[s], file);
        for (int k = 0; k < keys.size() && k < 16; ++k) {
            read(sections[s], keys[k], file);
            GetPrivateProfileIntW(w(sections[s]), w(keys[k]), 5, w(file));
        }
    }

    const QString section = sections.isEmpty() ? QStringLiteral("Fuzz") : sections.first().trimmed();
    if (section.isEmpty() || section.contains(QLatin1Char(']')))
        return 0;
    const QString key = QStringLiteral("FuzzKey"), value = QStringLiteral("v1 written");
    if (!WritePrivateProfileStringW(w(section), w(key), w(value), w(file)))
        return 0;
    if (read(section, key, file) != value)
        std::abort();
    if (!WritePrivateProfileStringW(w(section), w(key), nullptr, w(file)))
        return 0;
    if (read(section, key, file) != QStringLiteral("-"))
        std::abort();
    return 0;
}
