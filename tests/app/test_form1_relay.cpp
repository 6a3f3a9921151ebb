// Timer3Timer on the main window: a popup from the left on every ninth tick,
// the settings it leaves, and one report for a log that stays missing.
#include "app/Unit1.h"
#include "notify/MsgFrm.h"
#include "platform/codepage.h"
#include "platform/errorreport.h"
#include "tests/support/formtest.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>

// Calls the main window's Timer3Timer by hand and checks what it leaves behind: the timer's
// interval, the shared popup list, the globals MsgDelay and MsgPosition, and the reports. The
// watchlist has to exist before makeForm runs, since creation without one adds a report of its
// own. The popup list outlives a form, so it is emptied after each test to let the next one count
// from zero.
class TestRelayForm : public FormTest {
    Q_OBJECT

private:
    std::unique_ptr<TForm1> makeForm(const QString& log) {
        clearReports();
        AppSettings settings;
        settings.quotehost = "127.0.0.1:9";
        settings.quoteLog = log.toStdString();
        auto form = std::make_unique<TForm1>(settings);
        // Ticks are driven by hand here.
        form->Timer3->stop();
        return form;
    }

    static int popups() {
        std::lock_guard guard(MsgFormList().lock);
        return static_cast<int>(MsgFormList().items.size());
    }

private slots:
    void initTestCase() {
        QVERIFY(enterScratchFolder());
        std::ofstream("rec.ini", std::ios::binary) << "2330\r\n";
    }
    void cleanup() { FreeMsgForms(); }

    void popupOnEveryNinthTick() {
        const QString log = m_dir.filePath("a.txt");
        std::ofstream(log.toStdString(), std::ios::binary)
            << ansiCodePage().fromUtf16(u"611.50▼0.50\r\n612.00▲3.00\r\n");
        // Values unlike the 1 and 0 expected later, so that the checks prove the tick set them.
        MsgDelay = 5;
        MsgPosition = 3;
        auto form = makeForm(log);
        for (int cycle = 1; cycle <= 2; ++cycle) {
            for (int tick = 1; tick <= 9; ++tick) {
                QCOMPARE(popups(), cycle - 1);
                form->Timer3Timer();
                // Ticks one to eight lengthen the interval from 200 to 900; the ninth shows the
                // popup and goes back to 100.
                QCOMPARE(form->Timer3->interval(), tick == 9 ? 100 : 100 + 100 * tick);
            }
            QCOMPARE(popups(), cycle);
            QCOMPARE(MsgDelay, 1);
            QCOMPARE(MsgPosition, 0);
        }
        TMsgForm* popup = MsgFormList().items.back();
        QCOMPARE(popup->FMessage, ansiCodePage().fromUtf16(u"612.00▲3.00"));
        QCOMPARE(popup->FMsgType, 1);
        QCOMPARE(popup->lblIcon->text(), QStringLiteral("提示"));
        QCOMPARE(popup->motion().edge(), MsgEdge::Left);
        QCOMPARE(popup->delayTimer()->interval(), 1000);
        WorkArea wa;
        GetWorkArea(wa);
        // One pixel column of the popup lies inside the work area, at its left edge: the start of
        // the slide.
        QCOMPARE(popup->x(), wa.left + 1 - popup->width());
        QVERIFY(reports().isEmpty());
    }

    void missingLogIsReportedOnce() {
        // Forty ticks would make four popups with a readable log.
        auto form = makeForm(m_dir.filePath("missing.txt"));
        // As the timer runs it: through the error report.
        for (int tick = 0; tick < 40; ++tick) guarded([&form] { form->Timer3Timer(); });
        QCOMPARE(reports().size(), 1);
        QVERIFY2(reports()[0].contains(QDir::toNativeSeparators(m_dir.filePath("missing.txt"))),
                 qPrintable(reports()[0]));
        QCOMPARE(form->Timer3->interval(), 100);
        QCOMPARE(popups(), 0);
    }
};

QTEST_MAIN(TestRelayForm)
#include "test_form1_relay.moc"
