#include "platform/fonts.h"

#include <QStringList>

namespace {

const QString kMsSansSerif = QStringLiteral("MS Sans Serif");

}  // namespace

void installFontSubstitutes() {
    const QStringList ming = {QStringLiteral("Noto Serif CJK TC"),
                              QStringLiteral("AR PL UMing TW")};
    QFont::insertSubstitutions(QStringLiteral("新細明體"), ming);
    QFont::insertSubstitutions(QStringLiteral("細明體"), ming);
    QFont::insertSubstitutions(kMsSansSerif,
                               {QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans"),
                                QStringLiteral("Liberation Sans")});
}

QFont layoutFont(const QString& family, int pixelHeight, bool bold) {
    QFont font(family);
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    // Should no substitute be installed, let the matcher still pick a sans.
    if (family.compare(kMsSansSerif, Qt::CaseInsensitive) == 0) font.setStyleHint(QFont::SansSerif);
    return font;
}
