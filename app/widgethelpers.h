#pragma once
// Small builders the pages and dialogs share for their fixed-position
// widgets, and the lookup of the main window they place themselves by.
#include <QString>
#include <Qt>

class QLabel;
class QWidget;

// The last top-level window whose class is or derives from PelorinDlg;
// null before the main window exists.
QWidget *findMainWindow();

// A label with style sheet, font and text, sized to its text.
QLabel *makeLabel(QWidget *parent, const QString &style, int pixelSize, int weight, const QString &text,
                  Qt::Alignment alignment = Qt::Alignment());
// A label that shows a picture as its border image, sized to the picture.
QLabel *pictureLabel(QWidget *parent, const QString &picture, Qt::Alignment alignment);
// Sets the text and sizes the label to it.
void setFitted(QLabel *label, const QString &text);
