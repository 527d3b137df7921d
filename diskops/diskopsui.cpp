/*
 * Builds the close button that several dialogs share and sorts out the drives that may be offered
 * for erasing, leaving out those whose letters include the system drive's.
 */
#include "diskops/diskopsui.h"

#include "app/log.h"
#include "pages/drive/parentwidget.h"

#include <QPixmap>
#include <QPushButton>

namespace diskopsui {

// The button is a child of the dialog but has no place and no click handler yet; the caller
// supplies both.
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

// Positions shift when a drive is left out: of system, B and C, B becomes entry 0. An index into
// this list must not be used on the full one.
QList<SSDInfo> eraseCandidates(const QList<SSDInfo> &list)
{
    QList<SSDInfo> offered;
    for (const SSDInfo &info : list) {
        if (!holdsSystemLetter(info.diskLetter))
            offered.append(info);
    }
    return offered;
}

} // namespace diskopsui
