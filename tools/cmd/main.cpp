// The command interpreter stand-in. "cmd /c LINE" runs what LINE names the
// way the Windows interpreter does (its quote rule, the separators & && ||,
// the ^ escape, the C runtime's argument split), but only the project's own
// programs: a name is looked for beside this executable, or taken as the
// path it is. A line of one command replaces this process with the program
// (execv), so whoever started cmd holds the program itself and a kill ends
// it; a line of several commands runs them one after the other.
#include "platform/programs.h"
#include "platform/sim/toolmode.h"
#include "tools/cmd/cmdline.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

QString resolveProgram(const QString &name)
{
    if (name.isEmpty())
        return QString();
    QStringList candidates;
    const bool hasPath = name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'));
    const QString base = hasPath ? name : sim::systemProgramPath(name);
    candidates << base;
    if (base.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        candidates << base.left(base.size() - 4);
    else
        candidates << base + QStringLiteral(".exe");
    for (const QString &c : candidates) {
        const QFileInfo info(c);
        if (info.isFile())
            return info.absoluteFilePath();
    }
    return QString();
}

bool isProgram(const QString &text) { return !resolveProgram(text).isEmpty(); }

// Replaces this process with the program, or says why it cannot; returns
// the exit status Windows gives for that.
int execProgram(const QStringList &args)
{
    const QString path = resolveProgram(args.first());
    if (path.isEmpty()) {
        sim::toolPrint(sim::notRecognizedMessage(args.first()));
        return 1;
    }
    std::vector<QByteArray> storage;
    for (const QString &a : args)
        storage.push_back(a.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &b : storage)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    const QByteArray file = path.toUtf8();
    execv(file.constData(), argv.data());
    sim::toolPrint(QStringLiteral("Access is denied.\n"));
    return 1;
}

int runChild(const QStringList &args)
{
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) {
        sim::toolPrint(QStringLiteral("Access is denied.\n"));
        return 1;
    }
    if (pid == 0)
        _exit(execProgram(args));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    const QString mode = sim::toolMode(QStringLiteral("cmd"));
    if (mode != QLatin1String("missing"))
        sim::runToolMode(QStringLiteral("cmd"));

    QStringList rest = app.arguments().mid(1);
    if (rest.isEmpty() || rest.first().compare(QLatin1String("/c"), Qt::CaseInsensitive) != 0) {
        sim::toolPrint(QStringLiteral("Only \"cmd /c LINE\" is supported.\n"));
        return 1;
    }
    rest.removeFirst();
    const QString line = cmdline::stripOuterQuotes(rest.join(QLatin1Char(' ')), isProgram);

    QString error;
    const QList<cmdline::Command> commands = cmdline::splitCommands(line, &error);
    if (!error.isEmpty()) {
        sim::toolPrint(error);
        return 1;
    }
    QList<QStringList> argLists;
    for (const cmdline::Command &c : commands)
        argLists << cmdline::splitArguments(c.text);

    // "missing": the interpreter finds none of the programs it is asked for.
    if (mode == QLatin1String("missing")) {
        for (const QStringList &args : argLists)
            if (!args.isEmpty())
                sim::toolPrint(sim::notRecognizedMessage(args.first()));
        return 1;
    }

    if (commands.size() == 1)
        return argLists.first().isEmpty() ? 0 : execProgram(argLists.first());

    int status = 0;
    for (int i = 0; i < commands.size(); ++i) {
        const QString &sep = commands.at(i).separator;
        if ((sep == QLatin1String("&&") && status != 0) || (sep == QLatin1String("||") && status == 0))
            continue;
        if (!argLists.at(i).isEmpty())
            status = runChild(argLists.at(i));
    }
    return status;
}
