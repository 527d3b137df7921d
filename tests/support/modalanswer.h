#pragma once
// Answering a modal dialog that a call of the test brings up, as the user
// would: once it is the active modal widget. A dialog that does not come
// (another one stands in its place, or none while the call still runs)
// fails the test within a bound, naming the dialog that was awaited, and
// the modal widget then open is closed so that the call returns.
#include "tests/support/modalguard.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <functional>

namespace pelorintest {

template <class Dialog>
class ModalAnswer
{
public:
    // Starts looking at once; the answer runs on the first Dialog that is
    // the active modal widget and visible. boundMs is far above a dialog's
    // normal time to come.
    ModalAnswer(const QString &name, std::function<void(Dialog *)> answer, int boundMs = 15000)
        : m_name(name), m_answer(std::move(answer)), m_boundMs(boundMs)
    {
        m_since.start();
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }

    // True once the dialog came and was answered.
    bool answered() const { return m_answered; }
    // What to give QVERIFY2 when it did not come.
    QByteArray missing() const { return ("no " + m_name + " came").toUtf8(); }

private:
    void poll()
    {
        if (m_answered)
            return;
        QWidget *modal = QApplication::activeModalWidget();
        Dialog *dialog = modal && modal->isVisible() ? dynamic_cast<Dialog *>(modal) : nullptr;
        if (dialog) {
            m_answered = true;
            m_timer.stop();
            m_answer(dialog);
            return;
        }
        if (!modal || m_since.elapsed() < m_boundMs)
            return;
        // Something else holds the call: it is closed, so the call returns
        // and the test reports the dialog it waited for.
        m_timer.stop();
        QTest::qFail(qPrintable(QStringLiteral("%1 did not come within %2 s; %3 stood in its place")
                                    .arg(m_name)
                                    .arg(m_boundMs / 1000)
                                    .arg(describeModal(modal))),
                     __FILE__, __LINE__);
        closeModal(modal);
    }

    QString m_name;
    std::function<void(Dialog *)> m_answer;
    int m_boundMs;
    QTimer m_timer;
    QElapsedTimer m_since;
    bool m_answered = false;
};

} // namespace pelorintest
