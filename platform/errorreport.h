#pragma once
// The application's error report. Every event handler runs through run(): an
// exception ends that handler and its message is shown in a message box, and
// everything else keeps running. A lasting fault never stacks boxes: while a
// box with a message is open or about to open, the same message is not shown
// a second time. Exception messages are UTF-8.
//
// Contract:
// - The box opens from the event loop once the reporting handler has
//   returned, never inside it: a timer whose handler failed goes on firing
//   while the box is open, as every other timer does (a timer is not fired
//   again while its own handler runs, and a box inside that handler would
//   stop it until someone clicks OK).
// - The same fault is not shown twice at once: report(M) while a box with
//   M is open or waiting to open only counts it in suppressed(). After that
//   box has closed, M is shown again. Failures of one file are one fault,
//   whatever they say (a missing quote log fails its reader and its writer,
//   with two messages); other different messages are different faults and
//   may stack.
// - The default box is modal (a nested event loop, in which timers and other
//   events go on), critical icon, OK button, no title of its own.
// - Reports may come from any thread; the box opens on the GUI thread.
// - Without a QApplication (a console tool) the message goes to stderr at
//   once; without any application object the presenter is called at once,
//   as there is no event loop to come back to.

#include "platform/textfile.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <utility>

class ErrorReport {
public:
    static ErrorReport& instance();

    template <class F>
    void run(F&& handler) noexcept {
        try {
            std::forward<F>(handler)();
        } catch (const FileError& e) {
            report(QString::fromUtf8(e.what()), fileFault(e.path()));
        } catch (const std::exception& e) {
            report(QString::fromUtf8(e.what()));
        } catch (...) {
            report(QStringLiteral("Unknown error"));
        }
    }

    // Shows message in a modal box (a nested event loop) from the event loop,
    // unless a box with the same message is open or waiting already.
    void report(const QString& message) { report(message, message); }
    // The same, where fault names what makes two reports one: a later report
    // of the same fault is not shown while this one's box is open or waiting.
    void report(const QString& message, const QString& fault);
    // The fault of a failure with the file at path.
    static QString fileFault(const std::filesystem::path& path);

    // Replaces the message box, for tests; the presenter is called where a box
    // would open and must return when the box would be closed. An empty
    // presenter brings the message box back. report() never throws: should the
    // presenter throw, the message goes to stderr instead.
    using Presenter = std::function<void(const QString&)>;
    void setPresenter(Presenter presenter);

    // How many reports were not shown because the same box was still open.
    int suppressed() const { return m_suppressed; }

private:
    // Opens the box for message now (the presenter, or the message box).
    void present(const QString& message, const QString& fault);

    Presenter m_presenter;
    QStringList m_waiting;  // faults whose boxes are yet to open
    QStringList m_open;     // faults of the boxes open now, outermost first
    int m_suppressed = 0;
};

// Shorthand: runs handler through the application's error report.
template <class F>
void guarded(F&& handler) noexcept {
    ErrorReport::instance().run(std::forward<F>(handler));
}
