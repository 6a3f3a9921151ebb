#include "watchlist/Unit2.h"

#include "platform/codepage.h"
#include "platform/errorreport.h"
#include "platform/formscale.h"
#include "platform/textfile.h"
#include "watchlist/speedbutton.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <QPoint>
#include <QPushButton>
#include <QRegularExpression>

#include <algorithm>

TForm2* Form2 = nullptr;

namespace {

// Top left of the dialog's frame on the screen.
constexpr QPoint kPlace(279, 78);
// The resolution the dialog's layout (TForm2.ui) was made at: its sizes,
// places and font heights are scaled from it to the screen's.
constexpr int kLayoutDpi = 120;

// The arrow pictures are made for the layout's resolution too: drawn at the
// screen's, they keep their place on the button.
QPixmap layoutGlyph(ArrowDirection direction, int dpi) {
    QPixmap glyph = arrowGlyph(direction);
    glyph.setDevicePixelRatio(static_cast<qreal>(kLayoutDpi) / dpi);
    return glyph;
}

}  // namespace

TForm2::TForm2(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
    setupUi(this);
    const int dpi = screenDpi(this);
    scaleForm(this, kLayoutDpi, dpi);
    move(kPlace);
    setFixedSize(size());
    btn_add->setGlyph(layoutGlyph(ArrowDirection::Right, dpi));
    btn_del->setGlyph(layoutGlyph(ArrowDirection::Left, dpi));
    ShowMessage = [this](const QString& text) {
        // No title of our own, so the platform's default title is used.
        QMessageBox(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, this).exec();
    };

    connect(btn_add, &QAbstractButton::clicked, this,
            [this] { guarded([this] { btn_addClick(); }); });
    connect(btn_del, &QAbstractButton::clicked, this,
            [this] { guarded([this] { btn_delClick(); }); });
    connect(Button1, &QAbstractButton::clicked, this,
            [this] { guarded([this] { Button1Click(); }); });
    connect(Button2, &QAbstractButton::clicked, this,
            [this] { guarded([this] { Button2Click(); }); });
    Edit1->installEventFilter(this);
    // An entry is one line of the file. Text pasted or dropped into the edit
    // box is cut at its first line break, as a one-line edit box does;
    // otherwise one entry would come back from the file as several.
    connect(Edit1, &QLineEdit::textEdited, this, [this](const QString& text) {
        const qsizetype cut = text.indexOf(QRegularExpression(QStringLiteral("[\\r\\n]")));
        if (cut < 0) return;
        // The break came with the text just inserted, which ends at the cursor.
        const int end = std::max(Edit1->cursorPosition(), static_cast<int>(cut));
        Edit1->setText(text.left(cut) + text.mid(end));
        Edit1->setCursorPosition(static_cast<int>(cut));
    });
}

void TForm2::FormShow() {
    ListBox1->loadFromFile(kWatchlistFile);
}

void TForm2::btn_addClick() {
    if (ListBox1->count() > 4) {
        Edit1->clear();
        ShowMessage(QStringLiteral("最多可選五支股票"));
    } else if (!Edit1->text().isEmpty()) {
        ListBox1->addItem(ansiCodePage().fromUtf16(Edit1->text().toStdU16String()));
        Edit1->clear();
    }
}

void TForm2::Edit1KeyPress(char16_t& Key) {
    if (!Edit1->text().isEmpty() && Key == u'\r') btn_add->click();
}

void TForm2::btn_delClick() {
    ListBox1->deleteItem(ListBox1->itemIndex());
}

void TForm2::Button1Click() {
    StringList lines;
    lines.items() = ListBox1->items();
    lines.SaveToFile(kWatchlistFile);
    close();
}

void TForm2::Button2Click() {
    close();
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

void TForm2::setVisible(bool visible) {
    // Every opening puts the dialog at its place on the screen. Left to
    // itself, a dialog shown again under some window managers comes back
    // lower by its title bar's height each time, for the toolkit's idea of
    // where it stood drifts once it has been framed.
    if (visible && !isVisible()) move(kPlace);
    QDialog::setVisible(visible);
}

void TForm2::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The dialog opens also when the file cannot be read, its list as it was.
    if (!event->spontaneous()) guarded([this] { FormShow(); });
}

void TForm2::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            // There is no cancel button: Escape closes nothing.
            event->accept();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Nor a default button: Enter presses the button that has the
            // focus, and nothing else.
            if (auto* button = qobject_cast<QPushButton*>(focusWidget())) button->click();
            event->accept();
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (text.size() == 1) {
            char16_t key = text.front().unicode();
            guarded([&] { Edit1KeyPress(key); });
        }
    }
    return QDialog::eventFilter(watched, event);
}
