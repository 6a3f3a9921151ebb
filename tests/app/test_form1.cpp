// The main window on the offscreen platform: layout, creation with and
// without a watchlist file, the request state after start.
#include "app/Unit1.h"
#include "page/browser.h"
#include "platform/codepage.h"
#include "platform/panel.h"
#include "platform/textfile.h"
#include "platform/errorreport.h"
#include "platform/trayicon.h"
#include "tests/support/filebytes.h"
#include "tests/support/formtest.h"

#include <httplib.h>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <iterator>
#include <thread>

class TestForm1 : public FormTest {
    Q_OBJECT

private:
    std::unique_ptr<TForm1> makeForm(const std::string& host = "127.0.0.1:9") {
        codelist.clear();
        stockcode.clear();
        tablekey.clear();
        clearReports();
        AppSettings settings;
        settings.quotehost = host;  // by default nothing listens: loads fail quietly
        settings.quoteLog = (m_dir.path() + "/a.txt").toStdString();
        makeLog();
        return std::make_unique<TForm1>(settings);
    }

    static std::string ansi(const std::u16string& s) { return ansiCodePage().fromUtf16(s); }

    std::string logBytes() const { return fileBytes((m_dir.path() + "/a.txt").toStdString()); }
    void makeLog() const {
        std::ofstream((m_dir.path() + "/a.txt").toStdString(), std::ios::binary).flush();
    }

    static QColor textColour(QLabel* label) {
        label->ensurePolished();
        return label->palette().color(QPalette::WindowText);
    }

    void writeWatchlist(const std::string& bytes) {
        std::ofstream(QDir::current().filePath("rec.ini").toStdString(), std::ios::binary) << bytes;
    }

private slots:
    void initTestCase() { QVERIFY(enterScratchFolder()); }

    void init() { QFile::remove("rec.ini"); }

    void layoutAsDesigned() {
        writeWatchlist("");
        auto form = makeForm();
        QCOMPARE(form->windowTitle(), QStringLiteral("即時報價"));
        QCOMPARE(form->size(), QSize(637, 330));
        QCOMPARE(form->minimumSize(), form->maximumSize());
        QCOMPARE(form->pos(), QPoint(89, 149));
        QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
        for (int i = 0; i < 5; ++i) {
            auto* p = form->findChild<QLabel*>(QStringLiteral("p%1").arg(i));
            auto* l = form->findChild<QLabel*>(QStringLiteral("l%1").arg(i));
            QVERIFY(p && l);
            QCOMPARE(p->parentWidget(), form->Panel3);
            QCOMPARE(p->pos(), QPoint(7 + 91 * i, 7));
            QCOMPARE(l->pos(), QPoint(7 + 91 * i, 26));
            QVERIFY(p->text().isEmpty() && l->text().isEmpty());
        }
        QCOMPARE(form->Panel3->geometry(), QRect(104, 3, 456, 43));
        // The layout's fonts: the form's plain sans at 11 pixels, the
        // ticker's bold Ming face at 12.
        form->ensurePolished();
        QCOMPARE(form->font().pixelSize(), 11);
        form->p0->ensurePolished();
        QCOMPARE(form->p0->font().pixelSize(), 12);
        QVERIFY(form->p0->font().bold());
        QCOMPARE(form->p0->font().family(), QStringLiteral("新細明體"));
        QCOMPARE(form->ListBox1->geometry(), QRect(7, 268, 111, 133));
        QCOMPARE(form->WebBrowser1->geometry(), QRect(397, 266, 120, 110));
        const QList<QAction*> items = form->PopupMenu1->actions();
        QCOMPARE(items.size(), 3);
        QCOMPARE(items[0]->text(), QStringLiteral("設定自選股"));
        QCOMPARE(items[1]->text(), QStringLiteral("結束系統"));
        QCOMPARE(items[2]->text(), QStringLiteral("設定漲跌通佑"));
        QCOMPARE(form->Timer1->interval(), 1000);
        QCOMPARE(form->Timer2->interval(), 15000);
        QCOMPARE(form->Timer3->interval(), 100);
        QVERIFY(form->Timer1->isActive() && form->Timer2->isActive() && form->Timer3->isActive());

        // N3 does nothing: no report, the window stays.
        form->N3->trigger();
        QVERIFY(reports().isEmpty());
    }

    void createWithWatchlist() {
        const CodePage& cp = ansiCodePage();
        writeWatchlist(cp.fromUtf16(u"2330 台積電\r\n2317\r\n"));
        auto form = makeForm();
        QVERIFY2(reports().isEmpty(), qPrintable(reports().join('\n')));
        QCOMPARE(form->ListBox1->count(), 2);
        QCOMPARE(form->ListBox1->text(0), QStringLiteral("2330 台積電"));
        QCOMPARE(form->listEntries().at(0), cp.fromUtf16(u"2330 台積電"));
        QCOMPARE(form->Label2->text(),
                 QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat));
        // The first request was handed to the browser.
        QCOMPARE(tablekey, cp.fromUtf16(u"交易"));
        QVERIFY(codelist.empty());
        QCOMPARE(stockcode, std::string("2317"));
        QCOMPARE(form->TrayIcon1->IconList().size(), 8);
        QVERIFY(form->TrayIcon1->CycleIcons());
        QCOMPARE(form->TrayIcon1->CycleInterval(), 400);
        QVERIFY(form->TrayIcon1->MinimizeToTray());
    }

    // The creation handler switches on Timer3, which runs from creation on:
    // switching on a running timer must not start its interval again.
    void formCreateLeavesRunningTimer3() {
        writeWatchlist("");
        auto form = makeForm();
        QVERIFY(form->Timer3->isActive());
        QTest::qSleep(60);
        const int before = form->Timer3->remainingTime();
        QVERIFY2(before <= 45, qPrintable(QString::number(before)));
        form->FormCreate();
        QVERIFY(form->Timer3->isActive());
        QVERIFY2(form->Timer3->remainingTime() <= before,
                 qPrintable(QString::number(form->Timer3->remainingTime())));
    }

    void createWithoutWatchlist() {
        auto form = makeForm();
        // One report naming the file's full path; the rest of creation is skipped.
        QCOMPARE(reports().size(), 1);
        QVERIFY2(reports()[0].contains(
                     QDir::toNativeSeparators(QDir::current().absoluteFilePath("rec.ini"))),
                 qPrintable(reports()[0]));
        QVERIFY(tablekey.empty());
        QVERIFY(!form->TrayIcon1->MinimizeToTray());
        QVERIFY(!form->TrayIcon1->CycleIcons());
        QVERIFY(form->Timer3->isActive());
        QCOMPARE(form->ListBox1->count(), 0);

        // The refresh still runs, with an empty code list.
        form->Timer2Timer();
        QCOMPARE(tablekey, ansiCodePage().fromUtf16(u"交易"));
        QCOMPARE(reports().size(), 1);
    }

    void emptyWatchlistIsNoError() {
        writeWatchlist("");
        auto form = makeForm();
        QVERIFY(reports().isEmpty());
        QCOMPARE(form->ListBox1->count(), 0);
        QCOMPARE(tablekey, ansiCodePage().fromUtf16(u"交易"));
        QVERIFY(form->TrayIcon1->MinimizeToTray());
    }

    void clockShowsTheTime() {
        writeWatchlist("");
        auto form = makeForm();
        form->Timer1Timer();
        const QString text = form->Label1->text();
        QVERIFY(!text.isEmpty());
        QVERIFY2(text.contains(QRegularExpression("\\d{1,2}:\\d{2}:\\d{2}")), qPrintable(text));
    }

    // The strip below the ticker: the list box, the grid and the browser box
    // take the form's font, the list box its item height; the two top panels
    // have a raised outer and a raised inner bevel.
    void lowerStripAndBevels() {
        writeWatchlist("2330\r\n2317\r\n");
        auto form = makeForm();
        form->show();
        QWidget* browserView = form->WebBrowser1->findChild<QWidget*>();
        QVERIFY(browserView);
        for (QWidget* w :
             {static_cast<QWidget*>(form->ListBox1), static_cast<QWidget*>(form->StringGrid1),
              static_cast<QWidget*>(form->WebBrowser1), browserView}) {
            w->ensurePolished();
            QCOMPARE(w->font().pixelSize(), 11);
            QCOMPARE(w->font().family(), QStringLiteral("MS Sans Serif"));
        }
        QCOMPARE(form->ListBox1->visualRect(form->ListBox1->model()->index(1, 0)).top(),
                 form->ListBox1->visualRect(form->ListBox1->model()->index(0, 0)).top() + 13);

        for (Panel* panel : {form->Panel1, form->Panel2}) {
            QCOMPARE(panel->bevelOuter(), Panel::Raised);
            QCOMPARE(panel->bevelInner(), Panel::Raised);
            const QImage image = panel->grab().toImage();
            const int right = image.width() - 1, bottom = image.height() - 1;
            for (int d = 0; d < 2; ++d) {
                QCOMPARE(image.pixel(d, 20) & 0xffffff, Panel::kHighlight);
                QCOMPARE(image.pixel(40, d) & 0xffffff, Panel::kHighlight);
                QCOMPARE(image.pixel(right - d, 20) & 0xffffff, Panel::kShadow);
                QCOMPARE(image.pixel(40, bottom - d) & 0xffffff, Panel::kShadow);
            }
            QCOMPARE(image.pixel(2, 20) & 0xffffff, 0u);
        }
        QCOMPARE(form->Panel3->bevelOuter(), Panel::None);
    }

    // display draws the grid's rows into the labels, coloured by the arrow,
    // and appends the last lower text to the quote log.
    void displayDrawsTheTickerAndLogs() {
        writeWatchlist("2330\r\n2317\r\n2454\r\n");
        makeLog();
        auto form = makeForm();
        QVERIFY(reports().isEmpty());
        StringGrid& grid = form->StringGrid1->grid();
        const std::u16string rows[][3] = {{u"台積電", u"580.00", u"▲5.00"},
                                          {u"鴻海", u"104.5", u"▼1.50"},
                                          {u"聯發科", u"870", u"0.00"}};
        for (int r = 1; r <= 3; ++r) {
            grid.setCell(1, r, ansi(rows[r - 1][0]));
            grid.setCell(5, r, ansi(rows[r - 1][1]));
            grid.setCell(7, r, ansi(rows[r - 1][2]));
        }
        form->stockclear();
        form->display();
        QCOMPARE(form->p0->text(), QStringLiteral("台積電"));
        QCOMPARE(form->l0->text(), QStringLiteral("580.00▲5.00"));
        QCOMPARE(form->l2->text(), QStringLiteral("8700.00"));
        QCOMPARE(textColour(form->l0), QColor(255, 0, 0));
        QCOMPARE(textColour(form->l1), QColor(0, 255, 0));
        QCOMPARE(textColour(form->l2), QColor(255, 255, 255));
        QCOMPARE(textColour(form->l3), QColor(0, 255, 255));
        QCOMPARE(textColour(form->p0), QColor(255, 255, 255));
        QCOMPARE(form->l0->font().family(), QStringLiteral("新細明體"));
        QVERIFY(form->l0->font().bold());
        QCOMPARE(lastquote, ansi(u"8700.00"));
        QCOMPARE(logBytes(), ansi(u"8700.00") + "\r\n");

        // Shown, each label is as wide as its text, so none is cut off; a
        // later refresh sizes them at once.
        form->show();
        QVERIFY(form->l0->width() >= form->l0->fontMetrics().horizontalAdvance(form->l0->text()));
        grid.setCell(1, 1, ansi(u"台灣積體電路製造"));
        form->display();
        QVERIFY(form->p0->width() >= form->p0->fontMetrics().horizontalAdvance(form->p0->text()));
        form->hide();

        // The quote log goes away: the labels still take the new texts, the
        // fault is reported once while it lasts and again after it recovered.
        QFile::remove(m_dir.path() + "/a.txt");
        grid.setCell(5, 1, "581.00");
        guarded([&] { form->display(); });
        guarded([&] { form->display(); });
        QCOMPARE(form->l0->text(), QStringLiteral("581.00▲5.00"));
        QCOMPARE(reports().size(), 1);
        QVERIFY2(reports()[0].contains(QDir::toNativeSeparators(m_dir.filePath("a.txt"))),
                 qPrintable(reports()[0]));
        QVERIFY(!QFile::exists(m_dir.path() + "/a.txt"));
        makeLog();
        guarded([&] { form->display(); });
        QCOMPARE(logBytes(), ansi(u"8700.00") + "\r\n");
        QFile::remove(m_dir.path() + "/a.txt");
        guarded([&] { form->display(); });
        QCOMPARE(reports().size(), 2);
    }

    // Cell texts come from the page: a label shows them as they stand, never
    // as markup (the serialised body writes a page's "<" as "&lt;").
    void tickerShowsCellTextAsItStands() {
        writeWatchlist("2330\r\n2317\r\n");
        auto form = makeForm();
        StringGrid& grid = form->StringGrid1->grid();
        grid.setCell(1, 1, "A&lt;b&gt;B  C");
        grid.setCell(5, 1, "&lt;i&gt;1");
        grid.setCell(1, 2, "P&amp;G");
        form->stockclear();
        form->display();
        // As wide as the same text in a label that takes it as plain text;
        // as markup "A<b>B C" would be far narrower.
        for (QLabel* label : {form->p0, form->l0, form->p1}) {
            QLabel plain;
            plain.setStyleSheet(label->styleSheet());
            plain.setTextFormat(Qt::PlainText);
            plain.setText(label->text());
            QLabel markup;
            markup.setStyleSheet(label->styleSheet());
            markup.setTextFormat(Qt::RichText);
            markup.setText(label->text());
            QVERIFY2(label->sizeHint().width() == plain.sizeHint().width() &&
                         markup.sizeHint().width() < plain.sizeHint().width(),
                     qPrintable(QStringLiteral("%1: %2 px, as plain text %3 px, as markup %4 px")
                                    .arg(label->objectName())
                                    .arg(label->sizeHint().width())
                                    .arg(plain.sizeHint().width())
                                    .arg(markup.sizeHint().width())));
        }
        QCOMPARE(form->p0->text(), QStringLiteral("A&lt;b&gt;B  C"));
    }

    // A completed page runs all the way: its body markup in the code page,
    // the splitter, the extraction keyed by the trade column, the ticker
    // blanked and redrawn, and one line in the quote log.
    void completedPageRefreshesTheTicker() {
        httplib::Server server;
        server.Get(
            "/www/kline/blue_likea.cgi", [](const httplib::Request&, httplib::Response& res) {
                const std::u16string page =
                    u"<html><body><p>行情</p><table><tr><th>交易</th><th>名稱</th><th>代號</th>"
                    u"<th>買進</th><th>賣出</th><th>成交</th><th>單量</th><th>漲跌</th></tr>"
                    u"<tr><td>13:30</td><td>台積電</td><td>2330</td><td>1</td><td>2</td>"
                    u"<td>580.00</td><td>3</td><td>▲5.00</td></tr>"
                    u"<tr><td>13:30</td><td>鴻海</td><td>2317</td><td>1</td><td>2</td>"
                    u"<td>104.5</td><td>3</td><td>▼1.50</td></tr></table></body></html>";
                res.set_content(CodePage("CP950").fromUtf16(page), "text/html; charset=big5");
            });
        const int port = server.bind_to_any_port("127.0.0.1");
        QVERIFY(port > 0);
        std::thread serving([&] { server.listen_after_bind(); });
        struct Stop {
            httplib::Server& server;
            std::thread& thread;
            ~Stop() {
                server.stop();
                thread.join();
            }
        } stop{server, serving};

        writeWatchlist("2330\r\n2317\r\n");
        auto form = makeForm("127.0.0.1:" + std::to_string(port));
        QSignalSpy completed(form->WebBrowser1, &WebBrowser::DocumentComplete);
        QVERIFY(completed.wait(5000));
        QVERIFY2(reports().isEmpty(), qPrintable(reports().join('\n')));
        QCOMPARE(form->p0->text(), QStringLiteral("台積電"));
        QCOMPARE(form->p1->text(), QStringLiteral("鴻海"));
        QCOMPARE(form->l0->text(), QStringLiteral("580.00▲5.00"));
        QCOMPARE(form->l1->text(), QStringLiteral("104.5▼1.50"));
        QCOMPARE(textColour(form->l1), QColor(0, 255, 0));
        QCOMPARE(form->StringGrid1->grid().RowCount(), 3);
        QCOMPARE(logBytes(), ansi(u"104.5▼1.50") + "\r\n");

        // The refresh timer: a redraw from the grid right away, another
        // when its page has completed.
        form->Timer2Timer();
        QCOMPARE(logBytes(), ansi(u"104.5▼1.50\r\n104.5▼1.50") + "\r\n");
        QVERIFY(completed.wait(5000));
        QCOMPARE(logBytes(), ansi(u"104.5▼1.50\r\n104.5▼1.50\r\n104.5▼1.50") + "\r\n");
    }

    // No document yet: the refresh ends before it touches anything.
    void refreshWithoutDocumentTouchesNothing() {
        writeWatchlist("2330\r\n");
        makeLog();
        auto form = makeForm();
        form->StringGrid1->grid().setCell(1, 1, "kept");
        form->display();
        const std::string log = logBytes();
        QVERIFY_THROWS_EXCEPTION(BrowserError, form->WebBrowser1DocumentComplete(QString()));
        QCOMPARE(form->StringGrid1->grid().cell(1, 1), std::string("kept"));
        QCOMPARE(form->p0->text(), QStringLiteral("kept"));
        QCOMPARE(logBytes(), log);
    }

    // The editor's close: the list is emptied first, so a failed reload
    // leaves it empty and requests nothing until a later close succeeds.
    void reloadAfterTheEditor() {
        writeWatchlist("2330\r\n2317\r\n");
        auto form = makeForm();
        writeWatchlist("1101\r\n");
        tablekey.clear();
        form->reloadWatchlist();
        QCOMPARE(form->listEntries(), std::vector<std::string>{"1101"});
        QCOMPARE(tablekey, ansi(u"交易"));

        QFile::remove("rec.ini");
        tablekey.clear();
        QVERIFY_THROWS_EXCEPTION(FileError, form->reloadWatchlist());
        QCOMPARE(form->ListBox1->count(), 0);
        QVERIFY(tablekey.empty());
    }

    void entryBytesSurviveTheListBox() {
        // A byte pair the code page cannot show must still go out as written.
        writeWatchlist(
            std::string("\x81\x30"
                        "12\r\n",
                        5));
        auto form = makeForm();
        QCOMPARE(form->listEntries().at(0), std::string("\x81\x30"
                                                        "12",
                                                        4));
    }
};

QTEST_MAIN(TestForm1)
#include "test_form1.moc"
