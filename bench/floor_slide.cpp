// The third yardstick of the weight bench: the least Qt 6 program that
// slides the ticker's popup the way the ticker does, so the bench can tell
// what the slide costs the ticker beyond what sliding costs any Qt program.
// One hidden window and a tray icon cycling 8 frames every 400 ms, as the
// ticker's eyes; every 4.5 s a 185 x 165 popup with the ticker's window flags
// and frame-extents property, a background prepared once and one Chinese
// label, moved by Qt (QWidget::move) on a 15 ms timer with the ticker's step
// rule from the left edge of the work area, a second at rest, then out.
//
//   bench_floor_slide
#include "notify/msgmotion.h"
#include "platform/fonts.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

WorkArea workArea() {
    const QRect r = QGuiApplication::primaryScreen()->availableGeometry();
    return WorkArea{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

// As the ticker tells Qt that an override-redirect window has no frame.
void markFrameless(QWidget* window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) return;
    xcb_connection_t* conn = x11->connection();
    static const char name[] = "_NET_FRAME_EXTENTS";
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, sizeof name - 1, name), nullptr);
    if (!reply) return;
    const std::uint32_t extents[4] = {0, 0, 0, 0};
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()),
                        reply->atom, XCB_ATOM_CARDINAL, 32, 4, extents);
    std::free(reply);
}

class Popup : public QWidget {
public:
    Popup()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                               Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
          m_background(185, 165, QImage::Format_RGB32),
          m_motion(0, 185, 165) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_DeleteOnClose);
        resize(185, 165);
        for (int x = 0; x < 185; ++x)
            for (int y = 0; y < 165; ++y)
                m_background.setPixel(x, y, qRgb(255 - x / 2, 255 - x / 6, 255 - x / 12));
        auto* label = new QLabel(QString::fromUtf8("2330 台積電 612.00▲3.00"), this);
        label->setFont(layoutFont(QStringLiteral("細明體"), 12));
        label->setWordWrap(true);
        label->setGeometry(12, 57, 160, 99);
        m_motion.park(QGuiApplication::primaryScreen()->geometry().height());
        move(m_motion.left(), m_motion.top());
        markFrameless(this);
        m_tick.setInterval(15);
        connect(&m_tick, &QTimer::timeout, this, [this] { tick(); });
    }

    void start() {
        show();
        m_motion.place(workArea());
        move(m_motion.left(), m_motion.top());
        m_tick.start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(0, 0, m_background);
    }

private:
    void tick() {
        if (!m_out) {
            if (m_motion.fadeInTick(workArea())) {
                m_tick.stop();
                m_out = true;
                QTimer::singleShot(1000, Qt::PreciseTimer, this, [this] { m_tick.start(); });
                return;
            }
            move(m_motion.left(), m_motion.top());
            return;
        }
        const bool out = m_motion.fadeOutTick(workArea());
        move(m_motion.left(), m_motion.top());
        if (out) {
            m_tick.stop();
            close();
        }
    }

    QImage m_background;
    MsgMotion m_motion;
    QTimer m_tick;
    bool m_out = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    installFontSubstitutes();

    QWidget hidden;
    hidden.winId();
    QList<QIcon> frames;
    for (int i = 0; i < 8; ++i) {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setBrush(Qt::white);
        painter.drawEllipse(1, 1, 14, 14);
        painter.setBrush(Qt::black);
        painter.drawEllipse(3 + i, 6, 4, 4);
        painter.end();
        frames << QIcon(pixmap);
    }
    QSystemTrayIcon tray(frames.front());
    tray.show();
    int frame = 0;
    QTimer cycle;
    cycle.setInterval(400);
    QObject::connect(&cycle, &QTimer::timeout, &tray, [&] {
        frame = (frame + 1) % 8;
        tray.setIcon(frames[frame]);
    });
    cycle.start();

    QTimer popups;
    popups.setInterval(4500);
    QObject::connect(&popups, &QTimer::timeout, &app, [] { (new Popup)->start(); });
    popups.start();
    return app.exec();
}
