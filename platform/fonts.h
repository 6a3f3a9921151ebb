#pragma once
// Maps the Windows font names the forms are laid out with onto faces that a
// Linux desktop has: the Traditional-Chinese Ming faces and a plain sans.

#include <QFont>
#include <QString>

// Call once after the application object exists: "新細明體" and "細明體"
// resolve to AR PL UMing TW, then Noto Serif CJK TC; "MS Sans Serif" to a sans.
void installFontSubstitutes();

// A font of family (as named in the layout), pixel height and weight.
QFont layoutFont(const QString& family, int pixelHeight, bool bold = false);
