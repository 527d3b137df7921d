// The main window's start-up work before its first scan: the two
// attribute-name tables, then the settings the scan and the engine take.
#include "mainwindow/pelorindlg.h"

#include "app/log.h"
#include "app/settings.h"
#include "mainwindow/drivesettings.h"
#include "texttables/attributenametable.h"

#include <QDir>

namespace {
// One pass over the table rows into one file, names of one language.
void writeAttributeNames(const QString &filePath, bool english)
{
    int count = 0;
    const AttributeNameRow *rows = attributeNameRows(&count);
    for (int i = 0; i < count; ++i) {
        const AttributeNameRow &row = rows[i];
        // A table that cannot be written leaves the dialog with its fallback
        // text; start-up goes on regardless.
        writeIniString(QString::fromUtf8(row.section), QString::fromUtf8(row.key),
                       QString::fromUtf8(english ? row.english : row.chinese), filePath);
    }
}
} // namespace

void PelorinDlg::InitINI()
{
    writeLog(QStringLiteral("PelorinDlg::S.M.A.R.T INI - START"));
    m_langINI = QDir::tempPath() + QStringLiteral("/English.ini");
    m_langCnINI = QDir::tempPath() + QStringLiteral("/Simplified Chinese.ini");
    devTrace(QStringLiteral("InitINI"), QStringLiteral("m_langINI=%1").arg(m_langINI));
    devTrace(QStringLiteral("InitINI"), QStringLiteral("m_langCnINI=%1").arg(m_langCnINI));

    // Both tables are rewritten at every start, without truncating first: a
    // key someone added stays, a listed key gets its listed name back.
    writeIniString(QStringLiteral("Language"), QStringLiteral("LANGUAGE"), QStringLiteral("English"),
                   m_langINI);
    writeIniString(QStringLiteral("Language"), QStringLiteral("LANGUAGE"),
                   QStringLiteral("Simplified Chinese"), m_langCnINI);
    writeAttributeNames(m_langINI, true);
    writeAttributeNames(m_langCnINI, false);
    writeLog(QStringLiteral("PelorinDlg::S.M.A.R.T INI - END\n"));
    LoadGeneralSettings();
}

// The second half of InitINI: what the first scan and the engine take from
// the settings file.
void PelorinDlg::LoadGeneralSettings()
{
    writeLog(QStringLiteral("PelorinDlg::PelorinDlg - START"));
    m_productINI = settingsFilePath();
    devTrace(QStringLiteral("InitINI"), QStringLiteral("PRODUCT_INI=%1").arg(settingsFilePath()));

    const QString setting = QStringLiteral("Setting");
    const QString workaround = QStringLiteral("Workaround");

    // Written back so that the key is there for whoever wants to switch it.
    const unsigned int debugMode = readIniInt(setting, QStringLiteral("DebugMode"), 0, m_productINI);
    writeIniString(setting, QStringLiteral("DebugMode"), QString::number(debugMode, 10), m_productINI);

    m_advancedDiskSearch = int(readIniInt(setting, QStringLiteral("AdvancedDiskSearch"), 0, m_productINI));
    m_workaroundHD204UI = int(readIniInt(workaround, QStringLiteral("HD204UI"), 0, m_productINI));
    m_workaroundAdataSsd = int(readIniInt(workaround, QStringLiteral("AdataSsd"), 1, m_productINI));
    m_ataPassThroughSmart = int(readIniInt(setting, QStringLiteral("AtaPassThroughSmart"), 1, m_productINI));
    m_hideNoSmartDisk = int(readIniInt(setting, QStringLiteral("HideNoSmartDisk"), 0, m_productINI));

    // A pass-through command that once failed on this machine turns the path
    // off for good: the setting is stored, so removing the workaround key
    // alone does not bring it back.
    if (readIniInt(workaround, QStringLiteral("ExecFailed"), 0, m_productINI) != 0) {
        m_ataPassThroughSmart = 0;
        writeIniString(setting, QStringLiteral("AtaPassThroughSmart"), QStringLiteral("0"), m_productINI);
    }
    loadEngineOptions(m_ataSmart, m_productINI);
    writeLog(QStringLiteral("PelorinDlg::PelorinDlg - END"));
}
