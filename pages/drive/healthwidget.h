#pragma once
#include <QString>
#include <QWidget>

class QLabel;

// The drive page's health panel: one large picture for the drive's status.
class HealthWidget : public QWidget
{
    Q_OBJECT
public:
    HealthWidget(QWidget *parent, const QString &health);
    ~HealthWidget() override;

    // Shows the picture of a new status ("1" good, "2" caution, "3" bad;
    // anything else shows none).
    void updateHealth(const QString &health);

    // The picture path a status text shows, empty for none.
    static QString statusPicture(const QString &health);

public slots:
    void onChangedLanguage(int index, int lifeValue);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void InitUI();
    void applyStatus(const QString &health);

    int language = 0;
    QString initialHealth;
    QLabel *shieldLabel = nullptr;
    QLabel *statusLabel = nullptr;
    QLabel *captionLabel = nullptr;

    friend class TestDrivePage;
};
