#pragma once
#include <QPointer>
#include <QWidget>

// A white veil at 60 % opacity laid over another window while a modal
// dialog of that window is open.
class BackgroundWidget : public QWidget
{
    Q_OBJECT
public:
    explicit BackgroundWidget(QWidget *parent = nullptr);
    ~BackgroundWidget() override;

    // The window to cover; null keeps the current one.
    void setCoveredWidget(QWidget *widget);

    bool eventFilter(QObject *watched, QEvent *event) override;

protected:
    void showEvent(QShowEvent *event) override;

    // Not owned. Guarded, so a covered window that goes away first leaves
    // the veil with nothing to cover instead of a dangling pointer.
    QPointer<QWidget> coveredWidget;
    QPointer<QWidget> watchedWidget;
};
