#pragma once
// Small pieces the migration and erase pages and their dialogs share.
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace diskopsui {

// The main window the dialogs place themselves by: among the top-level
// windows, the last one whose class is or derives from PelorinDlg; null
// before one exists.
QWidget *mainWindow();

// A label with a style sheet and the application font at a pixel size and
// weight, its text set and the label sized to it.
QLabel *textLabel(QWidget *parent, const QString &style, int pixelSize, int weight,
                  const QString &text);
// A label showing a picture through its style sheet, sized to the picture.
QLabel *pictureLabel(QWidget *parent, const QString &picture);
// Sets the text and sizes the label to it.
void setFitted(QLabel *label, const QString &text);

// The small close button at a dialog's top right; the dialog filters its
// presses so that they never start a drag.
QPushButton *iconCloseButton(QWidget *dialog);

// Whether the drive letters text holds the system drive's letter.
bool holdsSystemLetter(const QString &letters);

} // namespace diskopsui
