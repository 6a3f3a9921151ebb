#include "app/Unit1.h"

#include "app/clock.h"
#include "app/eyes.h"
#include "notify/MsgFrm.h"
#include "platform/codepage.h"
#include "platform/errorreport.h"
#include "platform/trayicon.h"
#include "watchlist/Unit2.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QLocale>
#include <QScopeGuard>
#include <QTime>

std::string codelist;
std::string stockcode;
std::string tablekey;
std::string lastquote;
TForm1* Form1 = nullptr;

namespace {

QString fromAnsi(const std::string& bytes) {
    return QString::fromStdU16String(ansiCodePage().toUtf16(bytes));
}

}  // namespace

TForm1::TForm1(AppSettings settings, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_settings(std::move(settings)),
      m_quoteLog(m_settings.quoteLog),
      m_relay(std::make_unique<QuoteLogRelay>(m_settings.quoteLog)) {
    Form1 = this;
    setupUi(this);
    WebBrowser1->setSettings(m_settings.browser);
    m_upperLabels = {p0, p1, p2, p3, p4};
    m_lowerLabels = {l0, l1, l2, l3, l4};
    for (std::size_t i = 0; i < m_lowerLabels.size(); ++i)
        m_lowerStyles[i] = m_lowerLabels[i]->styleSheet();
    applyTicker();
    move(89, 149);
    setFixedSize(637, 330);
    // The window exists from creation on, also while it is hidden in the
    // tray, so the desktop can always find the running copy's main window.
    winId();
    // The ticker panels take no mouse input, so a right click on them still
    // opens the window's menu.
    Panel2->setAttribute(Qt::WA_TransparentForMouseEvents);
    Panel3->setAttribute(Qt::WA_TransparentForMouseEvents);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->addAction(N1);
    PopupMenu1->addAction(N2);
    PopupMenu1->addAction(N3);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu1->popup(mapToGlobal(pos)); });
    connect(N1, &QAction::triggered, this, [this] { guarded([this] { N1Click(); }); });
    connect(N2, &QAction::triggered, this, [this] { guarded([this] { N2Click(); }); });

    m_clockFormat = clockFormat(QLocale::system());
    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    Timer2 = new QTimer(this);
    Timer2->setInterval(15000);
    Timer3 = new QTimer(this);
    Timer3->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, [this] { guarded([this] { Timer1Timer(); }); });
    connect(Timer2, &QTimer::timeout, this, [this] { guarded([this] { Timer2Timer(); }); });
    connect(Timer3, &QTimer::timeout, this, [this] { guarded([this] { Timer3Timer(); }); });
    connect(WebBrowser1, &WebBrowser::DocumentComplete, this, [this](const QString& url) {
        guarded([this, &url] { WebBrowser1DocumentComplete(url); });
    });

    TrayIcon1 = new TrayIcon(this);
    TrayIcon1->setIconIndex(0);
    TrayIcon1->setCycleInterval(400);

    Timer1->start();
    Timer2->start();
    Timer3->start();

    for (const std::string& problem : m_settings.problems)
        ErrorReport::instance().report(QString::fromStdString(problem));
    guarded([this] { FormCreate(); });
}

TForm1::~TForm1() {
    if (Form1 == this) Form1 = nullptr;
}

void TForm1::FormCreate() {
    Label2->setText(QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat));
    loadListFromFile();
    Form1->start();
    // Switching on a timer that runs changes nothing: start() would restart
    // its interval.
    if (!Timer3->isActive()) Timer3->start();
    TrayIcon1->setIconList(eyesImageList());
    TrayIcon1->setCycleInterval(400);
    TrayIcon1->setCycleIcons(true);
    TrayIcon1->setMinimizeToTray(true);
}

void TForm1::loadListFromFile() {
    ListBox1->loadFromFile(kWatchlistFile);
}

void TForm1::reloadWatchlist() {
    ListBox1->clear();
    loadListFromFile();
    start();
}

const std::vector<std::string>& TForm1::listEntries() const {
    return ListBox1->items();
}

void TForm1::Timer1Timer() {
    Label1->setText(QLocale::system().toString(QTime::currentTime(), m_clockFormat));
}

void TForm1::Timer2Timer() {
    start();
    display();
}

void TForm1::Timer3Timer() {
    int interval = Timer3->interval();
    // Changing the interval restarts the timer: the next tick comes one full
    // new interval from the end of this one.
    const auto apply = qScopeGuard([this, &interval] {
        if (interval != Timer3->interval()) Timer3->setInterval(interval);
    });
    m_relay->tick(interval, [](const std::string& line) {
        MsgDelay = 1;
        MsgPosition = 0;
        PopupMessage(line, 1);
    });
}

void TForm1::N1Click() {
    Form2->exec();
}

void TForm1::N2Click() {
    close();
}

void TForm1::start() {
    QuoteRequest request{std::move(codelist), std::move(stockcode)};
    const std::string url =
        BuildQuoteUrl(request, m_settings.quotehost, Form1->listEntries(), ansiCodePage());
    codelist = std::move(request.codelist);
    stockcode = std::move(request.stockcode);
    try {
        WebBrowser1->Navigate(QString::fromStdU16String(ansiCodePage().toUtf16(url)));
    } catch (...) {
        // The next request must still start from an empty code list.
        codelist.clear();
        throw;
    }
    tablekey = ansiCodePage().fromUtf16(u"交易");
    codelist.clear();
}

void TForm1::WebBrowser1DocumentComplete(const QString& /*url*/) {
    // Whatever frame or page completed, the refresh reads the top-level
    // document's body. No document or no body throws here, before the grid,
    // the ticker or the quote log is touched.
    const CodePage& codePage = ansiCodePage();
    refreshTicker(codePage.fromUtf16(WebBrowser1->bodyInnerHTML()), tablekey,
                  ListBox1->items().size(), tickerTarget(), codePage);
}

void TForm1::display() {
    redrawTicker(ListBox1->items().size(), tickerTarget(), ansiCodePage());
}

TickerTarget TForm1::tickerTarget() {
    // The labels take their new texts before the line is written, and keep
    // them when it cannot be.
    return TickerTarget{StringGrid1->grid(), m_ticker, lastquote, &m_quoteLog, [this] {
                            StringGrid1->sync();
                            applyTicker();
                        }};
}

void TForm1::stockclear() {
    m_ticker.clear();
    applyTicker();
}

void TForm1::applyTicker() {
    for (std::size_t i = 0; i < m_upperLabels.size(); ++i) {
        QLabel* l = m_lowerLabels[i];
        m_upperLabels[i]->setText(fromAnsi(m_ticker.upper[i]));
        l->setText(fromAnsi(m_ticker.lower[i]));
        // Only the colour changes: the layout's style with a later colour,
        // which wins over the layout's own.
        const QString css = m_lowerStyles[i] + QLatin1String(" color: ") +
                            QLatin1String(tickerColourName(m_ticker.colour[i])) + u';';
        if (l->styleSheet() != css) l->setStyleSheet(css);
    }
    if (isVisible()) sizeTickerLabels();
}

void TForm1::sizeTickerLabels() {
    for (std::size_t i = 0; i < m_upperLabels.size(); ++i) {
        m_upperLabels[i]->adjustSize();
        m_lowerLabels[i]->adjustSize();
    }
}

void TForm1::showEvent(QShowEvent* event) {
    sizeTickerLabels();
    QWidget::showEvent(event);
}

void TForm1::minimizeAtStart() {
    TrayIcon1->minimizeApplication();
}

void TForm1::WMShowInstance() {
    if (TrayIcon1->applicationMinimized()) {
        TrayIcon1->restoreApplication();
        return;
    }
    QWidget* front = QApplication::activeModalWidget();
    if (!front || !front->isVisible() || !front->isEnabled()) front = this;
    // A minimised editor is what the main window waits for: it comes back.
    if (front->isMinimized()) front->setWindowState(front->windowState() & ~Qt::WindowMinimized);
    front->raise();
    front->activateWindow();
}

void TForm1::closeEvent(QCloseEvent* event) {
    event->accept();
    QApplication::quit();
}
