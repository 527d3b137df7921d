/*
 * Paints a picture at 70 percent opacity over the whole panel, whose size comes from another
 * picture.
 */
#include "pages/drive/driveinfowidget.h"

#include <QPainter>
#include <QPixmap>

DriveInfoWidget::DriveInfoWidget(QWidget *parent) : QWidget(parent)
{
    resize(QPixmap(QStringLiteral(":/image/drive/bkg_drive.png")).size());
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
}

DriveInfoWidget::~DriveInfoWidget() = default;

void DriveInfoWidget::paintEvent(QPaintEvent *event)
{
    {
        // The inner block ends this painter before the base class paints, as a widget takes one
        // painter at a time.
        QPainter painter(this);
        painter.setOpacity(0.7);
        painter.drawPixmap(QRect(0, 0, width(), height()),
                           QPixmap(QStringLiteral(":/image/drive/bkgDrive.png")));
    }
    QWidget::paintEvent(event);
}
