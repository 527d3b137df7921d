/*
 * Takes a command line apart in separate passes over strings, keeping no state between calls. The
 * outer quotes go first, then the line is cut into commands, then each command's text is split
 * into arguments. splitCommands resolves carets and separators but leaves quotes in the text,
 * because splitArguments still needs them to tell quoted blanks from separating ones.
 */
#include "tools/cmd/cmdline.h"

namespace cmdline {

namespace {
bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }
bool isSpecial(QChar c) { return QStringLiteral("&<>()@^|").contains(c); }
} // namespace

QString stripOuterQuotes(const QString &line, bool (*isProgram)(const QString &))
{
    const int quotes = line.count(QLatin1Char('"'));
    if (quotes == 2) {
        const int first = line.indexOf(QLatin1Char('"'));
        const int last = line.lastIndexOf(QLatin1Char('"'));
        const QString inner = line.mid(first + 1, last - first - 1);
        bool special = false, blank = false;
        for (QChar c : inner) {
            special = special || isSpecial(c);
            blank = blank || isBlank(c);
        }
        // A null isProgram counts as no match, so the line then goes through the quote removal
        // below.
        if (!special && blank && isProgram && isProgram(inner))
            return line;
    }
    int start = 0;
    while (start < line.size() && isBlank(line.at(start)))
        ++start;
    // Leading blanks are dropped only together with a leading quote. For example, "a b" "c"
    // becomes a b" "c, and a line whose only quote is the leading one loses just that.
    if (start < line.size() && line.at(start) == QLatin1Char('"')) {
        QString rest = line.mid(start + 1);
        const int last = rest.lastIndexOf(QLatin1Char('"'));
        if (last >= 0)
            rest.remove(last, 1);
        return rest;
    }
    return line;
}

QList<Command> splitCommands(const QString &line, QString *error)
{
    QList<Command> commands;
    Command current;
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            current.text += c;
            continue;
        }
        if (quoted) {
            current.text += c;
            continue;
        }
        // The next character is copied without being examined, so a^&b stays one command with the
        // text a&b, and ^" does not open a quoted stretch. A caret ending the line disappears.
        if (c == QLatin1Char('^')) {
            if (i + 1 < line.size())
                current.text += line.at(++i);
            continue;
        }
        const bool amp = c == QLatin1Char('&');
        const bool bar = c == QLatin1Char('|');
        if (amp || bar) {
            QString separator(c);
            // At most two equal characters pair up: &&& gives && and then &, with an empty command
            // between them.
            if (i + 1 < line.size() && line.at(i + 1) == c)
                separator += line.at(++i);
            if (separator == QLatin1String("|")) {
                // Pipes would need a second process reading the first;
                // nothing the system runs uses one.
                if (error)
                    *error = QStringLiteral("The syntax of the command is incorrect.\n");
                return {};
            }
            commands << current;
            current = Command();
            current.separator = separator;
            continue;
        }
        if (c == QLatin1Char('<') || c == QLatin1Char('>')) {
            if (error)
                *error = QStringLiteral("The syntax of the command is incorrect.\n");
            return {};
        }
        current.text += c;
    }
    // Empty text is kept as a command, so a successful split has at least one entry, even for an
    // empty line; an empty list means failure.
    commands << current;
    return commands;
}

QStringList splitArguments(const QString &command)
{
    QStringList args;
    int i = 0;
    const int n = command.size();
    while (i < n && isBlank(command.at(i)))
        ++i;
    if (i >= n)
        return args;

    // The program name: no backslash rules, a quote only groups.
    QString program;
    bool quoted = false;
    // Quotes may sit inside the name: "C:\my dir\a".exe yields C:\my dir\a.exe.
    for (; i < n; ++i) {
        const QChar c = command.at(i);
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            continue;
        }
        if (!quoted && isBlank(c))
            break;
        program += c;
    }
    args << program;

    for (;;) {
        while (i < n && isBlank(command.at(i)))
            ++i;
        if (i >= n)
            break;
        QString arg;
        bool inQuotes = false;
        while (i < n) {
            const QChar c = command.at(i);
            if (c == QLatin1Char('\\')) {
                int slashes = 0;
                while (i < n && command.at(i) == QLatin1Char('\\')) {
                    ++slashes;
                    ++i;
                }
                // Three backslashes and a quote give one backslash and a literal quote, which is
                // consumed here; two give one backslash and leave the quote for the next pass.
                if (i < n && command.at(i) == QLatin1Char('"')) {
                    arg += QString(slashes / 2, QLatin1Char('\\'));
                    if (slashes % 2) {
                        arg += QLatin1Char('"');
                        ++i;
                    }
                    // An even run leaves the quote to toggle below.
                } else {
                    arg += QString(slashes, QLatin1Char('\\'));
                }
                continue;
            }
            if (c == QLatin1Char('"')) {
                // Quoting stays on after the pair, so "a""b" gives a"b. Outside quotes, a pair
                // toggles twice and adds nothing.
                if (inQuotes && i + 1 < n && command.at(i + 1) == QLatin1Char('"')) {
                    arg += QLatin1Char('"');
                    i += 2;
                    continue;
                }
                inQuotes = !inQuotes;
                ++i;
                continue;
            }
            if (!inQuotes && isBlank(c))
                break;
            arg += c;
            ++i;
        }
        // Appended even when empty, so a bare "" still counts as an argument.
        args << arg;
    }
    return args;
}

} // namespace cmdline
