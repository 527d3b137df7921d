#pragma once
#include <QFont>
#include <QObject>

class QAction;
class QWidget;

// The one holder of the application font. Every request sets both the pixel
// size and the weight, so one caller's request never leaks into another's.
class FontHelper : public QObject
{
public:
    static FontHelper *instance();
    ~FontHelper() override;

    void setFont(QWidget *widget, int pixelSize, int weight);
    void setFont(QAction *action, int pixelSize, int weight);
    QFont font(int pixelSize, int weight);

protected:
    // Registers the font file and takes its first family; without one the
    // toolkit's default font is used.
    FontHelper(const QString &fontPath, QObject *parent);

    QFont m_font;
};
