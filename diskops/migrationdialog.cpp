/*
 * Lays out a fixed-size confirmation on a background picture and turns its buttons into the
 * dialog's result. The constructor builds everything once through InitUI, which takes the size
 * from the picture and then the language, because texts and positions depend on both. The caller
 * runs exec() and compares the answer with Accepted, which comes from the yes button.
 */
#include "diskops/migrationdialog.h"

#include "app/fonthelper.h"
#include "app/settings.h"
#include "app/widgethelpers.h"
#include "diskops/diskopsui.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace {
const QString kBackground = QStringLiteral(":/image/migration/bkg_migr_dialog.png");
const QString kNoteStyle = QStringLiteral("QLabel{color:#003CA6;}");
const QString kButtonPicture = QStringLiteral(":/image/erase/btn_nor.png");

QString yesNoStyle()
{
    return QStringLiteral("QPushButton{border-image:url(%1);background-repeat:no-repeat;border:none;"
                          "border-radius:0px;color: white;}QPushButton:hover{border-image:url(%2);color: "
                          "#FFFFFF;}QPushButton:checked{border-image:url(%3);color: #FFFFFF;}")
        .arg(QStringLiteral(":/image/erase/btn_nor.png"), QStringLiteral(":/image/erase/btn_hor.png"),
             QStringLiteral(":/image/erase/btn_pre.png"));
}
} // namespace

MigrationDialog::MigrationDialog(QWidget *parent) : ParentDialog(parent)
{
    InitUI();
}

MigrationDialog::~MigrationDialog()
{
    // Deleting a child also removes it from its parent's list, so the base destructor does not
    // delete these widgets a second time.
    for (QWidget *widget : std::initializer_list<QWidget *>{titleLabel, closeButton, warningLabel, firstNote,
                                                             secondNote, thirdNote, yesButton, noButton})
        delete widget;
}

void MigrationDialog::InitUI()
{
    // The size must be set before W and H are read below, since the percentage positions are
    // computed from it.
    resize(QPixmap(kBackground).size());
    setStyleSheet(QStringLiteral("QDialog{border-image:url(%1);}").arg(kBackground));
    // The offset is a share of the main window: 1000 by 700 pixels give 280 to the right and 126
    // down. Without a main window the dialog is not moved here.
    if (QWidget *mainWindow = findMainWindow())
        move(mapToGlobal(mainWindow->pos())
             + QPoint(mainWindow->width() * 28 / 100, mainWindow->height() * 18 / 100));
    language = readLanguage();
    const int W = width();
    const int H = height();
    const bool chinese = language == 1;
    const bool known = language == 0 || language == 1;

    titleLabel = new QLabel(this);
    titleLabel->setStyleSheet(QStringLiteral("QLabel{color:#003CA6;}"));
    FontHelper::instance()->setFont(titleLabel, 20, 75);
    titleLabel->setAlignment(Qt::AlignCenter);
    setFitted(titleLabel, langText(language, QStringLiteral("注意"), QStringLiteral("Points")));
    titleLabel->move(W * 8 / 100, H * 7 / 100);

    closeButton = diskopsui::iconCloseButton(this);
    closeButton->move(474, 24);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);

    warningLabel = pictureLabel(this, QStringLiteral(":/image/erase/warning.png"), Qt::AlignCenter);
    warningLabel->move(W * 10 / 100, H * 27 / 100);

    // The parameter named chinese hides the bool of the same name; the lambda captures this alone
    // and takes the language from the member.
    const auto note = [this](const QString &chinese, const QString &english) {
        QLabel *label = makeLabel(this, kNoteStyle, 16, 57, langText(language, chinese, english));
        label->setAlignment(Qt::AlignLeft);
        return label;
    };
    firstNote = note(QStringLiteral("*此操作将清除并格式化目标磁盘，并将当前操作系统\n迁移至目标磁盘；"),
                     QStringLiteral("*It will clear and format the target disk and migrate\nthe current operating "
                                    "system to the target disk;"));
    secondNote = note(QStringLiteral("*数据迁移过程中，请保持电脑开机正常运行，且不要\n对当前正在迁移的系统进行任何数据操作和程序运行！"),
                      QStringLiteral("*During the data migration, keep the PC running\nproperly and do not perform any "
                                     "operations on the\nsystem that is being migrated."));
    thirdNote = note(QStringLiteral("*目标磁盘的容量必须大于源磁盘的容量。确认开始迁\n移，请点击“是”按钮。"),
                     QStringLiteral("*The capacity of the target disk must be larger than\nthe source disk. To confirm "
                                    "the migration, click \"Yes\"."));
    // The line breaks are part of the strings: the Chinese notes take two lines each, the English
    // ones two, three and two. That is why each language has its own heights, and a reworded note
    // may need new ones.
    if (chinese) {
        firstNote->move(W * 18 / 100, H * 22 / 100);
        secondNote->move(W * 18 / 100, H * 36 / 100);
        thirdNote->move(W * 18 / 100, H * 50 / 100);
    } else if (known) {
        firstNote->move(W * 17 / 100, H * 20 / 100);
        // The fractional percentage is computed in floating point and cut to whole pixels: a
        // height of 400 gives 132.8, so 132.
        secondNote->move(W * 17 / 100, int(H * 33.2 / 100));
        thirdNote->move(W * 18 / 100, int(H * 53.7 / 100));
    }

    const auto button = [this](const QString &chinese, const QString &english) {
        QPushButton *b = new QPushButton(this);
        b->setStyleSheet(yesNoStyle());
        FontHelper::instance()->setFont(b, 15, 75);
        b->setText(langText(language, chinese, english));
        // The button takes its picture's size, because a border-image is stretched to whatever
        // size the button has.
        b->resize(QPixmap(kButtonPicture).size());
        return b;
    };
    yesButton = button(QStringLiteral("是"), QStringLiteral("Yes"));
    noButton = button(QStringLiteral("否"), QStringLiteral("No"));
    if (chinese) {
        yesButton->move(145, 298);
        noButton->move(323, 298);
    } else if (known) {
        yesButton->move(145, 305);
        noButton->move(323, 305);
    }
    connect(yesButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(noButton, &QPushButton::clicked, this, &QDialog::reject);
}
