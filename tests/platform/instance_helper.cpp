// Plays one copy of the program for the single-instance tests:
//   instance_helper listen CLASS        the running copy: prints "listening",
//                                       then "MSG WPARAM LPARAM" per message;
//                                       "busy" and exit 3 if the name is held
//   instance_helper post CLASS MSG W L  a later copy: exit 0 when posted,
//                                       1 when no copy answers, 2 when the post failed
#include "platform/singleinstance.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == "listen") {
        InstanceListener listener(args[2]);
        if (!listener.listen()) {
            std::printf("busy\n");
            return 3;
        }
        QObject::connect(&listener, &InstanceListener::messagePosted,
                         [](quint32 message, quint32 wParam, quint32 lParam) {
                             std::printf("%u %u %u\n", message, wParam, lParam);
                             std::fflush(stdout);
                         });
        std::printf("listening\n");
        std::fflush(stdout);
        QTimer::singleShot(60000, &app, &QCoreApplication::quit);  // never outlives its test
        return app.exec();
    }
    if (args.size() == 6 && args[1] == "post") {
        WindowHandle window = FindWindowA(args[2]);
        if (!window) return 1;
        return PostMessageA(window, args[3].toUInt(), args[4].toUInt(), args[5].toUInt()) ? 0 : 2;
    }
    std::fprintf(stderr, "usage: instance_helper listen CLASS | post CLASS MSG W L\n");
    return 64;
}
