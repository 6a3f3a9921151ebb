/*
 * Paints a filled rectangle and its bevels from stored settings; each setter stores its value and
 * schedules a repaint, which Qt merges with others pending.
 */
#include "platform/panel.h"

#include <QPainter>

Panel::Panel(QWidget* parent) : QWidget(parent) {
    // Qt then skips erasing the background, so paintEvent must fill every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void Panel::setBevelOuter(Bevel bevel) {
    m_outer = bevel;
    update();
}

void Panel::setBevelInner(Bevel bevel) {
    m_inner = bevel;
    update();
}

void Panel::setColor(const QColor& color) {
    m_color = color;
    update();
}

void Panel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), m_color);
    QRect r = rect();
    for (const Bevel bevel : {m_outer, m_inner}) {
        // None leaves r unshrunk, so an inner bevel without an outer one sits at the edge.
        if (bevel == None) continue;
        const QColor light(kHighlight), shadow(kShadow);
        const QColor& topLeft = bevel == Raised ? light : shadow;
        const QColor& bottomRight = bevel == Raised ? shadow : light;
        painter.setPen(topLeft);
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.setPen(bottomRight);
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
        r.adjust(1, 1, -1, -1);
    }
}
