/*
 * Draws a combo box whose text is cut before the arrow, and builds choosers in the shared look.
 * makeDriveChooser returns a filled, unconnected chooser owned by its parent; the page then places
 * it and connects its signals.
 */
#include "pages/drive/drivechooser.h"
#include "app/fonthelper.h"

#include <QPixmap>
#include <QStringList>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QStyleOptionComboBox>
#include <QStylePainter>

void DriveChooser::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    const QRect arrow = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
    // Only the option's copy of the text is shortened. With a field 200 wide and an arrow 30 wide,
    // the text gets 170 pixels; a shorter text stays as it is.
    option.currentText = option.fontMetrics.elidedText(option.currentText, Qt::ElideRight,
                                                       field.width() - arrow.width());
    // The label comes after the box, which would otherwise cover it.
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

QString driveChooserStyle()
{
    return QStringLiteral(
        "QComboBox{border-image:url(:/image/drive/bgk_combobox.png);color:#003CA6;}QComboBox "
        "QAbstractItemView{background-color:#FAFAFA; border:2px solid #003CA6; border-radius:5px; "
        "color:#003CA6; height:25px;outline: 0px;}QComboBox QAbstractItemView::item{background-color:"
        "#FAFAFA; color:#003CA6; height:25px;}QComboBox QAbstractItemView::item:hover{background-color:"
        "#003CA6; color:white; height:25px;}QComboBox QAbstractItemView::item:selected{background-color:"
        "#003CA6; color:white; height:25px;}QComboBox::drop-down {border: none;}QComboBox::down-arrow "
        "{image:url(:/image/main/downArrowNor.png);padding: 0 14 0 0;}");
}

DriveChooser *makeDriveChooser(QWidget *parent, const QStringList &items, int pixelSize, int weight,
                               QObject *filterOwner, const QString &styleSheet)
{
    auto *chooser = new DriveChooser(parent);
    chooser->setStyleSheet(styleSheet);
    FontHelper::instance()->setFont(chooser, pixelSize, weight);
    // The first item becomes current here, before a page can connect a slot, so filling the
    // chooser starts no page work.
    chooser->addItems(items);
    chooser->setItemDelegate(new QStyledItemDelegate(chooser));
    if (filterOwner)
        chooser->installEventFilter(filterOwner);
    chooser->resize(QPixmap(QStringLiteral(":/image/drive/bgk_combobox.png")).size());
    return chooser;
}
