#include "settings/settingsexport.h"
#include "settings/settingswidget.h"
#include "settings/textreport.h"

#include "app/log.h"
#include "app/messagedialog.h"
#include "app/settings.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMutexLocker>
#include <QPalette>

namespace {
bool g_useTestPath = false;
QString g_testPath;

const QString kTraceTag = QStringLiteral("onClickedBtnExport");

// The system forbids a double quote in a file name, but the toolkit's own
// dialog reads a name holding one as a list of quoted names and picks
// another file from it (a"b.txt becomes b.txt). Such a name ends the dialog
// at once, with nothing chosen in its place.
class SaveDialog : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;
    // The name as typed when it held a quote, else empty.
    QString quotedName() const { return m_quoted; }

    void accept() override
    {
        const QLineEdit *name = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (name && name->text().contains(QLatin1Char('"'))) {
            m_quoted = name->text();
            QDialog::done(QDialog::Accepted);
            return;
        }
        QFileDialog::accept();
    }

private:
    QString m_quoted;
};
} // namespace

void settingsexport::setSavePathForTests(const QString &path)
{
    g_useTestPath = true;
    g_testPath = path;
}

void settingsexport::clearSavePathForTests()
{
    g_useTestPath = false;
    g_testPath.clear();
}

void SettingsWidget::UpdateDriveInfo(const CAtaSmart &ata)
{
    QVector<DriveSmartInfo> drives = ata.vars;
    QString controllerMap = ata.ControllerMap;
    QMutexLocker lock(&m_ataMutex);
    m_ataSmart.vars.swap(drives);
    m_ataSmart.ControllerMap.swap(controllerMap);
}

void SettingsWidget::onClickedBtnExport()
{
    textreport::Input input;
    // The rows as the page shows them, the processor name shortened or not.
    input.processor = m_cpuValue ? m_cpuValue->text() : QString();
    input.memory = m_ramValue ? m_ramValue->text() : QString();
    input.mainBoard = m_boardValue ? m_boardValue->text() : QString();
    input.bios = m_biosValue ? m_biosValue->text() : QString();

    m_englishNames = readLanguage() == 0;

    QString path;
    if (g_useTestPath) {
        path = g_testPath;
    } else {
        SaveDialog dialog(this, langText(language, QStringLiteral("另存为"), QStringLiteral("Save as")),
                           QStringLiteral("./%1.txt").arg(QCoreApplication::applicationName()),
                           QStringLiteral("All Files (*.txt)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // The main window's skin is a QDialog rule (its background picture,
        // white text) that would reach the toolkit's own file dialog where
        // the system has none of its own, and the questions that dialog asks
        // itself (replace an existing file?); these keep the usual look.
        const QPalette standard = QApplication::palette();
        dialog.setStyleSheet(QStringLiteral("QFileDialog, QFileDialog QDialog{border-image:none;border-radius:0px;"
                                            "background-color:%2;}"
                                            "QFileDialog, QFileDialog *{color:%1;}")
                                 .arg(standard.color(QPalette::WindowText).name(),
                                      standard.color(QPalette::Window).name()));
        if (dialog.exec() == QDialog::Accepted)
            path = dialog.quotedName().isEmpty() ? dialog.selectedFiles().value(0) : dialog.quotedName();
    }
    devTrace(kTraceTag, QStringLiteral("Export Xls Path=%1").arg(path));
    if (path.isEmpty())
        return;

    {
        QMutexLocker lock(&m_ataMutex);
        // The page's engine keeps the map without LF, as the report prints it.
        m_ataSmart.ControllerMap.remove(QLatin1Char('\n'));
        input.drives = m_ataSmart.vars;
        input.controllerMap = m_ataSmart.ControllerMap;
    }
    input.os = m_osName;
    input.time = QDateTime::currentDateTime();
    input.asciiView = m_asciiView;
    input.englishNames = m_englishNames;

    QString error;
    const bool quoted = path.contains(QLatin1Char('"'));
    const textreport::SaveResult result = quoted ? textreport::SaveResult::NotOpened
                                                 : textreport::save(path, textreport::build(input), &error);
    if (quoted)
        error = QStringLiteral("a file name holds no double quote");
    const bool saved = result == textreport::SaveResult::Saved;
    if (saved)
        devTrace(kTraceTag, QStringLiteral("Export Xls File Save Success, Path = %1!").arg(path));
    else if (result == textreport::SaveResult::NotOpened)
        devTrace(kTraceTag, QStringLiteral("Export text File Open Failed! %1").arg(error));
    else
        devTrace(kTraceTag, QStringLiteral("Export text File Write Failed! %1").arg(error));

    const QString title = langText(language, QStringLiteral("保存"), QStringLiteral("Save"));
    const QString text = saved ? langText(language, QStringLiteral("日志保存成功！"),
                                          QStringLiteral("The log is saved successfully!"))
                               : langText(language, QStringLiteral("日志保存失败！"),
                                          QStringLiteral("The log is saved failure!"));
    MessageDialog message(this, title, text, saved ? MSG_SAVE_OK : MSG_SAVE_FAILED);
    message.exec();
}
