#include "platform/singleinstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QtEndian>

#include <array>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

namespace {

constexpr int kConnectTimeoutMs = 500;
constexpr int kWriteTimeoutMs = 500;
constexpr qint64 kMessageSize = 12;  // message, wParam, lParam: 32 bits each, little-endian

QString userName() {
#ifdef Q_OS_UNIX
    // The account, not $USER: a changed environment must not split one user's copies.
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name && *pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(::geteuid());
#else
    QString name = qEnvironmentVariable("USERNAME");
    return name.isEmpty() ? QStringLiteral("user") : name;
#endif
}

// Linux: the abstract namespace, which has no file to go stale when a copy is
// killed. Windows: a named pipe, which vanishes with its process anyway.
// Elsewhere: a socket file, which a stale copy may leave (see listen()).
#ifdef Q_OS_LINUX
constexpr bool kAbstract = true;
#else
constexpr bool kAbstract = false;
#endif

}  // namespace

QString instanceServerName(const QString& className) {
    return className + QLatin1Char('-') + userName();
}

WindowHandle::WindowHandle() = default;
WindowHandle::WindowHandle(std::unique_ptr<QLocalSocket> socket) : m_socket(std::move(socket)) {}
WindowHandle::WindowHandle(WindowHandle&&) noexcept = default;
WindowHandle& WindowHandle::operator=(WindowHandle&&) noexcept = default;
WindowHandle::~WindowHandle() = default;

WindowHandle FindWindowA(const QString& className, const QString& /*windowName*/) {
    auto socket = std::make_unique<QLocalSocket>();
    if (kAbstract) socket->setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket->connectToServer(instanceServerName(className), QIODevice::WriteOnly);
    if (!socket->waitForConnected(kConnectTimeoutMs)) return {};
    return WindowHandle(std::move(socket));
}

bool PostMessageA(WindowHandle& window, quint32 message, quint32 wParam, quint32 lParam) {
    QLocalSocket* socket = window.socket();
    if (!socket || socket->state() != QLocalSocket::ConnectedState) return false;
    std::array<uchar, kMessageSize> bytes{};
    qToLittleEndian(message, bytes.data());
    qToLittleEndian(wParam, bytes.data() + 4);
    qToLittleEndian(lParam, bytes.data() + 8);
    if (socket->write(reinterpret_cast<const char*>(bytes.data()), kMessageSize) != kMessageSize)
        return false;
    // Handed on once the bytes are with the system; the receiver acts later.
    while (socket->bytesToWrite() > 0)
        if (!socket->waitForBytesWritten(kWriteTimeoutMs)) return false;
    return true;
}

InstanceListener::InstanceListener(const QString& className, QObject* parent)
    : QObject(parent), m_name(instanceServerName(className)), m_server(new QLocalServer(this)) {
    if (kAbstract) m_server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
}

InstanceListener::~InstanceListener() = default;

bool InstanceListener::listen() {
    if (m_server->isListening()) return true;
    if (!kAbstract) {
        // Named pipes let a second server take the same name, and a socket
        // file can outlive its copy: ask first whether a copy answers there.
        QLocalSocket probe;
        probe.connectToServer(m_name);
        if (probe.waitForConnected(kConnectTimeoutMs)) return false;
#if defined(Q_OS_UNIX)
        QLocalServer::removeServer(m_name);  // what a killed copy left behind
#endif
    }
    if (!m_server->listen(m_name)) return false;
    connect(m_server, &QLocalServer::newConnection, this, &InstanceListener::acceptPending,
            Qt::UniqueConnection);
    return true;
}

bool InstanceListener::isListening() const {
    return m_server->isListening();
}

void InstanceListener::acceptPending() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessages(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes may have come in with the connection already.
        readMessages(socket);
    }
}

void InstanceListener::readMessages(QLocalSocket* socket) {
    // Whole messages only; a partial one stays in the socket's buffer until
    // the rest arrives. Trailing bytes of a sender that quits are dropped.
    while (socket->bytesAvailable() >= kMessageSize) {
        std::array<uchar, kMessageSize> bytes{};
        if (socket->read(reinterpret_cast<char*>(bytes.data()), kMessageSize) != kMessageSize)
            return;
        emit messagePosted(qFromLittleEndian<quint32>(bytes.data()),
                           qFromLittleEndian<quint32>(bytes.data() + 4),
                           qFromLittleEndian<quint32>(bytes.data() + 8));
    }
}
