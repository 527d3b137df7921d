#pragma once
// The save path of the text report export, for tests only: no user setting
// reaches it. Once set, the export takes this path instead of asking with
// the save dialog; an empty path acts as a cancelled dialog.
#include <QString>

namespace settingsexport {
void setSavePathForTests(const QString &path);
// Back to the save dialog.
void clearSavePathForTests();
} // namespace settingsexport
