#pragma once
#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class QLabel;
class QPainter;

// The drive page's remaining-life gauge, in percent. A life of 0 or less
// (unknown, not the maker's drive, worn out) shows "-%".
class LifeWidget : public QWidget
{
    Q_OBJECT
public:
    LifeWidget(QWidget *parent, int life);
    ~LifeWidget() override;

    void setValue(const int &life);

    double value() const { return m_value; }
    QColor ringColor() const { return m_ringColour; }
    QColor arcColor() const { return m_arcColour; }
    // What the centre shows for the stored value.
    QString centerPicture() const;
    QString centerText() const;
    QString valueText(double value) const;

public slots:
    void onChangedLanguage(int index, int lifeValue);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void InitUI();
    void updateColors(int value);
    void setTitle(int language);
    void drawCenter(QPainter &painter, const QRectF &rect, int side, double value);
    void storeValue(double value);

    double m_value = 0.0;
    double m_minimum = 0.0;
    double m_maximum = 100.0;
    int m_decimals = 0;
    bool m_clockwise = true;
    double m_startAngle = -270.0;
    QString m_title;
    QString m_format = QStringLiteral("%p%");
    int language = 0;
    QFont m_centreFont;
    QLabel *iconLabel = nullptr;
    QLabel *captionLabel = nullptr;
    QColor m_ringColour;
    QColor m_arcColour;

    friend class TestDrivePage;
};
