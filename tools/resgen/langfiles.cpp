/*
 * Turns the UTF-8 source of one language into a finished file: lines are parsed into sections, the
 * section names are checked, the vendor sections are added, the attribute-name table is merged in
 * and the result is encoded. The parser and the table merge both store keys through setKey, which
 * holds the length limit and picks the place of a new line. The position of Smart in the section
 * order separates plain text from attribute names. The first fault ends the work with an empty
 * array, so no partial file comes back.
 */
#include "langfiles.h"

#include "texttables/attributenametable.h"

#include <QHash>
#include <QVector>
#include <QtEndian>

namespace lang {

const QStringList &textSections()
{
    // Smart has to stay last: build takes its index, 14, as the border below which table rows are
    // ignored, and writes the heading comment before the section at index 15. The language sources
    // must list the same names in the same order.
    static const QStringList list = {
        QStringLiteral("Information"), QStringLiteral("Language"),   QStringLiteral("Url"),
        QStringLiteral("Menu"),        QStringLiteral("TrayMenu"),   QStringLiteral("DiskStatus"),
        QStringLiteral("Dialog"),      QStringLiteral("Message"),    QStringLiteral("Alarm"),
        QStringLiteral("Graph"),       QStringLiteral("Customize"),  QStringLiteral("AamApm"),
        QStringLiteral("WindowTitle"), QStringLiteral("HealthStatus"), QStringLiteral("Smart"),
    };
    return list;
}

const QStringList &attributeSections()
{
    // These sections start empty and are filled from the name table. A table row whose section is
    // neither here nor Smart is dropped without an error, so the spelling has to match the table
    // letter for letter.
    static const QStringList list = {
        QStringLiteral("SmartSsd"),           QStringLiteral("SmartMtron"),
        QStringLiteral("SmartIndlinx"),       QStringLiteral("SmartJMicron60x"),
        QStringLiteral("SmartIntel"),         QStringLiteral("SmartSamsung"),
        QStringLiteral("SmartSandForce"),     QStringLiteral("SmartJMicron61x"),
        QStringLiteral("SmartMicron"),        QStringLiteral("SmartMicronMU02"),
        QStringLiteral("SmartOcz"),           QStringLiteral("SmartPlextor"),
        QStringLiteral("SmartSanDisk"),       QStringLiteral("SmartOczVector"),
        QStringLiteral("SmartCorsair"),       QStringLiteral("SmartToshiba"),
        QStringLiteral("SmartSanDiskGb"),     QStringLiteral("SmartKingston"),
        QStringLiteral("SmartNVMe"),          QStringLiteral("SmartRealtek"),
        QStringLiteral("SmartSKhynix"),       QStringLiteral("SmartKioxia"),
        QStringLiteral("SmartWdc"),           QStringLiteral("SmartKingstonSuv"),
        QStringLiteral("SmartKingstonKC600"), QStringLiteral("SmartKingstonDC500"),
        QStringLiteral("SmartKingstonSA400"), QStringLiteral("SmartSsstc"),
        QStringLiteral("SmartIntelDc"),       QStringLiteral("SmartApacer"),
        QStringLiteral("SmartSiliconMotion"), QStringLiteral("SmartJMicron66x"),
        QStringLiteral("SmartPhison"),        QStringLiteral("SmartSeagete"),
        QStringLiteral("SmartSeageteIronWolf"),
    };
    return list;
}

namespace {

// The reader cuts values to 255 characters; a longer text would be shown
// cut, so the build refuses it.
constexpr int kMaxValue = 255;

// Blank and comment lines have no entry in keyLine. Its indexes point into lines, so code that
// inserts or removes a line has to move them too.
struct Section {
    QString name;
    QStringList lines;              // key lines and comments, in order
    QHash<QString, int> keyLine;    // upper-case key -> index in lines
};

// A key already present, compared without regard to case, keeps its place and has its line
// rewritten, so a table row can override a Smart text from the source. The parser rejects repeats
// before it calls this.
bool setKey(Section &s, const QString &key, const QString &value, bool inSourceOrder, QString *error)
{
    // The size counts UTF-16 units, so a character outside the basic plane takes two.
    if (value.size() > kMaxValue) {
        *error = QStringLiteral("[%1] %2: text longer than %3 characters").arg(s.name, key).arg(kMaxValue);
        return false;
    }
    const QString line = key + QLatin1Char('=') + value;
    const auto it = s.keyLine.constFind(key.toUpper());
    if (it != s.keyLine.constEnd()) {
        s.lines[it.value()] = line;
        return true;
    }
    int at = s.lines.size();
    if (!inSourceOrder) {
        // A key from the name table goes after the section's last key, so
        // the comments that end the section stay at its end.
        if (!s.keyLine.isEmpty()) {
            // With keys at indexes 1 and 3 in a section of six lines, the new line goes in at 4,
            // ahead of the two lines that follow.
            at = 0;
            for (int idx : qAsConst(s.keyLine))
                at = qMax(at, idx + 1);
        } else {
            while (at > 0 && s.lines[at - 1].isEmpty())
                --at;
        }
    }
    s.lines.insert(at, line);
    for (auto &idx : s.keyLine)
        if (idx >= at)
            ++idx;
    s.keyLine.insert(key.toUpper(), at);
    return true;
}

}  // namespace

QByteArray build(const QByteArray &utf8Source, bool chinese, QString *error)
{
    QString dummy;
    if (!error)
        error = &dummy;
    const QString source = QString::fromUtf8(utf8Source);
    QStringList preamble;
    QVector<Section> sections;
    int lineNo = 0;
    for (QString line : source.split(QLatin1Char('\n'))) {
        ++lineNo;
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            Section s;
            s.name = trimmed.mid(1, trimmed.size() - 2);
            sections.append(s);
            continue;
        }
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';'))) {
            (sections.isEmpty() ? preamble : sections.last().lines).append(trimmed);
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // An index of -1 means no equals sign and 0 an empty key; both are refused, as is a key
        // line before the first section.
        if (sections.isEmpty() || eq <= 0) {
            *error = QStringLiteral("line %1: expected a section, a comment or KEY=text").arg(lineNo);
            return QByteArray();
        }
        Section &s = sections.last();
        const QString key = line.left(eq).trimmed();
        if (s.keyLine.contains(key.toUpper())) {
            *error = QStringLiteral("line %1: key %2 repeated in [%3]").arg(lineNo).arg(key, s.name);
            return QByteArray();
        }
        // The split is at the first equals sign, so later ones stay in the value. An empty value
        // is accepted.
        if (!setKey(s, key, line.mid(eq + 1).trimmed(), true, error))
            return QByteArray();
    }

    QStringList names;
    for (const Section &s : sections)
        names.append(s.name);
    if (names != textSections()) {
        *error = QStringLiteral("sections must be exactly, in order: %1; found: %2")
                     .arg(textSections().join(QLatin1String(", ")), names.join(QLatin1String(", ")));
        return QByteArray();
    }

    for (const QString &name : attributeSections()) {
        Section s;
        s.name = name;
        sections.append(s);
    }
    QHash<QString, int> byName;
    for (int i = 0; i < sections.size(); ++i)
        byName.insert(sections[i].name, i);

    int count = 0;
    const AttributeNameRow *rows = attributeNameRows(&count);
    const int smart = byName.value(QStringLiteral("Smart"));
    for (int i = 0; i < count; ++i) {
        const QString section = QString::fromUtf8(rows[i].section);
        const auto it = byName.constFind(section);
        // Only the generic section and the vendor sections carry attribute
        // names; the table's other sections belong to its own files.
        if (it == byName.constEnd() || (it.value() < smart))
            continue;
        const QString value = QString::fromUtf8(chinese ? rows[i].chinese : rows[i].english);
        if (!setKey(sections[it.value()], QString::fromUtf8(rows[i].key), value, false, error))
            return QByteArray();
    }

    QStringList out = preamble;
    while (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    for (int i = 0; i < sections.size(); ++i) {
        if (!out.isEmpty())
            out.append(QString());
        if (i == smart + 1) {
            out.append(QStringLiteral("; Attribute names per drive family. The key is the attribute number"));
            out.append(QStringLiteral("; as two upper-case hexadecimal digits."));
            out.append(QString());
        }
        out.append(QLatin1Char('[') + sections[i].name + QLatin1Char(']'));
        QStringList lines = sections[i].lines;
        // The blank lines that end a section, such as the one left by the source's final newline,
        // are dropped because this loop puts its own blank line between sections.
        while (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        out += lines;
    }
    const QString text = out.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");

    // After the mark FF FE each UTF-16 unit takes two bytes, low byte first: the letter A becomes
    // 41 00. A good result is thus never empty, which is how main tells it from a failure.
    QByteArray bytes(2 + text.size() * 2, '\0');
    bytes[0] = char(0xFF);
    bytes[1] = char(0xFE);
    qToLittleEndian<quint16>(text.utf16(), text.size(), bytes.data() + 2);
    return bytes;
}

}  // namespace lang
