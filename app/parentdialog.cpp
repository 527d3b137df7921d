#include "app/parentdialog.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

ParentDialog::ParentDialog(QWidget *parent) : QDialog(parent)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    dragOrigin = QPoint(0, 0);
}

ParentDialog::~ParentDialog() = default;

bool ParentDialog::eventFilter(QObject *watched, QEvent *event)
{
    // A left press on a filtered child (the close button) must not leave an
    // old drag armed, or the next move would jump the window. The event is
    // never consumed, so the child still gets its press and click.
    if (event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent *>(event)->buttons() == Qt::LeftButton)
        dragOrigin = QPoint(0, 0);
    return QDialog::eventFilter(watched, event);
}

void ParentDialog::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        dragOrigin = event->pos();
}

void ParentDialog::mouseMoveEvent(QMouseEvent *event)
{
    // (0, 0) doubles as "not armed": a press on the very corner pixel does
    // not start a drag.
    if (dragOrigin == QPoint(0, 0) || !(event->buttons() & Qt::LeftButton))
        return;
    move(pos() + event->pos() - dragOrigin);
}

void ParentDialog::paintEvent(QPaintEvent *event)
{
    // A plain QDialog ignores a style sheet's border-image; drawing the
    // widget primitive through the style is what paints the skin.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    QDialog::paintEvent(event);
}
