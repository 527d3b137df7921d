/*
 * Shows the remaining life as a coloured ring with a heart and a percent text in its centre.
 * Values come in through the constructor, setValue or a language change and pass through
 * storeValue, which clamps them, picks the ring colours and asks for a repaint. paintEvent then
 * draws from the stored value alone: background, ring, centre. The icon and the caption are child
 * labels and take no part in that drawing.
 */
#include "pages/drive/lifewidget.h"

#include "app/fonthelper.h"
#include "app/settings.h"
#include "pages/drive/ringgauge.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

LifeWidget::LifeWidget(QWidget *parent, int life) : QWidget(parent)
{
    resize(QPixmap(QStringLiteral(":/image/drive/bgkSubWidget.png")).size());
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    language = readLanguage();
    // Not setValue: m_value starts at 0, so a life of 0 would count as unchanged there and the
    // ring colours would never be set.
    storeValue(double(life));
    InitUI();
}

LifeWidget::~LifeWidget()
{
    delete iconLabel;
    iconLabel = nullptr;
    delete captionLabel;
    captionLabel = nullptr;
}

void LifeWidget::InitUI()
{
    iconLabel = new QLabel(this);
    iconLabel->resize(QPixmap(QStringLiteral(":/image/drive/heart32.png")).size());
    iconLabel->setStyleSheet(QStringLiteral("QLabel{border-image:url(:/image/drive/heart32.png);}"));
    iconLabel->setAlignment(Qt::AlignCenter);
    iconLabel->move(78, 166);

    captionLabel = new QLabel(this);
    captionLabel->setStyleSheet(QStringLiteral("color: #003CA6;"));
    FontHelper::instance()->setFont(captionLabel, 17, 50);
    setTitle(language);
    captionLabel->setText(m_title);
    captionLabel->adjustSize();
    captionLabel->move(iconLabel->width() + 80, 170);
}

void LifeWidget::setTitle(int lang)
{
    // Any other language leaves the title as it was, which is empty on the first call.
    if (lang == 1)
        m_title = QStringLiteral("寿命");
    else if (lang == 0)
        m_title = QStringLiteral("Life");
}

void LifeWidget::storeValue(double value)
{
    // A life below 0, as for a drive written past its rating, is held at 0 and so shows "-%" with
    // the red colours.
    if (value < m_minimum)
        value = m_minimum;
    if (value > m_maximum)
        value = m_maximum;
    m_value = value;
    updateColors(int(m_value));
    update();
}

void LifeWidget::setValue(const int &life)
{
    const double value = double(life);
    if (value == m_value)
        return;
    storeValue(value);
}

void LifeWidget::updateColors(int value)
{
    // These bands must agree with centerPicture, which tests the same limits as above 40 and above
    // 10. For whole numbers they do: 41 is green in both, 40 and 11 are orange with the yellow
    // heart, 10 is red.
    if (value >= 41 && value <= 100) {
        m_arcColour = QColor(97, 219, 170);
        m_ringColour = QColor(196, 242, 223);
    } else if (value >= 11 && value <= 40) {
        m_arcColour = QColor(255, 126, 29);
        m_ringColour = QColor(255, 219, 191);
    } else {
        m_arcColour = QColor(241, 0, 0);
        m_ringColour = QColor(241, 180, 180);
    }
}

QString LifeWidget::valueText(double value) const
{
    QString text = m_format;
    // With the range 0 to 100 and no decimals, a value of 75 becomes "75%".
    const double percent = ringgauge::fraction(value, m_minimum, m_maximum) * 100.0;
    return text.replace(QStringLiteral("%p"), QString::number(percent, 'f', m_decimals));
}

QString LifeWidget::centerPicture() const
{
    if (m_value > 40 && m_value <= 100)
        return QStringLiteral(":/image/drive/heart.png");
    if (m_value > 10 && m_value <= 40)
        return QStringLiteral(":/image/drive/yellowHeart.png");
    return QStringLiteral(":/image/drive/redHeart.png");
}

QString LifeWidget::centerText() const
{
    return m_value <= 0 ? QStringLiteral("-%") : valueText(m_value);
}

void LifeWidget::drawCenter(QPainter &painter, const QRectF &rect, int side, double value)
{
    Q_UNUSED(side);
    Q_UNUSED(value);
    // The font is fitted to the text of the maximum, "100%", and not to the current value, so the
    // digits keep one size as the life changes.
    m_centreFont = ringgauge::centreFont(valueText(m_maximum));
    painter.setFont(m_centreFont);
    painter.setPen(Qt::white);
    // Drawn before the text so that the white figures lie on top of the heart. Both positions
    // count from the origin paintRing has set.
    painter.drawPixmap(QPointF(48, 55), QPixmap(centerPicture()));
    painter.drawText(rect, Qt::AlignCenter, centerText());
}

void LifeWidget::onChangedLanguage(int index, int lifeValue)
{
    setTitle(index);
    captionLabel->setText(m_title);
    captionLabel->adjustSize();
    // The new life comes with the language because the SATA rating differs between languages.
    setValue(lifeValue);
}

void LifeWidget::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.drawPixmap(QRect(0, 0, width(), height()),
                       QPixmap(QStringLiteral(":/image/drive/bgkSubWidget.png")));
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);

    // paintRing moves the painter's origin and leaves it moved. The background therefore has to be
    // drawn before it, and drawCenter after it.
    ringgauge::paintRing(painter, palette(), m_value, m_minimum, m_maximum, m_startAngle,
                         m_clockwise, m_ringColour, m_arcColour);
    drawCenter(painter, ringgauge::innerRect(), ringgauge::innerSide, m_value);
}
