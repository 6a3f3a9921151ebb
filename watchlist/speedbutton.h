#pragma once
// A speed button: a button that shows a picture and takes no keyboard focus;
// pressed, the picture moves down and right by a pixel. The picture is
// centred at its device-independent size, so one made for another
// resolution (its pixel ratio says by how much) is drawn scaled. Also the two arrow
// pictures of the watchlist editor, drawn here: a navy arrow on a raised grey
// square, 32 x 32 pixels, transparent around the square.

#include <QAbstractButton>
#include <QPixmap>

class SpeedButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SpeedButton(QWidget* parent = nullptr);

    void setGlyph(const QPixmap& glyph);
    const QPixmap& glyph() const { return m_glyph; }

    QSize sizeHint() const override { return {33, 32}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_glyph;
};

enum class ArrowDirection { Left, Right };

// The editor's arrow picture: right for "into the list", left for "out of it".
QPixmap arrowGlyph(ArrowDirection direction);
