// Start-up cost of the attribute-name tables: every row is one call of the
// INI writer, English pass then Chinese pass, as the main window does it
// before it is shown. Prints the time of a first start (no files yet) and
// of a later start (files present, same content).
#include "app/settings.h"
#include "texttables/attributenametable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

namespace {
double writeBothTables(const QString &folder)
{
    int count = 0;
    const AttributeNameRow *rows = attributeNameRows(&count);
    const QString english = folder + QStringLiteral("/English.ini");
    const QString chinese = folder + QStringLiteral("/Simplified Chinese.ini");
    QElapsedTimer timer;
    timer.start();
    writeIniString(QStringLiteral("Language"), QStringLiteral("LANGUAGE"), QStringLiteral("English"), english);
    writeIniString(QStringLiteral("Language"), QStringLiteral("LANGUAGE"),
                   QStringLiteral("Simplified Chinese"), chinese);
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < count; ++i) {
            writeIniString(QString::fromUtf8(rows[i].section), QString::fromUtf8(rows[i].key),
                           QString::fromUtf8(pass == 0 ? rows[i].english : rows[i].chinese),
                           pass == 0 ? english : chinese);
        }
    }
    return double(timer.nsecsElapsed()) / 1e6;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    int count = 0;
    attributeNameRows(&count);
    const double first = writeBothTables(dir.path());
    const double again = writeBothTables(dir.path());
    std::printf("attribute-name tables: %d writes\n", 2 * (count + 1));
    std::printf("first start: %.1f ms (%.1f us per write)\n", first, first * 1000.0 / (2 * (count + 1)));
    std::printf("later start: %.1f ms (%.1f us per write)\n", again, again * 1000.0 / (2 * (count + 1)));
    return 0;
}
