/*
 * Draws the popup's three icons in code instead of loading image files. Each public function
 * passes its painting routine to drawn on the first call and keeps the pixmap in a static, so
 * later calls only return it. The routines share shaded for filled outlines and exclamation for
 * the mark. A QPixmap needs the GUI application object, so the first call must come after that
 * exists.
 */
#include "notify/msgicons.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <array>

namespace {

constexpr int kSize = 32;

// A transparent, antialiased picture of kSize x kSize that draw paints.
QPixmap drawn(void (*draw)(QPainter&)) {
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    // Painting must be finished before the image is converted.
    p.end();
    return QPixmap::fromImage(image);
}

// A shape filled from top to bottom with a gradient, its outline rounded.
void shaded(QPainter& p, const QPainterPath& shape, qreal top, const QColor& upper, qreal bottom,
            const QColor& lower, const QColor& outline) {
    // The gradient runs between picture coordinates, not the shape's own bounds, so callers pass a
    // top and bottom close to the shape's edges.
    QLinearGradient fill(0, top, 0, bottom);
    fill.setColorAt(0, upper);
    fill.setColorAt(1, lower);
    p.setBrush(fill);
    p.setPen(QPen(outline, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(shape);
}

// The exclamation mark: a bar and a dot, centred on x = 16.
void exclamation(QPainter& p, const QColor& color, int top, int barHeight) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(14.5, top, 3, barHeight), 1, 1);
    // The dot starts 2 below the bar: with top 10 and height 11 the bar ends at 21 and the dot
    // covers 23 to 26.
    p.drawEllipse(QRectF(14.5, top + barHeight + 2, 3, 3));
}

// 5 x 7 pixel letters, one string per row, for the bubble's text.
using Glyph = std::array<const char*, 7>;
constexpr Glyph kM = {"X...X", "XX.XX", "X.X.X", "X.X.X", "X...X", "X...X", "X...X"};
constexpr Glyph kS = {".XXX.", "X...X", "X....", ".XXX.", "....X", "X...X", ".XXX."};
constexpr Glyph kG = {".XXX.", "X...X", "X....", "X.XXX", "X...X", "X...X", ".XXX."};

void glyph(QPainter& p, const Glyph& g, int x, int y) {
    for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col)
            if (g[row][col] == 'X') p.fillRect(x + col, y + row, 1, 1, Qt::white);
}

void warning(QPainter& p) {
    QPainterPath triangle;
    triangle.moveTo(16, 2.5);
    triangle.lineTo(30.5, 28.5);
    triangle.lineTo(1.5, 28.5);
    triangle.closeSubpath();
    shaded(p, triangle, 2, QColor(255, 240, 90), 29, QColor(240, 190, 0), QColor(120, 90, 0));
    exclamation(p, Qt::black, 10, 11);
}

void error(QPainter& p) {
    QRadialGradient face(QPointF(12, 10), 20);
    face.setColorAt(0, QColor(110, 110, 120));
    face.setColorAt(1, QColor(30, 30, 36));
    p.setBrush(face);
    p.setPen(QPen(QColor(15, 15, 18), 1.2));
    p.drawEllipse(QRectF(1.5, 1.5, 29, 29));
    // Without clearing the brush, the inner ring would be filled with the face gradient again.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(160, 160, 170, 160), 1));
    p.drawEllipse(QRectF(3.5, 3.5, 25, 25));
    exclamation(p, QColor(235, 30, 30), 7, 12);
}

void info(QPainter& p) {
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(1.5, 3.5, 29, 19), 5, 5);
    QPainterPath tail;
    tail.moveTo(7, 21);
    tail.lineTo(5, 29);
    tail.lineTo(14, 21);
    tail.closeSubpath();
    // Uniting the overlapping shapes gives one outline; drawn separately, their edges would show
    // where the tail meets the bubble.
    shaded(p, bubble.united(tail), 3, QColor(90, 160, 255), 29, QColor(20, 80, 200),
           QColor(10, 50, 140));
    // The letters are whole-pixel squares, so smoothing is turned off. Steps of 6 leave one empty
    // column between the 5-pixel letters.
    p.setRenderHint(QPainter::Antialiasing, false);
    glyph(p, kM, 7, 9);
    glyph(p, kS, 13, 9);
    glyph(p, kG, 19, 9);
}

}  // namespace

// Drawn once: every popup shows the same three pictures.
QPixmap WarningIcon() {
    static const QPixmap icon = drawn(warning);
    return icon;
}

QPixmap ErrorIcon() {
    static const QPixmap icon = drawn(error);
    return icon;
}

QPixmap InfoIcon() {
    static const QPixmap icon = drawn(info);
    return icon;
}
