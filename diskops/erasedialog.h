#pragma once
// The two confirmations before an erase. EraseDialog asks to pick the
// page's drive once more and enables OK only while its chooser shows it;
// EraseDataDialog names the drive and wants the consent box ticked before
// it opens the progress dialog.
#include "app/parentdialog.h"
#include "pages/drive/parentwidget.h"

#include <QList>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

class EraseDialog : public ParentDialog
{
    Q_OBJECT
public:
    // selectedIndex is the page chooser's index among the offered drives,
    // selectedDriveText its text.
    EraseDialog(QWidget *parent, const QString &selectedDriveText, const QList<SSDInfo> &list,
                int selectedIndex);
    ~EraseDialog() override;

private slots:
    void onClickedBtnOK();
    void onCbbCurrentTextChanged(const QString &text);

private:
    void InitUI();
    void updateOkButton(QPushButton *button);
    // True while the chooser shows the drive chosen on the page.
    bool showsPageChoice() const;

    QLabel *titleLabel = nullptr;
    QLabel *warningLabel = nullptr;
    QLabel *textLines[3] = {};
    QPushButton *okButton = nullptr;
    QPushButton *noButton = nullptr;
    QPushButton *iconCloseButton = nullptr;
    QComboBox *driveChooser = nullptr;
    QString selectedDriveText;
    QString okButtonStyles[2];
    QList<SSDInfo> ssdInfoList;
    int language = 0;
    int selectedIndex = -1;

    friend class TestDiskopsPages;
};

class EraseDataDialog : public ParentDialog
{
    Q_OBJECT
public:
    // drive: the drive the user chose, as the page showed it.
    EraseDataDialog(QWidget *parent, const DriveIdentity &drive, const QString &deviceText);
    ~EraseDataDialog() override;

private slots:
    void onClickedBtnOK();

private:
    void InitUI();

    QPushButton *iconCloseButton = nullptr;
    QLabel *titleLabel = nullptr;
    QLabel *warningLabel = nullptr;
    QLabel *promptLabel = nullptr;
    QLabel *deviceLabel = nullptr;
    QLabel *consentLabel = nullptr;
    QCheckBox *consentBox = nullptr;
    QPushButton *yesButton = nullptr;
    QPushButton *noButton = nullptr;
    int diskId = -1;
    DriveIdentity drive;
    QString deviceText;
    int language = 0;

    friend class TestDiskopsPages;
};
