/*
 * Draws the start-up picture with a rounded, animated progress bar and paces the start-up steps.
 * The caller sets the range, then calls updateNum for each step; the wait in there runs the event
 * loop, which lets the bar's timer move the highlight and repaint. Painting turns the value and
 * the highlight count into pixels as shares of the maximum, and the outline of the fill comes from
 * static functions that depend on their arguments alone.
 */
#include "app/kavroloader.h"

#include "app/fonthelper.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QTime>
#include <QTimer>
#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;

double toDegrees(double radians)
{
    return radians * 180.0 / kPi;
}
int toWholeDegrees(double radians)
{
    return static_cast<int>(toDegrees(radians));
}
}

// ---------------------------------------------------------------- LoadProgressBar

LoadProgressBar::FillShape LoadProgressBar::fillShape(double fillEnd, int radius)
{
    // The order matters: F = r is still a segment, and F = 2r is already a pill. For r = 7, 7
    // gives Segment, 12 gives Cap and 14 gives Pill.
    if (fillEnd <= radius)
        return FillShape::Segment;
    if (fillEnd < 2 * radius)
        return FillShape::Cap;
    return FillShape::Pill;
}

QPainterPath LoadProgressBar::fillPath(double F, int h)
{
    const int r = h / 2;
    const int D = 2 * r;
    const QRectF cap(0, 0, D, D);
    QPainterPath path;
    // Nothing to fill (a bar at or below zero, or too flat to have caps).
    if (r <= 0 || F <= 0)
        return path;

    switch (fillShape(F, r)) {
    case FillShape::Segment: {
        // theta is the angle between the horizontal and the point where the edge F cuts the
        // circle, k half the length of that cut. With 0 < F <= r the argument stays below 1, so
        // acos is defined. For r = 7 and F = 3.5 it is 0.5: theta is 60 degrees, k about 6.06, and
        // the two arcs run from 120 to 180 and on to 240 degrees.
        const double theta = std::acos(std::fabs(F - r) / r);
        const double k = r * std::sin(theta);
        const int degrees = toWholeDegrees(theta);
        path.moveTo(F, r - k);
        path.arcTo(cap, 180 - degrees, degrees);
        path.arcTo(cap, 180, degrees);
        path.lineTo(F, r - k);
        break;
    }
    case FillShape::Cap: {
        const double theta = std::acos(std::fabs(F - r) / r);
        const double k = r * std::sin(theta);
        const int degrees = toWholeDegrees(theta);
        // Sweep of the last arc, from the cut up to the top at 90 degrees. For r = 7 and F = 12
        // theta is about 44.4, so degrees is 44 and s is 45: the lower arc stops at 316 degrees
        // and the upper one starts at 45.
        const int s = static_cast<int>(90.0 - toDegrees(theta));
        path.moveTo(r, 0);
        path.arcTo(cap, 90, 90);
        path.arcTo(cap, 180, 90);
        path.arcTo(cap, 270, 90 - degrees);
        path.lineTo(F, r - k);
        path.arcTo(cap, 90 - s, s);
        break;
    }
    case FillShape::Pill: {
        // The right cap's box starts at the whole pixel below F - D. Both ways of truncating agree
        // because F >= D here: F = 100.6 with D = 14 gives 86 either way.
        const int wholeF = static_cast<int>(F);
        path.moveTo(r, 0);
        path.arcTo(cap, 90, 90);
        path.lineTo(0, h - D);
        path.arcTo(cap, 180, 90);
        path.lineTo(F - D, h);
        path.arcTo(QRectF(wholeF - D, 0, D, D), 270, 90);
        path.lineTo(F, D);
        path.arcTo(QRectF(static_cast<int>(F - D), 0, D, D), 0, 90);
        path.lineTo(D, 0);
        break;
    }
    }
    return path;
}

LoadProgressBar::LoadProgressBar(QWidget *parent) : QProgressBar(parent)
{
    count = 0;
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &LoadProgressBar::onTimeOut);
    m_timer->start(50);
}

LoadProgressBar::~LoadProgressBar()
{
    // Deleting the timer takes it off the child list, so the base destructor does not delete it
    // again.
    m_timer->stop();
    delete m_timer;
}

void LoadProgressBar::onTimeOut()
{
    const int v = value();
    if (v == 0)
        return;
    // Wraps after reaching the value, and also when the value has fallen below the count. At value
    // 3 the steps are 1, 2, 3, 1; at value 10 a sweep takes ten ticks, or 500 ms.
    if (count >= v)
        count = 1;
    else
        ++count;
    update();
}

void LoadProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);

    const int w = width();
    const int h = height();
    const int r = h / 2;

    painter.setBrush(QColor(255, 255, 255, 51));
    painter.setPen(Qt::transparent);
    painter.drawRoundedRect(QRect(0, 0, w, h), r, r, Qt::AbsoluteSize);

    // An empty range (0..0, the toolkit's busy bar) has no fraction to show.
    if (maximum() <= 0)
        return;

    const double F = static_cast<double>(w) * value() / maximum();
    painter.fillPath(fillPath(F, h), QColor(QStringLiteral("#67B5B7")));

    // The highlight waits until the fill has passed the left cap. With w = 400, maximum 10 and
    // count 3 it reaches to pixel 120.
    if (F > r) {
        const double reach = static_cast<double>(w) * count / maximum();
        QLinearGradient gradient(QPointF(0, 0), QPointF(reach, h));
        gradient.setColorAt(0, QColor(43, 74, 255, 100));
        gradient.setColorAt(1, QColor(255, 66, 213, 100));
        painter.setBrush(gradient);
        painter.drawRoundedRect(QRect(0, 0, static_cast<int>(reach), h), r, r, Qt::AbsoluteSize);
    }
}

// ---------------------------------------------------------------- KavroLoader

KavroLoader::KavroLoader(const QString &picture) : QSplashScreen(QPixmap(), Qt::WindowFlags())
{
    m_picture = picture;
    m_progressBar = nullptr;
    setupUi();
}

KavroLoader::~KavroLoader()
{
    delete m_progressBar;
}

void KavroLoader::setupUi()
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setMouseTracking(true);
    // The splash filters its own events, so eventFilter sees a press before the base class's mouse
    // handler does.
    installEventFilter(this);

    const QPixmap picture(m_picture);
    setPixmap(picture);

    m_progressBar = new LoadProgressBar(this);
    m_progressBar->setValue(0);
    m_progressBar->setGeometry(0, picture.height() - 15, picture.width(), 15);
}

void KavroLoader::setProgressRange(int minimum, int maximum)
{
    m_progressBar->setRange(minimum, maximum);
}

void KavroLoader::updateNum(int num)
{
    // Time of day, not elapsed time: a wait that would run past midnight
    // ends at once instead of lasting a day.
    const QTime deadline = QTime::currentTime().addMSecs(500);
    // processEvents returns early once nothing is pending, so it is called until the deadline. The
    // new value is set only after the wait; the eleven steps in main therefore take about 5.5
    // seconds.
    while (QTime::currentTime() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    m_progressBar->setValue(num);
}

bool KavroLoader::eventFilter(QObject *watched, QEvent *event)
{
    // The splash screen would hide on a click; it must stay until start-up
    // is done with it.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
        return true;
    return false;
}

void KavroLoader::leaveEvent(QEvent *)
{
    repaint();
}

void KavroLoader::drawContents(QPainter *painter)
{
    painter->setFont(FontHelper::instance()->font(17, 50));
    painter->setPen(Qt::white);
    // The point is the left end of the text's baseline, not its top corner. The base class draws
    // afterwards, so a splash message would lie on top.
    painter->drawText(QPointF(5.0, 15.0), QStringLiteral("Pelorin %1").arg(QStringLiteral("V1.0")));
    QSplashScreen::drawContents(painter);
}
