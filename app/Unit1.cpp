#include "app/Unit1.h"

#include "app/eyes.h"
#include "notify/MsgFrm.h"
#include "platform/codepage.h"
#include "platform/errorreport.h"
#include "platform/textfile.h"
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

// The locale's long time format without the time zone, which would not fit
// the clock panel.
QString longTimeText(const QTime& time) {
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    return QLocale::system().toString(time, format.trimmed());
}

QString fromAnsi(const std::string& bytes) {
    return QString::fromStdU16String(ansiCodePage().toUtf16(bytes));
}

constexpr int kEntryBytesRole = Qt::UserRole + 1;

}  // namespace

TForm1::TForm1(AppSettings settings, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_settings(std::move(settings)),
      m_relay(std::make_unique<QuoteLogRelay>(m_settings.quoteLog)) {
    Form1 = this;
    setupUi(this);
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
    Timer3->start();
    TrayIcon1->setIconList(eyesImageList());
    TrayIcon1->setCycleInterval(400);
    TrayIcon1->setCycleIcons(true);
    TrayIcon1->setMinimizeToTray(true);
}

void TForm1::loadListFromFile() {
    StringList lines;
    lines.LoadFromFile("rec.ini");
    setListEntries(lines.items());
}

std::vector<std::string> TForm1::listEntries() const {
    std::vector<std::string> entries;
    entries.reserve(static_cast<std::size_t>(ListBox1->count()));
    for (int i = 0; i < ListBox1->count(); ++i)
        entries.push_back(ListBox1->item(i)->data(kEntryBytesRole).toByteArray().toStdString());
    return entries;
}

void TForm1::setListEntries(const std::vector<std::string>& entries) {
    ListBox1->clear();
    for (const std::string& entry : entries) {
        // The bytes are kept beside the shown text, so an entry the code
        // page cannot show whole still goes out as it was written.
        auto* item = new QListWidgetItem(fromAnsi(entry), ListBox1);
        item->setData(kEntryBytesRole, QByteArray::fromStdString(entry));
    }
}

void TForm1::Timer1Timer() {
    Label1->setText(longTimeText(QTime::currentTime()));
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
    // The ticker refresh comes with the ticker; for now the page only shows
    // in the browser box.
}

void TForm1::display() {
    // Filled by the ticker.
}

void TForm1::stockclear() {
    for (int i = 0; i < 5; ++i) {
        if (auto* p = findChild<QLabel*>(QStringLiteral("p%1").arg(i))) p->clear();
        if (auto* l = findChild<QLabel*>(QStringLiteral("l%1").arg(i))) l->clear();
    }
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
    front->raise();
    front->activateWindow();
}

void TForm1::closeEvent(QCloseEvent* event) {
    event->accept();
    QApplication::quit();
}
