#pragma once
// How a Windows command line falls apart: the interpreter's own pass (the
// quotes around a /c line, the command separators, the ^ escape) and the
// C runtime's split of one command into its arguments.
#include <QString>
#include <QStringList>

namespace cmdline {

// The rest of a "cmd /c" line after the interpreter's quote rule: when the
// line holds exactly two quotes around a name with a blank in it and no
// special character, they stay; otherwise a leading quote and the last
// quote of the line are removed. isProgram tells whether a text names a
// program.
QString stripOuterQuotes(const QString &line, bool (*isProgram)(const QString &));

// The commands of a line, split at the separators &, && and || outside
// quotes, with ^ escapes resolved outside quotes. The separator that comes
// before each command is returned beside it ("" for the first).
struct Command
{
    QString separator;
    QString text;
};
QList<Command> splitCommands(const QString &line, QString *error);

// The arguments of one command by the rules the C runtime uses: blanks
// separate outside quotes, 2n backslashes before a quote give n and toggle
// quoting, 2n+1 give n and a literal quote, "" inside quotes is a quote.
// The first argument (the program) ends at the next quote or blank and
// keeps its backslashes.
QStringList splitArguments(const QString &command);

} // namespace cmdline
