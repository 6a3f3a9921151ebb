#pragma once
// The main window: clock and date, the ticker panel, the watchlist the quote
// requests are built from, the quote grid, the browser box that loads the
// quote page, three timers, the popup menu and the tray icon. For most of the
// run it is hidden in the tray; a second start of the program brings it up.

#include "app/quotelog.h"
#include "app/quoterequest.h"
#include "app/quotelogrelay.h"
#include "app/refresh.h"
#include "app/settings.h"
#include "app/ticker.h"
#include "ui_TForm1.h"

#include <QLabel>
#include <QMenu>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>
#include <memory>
#include <string>
#include <vector>

class TrayIcon;

// Private message that a second copy posts to the running one.
inline constexpr quint32 WM_SHOWINSTANCE = 0x1400;
// The main window's class name, by which a second copy finds the running one.
inline constexpr const char* kMainWindowClass = "quotedesk";

// Unit-level strings of the main window, ANSI code page bytes; empty at start.
extern std::string codelist;
extern std::string stockcode;
extern std::string tablekey;
extern std::string lastquote;

class TForm1 : public QWidget, public Ui::TForm1 {
    Q_OBJECT
public:
    explicit TForm1(AppSettings settings, QWidget* parent = nullptr);
    ~TForm1() override;

    // Handlers, named after their control and event.
    void FormCreate();
    void Timer1Timer();
    void Timer2Timer();
    void Timer3Timer();
    void N1Click();
    void N2Click();
    void WebBrowser1DocumentComplete(const QString& url);
    void WMShowInstance();

    // Builds the quote request from ListBox1 and has WebBrowser1 load it.
    void start();
    // Redraws the ticker from the quote grid and appends the last lower text
    // to the quote log.
    void display();
    // Blanks the ten ticker captions.
    void stockclear();

    // What the program does when its message loop starts: into the tray, or
    // to a taskbar button when the tray was never set up.
    void minimizeAtStart();

    // The watchlist entries of ListBox1 as ANSI code page bytes.
    const std::vector<std::string>& listEntries() const;
    void loadListFromFile();
    // What every close of the watchlist editor does here: empty ListBox1,
    // reload it from the watchlist file and request. A failed reload throws
    // and leaves the list empty, with no request.
    void reloadWatchlist();

    QTimer* Timer1;
    QTimer* Timer2;
    QTimer* Timer3;
    QMenu* PopupMenu1;
    TrayIcon* TrayIcon1;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Puts m_ticker into the ten labels, each sized to its text while the
    // window is shown: sizing measures the text, which loads the bold face,
    // and a window hidden in the tray has nothing to measure for.
    void applyTicker();
    void sizeTickerLabels();
    // What the refresh and the redraw work on: the quote grid, the ticker,
    // lastquote and the quote log, and the labels to put the ticker in.
    TickerTarget tickerTarget();

    AppSettings m_settings;
    Ticker m_ticker;
    // setupUi's p0 ... p4 and l0 ... l4, in the ticker's order.
    std::array<QLabel*, Ticker::kPairs> m_upperLabels{};
    std::array<QLabel*, Ticker::kPairs> m_lowerLabels{};
    // The lower labels' styles as laid out, to which the ticker adds its colour.
    std::array<QString, Ticker::kPairs> m_lowerStyles;
    QuoteLog m_quoteLog;
    std::unique_ptr<QuoteLogRelay> m_relay;  // Timer3's reader of the quote log
    // Parsed once, not on each of Timer1's ticks: the system locale is fixed
    // for the process, as the date label already assumes.
    QString m_clockFormat;
};

// The program-wide reference to the main window, set as soon as it exists.
extern TForm1* Form1;
