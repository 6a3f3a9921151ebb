// A watchlist of a million entries (6 MB, edited by hand or by a script)
// through the main window: loaded from rec.ini into the list box, shown, and
// requested. Each step must stay linear; a couple of seconds in all.
#include "app/Unit1.h"
#include "platform/codepage.h"
#include "platform/errorreport.h"
#include "platform/textfile.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int entries = argc > 1 ? std::atoi(argv[1]) : 1000000;
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    {
        std::ofstream out("rec.ini", std::ios::binary);
        for (int i = 0; i < entries; ++i) out << (1000 + i % 9000) << "\r\n";
    }
    std::ofstream("a.txt").flush();
    QStringList reports;
    ErrorReport::instance().setPresenter([&](const QString& m) { reports << m; });

    QElapsedTimer timer;
    timer.start();
    StringList list;
    list.LoadFromFile("rec.ini");
    const qint64 readMs = timer.restart();

    AppSettings settings;
    settings.quotehost = "127.0.0.1:9";
    settings.quoteLog = (dir.path() + "/a.txt").toStdString();
    TForm1 form(settings);  // loads rec.ini into ListBox1 and requests
    const qint64 createMs = timer.restart();
    form.show();
    form.ListBox1->scrollToBottom();
    QApplication::processEvents();
    const qint64 showMs = timer.restart();
    form.start();
    const qint64 requestMs = timer.restart();
    form.display();
    const qint64 displayMs = timer.restart();

    std::printf(
        "%d entries: read %lld ms, create (load + first request) %lld ms, show %lld ms, "
        "request %lld ms, display %lld ms; list box %d items; %lld reports\n",
        entries, static_cast<long long>(readMs), static_cast<long long>(createMs),
        static_cast<long long>(showMs), static_cast<long long>(requestMs),
        static_cast<long long>(displayMs), form.ListBox1->count(),
        static_cast<long long>(reports.size()));
    for (const QString& r : reports) std::printf("  %s\n", qPrintable(r.left(200)));
    return form.ListBox1->count() == entries ? 0 : 1;
}
