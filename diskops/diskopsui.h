#pragma once
// Small pieces the migration and erase pages and their dialogs share.
#include <QList>
#include <QString>

class QPushButton;
class QWidget;
struct SSDInfo;

namespace diskopsui {

// The small close button at a dialog's top right; the dialog filters its
// presses so that they never start a drag.
QPushButton *iconCloseButton(QWidget *dialog);

// Whether the drive letters text holds the system drive's letter.
bool holdsSystemLetter(const QString &letters);

// The drives an erase may be offered for: all but the system drive, in
// list order.
QList<SSDInfo> eraseCandidates(const QList<SSDInfo> &list);

} // namespace diskopsui
