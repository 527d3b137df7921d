/*
 * Shows the S.M.A.R.T. attributes of one drive in a table, working on the dialog's own copy of the
 * records. The constructor calls InitUI, which lays out the widgets and finds the drive by its
 * model; fillAttributeRows then turns the attributes into rows, and InitTableWidget puts them into
 * the table as labels. The rawvalue functions format the raw value: one picks and orders the
 * bytes, another writes them. Changing the base stores it and rebuilds all rows through
 * refreshTable from the same records. Filling appends, so rows and table must be empty before each
 * fill.
 */
#include "pages/drive/smartdialog.h"

#include "app/fonthelper.h"
#include "app/log.h"
#include "app/settings.h"
#include "texttables/attributesection.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QToolButton>

namespace rawvalue {

// RawValue is read from index 5 down to 0 to put the most significant byte first. For some vendors
// other fields extend the value: Reserved goes in front as the top byte, WorstValue and
// CurrentValue go behind as the lowest ones. The order matters because text() joins the bytes into
// one number.
QVector<quint8> bytes(const DriveSmartInfo &record, const SmartAttribute &a)
{
    QVector<quint8> out;
    const auto rawDown = [&out, &a]() {
        for (int i = 5; i >= 0; --i)
            out.append(a.RawValue[i]);
    };
    if (record.VendorId == VendorFamily::SandForce) {
        out.append(a.Reserved);
        rawDown();
    } else if (record.VendorId == VendorFamily::JMicron && record.IsRawValues8) {
        // Eight bytes need the IsRawValues8 flag; a JMicron record without it ends in the last
        // branch with six.
        out.append(a.Reserved);
        rawDown();
        out.append(a.WorstValue);
    } else if (record.VendorId == VendorFamily::Indilinx) {
        rawDown();
        out.append(a.WorstValue);
        out.append(a.CurrentValue);
    } else if (record.VendorId == VendorFamily::NVMe) {
        out.append(a.Reserved);
        rawDown();
    } else {
        rawDown();
    }
    return out;
}

// The unsigned comparison turns negative settings away too: -1 arrives as a huge number and gives
// 0.
int mode(unsigned int setting)
{
    return setting <= 3 ? int(setting) : 0;
}

// The base counts only in the default layout. For the bytes 00 00 00 00 01 2C, mode 1 gives 300,
// mode 2 gives 0 0 300, mode 3 gives 0 0 0 0 1 44, and mode 0 gives 00000000012c in base 16 or 300
// in base 10.
QString text(const QVector<quint8> &bytes, int mode, int base)
{
    // Raw counters are unsigned: eight bytes with the top bit set are a
    // large count, not a negative one.
    quint64 number = 0;
    // Eight bytes, the most that bytes() returns, just fill the 64 bits; a ninth would push the
    // first one out.
    for (quint8 b : bytes)
        number = (number << 8) | b;

    QStringList parts;
    switch (mode) {
    case 1:
        return QString::number(number);
    case 2: {
        int end = bytes.size();
        // Groups are cut from the end so that they line up with the least significant byte, and
        // prepending restores the reading order. Seven bytes leave a single one in front: 01 00 02
        // 00 03 00 04 becomes 1 2 3 4.
        while (end > 0) {
            const int begin = end >= 2 ? end - 2 : 0;
            int group = 0;
            for (int i = begin; i < end; ++i)
                group = group * 256 + bytes.at(i);
            parts.prepend(QString::number(group));
            end = begin;
        }
        return parts.join(QLatin1Char(' '));
    }
    case 3:
        for (quint8 b : bytes)
            parts.append(QString::number(b));
        return parts.join(QLatin1Char(' '));
    default:
        if (base == 10)
            return QString::number(number);
        QString hex;
        // Padding to two digits keeps every byte in its place; without it 01 2C and 12 0C would
        // both read 12c.
        for (quint8 b : bytes)
            hex += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
        return hex;
    }
}

} // namespace rawvalue

namespace {
// Serves as the column's width and as the limit when names are shortened, so the two stay in step.
constexpr int kNameColumnWidth = 253;
// Room kept free between a shortened name and the raw value.
constexpr int kNameGap = 12;

// The filter owner gets the button's events in its eventFilter before the button does.
void setupButton(QPushButton *button, QDialog *filterOwner)
{
    button->setFlat(true);
    button->setAutoDefault(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->installEventFilter(filterOwner);
}

// The parent owns the label. Font and text are set before adjustSize, which measures both; no
// layout would correct the size later.
QLabel *headerLabel(QWidget *parent, const QString &text, int x, int y)
{
    QLabel *label = new QLabel(parent);
    label->setStyleSheet(QStringLiteral("QLabel{color:#34a6ff;}"));
    FontHelper::instance()->setFont(label, 17, 50);
    label->setText(text);
    label->adjustSize();
    label->move(x, y);
    return label;
}
} // namespace

// The base and the index must be set before InitUI, which already fills the table with them.
SmartDialog::SmartDialog(QWidget *parent, const CAtaSmart &engine, const QString &modelText)
    : ParentDialog(parent), ata(engine), model(modelText)
{
    rawValuesMode = 0;
    driveIndex = 0;
    rawValueBase = 16;
    InitUI();
}

// Deleting a child takes it off the dialog's child list, so the base destructor does not delete it
// again. The remaining children, such as the table, are left to that destructor.
SmartDialog::~SmartDialog()
{
    delete btnClose;
    btnClose = nullptr;
    delete btnRefresh;
    btnRefresh = nullptr;
    delete labelTitle;
    labelTitle = nullptr;
    delete menuRawValues;
    menuRawValues = nullptr;
    delete actDecimal;
    actDecimal = nullptr;
    delete actHexadecimal;
    actHexadecimal = nullptr;
}

void SmartDialog::InitUI()
{
    const QPixmap background(QStringLiteral(":/image/drive/bkg_smart.png"));
    // The dialog takes the size of its background picture, and the table's size is derived from it
    // through W and H.
    resize(background.size());
    setStyleSheet(QStringLiteral("QDialog{border-image:url(:/image/drive/bkg_smart.png);}"));
    const int W = width();
    const int H = height();

    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // qt_metacast compares class names given as text, base classes included, so the window's
        // header is not needed here.
        if (widget->isWindow() && widget->qt_metacast("PelorinDlg")) {
            // The offset is a share of that window's size: a window of 1000 by 600 at 100, 100
            // puts the dialog at 310, 184. With several matches the last one decides; with none
            // this move is left out.
            move(widget->x() + widget->width() * 21 / 100, widget->y() + widget->height() * 14 / 100);
        }
    }

    language = readLanguage();

    btnClose = new QPushButton(this);
    btnClose->setStyleSheet(QStringLiteral(
        "QPushButton{border-image:url(:/image/drive/btnCloseNor.png);border-radius:5px; width:23px; "
        "height:23px;}QPushButton:pressed{border-image:url(:/image/drive/btnClosePre.png);"
        "border-radius:5px; width:23px; height:23px;}"));
    btnClose->resize(QPixmap(QStringLiteral(":/image/drive/btnCloseNor.png")).size());
    btnClose->move(554, 13);
    setupButton(btnClose, this);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);

    btnRefresh = new QPushButton(this);
    btnRefresh->setStyleSheet(QStringLiteral(
        "QPushButton{border-image:url(:/image/drive/btnFlashNor.png);border-radius:5px;width:23px; "
        "height:23px;}QPushButton:pressed{border-image:url(:/image/drive/btnFlashPre.png);"
        "border-radius:5px; width:23px; height:23px;}"));
    btnRefresh->resize(QPixmap(QStringLiteral(":/image/main/btnFreshNor23.png")).size());
    btnRefresh->move(518, 13);
    setupButton(btnRefresh, this);
    // Refresh shares the hexadecimal handler, so it rebuilds the rows and also returns the table
    // to base 16.
    connect(btnRefresh, &QPushButton::clicked, this, &SmartDialog::onHexadecimal);

    labelTitle = new QLabel(this);
    labelTitle->setStyleSheet(QStringLiteral("QLabel{color:#FFFFFF;}"));
    FontHelper::instance()->setFont(labelTitle, 17, 50);
    labelTitle->setText(QStringLiteral("S.M.A.R.T. Information"));
    labelTitle->setAlignment(Qt::AlignLeft);
    labelTitle->adjustSize();
    labelTitle->move(54, 15);

    labelId = headerLabel(this, QStringLiteral("ID"), 27, 67);
    labelName = headerLabel(this, langText(language, QStringLiteral("属性名称"),
                                           QStringLiteral("Attribute Name")),
                            168, 67);

    btnRawValues = new QToolButton(this);
    btnRawValues->setStyleSheet(QStringLiteral(
        "QToolButton {color:#34a6ff; border-radius: 0px;border: none;padding-right:10px;width:115px;"
        "height:28px;}QToolButton:pressed {background-color:#B9C9E7;border: none;}"
        "QToolButton::menu-button {border:none;width: 16px;color:#5873ba;padding-left:15px;}"
        "QToolButton::menu-arrow {image: url(:/image/drive/down_arrow.png);}"
        "QToolButton::menu-arrow:open {top: 1px; left: 1px;}"));
    FontHelper::instance()->setFont(btnRawValues, 17, 50);
    btnRawValues->resize(139, 28);
    btnRawValues->move(language == 1 ? 361 : 381, 67);
    // In this mode only the arrow part opens the menu.
    btnRawValues->setPopupMode(QToolButton::MenuButtonPopup);
    btnRawValues->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnRawValues->setCursor(Qt::PointingHandCursor);
    btnRawValues->setText(langText(language, QStringLiteral("原始值"), QStringLiteral("Raw Values")));
    btnRawValues->adjustSize();

    menuRawValues = new QMenu(this);
    actDecimal = new QAction(langText(language, QStringLiteral("10进制"), QStringLiteral("decimal")), this);
    actHexadecimal = new QAction(
        langText(language, QStringLiteral("16进制"), QStringLiteral("hexadecimal")), this);
    FontHelper::instance()->setFont(actDecimal, 14, 50);
    FontHelper::instance()->setFont(actHexadecimal, 14, 50);
    menuRawValues->addAction(actDecimal);
    menuRawValues->addAction(actHexadecimal);
    const QString itemStyle =
        language == 1 ? QStringLiteral("QMenu::item{width:128px;height:15px;color:#5873ba;padding:6px 37px;}")
                      : QStringLiteral("QMenu::item{width:128px;height:15px;color:#5873ba;padding:6px 13px;}");
    menuRawValues->setStyleSheet(
        QStringLiteral("QMenu{background:#ebf0fc;border:#5873ba;width:128px;}") + itemStyle
        + QStringLiteral("QMenu::item::selected{background-color:#5873ba;color:#ebf0fc;width:128px;"
                         "height:15px;}"));
    btnRawValues->setMenu(menuRawValues);
    connect(actDecimal, &QAction::triggered, this, &SmartDialog::onDecimal);
    connect(actHexadecimal, &QAction::triggered, this, &SmartDialog::onHexadecimal);

    table = new QTableWidget(this);
    table->setStyleSheet(QStringLiteral(
        "QTableWidget{background-color:rgb(235, 240, 252); }QTableWidget::item{border-bottom:2px solid "
        "#003ca6;}"));
    table->resize(W - 58, H - 105);
    table->move(28, 106);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical{background:rgb(235, 240, "
        "252);padding-top:14px;padding-bottom:14px;padding-left:2px;padding-right:2px;border:1px solid "
        "#003ca6;}QScrollBar::handle:vertical{background:url(:/image/drive/handle_nor.png);min-height:"
        "102px;}QScrollBar::handle:vertical:hover{background:#003CA6;}QScrollBar::add-line:vertical{"
        "background:url(:/image/drive/downArrow24.png) center no-repeat;}QScrollBar::sub-line:vertical{"
        "background:url(:/image/drive/upArrow.png) center no-repeat;}"));
    table->setColumnCount(3);
    table->setShowGrid(false);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalHeader()->setVisible(false);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setFocusPolicy(Qt::NoFocus);

    // The first record with this model wins, also when several drives share it. Without a match
    // driveIndex stays 0 and the first drive is shown.
    for (int i = 0; i < ata.vars.size(); ++i) {
        if (ata.vars.at(i).Model == model) {
            driveIndex = i;
            devTrace(QStringLiteral("InitUI"), QStringLiteral("Show S.M.A.R.T View %1").arg(model));
            break;
        }
    }

    rows.clear();
    table->clear();
    table->setRowCount(0);
    InitTableWidget(driveIndex);
}

// Expects rows and table to be empty, since entry i of rows is inserted as table row i. An index
// out of range adds no rows and leaves the table empty.
void SmartDialog::InitTableWidget(int index)
{
    fillAttributeRows(index, rawValueBase);
    writeLog(QStringLiteral("S.M.A.R.T View Attribute size = %1").arg(rows.size()));
    table->setColumnWidth(0, 100);
    table->setColumnWidth(1, kNameColumnWidth);
    table->setColumnWidth(2, 200);

    // The label starts without a parent; setCellWidget hands it to the table, which deletes it
    // when its row goes.
    const auto cell = [](const QString &text) {
        QLabel *label = new QLabel;
        label->setStyleSheet(QStringLiteral("QLabel{color:#5873ba;}"));
        FontHelper::instance()->setFont(label, 13, 50);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setText(text);
        return label;
    };
    for (int i = 0; i < rows.size(); ++i) {
        const SmartRow &row = rows.at(i);
        table->insertRow(i);
        table->setRowHeight(i, 49);
        table->setCellWidget(i, 0, cell(QStringLiteral("%1").arg(row.id)));
        // The leading blanks are measured with the name, so they use up part of the 241 px (253 -
        // 12) it may take.
        QLabel *name = cell(QStringLiteral("            %1").arg(row.name));
        // Some names are longer than their column; cut short they would run
        // into the raw value, so they end in an ellipsis and the whole name
        // is the cell's tool tip.
        const QString fitted = name->fontMetrics().elidedText(name->text(), Qt::ElideRight,
                                                              kNameColumnWidth - kNameGap);
        if (fitted != name->text()) {
            name->setText(fitted);
            name->setToolTip(row.name);
        }
        table->setCellWidget(i, 1, name);
        // Outside language 1 the raw value header starts 20 px further right (381 against 361),
        // and the blanks shift the values right as well.
        table->setCellWidget(i, 2, cell(language == 1 ? QStringLiteral("%1").arg(row.raw)
                                                      : QStringLiteral("      %1").arg(row.raw)));
    }
    devTrace(QStringLiteral("InitTableWidget"), QStringLiteral("Show S.M.A.R.T Infomation!"));
}

void SmartDialog::fillAttributeRows(int index, int base)
{
    if (ata.vars.isEmpty() || index < 0 || index >= ata.vars.size()) {
        table->clearContents();
        return;
    }
    // Read at every fill, so a changed setting takes effect at the next rebuild.
    rawValuesMode = rawvalue::mode(
        readIniInt(QStringLiteral("Setting"), QStringLiteral("RawValues"), 0, settingsFilePath()));

    const DriveSmartInfo &record = ata.vars.at(index);
    // A language other than 0 and 1 leaves this empty; the lookup is then skipped and the
    // vendor-specific text is used.
    QString nameTable;
    if (language == 1)
        nameTable = QDir::tempPath() + QStringLiteral("/Simplified Chinese.ini");
    else if (language == 0)
        nameTable = QDir::tempPath() + QStringLiteral("/English.ini");
    // A negative count becomes 0 and one that is too large is cut to MaxAttributes before it is
    // used to index Attribute.
    const int count = qBound(0, record.AttributeCount, CAtaSmart::MaxAttributes);
    for (int i = 0; i < count; ++i) {
        const SmartAttribute &attribute = record.Attribute[i];
        // Skipped entries leave no gap, so a row's position can differ from its attribute's index.
        if (attribute.Id == 0x00 || attribute.Id == 0xFF)
            continue;
        SmartRow row;
        // The id is both the text shown and the key in the name table: 5 becomes 05 and 194
        // becomes C2.
        row.id = QStringLiteral("%1").arg(attribute.Id, 2, 16, QLatin1Char('0')).toUpper();
        if (!nameTable.isEmpty() && !record.SmartKeyName.isEmpty())
            row.name = readIniText(attributeNameSection(record.SmartKeyName), row.id, QString(), nameTable);
        if (row.name.isEmpty())
            row.name = langText(language, QStringLiteral("由厂商定义"), QStringLiteral("Vendor Specific"));
        row.raw = rawvalue::text(rawvalue::bytes(record, attribute), rawValuesMode, base);
        rows.append(row);
    }
}

// The index is not stored in driveIndex, so the next change of base goes back to the drive that
// driveIndex names.
void SmartDialog::refreshTable(int index)
{
    table->clearContents();
    table->setRowCount(0);
    rows.clear();
    InitTableWidget(index);
}

void SmartDialog::onHexadecimal()
{
    rawValueBase = 16;
    refreshTable(driveIndex);
}

// The base shows only in layout 0; layouts 1 to 3 give the same text in either base.
void SmartDialog::onDecimal()
{
    rawValueBase = 10;
    refreshTable(driveIndex);
}
