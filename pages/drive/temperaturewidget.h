/*
 * Declares a gauge widget that keeps one limited value and derives its text, colours and centre
 * picture from it. Setting a value updates the stored state, and painting only reads it, apart
 * from the cached centre font.
 */
#pragma once
#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class QLabel;
class QPainter;

// The drive page's temperature gauge, 0 to 100 degrees Celsius. An unknown
// temperature shows as 0.
class TemperatureWidget : public QWidget
{
    Q_OBJECT
public:
    TemperatureWidget(QWidget *parent, int temperature);
    ~TemperatureWidget() override;

    void setValue(const QString &temperature);

    double value() const { return m_value; }
    QColor ringColor() const { return m_ringColour; }
    QColor arcColor() const { return m_arcColour; }
    QString centerPicture() const;
    QString centerText() const { return valueText(m_value); }
    QString valueText(double value) const;

public slots:
    void onChangedLanguage(int index, int lifeValue);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void InitUI();
    void updateColors(int value);
    void setLanguageLayout(int language);
    void drawCenter(QPainter &painter, const QRectF &rect, int side, double value);
    void storeValue(double value);

    int language = 0;
    double m_value = 0.0;
    // The range and the format need their defaults here, because the constructor limits and stores
    // its value without setting them first.
    double m_minimum = 0.0;
    double m_maximum = 100.0;
    int m_decimals = 0;
    bool m_clockwise = true;
    // valueText replaces %p with the share of the range; the degree sign is added afterwards.
    QString m_format = QStringLiteral("%p");
    double m_startAngle = -270.0;
    QFont m_centreFont;
    QLabel *iconLabel = nullptr;
    QLabel *captionLabel = nullptr;
    QColor m_arcColour;
    QColor m_ringColour;

    friend class TestDrivePage;
};
