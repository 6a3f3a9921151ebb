#pragma once
// The popup's three 32 x 32 icons, drawn by our own code: a yellow warning
// triangle with a black exclamation mark, a dark round button with a red
// exclamation mark, and a blue speech bubble with the white letters MSG.

#include <QPixmap>

QPixmap WarningIcon();
QPixmap ErrorIcon();
QPixmap InfoIcon();
