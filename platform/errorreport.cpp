#include "platform/errorreport.h"

#include "platform/textfile.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QScopeGuard>
#include <QThread>

#include <cstdio>

namespace {

void showMessageBox(const QString& message) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s\n", message.toUtf8().constData());
        return;
    }
    // No title of our own, so the platform's default title is used.
    QMessageBox(QMessageBox::Critical, QString(), message, QMessageBox::Ok).exec();
}

}  // namespace

ErrorReport& ErrorReport::instance() {
    static ErrorReport report;
    return report;
}

QString ErrorReport::fileFault(const std::filesystem::path& path) {
    return QStringLiteral("file ") + QString::fromStdString(fullPathText(path));
}

void ErrorReport::report(const QString& message, const QString& fault) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        present(message, fault);
        return;
    }
    if (QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(
            app, [this, message, fault] { report(message, fault); }, Qt::QueuedConnection);
        return;
    }

    if (m_open.contains(fault) || m_waiting.contains(fault)) {
        ++m_suppressed;
        return;
    }
    m_waiting.append(fault);
    // The handler that reports returns first: a box opened inside it would
    // hold up its timer for as long as the box is open.
    QMetaObject::invokeMethod(
        app,
        [this, message, fault] {
            m_waiting.removeOne(fault);
            present(message, fault);
        },
        Qt::QueuedConnection);
}

void ErrorReport::present(const QString& message, const QString& fault) {
    m_open.append(fault);
    // The box is closed however the presenter returns, also by an exception.
    const auto closed = qScopeGuard([this, fault] { m_open.removeOne(fault); });

    // Nothing may escape from here: one failed box must not end the program.
    try {
        // Copied: a presenter may replace itself while its box is open.
        const Presenter presenter = m_presenter ? m_presenter : Presenter(showMessageBox);
        presenter(message);
    } catch (...) {
        std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    }
}

void ErrorReport::setPresenter(Presenter presenter) {
    m_presenter = std::move(presenter);
}
