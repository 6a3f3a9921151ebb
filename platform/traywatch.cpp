/*
 * Settles once, at construction, whether selection events or a timer drive the watch; both report
 * through update(), which turns repeated answers into single changes.
 */
#include "platform/traywatch.h"

#include <QSystemTrayIcon>
#include <QTimer>

namespace {

constexpr int kPollMs = 1000;

}  // namespace

TrayWatch::TrayWatch(QObject* parent) : QObject(parent) {
    if (watchSelection()) return;
    // Set without a signal: nobody can be connected yet, so the creator reads available() for the
    // starting state.
    m_available = QSystemTrayIcon::isSystemTrayAvailable();
    auto* timer = new QTimer(this);
    timer->setInterval(kPollMs);
    connect(timer, &QTimer::timeout, this, &TrayWatch::poll);
    timer->start();
}

TrayWatch::~TrayWatch() = default;

bool TrayWatch::watchesSelection() const {
    return m_x11 != nullptr;
}

void TrayWatch::poll() {
    update(QSystemTrayIcon::isSystemTrayAvailable());
}

void TrayWatch::update(bool available) {
    if (available == m_available) return;
    // Stored before the emit, so a slot that calls available() sees the new answer.
    m_available = available;
    emit changed(available);
}
