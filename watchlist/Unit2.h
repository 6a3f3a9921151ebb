#pragma once
// The watchlist editor, a small modal dialog: the user types an entry and
// adds it with the right arrow or Enter, at most five; removes the selected
// one with the left arrow; confirms to write the watchlist file, or cancels.
// Every close, however it comes, reloads the main window's list from the
// file and issues a new quote request; a reload that fails refuses the close.
// Its layout (TForm2.ui) is made at 120 pixels per inch and scaled to the
// screen's logical resolution when the dialog is made (platform/formscale.h).

#include "ui_TForm2.h"

#include <QDialog>

#include <functional>

// The watchlist file, in the working folder: one entry a line, ANSI bytes.
inline constexpr char kWatchlistFile[] = "rec.ini";

class TForm2 : public QDialog, public Ui::TForm2 {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

    // Handlers, named after their control and event.
    void FormShow();
    void btn_addClick();
    void Edit1KeyPress(char16_t& Key);
    void btn_delClick();
    void Button1Click();
    void Button2Click();
    void FormClose();

    // What every close does to the main window: empty its list, reload it
    // from the watchlist file and issue a new quote request; throws when the
    // file cannot be read. Set by the program entry.
    std::function<void()> reloadMainWindow;

    // The modal message box with an OK button; tests replace it.
    std::function<void(const QString&)> ShowMessage;

    // Whatever path the dialog closes by, FormClose runs first.
    void done(int result) override;
    // Each opening puts the dialog at its place on the screen.
    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The program-wide reference to the watchlist editor.
extern TForm2* Form2;
