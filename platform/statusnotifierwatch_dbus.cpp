#include "platform/statusnotifierwatch.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QString>

namespace {

const QString kService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kPath = QStringLiteral("/StatusNotifierWatcher");
constexpr int kFirstAnswerMs = 500;
constexpr int kAnswerMs = 5000;
constexpr int kItemsLookedFor = 8;  // the program makes one icon; a few more do no harm

QDBusMessage hostQuestion() {
    QDBusMessage get = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kService << QStringLiteral("IsStatusNotifierHostRegistered");
    // Only looked at: asking must not start a watcher that the bus could activate.
    get.setAutoStartService(false);
    return get;
}

// An error (no watcher, a watcher that does not answer) means no host.
bool hostRegistered(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return false;
    const QVariant value = reply.arguments().at(0).value<QDBusVariant>().variant();
    return value.typeId() == QMetaType::Bool && value.toBool();
}

}  // namespace

struct StatusNotifierWatch::Bus {
    QDBusConnection connection = QDBusConnection::sessionBus();
    quint64 question = 0;  // the latest one asked; answers to older ones are dropped
};

StatusNotifierWatch::StatusNotifierWatch(QObject* parent)
    : QObject(parent), m_bus(std::make_unique<Bus>()) {
    QDBusConnection& bus = m_bus->connection;
    if (!bus.isConnected()) return;
    auto* owner =
        new QDBusServiceWatcher(kService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(owner, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                if (!newOwner.isEmpty()) {
                    ask();
                    return;
                }
                ++m_bus->question;  // whatever was asked of the old owner is moot
                update(false);
            });
    // A signal matched by the well-known name follows the name to its next owner.
    bus.connect(kService, kPath, kService, QStringLiteral("StatusNotifierHostRegistered"), this,
                SLOT(ask()));
    bus.connect(kService, kPath, kService, QStringLiteral("StatusNotifierHostUnregistered"), this,
                SLOT(ask()));
    m_available = hostRegistered(bus.call(hostQuestion(), QDBus::Block, kFirstAnswerMs));
}

StatusNotifierWatch::~StatusNotifierWatch() = default;

void StatusNotifierWatch::ask() {
    const quint64 question = ++m_bus->question;
    auto* pending =
        new QDBusPendingCallWatcher(m_bus->connection.asyncCall(hostQuestion(), kAnswerMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, question](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                if (question == m_bus->question) update(hostRegistered(call->reply()));
            });
}

bool StatusNotifierWatch::hasOwnItem() const {
    // The toolkit gives each of its items a bus connection of its own, named
    // by the item naming rule (org.kde.StatusNotifierItem-PID-N).
    const QString prefix =
        QStringLiteral("org.kde.StatusNotifierItem-%1-").arg(QCoreApplication::applicationPid());
    for (int n = 1; n <= kItemsLookedFor; ++n)
        if (QDBusConnection(prefix + QString::number(n)).isConnected()) return true;
    return false;
}
