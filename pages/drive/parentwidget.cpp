/*
 * Turns the engine's drive records into the display records and chooser texts that the drive pages
 * work with, and builds the header those pages share. InitAtaInfo converts each record through
 * makeSSDInfo and appends it in engine order; addDriveItems then makes one chooser text per
 * display record, in the same order. That common order is what lets a chooser row stand for a
 * drive. Most values become text here, and the health and life code reads them back from it.
 */
#include "pages/drive/parentwidget.h"

#include "app/log.h"
#include "app/settings.h"
#include "app/widgethelpers.h"
#include "engine/atasmart.h"
#include "pages/drive/drivechooser.h"

#include <QLabel>

ParentWidget::ParentWidget(QWidget *parent) : QWidget(parent) {}

ParentWidget::~ParentWidget() = default;

// Both pointers are references to the page's own members, so the page can restyle or retranslate
// the labels later.
void ParentWidget::addDriveHeader(int language, int captionWeight, QLabel *&logo, QLabel *&caption)
{
    logo = pictureLabel(this, QStringLiteral(":/image/drive/ssd_Logo.png"), Qt::AlignCenter);
    logo->move(40, 1);
    caption = makeLabel(this, QStringLiteral("QLabel{color: #003CA6;}"), 17, captionWeight,
                        langText(language, QStringLiteral("设备"), QStringLiteral("Drive")), Qt::AlignCenter);
    caption->move(73, 2);
}

DriveChooser *ParentWidget::addDriveChooser(const QStringList &items)
{
    DriveChooser *chooser = makeDriveChooser(this, items, 15, 50, parentWidget());
    chooser->move(121, 0);
    return chooser;
}

SSDInfo ParentWidget::makeSSDInfo(const DriveSmartInfo &record)
{
    SSDInfo info;
    info.diskId = QString::number(record.PhysicalDriveId);
    info.diskLetter = record.DriveLetter;
    info.letterCount = QString::number(countLetters(record.DriveLetter));
    info.model = record.Model;
    info.firmware = record.FirmwareRev;
    info.serialNumber = record.SerialNumber;
    info.busInterface = record.Interface;
    info.identity = driveIdentityOf(record);

    // Unallocated space is kept apart and does not enter the percent: 30 MB used and 90 MB free
    // give 25, however much of the disk has no volume.
    info.unlocationsize = record.UnallocatedSize;
    info.usedsize = record.UsedSize;
    info.unusedsize = record.UnusedSize;
    // A disk without volumes gives 0 / 0: the readers know a percent that
    // is not a number and show an empty bar for it.
    info.percent = info.usedsize / (info.usedsize + info.unusedsize) * 100.0;

    // Divided by 1024, so 476940 MB reads "465.8". Size 0 gives empty text instead of "0.0".
    info.capacity = record.DiskSizeMb == 0.0 ? QString()
                                              : QString::number(record.DiskSizeMb / 1024.0, 'f', 1);

    info.standard = record.MinorVersion.isEmpty()
                        ? QStringLiteral("%1 | ----").arg(record.MajorVersion)
                        : QStringLiteral("%1 | %2").arg(record.MajorVersion, record.MinorVersion);
    // The separator stays when just one mode is known, giving " | SATA/600" for instance.
    // lifetime::tierOf searches inside this text and inside the standard, so the wording of both
    // decides the life rating.
    if (record.CurrentTransferMode.isEmpty() && record.MaxTransferMode.isEmpty())
        info.interface.clear();
    else
        info.interface = QStringLiteral("%1 | %2").arg(record.CurrentTransferMode, record.MaxTransferMode);
    // An unknown count of -1 turns into "-1", which the life calculation rejects because it is not
    // all digits.
    info.hostWrites = QString::number(record.HostWrites);
    info.health = QString::number(record.DiskStatus);
    info.temperature = QString::number(record.Temperature);
    return info;
}

void ParentWidget::InitAtaInfo(const CAtaSmart &ata, QList<SSDInfo> &list)
{
    // Entry i matches record i only if the list was empty on entry; a second call on a filled list
    // would shift the new entries.
    for (int i = 0; i < ata.vars.size(); ++i) {
        const SSDInfo info = makeSSDInfo(ata.vars.at(i));
        devTrace(QStringLiteral("InitAtaInfo"),
                 QStringLiteral("driver %1 info: unlocationsize=%2 unusedsize=%3 usedsize=%4 percent=%5")
                     .arg(info.diskLetter)
                     .arg(info.unlocationsize, 0, 'f', 6)
                     .arg(info.unusedsize, 0, 'f', 6)
                     .arg(info.usedsize, 0, 'f', 6)
                     .arg(info.percent, 0, 'f', 1));
        // The diskLetter field of this line is a flag and not the letter: "1" means the disk has
        // no letters, "0" that it has some.
        writeLog(QStringLiteral("diskLetter:%1 interface:%2 health:%3")
                     .arg(info.diskLetter.isEmpty() ? QStringLiteral("1") : QStringLiteral("0"),
                          info.interface, info.health));
        list.append(info);
    }
}

QString ParentWidget::driveItemText(const SSDInfo &info)
{
    // The three-argument form of arg fills all places in one pass, so a "%2" inside a model name
    // is not taken for a place to fill.
    return QStringLiteral("%1 %2GB(%3)").arg(info.model, info.capacity, info.diskLetter);
}

void ParentWidget::addDriveItems(QStringList &items, const QList<SSDInfo> &list)
{
    for (const SSDInfo &info : list)
        items.append(driveItemText(info));
}
