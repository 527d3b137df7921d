#pragma once
// The secure-erase page: a chooser of the drives that may be erased (none
// that holds the running system), five warning notes on a translucent
// panel, and the button that opens the confirmation chain.
#include "engine/atasmart.h"
#include "pages/drive/parentwidget.h"

#include <QList>
#include <QPoint>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>
#include <QWidget>

class EraseDialog;
class QComboBox;
class QLabel;
class QPushButton;

// The panel behind the notes and the erase button.
class NotesWidget : public QWidget
{
    Q_OBJECT
public:
    explicit NotesWidget(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
};

class EraseWidget : public ParentWidget
{
    Q_OBJECT
public:
    EraseWidget(QWidget *parent, const CAtaSmart &ata, int width, int height);
    ~EraseWidget() override;

    // Scan thread: takes the new drive list and rebuilds the display
    // records under the lock. Touches no widget.
    void UpdateDriveInfo(const CAtaSmart &ata);
    // GUI thread, after the hand-over: the chooser and the erase button.
    void refreshDriveList();

public slots:
    void onClickedBtnErases();
    void onClickedCbbCurrentIndexChanged(const QString &text);
    void onChangedLanguage();

private:
    void InitUI();
    void initHeader();
    // The chooser texts of the entries that do not hold the system drive
    // letter, in list order. Called with the lock held.
    QStringList buildItemList();
    // Enables the erase button while a drive is offered. Lock held.
    void updateEraseButton();
    void placeNotes();

    CAtaSmart m_ata;
    int m_width = 0;
    int m_height = 0;
    int currentIndex = 0;
    QList<SSDInfo> ssdInfoList;
    QLabel *headerLogoLabel = nullptr;
    QLabel *driveCaptionLabel = nullptr;
    QComboBox *driveChooser = nullptr;
    NotesWidget *notesPanel = nullptr;
    QLabel *notesCaptionLabel = nullptr;
    QLabel *noteLabels[5] = {};
    QString noteTexts[5];
    QString selectedDriveText;
    QPoint notePositions[5];
    QPushButton *eraseButton = nullptr;
    int language = 0;
    // The confirmation dialog while its chain runs; released when it ends.
    EraseDialog *lastEraseDialog = nullptr;
    QRecursiveMutex driveListMutex;

    friend class TestDiskopsPages;
    friend class TestMainWindow;
};
