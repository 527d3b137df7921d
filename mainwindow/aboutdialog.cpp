/*
 * Builds a picture-sized About box with a caption, a version line, a close button and an update
 * button, all laid out by hand on a background picture. The constructor runs InitUI(), which
 * places the box relative to the main window and reads the language once. That stored language
 * picks the texts and later decides which web page onClickedBtnCheck() opens. The update button
 * only hands an address to the desktop; no version is compared here.
 */
#include "mainwindow/aboutdialog.h"

#include "app/fonthelper.h"
#include "app/settings.h"
#include "mainwindow/makerlinks.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>

AboutDialog::AboutDialog(QWidget *parent) : ParentDialog(parent)
{
    InitUI();
}

// The widgets are children of the dialog; deleting one here takes it off the parent's child list,
// so the base class does not delete it again.
AboutDialog::~AboutDialog()
{
    delete closeButton;
    closeButton = nullptr;
    delete captionLabel;
    captionLabel = nullptr;
    delete versionLabel;
    versionLabel = nullptr;
    delete checkButton;
    checkButton = nullptr;
}

void AboutDialog::InitUI()
{
    // The dialog takes the pixel size of its background, so the picture is not stretched and the
    // fixed coordinates below fit it.
    resize(QPixmap(QStringLiteral(":/image/about/bkg_about.png")).size());
    setStyleSheet(QStringLiteral("QDialog{border-image:url(:/image/about/bkg_about.png);}"));

    QWidget *mainWindow = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // Matching by class name through the meta-object spares this file the main window's
        // header; a later match would replace an earlier one.
        if (widget->isWindow() && widget->qt_metacast("PelorinDlg"))
            mainWindow = widget;
    }
    // Integer percentages of the main window: at x 100 and width 800 the box goes to x 100 + 200 =
    // 300.
    if (mainWindow)
        move(mainWindow->x() + mainWindow->width() * 25 / 100,
             mainWindow->y() + mainWindow->height() * 20 / 100);

    language = readLanguage();

    closeButton = new QPushButton(this);
    closeButton->setStyleSheet(QStringLiteral(
        "QPushButton{border-image:url(:/image/main/btnCloseNor23.png);border-radius:5px; width:23px; "
        "height:23px;}QPushButton:pressed{border-image:url(:/image/main/btnClosePre23.png);"
        "border-radius:5px; width:23px; height:23px;}"));
    closeButton->setGeometry(QRect(QPoint(381, 24),
                                   QPixmap(QStringLiteral(":/image/main/btnCloseNor23.png")).size()));
    closeButton->setFlat(true);
    closeButton->setAutoDefault(true);
    closeButton->setFocusPolicy(Qt::NoFocus);
    closeButton->setCursor(Qt::PointingHandCursor);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);

    captionLabel = new QLabel(this);
    captionLabel->setStyleSheet(QStringLiteral("QLabel{color: #003CA6;width: 163px;height: 22px;}"));
    FontHelper::instance()->setFont(captionLabel, 21, 75);
    captionLabel->setText(langText(language, QStringLiteral("软件版本"), QStringLiteral("Software Version")));
    captionLabel->adjustSize();
    captionLabel->move(48, 23);

    versionLabel = new QLabel(this);
    versionLabel->setStyleSheet(QStringLiteral("QLabel{color: #003CA6;width: 147px;height: 15px;}"));
    FontHelper::instance()->setFont(versionLabel, 19, 50);
    versionLabel->setText(QStringLiteral("Pelorin %1").arg(QStringLiteral("V1.0")));
    versionLabel->adjustSize();
    versionLabel->move(150, 110);

    checkButton = new QPushButton(this);
    checkButton->setStyleSheet(QStringLiteral(
        "QPushButton{border-image:url(:/image/about/btn_check_nor.png);background-repeat:no-repeat;"
        "border:none;border-radius:0px;color: #FFFFFF;padding-bottom:1px;}QPushButton:hover{"
        "border-image:url(:/image/about/btn_check_hor.png);color: #FFFFFF;padding-bottom:1px;}"
        "QPushButton:pressed{border-image:url(:/image/about/btn_check_pre.png);color: #FFFFFF;"
        "padding-bottom:1px;}"));
    FontHelper::instance()->setFont(checkButton, 15, 50);
    checkButton->setText(langText(language, QStringLiteral("检查更新"), QStringLiteral("CHECK UPDATE")));
    checkButton->setGeometry(QRect(QPoint(147, 165),
                                   QPixmap(QStringLiteral(":/image/about/btn_check_nor.png")).size()));
    checkButton->setFlat(true);
    checkButton->setAutoDefault(true);
    checkButton->setFocusPolicy(Qt::NoFocus);
    connect(checkButton, &QPushButton::clicked, this, &AboutDialog::onClickedBtnCheck);

    closeButton->installEventFilter(this);
    checkButton->installEventFilter(this);
}

void AboutDialog::onClickedBtnCheck()
{
    // 1 opens the Chinese download page and 0 the English site's front page; with another value
    // the click does nothing.
    if (language == 1)
        QDesktopServices::openUrl(QUrl(makerlinks::chineseDownloadPage(), QUrl::TolerantMode));
    else if (language == 0)
        QDesktopServices::openUrl(QUrl(makerlinks::englishSite(), QUrl::TolerantMode));
}
