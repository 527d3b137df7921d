#pragma once
#include "app/parentdialog.h"

#include <QFont>

class QLabel;
class QMovie;

// The box shown while a refresh scans: the loading animation and one line
// of text. It has no buttons; the end of the scan closes it.
class ScanDialog : public ParentDialog
{
    Q_OBJECT
public:
    explicit ScanDialog(QWidget *parent = nullptr);
    ~ScanDialog() override;

    QString text() const;

private:
    QLabel *textLabel = nullptr;
    QFont labelFont;
    int language = 0;
    QMovie *loadingMovie = nullptr;
    QLabel *animationLabel = nullptr;
};
