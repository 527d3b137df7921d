/*
 * Loads one font file on first use and serves it to widgets and actions in the size and weight
 * they ask for. The single object is a child of qApp, so the application must exist before the
 * first call. Each request rewrites the shared m_font and hands on a copy, so fonts given out
 * earlier keep their values.
 */
#include "app/fonthelper.h"

#include "app/log.h"

#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QStringList>
#include <QWidget>

namespace {
FontHelper *theInstance = nullptr;
}

FontHelper *FontHelper::instance()
{
    if (!theInstance)
        theInstance = new FontHelper(QStringLiteral(":/font/SourceHanSansCN Medium.ttf"), qApp);
    return theInstance;
}

FontHelper::FontHelper(const QString &fontPath, QObject *parent) : QObject(parent)
{
    const int id = QFontDatabase::addApplicationFont(fontPath);
    // A failed load gives the id -1, which ends in the same branch as a file without a family.
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        devTrace(QStringLiteral("FontHelper"), QStringLiteral("Load SourceHanSansCN Medium.ttf Error"));
        return;
    }
    m_font = QFont(families.first());
}

FontHelper::~FontHelper()
{
    if (theInstance == this)
        theInstance = nullptr;
}

void FontHelper::setFont(QWidget *widget, int pixelSize, int weight)
{
    m_font.setWeight(weight);
    m_font.setPixelSize(pixelSize);
    widget->setFont(m_font);
}

void FontHelper::setFont(QAction *action, int pixelSize, int weight)
{
    m_font.setWeight(weight);
    m_font.setPixelSize(pixelSize);
    action->setFont(m_font);
}

QFont FontHelper::font(int pixelSize, int weight)
{
    m_font.setPixelSize(pixelSize);
    m_font.setWeight(weight);
    return m_font;
}
