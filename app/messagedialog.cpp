/*
 * Builds a complete message dialog in one pass, choosing skin, picture, button and position by the
 * message kind. The skin is settled first because its size is the base for the percentages that
 * place most of the content. The title, text and close button common to all kinds follow, and a
 * switch then adds the rest through small local helpers. Nothing is laid out again later, so a
 * change of language or of the main window's position does not reach a dialog already built.
 */
#include "app/messagedialog.h"

#include "app/fonthelper.h"
#include "app/settings.h"
#include "app/widgethelpers.h"

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace {

const QString kMessageSkin = QStringLiteral(":/image/settings/bkgMsg.png");
const QString kMigrationSkin = QStringLiteral(":/image/migration/bkg_migr_dialog.png");
const QString kWarningPicture = QStringLiteral(":/image/erase/warning.png");
const QString kSuccessPicture = QStringLiteral(":/image/erase/label_ok.png");
const QString kButtonPicture = QStringLiteral(":/image/settings/btn_ok_nor.png");
const QString kClosePicture = QStringLiteral(":/image/main/btnCloseNor23.png");

const char kLabelStyle[] = "QLabel{color:#003CA6;}";

// Kinds 0 to 10, 13 and 14.
const char kButtonStyleA[] =
    "QPushButton{border-image:url(:/image/settings/btn_ok_nor.png);background-repeat:no-repeat;"
    "border:none;border-radius:0px;color: white;}"
    "QPushButton:hover{border-image:url(:/image/settings/btn_ok_nor.png);color: #FFFFFF;}"
    "QPushButton:pressed{border-image:url(:/image/settings/btn_ok_pre.png);color: #FFFFFF;}";
// Kinds 11 and 12.
const char kButtonStyleB[] =
    "QPushButton{border-image:url(:/image/settings/btn_ok_nor.png);background-repeat:no-repeat;"
    "border:none;border-radius:0px;color: white;padding-bottom:1px;}"
    "QPushButton:hover{border-image:url(:/image/settings/btn_ok_nor.png);color: #FFFFFF;}"
    "QPushButton:pressed{border-image:url(:/image/settings/btn_ok_pre.png);color: #FFFFFF;}";
// Kinds 15 and 16.
const char kButtonStyleC[] =
    "QPushButton{border-image:url(:/image/settings/btn_ok_nor.png);background-repeat:no-repeat;"
    "border:none;border-radius:0px;color: white;padding-bottom:1px;}"
    "QPushButton:hover{border-image:url(:/image/settings/btn_ok_nor.png);color: #FFFFFF;"
    "padding-bottom:1px;}"
    "QPushButton:pressed{border-image:url(:/image/settings/btn_ok_pre.png);color: #FFFFFF;"
    "padding-bottom:1px;}";

const char kCloseStyle[] =
    "QPushButton{border-image:url(:/image/main/btnCloseNor23.png);border-radius:5px; width:23px; "
    "height:23px;}"
    "QPushButton:pressed{border-image:url(:/image/main/btnClosePre23.png);border-radius:5px; "
    "width:23px; height:23px;}";

// The layout is drawn around the pictures' sizes; a missing picture must not
// collapse it, so the size the artwork is made at stands in for it.
QSize pictureSize(const QString &path)
{
    // A picture that cannot be loaded is null, and only then do the fixed sizes count. A path
    // other than the six known ones ends in an invalid QSize.
    const QPixmap picture(path);
    if (!picture.isNull())
        return picture.size();
    if (path == kMessageSkin)
        return QSize(460, 287);
    if (path == kMigrationSkin)
        return QSize(535, 377);
    if (path == kWarningPicture)
        return QSize(30, 26);
    if (path == kSuccessPicture)
        return QSize(32, 31);
    if (path == kButtonPicture)
        return QSize(80, 29);
    if (path == kClosePicture)
        return QSize(23, 23);
    return QSize();
}

// p % of v, fraction dropped.
int percent(int v, int p)
{
    // Multiplies before dividing, since p / 100 alone would be 0 in whole numbers for p below 100.
    // percent(460, 43) is 19780 / 100 = 197.
    return v * p / 100;
}

// How a button ends the dialog. In a plain QDialog closing a shown dialog also goes through
// reject(), so Close and Reject both make exec() return Rejected, and Accept makes it return
// Accepted.
enum class Click { Close, Accept, Reject };

} // namespace

MessageDialog::MessageDialog(QWidget *parent, const QString &title, const QString &text, int kind)
    : ParentDialog(parent), title(title), text(text), kind(kind)
{
    titleLabel = nullptr;
    textLabel = nullptr;
    iconLabel = nullptr;
    actionButton = nullptr;
    acceptButton = nullptr;
    // Comes last because InitUI reads title, text and kind and fills the pointers cleared above.
    InitUI();
}

MessageDialog::~MessageDialog() = default;

void MessageDialog::InitUI()
{
    const QString skin = kind == MSG_MIGR_DONE ? kMigrationSkin : kMessageSkin;
    resize(pictureSize(skin));
    // The QDialog selector keeps the skin off the labels and buttons, which would otherwise take
    // the dialog's style sheet as their own.
    setStyleSheet(QStringLiteral("QDialog{border-image:url(%1);}").arg(skin));
    const int w = width();
    const int h = height();

    language = readLanguage();

    // The placing kinds sit at fixed fractions of the main window. Without
    // one (nothing to place against) the dialog keeps the toolkit's own
    // placement rather than fail.
    QWidget *mainWindow = findMainWindow();
    // Takes a fractional percentage for x and truncates only after adding the origin. A main
    // window at x = 100 and 851 wide gives, for 33.5 %, 100 + 285.085, so 385.
    const auto placeAt = [&](double xPercent, int yPercent) {
        if (!mainWindow)
            return;
        const QPoint origin = mainWindow->pos();
        const int x = static_cast<int>(origin.x() + mainWindow->width() * xPercent / 100.0);
        move(x, origin.y() + percent(mainWindow->height(), yPercent));
    };
    // The same for whole percentages, in integer arithmetic throughout: 28 % of 851 is 238.
    const auto placeAtWhole = [&](int xPercent, int yPercent) {
        if (!mainWindow)
            return;
        const QPoint origin = mainWindow->pos();
        move(origin.x() + percent(mainWindow->width(), xPercent),
             origin.y() + percent(mainWindow->height(), yPercent));
    };

    FontHelper *fonts = FontHelper::instance();

    closeButton = new QPushButton(this);
    closeButton->setStyleSheet(QLatin1String(kCloseStyle));
    closeButton->setAutoDefault(true);
    closeButton->setFlat(true);
    closeButton->setFocusPolicy(Qt::NoFocus);
    closeButton->installEventFilter(this);
    closeButton->resize(pictureSize(kClosePicture));
    closeButton->move(474, 24);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);

    titleLabel = new QLabel(this);
    titleLabel->setStyleSheet(QLatin1String(kLabelStyle));
    fonts->setFont(titleLabel, 20, 75);
    titleLabel->setText(QStringLiteral("%1").arg(title));
    titleLabel->setAlignment(Qt::AlignCenter);
    // adjustSize measures the text as it stands, so font and text must be set before it; the same
    // holds for the message label below.
    titleLabel->adjustSize();
    titleLabel->move(percent(w, 8), percent(h, 7));

    textLabel = new QLabel(this);
    textLabel->setStyleSheet(QLatin1String(kLabelStyle));
    fonts->setFont(textLabel, 16, 57);
    textLabel->setText(text);
    textLabel->setAlignment(Qt::AlignLeft);
    textLabel->adjustSize();

    // Helpers for the per-kind part. Where a kind gives two places, the
    // first is for Chinese and the second for English; any other language
    // value leaves the element where it is.
    const auto byLanguage = [&](QWidget *widget, const QPoint &chinese, const QPoint &english) {
        if (language == 1)
            widget->move(chinese);
        else if (language == 0)
            widget->move(english);
    };
    // A point inside the dialog, by percentage of its size. On the 460 x 287 skin at(30, 35) is
    // (138, 100).
    const auto at = [&](int xPercent, int yPercent) {
        return QPoint(percent(w, xPercent), percent(h, yPercent));
    };
    // Stores the label in iconLabel and also returns it, so a case can either chain move() or use
    // the member when it needs the label's width. The kinds that never call this leave iconLabel
    // null.
    const auto makePicture = [&](const QString &path) {
        iconLabel = new QLabel(this);
        iconLabel->setStyleSheet(QStringLiteral("QLabel{border-image:url(%1);}").arg(path));
        iconLabel->setAlignment(Qt::AlignCenter);
        iconLabel->resize(pictureSize(path));
        return iconLabel;
    };
    // Does not store the button: the case decides whether it becomes actionButton or acceptButton.
    // The dialog owns it as its parent either way.
    const auto makeButton = [&](const char *style, const QString &caption, Click click) {
        QPushButton *button = new QPushButton(this);
        button->setStyleSheet(QLatin1String(style));
        button->resize(pictureSize(kButtonPicture));
        fonts->setFont(button, 17, 50);
        button->setText(caption);
        switch (click) {
        case Click::Close:
            connect(button, &QPushButton::clicked, this, &QWidget::close);
            break;
        case Click::Accept:
            connect(button, &QPushButton::clicked, this, &QDialog::accept);
            break;
        case Click::Reject:
            connect(button, &QPushButton::clicked, this, &QDialog::reject);
            break;
        }
        return button;
    };
    const QString close = langText(language, QStringLiteral("关闭"), QStringLiteral("Close"));
    const QString ok = langText(language, QStringLiteral("确定"), QStringLiteral("OK"));

    switch (kind) {
    case MSG_MIGR_SAME_DISK:
        placeAtWhole(28, 25);
        byLanguage(textLabel, at(30, 35), at(29, 32));
        makePicture(kWarningPicture);
        // The percentage is of the room left beside the picture, not of the full width. With a 30
        // pixel picture on the 460 pixel skin this is 22 % of 430, so x = 94.
        iconLabel->move(percent(w - iconLabel->width(), 22), percent(h, 36));
        actionButton = makeButton(kButtonStyleA, close, Click::Close);
        actionButton->move(at(43, 70));
        break;

    case MSG_MIGR_FAILED:
    case MSG_MIGR_BUSY:
    case MSG_MIGR_STOPPED:
    case MSG_MIGR_TARGET: {
        placeAt(33.5, 36);
        // The text height is tuned per message: on a skin 287 high, 32, 30 and 29 % give y = 91,
        // 86 and 83. Busy and target share the last one.
        const int textY = kind == MSG_MIGR_FAILED ? 32 : kind == MSG_MIGR_STOPPED ? 30 : 29;
        textLabel->move(at(25, textY));
        makePicture(kWarningPicture)->move(at(15, 32));
        acceptButton = makeButton(kButtonStyleA, close, Click::Accept);
        // In Chinese the button sits at the same height for all four kinds; in English it sits
        // higher, at y = 192 for the target message and 186 for the others on a skin 287 high.
        byLanguage(acceptButton, at(42, 75), at(43, kind == MSG_MIGR_TARGET ? 67 : 65));
        break;
    }

    case MSG_MIGR_DONE:
        placeAtWhole(28, 18);
        textLabel->move(at(20, 21));
        makePicture(kSuccessPicture)->move(at(12, 26));
        acceptButton = makeButton(kButtonStyleA, close, Click::Accept);
        byLanguage(acceptButton, at(42, 75), at(43, 75));
        break;

    case MSG_ERASE_CONSENT:
        placeAtWhole(31, 36);
        textLabel->move(at(25, 30));
        makePicture(kWarningPicture)->move(at(18, 30));
        actionButton = makeButton(kButtonStyleA, langText(language, QStringLiteral("是"), QStringLiteral("Yes")),
                                  Click::Close);
        actionButton->move(at(43, 70));
        break;

    case MSG_ERASE_FAILED:
        placeAtWhole(31, 36);
        textLabel->move(at(30, 40));
        makePicture(kWarningPicture)->move(at(20, 40));
        actionButton = makeButton(kButtonStyleA, ok, Click::Close);
        actionButton->move(at(43, 70));
        break;

    case MSG_ERASE_DONE:
        placeAtWhole(31, 36);
        textLabel->move(at(25, 31));
        makePicture(kSuccessPicture)->move(at(15, 33));
        actionButton = makeButton(kButtonStyleA, ok, Click::Close);
        actionButton->move(at(43, 70));
        break;

    case MSG_SAVE_OK:
    case MSG_SAVE_FAILED: {
        placeAt(33.5, 36);
        // Centred on its own width, so it is measured in its final font.
        fonts->setFont(textLabel, 17, 50);
        textLabel->adjustSize();
        // For a text 200 wide on the 460 pixel skin this is 130; the offsets below then shift the
        // text right to 150 in Chinese or 155 in English.
        const int centred = (w - textLabel->width()) / 2;
        byLanguage(textLabel, QPoint(centred + 20, percent(h, 36)), QPoint(centred + 25, percent(h, 36)));
        makePicture(kind == MSG_SAVE_OK ? kSuccessPicture : kWarningPicture);
        byLanguage(iconLabel, at(30, 34), at(20, 34));
        // Uses its own pair of captions because the English one is OK while the Chinese one means
        // close, which neither of the shared captions offers.
        actionButton = makeButton(kButtonStyleB, langText(language, QStringLiteral("关闭"), QStringLiteral("OK")),
                                  Click::Close);
        actionButton->move(at(43, 70));
        break;
    }

    // This kind and the next carry their language in the kind itself, so captions and places
    // ignore the language setting. Neither calls a placing helper, so the toolkit decides where
    // the dialog appears.
    case MSG_RUNNING_ZH:
        textLabel->move(at(35, 37));
        makePicture(kWarningPicture)->move(at(28, 36));
        actionButton = makeButton(kButtonStyleA, QStringLiteral("确定"), Click::Close);
        actionButton->move(at(43, 70));
        break;

    case MSG_RUNNING_EN:
        textLabel->move(at(38, 34));
        makePicture(kWarningPicture);
        iconLabel->move(percent(w - iconLabel->width(), 32), percent(h, 36));
        actionButton = makeButton(kButtonStyleA, QStringLiteral("OK"), Click::Close);
        actionButton->move(at(43, 70));
        break;

    case MSG_FW_FAILED:
    case MSG_FW_DONE:
        placeAtWhole(31, 30);
        byLanguage(textLabel, at(30, 37), at(29, 34));
        makePicture(kind == MSG_FW_FAILED ? kWarningPicture : kSuccessPicture);
        iconLabel->move(percent(w - iconLabel->width(), 22), percent(h, 36));
        actionButton = makeButton(kButtonStyleC, close, Click::Reject);
        actionButton->setCursor(Qt::PointingHandCursor);
        actionButton->move(at(43, 64));
        break;

    default:
        // 6, 7 and anything unknown: title and message only.
        break;
    }
}
