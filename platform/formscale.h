#pragma once
// A form laid out at one resolution, shown at another: the desktop forms'
// scaling of a layout made at design time to the screen it runs on.
//
// Contract:
// - scaleForm(form, designDpi, screenDpi) multiplies by screenDpi/designDpi,
//   each rounded to the nearest pixel (halves away from zero): the form's
//   client size; the left and top edges of each of its direct children and
//   their right and bottom edges (so neighbours that touched still touch,
//   and a width is the difference of two rounded edges); the pixel sizes in
//   the style sheets of the form and of those children ("17px"); and an
//   "itemHeight" property where a child has one. Nothing else is changed:
//   not the form's place on the screen, not the children's own insides.
// - Equal resolutions change nothing.
// - screenDpi is the screen's logical resolution as the toolkit reports it
//   (QScreen::logicalDotsPerInch, rounded): with the toolkit's own high-DPI
//   scaling on, that is already per device-independent pixel.

#include <QWidget>

// value * numerator / denominator, rounded to the nearest integer, halves
// away from zero; denominator > 0.
int mulDiv(int value, int numerator, int denominator);

void scaleForm(QWidget* form, int designDpi, int screenDpi);

// The logical resolution of the screen that widget is on, rounded.
int screenDpi(const QWidget* widget);
