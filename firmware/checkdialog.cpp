/*
 * Builds a notice whose child widgets sit at fixed pixel positions over a background picture that
 * also sets the dialog's size. InitUI() does the work from the constructor and reads the language
 * before it makes the labels, since the title, message and button texts depend on it. Both buttons
 * come from one lambda and are connected to QDialog::close, so a caller waiting in exec() gets
 * control back either way.
 */
#include "firmware/checkdialog.h"

#include "app/fonthelper.h"
#include "app/settings.h"
#include "app/widgethelpers.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>

CheckDialog::CheckDialog(QWidget *parent) : ParentDialog(parent)
{
    InitUI();
}

CheckDialog::~CheckDialog()
{
    // Deleting a child also takes it out of the dialog's child list, so QWidget's destructor does
    // not free it again.
    delete titleLabel;
    delete pictureLabel;
    delete messageLabel;
    delete iconCloseButton;
    delete closeButton;
}

void CheckDialog::InitUI()
{
    const QString skin = QStringLiteral(":/image/update/bkg_checkdialog.png");
    resize(QPixmap(skin).size());
    setStyleSheet(QStringLiteral("QDialog{border-image:url(%1);}").arg(skin));
    if (QWidget *mainWindow = findMainWindow()) {
        const QPoint at = mainWindow->pos();
        const int w = mainWindow->width();
        const int h = mainWindow->height();
        // Offset by 30% of the main window's width and 32% of its height: a 1000 by 700 window at
        // (100, 50) puts the dialog at (400, 274). Without a main window no position is set here.
        move(at.x() + w * 30 / 100, at.y() + h * 32 / 100);
    }
    language = readLanguage();

    titleLabel = makeLabel(this, QStringLiteral("QLabel{color:#003CA6;}"), 20, 75,
                           langText(language, QStringLiteral("固件更新"), QStringLiteral("Fireware Update")),
                           Qt::AlignLeft);
    titleLabel->move(49, 23);

    // The :: is needed because the member of the same name hides the free function here.
    pictureLabel = ::pictureLabel(this, QStringLiteral(":/image/update/warning_logo.png"), Qt::AlignLeft);
    pictureLabel->move(74, 116);

    // Starts empty: a language other than 0 or 1 leaves it without text and unplaced. The English
    // text has two lines and starts 2 pixels higher.
    messageLabel = makeLabel(this, QStringLiteral("QLabel{color:#003CA6;}"), 17, 50, QString());
    if (language == 1) {
        setFitted(messageLabel, QStringLiteral("当前固件版本已是最新"));
        messageLabel->move(126, 113);
    } else if (language == 0) {
        setFitted(messageLabel, QStringLiteral("You are currently running the latest\nversion of firmware."));
        messageLabel->move(126, 111);
    }

    const auto button = [this](const QString &style) {
        QPushButton *b = new QPushButton(this);
        b->setStyleSheet(style);
        b->setFlat(true);
        b->setAutoDefault(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setCursor(Qt::PointingHandCursor);
        b->installEventFilter(this);
        connect(b, &QPushButton::clicked, this, &QDialog::close);
        return b;
    };
    iconCloseButton = button(QStringLiteral(
        "QPushButton{border-image:url(:/image/main/btnCloseNor23.png);border-radius:5px;}QPushButton:pressed{"
        "border-image:url(:/image/main/btnClosePre23.png);border-radius:5px;}"));
    iconCloseButton->resize(QPixmap(QStringLiteral(":/image/main/btnCloseNor23.png")).size());
    iconCloseButton->move(405, 24);

    closeButton = button(QStringLiteral("QPushButton{border-image:url(:/image/update/btn_close_nor.png);}"
                                        "QPushButton:pressed{border-image:url(:/image/update/btn_close_nor.png);}"));
    FontHelper::instance()->setFont(closeButton, 17, 75);
    closeButton->setText(langText(language, QStringLiteral("关闭"), QStringLiteral("Close")));
    closeButton->resize(QPixmap(QStringLiteral(":/image/update/btn_close_nor.png")).size());
    closeButton->move(199, 208);
}
