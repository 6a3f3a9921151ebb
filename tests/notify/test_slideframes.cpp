// The popup's slide as the X server shows it: where the window stands after
// every tick of its timers, its pixels at rest, and on the way out the part
// still on screen, which must be the resting picture cut off at the edge.
// Positions and the resting picture are compared with a recording made from
// an earlier build (slide_frames/), so a change in how the window goes to the
// screen cannot change what the user sees. QD_SLIDE_RECORD=DIR writes a new
// recording into DIR instead. Runs on a virtual desktop (slide_frames.sh).
#include "notify/MsgFrm.h"
#include "platform/codepage.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QTextStream>
#include <QTimer>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

// One look at the window after a tick: 'p' placed, 'i' a slide-in tick, 'o' a
// slide-out tick.
struct Frame {
    char phase;
    QRect rect;
    qint64 ms;
};

xcb_connection_t* connection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow() {
    return xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
}

// Where the X server has the window now. Asked on the program's own
// connection, so every request sent before it has been carried out.
QRect serverRect(xcb_window_t window) {
    xcb_connection_t* c = connection();
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> at(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, rootWindow(), 0, 0),
                                        nullptr),
        &std::free);
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> size(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &std::free);
    if (!at || !size) return {};
    return QRect(at->dst_x, at->dst_y, size->width, size->height);
}

// The screen's pixels in rect, as the user sees them.
QImage screenPixels(const QRect& rect) {
    xcb_connection_t* c = connection();
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
        xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, rootWindow(),
                          static_cast<std::int16_t>(rect.x()), static_cast<std::int16_t>(rect.y()),
                          static_cast<std::uint16_t>(rect.width()),
                          static_cast<std::uint16_t>(rect.height()), ~0u),
            nullptr),
        &std::free);
    if (!reply || reply->depth != 24) return {};
    const QImage view(xcb_get_image_data(reply.get()), rect.width(), rect.height(),
                      rect.width() * 4, QImage::Format_RGB32);
    return view.copy();
}

QString recording(const QString& name) {
    return QStringLiteral(QD_SOURCE_DIR "/tests/notify/slide_frames/") + name;
}

QString describe(const Frame& f) {
    // The last slide-out tick closes the popup, and its window goes with it.
    if (f.rect.isNull()) return QStringLiteral("%1 gone").arg(f.phase);
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(f.phase)
        .arg(f.rect.x())
        .arg(f.rect.y())
        .arg(f.rect.width())
        .arg(f.rect.height());
}

}  // namespace

class TestSlideFrames : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != QLatin1String("xcb") || !connection())
            QFAIL("needs an X server (QT_QPA_PLATFORM=xcb)");
    }

    void slide_data() {
        QTest::addColumn<int>("position");
        QTest::newRow("left") << 0;
        QTest::newRow("bottom") << 3;
    }
    void slide() {
        QFETCH(int, position);
        const QString name = QString::fromLatin1(QTest::currentDataTag());
        ResetMsgSettings();
        MsgPosition = static_cast<std::uint8_t>(position);
        MsgDelay = 1;
        WorkArea wa;
        GetWorkArea(wa);
        const QRect workArea(QPoint(wa.left, wa.top), QPoint(wa.right - 1, wa.bottom - 1));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();

        QElapsedTimer clock;
        clock.start();
        PopupMessage(ansiCodePage().fromUtf16(u"2330 台積電 612.00▲3.00"), 1);
        QPointer<TMsgForm> form;
        {
            MsgFormListType& list = MsgFormList();
            std::lock_guard guard(list.lock);
            QCOMPARE(list.items.size(), std::size_t{1});
            form = list.items.back();
        }
        const auto window = static_cast<xcb_window_t>(form->winId());
        QList<Frame> frames{{'p', serverRect(window), clock.elapsed()}};
        QImage rest;
        int outMismatches = 0;
        // Qt's record of where the window stands must be the server's.
        QStringList unlike;
        const auto sameForQt = [&](const QRect& r) {
            if (!form->isVisible()) return;
            if (form->geometry() != r || form->windowHandle()->geometry() != r)
                unlike << QStringLiteral("server (%1, %2), widget (%3, %4), window (%5, %6)")
                              .arg(r.x())
                              .arg(r.y())
                              .arg(form->x())
                              .arg(form->y())
                              .arg(form->windowHandle()->x())
                              .arg(form->windowHandle()->y());
        };
        // After the popup's own handlers: each runs first, being connected first.
        connect(form->fadeInTimer(), &QTimer::timeout, this, [&] {
            frames << Frame{'i', serverRect(window), clock.elapsed()};
        });
        connect(form->delayTimer(), &QTimer::timeout, this, [&] {
            // A second at rest: every strip it uncovered is long painted.
            const QRect r = serverRect(window);
            rest = screenPixels(r);
        });
        connect(form->fadeOutTimer(), &QTimer::timeout, this, [&] {
            const QRect r = serverRect(window);
            frames << Frame{'o', r, clock.elapsed()};
            sameForQt(r);
            const QRect seen = r & workArea & screen;
            if (rest.isNull() || seen.isEmpty()) return;
            if (screenPixels(seen) != rest.copy(seen.translated(-r.topLeft()))) ++outMismatches;
        });
        QTRY_VERIFY_WITH_TIMEOUT(form.isNull(), 10000);
        QVERIFY2(!rest.isNull(), "the resting picture could not be read");
        QCOMPARE(outMismatches, 0);
        QVERIFY2(unlike.isEmpty(), qPrintable(unlike.join(QLatin1String("; "))));

        QStringList lines{QStringLiteral("screen %1 %2").arg(screen.width()).arg(screen.height()),
                          QStringLiteral("workarea %1 %2 %3 %4")
                              .arg(wa.left)
                              .arg(wa.top)
                              .arg(wa.right)
                              .arg(wa.bottom)};
        for (const Frame& f : frames) lines << describe(f);

        const QByteArray recordTo = qgetenv("QD_SLIDE_RECORD");
        if (!recordTo.isEmpty()) {
            const QString dir = QString::fromLocal8Bit(recordTo) + QLatin1Char('/');
            QFile out(dir + name + QStringLiteral(".txt"));
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QTextStream text(&out);
            for (const QString& line : lines) text << line << '\n';
            // The times, for a reader: they are not compared.
            for (const Frame& f : frames) text << "# " << f.phase << ' ' << f.ms << " ms\n";
            QVERIFY(rest.save(dir + name + QStringLiteral("_rest.png")));
            return;
        }

        QFile in(recording(name + QStringLiteral(".txt")));
        QVERIFY2(in.open(QIODevice::ReadOnly), qPrintable(in.fileName()));
        QStringList expected;
        for (const QString& line : QString::fromUtf8(in.readAll()).split(QLatin1Char('\n')))
            if (!line.isEmpty() && !line.startsWith(QLatin1Char('#'))) expected << line;
        // A desktop unlike the recording's would fail every line: say so once.
        QCOMPARE(lines.mid(0, 2), expected.mid(0, 2));
        for (qsizetype i = 2; i < qMin(lines.size(), expected.size()); ++i)
            QVERIFY2(lines[i] == expected[i], qPrintable(QStringLiteral("tick %1: %2, recorded %3")
                                                             .arg(i - 2)
                                                             .arg(lines[i], expected[i])));
        QCOMPARE(lines.size(), expected.size());
        const QImage recorded(recording(name + QStringLiteral("_rest.png")));
        QVERIFY(!recorded.isNull());
        QCOMPARE(rest.size(), recorded.size());
        QVERIFY2(rest == recorded.convertToFormat(rest.format()),
                 "the popup at rest looks different from the recording");
    }
};

QTEST_MAIN(TestSlideFrames)
#include "test_slideframes.moc"
