#pragma once
// The confirmation before a migration: what it does to the target, Yes or
// No. Yes accepts; No, the close button and Escape reject.
#include "app/parentdialog.h"

class QLabel;
class QPushButton;

class MigrationDialog : public ParentDialog
{
public:
    explicit MigrationDialog(QWidget *parent);
    ~MigrationDialog() override;

private:
    void InitUI();

    QLabel *titleLabel = nullptr;
    QPushButton *closeButton = nullptr;
    QLabel *warningLabel = nullptr;
    QLabel *firstNote = nullptr;
    QLabel *secondNote = nullptr;
    QLabel *thirdNote = nullptr;
    QPushButton *yesButton = nullptr;
    QPushButton *noButton = nullptr;
    int language = 0;

    friend class TestDiskopsPages;
};
