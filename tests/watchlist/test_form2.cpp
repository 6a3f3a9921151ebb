// The watchlist editor as a user tries it: adding up to five, Enter, delete,
// confirm, cancel, Escape, and the closes that must be refused.
#include "platform/codepage.h"
#include "platform/errorreport.h"
#include "platform/textfile.h"
#include "watchlist/Unit2.h"
#include "watchlist/speedbutton.h"
#include "tests/support/filebytes.h"
#include "tests/support/formtest.h"

#include <QClipboard>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>

class TestForm2 : public FormTest {
    Q_OBJECT

private:
    QStringList m_messages;
    int m_reloads = 0;
    bool m_reloadFails = false;
    std::vector<std::string> m_mainList;  // what the main window reloaded

    static std::string ansi(const std::u16string& s) { return ansiCodePage().fromUtf16(s); }

    static void writeWatchlist(const std::string& bytes) {
        std::ofstream("rec.ini", std::ios::binary | std::ios::trunc) << bytes;
    }
    static std::string watchlistBytes() { return fileBytes("rec.ini"); }

    std::unique_ptr<TForm2> open() {
        clearReports();
        m_messages.clear();
        m_reloads = 0;
        auto form = std::make_unique<TForm2>();
        form->ShowMessage = [this](const QString& m) { m_messages << m; };
        form->reloadMainWindow = [this] {
            m_mainList.clear();
            if (m_reloadFails) throw std::runtime_error("cannot read rec.ini");
            StringList lines;
            lines.LoadFromFile("rec.ini");
            m_mainList = lines.items();
            ++m_reloads;
        };
        form->show();
        return form;
    }

    static void type(TForm2& form, const QString& text) {
        form.Edit1->setFocus();
        // Typed where QtTest can type it; Chinese comes from an input method.
        bool ascii = true;
        for (QChar c : text) ascii = ascii && c.unicode() < 0x80;
        if (ascii)
            QTest::keyClicks(form.Edit1, text);
        else
            form.Edit1->insert(text);
    }

private slots:
    void initTestCase() { QVERIFY(enterScratchFolder()); }

    void init() {
        m_reloadFails = false;
        QFile::setPermissions("rec.ini", QFile::ReadOwner | QFile::WriteOwner);
        QFile::remove("rec.ini");
    }

    // The layout is made at 120 pixels per inch and scaled to the screen's
    // logical resolution. The run says which screen it means to have
    // (QD_TEST_DPI, in device pixels per inch); with the toolkit's own
    // scaling on, a 120-dpi screen is 96 logical dpi at a pixel ratio of 1.25.
    void layoutAsDesigned() {
        const int wanted = qEnvironmentVariableIsSet("QD_TEST_DPI")
                               ? qEnvironmentVariableIntValue("QD_TEST_DPI")
                               : 96;
        writeWatchlist("");
        auto form = open();
        const qreal ratio = form->windowHandle()->devicePixelRatio();
        const int logical = qRound(form->screen()->logicalDotsPerInch());
        QCOMPARE(qRound(logical * ratio), wanted);

        struct Layout {
            QSize client;
            QRect list, del, add, edit, ok, cancel, label;
            int formFont, font, itemHeight;
        };
        // At 96: every edge times 0.8, rounded; 13 and 17 pixel fonts become 10 and 14.
        const std::map<int, Layout> layouts = {
            {120,
             {{358, 181},
              {204, 14, 137, 147},
              {160, 62, 33, 31},
              {160, 20, 33, 32},
              {12, 63, 133, 25},
              {12, 128, 73, 33},
              {104, 128, 73, 33},
              {12, 28, 126, 17},
              13,
              17,
              16}},
            {96,
             {{286, 145},
              {163, 11, 110, 118},
              {128, 50, 26, 24},
              {128, 16, 26, 26},
              {10, 50, 106, 20},
              {10, 102, 58, 27},
              {83, 102, 59, 27},
              {10, 22, 100, 14},
              10,
              14,
              13}},
        };
        QVERIFY2(layouts.count(logical), qPrintable(QString::number(logical)));
        const Layout& want = layouts.at(logical);
        QCOMPARE(form->windowTitle(), QStringLiteral("設定自選股"));
        QCOMPARE(form->size(), want.client);
        // In the screen's own pixels the dialog is as large as at 120 ppi on
        // a 120-dpi screen, whichever way the scaling comes about.
        if (wanted == 120) QCOMPARE((QSizeF(form->size()) * ratio).toSize(), QSize(358, 181));
        QCOMPARE(form->minimumSize(), form->maximumSize());
        QCOMPARE(form->pos(), QPoint(279, 78));
        QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(form->windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(form->grab().toImage().pixelColor(100, 5), QColor(255, 255, 191));

        QCOMPARE(form->ListBox1->geometry(), want.list);
        QCOMPARE(form->btn_del->geometry(), want.del);
        QCOMPARE(form->btn_add->geometry(), want.add);
        QCOMPARE(form->Edit1->geometry(), want.edit);
        QCOMPARE(form->Button1->geometry(), want.ok);
        QCOMPARE(form->Button2->geometry(), want.cancel);
        QCOMPARE(form->Label1->geometry(), want.label);
        QCOMPARE(form->Button1->text(), QStringLiteral("確定"));
        QCOMPARE(form->Button2->text(), QStringLiteral("取消"));
        QCOMPARE(form->Label1->text(), QStringLiteral("股票代號及名稱"));

        struct FontCase {
            QWidget* widget;
            int pixels;
            bool bold;
            const char16_t* family;
        };
        const FontCase fonts[] = {
            {form->ListBox1, want.formFont, false, u"MS Sans Serif"},
            {form->Edit1, want.font, false, u"新細明體"},
            {form->Button1, want.font, true, u"新細明體"},
            {form->Button2, want.font, true, u"新細明體"},
            {form->Label1, want.font, true, u"新細明體"},
        };
        for (const FontCase& f : fonts) {
            f.widget->ensurePolished();
            QCOMPARE(f.widget->font().pixelSize(), f.pixels);
            QCOMPARE(f.widget->font().bold(), f.bold);
            QCOMPARE(f.widget->font().family(), QString::fromStdU16String(f.family));
        }
        form->ensurePolished();
        QCOMPARE(form->font().pixelSize(), want.formFont);
        QCOMPARE(form->Label1->palette().color(QPalette::WindowText), QColor(0, 0, 160));
        QCOMPARE(form->ListBox1->itemHeight(), want.itemHeight);
        QCOMPARE(form->ListBox1->selectionMode(), QAbstractItemView::SingleSelection);

        // Focus order; the speed buttons take none; no default button.
        QList<QWidget*> order;
        for (QWidget* w = form->ListBox1; order.size() < 4; w = w->nextInFocusChain())
            if (w->focusPolicy() & Qt::TabFocus) order << w;
        QCOMPARE(order,
                 (QList<QWidget*>{form->ListBox1, form->Edit1, form->Button1, form->Button2}));
        QCOMPARE(form->btn_add->focusPolicy(), Qt::NoFocus);
        QCOMPARE(form->btn_del->focusPolicy(), Qt::NoFocus);
        for (QPushButton* b : {form->Button1, form->Button2})
            QVERIFY(!b->isDefault() && !b->autoDefault());

        // The pictures: a navy arrow on grey, pointing into the list and out.
        const QImage add = form->btn_add->glyph().toImage();
        const QImage del = form->btn_del->glyph().toImage();
        QCOMPARE(add.size(), QSize(32, 32));
        // Made for 120 ppi, drawn at the layout's scale.
        QCOMPARE(form->btn_add->glyph().devicePixelRatio(), 120.0 / logical);
        for (const QImage& glyph : {add, del}) {
            QCOMPARE(glyph.pixelColor(9, 16), QColor(0, 0, 128));
            QCOMPARE(glyph.pixelColor(22, 16), QColor(0, 0, 128));
            QCOMPARE(glyph.pixelColor(5, 16), QColor(0xc0, 0xc0, 0xc0));
            QCOMPARE(glyph.pixelColor(27, 16), QColor(0xc0, 0xc0, 0xc0));
        }
        // The head: wide at the list's side for adding, at the other for deleting.
        QCOMPARE(add.pixelColor(17, 11), QColor(0, 0, 128));
        QCOMPARE(add.pixelColor(14, 11), QColor(0xc0, 0xc0, 0xc0));
        QCOMPARE(del.pixelColor(14, 11), QColor(0, 0, 128));
        QCOMPARE(del.pixelColor(17, 11), QColor(0xc0, 0xc0, 0xc0));
        QCOMPARE(add.pixelColor(0, 0).alpha(), 0);
    }

    void showLoadsTheFile() {
        writeWatchlist(ansi(u"2330 台積電\r\n\r\n2317") + "\n");
        auto form = open();
        QCOMPARE(form->ListBox1->count(), 3);
        QCOMPARE(form->ListBox1->text(0), QStringLiteral("2330 台積電"));
        QCOMPARE(form->ListBox1->text(1), QString());
        QVERIFY(reports().isEmpty());
    }

    // No file when it opens: reported, and it opens all the same.
    void showWithoutTheFile() {
        auto form = open();
        QCOMPARE(reports().size(), 1);
        QVERIFY2(reports()[0].contains(
                     QDir::toNativeSeparators(QDir::current().absoluteFilePath("rec.ini"))),
                 qPrintable(reports()[0]));
        QVERIFY(form->isVisible());
        QCOMPARE(form->ListBox1->count(), 0);

        // A later opening that cannot read it keeps the list as it was.
        writeWatchlist("2330\r\n2317\r\n");
        form->Button2->click();
        form->show();
        QCOMPARE(form->ListBox1->count(), 2);
        form->Button2->click();
        QFile::remove("rec.ini");
        clearReports();
        form->show();
        QCOMPARE(reports().size(), 1);
        QVERIFY(form->isVisible());
        QCOMPARE(form->ListBox1->items(), (std::vector<std::string>{"2330", "2317"}));
    }

    void addUpToFive() {
        writeWatchlist("2330\r\n2317\r\n2454\r\n2412\r\n");
        auto form = open();
        type(*form, QStringLiteral("0050 元大台灣50"));
        form->btn_add->click();
        QCOMPARE(form->ListBox1->count(), 5);
        QCOMPARE(form->ListBox1->items().back(), ansi(u"0050 元大台灣50"));
        QVERIFY(form->Edit1->text().isEmpty());
        QVERIFY(m_messages.isEmpty());

        // The sixth: refused with the message, and the edit box emptied.
        type(*form, QStringLiteral("1101"));
        form->btn_add->click();
        QCOMPARE(form->ListBox1->count(), 5);
        QCOMPARE(m_messages, QStringList{QStringLiteral("最多可選五支股票")});
        QVERIFY(form->Edit1->text().isEmpty());
        // Also with nothing typed.
        form->btn_add->click();
        QCOMPARE(m_messages.size(), 2);
        // Enter in the empty box does nothing, even with the list full.
        QTest::keyClick(form->Edit1, Qt::Key_Return);
        QCOMPARE(m_messages.size(), 2);
        // Enter with text does what the arrow does.
        type(*form, QStringLiteral("1101"));
        QTest::keyClick(form->Edit1, Qt::Key_Return);
        QCOMPARE(m_messages.size(), 3);
        QVERIFY(form->Edit1->text().isEmpty());
        QVERIFY(form->isVisible());
    }

    void enterAddsBlanksAndTwins() {
        writeWatchlist("");
        auto form = open();
        QTest::keyClick(form->Edit1, Qt::Key_Return);
        QCOMPARE(form->ListBox1->count(), 0);
        for (const QString& text :
             {QStringLiteral("  "), QStringLiteral("2330"), QStringLiteral("2330")}) {
            type(*form, text);
            QTest::keyClick(form->Edit1, Qt::Key_Return);
        }
        QCOMPARE(form->ListBox1->items(), (std::vector<std::string>{"  ", "2330", "2330"}));
        QVERIFY(form->isVisible());
    }

    // An entry is one line: what is pasted into the edit box is cut at its
    // first line break, as a one-line edit box does, so the confirmed list
    // is what the file gives back.
    void pasteTakesOneLine() {
        const struct {
            QString pasted;
            QString expected;  // "ab" before, the cursor after "a"
        } cases[] = {
            {QStringLiteral("2330 x\n2317 y\r\n"), QStringLiteral("a2330 xb")},
            {QStringLiteral("\r\n2317"), QStringLiteral("ab")},
            {QStringLiteral("12\r34"), QStringLiteral("a12b")},
            {QStringLiteral("台積電"), QStringLiteral("a台積電b")},
        };
        writeWatchlist("");
        auto form = open();
        for (const auto& c : cases) {
            form->Edit1->setText(QStringLiteral("ab"));
            form->Edit1->setCursorPosition(1);
            QGuiApplication::clipboard()->setText(c.pasted);
            form->Edit1->setFocus();
            QTest::keySequence(form->Edit1, QKeySequence::Paste);
            QCOMPARE(form->Edit1->text(), c.expected);
            form->Edit1->clear();
        }

        QGuiApplication::clipboard()->setText(QStringLiteral("2330\n2317\n"));
        QTest::keySequence(form->Edit1, QKeySequence::Paste);
        form->btn_add->click();
        form->Button1->click();
        QCOMPARE(watchlistBytes(), std::string("2330\r\n"));
        QCOMPARE(m_mainList, (std::vector<std::string>{"2330"}));
    }

    void deleteTheSelectedOnly() {
        writeWatchlist("a\r\nb\r\nc\r\n");
        auto form = open();
        form->btn_del->click();  // nothing selected
        QCOMPARE(form->ListBox1->count(), 3);
        form->ListBox1->setItemIndex(1);
        form->btn_del->click();
        QCOMPARE(form->ListBox1->items(), (std::vector<std::string>{"a", "c"}));
        QCOMPARE(form->ListBox1->itemIndex(), -1);
    }

    void deleteTwiceTakesOneEntry() {
        // Chosen with the mouse, as a user does. The delete leaves nothing
        // selected, so a second press of the arrow takes nothing more.
        writeWatchlist("a\r\nb\r\nc\r\nd\r\n");
        auto form = open();
        ListBox* list = form->ListBox1;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(1, 0)).center());
        QCOMPARE(list->itemIndex(), 1);
        form->btn_del->click();
        form->btn_del->click();
        QCOMPARE(list->items(), (std::vector<std::string>{"a", "c", "d"}));
        QCOMPARE(list->itemIndex(), -1);
    }

    void escapeClosesNothing() {
        writeWatchlist("a\r\n");
        auto form = open();
        QTest::keyClick(form.get(), Qt::Key_Escape);
        QTest::keyClick(form->Edit1, Qt::Key_Escape);
        QVERIFY(form->isVisible());
        QCOMPARE(m_reloads, 0);
    }

    void confirmWritesAndReloads() {
        writeWatchlist("2330\n2317");  // hand-edited: LF, no last break
        auto form = open();
        type(*form, QStringLiteral("2454 聯發科"));
        form->btn_add->click();
        form->Button1->click();
        QVERIFY(!form->isVisible());
        QCOMPARE(watchlistBytes(), "2330\r\n2317\r\n" + ansi(u"2454 聯發科") + "\r\n");
        QCOMPARE(m_reloads, 1);
        QCOMPARE(m_mainList.size(), 3u);

        // An empty list writes an empty file.
        form->show();
        form->ListBox1->clear();
        form->Button1->click();
        QCOMPARE(watchlistBytes(), std::string());
        QVERIFY(m_mainList.empty());
    }

    void cancelKeepsTheFileButStillReloads() {
        writeWatchlist("2330\r\n");
        auto form = open();
        type(*form, QStringLiteral("2317"));
        form->btn_add->click();
        form->Button2->click();
        QVERIFY(!form->isVisible());
        QCOMPARE(watchlistBytes(), std::string("2330\r\n"));
        QCOMPARE(m_reloads, 1);
        QCOMPARE(m_mainList, std::vector<std::string>{"2330"});
        // The next opening shows the file, not the cancelled change.
        form->show();
        QCOMPARE(form->ListBox1->items(), std::vector<std::string>{"2330"});
        // The title bar's close box closes the same way.
        form->close();
        QVERIFY(!form->isVisible());
        QCOMPARE(m_reloads, 2);
    }

    // The reload fails: the close is refused and the dialog stays; confirming
    // then writes the file and closes.
    void failingReloadRefusesTheClose() {
        writeWatchlist("2330\r\n");
        auto form = open();
        m_reloadFails = true;
        form->Button2->click();
        QVERIFY(form->isVisible());
        QCOMPARE(reports(), QStringList{QStringLiteral("cannot read rec.ini")});
        QVERIFY(m_mainList.empty());
        m_reloadFails = false;
        form->Button1->click();
        QVERIFY(!form->isVisible());
        QCOMPARE(m_mainList, std::vector<std::string>{"2330"});
    }

    // A read-only file: refused by our own check (root too), the dialog stays
    // open, the file and the main window's list are untouched.
    void readOnlyFileIsRefused() {
        writeWatchlist("2330\r\n");
        QFile::setPermissions("rec.ini", QFile::ReadOwner | QFile::ReadGroup);
        auto form = open();
        type(*form, QStringLiteral("2317"));
        form->btn_add->click();
        form->Button1->click();
        QVERIFY(form->isVisible());
        QCOMPARE(reports().size(), 1);
        QVERIFY2(reports()[0].startsWith(
                     QStringLiteral("Cannot create file \"") +
                     QDir::toNativeSeparators(QDir::current().absoluteFilePath("rec.ini"))),
                 qPrintable(reports()[0]));
        QVERIFY(reports()[0].endsWith(QStringLiteral("Permission denied")));
        QCOMPARE(watchlistBytes(), std::string("2330\r\n"));
        QCOMPARE(m_reloads, 0);
        QCOMPARE(form->ListBox1->count(), 2);
    }
};

QTEST_MAIN(TestForm2)
#include "test_form2.moc"
