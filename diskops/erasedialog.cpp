/*
 * Leads the user through two confirmations before a drive is erased. EraseDialog lists the
 * candidate drives and enables OK only while the chooser shows the drive the page had selected; OK
 * closes it and opens EraseDataDialog, which demands a ticked consent box and then runs
 * EraseWorkDialog. The drive's identity is handed along the whole way. Each dialog is opened with
 * exec() from the click handler of the one before, so the earlier ones are closed but still alive
 * until the erase is over.
 */
#include "diskops/erasedialog.h"

#include "app/fonthelper.h"
#include "app/log.h"
#include "app/messagedialog.h"
#include "app/settings.h"
#include "app/widgethelpers.h"
#include "diskops/diskopsui.h"
#include "diskops/eraseworkdialog.h"
#include "pages/drive/drivechooser.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace {
const QString kBackground = QStringLiteral(":/image/erase/bkgEraseWidget.png");
const QString kLabelStyle = QStringLiteral("QLabel{color: #003CA6;}");
// Measured only, to give the buttons their size; the style sheets below draw the pictures.
const QString kButtonPicture = QStringLiteral(":/image/erase/btn_nor.png");
const QString kButtonStyle = QStringLiteral(
    "QPushButton{border-image:url(:/image/erase/btn_nor.png);background-repeat:no-repeat;border:none;"
    "border-radius:0px;color: white;}QPushButton:hover{border-image:url(:/image/erase/btn_hor.png);color: "
    "#FFFFFF;}QPushButton:pressed{border-image:url(:/image/erase/btn_pre.png);color: #FFFFFF;}");
// A disabled OK wears the pressed picture and has no hover or pressed variants.
const QString kDisabledOkStyle =
    QStringLiteral("QPushButton{border-image:url(:/image/erase/btn_pre.png);color: #FFFFFF;}");

QString eraseTitle(int language)
{
    return langText(language, QStringLiteral("数据擦除"), QStringLiteral("Data Erasing"));
}

// The skin, the size and the place both confirmations share, with their
// close button and title; returns the language the rest is written in.
int initEraseFrame(QDialog *dialog, QPushButton *&closeButton, QLabel *&title)
{
    // The background sets the dialog's size, and the callers place their widgets as fractions of
    // it.
    dialog->resize(QPixmap(kBackground).size());
    dialog->setStyleSheet(QStringLiteral("QDialog{border-image:url(%1);}").arg(kBackground));
    // Multiplying before dividing keeps the integer fraction: a main window at x 100 and 1000 wide
    // gives 100 + 310 = 410. Without a main window the dialog is not moved here.
    if (QWidget *mainWindow = findMainWindow())
        dialog->move(mainWindow->x() + mainWindow->width() * 31 / 100,
                     mainWindow->y() + mainWindow->height() * 35 / 100);
    const int language = readLanguage();

    // closeButton and title are references to the calling dialog's members, so these assignments
    // set the pointers its destructor deletes.
    closeButton = diskopsui::iconCloseButton(dialog);
    closeButton->move(dialog->width() * 91 / 100, 15);
    closeButton->setCursor(Qt::PointingHandCursor);
    QObject::connect(closeButton, &QPushButton::clicked, dialog, &QWidget::close);

    title = makeLabel(dialog, kLabelStyle, 20, 75, eraseTitle(language));
    title->setAlignment(Qt::AlignCenter);
    title->move(dialog->width() * 10 / 100, 15);
    return language;
}

// The size comes from kButtonPicture whatever style is passed, so a style with a picture of other
// proportions would be stretched.
QPushButton *dialogButton(QDialog *dialog, const QString &style, int weight, const QString &text)
{
    QPushButton *button = new QPushButton(dialog);
    button->setStyleSheet(style);
    FontHelper::instance()->setFont(button, 17, weight);
    button->setText(text);
    button->resize(QPixmap(kButtonPicture).size());
    button->setFlat(true);
    button->setAutoDefault(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->installEventFilter(dialog);
    return button;
}

QLabel *warningPicture(QDialog *dialog)
{
    return pictureLabel(dialog, QStringLiteral(":/image/erase/warning.png"), Qt::AlignLeft);
}
} // namespace

// ---------------------------------------------------------------- EraseDialog

EraseDialog::EraseDialog(QWidget *parent, const QString &selectedDriveText, const QList<SSDInfo> &list,
                         int selectedIndex)
    : ParentDialog(parent), selectedDriveText(selectedDriveText), ssdInfoList(list), selectedIndex(selectedIndex)
{
    // InitUI reads the drive list, the selected index and the selected text, so it can run only
    // once the initialisers have set them.
    InitUI();
}

// A child widget deleted here takes itself off its parent's list, so the base class does not
// delete it again.
EraseDialog::~EraseDialog()
{
    delete iconCloseButton;
    delete titleLabel;
    delete warningLabel;
    for (QLabel *line : textLines)
        delete line;
    delete okButton;
    delete noButton;
    delete driveChooser;
}

void EraseDialog::InitUI()
{
    // Must come before width() and height() are read, because it resizes the dialog to its
    // background.
    language = initEraseFrame(this, iconCloseButton, titleLabel);
    const int W = width();
    const int H = height();

    warningLabel = warningPicture(this);
    warningLabel->move(W * 38 / 370, H * 23 / 100);

    const QString lines[3][2] = {
        {QStringLiteral("请确认您已阅读数据擦除注意事项后，"), QStringLiteral("Please confirm the data erasing notes.")},
        {QStringLiteral("点击“是”来执行擦除操作。"), QStringLiteral("After confirmation, in order to perform")},
        {QString(), QStringLiteral("data erasing,please dick[yes].")},
    };
    // The fractions are in units of a 370 by 250 dialog: at that size the first line starts at x
    // 78. The other two start at a fixed 96, whatever the width.
    const QPoint linePlaces[3] = {QPoint(W * 78 / 370, H * 58 / 250), QPoint(96, H * 85 / 250),
                                  QPoint(96, H * 113 / 250)};
    for (int i = 0; i < 3; ++i) {
        textLines[i] = makeLabel(this, kLabelStyle, 17, 50, langText(language, lines[i][0], lines[i][1]));
        textLines[i]->setAlignment(Qt::AlignLeft);
        textLines[i]->move(linePlaces[i]);
    }
    // The third line has no Chinese text, as the sentence fits in two there.
    if (language == 1)
        textLines[2]->hide();

    QStringList items;
    // onClickedBtnOK filters the same list again and uses the chooser's row as its index, so the
    // items must stay one per candidate and in the same order.
    ParentWidget::addDriveItems(items, diskopsui::eraseCandidates(ssdInfoList));
    driveChooser = makeDriveChooser(this, items, 13, 75, this);
    // It opens on the drive the page chose, so OK stands ready for that one.
    if (selectedIndex >= 0 && selectedIndex < driveChooser->count())
        driveChooser->setCurrentIndex(selectedIndex);
    // In English the third text line starts at 113/250 of the height, so the chooser sits lower
    // than in Chinese, at 142/250 and not 134/250.
    driveChooser->move(W * 84 / 370, language == 1 ? H * 134 / 250 : H * 142 / 250);
    // Connected only after the first selection is made: the slot updates okButton, which does not
    // exist until further down. The names are matched at run time, so renaming the slot would
    // still compile but leave OK stuck in its first state.
    connect(driveChooser, SIGNAL(currentTextChanged(QString)), this, SLOT(onCbbCurrentTextChanged(QString)));

    // Both styles must be in place before updateOkButton picks one of them.
    okButtonStyles[0] = kButtonStyle;
    okButtonStyles[1] = kDisabledOkStyle;
    okButton = new QPushButton(this);
    updateOkButton(okButton);
    FontHelper::instance()->setFont(okButton, 17, 75);
    okButton->setText(langText(language, QStringLiteral("是"), QStringLiteral("OK")));
    okButton->resize(QPixmap(kButtonPicture).size());
    okButton->setFlat(true);
    okButton->setAutoDefault(true);
    okButton->setFocusPolicy(Qt::NoFocus);
    okButton->installEventFilter(this);
    okButton->move(W * 83 / 370, H * 188 / 250);
    connect(okButton, &QPushButton::clicked, this, &EraseDialog::onClickedBtnOK);

    noButton = dialogButton(this, kButtonStyle, 75, langText(language, QStringLiteral("否"), QStringLiteral("NO")));
    noButton->move(W * 221 / 370, H * 188 / 250);
    connect(noButton, &QPushButton::clicked, this, &QWidget::close);
}

// Row and text must both match. With two drives of the same text, the row tells them apart; if the
// list differs from the page's, the text does. A selectedIndex of -1 matches nothing, so OK then
// stays disabled.
bool EraseDialog::showsPageChoice() const
{
    const int k = driveChooser ? driveChooser->currentIndex() : -1;
    return k >= 0 && k == selectedIndex && driveChooser->currentText() == selectedDriveText;
}

void EraseDialog::updateOkButton(QPushButton *button)
{
    const bool enabled = showsPageChoice();
    button->setEnabled(enabled);
    button->setStyleSheet(okButtonStyles[enabled ? 0 : 1]);
}

// The text alone could not tell two equal entries apart, so the state is worked out again from the
// chooser.
void EraseDialog::onCbbCurrentTextChanged(const QString &text)
{
    Q_UNUSED(text);
    updateOkButton(okButton);
}

void EraseDialog::onClickedBtnOK()
{
    writeLog(QStringLiteral("The current disk=%1").arg(driveChooser->currentText()));
    // Filtered again from the unchanged ssdInfoList, so row k of the chooser is entry k here. The
    // local list also keeps the entry reference below valid until the slot returns.
    const QList<SSDInfo> offered = diskopsui::eraseCandidates(ssdInfoList);
    const int k = driveChooser->currentIndex();
    // OK acts only on the page's own choice, whatever clicked it.
    if (k < 0 || k >= offered.size() || !showsPageChoice())
        return;
    const SSDInfo &entry = offered.at(k);
    const QString device = QStringLiteral("%1%2").arg(entry.diskLetter, entry.model);
    writeLog(QStringLiteral("The current diskId=%1, disk=%2").arg(entry.diskId, device));
    // Closing hides the dialog but does not leave this slot. The page's exec() returns only after
    // everything below, the erase included, has finished.
    close();

    // A drive without a number ("-1") cannot be opened as a physical drive:
    // nothing is erased and the user is told.
    bool ok = false;
    // toUShort also refuses an empty text and numbers above 65535, such as "70000", so a number
    // that passes fits the WORD by which the worker opens a drive.
    const int diskId = int(entry.diskId.toUShort(&ok));
    if (!ok) {
        writeLog(QStringLiteral("no drive number for the erase, nothing started"));
        MessageDialog *message = new MessageDialog(
            this, eraseTitle(language),
            langText(language, QStringLiteral("数据擦除失败，请重新尝试！"),
                     QStringLiteral("Data erasure failed, please try again!")),
            MSG_ERASE_FAILED);
        message->exec();
        delete message;
        return;
    }
    // The drive goes on as the page showed it, so that the worker can tell
    // whether the number still names it when it starts.
    DriveIdentity drive = entry.identity;
    // The worker opens the drive by this number and compares the rest of the identity with what it
    // finds there.
    drive.number = diskId;
    // Has no parent that would delete it, hence the delete after exec().
    EraseDataDialog *consent = new EraseDataDialog(nullptr, drive, device);
    consent->exec();
    delete consent;
}

// ---------------------------------------------------------------- EraseDataDialog

EraseDataDialog::EraseDataDialog(QWidget *parent, const DriveIdentity &drive, const QString &deviceText)
    : ParentDialog(parent), diskId(drive.number), drive(drive), deviceText(deviceText)
{
    // The device text and the drive are already stored; InitUI shows the text.
    InitUI();
}

EraseDataDialog::~EraseDataDialog()
{
    for (QWidget *widget : std::initializer_list<QWidget *>{iconCloseButton, titleLabel, warningLabel, promptLabel,
                                                             deviceLabel, consentLabel, consentBox, yesButton,
                                                             noButton})
        delete widget;
}

void EraseDataDialog::InitUI()
{
    language = initEraseFrame(this, iconCloseButton, titleLabel);
    const int W = width();
    const int H = height();

    warningLabel = warningPicture(this);
    warningLabel->move(W * 15 / 100, H * 32 / 100);

    promptLabel = makeLabel(this, kLabelStyle, 17, 50,
                                       langText(language, QStringLiteral("请确认您要进行擦除的设备："),
                                                QStringLiteral("Please confirm the device you choose\nto erase.")));
    promptLabel->setAlignment(Qt::AlignLeft);
    deviceLabel = makeLabel(this, kLabelStyle, 17, 50, deviceText);
    deviceLabel->setAlignment(Qt::AlignLeft);
    // The English prompt contains a line break and takes two lines, so it starts higher, at 23%
    // and not 28%, and pushes the device name down to 45%.
    if (language == 1) {
        promptLabel->move(W * 25 / 100, H * 28 / 100);
        deviceLabel->move(W * 25 / 100, H * 38 / 100);
    } else if (language == 0) {
        promptLabel->move(W * 25 / 100, H * 23 / 100);
        deviceLabel->move(W * 25 / 100, H * 45 / 100);
    }

    // Starts unticked in each new dialog, so consent given for one erase does not carry over to
    // the next.
    consentBox = new QCheckBox(this);
    consentBox->setStyleSheet(QStringLiteral(
        "QCheckBox{background-color:white;}QCheckBox::indicator{width:14px;height:14px;}QCheckBox::indicator:"
        "unchecked{image:url(:/image/erase/bgkCheckBoxUnchecked.png);}QCheckBox::indicator:checked{image:url("
        ":/image/erase/bgkCheckBoxChecked.png);}"));
    consentBox->setCheckable(true);
    consentBox->move(W * 18 / 100, H * 60 / 100);

    consentLabel = new QLabel(this);
    consentLabel->setStyleSheet(kLabelStyle);
    FontHelper::instance()->setFont(consentLabel, language == 1 ? 12 : 15, 50);
    setFitted(consentLabel,
                         langText(language, QStringLiteral("我已阅读注意事项并同意此程序对所选硬盘执行擦除操作。"),
                                  QStringLiteral("I allow this utility to erase the listed device.")));
    consentLabel->setAlignment(Qt::AlignLeft);
    // The box keeps the toolkit's first size; the sentence starts right of
    // its indicator.
    consentLabel->move(consentBox->width(), language == 1 ? int(H * 59.5 / 100) : H * 58 / 100);

    // Yes is enabled even while the box is unticked; onClickedBtnOK makes the check.
    yesButton = dialogButton(this, kButtonStyle, 50, langText(language, QStringLiteral("是"), QStringLiteral("Yes")));
    yesButton->move(W * 83 / 370, H * 190 / 250);
    connect(yesButton, &QPushButton::clicked, this, &EraseDataDialog::onClickedBtnOK);
    noButton = dialogButton(this, kButtonStyle, 50, langText(language, QStringLiteral("否"), QStringLiteral("NO")));
    noButton->move(W * 220 / 370, H * 190 / 250);
    connect(noButton, &QPushButton::clicked, this, &QWidget::close);
}

void EraseDataDialog::onClickedBtnOK()
{
    const bool checked = consentBox->isChecked();
    devTrace(QStringLiteral("onClickedBtnOK"),
             QStringLiteral("You check the %1 %2").arg(deviceText, checked ? QStringLiteral("Yes") : QStringLiteral("No")));
    // The dialog stays open after the message, so the user can tick the box and press Yes again.
    if (!checked) {
        MessageDialog *message = new MessageDialog(
            this, eraseTitle(language),
            langText(language, QStringLiteral("请先阅读注意事项并勾选确认同意。"),
                     QStringLiteral("Please read the notes and check to\nconfirm your consent. ")),
            MSG_ERASE_CONSENT);
        message->exec();
        delete message;
        return;
    }
    // Hides the consent while the erase runs. This object lives on as the parent of the work
    // dialog, because EraseDialog deletes it only after its exec() has returned, which waits for
    // this slot.
    close();
    EraseWorkDialog *work = new EraseWorkDialog(this, drive);
    work->exec();
    // A cancel closes the dialog before the worker has reported; its
    // outcome is shown before the dialog goes.
    work->finishRun();
    delete work;
}
