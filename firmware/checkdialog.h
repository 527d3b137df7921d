#pragma once
// The notice that the drive already runs the latest firmware.
#include "app/parentdialog.h"

class QLabel;
class QPushButton;

class CheckDialog : public ParentDialog
{
    Q_OBJECT
public:
    explicit CheckDialog(QWidget *parent);
    ~CheckDialog() override;

private:
    void InitUI();

    QLabel *titleLabel = nullptr;
    QLabel *pictureLabel = nullptr;
    QLabel *messageLabel = nullptr;
    int language = 0;
    QPushButton *iconCloseButton = nullptr;
    QPushButton *closeButton = nullptr;

    friend class TestFirmware;
};
