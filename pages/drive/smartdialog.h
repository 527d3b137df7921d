#pragma once
#include "app/parentdialog.h"
#include "engine/atasmart.h"

#include <QList>
#include <QString>
#include <QVector>

class QLabel;
class QMenu;
class QAction;
class QPushButton;
class QTableWidget;
class QToolButton;

// One row of the attribute table as shown.
struct SmartRow {
    QString id;   // two upper-case hexadecimal digits
    QString name; // from the attribute-name table of the language
    QString raw;  // the raw value in the chosen layout and base
};

// How one attribute's raw value is laid out and written.
namespace rawvalue {
// The raw-value bytes of an attribute of this drive, most significant
// first: 7 for SandForce and NVMe, 8 for JMicron 60x and Indilinx, else 6.
QVector<quint8> bytes(const DriveSmartInfo &record, const SmartAttribute &attribute);
// Normalises a RawValues setting: anything but 0 to 3 is 0.
int mode(unsigned int setting);
// The text of the bytes in a layout (0 hexadecimal digits, 1 one number,
// 2 16-bit groups, 3 single bytes) and a base (16 as laid out, 10 for
// decimal). The decimal base turns the hexadecimal layout into the
// number the bytes hold; the other layouts are decimal already.
QString text(const QVector<quint8> &bytes, int mode, int base);
} // namespace rawvalue

// The S.M.A.R.T. attribute table of one drive, built from a copy of the
// drive page's engine.
class SmartDialog : public ParentDialog
{
public:
    SmartDialog(QWidget *parent, const CAtaSmart &ata, const QString &model);
    ~SmartDialog() override;

    const QList<SmartRow> &shownRows() const { return rows; }
    int shownDriveIndex() const { return driveIndex; }
    int shownBase() const { return rawValueBase; }

    void refreshTable(int driveIndex);
    void onHexadecimal();
    void onDecimal();

private:
    void InitUI();
    void InitTableWidget(int driveIndex);
    void fillAttributeRows(int driveIndex, int base);

    QPushButton *btnClose = nullptr;
    QPushButton *btnRefresh = nullptr;
    QLabel *labelTitle = nullptr;
    QLabel *labelId = nullptr;
    QLabel *labelName = nullptr;
    QToolButton *btnRawValues = nullptr;
    CAtaSmart ata;
    QString model;
    int rawValuesMode = 0;
    int driveIndex = 0;
    QList<SmartRow> rows;
    QTableWidget *table = nullptr;
    int language = 0;
    int rawValueBase = 16;
    QMenu *menuRawValues = nullptr;
    QAction *actDecimal = nullptr;
    QAction *actHexadecimal = nullptr;

    friend class TestDrivePage;
};
