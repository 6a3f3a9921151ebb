// The second yardstick of the weight bench: the least a tray program can be
// that does the ticker's two visible jobs, so the bench shows how much of the
// ticker's weight the jobs themselves bring. One tray icon and one hidden
// window, as the minimal program; an HTTP GET of the quote page every 15 s
// (the body read and dropped); and every 4.5 s a frameless, unfocused popup
// with one quote line in the ticker's Ming face, gone after a second.
//
//   bench_floor_tray URL
#include "bench/trayyardstick.h"
#include "platform/fonts.h"

#include <QApplication>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    installFontSubstitutes();
    TrayYardstick yardstick;

    const QUrl url(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
    QNetworkAccessManager network;
    QTimer poll;
    poll.setInterval(15000);
    QObject::connect(&poll, &QTimer::timeout, &network, [&] {
        QNetworkReply* reply = network.get(QNetworkRequest(url));
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply] {
            reply->readAll();
            reply->deleteLater();
        });
    });
    poll.start();

    QTimer popups;
    popups.setInterval(4500);
    QObject::connect(&popups, &QTimer::timeout, &app, [] {
        auto* popup = new QLabel(QString::fromUtf8("2330 台積電 612.00▲3.00"), nullptr,
                                 Qt::Tool | Qt::FramelessWindowHint |
                                     Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus);
        popup->setAttribute(Qt::WA_ShowWithoutActivating);
        popup->setAttribute(Qt::WA_DeleteOnClose);
        popup->setWordWrap(true);
        popup->setFont(layoutFont(QStringLiteral("細明體"), 12));
        popup->setGeometry(0, 300, 185, 165);
        popup->show();
        QTimer::singleShot(1000, popup, &QWidget::close);
    });
    popups.start();
    return app.exec();
}
