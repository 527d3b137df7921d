/*
 * Runs the application's main window: a frameless, picture-backed dialog with a column of page
 * buttons and a stack of five pages. The constructor reads the settings, scans the drives on the
 * calling thread and then builds the pages around the same engine object. The page number, 0 to 4,
 * ties together kPages, m_pageButtons and the stack. A later refresh runs on m_scanThread through
 * a worker, whose signals come back to open the scan dialog, relist the drives and release the
 * refresh button.
 */
#include "mainwindow/pelorindlg.h"

#include "app/fonthelper.h"
#include "app/log.h"
#include "app/settings.h"
#include "mainwindow/aboutdialog.h"
#include "platform/dbt.h"
#include "mainwindow/drivesettings.h"
#include "mainwindow/makerlinks.h"
#include "mainwindow/scandialog.h"
#include "mainwindow/updateworker.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QDesktopServices>
#include <QDesktopWidget>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QThread>
#include <QToolButton>
#include <QUrl>

namespace {
struct PageButtonPlace {
    const char *pictureWord;
    const char *traceWord;
    int y; // normal place; the selected picture sits 2 px left, 19 px higher
};
// The row number is the page number, so a row moved here would give its picture and position to
// another page's button.
const PageButtonPlace kPages[5] = {
    {"drive", "DRIVE", 103},   {"migra", "MIGRATION", 195}, {"updat", "UPDATE", 286},
    {"erase", "ERASE", 377},   {"setts", "SETTINGS", 468},
};

// Page 1, selected, in language 1 gives ":/image/main/main_migra_pre_cn.png". A language other
// than 0 or 1 has no picture set and yields an empty path.
QString pageButtonPicture(int page, bool selected, int lang)
{
    if (lang != 0 && lang != 1)
        return QString();
    return QStringLiteral(":/image/main/main_%1_%2%3")
        .arg(QLatin1String(kPages[page].pictureWord), selected ? QStringLiteral("pre") : QStringLiteral("nor"),
             lang == 1 ? QStringLiteral("_cn.png") : QStringLiteral(".png"));
}

QString windowButtonStyle(const QString &normal, const QString &pressed)
{
    return QStringLiteral("QPushButton{border-image: url(%1);border-radius:0px;}").arg(normal)
           + QStringLiteral("QPushButton:pressed{border-image:url(%1);}").arg(pressed);
}
} // namespace

PelorinDlg::PelorinDlg(QWidget *parent) : ParentDialog(parent)
{
    // The page types travel to the scan thread in a queued call.
    qRegisterMetaType<DriveWidget *>("DriveWidget*");
    qRegisterMetaType<MigrationWidget *>("MigrationWidget*");
    qRegisterMetaType<UpdateWidget *>("UpdateWidget*");
    qRegisterMetaType<EraseWidget *>("EraseWidget*");
    m_logoPicture = QStringLiteral(":/image/main/KavroLogo.png");
    initWidgets();
}

PelorinDlg::~PelorinDlg()
{
    devTrace(QStringLiteral("~PelorinDlg"), QStringLiteral("~PelorinDlg"));
    writeLog(QStringLiteral("~PelorinDlg"));

    // The scan thread ends before any page goes, so that a refresh still
    // handing over never reaches a destroyed page.
    if (m_scanThread) {
        // requestStop() is called straight from this thread while the worker may be busy in its
        // own. quit() takes effect only when the worker's slot has returned to the event loop, and
        // wait() blocks until then.
        if (m_worker)
            m_worker->requestStop();
        m_scanThread->quit();
        m_scanThread->wait();
        delete m_scanThread;
        m_scanThread = nullptr;
        m_worker = nullptr; // deleted with the thread's end
    }

    delete m_btnLogo;
    m_btnLogo = nullptr;
    for (QPushButton *&button : m_pageButtons) {
        delete button;
        button = nullptr;
    }
    delete m_titleLabel;
    m_titleLabel = nullptr;
    delete m_btnClose;
    m_btnClose = nullptr;
    delete m_btnMinimize;
    m_btnMinimize = nullptr;
    delete m_btnRefresh;
    m_btnRefresh = nullptr;
    delete m_btnAbout;
    m_btnAbout = nullptr;
    delete m_tbtnAbout;
    m_tbtnAbout = nullptr;
    delete m_btnHelp;
    m_btnHelp = nullptr;
    delete m_tbtnHelp;
    m_tbtnHelp = nullptr;
    // The logo and page buttons are children of this widget and would be deleted along with it, so
    // they go first while their pointers are still valid. The pages and m_pageStack below follow
    // the same order.
    delete m_leftWidget;
    m_leftWidget = nullptr;
    delete m_driveWidget;
    m_driveWidget = nullptr;
    delete m_migrationWidget;
    m_migrationWidget = nullptr;
    delete m_updateWidget;
    m_updateWidget = nullptr;
    delete m_eraseWidget;
    m_eraseWidget = nullptr;
    delete m_settingsWidget;
    m_settingsWidget = nullptr;
    delete m_pageStack;
    m_pageStack = nullptr;
    // The scan dialog is made without a parent, so no parent would delete it.
    delete m_scanDialog;
    m_scanDialog = nullptr;
}

// Prepares what the page constructors rely on: window size, language, engine switches and the
// first scan. It runs on the calling thread, so no widget is built until the scan is over.
void PelorinDlg::initDialog(int width, int height)
{
    resize(width, height);
    // Changing the flags may make Qt recreate the native window, so this comes before winId() is
    // handed to Windows below.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    const QWidget *desktop = QApplication::desktop();
    move((desktop->width() - this->width()) / 2, (desktop->height() - this->height()) / 2);

    language = readLanguage();
    InitINI();
    writeLog(QStringLiteral("PelorinDlg::PelorinDlg - CENTER"));

    // Each flag takes the inverse of what is stored, and the toggles flip
    // it back and store it: every key ends up as "1" or "0".
    int count = 0;
    const TransportSwitch *switches = transportSwitches(&count);
    for (int i = 0; i < count; ++i) {
        const unsigned int value = readIniInt(QString::fromLatin1(switches[i].section),
                                              QString::fromLatin1(switches[i].key),
                                              switches[i].defaultValue, m_productINI);
        // A stored 5 sets the flag to 0 here; toggleSwitch() then makes it 1 and writes "1". A
        // stored 0 gives 1 here and ends as 0 and "0".
        m_ataSmart.*switches[i].flag = value == 0 ? 1 : 0;
    }
    for (int i = 0; i < count; ++i)
        toggleSwitch(i);

    m_useWmi = int(readIniInt(QStringLiteral("Setting"), QStringLiteral("UseWMI"), 1, m_productINI));
    InitAta(m_useWmi, m_advancedDiskSearch, m_workaroundHD204UI, m_workaroundAdataSsd);

    writeLog(QStringLiteral("RegisterDeviceNotification"));
    // The class GUID limits the messages to disk interfaces arriving or leaving, which reach this
    // window as WM_DEVICECHANGE. Windows needs dbcc_size filled in to accept the structure.
    DEV_BROADCAST_DEVICEINTERFACE_W filter = {};
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = GUID_DEVINTERFACE_DISK;
    m_deviceNotify = RegisterDeviceNotificationW(reinterpret_cast<HANDLE>(winId()), &filter,
                                                 DEVICE_NOTIFY_WINDOW_HANDLE);
    writeLog(QStringLiteral("Init Dialog Complete"));
}

// Flips one engine flag and stores the new state under its key. The index is a row of the
// transport switch table and must lie below the count that transportSwitches() reports. The text
// is worked out from the old flag, so it has to be taken before the flip.
void PelorinDlg::toggleSwitch(int index)
{
    int count = 0;
    const TransportSwitch &s = transportSwitches(&count)[index];
    BOOL &flag = m_ataSmart.*s.flag;
    const QString value = flag ? QStringLiteral("0") : QStringLiteral("1");
    flag = flag ? 0 : 1;
    writeIniString(QString::fromLatin1(s.section), QString::fromLatin1(s.key), value, m_productINI);
}

// Scans the drives and then gives each record its stored settings. The loop has to follow Init(),
// since the records come from that scan; with no drives found it does nothing.
void PelorinDlg::InitAta(int useWmi, int advancedDiskSearch, int hd204ui, int adataSsd)
{
    writeLog(QStringLiteral("InitAta Start..."));
    m_ataSmart.Init(useWmi != 0, advancedDiskSearch != 0, hd204ui != 0, adataSsd != 0,
                    m_hideNoSmartDisk != 0);
    writeLog(QStringLiteral("InitAta End...\n"));
    writeLog(QStringLiteral("InitAta num=%1").arg(m_ataSmart.vars.size()));
    for (int i = 0; i < m_ataSmart.vars.size(); ++i) {
        applyDriveSettings(m_ataSmart, i, m_productINI);
        writeLog(QStringLiteral("i = %1 DiskStatus = %2").arg(i).arg(m_ataSmart.vars.at(i).DiskStatus));
        writeLog(QStringLiteral("SaveSmartInfo(%1)").arg(i));
    }
}

void PelorinDlg::initWidgets()
{
    const QPixmap background(QStringLiteral(":/image/main/bkg_Pelorin.png"));
    // This call also reads the language and fills the engine, both of which the widgets below use,
    // so it has to stay ahead of them.
    initDialog(background.width(), background.height());

    setStyleSheet(QStringLiteral(
        "QDialog{border-image:url(:/image/main/bkg_Pelorin.png);color:white;border-radius:15px;}"));

    const auto pictureSize = [](const QString &path) { return QPixmap(path).size(); };
    const auto windowButton = [this](QPushButton *button) {
        button->setFlat(true);
        button->setAutoDefault(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::PointingHandCursor);
        button->installEventFilter(this);
    };

    m_leftWidget = new QWidget(this);
    m_leftWidget->setStyleSheet(QStringLiteral(
        "QWidget{border-image:url(:/image/main/LeftWidget.png); color:white; border-radius: 15px;}"));
    m_leftWidget->setGeometry(QRect(QPoint(0, 0), pictureSize(QStringLiteral(":/image/main/LeftWidget.png"))));

    m_btnLogo = new QPushButton(m_leftWidget);
    m_btnLogo->setStyleSheet(QStringLiteral("QPushButton{border-image: url(%1);border-radius:0px;}").arg(m_logoPicture));
    m_btnLogo->setGeometry(QRect(QPoint(30, 25), pictureSize(m_logoPicture)));
    m_btnLogo->setCursor(Qt::PointingHandCursor);
    m_btnLogo->setFocusPolicy(Qt::NoFocus);
    connect(m_btnLogo, &QPushButton::clicked, this, &PelorinDlg::onClickedBtnIcon);

    for (int page = 0; page < 5; ++page) {
        QPushButton *button = new QPushButton(m_leftWidget);
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        m_pageButtons[page] = button;
        setPageButtonImage(button, pageButtonPicture(page, false, language), 0, kPages[page].y);
    }

    m_titleLabel = new QLabel(this);
    m_titleLabel->setStyleSheet(QStringLiteral(
        "QLabel{background-image:url(:/image/main/kavro_pelorin.png);background-repeat:none;}"));
    m_titleLabel->setGeometry(QRect(QPoint(179, 34), pictureSize(QStringLiteral(":/image/main/kavro_pelorin.png"))));
    m_titleLabel->setAlignment(Qt::AlignLeft);

    m_btnClose = new QPushButton(this);
    m_btnClose->setStyleSheet(windowButtonStyle(QStringLiteral(":/image/main/btnCloseNor23.png"),
                                                QStringLiteral(":/image/main/btnClosePre23.png")));
    m_btnClose->setGeometry(QRect(QPoint(810, 18), pictureSize(QStringLiteral(":/image/main/btnCloseNor23.png"))));
    windowButton(m_btnClose);
    connect(m_btnClose, &QPushButton::clicked, this, &PelorinDlg::onClickedBtnExit);

    m_btnMinimize = new QPushButton(this);
    m_btnMinimize->setStyleSheet(windowButtonStyle(QStringLiteral(":/image/main/btnMiniNor23.png"),
                                                   QStringLiteral(":/image/main/btnMiniPre23.png")));
    m_btnMinimize->setGeometry(QRect(QPoint(768, 17), pictureSize(QStringLiteral(":/image/main/btnMiniNor23.png"))));
    windowButton(m_btnMinimize);
    connect(m_btnMinimize, &QPushButton::clicked, this, &QWidget::showMinimized);

    m_btnRefresh = new QPushButton(this);
    m_btnRefresh->setStyleSheet(windowButtonStyle(QStringLiteral(":/image/main/btnFreshNor23.png"),
                                                  QStringLiteral(":/image/main/btnFreshPre23.png")));
    m_btnRefresh->setGeometry(QRect(QPoint(725, 17), pictureSize(QStringLiteral(":/image/main/btnFreshNor23.png"))));
    windowButton(m_btnRefresh);
    connect(m_btnRefresh, &QPushButton::clicked, this, &PelorinDlg::onClickedBtnRefresh);

    const QString textButtonStyle =
        QStringLiteral("QToolButton{background: transparent;border-style: flat;color: #30A7FF;}");
    // Font and text are set before adjustSize(), since the size is taken from both.
    const auto textButton = [this, &textButtonStyle](const QString &text, int x, int y) {
        QToolButton *button = new QToolButton(this);
        button->setStyleSheet(textButtonStyle);
        FontHelper::instance()->setFont(button, 17, 50);
        button->setText(text);
        button->adjustSize();
        button->move(x, y);
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::PointingHandCursor);
        button->installEventFilter(this);
        return button;
    };

    m_btnAbout = new QPushButton(this);
    m_btnAbout->setStyleSheet(QStringLiteral("QPushButton{border-image:url(:/image/main/btn_about_nor.png);}"));
    m_btnAbout->setGeometry(QRect(QPoint(677, 60), pictureSize(QStringLiteral(":/image/main/btn_about_nor.png"))));
    windowButton(m_btnAbout);
    connect(m_btnAbout, &QPushButton::clicked, this, &PelorinDlg::onClickedBtnAbout);
    m_tbtnAbout = textButton(langText(language, QStringLiteral("关于"), QStringLiteral("About")), 695, 55);
    connect(m_tbtnAbout, &QToolButton::clicked, this, &PelorinDlg::onClickedBtnAbout);

    m_btnHelp = new QPushButton(this);
    m_btnHelp->setStyleSheet(QStringLiteral("QPushButton{border-image:url(:/image/main/btn_help_nor.png);}"));
    m_btnHelp->setGeometry(QRect(QPoint(755, 60), pictureSize(QStringLiteral(":/image/main/btn_help_nor.png"))));
    windowButton(m_btnHelp);
    connect(m_btnHelp, &QPushButton::clicked, this, &PelorinDlg::onClickedBtnHelp);
    m_tbtnHelp = textButton(langText(language, QStringLiteral("帮助"), QStringLiteral("Help")), 774, 55);
    connect(m_tbtnHelp, &QToolButton::clicked, this, &PelorinDlg::onClickedBtnHelp);

    m_pageStack = new QStackedWidget(this);
    m_pageStack->setStyleSheet(QStringLiteral(
        "QWidget{color:white;border-top-left-radius:0px; border-top-right-radius:0px; "
        "border-bottom-right-radius:0px; border-bottom-left-radius:0px;}"));
    // The stack fills what is left beside the left column and below a 94 px strip. A 600 px high
    // window leaves 600 - 94 = 506 px for it.
    const int pageWidth = width() - m_leftWidget->width();
    const int pageHeight = height() - 94;
    m_pageStack->setGeometry(m_leftWidget->width(), 94, pageWidth, pageHeight);
    m_pageStack->setMinimumSize(pageWidth, pageHeight);
    m_pageStack->setMaximumHeight(pageHeight);

    m_driveWidget = new DriveWidget(this, m_ataSmart, pageWidth, pageHeight);
    m_migrationWidget = new MigrationWidget(this, m_ataSmart, pageWidth, pageHeight);
    m_updateWidget = new UpdateWidget(this, m_ataSmart, pageWidth, pageHeight);
    m_eraseWidget = new EraseWidget(this, m_ataSmart, pageWidth, pageHeight);
    m_settingsWidget = new SettingsWidget(this, m_ataSmart, pageWidth, pageHeight);
    // showPage() selects by index, so the pages have to be added in the order of kPages.
    m_pageStack->addWidget(m_driveWidget);
    m_pageStack->addWidget(m_migrationWidget);
    m_pageStack->addWidget(m_updateWidget);
    m_pageStack->addWidget(m_eraseWidget);
    m_pageStack->addWidget(m_settingsWidget);
    m_pageStack->setCurrentWidget(m_driveWidget);

    connect(m_pageButtons[0], &QPushButton::clicked, this, &PelorinDlg::onClickedtBtnDriver);
    connect(m_pageButtons[1], &QPushButton::clicked, this, &PelorinDlg::onClickedtBtnMigration);
    connect(m_pageButtons[2], &QPushButton::clicked, this, &PelorinDlg::onClickedtBtnUpdate);
    connect(m_pageButtons[3], &QPushButton::clicked, this, &PelorinDlg::onClickedtBtnErase);
    connect(m_pageButtons[4], &QPushButton::clicked, this, &PelorinDlg::onClickedBtnSetts);
    // A simulated click, made once the slots are connected, takes the normal path through
    // showPage(), so button picture and page agree from the start.
    m_pageButtons[0]->click();

    connect(m_settingsWidget, &SettingsWidget::sigChangedLanguage, m_driveWidget, &DriveWidget::onChangedLanguage);
    connect(m_settingsWidget, &SettingsWidget::sigChangedLanguage, m_migrationWidget,
            &MigrationWidget::onChangedLanguage);
    connect(m_settingsWidget, &SettingsWidget::sigChangedLanguage, m_updateWidget, &UpdateWidget::onChangedLanguage);
    connect(m_settingsWidget, &SettingsWidget::sigChangedLanguage, m_eraseWidget, &EraseWidget::onChangedLanguage);
    connect(m_settingsWidget, &SettingsWidget::sigChangedLanguage, this, &PelorinDlg::onChangedLanguage);
    connect(m_migrationWidget, &MigrationWidget::setEnableRefresh, this, &PelorinDlg::onEnableRefresh);

    // The thread is only created here; the first refresh starts it.
    m_scanThread = new QThread(this);
}

// The style holds one picture and no state rules, so selection shows only through the picture and
// place given here. The button is resized each time because the selected and normal pictures can
// differ in size.
void PelorinDlg::setPageButtonImage(QPushButton *button, const QString &picture, int x, int y)
{
    button->setStyleSheet(QStringLiteral("QPushButton{border-image: url(%1); border-radius:0px;}").arg(picture));
    button->resize(QPixmap(picture).size());
    button->move(x, y);
}

// Sets all five buttons again instead of tracking the previous one. For page 1 the selected button
// goes to x -2 and y 195 - 19 = 176, and the others return to x 0 and their own y.
void PelorinDlg::applyPageSet(int page, int lang)
{
    setPageButtonImage(m_pageButtons[page], pageButtonPicture(page, true, lang), -2, kPages[page].y - 19);
    for (int other = 0; other < 5; ++other) {
        if (other != page)
            setPageButtonImage(m_pageButtons[other], pageButtonPicture(other, false, lang), 0, kPages[other].y);
    }
}

void PelorinDlg::showPage(int page, const char *slotName)
{
    devTrace(QString::fromLatin1(slotName),
             QStringLiteral("You click on the %1").arg(QLatin1String(kPages[page].traceWord)));
    // Other language numbers have no pictures, so the buttons are left alone, while the page is
    // switched in any case.
    if (language == 1 || language == 0)
        applyPageSet(page, language);
    m_pageStack->setCurrentIndex(page);
}

void PelorinDlg::onClickedtBtnDriver() { showPage(0, "onClickedtBtnDriver"); }
void PelorinDlg::onClickedtBtnMigration() { showPage(1, "onClickedtBtnMigration"); }
void PelorinDlg::onClickedtBtnUpdate() { showPage(2, "onClickedtBtnUpdate"); }
void PelorinDlg::onClickedtBtnErase() { showPage(3, "onClickedtBtnErase"); }
void PelorinDlg::onClickedBtnSetts() { showPage(4, "onClickedBtnSetts"); }

// This slot takes no argument and reads the language itself, so the new value must be stored
// before sigChangedLanguage goes out. The current page number is needed to draw the right button
// as selected; it is -1 for an empty stack, which has no row in kPages.
void PelorinDlg::onChangedLanguage()
{
    const int page = m_pageStack->currentIndex();
    language = readLanguage();
    m_tbtnAbout->setText(langText(language, QStringLiteral("关于"), QStringLiteral("About")));
    m_tbtnHelp->setText(langText(language, QStringLiteral("帮助"), QStringLiteral("Help")));
    m_tbtnAbout->adjustSize();
    m_tbtnHelp->adjustSize();
    if ((language == 1 || language == 0) && page >= 0 && page < 5)
        applyPageSet(page, language);
}

void PelorinDlg::onClickedBtnAbout()
{
    AboutDialog *dialog = new AboutDialog(this);
    dialog->exec();
}

// Opens the guide for the current language from the temporary folder, where the PDF has to lie
// already; for language 0 that is "Kavro Pelorin UserGuide_A1.pdf".
void PelorinDlg::onClickedBtnHelp()
{
    QString guide;
    if (language == 1)
        guide = QStringLiteral("卡沃Pelorin 用户手册 A1");
    else if (language == 0)
        guide = QStringLiteral("Kavro Pelorin UserGuide_A1");
    else
        return;
    // Both parts are filled in by one arg() call, so a percent sign and digit in the folder name
    // are not taken for a placeholder.
    const QString path = QStringLiteral("%1/%2.pdf").arg(QDir::tempPath(), guide);
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void PelorinDlg::onClickedBtnIcon()
{
    if (language == 1)
        QDesktopServices::openUrl(QUrl(makerlinks::chineseSite(), QUrl::TolerantMode));
    else if (language == 0)
        QDesktopServices::openUrl(QUrl(makerlinks::englishSite(), QUrl::TolerantMode));
}

// Tells the migration page to cancel and then closes. close() leads to closeEvent(), which calls
// this method again; the nested close() returns at once because Qt already marks the window as
// closing.
void PelorinDlg::onClickedBtnExit()
{
    // The button path runs through here twice; Qt::UniqueConnection keeps the second pass from
    // adding another connection, which would call the slot twice per signal.
    connect(this, &PelorinDlg::cancelDataMigWork, m_migrationWidget,
            &MigrationWidget::onClickedBtnCancelProgressBar, Qt::UniqueConnection);
    emit cancelDataMigWork(true);
    close();
}

// A close from the system, such as Alt+F4, does not pass through the button, so the cancel request
// is sent from here as well.
void PelorinDlg::closeEvent(QCloseEvent *event)
{
    onClickedBtnExit();
    if (m_deviceNotify)
        UnregisterDeviceNotification(m_deviceNotify);
    QDialog::closeEvent(event);
}

void PelorinDlg::keyPressEvent(QKeyEvent *event)
{
    // QDialog answers a plain Esc with reject(), which would dismiss the main window, so the key
    // is taken here. Esc with a modifier still goes to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    ParentDialog::keyPressEvent(event);
}

// Both flags have to be clear. If a scan ends while a migration is running, the button stays off
// until onEnableRefresh(false) arrives.
void PelorinDlg::updateRefreshButton()
{
    m_btnRefresh->setEnabled(!m_scanRunning && !m_migrationRunning);
}

// True switches the button off: the flag is stored as a running migration, the reverse of what the
// slot's name suggests.
void PelorinDlg::onEnableRefresh(bool flag)
{
    m_migrationRunning = flag;
    updateRefreshButton();
}

// Runs after the scan thread has finished, when the worker goes through deleteLater(). Clearing
// the pointer makes the next refresh build a new one.
void PelorinDlg::setWorkerNull()
{
    m_worker = nullptr;
    m_scanRunning = false;
    updateRefreshButton();
}

void PelorinDlg::onClickedBtnRefresh()
{
    // The button goes off before the work is handed over, so a second click cannot queue another
    // scan.
    m_scanRunning = true;
    updateRefreshButton();
    writeLog(QStringLiteral("start update disk work..."));
    // Worker and connections are made once and used again for later refreshes; connecting on every
    // click would run each slot several times per signal.
    if (!m_worker) {
        m_worker = new UpdateWorker;
        m_worker->moveToThread(m_scanThread);
        connect(m_scanThread, &QThread::finished, m_worker, &QObject::deleteLater);
        connect(m_scanThread, &QThread::finished, this, &PelorinDlg::setWorkerNull);
        connect(m_worker, &UpdateWorker::sigScanDrive, this, &PelorinDlg::onScanDriveInfo);
        connect(m_worker, &UpdateWorker::updateCode, this, &PelorinDlg::onUpdateCode);
        connect(m_worker, &UpdateWorker::sigShowDrive, this, &PelorinDlg::onScanFinished);
        connect(this, &PelorinDlg::updateWork, m_worker, &UpdateWorker::startUpdateWork);
        m_scanThread->start(QThread::InheritPriority);
    }
    // The worker lives in another thread, so this call is queued and returns at once; it waits
    // there if the thread's event loop is not running yet.
    emit updateWork(m_driveWidget, m_migrationWidget, m_updateWidget, m_eraseWidget, m_settingsWidget);
}

// The dialog of the previous scan is kept until here; on the first scan the pointer is null and
// the delete does nothing. exec() runs a nested event loop in which the worker's signals still
// arrive, and so onScanFinished() can close the dialog.
void PelorinDlg::onScanDriveInfo()
{
    delete m_scanDialog;
    m_scanDialog = new ScanDialog(nullptr);
    m_scanDialog->setModal(true);
    m_scanDialog->exec();
}

// Code 0 leaves the lists as they are; another code makes the four drive pages list their drives
// again. The settings page is not asked.
void PelorinDlg::onUpdateCode(int code)
{
    if (code == 0)
        return;
    m_driveWidget->refreshDriveList();
    m_migrationWidget->refreshDriveList();
    m_updateWidget->refreshDriveList();
    m_eraseWidget->refreshDriveList();
}

void PelorinDlg::onScanFinished()
{
    m_scanRunning = false;
    updateRefreshButton();
    writeLog(QStringLiteral("end update disk work...\n"));
    // close() makes the waiting exec() in onScanDriveInfo() return; the object itself stays until
    // the next scan or the destructor.
    if (m_scanDialog)
        m_scanDialog->close();
}
