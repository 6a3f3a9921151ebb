// quotedesk: a stock-quote ticker that lives in the tray.
#include "app/Unit1.h"
#include "app/settings.h"
#include "notify/MsgFrm.h"
#include "platform/fonts.h"
#include "platform/guistart.h"
#include "platform/singleinstance.h"
#include "watchlist/Unit2.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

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

    PreferPlaceableWindows();
    // No display: one line and status 1, not Qt's abort.
    GuiStartGuard guiStart("quotedesk");
    QApplication app(argc, argv);
    guiStart.started();
    NotePopupPlacement();
    QApplication::setApplicationName(QString::fromLatin1(kMainWindowClass));
    // Hidden in the tray the main window is no visible window, and closing
    // the watchlist editor must not end the program: only the main window does.
    QApplication::setQuitOnLastWindowClosed(false);
    installFontSubstitutes();

    // Listening, and answering, before the main window is created: its
    // creation can show a box (no watchlist file), and a second start while
    // that box is open must not be lost. A request that comes before the
    // window exists is served once it does.
    InstanceListener listener(QString::fromLatin1(kMainWindowClass));
    bool showRequested = false;
    QObject::connect(&listener, &InstanceListener::messagePosted, &listener,
                     [&showRequested](quint32 message, quint32, quint32) {
                         if (message != WM_SHOWINSTANCE) return;
                         if (Form1 && Form2)
                             Form1->WMShowInstance();
                         else
                             showRequested = true;
                     });
    if (!listener.listen() && listener.nameHeldByAnotherUser())
        // Runs all the same, but a second start cannot find this copy.
        std::fprintf(stderr,
                     "quotedesk: another user holds the name \"%s\" that a second start looks "
                     "for; running without it\n",
                     qPrintable(instanceServerName(QString::fromLatin1(kMainWindowClass))));

    const AppSettings settings = AppSettings::fromEnvironment();
    setAnsiCodePage(settings.codePage);
    TForm1 mainWindow(settings);
    TForm2 editor;
    Form2 = &editor;
    editor.reloadMainWindow = [] { Form1->reloadWatchlist(); };

    mainWindow.minimizeAtStart();
    if (showRequested)
        QTimer::singleShot(0, &mainWindow, [&mainWindow] { mainWindow.WMShowInstance(); });
    const int rc = app.exec();
    Form2 = nullptr;
    return rc;
}
