#pragma once
// The watchlist editor, a small modal dialog. Until the editor proper is in,
// it is an empty dialog whose every close reloads the main window's list
// from the watchlist file and issues a new quote request.

#include "ui_TForm2.h"

#include <QDialog>

#include <functional>

class TForm2 : public QDialog, public Ui::TForm2 {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

    void FormClose();

    // What every close does to the main window: reload its list from the
    // watchlist file and issue a new quote request. Set by the program entry.
    std::function<void()> reloadMainWindow;

    // Whatever path the dialog closes by, FormClose runs first.
    void done(int result) override;
};

// The program-wide reference to the watchlist editor.
extern TForm2* Form2;
