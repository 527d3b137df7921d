#include "app/backgroundwidget.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QPixmap>

BackgroundWidget::BackgroundWidget(QWidget *parent) : QWidget(parent)
{
    coveredWidget = nullptr;
    watchedWidget = nullptr;

    // The main window's skin gives the size the veil has before it is
    // first laid over anything.
    const QPixmap picture(QStringLiteral(":/image/main/bkg_Pelorin.png"));
    resize(picture.isNull() ? QSize(851, 602) : picture.size());

    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);

    QPalette veil = palette();
    veil.setBrush(QPalette::Window, QBrush(Qt::white, Qt::SolidPattern));
    setPalette(veil);
    setWindowOpacity(0.6);

    coveredWidget = QApplication::activeWindow();
}

BackgroundWidget::~BackgroundWidget() = default;

void BackgroundWidget::setCoveredWidget(QWidget *widget)
{
    if (widget)
        coveredWidget = widget;
}

bool BackgroundWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watchedWidget && watched == watchedWidget) {
        if (event->type() == QEvent::Show)
            show();
        else if (event->type() == QEvent::Hide)
            hide();
    }
    return QWidget::eventFilter(watched, event);
}

void BackgroundWidget::showEvent(QShowEvent *)
{
    // Taken once per showing: the veil does not follow the window later.
    // With nothing to cover it stays where it is rather than guess.
    if (coveredWidget)
        setGeometry(coveredWidget->geometry());
}
