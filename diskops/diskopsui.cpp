#include "diskops/diskopsui.h"

#include "app/fonthelper.h"
#include "app/log.h"

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace diskopsui {

QWidget *mainWindow()
{
    QWidget *found = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isWindow() && widget->qt_metacast("PelorinDlg"))
            found = widget;
    }
    return found;
}

QLabel *textLabel(QWidget *parent, const QString &style, int pixelSize, int weight, const QString &text)
{
    QLabel *label = new QLabel(parent);
    label->setStyleSheet(style);
    FontHelper::instance()->setFont(label, pixelSize, weight);
    setFitted(label, text);
    return label;
}

QLabel *pictureLabel(QWidget *parent, const QString &picture)
{
    QLabel *label = new QLabel(parent);
    label->setStyleSheet(QStringLiteral("QLabel{border-image:url(%1);}").arg(picture));
    label->resize(QPixmap(picture).size());
    return label;
}

void setFitted(QLabel *label, const QString &text)
{
    label->setText(text);
    label->adjustSize();
}

QPushButton *iconCloseButton(QWidget *dialog)
{
    QPushButton *button = new QPushButton(dialog);
    button->setStyleSheet(QStringLiteral(
        "QPushButton{border-image:url(:/image/main/btnCloseNor23.png);border-radius:5px; width:23px; "
        "height:23px;}QPushButton:pressed{border-image:url(:/image/main/btnClosePre23.png);"
        "border-radius:5px; width:23px; height:23px;}"));
    button->resize(QPixmap(QStringLiteral(":/image/main/btnCloseNor23.png")).size());
    button->setFlat(true);
    button->setAutoDefault(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->installEventFilter(dialog);
    return button;
}

bool holdsSystemLetter(const QString &letters)
{
    // Without a known system letter every text holds the empty one, so no
    // drive counts as safe to erase.
    return letters.contains(getSystemDriveLetter(), Qt::CaseInsensitive);
}

} // namespace diskopsui
