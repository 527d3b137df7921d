// The foundation's widgets: dialog base and its dragging, the white overlay,
// the message box of every kind, the splash screen with its progress bar and
// the application font.
#include "testmain.h"

#include "app/backgroundwidget.h"
#include "app/fonthelper.h"
#include "app/kavroloader.h"
#include "app/messagedialog.h"
#include "app/parentdialog.h"
#include "app/settings.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// Answers the main window's class name to the meta-object cast the message
// dialog uses, without building the real main window and its drive scan.
class FakeMainWindow : public ParentDialog
{
public:
    // There is no Q_OBJECT here, so metaObject()->className() still gives the base's name; this
    // virtual alone makes the window answer as PelorinDlg, and QObject::inherits() asks it too.
    // The pointer handed out is not a real PelorinDlg, so code that finds it may only use what
    // ParentDialog and QWidget offer.
    void *qt_metacast(const char *name) override
    {
        // A null name or any other class name goes on to the base, so casts to the real base
        // classes keep working.
        if (name && qstrcmp(name, "PelorinDlg") == 0)
            return this;
        return ParentDialog::qt_metacast(name);
    }
};

// The using declaration only makes dragOrigin public; nothing is added or overridden, so the
// dragging under test is the base's own.
class InspectableDialog : public ParentDialog
{
public:
    using ParentDialog::dragOrigin;
};

// Inherits the constructors, so the tests build it with the same arguments as a MessageDialog and
// then read its child widgets directly. A pointer to an icon or bottom button that a kind does not
// have must be null, as messageLayout checks.
class InspectableMessage : public MessageDialog
{
public:
    using MessageDialog::MessageDialog;
    using MessageDialog::acceptButton;
    using MessageDialog::actionButton;
    using MessageDialog::closeButton;
    using MessageDialog::iconLabel;
    using MessageDialog::language;
    using MessageDialog::textLabel;
    using MessageDialog::titleLabel;
};

// Exposes the covered window so a test can see that it was kept or has emptied itself.
class InspectableOverlay : public BackgroundWidget
{
public:
    using BackgroundWidget::BackgroundWidget;
    using BackgroundWidget::coveredWidget;
};

class InspectableFont : public FontHelper
{
public:
    // Built without a parent so that it can live on the stack, apart from the shared
    // FontHelper::instance().
    explicit InspectableFont(const QString &path) : FontHelper(path, nullptr) {}
    using FontHelper::m_font;
};

// Delivers one mouse event straight to the widget, bypassing the window system. button is the one
// that caused the event and held is the state after it, so a move passes Qt::NoButton with the
// held buttons.
void sendMouse(QWidget *widget, QEvent::Type type, const QPoint &pos, Qt::MouseButton button,
               Qt::MouseButtons held)
{
    // The global position is worked out at the moment of the call. If an earlier event has moved
    // the window, the same local point gives a new global one.
    QMouseEvent event(type, QPointF(pos), QPointF(widget->mapToGlobal(pos)), button, held, Qt::NoModifier);
    // sendEvent returns after the event is handled and does not take ownership, so an event on the
    // stack is fine and the result can be checked on the next line.
    QApplication::sendEvent(widget, &event);
}

// Stores the language and reads it back, so a failed write stops the test at its first line. The
// value stays stored after the test ends, which is why each test that builds a message dialog sets
// its own language first.
bool setLanguage(int language)
{
    return setRegValue("LANG", QByteArray::number(language)) && readLanguage() == language;
}

// Asks a throwaway dialog rather than assuming (0, 0), so the expectation follows the toolkit. The
// "not moved" rows call it while the data table is being built.
QPoint fresh()
{
    // Where a top-level window sits before anyone places it.
    return QDialog().pos();
}

// Names the member that holds the bottom button: Action is actionButton, whose click ends the
// dialog as Rejected, and Accept is acceptButton, whose click ends it as Accepted. With None both
// pointers are null.
enum class Button { None, Action, Accept };

} // namespace

// Needed to carry the enum through addColumn and QFETCH. It specialises a Qt template, so it has
// to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Button)
Q_DECLARE_METATYPE(LoadProgressBar::FillShape)

class TestDialogs : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these by name: a slot ending in _data fills the table for the slot of the same
    // name without the suffix, which then runs once for each row. Renaming one of a pair without
    // the other breaks the link.
    void messageLayout_data();
    void messageLayout();
    void messageEnding_data();
    void messageEnding();
    void messagePlacement_data();
    void messagePlacement();
    void messageWithoutMainWindowStays_data();
    void messageWithoutMainWindowStays();
    void messageLanguageTakenOnce();

    void dragging_data();
    void dragging();
    void filteredPressDisarms_data();
    void filteredPressDisarms();
    void dragByBackgroundInMessage();

    void overlayLook();
    void overlayPlacement();
    void overlayWithNothingToCover_data();
    void overlayWithNothingToCover();

    void splashSetUp();
    void splashIgnoresClicks();
    void splashCountsWhileWaiting();
    void progressFillShape_data();
    void progressFillShape();
    void progressFillOutline_data();
    void progressFillOutline();
    void progressPaint_data();
    void progressPaint();
    void progressHighlightSweep_data();
    void progressHighlightSweep();

    void fontRequestsSetBothValues();
    void fontMissingFallsBack();
    void fontFromResources();
};

// --------------------------------------------------------------- message box

void TestDialogs::messageLayout_data()
{
    // Values are streamed into a row in the order of these columns, and the names and types must
    // match the QFETCH lines in messageLayout.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("language");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("titleAt");
    QTest::addColumn<QPoint>("messageAt");
    QTest::addColumn<int>("centredPlus");  // non-zero: message x is centred + this
    QTest::addColumn<QString>("picture");  // "warning", "ok" or empty
    QTest::addColumn<QPoint>("pictureAt");
    QTest::addColumn<Button>("button");
    QTest::addColumn<QPoint>("buttonAt");
    QTest::addColumn<QString>("caption");

    const QSize msg(460, 287), migr(535, 377);
    const QPoint titleMsg(36, 20), titleMigr(42, 26), none(0, 0);
    const QString zhClose = QStringLiteral("关闭"), zhOk = QStringLiteral("确定");
    // The return type is spelled out because a lambda would otherwise drop the reference and try
    // to copy the QTestData.
    const auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };

    // Language 1 is Chinese and 0 is English. For kind 0 the language moves the message, but the
    // picture and the button stay where they are.
    row("0 zh") << 0 << 1 << msg << titleMsg << QPoint(138, 100) << 0 << "warning" << QPoint(94, 103)
                << Button::Action << QPoint(197, 200) << zhClose;
    row("0 en") << 0 << 0 << msg << titleMsg << QPoint(133, 91) << 0 << "warning" << QPoint(94, 103)
                << Button::Action << QPoint(197, 200) << "Close";
    // With a language that is neither 0 nor 1 the message is not placed and the caption stays
    // empty, while the button still gets its position.
    row("0 lang 2") << 0 << 2 << msg << titleMsg << none << 0 << "warning" << QPoint(94, 103) << Button::Action
                    << QPoint(197, 200) << "";

    // For kinds 1 to 4 the language moves the button instead of the message: (193, 215) in Chinese
    // against (197, 186) in English. The kinds differ from each other in the height of the
    // message.
    row("1 zh") << 1 << 1 << msg << titleMsg << QPoint(115, 91) << 0 << "warning" << QPoint(69, 91)
                << Button::Accept << QPoint(193, 215) << zhClose;
    row("1 en") << 1 << 0 << msg << titleMsg << QPoint(115, 91) << 0 << "warning" << QPoint(69, 91)
                << Button::Accept << QPoint(197, 186) << "Close";
    row("2 zh") << 2 << 1 << msg << titleMsg << QPoint(115, 83) << 0 << "warning" << QPoint(69, 91)
                << Button::Accept << QPoint(193, 215) << zhClose;
    row("2 en") << 2 << 0 << msg << titleMsg << QPoint(115, 83) << 0 << "warning" << QPoint(69, 91)
                << Button::Accept << QPoint(197, 186) << "Close";
    row("3 zh") << 3 << 1 << msg << titleMsg << QPoint(115, 86) << 0 << "warning" << QPoint(69, 91)
                << Button::Accept << QPoint(193, 215) << zhClose;
    row("3 en") << 3 << 0 << msg << titleMsg << QPoint(115, 86) << 0 << "warning" << QPoint(69, 91)
                << Button::Accept << QPoint(197, 186) << "Close";
    // The reverse of kind 0 in an unknown language: the message keeps its place, while the accept
    // button stays at the origin without a caption.
    row("3 lang 2") << 3 << 2 << msg << titleMsg << QPoint(115, 86) << 0 << "warning" << QPoint(69, 91)
                    << Button::Accept << none << "";
    row("4 zh") << 4 << 1 << msg << titleMsg << QPoint(115, 83) << 0 << "warning" << QPoint(69, 91)
                << Button::Accept << QPoint(193, 215) << zhClose;
    // The English button of kind 4 sits at 192, six pixels lower than the 186 of kinds 1 to 3.
    row("4 en") << 4 << 0 << msg << titleMsg << QPoint(115, 83) << 0 << "warning" << QPoint(69, 91)
                << Button::Accept << QPoint(197, 192) << "Close";
    // Kind 5 is the one kind with the larger 535 x 377 background, so its title, message, picture
    // and button all have positions of their own.
    row("5 zh") << 5 << 1 << migr << titleMigr << QPoint(107, 79) << 0 << "ok" << QPoint(64, 98)
                << Button::Accept << QPoint(224, 282) << zhClose;
    row("5 en") << 5 << 0 << migr << titleMigr << QPoint(107, 79) << 0 << "ok" << QPoint(64, 98)
                << Button::Accept << QPoint(230, 282) << "Close";

    // In kinds 8 to 10 only the caption depends on the language; every position is shared.
    row("8 zh") << 8 << 1 << msg << titleMsg << QPoint(115, 86) << 0 << "warning" << QPoint(82, 86)
                << Button::Action << QPoint(197, 200) << QStringLiteral("是");
    row("8 en") << 8 << 0 << msg << titleMsg << QPoint(115, 86) << 0 << "warning" << QPoint(82, 86)
                << Button::Action << QPoint(197, 200) << "Yes";
    row("9 zh") << 9 << 1 << msg << titleMsg << QPoint(138, 114) << 0 << "warning" << QPoint(92, 114)
                << Button::Action << QPoint(197, 200) << zhOk;
    row("9 en") << 9 << 0 << msg << titleMsg << QPoint(138, 114) << 0 << "warning" << QPoint(92, 114)
                << Button::Action << QPoint(197, 200) << "OK";
    row("10 zh") << 10 << 1 << msg << titleMsg << QPoint(115, 88) << 0 << "ok" << QPoint(69, 94)
                 << Button::Action << QPoint(197, 200) << zhOk;
    row("10 en") << 10 << 0 << msg << titleMsg << QPoint(115, 88) << 0 << "ok" << QPoint(69, 94)
                 << Button::Action << QPoint(197, 200) << "OK";

    // The 0 in the message position is a placeholder, because messageLayout replaces x with the
    // centred value plus 20 or 25. The picture moves with the language as well, from 138 in
    // Chinese to 92 in English.
    row("11 zh") << 11 << 1 << msg << titleMsg << QPoint(0, 103) << 20 << "ok" << QPoint(138, 97)
                 << Button::Action << QPoint(197, 200) << zhClose;
    row("11 en") << 11 << 0 << msg << titleMsg << QPoint(0, 103) << 25 << "ok" << QPoint(92, 97)
                 << Button::Action << QPoint(197, 200) << "OK";
    // In an unknown language neither the message nor the picture is placed, so centredPlus is 0
    // and both are expected at the origin.
    row("11 lang 2") << 11 << 2 << msg << titleMsg << none << 0 << "ok" << none << Button::Action
                     << QPoint(197, 200) << "";
    row("12 zh") << 12 << 1 << msg << titleMsg << QPoint(0, 103) << 20 << "warning" << QPoint(138, 97)
                 << Button::Action << QPoint(197, 200) << zhClose;
    row("12 en") << 12 << 0 << msg << titleMsg << QPoint(0, 103) << 25 << "warning" << QPoint(92, 97)
                 << Button::Action << QPoint(197, 200) << "OK";

    // The caption of kind 13 is the Chinese one in each language, and kind 14 below shows "OK" in
    // both, so these captions must not be made to follow the language.
    row("13 zh") << 13 << 1 << msg << titleMsg << QPoint(161, 106) << 0 << "warning" << QPoint(128, 103)
                 << Button::Action << QPoint(197, 200) << zhOk;
    row("13 en") << 13 << 0 << msg << titleMsg << QPoint(161, 106) << 0 << "warning" << QPoint(128, 103)
                 << Button::Action << QPoint(197, 200) << zhOk;
    row("13 lang 2") << 13 << 2 << msg << titleMsg << QPoint(161, 106) << 0 << "warning" << QPoint(128, 103)
                     << Button::Action << QPoint(197, 200) << zhOk;
    row("14 zh") << 14 << 1 << msg << titleMsg << QPoint(174, 97) << 0 << "warning" << QPoint(137, 103)
                 << Button::Action << QPoint(197, 200) << "OK";
    row("14 en") << 14 << 0 << msg << titleMsg << QPoint(174, 97) << 0 << "warning" << QPoint(137, 103)
                 << Button::Action << QPoint(197, 200) << "OK";

    // Kinds 15 and 16 share their positions and differ in the picture. Their button is at 183
    // instead of 200 and, as messageLayout checks, has a pointing-hand cursor.
    row("15 zh") << 15 << 1 << msg << titleMsg << QPoint(138, 106) << 0 << "warning" << QPoint(94, 103)
                 << Button::Action << QPoint(197, 183) << zhClose;
    row("15 en") << 15 << 0 << msg << titleMsg << QPoint(133, 97) << 0 << "warning" << QPoint(94, 103)
                 << Button::Action << QPoint(197, 183) << "Close";
    row("15 lang 2") << 15 << 2 << msg << titleMsg << none << 0 << "warning" << QPoint(94, 103)
                     << Button::Action << QPoint(197, 183) << "";
    row("16 zh") << 16 << 1 << msg << titleMsg << QPoint(138, 106) << 0 << "ok" << QPoint(94, 103)
                 << Button::Action << QPoint(197, 183) << zhClose;
    row("16 en") << 16 << 0 << msg << titleMsg << QPoint(133, 97) << 0 << "ok" << QPoint(94, 103)
                 << Button::Action << QPoint(197, 183) << "Close";

    // Kinds without a layout of their own, including a negative one, still get the size,
    // background, title, message text and close button, but no picture and no bottom button.
    for (int kind : {6, 7, 17, -1})
        row(qPrintable(QStringLiteral("bare %1").arg(kind)))
            << kind << 1 << msg << titleMsg << none << 0 << "" << none << Button::None << none << "";
}

// The dialog is not shown here, so everything compared has to be in place when the constructor
// returns.
void TestDialogs::messageLayout()
{
    QFETCH(int, kind);
    QFETCH(int, language);
    QFETCH(QSize, size);
    QFETCH(QPoint, titleAt);
    QFETCH(QPoint, messageAt);
    QFETCH(int, centredPlus);
    QFETCH(QString, picture);
    QFETCH(QPoint, pictureAt);
    QFETCH(Button, button);
    QFETCH(QPoint, buttonAt);
    QFETCH(QString, caption);

    // Must come before the dialog is built, because the dialog takes the language once, during
    // construction.
    QVERIFY(setLanguage(language));
    // A title is shown as given, placeholders included.
    const QString title = QStringLiteral("Data %1 Migration %2");
    const QString message = QStringLiteral("The target disk is too small,\nplease choose another one.");
    InspectableMessage dialog(nullptr, title, message, kind);

    QCOMPARE(dialog.language, language);
    QCOMPARE(dialog.size(), size);
    QVERIFY(dialog.styleSheet().contains(kind == 5 ? QLatin1String("bkg_migr_dialog.png")
                                                   : QLatin1String("bkgMsg.png")));

    QCOMPARE(dialog.titleLabel->text(), title);
    QCOMPARE(dialog.titleLabel->pos(), titleAt);
    QCOMPARE(dialog.titleLabel->font().pixelSize(), 20);
    QCOMPARE(dialog.titleLabel->font().weight(), 75);

    QCOMPARE(dialog.textLabel->text(), message);
    // Kinds 11 and 12 use a slightly larger and lighter message font than the rest. This also
    // changes the label's width, on which their centring depends.
    const bool saveKind = kind == 11 || kind == 12;
    QCOMPARE(dialog.textLabel->font().pixelSize(), saveKind ? 17 : 16);
    QCOMPARE(dialog.textLabel->font().weight(), saveKind ? 50 : 57);
    // The label's width depends on the font in use, so the expected x is computed from the real
    // label. With a width of 201 in a 460-pixel dialog, (460 - 201) / 2 is 129, and adding 20
    // gives 149.
    if (centredPlus)
        messageAt.setX((size.width() - dialog.textLabel->width()) / 2 + centredPlus);
    QCOMPARE(dialog.textLabel->pos(), messageAt);

    if (picture.isEmpty()) {
        QVERIFY(!dialog.iconLabel);
    } else {
        QVERIFY(dialog.iconLabel);
        const bool warning = picture == QLatin1String("warning");
        QVERIFY(dialog.iconLabel->styleSheet().contains(warning ? QLatin1String("warning.png")
                                                                : QLatin1String("label_ok.png")));
        QCOMPARE(dialog.iconLabel->size(), warning ? QSize(30, 26) : QSize(32, 31));
        QCOMPARE(dialog.iconLabel->pos(), pictureAt);
    }

    // Picks the button the row names. The two comparisons after it also check that the other
    // button was not created, so a dialog with both would fail.
    QPushButton *bottom = button == Button::Action ? dialog.actionButton
                        : button == Button::Accept ? dialog.acceptButton
                                                   : nullptr;
    QCOMPARE(dialog.actionButton != nullptr, button == Button::Action);
    QCOMPARE(dialog.acceptButton != nullptr, button == Button::Accept);
    if (bottom) {
        QCOMPARE(bottom->text(), caption);
        QCOMPARE(bottom->pos(), buttonAt);
        QCOMPARE(bottom->size(), QSize(80, 29));
        QCOMPARE(bottom->font().pixelSize(), 17);
        // The test kind >= 15 only ever meets 15 and 16 here, since 17 has no bottom button.
        QCOMPARE(bottom->cursor().shape(), kind >= 15 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }

    // The close button stands at the same place in every kind, which lies
    // inside the dialog only on the wider kind-5 background.
    QVERIFY(dialog.closeButton);
    QCOMPARE(dialog.closeButton->geometry(), QRect(474, 24, 23, 23));
    QCOMPARE(dialog.closeButton->focusPolicy(), Qt::NoFocus);
    // The button covers x from 474 to 496: past the right edge of a 460-pixel dialog, but within
    // the 535 pixels of kind 5.
    if (kind == 5)
        QVERIFY(dialog.rect().contains(dialog.closeButton->geometry()));
    else
        QVERIFY(!dialog.rect().intersects(dialog.closeButton->geometry()));
}

void TestDialogs::messageEnding_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("how");  // "button", "escape" or "close"
    QTest::addColumn<int>("result");

    // In these kinds the button is the actionButton and clicking it rejects, even where the
    // caption is "Yes" or "OK". Callers cannot read agreement from the result.
    for (int kind : {0, 8, 9, 10, 11, 12, 13, 14, 15, 16})
        QTest::newRow(qPrintable(QStringLiteral("%1 button").arg(kind))) << kind << "button"
                                                                          << int(QDialog::Rejected);
    // Kinds 1 to 5 are the ones whose bottom button accepts.
    for (int kind : {1, 2, 3, 4, 5})
        QTest::newRow(qPrintable(QStringLiteral("%1 button").arg(kind))) << kind << "button"
                                                                          << int(QDialog::Accepted);
    // Escape rejects whichever button a kind has. Kind 6 has no bottom button at all and must
    // still close this way.
    for (int kind : {1, 5, 15, 6})
        QTest::newRow(qPrintable(QStringLiteral("%1 escape").arg(kind))) << kind << "escape"
                                                                          << int(QDialog::Rejected);
    // Only kind 5 is tried, because only there does the close button lie inside the dialog.
    QTest::newRow("5 close button") << 5 << "close" << int(QDialog::Rejected);
}

void TestDialogs::messageEnding()
{
    QFETCH(int, kind);
    QFETCH(QString, how);
    QFETCH(int, result);

    QVERIFY(setLanguage(0));
    InspectableMessage dialog(nullptr, QStringLiteral("Title"), QStringLiteral("Text"), kind);
    // Attached before the dialog is shown, so that no ending can slip past unrecorded.
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    if (how == QLatin1String("button")) {
        // A kind has at most one of the two buttons, so the order of the test does not matter;
        // QVERIFY stops a kind that has neither.
        QPushButton *bottom = dialog.acceptButton ? dialog.acceptButton : dialog.actionButton;
        QVERIFY(bottom);
        QTest::mouseClick(bottom, Qt::LeftButton);
    } else if (how == QLatin1String("escape")) {
        QTest::keyClick(&dialog, Qt::Key_Escape);
    } else {
        // The drag-disarming filter on the close button must not eat the
        // press, or the click would never happen.
        QTest::mouseClick(dialog.closeButton, Qt::LeftButton);
    }

    // Exactly one signal is expected, so a button wired to two endings would fail. The check also
    // guards the next line, since first() must not be called on an empty list.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), result);
    QVERIFY(!dialog.isVisible());
}

void TestDialogs::messagePlacement_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QPoint>("mainAt");
    QTest::addColumn<QPoint>("expected");

    // The main window is 851 x 602, so every fraction leaves a remainder.
    const QPoint at(100, 50);
    // Expectations are written as the main window's corner plus an offset, so the offset for each
    // kind can be read directly.
    QTest::newRow("0") << 0 << at << QPoint(100 + 238, 50 + 150);
    // 33.5 % of 851 is 285.085, and 100 + 285.085 truncates to 385 whether the sum or the offset
    // is cut. Only a negative sum tells the two apart, hence the row with the window left of the
    // screen: -14.915 cuts to -14.
    QTest::newRow("1") << 1 << at << QPoint(100 + 285, 50 + 216);
    QTest::newRow("4") << 4 << at << QPoint(100 + 285, 50 + 216);
    QTest::newRow("5") << 5 << at << QPoint(100 + 238, 50 + 108);
    QTest::newRow("8") << 8 << at << QPoint(100 + 263, 50 + 216);
    QTest::newRow("10") << 10 << at << QPoint(100 + 263, 50 + 216);
    QTest::newRow("11") << 11 << at << QPoint(100 + 285, 50 + 216);
    QTest::newRow("12") << 12 << at << QPoint(100 + 285, 50 + 216);
    QTest::newRow("15") << 15 << at << QPoint(100 + 263, 50 + 180);
    QTest::newRow("16") << 16 << at << QPoint(100 + 263, 50 + 180);
    // The 33.5 % offset is truncated together with the position: -300 +
    // 285.085 gives -14, not -300 + 285.
    QTest::newRow("1 left of the screen") << 1 << QPoint(-300, 0) << QPoint(-14, 216);
    // These kinds are left where the toolkit puts them even though a main window exists.
    QTest::newRow("13 not moved") << 13 << at << fresh();
    QTest::newRow("14 not moved") << 14 << at << fresh();
    QTest::newRow("7 not moved") << 7 << at << fresh();
}

// No window is shown in this test. The dialog therefore has to find the main window while it is
// hidden, and has to move itself in its constructor.
void TestDialogs::messagePlacement()
{
    QFETCH(int, kind);
    QFETCH(QPoint, mainAt);
    QFETCH(QPoint, expected);

    QVERIFY(setLanguage(1));
    // Another skinned window that is not the main window must not be taken
    // for it, whichever order the toolkit lists them in.
    ParentDialog other;
    // Given a place and size far from the main window's, so that measuring from the wrong window
    // gives a clearly different position.
    other.move(700, 700);
    other.resize(300, 300);
    FakeMainWindow mainWindow;
    mainWindow.move(mainAt);
    mainWindow.resize(851, 602);

    MessageDialog dialog(nullptr, QStringLiteral("T"), QStringLiteral("M"), kind);
    QCOMPARE(dialog.pos(), expected);
}

void TestDialogs::messageWithoutMainWindowStays_data()
{
    QTest::addColumn<int>("kind");
    // Kinds that messagePlacement does move, so a position that stays put here is due to the
    // missing main window and not to the kind.
    for (int kind : {0, 1, 5, 8, 11, 15})
        QTest::newRow(qPrintable(QString::number(kind))) << kind;
}

void TestDialogs::messageWithoutMainWindowStays()
{
    QFETCH(int, kind);
    QVERIFY(setLanguage(0));
    // Only windows that are not the main window exist: the dialog keeps the
    // toolkit's placement.
    ParentDialog notMain;
    notMain.move(300, 200);
    MessageDialog dialog(nullptr, QStringLiteral("T"), QStringLiteral("M"), kind);
    // Compared before show(), after which the window system may place the window itself. Showing
    // it afterwards checks that it opens without a main window.
    QCOMPARE(dialog.pos(), fresh());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.close();
}

void TestDialogs::messageLanguageTakenOnce()
{
    QVERIFY(setLanguage(1));
    InspectableMessage dialog(nullptr, QStringLiteral("T"), QStringLiteral("M"), MSG_ERASE_DONE);
    // The stored language changes after the dialog is built. Both its language member and its
    // caption must keep the Chinese they started with.
    QVERIFY(setLanguage(0));
    QCOMPARE(dialog.language, 1);
    QCOMPARE(dialog.actionButton->text(), QStringLiteral("确定"));
}

// --------------------------------------------------------------- dragging

void TestDialogs::dragging_data()
{
    // Each step: 'p' press, 'r' release, 'm' move; the button causing it
    // and the buttons held after it.
    QTest::addColumn<QString>("steps");
    // A step has five fields separated by single spaces: event, causing button, held buttons, x
    // and y. A "-" means no button, and steps are separated by semicolons. moved is the total
    // shift of the window after the last step.
    QTest::addColumn<QPoint>("moved");

    // The origin (0, 0) doubles as "not armed", so a press on exactly that pixel cannot start a
    // drag.
    QTest::newRow("left press on the corner pixel stays unarmed") << "p L L 0 0; m - L 10 10" << QPoint(0, 0);
    // The shift is the pointer minus the origin: (11, 5) - (1, 0) = (10, 5). One non-zero
    // coordinate is enough to arm.
    QTest::newRow("left press one pixel in arms") << "p L L 1 0; m - L 11 5" << QPoint(10, 5);
    // Positions are relative to the window, which has already moved, so the shifts add up: (25,
    // 30) - (20, 20) = (5, 10), then (27, 20) - (20, 20) = (7, 0), together (12, 10).
    QTest::newRow("window follows each move") << "p L L 20 20; m - L 25 30; m - L 27 20" << QPoint(12, 10);
    // The last move has the left button held and still does nothing, because the right press left
    // no origin behind.
    QTest::newRow("right press does not arm") << "p R R 20 20; m - R 30 30; m - L 40 40" << QPoint(0, 0);
    // The second press at (50, 50) is caused by the middle button while the left is down, and it
    // must not replace the origin: (25, 20) - (20, 20) = (5, 0).
    QTest::newRow("middle press keeps the armed origin") << "p L L 20 20; p M LM 50 50; m - LM 25 20"
                                                         << QPoint(5, 0);
    QTest::newRow("move with right only held") << "p L L 20 20; m - R 40 40" << QPoint(0, 0);
    // The left button only has to be among those held; it need not be the only one.
    QTest::newRow("left and right held moves") << "p L L 20 20; m - LR 25 30" << QPoint(5, 10);
    // A release does not clear the origin, so a later move with the left button held drags from
    // the old press point: (30, 25) - (20, 20) = (10, 5).
    QTest::newRow("release keeps it armed") << "p L L 20 20; r L - 20 20; m - L 30 25" << QPoint(10, 5);
    QTest::newRow("move without buttons") << "p L L 20 20; r L - 20 20; m - - 30 25" << QPoint(0, 0);
}

void TestDialogs::dragging()
{
    QFETCH(QString, steps);
    QFETCH(QPoint, moved);

    // Looks for the letters L, R and M in any order. Any other text, such as "-", gives no
    // buttons.
    const auto buttons = [](const QString &text) {
        Qt::MouseButtons held;
        if (text.contains(QLatin1Char('L')))
            held |= Qt::LeftButton;
        if (text.contains(QLatin1Char('R')))
            held |= Qt::RightButton;
        if (text.contains(QLatin1Char('M')))
            held |= Qt::MiddleButton;
        return held;
    };

    InspectableDialog dialog;
    dialog.resize(200, 150);
    dialog.move(300, 200);
    QCOMPARE(dialog.dragOrigin, QPoint(0, 0));
    // Read back after move(), so the result is measured from where the window really is.
    const QPoint start = dialog.pos();

    for (const QString &step : steps.split(QLatin1Char(';'))) {
        const QStringList parts = step.trimmed().split(QLatin1Char(' '));
        // Stops on a badly written step before parts[3] and parts[4] are used. A doubled space
        // would add an empty field and fail here.
        QCOMPARE(parts.size(), 5);
        const QPoint at(parts[3].toInt(), parts[4].toInt());
        // The causing field holds a single letter or "-", so the flags convert to one button
        // value; "-" becomes Qt::NoButton, which is right for a move.
        const Qt::MouseButton button = Qt::MouseButton(int(buttons(parts[1])));
        const QEvent::Type type = parts[0] == QLatin1String("p")   ? QEvent::MouseButtonPress
                                : parts[0] == QLatin1String("r") ? QEvent::MouseButtonRelease
                                                                 : QEvent::MouseMove;
        // Positions are given in window coordinates at the time of the event.
        sendMouse(&dialog, type, at, button, buttons(parts[2]));
    }
    QCOMPARE(dialog.pos() - start, moved);
}

void TestDialogs::filteredPressDisarms_data()
{
    QTest::addColumn<int>("held");
    QTest::addColumn<bool>("disarmed");
    // A press of the left button alone on a filtered child clears the origin. Otherwise a move
    // after clicking the child could drag the window from an old press point.
    QTest::newRow("left alone") << int(Qt::LeftButton) << true;
    // With a second button held the state is no longer exactly the left button, and the origin
    // stays.
    QTest::newRow("left while right is held") << int(Qt::LeftButton | Qt::RightButton) << false;
}

void TestDialogs::filteredPressDisarms()
{
    QFETCH(int, held);
    QFETCH(bool, disarmed);

    InspectableDialog dialog;
    dialog.resize(200, 150);
    // Declared after the dialog so that it is destroyed first; the other way round the parent
    // would try to delete an object on the stack.
    QPushButton child(&dialog);
    child.setGeometry(150, 10, 23, 23);
    // The filter is installed by the test itself, since the dialog only filters the children it
    // has been attached to.
    child.installEventFilter(&dialog);
    QSignalSpy pressed(&child, &QPushButton::pressed);

    // Arms the dialog first. The release leaves the origin at (40, 30), so there is something for
    // the filter to clear.
    sendMouse(&dialog, QEvent::MouseButtonPress, QPoint(40, 30), Qt::LeftButton, Qt::LeftButton);
    sendMouse(&dialog, QEvent::MouseButtonRelease, QPoint(40, 30), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(dialog.dragOrigin, QPoint(40, 30));

    // The position is in the child's coordinates and the event goes to the child, so the dialog
    // sees it only through its event filter.
    sendMouse(&child, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::MouseButtons(held));
    QCOMPARE(dialog.dragOrigin, disarmed ? QPoint(0, 0) : QPoint(40, 30));
    // The filter only looks: the child still gets its press.
    QCOMPARE(pressed.count(), 1);
}

void TestDialogs::dragByBackgroundInMessage()
{
    QVERIFY(setLanguage(0));
    // A sample of kinds with different contents, from the larger kind 5 to kind 7, which has
    // neither picture nor bottom button.
    for (int kind : {0, 5, 13, 16, 7}) {
        MessageDialog dialog(nullptr, QStringLiteral("T"), QStringLiteral("M"), kind);
        dialog.move(100, 100);
        // A spot of background that no child covers.
        const QPoint spot(5, dialog.height() - 5);
        QCOMPARE(dialog.childAt(spot), nullptr);
        sendMouse(&dialog, QEvent::MouseButtonPress, spot, Qt::LeftButton, Qt::LeftButton);
        // The pointer moves by (30, -20) from the press point, so the dialog goes from (100, 100)
        // to (130, 80).
        sendMouse(&dialog, QEvent::MouseMove, spot + QPoint(30, -20), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(dialog.pos(), QPoint(130, 80));
    }
}

// --------------------------------------------------------------- overlay

void TestDialogs::overlayLook()
{
    QWidget owner;
    InspectableOverlay overlay(&owner);
    // Qt::Tool is 0xB and Qt::FramelessWindowHint is 0x800, so the exact value also shows that no
    // other flag is set.
    QCOMPARE(int(overlay.windowFlags()), 0x80B);
    QCOMPARE(overlay.windowFlags(), Qt::Tool | Qt::FramelessWindowHint);
    QVERIFY(!overlay.testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(overlay.windowOpacity(), 0.6);
    // All three colour groups are checked, because the overlay may be inactive or disabled while
    // another window has the focus, and a group left out would show the theme's colour.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        QCOMPARE(overlay.palette().brush(group, QPalette::Window), QBrush(Qt::white, Qt::SolidPattern));
    QVERIFY(!overlay.isVisible());
    // It is owned by its parent but is a window of its own.
    QVERIFY(overlay.isWindow());
    QCOMPARE(overlay.parentWidget(), &owner);
}

void TestDialogs::overlayPlacement()
{
    QWidget owner;
    FakeMainWindow mainWindow;
    mainWindow.setGeometry(120, 80, 851, 602);
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));

    InspectableOverlay overlay(&owner);
    overlay.setCoveredWidget(&mainWindow);
    // A null argument is ignored and the earlier window stays covered, as the next line checks.
    overlay.setCoveredWidget(nullptr);
    QCOMPARE(overlay.coveredWidget.data(), &mainWindow);

    overlay.show();
    // The geometry is taken over when the overlay is shown; setCoveredWidget alone need not move
    // it.
    QCOMPARE(overlay.geometry(), mainWindow.geometry());

    // It does not follow the window while it is visible...
    mainWindow.setGeometry(200, 150, 700, 500);
    QCOMPARE(overlay.geometry(), QRect(120, 80, 851, 602));
    // ...but takes the new place when it is shown again.
    overlay.hide();
    overlay.show();
    QCOMPARE(overlay.geometry(), mainWindow.geometry());
    overlay.close();
    QVERIFY(!overlay.isVisible());
}

void TestDialogs::overlayWithNothingToCover_data()
{
    QTest::addColumn<bool>("coverGoesAway");
    QTest::newRow("nothing set") << false;
    QTest::newRow("covered window destroyed") << true;
}

void TestDialogs::overlayWithNothingToCover()
{
    QFETCH(bool, coverGoesAway);

    // Starts with no active window, so that nothing an earlier test left active can take part.
    QApplication::setActiveWindow(nullptr);
    InspectableOverlay overlay;
    if (coverGoesAway) {
        // Destroyed at the end of the block, while the overlay still refers to it. The reference
        // has to empty itself then; a plain pointer would dangle and the check below would fail.
        auto doomed = std::make_unique<QDialog>();
        doomed->setGeometry(10, 10, 50, 50);
        overlay.setCoveredWidget(doomed.get());
    }
    QVERIFY(!overlay.coveredWidget);
    overlay.move(40, 30);
    // With nothing to cover, show() must leave the overlay at its own place instead of reading the
    // geometry of a window that is gone.
    const QRect before = overlay.geometry();
    overlay.show();
    QCOMPARE(overlay.geometry(), before);
    overlay.close();
}

// --------------------------------------------------------------- splash

namespace {
// Writes a plain opaque picture into the temporary directory and returns its path. The file name
// is fixed, so a second call on the same directory overwrites the first picture. The caller keeps
// dir alive, because its destructor deletes the file.
QString makePicture(QTemporaryDir &dir, const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(10, 30, 90));
    const QString path = dir.filePath(QStringLiteral("splash.png"));
    image.save(path);
    return path;
}
}

void TestDialogs::splashSetUp()
{
    QTemporaryDir dir;
    KavroLoader splash(makePicture(dir, QSize(400, 250)));
    QVERIFY(splash.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(splash.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(splash.hasMouseTracking());
    QCOMPARE(splash.pixmap().size(), QSize(400, 250));

    LoadProgressBar *bar = splash.findChild<LoadProgressBar *>();
    QVERIFY(bar);
    // The bar spans the full width along the bottom edge of the picture: 250 - 15 = 235.
    QCOMPARE(bar->geometry(), QRect(0, 235, 400, 15));
    QCOMPARE(bar->value(), 0);
    splash.setProgressRange(0, 10);
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 10);

    // A missing picture leaves an empty splash, nothing worse.
    KavroLoader empty(dir.filePath(QStringLiteral("missing.jpg")));
    QVERIFY(empty.pixmap().isNull());
}

void TestDialogs::splashIgnoresClicks()
{
    QTemporaryDir dir;
    KavroLoader splash(makePicture(dir, QSize(300, 200)));
    splash.show();
    QVERIFY(QTest::qWaitForWindowExposed(&splash));
    // Qt's own QSplashScreen hides itself when it is pressed, so these clicks check that this one
    // does not.
    QTest::mouseClick(&splash, Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
    QTest::mouseClick(&splash, Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
    QTest::mouseDClick(&splash, Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
    QCoreApplication::processEvents();
    QVERIFY(splash.isVisible());

    QWidget mainWindow;
    mainWindow.show();
    // QSplashScreen::finish() waits for the given window to appear before it closes the splash, so
    // the main window is shown first.
    splash.finish(&mainWindow);
    QVERIFY(!splash.isVisible());
}

void TestDialogs::splashCountsWhileWaiting()
{
    QTemporaryDir dir;
    KavroLoader splash(makePicture(dir, QSize(300, 200)));
    splash.setProgressRange(0, 10);
    LoadProgressBar *bar = splash.findChild<LoadProgressBar *>();
    QVERIFY(bar);

    // The new value reaches the bar only after the wait. Had it been set before, the highlight
    // would have moved during the wait and the count would not be 0.
    splash.updateNum(4);
    QCOMPARE(bar->value(), 4);
    QCOMPARE(bar->highlightCount(), 0);  // nothing to sweep while the value was 0

    // The wait keeps the events flowing, so the highlight moves meanwhile.
    QElapsedTimer clock;
    clock.start();
    splash.updateNum(5);
    // The lower limit lies a little under half a second to allow for timer rounding. There is no
    // upper limit, because a busy machine may take longer.
    QVERIFY2(clock.elapsed() >= 490, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(bar->value(), 5);
    // During the second wait the bar still stands at 4, so the count runs from 1 to 4 at most,
    // although the value is 5 by now.
    QVERIFY(bar->highlightCount() >= 1 && bar->highlightCount() <= 4);
}

// --------------------------------------------------------------- progress bar

void TestDialogs::progressFillShape_data()
{
    // A 15-pixel bar (r = 7) at value 1 of 10: F = W / 10.
    QTest::addColumn<int>("width");
    // The limits are r and 2r: up to 7 the fill is a Segment, between 7 and 14 a Cap, and from 14
    // on a Pill. The rows stand on both sides of each limit: 140 gives 14.0 and 139 gives 13.9, 71
    // gives 7.1 and 70 gives 7.0.
    QTest::addColumn<LoadProgressBar::FillShape>("shape");
    QTest::addColumn<bool>("highlight");
    using S = LoadProgressBar::FillShape;
    QTest::newRow("W 400") << 400 << S::Pill << true;
    QTest::newRow("W 140") << 140 << S::Pill << true;
    QTest::newRow("W 139") << 139 << S::Cap << true;
    QTest::newRow("W 71") << 71 << S::Cap << true;
    QTest::newRow("W 70") << 70 << S::Segment << false;
    QTest::newRow("W 30") << 30 << S::Segment << false;
}

void TestDialogs::progressFillShape()
{
    QFETCH(int, width);
    QFETCH(LoadProgressBar::FillShape, shape);
    QFETCH(bool, highlight);

    const int r = 15 / 2;
    // The factor 1.0 forces a floating-point division. In integers 71 / 10 would be 7, which is a
    // Segment and not the Cap expected.
    const double F = width * 1.0 / 10;
    QCOMPARE(LoadProgressBar::fillShape(F, r), shape);
    QCOMPARE(F > r, highlight);
}

void TestDialogs::progressFillOutline_data()
{
    QTest::addColumn<double>("fillEnd");
    QTest::addColumn<QRectF>("bounds");
    QTest::addColumn<QPointF>("inside");

    // Each outline stays left of F, and within the cap square or the bar.
    QTest::newRow("segment") << 3.0 << QRectF(0, 0.5, 3, 14) << QPointF(1.5, 7);
    // A fill end of 10 lies between r and 2r. The bounds are 14 high, twice the radius, while a
    // pill may use the bar's full 15.
    QTest::newRow("cap") << 10.0 << QRectF(0, 0, 10, 14) << QPointF(8, 7);
    QTest::newRow("pill") << 120.0 << QRectF(0, 0, 120, 15) << QPointF(110, 7);
    // The smallest pill, exactly at the limit of 2r = 14.
    QTest::newRow("pill at 2r") << 14.0 << QRectF(0, 0, 14, 15) << QPointF(7, 7);
}

void TestDialogs::progressFillOutline()
{
    QFETCH(double, fillEnd);
    QFETCH(QRectF, bounds);
    QFETCH(QPointF, inside);

    const QPainterPath path = LoadProgressBar::fillPath(fillEnd, 15);
    const QRectF box = path.boundingRect();
    // Arc angles go to the path in whole degrees, so an edge may overshoot
    // its ideal place by a fraction of a pixel.
    const double slack = 0.1;
    QVERIFY2(box.left() >= bounds.left() - slack && box.top() >= bounds.top() - slack
                 && box.right() <= bounds.right() + slack && box.bottom() <= bounds.bottom() + slack,
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())));
    // The fill reaches F and starts at the bar's left end.
    QVERIFY(qAbs(box.right() - fillEnd) < 0.6);
    QVERIFY(box.left() < 1.0);
    // The bounding box alone would also fit a wrong shape, so one point well inside must be filled
    // and one just past the fill end must not.
    QVERIFY(path.contains(inside));
    QVERIFY(!path.contains(QPointF(fillEnd + 1, 7)));

    // Nothing at or below zero.
    QVERIFY(LoadProgressBar::fillPath(0, 15).boundingRect().isEmpty());
    // Stricter than for zero: there the path only needs to have no area, while a negative end must
    // add nothing to the path.
    QVERIFY(LoadProgressBar::fillPath(-2, 15).isEmpty());
}

void TestDialogs::progressPaint_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("probeX");
    QTest::addColumn<QString>("expect");  // "track", "fill" or "highlight"

    QTest::newRow("value 0: track only") << 200 << 0 << 0 << 100 << "track";
    // At value 0 ticks must not bring up a highlight, not even at the left end, where it would
    // start.
    QTest::newRow("value 0: track at the left end") << 200 << 0 << 3 << 8 << "track";
    // Value 5 of 10 on 200 pixels ends the fill at x = 100, so 60 lies inside it and 150 in the
    // bare track.
    QTest::newRow("fill left of the value") << 200 << 5 << 0 << 60 << "fill";
    QTest::newRow("track right of the value") << 200 << 5 << 0 << 150 << "track";
    QTest::newRow("highlight over the fill") << 200 << 5 << 3 << 30 << "highlight";
    // After a single tick the highlight must still end left of x = 60, whereas after three it
    // covers x = 30 in the row above.
    QTest::newRow("fill beyond the highlight") << 200 << 5 << 1 << 60 << "fill";
    // Value 1 of 10 on 60 pixels gives a fill of 6, which is not above the radius 7, so the tick
    // leaves plain fill colour at x = 3.
    QTest::newRow("short fill has no highlight") << 60 << 1 << 1 << 3 << "fill";
}

void TestDialogs::progressPaint()
{
    QFETCH(int, width);
    QFETCH(int, value);
    QFETCH(int, ticks);
    QFETCH(int, probeX);
    QFETCH(QString, expect);

    LoadProgressBar bar;
    bar.resize(width, 15);
    bar.setRange(0, 10);
    bar.setValue(value);
    // Ticks are driven by hand instead of waiting for a timer, so the count is exact. The slot is
    // called by its name as a string, so renaming it breaks this at run time and not at compile
    // time.
    for (int i = 0; i < ticks; ++i)
        QMetaObject::invokeMethod(&bar, "onTimeOut");

    QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The empty flags leave out the window background, so the transparent image receives only what
    // the bar paints and the alpha can be measured.
    bar.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    const QColor pixel = image.pixelColor(probeX, 7);

    if (expect == QLatin1String("track")) {
        // Alpha 51 is a fifth of 255. In a premultiplied image this faint, one stored step is
        // worth 5 after conversion back, so the colour is checked as a range and not exactly.
        QCOMPARE(pixel.alpha(), 51);
        QVERIFY(pixel.red() > 240 && pixel.green() > 240 && pixel.blue() > 240);
    } else if (expect == QLatin1String("fill")) {
        // The fill is opaque, so nothing is lost in the conversion and the colour must match
        // exactly.
        QCOMPARE(pixel.rgba(), QColor(QStringLiteral("#67B5B7")).rgba());
    } else {
        // The translucent gradient lies over the opaque fill.
        QCOMPARE(pixel.alpha(), 255);
        QVERIFY(pixel != QColor(QStringLiteral("#67B5B7")));
    }
}

void TestDialogs::progressHighlightSweep_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QList<int>>("counts");
    // The count climbs to the value and then wraps to 1, not to 0. With value 1 it therefore stays
    // at 1.
    QTest::newRow("value 3") << 3 << QList<int>{1, 2, 3, 1, 2, 3, 1};
    QTest::newRow("value 1") << 1 << QList<int>{1, 1, 1};
    QTest::newRow("value 0 stands still") << 0 << QList<int>{0, 0, 0};
}

void TestDialogs::progressHighlightSweep()
{
    QFETCH(int, value);
    QFETCH(QList<int>, counts);

    LoadProgressBar bar;
    bar.setRange(0, 10);
    bar.setValue(value);
    QList<int> seen;
    for (int i = 0; i < counts.size(); ++i) {
        // Each count is read right after its tick, so seen lines up with the expected list entry
        // by entry.
        QMetaObject::invokeMethod(&bar, "onTimeOut");
        seen << bar.highlightCount();
    }
    QCOMPARE(seen, counts);

    // A lower value restarts the sweep instead of running past it.
    if (value == 3) {
        // The seven ticks above end on a count of 1. With the value lowered to 2, the next tick
        // gives 2 and the one after wraps to 1 instead of going on to 3.
        bar.setValue(2);
        QMetaObject::invokeMethod(&bar, "onTimeOut");
        QCOMPARE(bar.highlightCount(), 2);
        QMetaObject::invokeMethod(&bar, "onTimeOut");
        QCOMPARE(bar.highlightCount(), 1);
    }
}

// --------------------------------------------------------------- font

void TestDialogs::fontRequestsSetBothValues()
{
    // Only sizes and weights are compared in this test, so it does not depend on the font being in
    // the resource bundle.
    InspectableFont fonts(QStringLiteral(":/font/SourceHanSansCN Medium.ttf"));
    QWidget widget;
    QAction action(nullptr);

    const QFont painterFont = fonts.font(17, 50);
    QCOMPARE(painterFont.pixelSize(), 17);
    QCOMPARE(painterFont.weight(), 50);

    fonts.setFont(&widget, 12, 75);
    QCOMPARE(widget.font().pixelSize(), 12);
    QCOMPARE(widget.font().weight(), 75);
    // setFont also leaves the request in the shared m_font, so the member holds the size and
    // weight last asked for.
    QCOMPARE(fonts.m_font.pixelSize(), 12);
    QCOMPARE(fonts.m_font.weight(), 75);

    fonts.setFont(&action, 20, 57);
    QCOMPARE(action.font().pixelSize(), 20);
    QCOMPARE(action.font().weight(), 57);
    // Earlier requests do not leak into what was handed out before.
    QCOMPARE(widget.font().pixelSize(), 12);
    QCOMPARE(painterFont.pixelSize(), 17);

    // Repeated calls must give the same object. Its parent is the application, which deletes it on
    // shutdown, so nobody else should.
    QCOMPARE(FontHelper::instance(), FontHelper::instance());
    QCOMPARE(FontHelper::instance()->parent(), qApp);
}

void TestDialogs::fontMissingFallsBack()
{
    // Registered before the helper is built, because the message comes from its constructor; if it
    // does not appear, the test fails. The text names the usual font file and not the path passed
    // in.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral(
                                         "FontHelper Load SourceHanSansCN Medium\\.ttf Error$")));
    InspectableFont fonts(QStringLiteral(":/font/no such font.ttf"));
    // When loading fails the family falls back to the application's default, and requests for size
    // and weight must still work.
    QCOMPARE(fonts.m_font.family(), QFont().family());
    const QFont font = fonts.font(16, 57);
    QCOMPARE(font.pixelSize(), 16);
    QCOMPARE(font.weight(), 57);
}

void TestDialogs::fontFromResources()
{
    // Skips instead of failing when the bundle has no font, since the code under test could then
    // only fall back.
    if (!QFile::exists(QStringLiteral(":/font/SourceHanSansCN Medium.ttf")))
        QSKIP("the application font is not in the resource bundle");
    InspectableFont fonts(QStringLiteral(":/font/SourceHanSansCN Medium.ttf"));
    // Tells a loaded font from the fallback. This holds only while the default font is of another
    // family.
    QVERIFY(fonts.m_font.family() != QFont().family());
    QVERIFY(QFontInfo(fonts.font(16, 50)).family().length() > 0);
}

// The moc include after this is needed because TestDialogs declares Q_OBJECT in a .cpp file;
// without it the slots would have no meta-object code to be found through.
PELORIN_TEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
