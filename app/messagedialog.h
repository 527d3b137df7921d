#pragma once
#include "app/parentdialog.h"

#include <QString>

class QLabel;
class QPushButton;

// What a message is about; decides its skin, picture, button and placement.
// 6 and 7 are unused, and any value outside the names gives a bare dialog
// with title and message only.
enum MessageKind {
    MSG_MIGR_SAME_DISK = 0,
    MSG_MIGR_FAILED = 1,
    MSG_MIGR_BUSY = 2,
    MSG_MIGR_STOPPED = 3,
    MSG_MIGR_TARGET = 4,
    MSG_MIGR_DONE = 5,
    MSG_ERASE_CONSENT = 8,
    MSG_ERASE_FAILED = 9,
    MSG_ERASE_DONE = 10,
    MSG_SAVE_OK = 11,
    MSG_SAVE_FAILED = 12,
    MSG_RUNNING_ZH = 13,
    MSG_RUNNING_EN = 14,
    MSG_FW_FAILED = 15,
    MSG_FW_DONE = 16,
};

// The program's only message box. Built complete by the constructor in the
// language of the moment; the caller runs it with exec().
class MessageDialog : public ParentDialog
{
    Q_OBJECT
public:
    MessageDialog(QWidget *parent, const QString &title, const QString &text, int kind);
    ~MessageDialog() override;

protected:
    void InitUI();

    QString title;
    QString text;
    int kind = -1;
    QLabel *titleLabel = nullptr;
    QLabel *textLabel = nullptr;
    QLabel *iconLabel = nullptr;       // kinds 0-5 and 8-16
    QPushButton *actionButton = nullptr;  // kinds 0 and 8-16
    QPushButton *acceptButton = nullptr;  // kinds 1-5
    QPushButton *closeButton = nullptr;
    int language = 0;
};
