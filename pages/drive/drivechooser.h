#pragma once
#include <QComboBox>

class QStringList;

// The drive chooser of the pages. Its arrow is drawn left of its own box
// and over the end of the text; a drive text that long ends in an ellipsis
// before the arrow instead of running under it. The items keep their full
// texts.
class DriveChooser : public QComboBox
{
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The look the pages' drive choosers share: the box picture, the list in
// the product's blue.
QString driveChooserStyle();

// A chooser in that look (or in styleSheet where a page tints it its own
// way), filled with items and sized to its box picture; the delegate lets
// the style sheet reach the list's rows, and goes with the chooser. A press
// on it goes to filterOwner first, where there is one, so that it does not
// start a drag of the window. Where it stands and what it tells stay with
// the page.
DriveChooser *makeDriveChooser(QWidget *parent, const QStringList &items, int pixelSize, int weight,
                               QObject *filterOwner, const QString &styleSheet = driveChooserStyle());
