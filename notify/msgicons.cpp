#include "notify/msgicons.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <array>

namespace {

constexpr int kSize = 32;

QImage blank() {
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The exclamation mark: a bar and a dot, centred on x = 16.
void exclamation(QPainter& p, const QColor& color, int top, int barHeight) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(14.5, top, 3, barHeight), 1, 1);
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

QPixmap drawWarningIcon() {
    QImage image = blank();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath triangle;
    triangle.moveTo(16, 2.5);
    triangle.lineTo(30.5, 28.5);
    triangle.lineTo(1.5, 28.5);
    triangle.closeSubpath();
    QLinearGradient fill(0, 2, 0, 29);
    fill.setColorAt(0, QColor(255, 240, 90));
    fill.setColorAt(1, QColor(240, 190, 0));
    p.setBrush(fill);
    p.setPen(QPen(QColor(120, 90, 0), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(triangle);
    exclamation(p, Qt::black, 10, 11);
    p.end();
    return QPixmap::fromImage(image);
}

QPixmap drawErrorIcon() {
    QImage image = blank();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient face(QPointF(12, 10), 20);
    face.setColorAt(0, QColor(110, 110, 120));
    face.setColorAt(1, QColor(30, 30, 36));
    p.setBrush(face);
    p.setPen(QPen(QColor(15, 15, 18), 1.2));
    p.drawEllipse(QRectF(1.5, 1.5, 29, 29));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(160, 160, 170, 160), 1));
    p.drawEllipse(QRectF(3.5, 3.5, 25, 25));
    exclamation(p, QColor(235, 30, 30), 7, 12);
    p.end();
    return QPixmap::fromImage(image);
}

QPixmap drawInfoIcon() {
    QImage image = blank();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(1.5, 3.5, 29, 19), 5, 5);
    QPainterPath tail;
    tail.moveTo(7, 21);
    tail.lineTo(5, 29);
    tail.lineTo(14, 21);
    tail.closeSubpath();
    bubble = bubble.united(tail);
    QLinearGradient fill(0, 3, 0, 29);
    fill.setColorAt(0, QColor(90, 160, 255));
    fill.setColorAt(1, QColor(20, 80, 200));
    p.setBrush(fill);
    p.setPen(QPen(QColor(10, 50, 140), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(bubble);
    p.setRenderHint(QPainter::Antialiasing, false);
    glyph(p, kM, 7, 9);
    glyph(p, kS, 13, 9);
    glyph(p, kG, 19, 9);
    p.end();
    return QPixmap::fromImage(image);
}

}  // namespace

// Drawn once: every popup shows the same three pictures.
QPixmap WarningIcon() {
    static const QPixmap icon = drawWarningIcon();
    return icon;
}

QPixmap ErrorIcon() {
    static const QPixmap icon = drawErrorIcon();
    return icon;
}

QPixmap InfoIcon() {
    static const QPixmap icon = drawInfoIcon();
    return icon;
}
