#include "app/eyes.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// White eyeballs outlined in black; the pupils are then drawn in black.
template <typename Rect>
void eyeballs(QPainter& p, const Rect (&eyes)[2]) {
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    for (const Rect& eye : eyes) p.drawEllipse(eye);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
}

}  // namespace

int pupilOffset(int frame) {
    if (frame >= 0 && frame <= 4) return 1;
    if (frame == 6) return -1;
    return 0;
}

QImage eyesFrame(int frame) {
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);

    // Eyeballs: white ovals with a black outline, each 8 pixels wide, so a
    // 2-pixel pupil has three places inside: left, middle, right.
    const QRect eyes[2] = {QRect(0, 5, 7, 10), QRect(8, 5, 7, 10)};
    eyeballs(p, eyes);
    const int place = 1 + (pupilOffset(frame) + 1) * 2;
    for (const QRect& eye : eyes) p.drawRect(eye.left() + place, 9, 2, 3);

    // Brows slant down towards the middle: a frown.
    p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::SquareCap));
    p.drawLine(1, 1, 5, 3);
    p.drawLine(14, 1, 10, 3);
    p.end();
    return image;
}

QImage eyesIcon(int size) {
    if (size == 16) return eyesFrame(0);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The frame's 16-pixel grid, scaled. Shapes sit on pixel centres there
    // (a 1-pixel outline of the rectangle x..x+w covers x-0.5..x+w+0.5), so
    // they are placed half a unit in, to stay inside the image.
    p.scale(size / 16.0, size / 16.0);
    const QRectF eyes[2] = {QRectF(0.5, 5.5, 7, 10), QRectF(8.5, 5.5, 7, 10)};
    eyeballs(p, eyes);
    // Round pupils clear of the outline, which at 16 pixels there is no room for.
    const double shift = 1.4 * pupilOffset(0);
    for (const QRectF& eye : eyes) p.drawEllipse(QPointF(eye.center().x() + shift, 10.6), 1.2, 1.8);

    p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::SquareCap));
    p.drawLine(QPointF(1.5, 1.5), QPointF(5.5, 3.5));
    p.drawLine(QPointF(14.5, 1.5), QPointF(10.5, 3.5));
    p.end();
    return image;
}

QList<QIcon> eyesImageList() {
    QList<QIcon> icons;
    for (int i = 0; i < kEyeFrames; ++i) icons.append(QIcon(QPixmap::fromImage(eyesFrame(i))));
    return icons;
}
