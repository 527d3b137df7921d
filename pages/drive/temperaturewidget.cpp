/*
 * Draws a round temperature gauge with an icon and a caption below it. A new value passes through
 * storeValue, which limits it to the range, picks the colours and asks for a repaint; paintEvent
 * then draws the background, the shared ring and the centre from the stored members. The icon and
 * caption are child labels, which a language change moves and relabels without touching the value.
 */
#include "pages/drive/temperaturewidget.h"

#include "app/fonthelper.h"
#include "app/settings.h"
#include "pages/drive/ringgauge.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

// The first value goes to storeValue directly: setValue would return early for 0, which m_value
// already holds, and leave both colours unset.
TemperatureWidget::TemperatureWidget(QWidget *parent, int temperature) : QWidget(parent)
{
    resize(QPixmap(QStringLiteral(":/image/drive/bgkSubWidget.png")).size());
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    language = readLanguage();
    storeValue(double(temperature));
    InitUI();
}

TemperatureWidget::~TemperatureWidget()
{
    delete iconLabel;
    iconLabel = nullptr;
    delete captionLabel;
    captionLabel = nullptr;
}

void TemperatureWidget::InitUI()
{
    iconLabel = new QLabel(this);
    iconLabel->resize(QPixmap(QStringLiteral(":/image/drive/temper32.png")).size());
    iconLabel->setStyleSheet(QStringLiteral("QLabel{border-image:url(:/image/drive/temper32.png);}"));
    iconLabel->setAlignment(Qt::AlignCenter);

    captionLabel = new QLabel(this);
    captionLabel->setStyleSheet(QStringLiteral("color:#003CA6;"));
    FontHelper::instance()->setFont(captionLabel, 17, 50);
    setLanguageLayout(language);
}

// Languages other than 0 and 1 keep the present text and positions. The caption's x follows the
// icon's width: with an icon 32 px wide it is 109 in language 1 and 73 in language 0.
void TemperatureWidget::setLanguageLayout(int lang)
{
    if (lang == 1) {
        iconLabel->move(79, 167);
        captionLabel->setText(QStringLiteral("温度"));
        captionLabel->move(iconLabel->width() + 77, 172);
    } else if (lang == 0) {
        iconLabel->move(47, 158);
        captionLabel->setText(QStringLiteral("Temperature"));
        captionLabel->move(iconLabel->width() + 41, 164);
    }
    captionLabel->adjustSize();
}

// Limits the value before anything uses it: 120 is stored as 100 and -5 as 0.
void TemperatureWidget::storeValue(double value)
{
    if (value < m_minimum)
        value = m_minimum;
    if (value > m_maximum)
        value = m_maximum;
    m_value = value;
    updateColors(int(m_value));
    update();
}

void TemperatureWidget::setValue(const QString &temperature)
{
    // A text that is not a number reads as 0, like an unknown temperature.
    const double value = double(temperature.toInt());
    // The comparison uses the value before limiting, so a repeated 120 is stored and repainted
    // each time.
    if (value == m_value)
        return;
    storeValue(value);
}

void TemperatureWidget::updateColors(int value)
{
    // 60 is still blue and 61 is orange. centerPicture tests the same limit on its own, so both
    // must change together.
    if (value <= 60) {
        m_arcColour = QColor(61, 173, 255);
        m_ringColour = QColor(169, 214, 241);
    } else {
        m_arcColour = QColor(255, 126, 29);
        m_ringColour = QColor(255, 219, 191);
    }
}

QString TemperatureWidget::valueText(double value) const
{
    QString text = m_format;
    // The text is the share of the range in percent, which equals the degrees only because the
    // range is 0 to 100: 45 gives 0.45, then 45℃.
    const double share = ringgauge::fraction(value, m_minimum, m_maximum) * 100.0;
    text.replace(QStringLiteral("%p"), QString::number(share, 'f', m_decimals));
    return QStringLiteral("%1℃").arg(text);
}

QString TemperatureWidget::centerPicture() const
{
    return m_value > 60 ? QStringLiteral(":/image/drive/yellowRound.png")
                        : QStringLiteral(":/image/drive/round.png");
}

void TemperatureWidget::drawCenter(QPainter &painter, const QRectF &rect, int side, double value)
{
    Q_UNUSED(side);
    Q_UNUSED(value);
    // Sized for the text of the maximum, so the digits keep their size as the value changes.
    m_centreFont = ringgauge::centreFont(valueText(m_maximum));
    painter.setFont(m_centreFont);
    painter.setPen(Qt::white);
    // Drawn before the text, which it would otherwise cover.
    painter.drawPixmap(QPointF(45, 46), QPixmap(centerPicture()));
    painter.drawText(rect, Qt::AlignCenter, centerText());
}

void TemperatureWidget::onChangedLanguage(int index, int lifeValue)
{
    Q_UNUSED(lifeValue);
    setLanguageLayout(index);
}

void TemperatureWidget::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.drawPixmap(QRect(0, 0, width(), height()),
                       QPixmap(QStringLiteral(":/image/drive/bgkSubWidget.png")));
    QStyleOption option;
    option.initFrom(this);
    // A plain QWidget subclass has to draw this primitive itself for a style sheet background to
    // appear.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);

    ringgauge::paintRing(painter, palette(), m_value, m_minimum, m_maximum, m_startAngle,
                         m_clockwise, m_ringColour, m_arcColour);
    // Must follow paintRing, which leaves the painter translated to the frame that innerRect and
    // the picture's position refer to.
    drawCenter(painter, ringgauge::innerRect(), ringgauge::innerSide, m_value);
}
