#pragma once
#include "app/parentdialog.h"
#include <QString>

// The main window. For now it is the frameless, skinned window that the
// message dialog and the overlay find; its pages and scan come later.
class PelorinDlg : public ParentDialog
{
    Q_OBJECT
public:
    explicit PelorinDlg(QWidget *parent = nullptr);
    ~PelorinDlg() override;

private:
    void InitUI();
};
