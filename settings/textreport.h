#pragma once
// The text report of the computer and its drives: built from plain inputs
// into the bytes of the report file, and saved so that a failed save never
// leaves a broken file in the chosen place.
#include "engine/atasmart.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>

// The low 8 bits of value as a character of a dump's character column: the
// blank to the tilde as themselves, every other byte as '.'.
char toPrintableChar(unsigned value);

// The three-character column text of a current, worst or threshold value:
// "__7", "_42", "253"; empty from 1000 up.
QString formatAttrValue(unsigned value);

namespace textreport {

struct Input {
    QVector<DriveSmartInfo> drives; // in list order
    QString controllerMap;          // lines ending CR LF, as the engine builds it
    QString os;
    QString processor;
    QString memory;
    QString mainBoard;
    QString bios;
    QDateTime time; // local time of the export
    int asciiView = 0;       // non-zero: every dump line carries a character column
    bool englishNames = true; // language of the attribute names, units and address
};

// The report as text: lines end with CR, with LF at the places a Windows
// text-mode file turns into CR LF (encode() does that).
QString buildText(const Input &input);

// The file's bytes: every LF as CR LF (CR stays CR), in the machine's ANSI
// code page, no byte-order mark. Characters the code page lacks do not
// survive.
QByteArray encode(const QString &text);

// encode(buildText(input)).
QByteArray build(const Input &input);

enum class SaveResult {
    Saved,
    NotOpened,  // no file could be made beside path
    NotWritten, // a write, the flush or the rename failed
};

// Writes bytes to path through a temporary file in the same folder, checking
// every write and the close, and only then puts it in path's place. Unless
// Saved, whatever stood at path before is unchanged and no temporary file is
// left; *error (when given) says why.
SaveResult save(const QString &path, const QByteArray &bytes, QString *error = nullptr);

} // namespace textreport
