#pragma once
// The look every generated picture shares: one palette, one way of drawing
// cards, buttons and glyphs, so the windows read as one product.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QString>

namespace paint {

// Palette. The texts the windows draw over these pictures are dark blue
// (#003CA6, #5873BA) on light surfaces and white on the navy ones.
extern const QColor kNavyDeep;   // darkest surface (left column bottom, splash)
extern const QColor kNavy;       // left column, dark bands
extern const QColor kBrand;      // the product blue, same as the texts
extern const QColor kBlue;       // lighter blue for gradients
extern const QColor kSky;        // light accent (links, highlights)
extern const QColor kCyan;       // accent stripe
extern const QColor kMuted;      // secondary text blue
extern const QColor kPage;       // page area behind the cards
extern const QColor kCardEdge;   // card outline
extern const QColor kTrack;      // empty progress track
extern const QColor kGood;
extern const QColor kCaution;
extern const QColor kBad;

// The families registered by the generator; bold falls back to synthetic
// emboldening when no bold face was given.
void setFontFamily(const QString &family);
QString fontFamily();
QFont uiFont(qreal pixelSize, int weight = QFont::Normal);

QImage canvas(int w, int h);
void prepare(QPainter &p);

QPainterPath rounded(const QRectF &r, qreal radius);
// Rounded only on the left side; the right edge meets the page area.
QPainterPath roundedLeft(const QRectF &r, qreal radius);

// A soft drop shadow made of stacked translucent outlines (no blur filter
// in QtGui), drawn around a rounded rectangle.
void softShadow(QPainter &p, const QRectF &r, qreal radius, int spread, int alpha);

// A white card with a light outline: the panels and dialog backgrounds.
void card(QPainter &p, const QRectF &r, qreal radius, bool flat = false);
// A dialog background: card, accent stripe along the top, light header
// wash and a faint maker mark in the bottom-right corner.
QImage dialogBackground(int w, int h, int margin = 6);
// A panel background (drawn translucent by the widgets). A flat panel is
// plain white, for panels that paint white areas of their own on it.
QImage panelBackground(int w, int h, int mx, int myTop, int myBottom, qreal radius = 10, bool flat = false);

enum class ButtonState { Normal, Hover, Pressed };
QImage button(int w, int h, ButtonState state);
QImage comboBox(int w, int h);
QImage progressTrack(int w, int h);

// Glyphs, drawn into the given square with the given pen colour.
void glyphClose(QPainter &p, const QRectF &r, const QColor &c, qreal width);
void glyphMinimise(QPainter &p, const QRectF &r, const QColor &c, qreal width);
void glyphRefresh(QPainter &p, const QRectF &r, const QColor &c, qreal width);
void glyphCheck(QPainter &p, const QRectF &r, const QColor &c, qreal width);
void glyphChevronDown(QPainter &p, const QRectF &r, const QColor &c, qreal width);
void glyphChevronUp(QPainter &p, const QRectF &r, const QColor &c, qreal width);
void glyphSsd(QPainter &p, const QRectF &r, const QColor &c, qreal width);
void glyphMigration(QPainter &p, const QRectF &r, const QColor &c, qreal width);
void glyphFirmware(QPainter &p, const QRectF &r, const QColor &c, qreal width);
void glyphErase(QPainter &p, const QRectF &r, const QColor &c, qreal width);
void glyphGear(QPainter &p, const QRectF &r, const QColor &c, qreal width);
QPainterPath heartPath(const QRectF &r);
QPainterPath shieldPath(const QRectF &r);

// The maker's mark: a faceted "K" emblem, optionally followed by the
// wordmark.
void emblem(QPainter &p, const QRectF &r);
void wordmark(QPainter &p, const QPointF &baseline, qreal pixelSize, const QColor &c);

// Centred text in a rectangle.
void text(QPainter &p, const QRectF &r, const QString &s, const QFont &f, const QColor &c,
          int flags = Qt::AlignCenter);

}  // namespace paint
