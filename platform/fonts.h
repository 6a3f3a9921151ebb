#pragma once
// Maps the Windows font names the forms are laid out with onto faces that a
// Linux desktop has: the Traditional-Chinese Ming faces and a plain sans.

#include <QFont>
#include <QString>

// Call once after the application object exists: "新細明體" and "細明體"
// resolve to Noto Serif CJK TC, then AR PL UMing TW; "MS Sans Serif" to a sans.
void installFontSubstitutes();

// A font of family (as named in the layout), pixel height and weight.
QFont layoutFont(const QString& family, int pixelHeight, bool bold = false);
