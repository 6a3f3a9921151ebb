#include "platform/fonts.h"

#include <QStringList>

namespace {

const QString kMsSansSerif = QStringLiteral("MS Sans Serif");

}  // namespace

void installFontSubstitutes() {
    // UMing is the Ming face made to stand in for these two, and one face of
    // it serves both weights (fontconfig emboldens it): a desktop that sits
    // in the tray holds one Chinese face, not a regular and a bold one.
    const QStringList ming = {QStringLiteral("AR PL UMing TW"),
                              QStringLiteral("Noto Serif CJK TC")};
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
