#pragma once
#include <QString>

namespace guides {

// Writes the user guide of one language as a PDF file; false when the
// file cannot be written.
bool writeGuide(const QString &path, bool chinese, QString *error);

}  // namespace guides
