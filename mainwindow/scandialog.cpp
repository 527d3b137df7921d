/*
 * Builds the scan box at the size of its background picture, placed over the main window, with a
 * running animation above one line of text in the stored language.
 */
#include "mainwindow/scandialog.h"

#include "app/fonthelper.h"
#include "app/settings.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMovie>
#include <QPixmap>

ScanDialog::ScanDialog(QWidget *parent) : ParentDialog(parent)
{
    setStyleSheet(QStringLiteral("QDialog{border-image:url(:/image/about/bkg_about.png);}"));
    resize(QPixmap(QStringLiteral(":/image/about/bkg_about.png")).size());
    // The main window is found by its class name. At x 100 and 800 wide it puts the box at x 300,
    // a quarter of the way in.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isWindow() && widget->qt_metacast("PelorinDlg"))
            move(widget->x() + widget->width() * 25 / 100, widget->y() + widget->height() * 25 / 100);
    }
    const int W = width();
    const int H = height();
    language = readLanguage();

    animationLabel = new QLabel(this);
    animationLabel->setScaledContents(true);
    loadingMovie = new QMovie(QStringLiteral(":/image/start/loading.gif"));
    animationLabel->setMovie(loadingMovie);
    loadingMovie->start();
    // The picture's size fixes the label, and the frames scale to it.
    animationLabel->resize(QPixmap(QStringLiteral(":/image/start/loading.gif")).size());
    animationLabel->move((W - animationLabel->width()) * 50 / 100, H * 16 / 100);

    textLabel = new QLabel(this);
    labelFont = FontHelper::instance()->font(18, 75);
    textLabel->setFont(labelFont);
    textLabel->setStyleSheet(QStringLiteral("QLabel{color:#003CA6;}"));
    auto *shadow = new QGraphicsDropShadowEffect(textLabel);
    shadow->setOffset(0, 0);
    shadow->setColor(Qt::white);
    shadow->setBlurRadius(10);
    textLabel->setGraphicsEffect(shadow);
    textLabel->setText(langText(language, QStringLiteral("正在扫描驱动器信息"),
                                QStringLiteral("scanning for drive information")));
    // The text's own width is needed for the centring, so the label is fitted first.
    textLabel->adjustSize();
    textLabel->move((W - textLabel->width()) / 2, H * 62 / 100);
}

ScanDialog::~ScanDialog()
{
    // The movie has no parent and would outlive the dialog.
    delete loadingMovie;
    loadingMovie = nullptr;
    delete animationLabel;
    animationLabel = nullptr;
    delete textLabel;
    textLabel = nullptr;
}

QString ScanDialog::text() const
{
    return textLabel->text();
}
