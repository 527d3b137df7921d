/*
 * Builds the settings page and reacts to its controls: a panel with five system rows above three
 * boxes for TRIM, language and log export. The constructor loads stored settings, then InitUI
 * creates the widgets and fills the rows, running commands and a WMI query on the spot, so
 * building the page waits for them. The member language steers the texts; a change is stored
 * first, then announced, then read back and applied. The TRIM switch likewise follows what the
 * system reports after a click. The export slot reuses the shown row texts and m_osName.
 */
#include "settings/settingswidget.h"

#include "app/fonthelper.h"
#include "app/log.h"
#include "app/settings.h"
#include "pages/drive/driveinfowidget.h"
#include "platform/sysinfo.h"
#include "platform/wmi.h"
#include "platform/wstr.h"
#include "settings/osname.h"
#include "settings/syscommand.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QtDebug>

namespace {

const char *const kTitleStyle = "QLabel{color: #003CA6;}";
const char *const kValueStyle = "QLabel{color: #5873ba;}";

const char *const kSwitchStyle =
    "QCheckBox{border-radius: 10px}"
    "QCheckBox::indicator {width: 46px; height: 24px;}"
    "QCheckBox::indicator:unchecked{background:url(:/image/settings/switchFalseSmall.png)}"
    "QCheckBox::indicator:checked{background:url(:/image/settings/switchTrueSmall.png)}";

const char *const kComboStyle =
    "QComboBox{border-image:url(:/image/settings/bgk_combobox.png); color:#003CA6;padding-left:20px;padding-bottom:2px;}"
    "QComboBox QAbstractItemView{background-color:#FAFAFA; border:2px solid #003CA6; border-radius:5px; color:#003CA6; height:25px;outline: 0px;}"
    "QComboBox QAbstractItemView::item{background-color:#FAFAFA; color:#003CA6; height:25px;border:2px solid #003CA6;padding-left:23px; text-align:center;}"
    "QComboBox QAbstractItemView::item:hover{background:#003CA6; color:white; height:25px;border:2px solid #003CA6; text-align:center;}"
    "QComboBox QAbstractItemView::item:selected{background-color:#003CA6; color:white; height:25px;border:2px solid #003CA6; text-align:center;}"
    "QComboBox::drop-down {border: none;}"
    "QComboBox::down-arrow {image:url(:/image/main/downArrowNor.png);padding: 0 14 0 0;}";

const char *const kExportStyle =
    "QPushButton{border-image:url(:/image/settings/btn_export_nor.png);background-repeat:no-repeat;border:none;border-radius:0px;color: #FFFFFF;}"
    "QPushButton:hover{border-image:url(:/image/settings/btn_export_hor.png);color: #FFFFFF;}"
    "QPushButton:pressed{border-image:url(:/image/settings/btn_export_pre.png);color: #FFFFFF;}";

// Top edges of the rows, 28 pixels apart. The index is the row number shared with InitUI and
// setRowName, so a new row needs an entry in each of them.
const int kRowY[5] = {67, 95, 123, 151, 179};

// The language's text of a pair; nothing for any other language value, so
// the caller leaves the widget's text alone.
bool pickText(int language, const char *chinese, const char *english, QString *text)
{
    // 0 is English and 1 is Chinese, the same order as the entries of the language box.
    if (language != 0 && language != 1)
        return false;
    *text = QString::fromUtf8(language == 1 ? chinese : english);
    return true;
}

// Sets just the text; the label keeps its old size until adjustSize is called.
void setLangText(QLabel *label, int language, const char *chinese, const char *english)
{
    QString text;
    if (pickText(language, chinese, english, &text))
        label->setText(text);
}

// The setting is a negation: 0 lets Windows send TRIM commands to the drive, 1 holds them back.
const char *const kTrimQuery = "fsutil behavior query disabledeletenotify";
const QString kDeleteNotifyMarker = QStringLiteral("DisableDeleteNotify = ");

// The value after the first "DisableDeleteNotify = " of fsutil's answer
// (the newer two-line answer names NTFS first), -1 without a digit there.
int deleteNotifyValue(const QString &output)
{
    const int at = output.indexOf(kDeleteNotifyMarker);
    if (at < 0)
        return -1;
    // Looks at the one character behind the marker: DisableDeleteNotify = 1 gives 1. The length
    // test comes first, so an answer that ends with the marker is not read past its end.
    const int pos = at + kDeleteNotifyMarker.size();
    if (pos >= output.size() || output.at(pos) < QLatin1Char('0') || output.at(pos) > QLatin1Char('9'))
        return -1;
    return output.at(pos).unicode() - '0';
}

// Shows the memory Windows can use, which may be less than what is installed, in units of 2^30
// bytes: 17100000000 bytes give 15.93 GB.
QString memoryText()
{
    MEMORYSTATUSEX status = {};
    // The call fails unless the structure states its own size.
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status))
        return QString();
    return QStringLiteral("%1 GB").arg(double(status.ullTotalPhys) / double(1ull << 30), 0, 'f', 2);
}

} // namespace

// The size is taken from the background picture at once, because InitUI places each box by the
// widths of those already made.
SetsSubWidget::SetsSubWidget(QWidget *parent) : QWidget(parent)
{
    resize(QPixmap(QStringLiteral(":/image/drive/bgk_subwidget.png")).size());
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
}

void SetsSubWidget::paintEvent(QPaintEvent *event)
{
    {
        // The inner block ends this painter before the base class's handler runs, as two painters
        // must not be active on one widget.
        QPainter painter(this);
        painter.setOpacity(0.8);
        painter.drawPixmap(QRect(0, 0, width(), height()),
                           QPixmap(QStringLiteral(":/image/drive/bgk_subwidget.png")));
    }
    QWidget::paintEvent(event);
}

SettingsWidget::SettingsWidget(QWidget *parent, const CAtaSmart &ata, int width, int height)
    : QWidget(parent), m_ataSmart(ata), m_width(width), m_height(height)
{
    // The path must be known before AsciiView is read from it, and InitUI comes last because it
    // uses the stored width and height.
    m_productINI = settingsFilePath();
    m_asciiView = int(readIniInt(QStringLiteral("Setting"), QStringLiteral("AsciiView"), 0, m_productINI));
    InitUI();
}

SettingsWidget::~SettingsWidget()
{
    qWarning("~SettingsWidget");
    writeLog(QStringLiteral("~SettingsWidget"));
    const auto drop = [](auto *&widget) {
        delete widget;
        widget = nullptr;
    };
    // Labels and controls go before the panels that are their parents. A deleted child leaves its
    // parent's list, while a parent deletes the children it still has; the other order would
    // delete them twice.
    drop(m_iconLabel);
    drop(m_titleLabel);
    drop(m_osLabel);
    drop(m_osValue);
    drop(m_cpuLabel);
    drop(m_cpuValue);
    drop(m_ramLabel);
    drop(m_ramValue);
    drop(m_boardLabel);
    drop(m_boardValue);
    drop(m_biosLabel);
    drop(m_biosValue);
    drop(m_trimLabel);
    drop(m_trimSwitch);
    drop(m_langLabel);
    drop(m_langCombo);
    drop(m_logLabel);
    drop(m_exportButton);
    drop(m_trimPanel);
    drop(m_infoPanel);
    drop(m_logPanel);
    drop(m_langPanel);
}

// The info panel is made first because the three boxes take their vertical place from its height.
// The boxes follow from left to right, since each horizontal place adds up the widths before it.
void SettingsWidget::InitUI()
{
    resize(m_width, m_height);
    // Read before the first text is set, since the text helpers choose by this member.
    language = readLanguage();
    FontHelper *fonts = FontHelper::instance();

    m_infoPanel = new DriveInfoWidget(this);
    m_infoPanel->move(16, 36);

    m_iconLabel = new QLabel(m_infoPanel);
    m_iconLabel->setStyleSheet(QStringLiteral("QLabel{border-image:url(:/image/settings/computer.png);}"));
    m_iconLabel->resize(23, 34);
    m_iconLabel->move(45, 14);

    m_titleLabel = new QLabel(m_infoPanel);
    m_titleLabel->setStyleSheet(QLatin1String(kTitleStyle));
    fonts->setFont(m_titleLabel, 20, 75);
    setLangText(m_titleLabel, language, "系统信息", "System Infomation");
    m_titleLabel->setAlignment(Qt::AlignLeft);
    m_titleLabel->adjustSize();
    m_titleLabel->move(78, 18);

    // Pointers to the members let the loop fill them by row number. Their order must match the
    // labels and texts in setRowName and the cases of the switch below.
    QLabel **names[5] = {&m_osLabel, &m_cpuLabel, &m_ramLabel, &m_boardLabel, &m_biosLabel};
    QLabel **values[5] = {&m_osValue, &m_cpuValue, &m_ramValue, &m_boardValue, &m_biosValue};
    for (int row = 0; row < 5; ++row) {
        QLabel *name = new QLabel(m_infoPanel);
        *names[row] = name;
        name->setStyleSheet(QLatin1String(kTitleStyle));
        fonts->setFont(name, 17, 50);
        // setRowName finds the label through its member, so the pointer has to be stored before
        // this call.
        setRowName(row);
        name->setAlignment(Qt::AlignLeft);
        name->adjustSize();
        name->move(75, kRowY[row]);

        QLabel *value = new QLabel(m_infoPanel);
        *values[row] = value;
        value->setStyleSheet(QLatin1String(kValueStyle));
        fonts->setFont(value, 17, 50);
        switch (row) {
        case 0:
            // Kept in a member besides the label, because the export takes the system name from
            // there.
            GetOsName(&m_osName);
            value->setText(m_osName);
            break;
        case 1: {
            const QString cpu = sim::nativeSettingsValue(
                                    QStringLiteral("HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0"),
                                    QStringLiteral("ProcessorNameString"))
                                    .toString();
            // Measured with the font set above. The value column begins at 270, so a limit of the
            // panel width minus 286 ends the text 16 pixels before the right edge: a panel of 800
            // leaves 514 for the name.
            const QString shown =
                QFontMetrics(value->font()).elidedText(cpu, Qt::ElideRight, m_infoPanel->width() - 286);
            value->setText(shown);
            value->setToolTip(shown);
            break;
        }
        case 2:
            value->setText(memoryText());
            break;
        case 3:
            value->setText(runCommandOutput(QStringLiteral("wmic csproduct get name")));
            break;
        case 4:
            value->setText(getBiosInfo());
            break;
        }
        value->setAlignment(Qt::AlignCenter);
        value->adjustSize();
        value->move(270, kRowY[row]);
    }

    // TRIM box
    m_trimPanel = new SetsSubWidget(this);
    m_trimPanel->move(19, m_infoPanel->height() + 33);
    m_trimLabel = new QLabel(m_trimPanel);
    m_trimLabel->setStyleSheet(QLatin1String(kTitleStyle));
    fonts->setFont(m_trimLabel, 20, 50);
    m_trimLabel->setText(QStringLiteral("TRIM"));
    m_trimLabel->adjustSize();
    m_trimLabel->move(88, 55);
    m_trimSwitch = new QCheckBox(m_trimPanel);
    m_trimSwitch->setFocusPolicy(Qt::NoFocus);
    m_trimSwitch->setStyleSheet(QLatin1String(kSwitchStyle));
    setSwitchTip();
    m_trimSwitch->move(94, 100);
    // No answer counts as TRIM on, as the system's default is.
    m_trimSwitch->setChecked(RunningTheTrimCmd(QStringLiteral("cmd"), {QStringLiteral("/c"), QLatin1String(kTrimQuery)})
                             <= 0);
    // clicked is emitted for the user's clicks and not for setChecked, so neither the start value
    // above nor the correction inside the slot calls the slot.
    connect(m_trimSwitch, &QCheckBox::clicked, this, &SettingsWidget::onClickedBtnSwitch);

    // language box
    m_langPanel = new SetsSubWidget(this);
    m_langPanel->move(m_trimPanel->width() + 25, m_infoPanel->height() + 33);
    m_langLabel = new QLabel(m_langPanel);
    m_langLabel->setStyleSheet(QLatin1String(kTitleStyle));
    fonts->setFont(m_langLabel, 20, 50);
    setLangText(m_langLabel, language, "语言", "Language");
    m_langLabel->adjustSize();
    // Centred by the adjusted width, then shifted by 5: a panel of 200 and a label of 60 give 75.
    m_langLabel->move((m_langPanel->width() - m_langLabel->width()) / 2 + 5, 55);
    m_langCombo = new QComboBox(m_langPanel);
    m_langCombo->setStyleSheet(QLatin1String(kComboStyle));
    fonts->setFont(m_langCombo, 15, 50);
    // An explicit list view lets the item rules of kComboStyle apply; the default popup can ignore
    // them.
    m_langCombo->setView(new QListView(m_langCombo));
    // The index of an entry is its language code, which the start value below and the slot rely
    // on. Reordering the entries would swap the languages.
    m_langCombo->addItem(QStringLiteral("English"));
    m_langCombo->addItem(QStringLiteral("简体中文"));
    if (parentWidget())
        m_langCombo->installEventFilter(parentWidget());
    const QSize comboSize = QPixmap(QStringLiteral(":/image/settings/bgk_combobox.png")).size();
    m_langCombo->resize(comboSize);
    // The division is between whole numbers and the sum is cut again: a panel of 200 and a picture
    // of 141 give 29, then 39.8, then 39.
    m_langCombo->move(int((m_langPanel->width() - comboSize.width()) / 2 + 10.8), 100);
    // Set before the connect below, because currentIndexChanged is also emitted for changes made
    // by code. Any other language value leaves the first entry chosen.
    if (language == 0 || language == 1)
        m_langCombo->setCurrentIndex(language);
    connect(m_langCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SettingsWidget::onClickedCbbCurrentIndexChanged);

    // system-log box
    m_logPanel = new SetsSubWidget(this);
    m_logPanel->move(m_trimPanel->width() + m_langPanel->width() + 30, m_infoPanel->height() + 33);
    m_logLabel = new QLabel(m_logPanel);
    m_logLabel->setStyleSheet(QLatin1String(kTitleStyle));
    fonts->setFont(m_logLabel, 18, 50);
    // Placed from the label's first width, before it has its text.
    if (language == 1)
        m_logLabel->move((m_logPanel->width() - m_logLabel->width()) / 2 + 18, 55);
    else if (language == 0)
        m_logLabel->move((m_logPanel->width() - m_logLabel->width()) / 2 + 5, 55);
    setLangText(m_logLabel, language, "系统日志", "System Log");
    m_logLabel->adjustSize();
    m_exportButton = new QPushButton(m_logPanel);
    m_exportButton->setStyleSheet(QLatin1String(kExportStyle));
    fonts->setFont(m_exportButton, 17, 50);
    setExportText();
    m_exportButton->setAutoDefault(true);
    m_exportButton->setFlat(true);
    m_exportButton->setFocusPolicy(Qt::NoFocus);
    m_exportButton->resize(QPixmap(QStringLiteral(":/image/settings/btn_export_nor.png")).size());
    m_exportButton->move(56, 100);
    connect(m_exportButton, &QPushButton::clicked, this, &SettingsWidget::onClickedBtnExport);

    writeLog(QStringLiteral("SettingsWidget::InitUI OK"));
}

// Called while InitUI is still building, so it may touch only the label of the given row; those of
// later rows are not made yet. The caller adjusts the size afterwards.
void SettingsWidget::setRowName(int row)
{
    static const char *const texts[5][2] = {
        {"操作系统：", "Operating System:"}, {"处理器：", "CPU:"},         {"内存：", "Usable RAM:"},
        {"主板型号：", "Base Board:"},        {"BIOS版本：", "BIOS Version:"},
    };
    QLabel *labels[5] = {m_osLabel, m_cpuLabel, m_ramLabel, m_boardLabel, m_biosLabel};
    setLangText(labels[row], language, texts[row][0], texts[row][1]);
}

void SettingsWidget::setSwitchTip()
{
    QString tip;
    if (pickText(language, "注意：如开启失败，请检查操作系统是否为Win7以上版本，所用SSD是否支持TRIM功能。",
                 "Note: If the SSD fails to be enabled, check whether the OPERATING system is Windows 7 or "
                 "later and whether the SSD supports the TRIM function.",
                 &tip))
        m_trimSwitch->setToolTip(tip);
}

// The button keeps the size of its picture, so unlike the labels it needs no resizing after a
// change of text.
void SettingsWidget::setExportText()
{
    QString text;
    if (pickText(language, "导出", "Export", &text))
        m_exportButton->setText(text);
}

QString SettingsWidget::runCommandOutput(const QString &commandLine)
{
    const syscommand::Result run = syscommand::runLine(commandLine, syscommand::commandLimit());
    // A command that did not end by itself, or ended in failure, gives the
    // empty row of a command that cannot run.
    if (!run.finished || run.exitCode != 0)
        return QString();
    return syscommand::answerOf(syscommand::decodeAnsi(run.output), commandLine);
}

// Starts COM, connects to WMI, runs the query and reads the objects. The result is empty when a
// step before the reading fails or an object does not come in time, the Version text when one is
// found, and UnKnown when the reading ends without one. With several objects the last text wins.
QString SettingsWidget::getBiosInfo()
{
    QString result = QStringLiteral("UnKnown");
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // A failed start must not be paired with CoUninitialize, so this returns at once. S_FALSE, for
    // COM already started on this thread, counts as success and does need the pairing that release
    // gives.
    if (FAILED(hr))
        return QString();
    hr = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                              RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    // Security can be set once per process. RPC_E_TOO_LATE means it is already settled, and the
    // query goes on with those settings.
    if (FAILED(hr) && hr != RPC_E_TOO_LATE) {
        CoUninitialize();
        return QString();
    }

    // Declared outside the try block and null at first, so release can tell on each path which of
    // them exist.
    IWbemLocator *locator = nullptr;
    IWbemServices *services = nullptr;
    IEnumWbemClassObject *objects = nullptr;
    // Interfaces are given back before CoUninitialize, after which they must not be used. From
    // here on each way out has to call this exactly once.
    const auto release = [&]() {
        if (objects)
            objects->Release();
        if (services)
            services->Release();
        if (locator)
            locator->Release();
        CoUninitialize();
    };
    // _bstr_t reports a failed allocation by throwing _com_error; catching it here lets release
    // still run.
    try {
        hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                              reinterpret_cast<LPVOID *>(&locator));
        if (SUCCEEDED(hr) && locator)
            hr = locator->ConnectServer(_bstr_t(u"root\\CIMV2"), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                        &services);
        // WMI works on the caller's behalf, so the proxy gets its impersonation level before the
        // first query goes through it.
        if (SUCCEEDED(hr) && services)
            hr = CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                                   RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
        if (FAILED(hr) || !locator || !services) {
            release();
            return QString();
        }
        // With these flags the call returns without waiting for the result, so the waiting falls
        // to Next, where it has a limit.
        hr = services->ExecQuery(_bstr_t(u"WQL"), _bstr_t(u"Select * FROM Win32_BIOS"),
                                 WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, &objects);
        if (FAILED(hr) || !objects) {
            release();
            return QString();
        }
        // Each object is waited for as long as a command may take; a WMI
        // service that does not answer in that time gives the failed row.
        for (;;) {
            IWbemClassObject *object = nullptr;
            ULONG returned = 0;
            hr = objects->Next(LONG(syscommand::commandLimit()), 1, &object, &returned);
            // Tested by itself because a time-out is a success code that FAILED does not catch. It
            // also drops a text read from an earlier object.
            if (hr == WBEM_S_TIMEDOUT) {
                result.clear();
                break;
            }
            // The end of the list is a success code too, and is recognised by no object being
            // returned.
            if (FAILED(hr) || returned == 0 || !object)
                break;
            VARIANT value;
            VariantInit(&value);
            // A property without a value arrives as VT_NULL, and bstrVal is a string only under
            // VT_BSTR. The text has to be taken before VariantClear frees it.
            if (SUCCEEDED(object->Get(u"Version", 0, &value, nullptr, nullptr)) && value.vt == VT_BSTR)
                result = wstr::toQString(value.bstrVal);
            VariantClear(&value);
            object->Release();
        }
    } catch (const _com_error &) {
        result.clear();
    }
    release();
    return result;
}

// Serves for both the query and the change. The result comes from the output alone, -1 when it
// holds no value; the exit code is not looked at.
int SettingsWidget::RunningTheTrimCmd(const QString &program, const QStringList &arguments)
{
    const syscommand::Result run = syscommand::run(program, arguments, syscommand::commandLimit());
    const QString output = syscommand::decodeAnsi(run.output);
    const int value = deleteNotifyValue(output);
    devTrace(QStringLiteral("RunningTheTrimCmd"), QStringLiteral("msg = %1, res = %2").arg(output).arg(value));
    return value;
}

void SettingsWidget::onClickedBtnSwitch()
{
    const bool checked = m_trimSwitch->isChecked();
    devTrace(QStringLiteral("onClickedBtnSwitch"), QStringLiteral("bChecked=%1").arg(checked ? 1 : 0));
    // On writes 0 and off writes 1, as the setting is a disable flag. The return value is not
    // used, because the query below decides.
    RunningTheTrimCmd(QStringLiteral("cmd"),
                      {QStringLiteral("/c"), checked ? QStringLiteral("fsutil behavior set disabledeletenotify 0")
                                                     : QStringLiteral("fsutil behavior set disabledeletenotify 1")});
    // The switch shows what the system has: only a setting read back keeps
    // the user's click.
    const int now = RunningTheTrimCmd(QStringLiteral("cmd"), {QStringLiteral("/c"), QLatin1String(kTrimQuery)});
    // An answer of -1 confirms neither state. After a click to on, a reading of 1 gives false and
    // the switch goes back to off; after a click to off, the same 1 confirms it.
    const bool confirmed = checked ? now == 0 : now > 0;
    m_trimSwitch->setChecked(confirmed ? checked : !checked);
}

void SettingsWidget::onClickedCbbCurrentIndexChanged(int index)
{
    if (index == language)
        return;
    // Stored before the signal below, so that a listener reading the setting finds the new value.
    const bool stored = setRegValue("LANG", index == 1 ? "1" : "0");
    devTrace(QStringLiteral("onClickedCbbCurrentIndexChanged"),
             QStringLiteral("You do a language switch with %1").arg(index));
    if (!stored) {
        // Every page keeps the old language: so does the chooser.
        const QSignalBlocker blocker(m_langCombo);
        // Signals are blocked because the change back would call this slot again. With a language
        // value other than 0 and 1, the test at the top would not stop that call, and it would try
        // to store a language the user did not choose.
        m_langCombo->setCurrentIndex(language == 1 ? 1 : 0);
        return;
    }
    emit sigChangedLanguage();
    // Read back instead of taken from index, so the page shows the language that is really stored.
    language = readLanguage();
    if (language == 0 || language == 1) {
        setLangText(m_titleLabel, language, "系统信息", "System Infomation");
        for (int row = 0; row < 5; ++row)
            setRowName(row);
        setSwitchTip();
        setLangText(m_langLabel, language, "语言", "Language");
        setLangText(m_logLabel, language, "系统日志", "System Log");
        setExportText();
        // The sizes are renewed before the moves below, which centre the two labels by their
        // widths.
        adjustLabels();
        m_logLabel->move((m_logPanel->width() - m_logLabel->width()) / 2 + (language == 1 ? 10 : 5), 55);
    }
    m_langLabel->move((m_langPanel->width() - m_langLabel->width()) / 2 + 5, 55);
}

// The value labels are left out because their texts do not change with the language.
void SettingsWidget::adjustLabels()
{
    m_titleLabel->adjustSize();
    m_osLabel->adjustSize();
    m_cpuLabel->adjustSize();
    m_ramLabel->adjustSize();
    m_boardLabel->adjustSize();
    m_biosLabel->adjustSize();
    m_trimSwitch->adjustSize();
    m_langLabel->adjustSize();
    m_logLabel->adjustSize();
}
