#pragma once
#include <QDialog>
#include <QPoint>

// Frameless, translucent, draggable base of the main window and every dialog.
class ParentDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ParentDialog(QWidget *parent = nullptr);
    ~ParentDialog() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

    QPoint dragOrigin;
};
