#pragma once
// What the browser box's tests share: quick settings, a load that waits for
// its completion, the error document's marks, and quoteprobe run as a process.

#include "page/browser.h"

#include <QProcess>
#include <QSignalSpy>
#include <QString>
#include <QStringList>

inline BrowserSettings quickSettings() {
    BrowserSettings s;
    s.timeoutMs = 3000;
    s.maxPageBytes = 1 << 20;
    return s;
}

// Navigates and waits for the one completion; returns the body markup.
inline QString loadBody(WebBrowser& browser, const QString& url, int waitMs = 5000) {
    QSignalSpy spy(&browser, &WebBrowser::DocumentComplete);
    browser.Navigate(url);
    if (!spy.wait(waitMs)) return QStringLiteral("(no completion)");
    return QString::fromStdU16String(browser.bodyInnerHTML());
}

inline bool isErrorDocument(const QString& inner) {
    return inner.contains(QStringLiteral("<h1>無法顯示網頁</h1>")) &&
           !inner.contains(QStringLiteral("交易")) && !inner.contains(QStringLiteral("<table"));
}

struct ProbeRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline ProbeRun runProbe(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(QD_BINARY_DIR "/bin/quoteprobe"), args);
    ProbeRun run;
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(3000);
        return run;
    }
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
}
