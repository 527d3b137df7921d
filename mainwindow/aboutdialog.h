#pragma once
#include "app/parentdialog.h"

class QLabel;
class QPushButton;

// The product name and version, and the way to the maker's download page.
class AboutDialog : public ParentDialog
{
    Q_OBJECT
public:
    explicit AboutDialog(QWidget *parent = nullptr);
    ~AboutDialog() override;

private slots:
    void onClickedBtnCheck();

private:
    void InitUI();

    QLabel *captionLabel = nullptr;
    QLabel *versionLabel = nullptr;
    QPushButton *closeButton = nullptr;
    QPushButton *checkButton = nullptr;
    int language = 0;

    friend class TestMainWindow;
};
