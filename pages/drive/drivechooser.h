#pragma once
#include <QComboBox>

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
