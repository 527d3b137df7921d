#pragma once
// Small pieces the migration and erase pages and their dialogs share.
#include <QString>

class QPushButton;
class QWidget;

namespace diskopsui {

// The small close button at a dialog's top right; the dialog filters its
// presses so that they never start a drag.
QPushButton *iconCloseButton(QWidget *dialog);

// Whether the drive letters text holds the system drive's letter.
bool holdsSystemLetter(const QString &letters);

} // namespace diskopsui
