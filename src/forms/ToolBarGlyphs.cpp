/*
 * Draws the tool bar pictures with QPainter and hands them out as icons. toolBarGlyph() looks up a
 * drawing function by button name, and paint() runs it once per resolution to fill one QIcon. The
 * drawing functions share a 12 by 12 coordinate grid and set their own pens and brushes, so a new
 * picture needs one such function and an entry in the table.
 */
#include "ToolBarGlyphs.h"

#include "FormStyle.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace korva::forms {

namespace {

using Draw = std::function<void(QPainter&)>;

// Draws on a 12 by 12 grid at twice the resolution, for sharp lines on high-density screens.
QIcon paint(const Draw& draw) {
    QIcon icon;
    for (const int scale : {1, 2}) {
        QPixmap pixmap(kGlyphSize * scale, kGlyphSize * scale);
        // With a ratio of 2 the 24-pixel pixmap still measures 12 by 12 to the painter, so the
        // same coordinates serve both sizes.
        pixmap.setDevicePixelRatio(scale);
        // A new pixmap has undefined content; without the fill, stray pixels would show around the
        // drawing.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p);
        // The painter has to let go of the pixmap before the icon takes a copy of it.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QPen line(const QColor& color, qreal width = 1.2) {
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Leaves the navy pen and white brush set on the painter; visualiza() draws its lens with that
// pen.
void page(QPainter& p) {
    p.setPen(line(kNavy));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 0.5, 7, 10));
}

void visualiza(QPainter& p) {
    page(p);
    // No fill, so the page's edge stays visible through the lens.
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(4.5, 4.5, 4.5, 4.5));
    p.setPen(line(kNavy, 1.8));
    p.drawLine(QPointF(8.6, 8.6), QPointF(11.2, 11.2));
}

// The order makes the overlaps: the body hides the foot of the upper sheet (which ends at 4.3,
// below the body's top at 4), and the lower sheet is drawn over the body.
void imprime(QPainter& p) {
    p.setPen(line(kNavy));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3, 0.8, 6, 3.5)); // paper in
    p.setBrush(QColor(0xd8, 0xdc, 0xe8));
    p.drawRoundedRect(QRectF(0.8, 4, 10.4, 5), 1, 1); // body
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3, 7.5, 6, 3.8)); // paper out
    p.drawLine(QPointF(4.2, 9.3), QPointF(7.8, 9.3));
}

void exportar(QPainter& p) {
    page(p);
    p.setPen(line(QColor(0x2e, 0x8b, 0x57), 1.5));
    // The shaft starts inside the page and crosses its right edge at 8.5; both strokes of the head
    // end at the tip (11, 6).
    p.drawLine(QPointF(5, 6), QPointF(11, 6));
    p.drawLine(QPointF(8.8, 3.8), QPointF(11, 6));
    p.drawLine(QPointF(8.8, 8.2), QPointF(11, 6));
}

void envia(QPainter& p) {
    p.setPen(line(kNavy));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(0.8, 2.5, 10.4, 7));
    // The flap starts and ends on the envelope's top corners, since 0.8 + 10.4 = 11.2.
    p.drawPolyline(QPolygonF({QPointF(0.8, 2.5), QPointF(6, 6.8), QPointF(11.2, 2.5)}));
}

void sair(QPainter& p) {
    p.setPen(line(kNavy));
    p.setBrush(QColor(0xd8, 0xdc, 0xe8));
    p.drawRect(QRectF(1, 0.8, 6, 10.4)); // door
    p.setPen(line(QColor(0xb2, 0x22, 0x22), 1.5));
    p.drawLine(QPointF(5, 6), QPointF(11.2, 6));
    p.drawLine(QPointF(9, 3.8), QPointF(11.2, 6));
    p.drawLine(QPointF(9, 8.2), QPointF(11.2, 6));
}

void ok(QPainter& p) {
    p.setPen(line(QColor(0x2e, 0x8b, 0x57), 2));
    // One polyline instead of two lines, so the pen's round join closes the corner of the tick.
    p.drawPolyline(QPolygonF({QPointF(1.5, 6.5), QPointF(4.5, 9.5), QPointF(10.5, 2.5)}));
}

void cancela(QPainter& p) {
    p.setPen(line(QColor(0xb2, 0x22, 0x22), 2));
    p.drawLine(QPointF(2.5, 2.5), QPointF(9.5, 9.5));
    p.drawLine(QPointF(9.5, 2.5), QPointF(2.5, 9.5));
}

} // namespace

// The table is built once, on the first call, but the picture is drawn anew on each call. Names
// must match exactly, including case.
QIcon toolBarGlyph(const QString& buttonName) {
    static const QHash<QString, void (*)(QPainter&)> glyphs = {
        {QStringLiteral("B_Visualiza"), visualiza}, {QStringLiteral("B_Imprime"), imprime},
        {QStringLiteral("B_Exportar"), exportar},   {QStringLiteral("B_Envia"), envia},
        {QStringLiteral("B_Sair"), sair},           {QStringLiteral("B_OK"), ok},
        {QStringLiteral("B_Cancela"), cancela},
    };
    const auto found = glyphs.constFind(buttonName);
    return found == glyphs.constEnd() ? QIcon() : paint(*found);
}

} // namespace korva::forms
