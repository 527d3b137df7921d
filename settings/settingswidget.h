#pragma once
// The settings page: the computer's description (operating system,
// processor, memory, main board, BIOS), the TRIM switch, the language
// chooser and the Export button of the text report.
#include "engine/atasmart.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QWidget>

class DriveInfoWidget;
class QCheckBox;
class QComboBox;
class QLabel;
class QPaintEvent;
class QPushButton;

// The picture panel behind the TRIM, language and system-log boxes.
class SetsSubWidget : public QWidget
{
public:
    explicit SetsSubWidget(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

class SettingsWidget : public QWidget
{
    Q_OBJECT
public:
    SettingsWidget(QWidget *parent, const CAtaSmart &ata, int width, int height);
    ~SettingsWidget() override;

    // The records of a refresh scan, for the next report: the drives the
    // other pages show, not those of the start. Called on the scan thread.
    void UpdateDriveInfo(const CAtaSmart &ata);

signals:
    void sigChangedLanguage();

private slots:
    void onClickedBtnExport();
    void onClickedBtnSwitch();
    void onClickedCbbCurrentIndexChanged(int index);

private:
    void InitUI();
    // The command's output less every occurrence of the line's last word,
    // line ends and surplus blanks; empty when it could not run, failed or
    // did not end within its limit.
    QString runCommandOutput(const QString &commandLine);
    QString getBiosInfo();
    // Runs an fsutil line through cmd and returns the digit after the first
    // "DisableDeleteNotify = " of its answer, -1 when there is none (no
    // answer, an error text, a garbled one).
    int RunningTheTrimCmd(const QString &program, const QStringList &arguments);
    void adjustLabels();
    // The texts of the current language (none for other values).
    void setRowName(int row);
    void setSwitchTip();
    void setExportText();

    // The drive records and controller map the report lists; the scan
    // thread replaces them while the page may be exporting.
    QMutex m_ataMutex;
    CAtaSmart m_ataSmart;
    int m_width = 0;
    int m_height = 0;
    DriveInfoWidget *m_infoPanel = nullptr;
    QLabel *m_iconLabel = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_osLabel = nullptr;
    QLabel *m_osValue = nullptr;
    QLabel *m_cpuLabel = nullptr;
    QLabel *m_cpuValue = nullptr;
    QLabel *m_ramLabel = nullptr;
    QLabel *m_ramValue = nullptr;
    QLabel *m_boardLabel = nullptr;
    QLabel *m_boardValue = nullptr;
    QLabel *m_biosLabel = nullptr;
    QLabel *m_biosValue = nullptr;
    SetsSubWidget *m_trimPanel = nullptr;
    QLabel *m_trimLabel = nullptr;
    QCheckBox *m_trimSwitch = nullptr;
    SetsSubWidget *m_langPanel = nullptr;
    QLabel *m_langLabel = nullptr;
    QComboBox *m_langCombo = nullptr;
    SetsSubWidget *m_logPanel = nullptr;
    QLabel *m_logLabel = nullptr;
    QPushButton *m_exportButton = nullptr;
    QString m_productINI;
    QString m_osName;
    int language = 0;
    int m_asciiView = 0;
    // Written by the export at its start: true when the language value is
    // 0; chooses the language of the attribute names in the report.
    bool m_englishNames = true;

    friend class TestSettingsPage;
    friend class TestTextReport;
};
