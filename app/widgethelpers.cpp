/*
 * Builds labels that are already styled and sized, and finds the main window by class name among
 * the top-level widgets.
 */
#include "app/widgethelpers.h"

#include "app/fonthelper.h"

#include <QApplication>
#include <QLabel>
#include <QPixmap>

QWidget *findMainWindow()
{
    QWidget *found = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // qt_metacast matches by name, derived classes included, so the class's header is not
        // needed here.
        if (widget->isWindow() && widget->qt_metacast("PelorinDlg"))
            found = widget;
    }
    return found;
}

QLabel *makeLabel(QWidget *parent, const QString &style, int pixelSize, int weight, const QString &text,
                  Qt::Alignment alignment)
{
    QLabel *label = new QLabel(parent);
    label->setStyleSheet(style);
    FontHelper::instance()->setFont(label, pixelSize, weight);
    label->setText(text);
    if (alignment)
        label->setAlignment(alignment);
    // Sizing comes last because it depends on the style, font and text set above.
    label->adjustSize();
    return label;
}

QLabel *pictureLabel(QWidget *parent, const QString &picture, Qt::Alignment alignment)
{
    QLabel *label = new QLabel(parent);
    label->setStyleSheet(QStringLiteral("QLabel{border-image:url(%1);}").arg(picture));
    label->setAlignment(alignment);
    // A picture that cannot be loaded has size 0 x 0, which leaves the label invisible.
    label->resize(QPixmap(picture).size());
    return label;
}

void setFitted(QLabel *label, const QString &text)
{
    label->setText(text);
    label->adjustSize();
}
