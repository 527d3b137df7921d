/*
 * Builds the page where the user picks a drive to erase, and opens the confirmation for it. Drive
 * records pass from m_ata through InitAtaInfo into ssdInfoList, and buildItemList reduces them to
 * the candidates shown in the chooser. An update takes two steps in order: UpdateDriveInfo
 * replaces the records, then refreshDriveList brings the chooser and the button into line.
 * driveListMutex covers both steps and the copy that a click takes.
 */
#include "diskops/erasewidget.h"

#include "app/fonthelper.h"
#include "app/log.h"
#include "app/settings.h"
#include "diskops/erasedialog.h"
#include "pages/drive/drivechooser.h"
#include "app/widgethelpers.h"
#include "diskops/diskopsui.h"

#include <QComboBox>
#include <QLabel>
#include <QMutexLocker>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>

namespace {
const QString kNotesPicture = QStringLiteral(":/image/erase/bkgNotesWidget.png");
const QString kEraseButtonPicture = QStringLiteral(":/image/erase/btn_erases_nor.png");

struct Note {
    const char *chinese;
    int chineseY;
    const char *english;
    int englishY;
};
// The y values allow for the line breaks in the texts. The second Chinese note has two lines, so
// the third sits 48 pixels below it (156 - 108), while one-line notes step by 25 or 26. In English
// a two-line note takes 45 or 46 pixels and the three-line one 67 (240 - 173). A text that gains
// or loses a line shifts the later notes of its language.
const Note kNotes[5] = {
    {"*数据擦除功能会删除所选硬盘的所有数据与分区，此功能仅适用于SATA硬盘。", 82,
     "*ERASE will delete all data and partition on your selected SSD.\nThis feature is available for SATA "
     "drives only.",
     82},
    {"*该操作耗时较久，在数据擦除的过程中如断开线缆或移除硬盘设备将可能导致\n硬盘损坏。", 108,
     "*The operation takes a long time.The drive may be damaged when\nit is turned off or the cable is "
     "disconnected during data erasing.",
     127},
    {"*数据将被完全擦除，且无法恢复，请确认您已备份所有重要文件。", 156,
     "*The data is removed completely and it is impossible to restore\nit when erasing data.Please make sure "
     "that you have backed up\nall the important data from it.",
     173},
    {"*您将永久删除所选硬盘上的所有数据，请注意此操作不适用于启动盘或分区盘。", 182,
     "*Secure erase permanently deletes all data on the selected SSD.\nThis operation cannot run on a boot "
     "drive or a partitioned drive.",
     240},
    {"*您将承担数据擦除的所有责任。", 207, "*You assume full responsibility for erasing data.", 285},
};
constexpr int kChineseNoteX = 47;
constexpr int kEnglishNoteX = 85;

QString noteText(int note, int language)
{
    return langText(language, QString::fromUtf8(kNotes[note].chinese), QString::fromUtf8(kNotes[note].english));
}
} // namespace

// ---------------------------------------------------------------- NotesWidget

NotesWidget::NotesWidget(QWidget *parent) : QWidget(parent)
{
    resize(QPixmap(kNotesPicture).size());
    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
}

void NotesWidget::paintEvent(QPaintEvent *event)
{
    {
        // The opacity applies to the style primitive too. PE_Widget lets a style sheet background
        // show on a QWidget subclass. The block ends this painter before the base handler runs.
        QPainter painter(this);
        painter.setOpacity(0.7);
        painter.drawPixmap(rect(), QPixmap(kNotesPicture));
        QStyleOption option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    }
    QWidget::paintEvent(event);
}

// ---------------------------------------------------------------- page

EraseWidget::EraseWidget(QWidget *parent, const CAtaSmart &ata, int width, int height)
    : ParentWidget(parent), m_ata(ata), m_width(width), m_height(height)
{
    InitUI();
}

EraseWidget::~EraseWidget()
{
    devTrace(QStringLiteral("~EraseWidget"), QStringLiteral("~EraseWidget"));
    writeLog(QStringLiteral("~EraseWidget"));
    // A deleted child leaves its parent's list, so Qt does not delete it again. The notes and the
    // button sit on notesPanel, which the base destructor releases; deleting the panel first would
    // leave their pointers dangling.
    delete headerLogoLabel;
    delete driveCaptionLabel;
    delete driveChooser;
    delete notesCaptionLabel;
    for (QLabel *label : noteLabels)
        delete label;
    delete eraseButton;
    delete lastEraseDialog;
}

void EraseWidget::InitUI()
{
    resize(m_width, m_height);
    initHeader();

    notesPanel = new NotesWidget(this);
    // After the resize above, width() equals m_width unless a size limit applies, so the panel
    // lands at (56, 67). Both constructor sizes are divisors and must not be zero.
    notesPanel->move(56 * width() / m_width, 67 * height() / m_height);

    notesCaptionLabel = makeLabel(notesPanel, QStringLiteral("QLabel{color: #003CA6;}"), 15, 63,
                                             langText(language, QStringLiteral("注意事项："), QStringLiteral("Point:")));
    notesCaptionLabel->setAlignment(Qt::AlignCenter);
    notesCaptionLabel->move(47, 55);

    for (int i = 0; i < 5; ++i) {
        noteTexts[i] = noteText(i, language);
        noteLabels[i] = makeLabel(notesPanel, QStringLiteral("QLabel{color: #5873ba;}"), 15, 63,
                                             noteTexts[i]);
        noteLabels[i]->setAlignment(i < 4 ? Qt::AlignLeft : Qt::AlignCenter);
    }
    placeNotes();

    eraseButton = new QPushButton(notesPanel);
    eraseButton->setStyleSheet(QStringLiteral(
        "QPushButton{border-image:url(:/image/erase/btn_erases_nor.png);background-repeat:no-repeat;border:none;"
        "border-radius:0px;color: #FFFFFF;padding-bottom:1px;}QPushButton:hover{border-image:url(:/image/erase/"
        "btn_erases_hor.png);color: #FFFFFF;}QPushButton:pressed{border-image:url(:/image/erase/"
        "btn_erases_pre.png);color: #FFFFFF;}QPushButton:disabled{border-image:url(:/image/erase/"
        "btn_erases_pre.png);color: #FFFFFF;}"));
    FontHelper::instance()->setFont(eraseButton, 17, 57);
    eraseButton->setText(langText(language, QStringLiteral("安全擦除"), QStringLiteral("Secure Erase")));
    const QSize buttonSize = QPixmap(kEraseButtonPicture).size();
    eraseButton->resize(buttonSize);
    eraseButton->move((notesPanel->width() - buttonSize.width()) / 2 + 10, notesPanel->height() * 297 / 378);
    eraseButton->setAutoDefault(true);
    eraseButton->setFlat(true);
    eraseButton->setFocusPolicy(Qt::NoFocus);
    eraseButton->setCursor(Qt::PointingHandCursor);
    connect(eraseButton, &QPushButton::clicked, this, &EraseWidget::onClickedBtnErases);

    updateEraseButton();
    writeLog(QStringLiteral("EraseWidget::InitUI OK"));
}

void EraseWidget::initHeader()
{
    language = readLanguage();
    addDriveHeader(language, 75, headerLogoLabel, driveCaptionLabel);

    currentIndex = 0;
    ssdInfoList.clear();
    InitAtaInfo(m_ata, ssdInfoList);

    driveChooser = addDriveChooser(buildItemList());
    // Connected after the chooser is built, so index changes from its filling do not reach the
    // slot; the text is therefore read directly below.
    connect(driveChooser, SIGNAL(currentIndexChanged(const QString &)), this,
            SLOT(onClickedCbbCurrentIndexChanged(const QString &)));
    selectedDriveText = driveChooser->currentText();
}

void EraseWidget::placeNotes()
{
    if (language != 0 && language != 1)
        return;
    const int x = language == 1 ? kChineseNoteX : kEnglishNoteX;
    for (int i = 0; i < 5; ++i) {
        notePositions[i] = QPoint(x, language == 1 ? kNotes[i].chineseY : kNotes[i].englishY);
        noteLabels[i]->move(notePositions[i]);
    }
}

QStringList EraseWidget::buildItemList()
{
    QStringList items;
    // Chooser indexes count candidates, not records: if the first of three records is filtered
    // out, index 0 means the second record.
    addDriveItems(items, diskopsui::eraseCandidates(ssdInfoList));
    return items;
}

void EraseWidget::updateEraseButton()
{
    if (ssdInfoList.isEmpty() || buildItemList().isEmpty()) {
        writeLog(QStringLiteral("SSDInfo or itemList size=%1").arg(ssdInfoList.size()));
        eraseButton->setEnabled(false);
        return;
    }
    eraseButton->setEnabled(true);
}

void EraseWidget::onClickedCbbCurrentIndexChanged(const QString &text)
{
    selectedDriveText = text;
}

void EraseWidget::onClickedBtnErases()
{
    QList<SSDInfo> list;
    QString text;
    int index = -1;
    {
        // The dialog gets copies taken at one moment. The lock is released before exec, because
        // holding it while the user decides would block UpdateDriveInfo on the scan thread. The
        // index is -1 when the chooser is empty.
        QMutexLocker lock(&driveListMutex);
        writeLog(QStringLiteral("SSDInfo size=%1").arg(ssdInfoList.size()));
        list = ssdInfoList;
        text = selectedDriveText;
        index = driveChooser->currentIndex();
    }
    if (list.isEmpty())
        return;
    // The chooser's index names the drive: two drives of one model and size
    // without letters share a text.
    lastEraseDialog = new EraseDialog(this, text, list, index);
    lastEraseDialog->exec();
    delete lastEraseDialog;
    lastEraseDialog = nullptr;
}

void EraseWidget::UpdateDriveInfo(const CAtaSmart &ata)
{
    // Copied before locking to keep the locked part short. Only vars is taken over. fresh is
    // declared before lock and so destroyed after it, which releases the old vars outside the
    // lock.
    CAtaSmart fresh(ata);
    QMutexLocker lock(&driveListMutex);
    m_ata.vars.swap(fresh.vars);
    currentIndex = 0;
    ssdInfoList.clear();
    InitAtaInfo(m_ata, ssdInfoList);
}

void EraseWidget::refreshDriveList()
{
    QMutexLocker lock(&driveListMutex);
    // Clearing and refilling emit index changes, so through the slot selectedDriveText ends as the
    // first candidate's text, or empty without candidates. A refresh thus moves the choice back to
    // the first drive.
    driveChooser->clear();
    driveChooser->addItems(buildItemList());
    driveChooser->setCurrentIndex(0);
    // Drives come and go with a refresh; the button follows what is offered.
    updateEraseButton();
}

void EraseWidget::onChangedLanguage()
{
    language = readLanguage();
    if (language == 0 || language == 1) {
        driveCaptionLabel->setText(langText(language, QStringLiteral("设备"), QStringLiteral("Drive")));
        notesCaptionLabel->setText(langText(language, QStringLiteral("注意事项："), QStringLiteral("Point:")));
        for (int i = 0; i < 5; ++i)
            noteLabels[i]->setText(noteText(i, language));
        eraseButton->setText(langText(language, QStringLiteral("安全擦除"), QStringLiteral("Secure Erase")));
        placeNotes();
    }
    // setText does not resize a label that no layout manages, so the sizes are refitted after the
    // new texts.
    driveCaptionLabel->adjustSize();
    notesCaptionLabel->adjustSize();
    for (QLabel *label : noteLabels)
        label->adjustSize();
}
