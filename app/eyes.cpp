#include "app/eyes.h"

#include <QPainter>
#include <QPainterPath>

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

    // Eyeballs: white ovals with a black outline, side by side.
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    const QRect left(1, 5, 6, 9);
    const QRect right(9, 5, 6, 9);
    p.drawEllipse(left);
    p.drawEllipse(right);

    // Brows slant down towards the middle: a frown.
    p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::SquareCap));
    p.drawLine(1, 1, 6, 3);
    p.drawLine(14, 1, 9, 3);

    // Pupils: a 2 x 3 black block, shifted to the side the eyes look at.
    const int dx = pupilOffset(frame) * 2;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRect(left.center().x() + dx - 1 + (dx == 0 ? 1 : 0), 9, 2, 3);
    p.drawRect(right.center().x() + dx - 1 + (dx == 0 ? 1 : 0), 9, 2, 3);
    p.end();
    return image;
}

QList<QIcon> eyesImageList() {
    QList<QIcon> icons;
    for (int i = 0; i < kEyeFrames; ++i) icons.append(QIcon(QPixmap::fromImage(eyesFrame(i))));
    return icons;
}
