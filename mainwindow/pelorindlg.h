#pragma once
#include "app/parentdialog.h"
#include "engine/atasmart.h" // general settings and attribute-name tables: m_ataSmart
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

    // general settings and attribute-name tables
    // Writes both attribute-name tables into the temporary folder, then
    // loads the general settings and configures m_ataSmart (texttables/).
    void InitINI();
    void LoadGeneralSettings();
    QString m_langINI;
    QString m_langCnINI;
    QString m_productINI;
    int m_advancedDiskSearch = 0;
    int m_workaroundHD204UI = 0;
    int m_workaroundAdataSsd = 0;
    int m_hideNoSmartDisk = 0;
    int m_ataPassThroughSmart = 0;
    CAtaSmart m_ataSmart;
    friend class TestTextTables;
    // end of general settings and attribute-name tables
};
