/*
 * Paints a picture button and draws the arrow pictures it can show. The stored pixmap is painted
 * over the style's push button bevel on each repaint, so setting a new one only has to request a
 * repaint. Arrows are built pixel by pixel in an off-screen image, independently of any widget.
 */
#include "watchlist/speedbutton.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>

#include <cmath>

SpeedButton::SpeedButton(QWidget* parent) : QAbstractButton(parent) {
    // A click leaves the keyboard focus where it was, for instance in an edit box.
    setFocusPolicy(Qt::NoFocus);
}

void SpeedButton::setGlyph(const QPixmap& glyph) {
    m_glyph = glyph;
    update();
}

void SpeedButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionButton option;
    option.initFrom(this);
    option.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
    style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
    if (m_glyph.isNull()) return;
    // A glyph made for another resolution says so in its pixel ratio, and is
    // drawn at its size in this one.
    const QSizeF size = m_glyph.deviceIndependentSize();
    QPointF at((width() - size.width()) / 2, (height() - size.height()) / 2);
    // Whole coordinates: a 32 x 32 glyph on a 33 x 32 button gets (0.5, 0), cut to (0, 0), or (1,
    // 1) when pressed.
    at = QPointF(std::trunc(at.x()), std::trunc(at.y()));
    if (isDown()) at += QPointF(1, 1);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(at, m_glyph);
}

QPixmap arrowGlyph(ArrowDirection direction) {
    QImage image(32, 32, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so the margin must be cleared.
    image.fill(Qt::transparent);
    QPainter painter(&image);

    // The raised grey square, two pixels of bevel on each side.
    const QRect square(2, 2, 28, 28);
    painter.fillRect(square, QColor(0xc0, 0xc0, 0xc0));
    painter.setPen(Qt::white);
    painter.drawLine(square.topLeft(), square.topRight());
    painter.drawLine(square.topLeft(), square.bottomLeft());
    painter.setPen(QColor(0xdf, 0xdf, 0xdf));
    painter.drawLine(square.topLeft() + QPoint(1, 1), square.topRight() + QPoint(-1, 1));
    painter.drawLine(square.topLeft() + QPoint(1, 1), square.bottomLeft() + QPoint(1, -1));
    // Drawn after the white edges, black takes the shared corners at top right and bottom left.
    painter.setPen(Qt::black);
    painter.drawLine(square.bottomLeft(), square.bottomRight());
    painter.drawLine(square.topRight(), square.bottomRight());
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.drawLine(square.bottomLeft() + QPoint(1, -1), square.bottomRight() + QPoint(-1, -1));
    painter.drawLine(square.topRight() + QPoint(-1, 1), square.bottomRight() + QPoint(-1, -1));

    // The navy arrow: a shaft and a head, pointing right, mirrored for left.
    QPainterPath arrow;
    arrow.moveTo(7, 13);
    arrow.lineTo(16, 13);
    arrow.lineTo(16, 8);
    arrow.lineTo(25, 16);
    arrow.lineTo(16, 24);
    arrow.lineTo(16, 19);
    arrow.lineTo(7, 19);
    arrow.closeSubpath();
    if (direction == ArrowDirection::Left) {
        // Together these map x to 32 - x, so the tip moves from 25 to 7; scaling alone would put
        // the arrow outside the image. The square is already painted and keeps its lighting.
        painter.translate(32, 0);
        painter.scale(-1, 1);
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0x80));
    painter.drawPath(arrow);
    // Painting must be finished before the image is converted.
    painter.end();
    return QPixmap::fromImage(image);
}
