// quotedesk: a stock-quote ticker that lives in the tray.
#include "app/Unit1.h"
#include "app/settings.h"
#include "platform/fonts.h"
#include "platform/guistart.h"
#include "platform/singleinstance.h"
#include "watchlist/Unit2.h"

#include <QApplication>
#include <QCoreApplication>

int main(int argc, char** argv) {
    // A second copy wakes the running one and ends without touching the
    // desktop; the lookup needs no window system.
    {
        QCoreApplication probe(argc, argv);
        WindowHandle running = FindWindowA(QString::fromLatin1(kMainWindowClass));
        if (running) {
            PostMessageA(running, WM_SHOWINSTANCE, 0, 0);
            return 0;
        }
    }

    // No display: one line and status 1, not Qt's abort.
    GuiStartGuard guiStart("quotedesk");
    QApplication app(argc, argv);
    guiStart.started();
    QApplication::setApplicationName(QString::fromLatin1(kMainWindowClass));
    // Hidden in the tray the main window is no visible window, and closing
    // the watchlist editor must not end the program: only the main window does.
    QApplication::setQuitOnLastWindowClosed(false);
    installFontSubstitutes();

    InstanceListener listener(QString::fromLatin1(kMainWindowClass));
    listener.listen();

    const AppSettings settings = AppSettings::fromEnvironment();
    TForm1 mainWindow(settings);
    TForm2 editor;
    Form2 = &editor;
    editor.reloadMainWindow = [] {
        Form1->loadListFromFile();
        Form1->start();
    };
    QObject::connect(&listener, &InstanceListener::messagePosted, &mainWindow,
                     [&mainWindow](quint32 message, quint32, quint32) {
                         if (message == WM_SHOWINSTANCE) mainWindow.WMShowInstance();
                     });

    mainWindow.minimizeAtStart();
    const int rc = app.exec();
    Form2 = nullptr;
    return rc;
}
