#pragma once
// The base of the four pages that list drives, and the display record each
// of them keeps beside its engine copy.
#include "engine/driveidentity.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class CAtaSmart;
class DriveChooser;
class QLabel;
struct DriveSmartInfo;

// What a page shows of one drive. Entry i of a page's list always
// describes record i of that page's engine drive list.
struct SSDInfo {
    QString diskId;        // PhysicalDriveId, "-1" without one
    QString capacity;      // DiskSizeMb / 1024, one decimal; empty for size 0
    QString letterCount;   // how many drive letters lie on the disk
    QString diskLetter;    // the letters themselves
    QString model;
    QString firmware;
    QString serialNumber;
    QString standard;      // "major | minor"
    QString busInterface;  // the record's interface text
    QString interface;     // "current | max" transfer mode
    QString hostWrites;    // GB, "-1" when unknown
    QString health;        // "0" unknown .. "3" bad
    QString temperature;   // degrees C, "-1000" when unknown
    double unlocationsize = 0.0; // MB not covered by volumes
    double usedsize = 0.0;       // MB used on the disk's volumes
    double unusedsize = 0.0;     // MB free on the disk's volumes
    double percent = 0.0;        // used percent; not a number without volumes
    DriveIdentity identity;      // what a job that writes to the drive checks
};

class ParentWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ParentWidget(QWidget *parent = nullptr);
    ~ParentWidget() override;

    // Appends one record per drive of the engine to the list, in the
    // engine's order. The list is not emptied first.
    static void InitAtaInfo(const CAtaSmart &ata, QList<SSDInfo> &list);
    // Appends one chooser text per record ("model capacityGB(letters)").
    static void addDriveItems(QStringList &items, const QList<SSDInfo> &list);

    // The display record of one drive record, and its chooser text.
    static SSDInfo makeSSDInfo(const DriveSmartInfo &record);
    static QString driveItemText(const SSDInfo &info);

protected:
    // The head left of the page's drive chooser: the drive logo and the
    // "Drive" caption, in the page's own weight.
    void addDriveHeader(int language, int captionWeight, QLabel *&logo, QLabel *&caption);
    // The drive chooser beside that head, offering items.
    DriveChooser *addDriveChooser(const QStringList &items);
};
