#pragma once
#include <QPainterPath>
#include <QProgressBar>
#include <QSplashScreen>
#include <QString>

class QTimer;

// The rounded, animated bar across the bottom of the splash picture: a
// translucent track, the fill up to the value and a highlight sweeping from
// the left end to the value.
class LoadProgressBar : public QProgressBar
{
    Q_OBJECT
public:
    // Which outline the fill takes for its right edge F on a bar whose end
    // caps have the radius r.
    enum class FillShape {
        Segment,  // F <= r: the piece of the left cap left of F
        Cap,      // r < F < 2r: the left cap circle cut at F
        Pill,     // F >= 2r: both rounded ends
    };
    static FillShape fillShape(double fillEnd, int radius);
    // The outline of the fill, for a bar h pixels high, ending at F.
    static QPainterPath fillPath(double fillEnd, int height);

    explicit LoadProgressBar(QWidget *parent = nullptr);
    ~LoadProgressBar() override;

    // Where the sweeping highlight stands: 0 until the first step, then
    // 1..value again and again.
    int highlightCount() const { return count; }

protected:
    void paintEvent(QPaintEvent *event) override;

protected slots:
    void onTimeOut();

protected:
    int count = 0;
    QTimer *m_timer = nullptr;
};

// The splash screen shown while the program starts: the picture, the
// product and version text and the progress bar. Clicks do not close it.
class KavroLoader : public QSplashScreen
{
    Q_OBJECT
public:
    explicit KavroLoader(const QString &picture);
    ~KavroLoader() override;

    void setProgressRange(int minimum, int maximum);

public slots:
    // Keeps the events (and the bar's animation) flowing for 500 ms, then
    // shows num.
    void updateNum(int num);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void drawContents(QPainter *painter) override;

private:
    void setupUi();

    QString m_picture;
    LoadProgressBar *m_progressBar = nullptr;
};
