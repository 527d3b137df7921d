#include "app/startup.h"
#include "app/log.h"
#include "app/messagedialog.h"
#include "app/settings.h"
#include "platform/regularfile.h"
#include "platform/win32.h"
#include "platform/wstr.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

namespace {
bool g_chineseCodePage = false;

void copyResource(const QString &resource, const QString &target)
{
    // An existing copy is kept: the toolkit's copy never overwrites.
    QFile::copy(resource, target);
}
} // namespace

void initAppEnvironment()
{
    const UINT acp = GetACP();
    g_chineseCodePage = acp == 936 || acp == 950;

    const QString temp = QDir::tempPath();
    const QString settingsPath = settingsFilePath();
    // Only a missing settings file makes a first start. One that is there
    // but cannot be read (no permission, a folder in its place) would read
    // as defaults, and each start would reset the user's language.
    const QFileInfo settingsInfo(settingsPath);
    bool unreadable = false;
    if (settingsInfo.exists()) {
        QFile settingsFile(settingsPath);
        unreadable = !settingsInfo.isFile() || !settingsFile.open(QIODevice::ReadOnly);
        if (unreadable) {
            writeLog(QStringLiteral("The settings file %1 cannot be read (%2); the stored settings are left as they are")
                         .arg(settingsPath,
                              settingsInfo.isFile() ? settingsFile.errorString() : QStringLiteral("not a file")));
        }
    }
    const unsigned int runTimes = readIniInt(QStringLiteral("Setting"), QStringLiteral("RunTimes"), 0,
                                             settingsPath);
    devTrace(QStringLiteral("GetLocalHostACP"), QStringLiteral("App RunTimes %1").arg(runTimes));
    if (runTimes == 0 && !unreadable) {
        writeIniString(QStringLiteral("Setting"), QStringLiteral("RunTimes"), QStringLiteral("1"),
                       settingsPath);
        setRegValue("LANG", g_chineseCodePage ? "1" : "0");
        devTrace(QStringLiteral("GetLocalHostACP"),
                 QStringLiteral("Local Language Type=%1, Registry Lanuage Type = %2")
                     .arg(g_chineseCodePage ? 1 : 0)
                     .arg(readLanguage()));
    }

    const QString toolPath = temp + QStringLiteral("/quellan_nvme.exe");
    const QString imagePath = temp + QStringLiteral("/tarnwick.fw");
    // A link (or pipe, or device) planted at either path is removed, not
    // followed: its target's mode and bytes are nobody's business here.
    sim::removeUnlessRegularFile(toolPath);
    sim::removeUnlessRegularFile(imagePath);
    if (QFileInfo::exists(toolPath)) {
        SetFileAttributesW(wstr::of(toolPath), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(wstr::of(toolPath));
    }
    if (QFile::copy(QStringLiteral(":/fw/quellan_nvme.exe"), toolPath)) {
        // A copy out of the resources is read-only and not runnable; the
        // update tool has to be started from here.
        QFile::setPermissions(toolPath, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadUser
                                            | QFile::ExeUser);
    }
    copyResource(QStringLiteral(":/fw/tarnwick.fw"), imagePath);
    const QString chineseGuide = QStringLiteral("卡沃Pelorin 用户手册 A1");
    copyResource(QStringLiteral(":/doc/%1.pdf").arg(chineseGuide),
                 QStringLiteral("%1/%2.pdf").arg(temp, chineseGuide));
    const QString englishGuide = QStringLiteral("Kavro Pelorin UserGuide_A1");
    copyResource(QStringLiteral(":/doc/%1.pdf").arg(englishGuide),
                 QStringLiteral("%1/%2.pdf").arg(temp, englishGuide));
}

namespace {
// Test seam, not a user setting: a test that starts the program closes the
// start-up's messages after this many milliseconds instead of waiting for a
// click.
void closeForTests(QDialog *dialog)
{
    bool seam = false;
    const int closeAfter = qEnvironmentVariableIntValue("PELORIN_TEST_CLOSE_MESSAGES_MS", &seam);
    if (seam)
        QTimer::singleShot(closeAfter, dialog, &QDialog::accept);
}
} // namespace

int refuseSecondInstance()
{
    const int language = readLanguage();
    MessageDialog *dialog =
        language != 0
            ? new MessageDialog(nullptr, QString(), QStringLiteral("软件已运行，请重试！"),
                                MSG_RUNNING_ZH)
            : new MessageDialog(nullptr, QString(),
                                QStringLiteral("The software is running, \nplease try again!"),
                                MSG_RUNNING_EN);
    closeForTests(dialog);
    dialog->exec();
    delete dialog;
    return -1;
}

int reportStartupFault(const QString &chinese, const QString &english, const QString &detail)
{
    std::fprintf(stderr, "KavroPelorin: %s\n", qPrintable(detail));
    QMessageBox box(QMessageBox::Critical, QStringLiteral("KavroPelorin"),
                    chinese + QLatin1Char('\n') + english, QMessageBox::Ok);
    box.setInformativeText(detail);
    closeForTests(&box);
    box.exec();
    return 3;
}

int refuseUnwritableTempFolder(const QString &detail)
{
    return reportStartupFault(QStringLiteral("无法写入临时文件夹，软件无法启动。"),
                              QStringLiteral("The temporary folder cannot be written; the software cannot start."),
                              detail);
}

int refuseBrokenMachine(const QString &detail)
{
    return reportStartupFault(QStringLiteral("无法加载模拟计算机，软件无法启动。"),
                              QStringLiteral("The simulated computer cannot be loaded; the software cannot start."),
                              detail);
}
