#pragma once
// The application's error report. Every event handler runs through run(): an
// exception ends that handler and its message is shown in a message box, and
// everything else keeps running. A lasting fault never stacks boxes: while a
// box with a message is open, the same message is not shown a second time.
// Exception messages are UTF-8.
//
// Contract:
// - The same message is not shown twice at once: report(M) while a box with
//   M is open only counts it in suppressed(). After that box has closed, M is
//   shown again. Different messages are different faults and may stack.
// - The default box is modal (a nested event loop, in which timers and other
//   events go on), critical icon, OK button, no title of its own.
// - Reports come from the GUI thread. One from another thread is not expected;
//   it is handed to the GUI thread rather than opening a box off it.
// - Without a QApplication (a console tool) the message goes to stderr.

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
        } catch (const std::exception& e) {
            report(QString::fromUtf8(e.what()));
        } catch (...) {
            report(QStringLiteral("Unknown error"));
        }
    }

    // Shows message in a modal box (a nested event loop) unless a box with the
    // same message is open already.
    void report(const QString& message);

    // Replaces the message box, for tests; the presenter is called where a box
    // would open and must return when the box would be closed. An empty
    // presenter brings the message box back. report() never throws: should the
    // presenter throw, the message goes to stderr instead.
    using Presenter = std::function<void(const QString&)>;
    void setPresenter(Presenter presenter);

    // How many reports were not shown because the same box was still open.
    int suppressed() const { return m_suppressed; }

private:
    Presenter m_presenter;
    QStringList m_open;  // messages of the boxes open now, outermost first
    int m_suppressed = 0;
};

// Shorthand: runs handler through the application's error report.
template <class F>
void guarded(F&& handler) noexcept {
    ErrorReport::instance().run(std::forward<F>(handler));
}
