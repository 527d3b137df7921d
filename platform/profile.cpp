// Private-profile (INI) files on real files, behaving as the Windows
// functions do: names compared without regard to case, values replaced in
// place, keys appended to their section and sections to the file, every
// other byte of the file left as it was. UTF-16LE files with a byte-order
// mark are read and written as such; every other file is 8-bit UTF-8.
#include "platform/regularfile.h"
#include "platform/win32.h"
#include "platform/wstr.h"

#include <QFile>
#include <map>
#include <memory>
#include <QMutex>
#include <QMutexLocker>
#include <QtEndian>
#include <QSaveFile>
#include <QTextCodec>
#include <QVector>
#include <cstring>
#include <sys/stat.h>

namespace {

QMutex &profileMutex()
{
    static QMutex mutex;
    return mutex;
}

enum class Encoding { Utf8, Utf8Bom, Utf16Le };

struct Line {
    enum Kind { Other, Section, Key };
    QByteArray raw;   // original bytes of the line, without its end
    QByteArray eol;   // original line end ("", "\n", "\r\n", "\r")
    QString text;     // decoded content
    bool changed = false;
    // What the line is, worked out once: a file is searched on every call.
    Kind kind = Other;
    QString name;     // section or key name, trimmed
    QString value;    // a key's value, trimmed
};

} // namespace
// Lines are shifted when a key is inserted mid-file; move them as bytes.
Q_DECLARE_TYPEINFO(Line, Q_MOVABLE_TYPE);
namespace {

struct Profile {
    Encoding encoding = Encoding::Utf8;
    QVector<Line> lines;
    QByteArray newline = "\r\n";
    bool exists = false;
};

QString trimBlanks(const QString &s)
{
    int b = 0, e = s.size();
    while (b < e && (s[b] == QLatin1Char(' ') || s[b] == QLatin1Char('\t')))
        ++b;
    while (e > b && (s[e - 1] == QLatin1Char(' ') || s[e - 1] == QLatin1Char('\t')
                     || s[e - 1] == QLatin1Char('\r')))
        --e;
    return s.mid(b, e - b);
}

QByteArray encodeText(const QString &text, Encoding encoding)
{
    if (encoding == Encoding::Utf16Le)
        return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return text.toUtf8();
}

QString decodeText(const QByteArray &bytes, Encoding encoding)
{
    if (encoding == Encoding::Utf16Le)
        return wstr::toQString(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
    // Each line is decoded on its own: a byte-order mark at the start of one
    // is a character of it, not a header to drop (the file's own was taken
    // off before).
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    static QTextCodec *const utf8 = QTextCodec::codecForName("UTF-8");
    return utf8->toUnicode(bytes.constData(), bytes.size(), &state);
}

void classify(Line &line);

// The last files read, kept parsed while they stay unchanged on disk: the
// attribute-name tables take a thousand writes at every start.
struct FileStamp {
    quint64 device = 0, inode = 0;
    qint64 mtimeNs = -1, size = -1;
    bool operator==(const FileStamp &o) const
    {
        return device == o.device && inode == o.inode && mtimeNs == o.mtimeNs && size == o.size;
    }
};

bool stampOf(const QString &path, FileStamp *stamp)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    stamp->device = quint64(st.st_dev);
    stamp->inode = quint64(st.st_ino);
    stamp->mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    stamp->size = qint64(st.st_size);
    return true;
}

struct CachedProfile {
    FileStamp stamp;
    Profile profile;
};

std::map<QString, std::unique_ptr<CachedProfile>> &profileCache()
{
    static std::map<QString, std::unique_ptr<CachedProfile>> cache;
    return cache;
}

bool parseProfile(const QString &path, Profile *profile);

// The parsed file, current with the disk; an empty profile when the file
// does not exist. Callers hold the profile lock and may change it in place;
// a change that is not saved must be dropped with forgetProfile.
Profile &loadProfile(const QString &path)
{
    auto &cache = profileCache();
    FileStamp stamp;
    const bool exists = stampOf(path, &stamp);
    auto it = cache.find(path);
    if (it != cache.end() && exists && it->second->stamp == stamp)
        return it->second->profile;
    if (cache.size() >= 8)
        cache.clear();
    std::unique_ptr<CachedProfile> entry(new CachedProfile);
    if (exists && parseProfile(path, &entry->profile))
        entry->stamp = stamp;
    else
        entry->profile = Profile();
    Profile &profile = entry->profile;
    cache[path] = std::move(entry);
    return profile;
}

void forgetProfile(const QString &path) { profileCache().erase(path); }

// Far beyond the largest settings or language file.
constexpr qint64 kMaxProfileBytes = 32 << 20;

bool parseProfile(const QString &path, Profile *profile)
{
    // Only a regular file is read: a pipe in the settings file's place
    // would stop the program before its first window.
    QByteArray data;
    if (sim::readRegularFile(path, kMaxProfileBytes, &data) != sim::FileRead::Ok)
        return false;
    profile->exists = true;
    int unit = 1;
    if (data.startsWith("\xFF\xFE")) {
        profile->encoding = Encoding::Utf16Le;
        data.remove(0, 2);
        unit = 2;
        // Half a character at the end is no text. Kept, it would stand
        // before whatever a write appends and shift all of it by a byte, so
        // that nothing written after it could be read back.
        data.chop(data.size() % 2);
    } else if (data.startsWith("\xEF\xBB\xBF")) {
        profile->encoding = Encoding::Utf8Bom;
        data.remove(0, 3);
    }
    auto byteAt = [&](int i) -> int {
        if (unit == 1)
            return uchar(data[i]);
        if (i + 1 >= data.size())
            return -1;
        return int(qFromLittleEndian<quint16>(data.constData() + i));
    };
    bool newlineSeen = false;
    int start = 0;
    const int n = data.size() - (data.size() % unit);
    int i = 0;
    while (i < n) {
        const int c = byteAt(i);
        if (c == '\n' || c == '\r') {
            QByteArray eol;
            int next = i + unit;
            if (c == '\r' && next < n && byteAt(next) == '\n')
                next += unit;
            eol = data.mid(i, next - i);
            Line line;
            line.raw = data.mid(start, i - start);
            line.eol = eol;
            line.text = decodeText(line.raw, profile->encoding);
            classify(line);
            profile->lines.append(line);
            if (!newlineSeen) {
                profile->newline = decodeText(eol, profile->encoding).toLatin1();
                newlineSeen = true;
            }
            i = next;
            start = i;
        } else {
            i += unit;
        }
    }
    if (start < data.size()) {
        Line line;
        line.raw = data.mid(start);
        line.text = decodeText(line.raw, profile->encoding);
        classify(line);
        profile->lines.append(line);
    }
    return true;
}

bool saveProfile(const QString &path, Profile &profile)
{
    QByteArray out;
    if (profile.encoding == Encoding::Utf16Le)
        out.append("\xFF\xFE", 2);
    else if (profile.encoding == Encoding::Utf8Bom)
        out.append("\xEF\xBB\xBF", 3);
    const QByteArray newline = encodeText(QString::fromLatin1(profile.newline), profile.encoding);
    const int count = profile.lines.size();
    for (int i = 0; i < count; ++i) {
        Line &line = profile.lines[i];
        if (line.changed) {
            line.raw = encodeText(line.text, profile.encoding);
            line.changed = false;
            if (line.eol.isEmpty())
                line.eol = newline;
        } else if (line.eol.isEmpty() && i + 1 < count) {
            line.eol = newline;
        }
        out.append(line.raw);
        out.append(line.eol);
    }
    // Written in place, as the system does: a rename would drop the file's
    // owner and links. Overwritten rather than truncated first: emptying a
    // file and filling it again makes the file system flush it at close,
    // and the tables are written a thousand times at every start.
    QFile file(path);
    bool written = !sim::existsAsSpecialFile(path) && file.open(QIODevice::ReadWrite) &&
                   file.write(out) == out.size();
    if (written && file.size() > out.size())
        written = file.resize(out.size());
    written = written && file.flush();
    file.close();
    FileStamp stamp;
    auto it = profileCache().find(path);
    if (!written || !stampOf(path, &stamp) || it == profileCache().end()
        || &it->second->profile != &profile) {
        forgetProfile(path);
        return written;
    }
    profile.exists = true;
    it->second->stamp = stamp;
    return true;
}

bool sectionName(const QString &lineText, QString *name)
{
    const QString t = trimBlanks(lineText);
    if (!t.startsWith(QLatin1Char('[')))
        return false;
    const int close = t.indexOf(QLatin1Char(']'));
    *name = trimBlanks(close < 0 ? t.mid(1) : t.mid(1, close - 1));
    return true;
}

bool keyLine(const QString &lineText, QString *key, QString *value)
{
    const QString t = trimBlanks(lineText);
    if (t.isEmpty() || t.startsWith(QLatin1Char(';')))
        return false;
    const int eq = t.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    *key = trimBlanks(t.left(eq));
    if (value)
        *value = trimBlanks(t.mid(eq + 1));
    return true;
}

void classify(Line &line)
{
    line.kind = Line::Other;
    line.name.clear();
    line.value.clear();
    if (sectionName(line.text, &line.name))
        line.kind = Line::Section;
    else if (keyLine(line.text, &line.name, &line.value))
        line.kind = Line::Key;
}

void setText(Line &line, const QString &text)
{
    line.text = text;
    line.changed = true;
    classify(line);
}

// Index of the first line of the first section with this name, or -1.
int findSection(const Profile &p, const QString &section)
{
    const QString wanted = trimBlanks(section);
    for (int i = 0; i < p.lines.size(); ++i) {
        const Line &line = p.lines[i];
        if (line.kind == Line::Section && line.name.compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// One past the last line of the section that starts at sectionLine.
int sectionEnd(const Profile &p, int sectionLine)
{
    int i = sectionLine + 1;
    while (i < p.lines.size() && p.lines[i].kind != Line::Section)
        ++i;
    return i;
}

int findKey(const Profile &p, int sectionLine, const QString &key, QString *value)
{
    const QString wanted = trimBlanks(key);
    for (int i = sectionLine + 1; i < p.lines.size(); ++i) {
        const Line &line = p.lines[i];
        if (line.kind == Line::Section)
            break;
        if (line.kind == Line::Key && line.name.compare(wanted, Qt::CaseInsensitive) == 0) {
            if (value)
                *value = line.value;
            return i;
        }
    }
    return -1;
}

QString unquote(const QString &value)
{
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

DWORD copyList(const QStringList &items, LPWSTR buffer, DWORD size)
{
    // A list of names, each ended by a zero, the whole ended by another zero;
    // cut to the buffer as the system does (two zeros at the end).
    if (!buffer || size == 0)
        return 0;
    if (size < 2) {
        buffer[0] = 0;
        return 0;
    }
    DWORD pos = 0;
    for (const QString &item : items) {
        for (QChar ch : item) {
            if (pos + 2 >= size) {
                buffer[pos] = 0;
                buffer[pos + 1] = 0;
                return size - 2;
            }
            buffer[pos++] = ch.unicode();
        }
        if (pos + 2 >= size) {
            buffer[pos] = 0;
            buffer[pos + 1] = 0;
            return size - 2;
        }
        buffer[pos++] = 0;
    }
    buffer[pos] = 0;
    return pos;
}

DWORD copyString(const QString &text, LPWSTR buffer, DWORD size)
{
    if (!buffer || size == 0)
        return 0;
    const DWORD n = qMin<DWORD>(DWORD(text.size()), size - 1);
    std::memcpy(buffer, text.utf16(), n * sizeof(WCHAR));
    buffer[n] = 0;
    return n;
}

bool readValue(const QString &path, const QString &section, const QString &key, QString *value)
{
    const Profile &p = loadProfile(path);
    if (!p.exists)
        return false;
    const int s = findSection(p, section);
    if (s < 0)
        return false;
    QString raw;
    if (findKey(p, s, key, &raw) < 0)
        return false;
    *value = unquote(raw);
    return true;
}

} // namespace

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer,
                               DWORD size, LPCWSTR fileName)
{
    QMutexLocker lock(&profileMutex());
    const QString path = wstr::toQString(fileName);
    if (!section || !key) {
        const Profile &p = loadProfile(path);
        QStringList items;
        if (p.exists) {
            if (!section) {
                for (const Line &line : p.lines)
                    if (line.kind == Line::Section)
                        items << line.name;
            } else {
                const int s = findSection(p, wstr::toQString(section));
                if (s >= 0) {
                    const int end = sectionEnd(p, s);
                    for (int i = s + 1; i < end; ++i)
                        if (p.lines[i].kind == Line::Key)
                            items << p.lines[i].name;
                }
            }
        }
        return copyList(items, buffer, size);
    }
    QString value;
    if (!readValue(path, wstr::toQString(section), wstr::toQString(key), &value)) {
        QString def = wstr::toQString(defaultValue);
        while (def.endsWith(QLatin1Char(' ')))
            def.chop(1);
        value = def;
        SetLastError(ERROR_FILE_NOT_FOUND);
    }
    return copyString(value, buffer, size);
}

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName)
{
    QMutexLocker lock(&profileMutex());
    QString value;
    if (!section || !key
        || !readValue(wstr::toQString(fileName), wstr::toQString(section), wstr::toQString(key),
                      &value))
        return UINT(defaultValue);
    value = trimBlanks(value);
    if (value.isEmpty())
        return UINT(defaultValue);
    int i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == QLatin1Char('-') || value[i] == QLatin1Char('+'))) {
        negative = value[i] == QLatin1Char('-');
        ++i;
    }
    int64_t number = 0;
    for (; i < value.size(); ++i) {
        const ushort c = value[i].unicode();
        if (c < '0' || c > '9')
            break;
        number = number * 10 + (c - '0');
        if (number > 0xFFFFFFFFLL)
            number = 0xFFFFFFFFLL;
    }
    return UINT(negative ? -number : number);
}

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName)
{
    QMutexLocker lock(&profileMutex());
    if (!fileName || !section) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const QString path = wstr::toQString(fileName);
    const QString sectionText = trimBlanks(wstr::toQString(section));
    Profile &p = loadProfile(path);

    int s = findSection(p, sectionText);
    if (!key) {
        // Removing a whole section.
        if (s >= 0)
            p.lines.remove(s, sectionEnd(p, s) - s);
        else if (p.exists)
            return TRUE;
    } else {
        const QString keyText = trimBlanks(wstr::toQString(key));
        if (s < 0) {
            if (!value)
                return TRUE;
            if (!p.lines.isEmpty() && p.lines.back().eol.isEmpty() && !p.lines.back().text.isEmpty())
                p.lines.back().eol = encodeText(QString::fromLatin1(p.newline), p.encoding);
            else if (!p.lines.isEmpty() && p.lines.back().eol.isEmpty())
                p.lines.removeLast();
            Line header;
            setText(header, QLatin1Char('[') + sectionText + QLatin1Char(']'));
            p.lines.append(header);
            Line entry;
            setText(entry, keyText + QLatin1Char('=') + wstr::toQString(value));
            p.lines.append(entry);
        } else {
            const int k = findKey(p, s, keyText, nullptr);
            if (!value) {
                if (k >= 0)
                    p.lines.remove(k);
                else
                    return TRUE;
            } else if (k >= 0) {
                const QString storedKey = p.lines[k].name;
                setText(p.lines[k], storedKey + QLatin1Char('=') + wstr::toQString(value));
            } else {
                // After the section's last non-blank line.
                int insertAt = sectionEnd(p, s);
                while (insertAt - 1 > s && p.lines[insertAt - 1].kind == Line::Other
                       && trimBlanks(p.lines[insertAt - 1].text).isEmpty())
                    --insertAt;
                Line entry;
                setText(entry, keyText + QLatin1Char('=') + wstr::toQString(value));
                if (insertAt - 1 >= 0 && p.lines[insertAt - 1].eol.isEmpty())
                    p.lines[insertAt - 1].eol =
                        encodeText(QString::fromLatin1(p.newline), p.encoding);
                p.lines.insert(insertAt, entry);
            }
        }
    }
    if (!saveProfile(path, p)) {
        forgetProfile(path);
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}
