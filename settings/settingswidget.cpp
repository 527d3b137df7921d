#include "settings/settingswidget.h"

#include <QPainter>
#include <QPixmap>

namespace {
int g_commandLimit = 30000;
}

void SettingsWidget::setCommandLimitForTests(int milliseconds) { g_commandLimit = milliseconds; }
int SettingsWidget::commandLimit() { return g_commandLimit; }

SetsSubWidget::SetsSubWidget(QWidget *parent) : QWidget(parent)
{
    resize(QPixmap(QStringLiteral(":/image/drive/bgk_subwidget.png")).size());
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
}

void SetsSubWidget::paintEvent(QPaintEvent *event)
{
    {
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
}

SettingsWidget::~SettingsWidget() = default;

void SettingsWidget::onClickedBtnSwitch() {}
void SettingsWidget::onClickedCbbCurrentIndexChanged(int) {}
void SettingsWidget::InitUI() {}
QString SettingsWidget::runCommandOutput(const QString &) { return QString(); }
QString SettingsWidget::getBiosInfo() { return QString(); }
int SettingsWidget::RunningTheTrimCmd(const QString &, const QStringList &) { return 0; }
void SettingsWidget::adjustLabels() {}
