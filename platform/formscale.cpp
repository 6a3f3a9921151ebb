/*
 * Rescales a laid-out form from one resolution to another, with mulDiv doing the rounding
 * throughout. scaleForm reads each direct child's old geometry and writes back the scaled one, and
 * resizes the form last. The results overwrite the values they came from, so a second call with
 * the same arguments scales again.
 */
#include "platform/formscale.h"

#include <QRegularExpression>
#include <QScreen>
#include <QVariant>

#include <cmath>

int mulDiv(int value, int numerator, int denominator) {
    // Widened first, because the product of two ints can overflow an int. For 17 * 120 / 96 this
    // gives 2040, plus half of 96 is 2088, and the division yields 21.
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    // Integer division drops the fraction, so a negative product is negated, rounded and negated
    // back: -5 / 2 becomes -((5 + 1) / 2) = -3.
    const long long rounded =
        product >= 0 ? (product + half) / denominator : -((-product + half) / denominator);
    return static_cast<int>(rounded);
}

namespace {

QString scalePixelSizes(const QString& styleSheet, int numerator, int denominator) {
    static const QRegularExpression pixels(QStringLiteral("(\\d+)px"));
    QString out;
    qsizetype from = 0;
    for (auto it = pixels.globalMatch(styleSheet); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += styleSheet.mid(from, m.capturedStart() - from);
        out += QString::number(mulDiv(m.captured(1).toInt(), numerator, denominator));
        out += QStringLiteral("px");
        from = m.capturedEnd();
    }
    return out + styleSheet.mid(from);
}

}  // namespace

void scaleForm(QWidget* form, int designDpi, int screenDpi) {
    if (designDpi == screenDpi) return;
    const auto scale = [&](int v) { return mulDiv(v, screenDpi, designDpi); };
    if (!form->styleSheet().isEmpty())
        form->setStyleSheet(scalePixelSizes(form->styleSheet(), screenDpi, designDpi));
    for (QWidget* child : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QRect g = child->geometry();
        const int left = scale(g.left());
        const int top = scale(g.top());
        // Sizes come from rounded edges: from 96 to 120, left 2 and width 2 give edges 3 and 5, so
        // width 2, where scaling the width alone would give 3.
        child->setGeometry(left, top, scale(g.left() + g.width()) - left,
                           scale(g.top() + g.height()) - top);
        if (!child->styleSheet().isEmpty())
            child->setStyleSheet(scalePixelSizes(child->styleSheet(), screenDpi, designDpi));
        const QVariant itemHeight = child->property("itemHeight");
        if (itemHeight.isValid()) child->setProperty("itemHeight", scale(itemHeight.toInt()));
    }
    form->resize(scale(form->width()), scale(form->height()));
}

int screenDpi(const QWidget* widget) {
    return static_cast<int>(std::lround(widget->screen()->logicalDotsPerInch()));
}
