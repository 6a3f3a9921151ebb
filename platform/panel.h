#pragma once
// A panel as the forms are laid out with: a filled rectangle with up to two
// one-pixel bevels, an outer one at the edge and an inner one inside it, each
// raised (light at the top and left, shadow at the bottom and right),
// lowered (the other way round) or none. The bevels are drawn in the classic
// button highlight (white) and shadow (grey) colours.

#include <QColor>
#include <QWidget>

class Panel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(Bevel bevelOuter READ bevelOuter WRITE setBevelOuter)
    Q_PROPERTY(Bevel bevelInner READ bevelInner WRITE setBevelInner)
    Q_PROPERTY(QColor color READ color WRITE setColor)
public:
    enum Bevel { None, Lowered, Raised };
    Q_ENUM(Bevel)

    explicit Panel(QWidget* parent = nullptr);

    Bevel bevelOuter() const { return m_outer; }
    Bevel bevelInner() const { return m_inner; }
    QColor color() const { return m_color; }
    void setBevelOuter(Bevel bevel);
    void setBevelInner(Bevel bevel);
    void setColor(const QColor& color);

    static constexpr QRgb kHighlight = 0xffffffu;
    static constexpr QRgb kShadow = 0x808080u;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Bevel m_outer = Raised;
    Bevel m_inner = None;
    QColor m_color = QColor(0xc0, 0xc0, 0xc0);
};
