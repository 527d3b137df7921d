#pragma once
#include <QWidget>

// The translucent picture panel behind the drive page's details (and the
// settings page's system information).
class DriveInfoWidget : public QWidget
{
    Q_OBJECT
public:
    explicit DriveInfoWidget(QWidget *parent = nullptr);
    ~DriveInfoWidget() override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
