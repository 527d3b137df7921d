/*
 * Polls for the active modal widget and ends one that stays too long, failing the running test.
 * The timer also fires inside a dialog's own event loop, which is what lets the guard act while
 * the test is blocked in exec(). The bound is shared by the whole process and read at each poll,
 * so a new value also applies to a dialog already open.
 */
#include "tests/support/modalguard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QtTest>

namespace pelorintest {
namespace {

constexpr int kDefaultBoundMs = 30000;
int g_boundMs = kDefaultBoundMs;

} // namespace

QString describeModal(QWidget *w)
{
    QStringList texts;
    for (QLabel *label : w->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            texts << label->text();
    for (QAbstractButton *button : w->findChildren<QAbstractButton *>())
        if (!button->text().isEmpty())
            texts << QStringLiteral("[%1]").arg(button->text());
    return QStringLiteral("%1 \"%2\" (%3)")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->windowTitle(), texts.join(QStringLiteral(" | ")));
}

void closeModal(QWidget *w)
{
    if (auto *dialog = qobject_cast<QDialog *>(w))
        dialog->reject();
    else
        w->close();
    // A dialog whose own ending is the fault ignores both; hidden, it
    // lets its modal loop end all the same.
    if (w->isVisible())
        w->hide();
}

namespace {

class ModalGuard : public QObject
{
public:
    ModalGuard() : QObject(qApp)
    {
        connect(&m_timer, &QTimer::timeout, this, &ModalGuard::poll);
        m_timer.start(200);
    }

private:
    void poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible()) {
            m_watched.clear();
            return;
        }
        // The clock starts when a dialog is first seen, not when it opens. With a bound of 30000
        // and polls 200 ms apart, closing comes roughly 30.2 s after opening at the latest, as
        // long as events are handled.
        if (m_watched != w) {
            m_watched = w;
            m_since.start();
            return;
        }
        if (m_since.elapsed() < g_boundMs)
            return;
        // The text is gathered before the closing, which may destroy the widget or its labels.
        const QString message = QStringLiteral("modal dialog left open for %1 s, closed by the test guard: %2")
                                    .arg(m_since.elapsed() / 1000)
                                    .arg(describeModal(w));
        m_watched.clear();
        // Outside a test function there is no test to fail, so the message goes out as a warning.
        if (QTest::currentTestFunction())
            QTest::qFail(qPrintable(message), __FILE__, __LINE__);
        else
            qWarning("%s", qPrintable(message));
        closeModal(w);
    }

    QTimer m_timer;
    // Becomes null when the widget is destroyed, so a later dialog at the same address is timed
    // afresh.
    QPointer<QWidget> m_watched;
    QElapsedTimer m_since;
};

} // namespace

void installModalGuard()
{
    static ModalGuard *guard = nullptr;
    if (!guard)
        guard = new ModalGuard;
}

int modalBoundMs()
{
    return g_boundMs;
}

void setModalBoundMs(int ms)
{
    g_boundMs = ms > 0 ? ms : kDefaultBoundMs;
}

} // namespace pelorintest
