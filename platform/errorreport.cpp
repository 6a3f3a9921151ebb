#include "platform/errorreport.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include <cstdio>

namespace {

void showMessageBox(const QString& message) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s\n", message.toUtf8().constData());
        return;
    }
    // No title of our own, so the platform's default title is used.
    QMessageBox box(QMessageBox::Critical, QString(), message, QMessageBox::Ok);
    box.exec();
}

}  // namespace

ErrorReport& ErrorReport::instance() {
    static ErrorReport report;
    return report;
}

void ErrorReport::report(const QString& message) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(
            app, [this, message] { report(message); }, Qt::QueuedConnection);
        return;
    }

    if (m_open.contains(message)) {
        ++m_suppressed;
        return;
    }

    m_open.append(message);
    // The box is closed however the presenter returns, also by an exception.
    struct Closer {
        QStringList& open;
        QString message;
        ~Closer() { open.removeOne(message); }
    } closer{m_open, message};

    // run() reports from inside its catch and is noexcept: nothing may escape
    // from here, or one failed box would end the program.
    try {
        if (m_presenter) {
            // Copied: a presenter may replace itself while its box is open.
            const Presenter presenter = m_presenter;
            presenter(message);
        } else {
            showMessageBox(message);
        }
    } catch (...) {
        std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    }
}

void ErrorReport::setPresenter(Presenter presenter) {
    m_presenter = std::move(presenter);
}
