#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace lang {

// The sections of a language file, in file order: the fifteen written from
// the UTF-8 sources, then the attribute-name sections filled from the
// built-in name table.
const QStringList &textSections();
const QStringList &attributeSections();

// Builds one language file from its UTF-8 source text and the name table
// (English or Chinese column). The result is UTF-16LE with a byte-order
// mark and CR LF line ends. On a malformed source, returns an empty array
// and describes the fault in *error.
QByteArray build(const QByteArray &utf8Source, bool chinese, QString *error);

}  // namespace lang
