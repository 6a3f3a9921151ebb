#include "platform/traywatch.h"

#include "platform/statusnotifierwatch.h"

#include <QSystemTrayIcon>
#include <QTimer>

namespace {

constexpr int kPollMs = 1000;

}  // namespace

TrayWatch::TrayWatch(QObject* parent) : QObject(parent), m_items(new StatusNotifierWatch(this)) {
    connect(m_items, &StatusNotifierWatch::changed, this, &TrayWatch::publish);
    if (watchSelection()) return;
    update(QSystemTrayIcon::isSystemTrayAvailable());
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

bool TrayWatch::itemHostAvailable() const {
    return m_items->available();
}

bool TrayWatch::ownItemRegistered() const {
    return m_items->hasOwnItem();
}

void TrayWatch::follow(Kind kind) {
    m_kind = kind;
    publish();
}

void TrayWatch::update(bool embedded) {
    m_embedded = embedded;
    publish();
}

void TrayWatch::publish() {
    const bool items = m_items->available();
    const bool available = m_kind == Kind::Embedded ? m_embedded
                           : m_kind == Kind::Items  ? items
                                                    : m_embedded || items;
    if (available == m_available) return;
    m_available = available;
    emit changed(available);
}
