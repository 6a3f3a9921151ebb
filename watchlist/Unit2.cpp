#include "watchlist/Unit2.h"

#include "platform/errorreport.h"

TForm2* Form2 = nullptr;

TForm2::TForm2(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
    setupUi(this);
    move(279, 78);
    setFixedSize(size());
}

void TForm2::FormClose() {
    if (reloadMainWindow) reloadMainWindow();
}

void TForm2::done(int result) {
    bool closed = false;
    guarded([&] {
        FormClose();
        closed = true;
    });
    // A reload that failed refuses the close, so the dialog stays open.
    if (closed) QDialog::done(result);
}
