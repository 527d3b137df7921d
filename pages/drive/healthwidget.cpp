/*
 * Draws one health panel: a background picture at reduced opacity, a large status picture, and a
 * shield icon with a caption below it. The constructor takes the panel's size from the background
 * picture, reads the language and then builds the labels, which already show the status passed in.
 * Later statuses arrive through updateHealth, which shares applyStatus with the start. A language
 * change touches only the caption.
 */
#include "pages/drive/healthwidget.h"

#include "app/fonthelper.h"
#include "app/log.h"
#include "app/settings.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

HealthWidget::HealthWidget(QWidget *parent, const QString &health)
    : QWidget(parent), initialHealth(health)
{
    resize(QPixmap(QStringLiteral(":/image/drive/bgkSubWidget.png")).size());
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    language = readLanguage();
    InitUI();
}

HealthWidget::~HealthWidget()
{
    delete shieldLabel;
    shieldLabel = nullptr;
    delete statusLabel;
    statusLabel = nullptr;
    delete captionLabel;
    captionLabel = nullptr;
}

QString HealthWidget::statusPicture(const QString &health)
{
    // toInt gives 0 for text that is no number, so an empty or odd status takes the default branch
    // just as "0" does.
    switch (health.toInt()) {
    case 1: return QStringLiteral(":/image/drive/health_good.png");
    case 2: return QStringLiteral(":/image/drive/health_normal.png");
    case 3: return QStringLiteral(":/image/drive/health_bad.png");
    default: return QString();
    }
}

void HealthWidget::applyStatus(const QString &health)
{
    const QString picture = statusPicture(health);
    // For an unknown status the old style sheet stays set and only the size below hides it; the
    // next known status replaces both.
    if (!picture.isEmpty())
        statusLabel->setStyleSheet(QStringLiteral("QLabel{border-image:url(%1);}").arg(picture));
    // An unknown status takes the size of no picture, 0 x 0, so the last
    // status shown disappears instead of lingering.
    statusLabel->resize(QPixmap(picture).size());
}

void HealthWidget::InitUI()
{
    statusLabel = new QLabel(this);
    statusLabel->move(47, 23);
    applyStatus(initialHealth);

    shieldLabel = new QLabel(this);
    shieldLabel->resize(QPixmap(QStringLiteral(":/image/drive/Shield32.png")).size());
    shieldLabel->setStyleSheet(QStringLiteral("QLabel{border-image:url(:/image/drive/Shield32.png);}"));
    shieldLabel->setAlignment(Qt::AlignCenter);
    shieldLabel->move(75, 165);

    captionLabel = new QLabel(this);
    captionLabel->setStyleSheet(QStringLiteral("QLabel{color: #003CA6;}"));
    FontHelper::instance()->setFont(captionLabel, 17, 50);
    captionLabel->setText(langText(language, QStringLiteral("健康"), QStringLiteral("Health")));
    captionLabel->adjustSize();
    // The x position follows from the shield's width, so the shield must have its size before this
    // runs.
    captionLabel->move(shieldLabel->width() + 75, 169);
}

void HealthWidget::updateHealth(const QString &health)
{
    applyStatus(health);
    writeLog(QStringLiteral("update healthe status:%1").arg(health));
}

void HealthWidget::onChangedLanguage(int index, int lifeValue)
{
    // The parameters match DriveWidget::sigChangedLanguage; the caption needs only the language.
    Q_UNUSED(lifeValue);
    captionLabel->setText(langText(index, QStringLiteral("健康"), QStringLiteral("Health")));
    captionLabel->adjustSize();
}

void HealthWidget::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setOpacity(0.8);
    painter.drawPixmap(QRect(0, 0, width(), height()),
                       QPixmap(QStringLiteral(":/image/drive/bgkSubWidget.png")));
    // Opacity stays set on a painter, so without this reset the style's drawing would be faded
    // too.
    painter.setOpacity(1.0);
    // A QWidget subclass with its own paintEvent has to draw PE_Widget itself for a style sheet
    // background to appear.
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
