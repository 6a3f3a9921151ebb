#include "platform/singleinstance.h"

#include "platform/instanceaddress.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QtEndian>

#include <array>

namespace {

constexpr int kConnectTimeoutMs = 500;
constexpr int kWriteTimeoutMs = 500;
constexpr qint64 kMessageSize = 12;  // message, wParam, lParam: 32 bits each, little-endian

// Connects to whatever listens at the address; null when nothing answers.
std::unique_ptr<QLocalSocket> connectTo(const InstanceAddress& address) {
    auto socket = std::make_unique<QLocalSocket>();
    socket->setSocketOptions(address.socketOptions);
    socket->connectToServer(address.name, QIODevice::ReadWrite);
    if (!socket->waitForConnected(kConnectTimeoutMs)) return nullptr;
    return socket;
}

}  // namespace

QString instanceServerName(const QString& className) {
    return instanceAddress(className).name;
}

WindowHandle::WindowHandle() = default;
WindowHandle::WindowHandle(std::unique_ptr<QLocalSocket> socket) : m_socket(std::move(socket)) {}
WindowHandle::WindowHandle(WindowHandle&&) noexcept = default;
WindowHandle& WindowHandle::operator=(WindowHandle&&) noexcept = default;
WindowHandle::~WindowHandle() = default;

WindowHandle FindWindowA(const QString& className, const QString& /*windowName*/) {
    std::unique_ptr<QLocalSocket> socket = connectTo(instanceAddress(className));
    // Someone else on the name is no copy of ours, and hears nothing from us.
    if (!socket || !peerIsOwnCopy(*socket)) return {};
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
    : QObject(parent), m_className(className), m_server(new QLocalServer(this)) {}

InstanceListener::~InstanceListener() = default;

bool InstanceListener::listen() {
    if (m_server->isListening()) return true;
    m_heldByOther = false;
    const InstanceAddress address = instanceAddress(m_className);
    // Ask first whether anyone answers there: named pipes let a second server
    // take the same name, and a socket file can outlive its copy.
    if (std::unique_ptr<QLocalSocket> probe = connectTo(address)) {
        m_heldByOther = !peerIsOwnCopy(*probe);
        return false;
    }
    if (address.staleFile) QLocalServer::removeServer(address.name);  // what a killed copy left
    m_server->setSocketOptions(address.serverOptions);
    if (!m_server->listen(address.name)) {
        // Taken meanwhile by a copy starting at the same moment, or, where
        // others can take it, by someone who does not answer.
        m_heldByOther =
            address.othersCanTake && m_server->serverError() == QAbstractSocket::AddressInUseError;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &InstanceListener::acceptPending,
            Qt::UniqueConnection);
    return true;
}

bool InstanceListener::isListening() const {
    return m_server->isListening();
}

void InstanceListener::acceptPending() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!peerIsOwnCopy(*socket)) {
            // Not one of this user's processes: nothing it sends is read.
            socket->abort();
            socket->deleteLater();
            continue;
        }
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
