// The popup window on the offscreen platform: layout and kinds, fitting the
// text, placing, painting, the slide driven tick by tick, clicks, the stay
// that never ends, closing and freeing.
#include "notify/MsgFrm.h"
#include "platform/codepage.h"

#include <QPointer>
#include <QScreen>
#include <QtTest>

namespace {

// The popups made since the list was last seen empty, newest last.
QList<QPointer<TMsgForm>> livePopups() {
    // The guarded pointers turn null when their form is destroyed, so a caller may keep this list
    // and later ask which popups are gone.
    QList<QPointer<TMsgForm>> forms;
    MsgFormListType& list = MsgFormList();
    // The list's own lock is held until the copy is complete.
    std::lock_guard guard(list.lock);
    for (TMsgForm* f : list.items) forms << QPointer<TMsgForm>(f);
    return forms;
}

// Finds the new popup as the last entry of the list, and only if the list grew by exactly one;
// otherwise the result is null, which callers must check. The caller does not own the form: it
// frees itself after closing, or FreeMsgForms does it.
TMsgForm* makePopup(const std::string& text, std::uint8_t kind) {
    const auto before = livePopups().size();
    PopupMessage(text, kind);
    const auto forms = livePopups();
    if (forms.size() != before + 1) return nullptr;
    return forms.back();
}

// PopupMessage takes bytes in the ANSI code page, so Chinese test text has to be converted first.
std::string ansi(const char16_t* text) {
    return ansiCodePage().fromUtf16(text);
}

WorkArea workArea() {
    WorkArea wa;
    GetWorkArea(wa);
    return wa;
}

// qRgb sets alpha to 255, which makes the result comparable with a pixel of the grabbed, opaque
// window.
QRgb rgbOf(Rgb c) {
    return qRgb(c.r, c.g, c.b);
}

}  // namespace

// Qt Test runs the private slots as tests, with init and cleanup around each one and around each
// row of a _data table. Most tests call the timer handlers by hand, so the animation advances
// without waiting; those using QTRY macros or qWait let the real timers run.
class TestMsgForm : public QObject {
    Q_OBJECT

private slots:
    // Position, delay and colours are globals that the tests overwrite, so each test has to start
    // from the initial values.
    void init() { ResetMsgSettings(); }
    // Frees what a test left open, also when a failed check ended it early. Qt does not call this
    // after cleanupTestCase, so the popup made there stays open.
    void cleanup() {
        FreeMsgForms();
        QVERIFY(livePopups().isEmpty());
    }

    // One popup is left open on purpose: the application's end must free it
    // (the test program would crash at its exit otherwise).
    void cleanupTestCase() { PopupMessage("open at the end", 1); }

    void workAreaIsThePrimaryScreensAvailableArea() {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const WorkArea wa = workArea();
        // Right and bottom are exclusive: an area at x 0 with width 800 has right 800, where
        // QRect::right() would say 799.
        QCOMPARE(wa.left, area.x());
        QCOMPARE(wa.top, area.y());
        QCOMPARE(wa.right, area.x() + area.width());
        QCOMPARE(wa.bottom, area.y() + area.height());
    }

    // The end colours are written blue, green, red: 0x8080F0 is red F0, green 80, blue 80. Kinds
    // above 2 must look like kind 1.
    void kinds_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<quint32>("endColor");
        QTest::newRow("0 error") << 0 << "imgError"
                                 << "錯誤" << 0x8080F0u;
        QTest::newRow("1 information") << 1 << "imgInfo"
                                       << "提示" << 0xF0E080u;
        QTest::newRow("2 warning") << 2 << "imgWarning"
                                   << "警告" << 0x80F0E0u;
        QTest::newRow("3 information") << 3 << "imgInfo"
                                       << "提示" << 0xF0E080u;
        QTest::newRow("255 information") << 255 << "imgInfo"
                                         << "提示" << 0xF0E080u;
    }
    void kinds() {
        QFETCH(int, kind);
        QFETCH(QString, image);
        QFETCH(QString, caption);
        QFETCH(quint32, endColor);
        TMsgForm* form = makePopup("x", static_cast<std::uint8_t>(kind));
        QVERIFY(form);
        for (QLabel* img : {form->imgError, form->imgWarning, form->imgInfo}) {
            // isVisibleTo asks whether the icon would show along with the form, so exactly the one
            // named by the row may pass. The hidden icons must have their pictures loaded too.
            QCOMPARE(img->isVisibleTo(form), img->objectName() == image);
            QCOMPARE(img->pixmap().size(), QSize(32, 32));
        }
        QCOMPARE(form->lblIcon->text(), caption);
        QCOMPARE(form->FMsgType, kind);
        QCOMPARE(form->FStartColor, (Rgb{0xFF, 0xFF, 0xFF}));
        QCOMPARE(form->FEndColor, ColorToRGB(endColor, nullptr));
    }

    void layoutAsDesigned() {
        TMsgForm* form = makePopup("", 1);
        QVERIFY(form);
        QCOMPARE(form->windowTitle(), QStringLiteral("消息顯示窗體"));
        // The empty text keeps the layout's size.
        QCOMPARE(QSize(form->clientWidth(), form->clientHeight()), QSize(179, 159));
        // The 179 x 159 layout is the client area; the window adds its frame on both sides of it.
        QCOMPARE(form->size(), QSize(179 + 2 * kMsgFrameWidth, 159 + 2 * kMsgFrameWidth));
        QCOMPARE(form->lblMsg->geometry(), QRect(9, 54, 160, 99));
        QVERIFY(form->lblMsg->wordWrap());
        QVERIFY(form->lblMsg->text().isEmpty());
        QCOMPARE(form->lblIcon->pos(), QPoint(56, 21));
        QCOMPARE(form->imgInfo->geometry(), QRect(9, 9, 32, 32));
        QCOMPARE(form->lblMsg->font().pixelSize(), 12);
        // family() gives back the name that was asked for, so this passes even where the font is
        // not installed.
        QCOMPARE(form->lblMsg->font().family(), QStringLiteral("細明體"));
        QCOMPARE(form->lblIcon->font().pixelSize(), 12);
        // Never focused, no taskbar button, placed by itself.
        const Qt::WindowFlags flags = form->windowFlags();
        QVERIFY(flags & Qt::WindowDoesNotAcceptFocus);
        QVERIFY(flags & Qt::X11BypassWindowManagerHint);
        QVERIFY(flags & Qt::FramelessWindowHint);
        // Window types share bits, so the type has to be masked out and compared whole; testing
        // the Tool bits alone would not do.
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
        QVERIFY(form->testAttribute(Qt::WA_ShowWithoutActivating));
        QVERIFY(form->isVisible());
        QVERIFY(!form->isActiveWindow());
    }

    // The tags and the entity must appear literally: a label left to detect the format by itself
    // could take them for rich text.
    void textIsShownAsPlainText() {
        const std::string text = ansi(u"台積電 <b>&amp;</b> 612.00▲3.00");
        TMsgForm* form = makePopup(text, 1);
        QVERIFY(form);
        // FMessage keeps the code page bytes as they came, while the label holds the decoded text.
        QCOMPARE(form->FMessage, text);
        QCOMPARE(form->lblMsg->text(), QStringLiteral("台積電 <b>&amp;</b> 612.00▲3.00"));
        QCOMPARE(form->lblMsg->textFormat(), Qt::PlainText);
    }

    void tallTextGrowsTheWindow() {
        std::u16string long16;
        for (int i = 0; i < 40; ++i) long16 += u"台積電上漲三元 ";
        const std::string text = ansiCodePage().fromUtf16(long16);
        TMsgForm* form = makePopup(text, 1);
        QVERIFY(form);
        const QRect measured = form->CalcMessageRect(160, text);
        // The height depends on the fonts at hand, so first make sure that the text really exceeds
        // the label's designed 99 pixels.
        QVERIFY2(measured.height() > 99, qPrintable(QString::number(measured.height())));
        // Measured in the label's own font, where it is shown.
        const QFontMetrics metrics(form->lblMsg->font());
        QCOMPARE(measured.height(),
                 metrics.boundingRect(QRect(0, 0, 160, 0), Qt::TextWordWrap, form->lblMsg->text())
                     .height());
        // The whole excess goes to the label, and client area, window, motion and background grow
        // by the same amount. A text 199 high gives an excess of 100: label 199, client area and
        // background 259.
        const int excess = measured.height() - 99;
        QCOMPARE(form->lblMsg->height(), 99 + excess);
        QCOMPARE(form->clientHeight(), 159 + excess);
        QCOMPARE(form->height(), 159 + excess + 2 * kMsgFrameWidth);
        // The motion works out start and rest from its own copy of the height, so it has to learn
        // of the growth.
        QCOMPARE(form->motion().height(), form->height());
        QCOMPARE(form->background()->height(), 159 + excess);
        // Bottom popups start with their grown height just inside the edge.
        QCOMPARE(form->y(), workArea().bottom - 1);
    }

    // No events are handled between making the popup and these checks, so its running timer cannot
    // have moved it yet.
    void placedAndPaintedBeforeItMoves() {
        MsgPosition = 0;
        TMsgForm* form = makePopup("612.00", 1);
        QVERIFY(form);
        const WorkArea wa = workArea();
        const int W = form->width();
        const int H = form->height();
        // One column of the window already lies inside the work area. Vertically it is centred
        // between 0 and the bottom, not between top and bottom.
        QCOMPARE(form->pos(), QPoint(wa.left + 1 - W, (wa.bottom - H) / 2));
        QVERIFY(form->fadeInTimer()->isActive());
        QCOMPARE(form->fadeInTimer()->interval(), 15);
        QVERIFY(!form->delayTimer()->isActive());
        // MsgDelay is in seconds, and its initial value is 5.
        QCOMPARE(form->delayTimer()->interval(), 5000);

        // The window as drawn: our frame outside, the background's own
        // 0x777777 frame inside it, the gradient under the transparent labels.
        const QImage image = form->grab().toImage();
        QCOMPARE(image.size(), form->size());
        QCOMPARE(image.pixel(0, 0), form->palette().color(QPalette::Shadow).rgb());
        const int f = kMsgFrameWidth;
        QCOMPARE(image.pixel(f, f), qRgb(0x77, 0x77, 0x77));
        // Column 178 is the last of the 179 client columns, so this is the right side of the inner
        // frame.
        QCOMPARE(image.pixel(f + 178, f + 100), qRgb(0x77, 0x77, 0x77));
        QCOMPARE(image.pixel(f + 1, f + 1),
                 rgbOf(GradientColumn(form->FStartColor, form->FEndColor, 1, 179)));
        // Inside lblMsg, right of its short text.
        QCOMPARE(image.pixel(f + 160, f + 140),
                 rgbOf(GradientColumn(form->FStartColor, form->FEndColor, 160, 179)));
        // Above lblMsg and right of the icon, so the gradient must show here too.
        QCOMPARE(image.pixel(f + 120, f + 30),
                 rgbOf(GradientColumn(form->FStartColor, form->FEndColor, 120, 179)));
    }

    void slidesInStaysAndSlidesOut() {
        MsgPosition = 0;
        MsgDelay = 1;
        // A guarded pointer, because the form deletes itself before the test ends.
        QPointer<TMsgForm> form = makePopup("612.00", 1);
        QVERIFY(form);
        const WorkArea wa = workArea();
        int moves = 0;
        // The limit ends the loop should the timer never be stopped. Ticks that leave the window
        // in place are not counted as moves.
        while (form->fadeInTimer()->isActive() && moves < 1000) {
            const QPoint before = form->pos();
            form->tmFadeInTimer(form->fadeInTimer());
            if (form->pos() != before) ++moves;
        }
        // 184 pixels at the left edge: 35 moves, the 36th tick starts the stay.
        QCOMPARE(moves, 35);
        QCOMPARE(form->x(), wa.left);
        QVERIFY(form->delayTimer()->isActive());
        QCOMPARE(form->delayTimer()->interval(), 1000);
        // Precise: a coarse timer may end a one-second stay 50 ms early.
        QCOMPARE(form->delayTimer()->timerType(), Qt::PreciseTimer);

        // Called by hand instead of waiting out the second: the stay ends and the slide-out
        // begins.
        form->tmDelayTimer(form->delayTimer());
        QVERIFY(!form->delayTimer()->isActive());
        QVERIFY(form->fadeOutTimer()->isActive());
        int ticks = 0;
        while (form->fadeOutTimer()->isActive() && ticks < 1000) {
            form->tmFadeOutTimer(form->fadeOutTimer());
            ++ticks;
        }
        // It counts as out when at most two columns remain inside. With left 0 and width 185 that
        // is x <= -183; the second check allows a last move of at most 10 pixels beyond it.
        QVERIFY(form->x() <= wa.left + 2 - form->width());
        QVERIFY(form->x() > wa.left + 2 - form->width() - 10);
        QVERIFY(!form->isVisible());
        // Freed once the events queued for it are handled.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Closing only hides the window; a null pointer proves that the object itself is gone, and
        // it must have left the list as well.
        QVERIFY(form.isNull());
        QVERIFY(livePopups().isEmpty());
    }

    // A click must work wherever it lands: on the frame, on the bare client area, or on a label or
    // the icon that covers it.
    void clickSendsItAway_data() {
        QTest::addColumn<QString>("target");
        for (const char* name : {"window", "client", "lblMsg", "lblIcon", "imgInfo"})
            QTest::newRow(name) << name;
    }
    void clickSendsItAway() {
        QFETCH(QString, target);
        MsgPosition = 0;
        TMsgForm* form = makePopup("612.00", 1);
        QVERIFY(form);
        // Twelve ticks move it 28 of 184 pixels, so the click comes in the middle of the slide-in.
        for (int i = 0; i < 12; ++i) form->tmFadeInTimer(form->fadeInTimer());
        const int step = form->motion().step();
        // The window and its client area come from the form; the other targets are found by object
        // name, which gives null for an unknown one.
        QWidget* widget = target == "window"   ? static_cast<QWidget*>(form)
                          : target == "client" ? form->clientArea()
                                               : form->findChild<QWidget*>(target);
        QVERIFY(widget);
        // On the frame for the window itself, else in the control's middle.
        const QPoint at = target == "window" ? QPoint(1, 1) : widget->rect().center();
        QTest::mouseClick(widget, Qt::LeftButton, {}, at);
        QVERIFY(!form->fadeInTimer()->isActive());
        QVERIFY(!form->delayTimer()->isActive());
        QVERIFY(form->fadeOutTimer()->isActive());
        // It turns back from where it stands, the step counting down.
        const int x = form->x();
        form->tmFadeOutTimer(form->fadeOutTimer());
        // From step 12 the first tick back goes to step 11, which moves 4 pixels.
        QCOMPARE(form->motion().step(), step - 1);
        QCOMPARE(form->x(), x - SpeedOf(step - 1));
        // A click during the slide-out changes nothing.
        QTest::mouseClick(widget, Qt::LeftButton, {}, at);
        QVERIFY(form->fadeOutTimer()->isActive());
        QCOMPARE(form->motion().step(), step - 1);
    }

    // Two equal popups go through the same ticks, but only one is clicked. The twin shows how an
    // undisturbed slide-out runs, so any difference comes from the clicks.
    void clickDuringSlideOutKeepsItsMovesAndTimes() {
        MsgPosition = 0;
        TMsgForm* clicked = makePopup("612.00", 1);
        TMsgForm* twin = makePopup("612.00", 1);
        QVERIFY(clicked && twin);
        for (TMsgForm* form : {clicked, twin}) {
            for (int i = 0; i < 12; ++i) form->tmFadeInTimer(form->fadeInTimer());
            // Ends the stay before the slide-in is complete, which starts the slide-out from step
            // 12.
            form->tmDelayTimer(form->delayTimer());
        }
        // The next move is due sooner than a whole interval from now; a click
        // must not put it off by starting the timer again.
        QTest::qSleep(8);
        // qSleep handles no events, so the timer has not fired and its remaining time has run down
        // from 15 ms. A restart by the click would bring it back to about 15.
        const int due = clicked->fadeOutTimer()->remainingTime();
        QVERIFY(due < 15);
        QTest::mouseClick(clicked->lblMsg, Qt::LeftButton);
        QVERIFY(clicked->fadeOutTimer()->isActive());
        QVERIFY2(clicked->fadeOutTimer()->remainingTime() <= due,
                 qPrintable(QString::number(clicked->fadeOutTimer()->remainingTime())));
        // Clicked before every move, it moves as the one left alone.
        QPointer<TMsgForm> guard(clicked);
        // Some 27 pixels remain at one pixel or more a move, so 100 ticks are ample.
        for (int tick = 0; twin->fadeOutTimer()->isActive() && tick < 100; ++tick) {
            QTest::mouseClick(clicked->lblMsg, Qt::LeftButton);
            clicked->tmFadeOutTimer(clicked->fadeOutTimer());
            twin->tmFadeOutTimer(twin->fadeOutTimer());
            QCOMPARE(clicked->pos(), twin->pos());
            QCOMPARE(clicked->isVisible(), twin->isVisible());
        }
        QVERIFY(!twin->isVisible());
        // The loop used the raw pointer to the end; the guard confirms that the form, though
        // closed, was not yet deleted.
        QVERIFY(guard);
    }

    void stayOfZeroLastsUntilClicked() {
        MsgPosition = 1;
        MsgDelay = 0;
        TMsgForm* form = makePopup("612.00", 1);
        QVERIFY(form);
        // Through the real timers: it slides in and then stays.
        const WorkArea wa = workArea();
        // Thirty-five moves at 15 ms take about half a second, far less than the limit.
        QTRY_COMPARE_WITH_TIMEOUT(form->x(), wa.right - form->width(), 5000);
        // The last move only reaches the rest position; it takes one more tick to notice this and
        // stop the timer, hence a second wait.
        QTRY_VERIFY(!form->fadeInTimer()->isActive());
        // Long enough for a delay of zero, taken literally, to have fired and started the
        // slide-out.
        QTest::qWait(400);
        QVERIFY(!form->delayTimer()->isActive());
        QVERIFY(!form->fadeOutTimer()->isActive());
        QCOMPARE(form->x(), wa.right - form->width());
        QTest::mouseClick(form->lblMsg, Qt::LeftButton);
        QVERIFY(form->fadeOutTimer()->isActive());
    }

    void closesAndFreesItselfOnItsTimers() {
        MsgPosition = 0;
        MsgDelay = 1;
        QPointer<TMsgForm> form = makePopup("612.00", 1);
        QVERIFY(form);
        // Slide-in, one second of stay and slide-out take about two seconds. The waiting macro
        // handles events, so the queued deletion happens without help.
        QTRY_VERIFY_WITH_TIMEOUT(form.isNull(), 6000);
        QVERIFY(livePopups().isEmpty());
    }

    void positionsAboveTwoAreTheBottom_data() {
        QTest::addColumn<int>("position");
        QTest::newRow("3") << 3;
        QTest::newRow("4") << 4;
        QTest::newRow("255") << 255;
    }
    void positionsAboveTwoAreTheBottom() {
        QFETCH(int, position);
        MsgPosition = static_cast<std::uint8_t>(position);
        TMsgForm* form = makePopup("612.00", 1);
        QVERIFY(form);
        const WorkArea wa = workArea();
        // The form keeps the number it was given; only the motion maps it to an edge.
        QCOMPARE(form->FPosition, position);
        QCOMPARE(form->pos(), QPoint(wa.right - form->width(), wa.bottom - 1));
        QCOMPARE(form->motion().edge(), MsgEdge::Bottom);
    }

    // Popups are not stacked or shifted: a second one starts at the same place while the first is
    // still there.
    void twoPopupsSlideOverEachOther() {
        MsgPosition = 0;
        TMsgForm* a = makePopup("one", 1);
        TMsgForm* b = makePopup("two", 2);
        QVERIFY(a && b && a != b);
        QCOMPARE(a->pos(), b->pos());
        QCOMPARE(livePopups().size(), 2);
    }

    void freedAtModuleEnd() {
        QList<QPointer<TMsgForm>> forms;
        for (int i = 0; i < 3; ++i) forms << QPointer<TMsgForm>(makePopup("x", 1));
        // One of them is already closing: its queued release must not free it twice.
        forms[1]->close();
        // Must delete at once, without an event loop, since the pointers are checked right after
        // it.
        FreeMsgForms();
        for (const auto& f : forms) QVERIFY(f.isNull());
        QVERIFY(livePopups().isEmpty());
        // Handles whatever deletion is still queued; one aimed at a form already freed would show
        // up here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A Wayland client cannot place its own top-level windows, which these popups depend on; under
    // XWayland it can. The third case shows that a platform chosen explicitly is kept.
    void waylandPrefersXWayland() {
        // Saved and put back: the test changes only the variables it reads.
        const QByteArray keep[] = {qgetenv("QT_QPA_PLATFORM"), qgetenv("WAYLAND_DISPLAY"),
                                   qgetenv("DISPLAY"), qgetenv("XDG_SESSION_TYPE")};
        struct Case {
            const char* platform;
            const char* wayland;
            const char* display;
            const char* expected;
        };
        for (const Case& c :
             {Case{"", "wayland-0", ":0", "xcb"}, Case{"", "wayland-0", "", ""},
              Case{"wayland", "wayland-0", ":0", "wayland"}, Case{"", "", ":0", ""}}) {
            qputenv("QT_QPA_PLATFORM", c.platform);
            qputenv("WAYLAND_DISPLAY", c.wayland);
            qputenv("DISPLAY", c.display);
            // Removed so that the session running the tests cannot influence the result.
            qunsetenv("XDG_SESSION_TYPE");
            PreferPlaceableWindows();
            QCOMPARE(qgetenv("QT_QPA_PLATFORM"), QByteArray(c.expected));
        }
        const char* names[] = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY", "XDG_SESSION_TYPE"};
        for (int i = 0; i < 4; ++i) {
            // qgetenv gives a null array for a variable that was not set, so unset and empty are
            // each restored as they were. The names must stand in the same order as in keep.
            if (keep[i].isNull())
                qunsetenv(names[i]);
            else
                qputenv(names[i], keep[i]);
        }
    }

    void systemColoursAreTakenFromThePalette() {
        // The high byte marks a system colour, and the low byte, 15, is its index. It is looked up
        // when the popup is made, so the setting has to come first.
        InfoStartColor = 0x8000000Fu;  // button face
        TMsgForm* form = makePopup("x", 1);
        QVERIFY(form);
        const QColor face = QApplication::palette().color(QPalette::Button);
        QCOMPARE(form->FStartColor, (Rgb{static_cast<std::uint8_t>(face.red()),
                                         static_cast<std::uint8_t>(face.green()),
                                         static_cast<std::uint8_t>(face.blue())}));
    }
};

// Supplies a main that creates the QApplication the widgets need. The class is declared in a
// source file, so its generated moc code has to be included after it.
QTEST_MAIN(TestMsgForm)
#include "test_msgform.moc"
