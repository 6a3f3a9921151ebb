#pragma once
// One running copy per user. The running copy listens on a local socket
// named after its main window's class name, at a place of this user's own
// (instanceaddress.h); a later copy finds it there, posts it a message and
// ends. Another user's process is never taken for a copy: neither a process
// that took the name first nor one that connects to it.
//
// Contract:
// - FindWindowA waits at most half a second for the running copy to answer
//   and returns an empty handle when none does.
// - A message travels as 12 bytes: message, wParam, lParam, each 32 bits
//   little-endian. PostMessageA returns once the bytes are handed to the
//   system (at most half a second), not when the other copy has acted.
// - InstanceListener emits messagePosted on its own (the GUI) thread once for
//   every whole message, in order, from any number of senders; a message may
//   arrive in pieces.
// - FindWindowA answers only for a copy of this user's (on Windows: in this
//   session); a process of anyone else's on the name counts as none, and is
//   sent nothing.
// - InstanceListener drops, unread, every connection from a process that is
//   not this user's.
// - listen() fails when another copy holds the name already, also when two
//   copies start at the same moment, and when another user's process holds
//   it (nameHeldByAnotherUser() then says so); the caller then keeps running.
//   A socket file that a killed copy left is removed when no copy answers.

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;

// The socket name for a window class, this user's own.
QString instanceServerName(const QString& className);

// A running copy found by FindWindowA; empty when none answers.
class WindowHandle {
public:
    WindowHandle();
    explicit WindowHandle(std::unique_ptr<QLocalSocket> socket);
    WindowHandle(WindowHandle&&) noexcept;
    WindowHandle& operator=(WindowHandle&&) noexcept;
    ~WindowHandle();
    explicit operator bool() const { return m_socket != nullptr; }
    QLocalSocket* socket() const { return m_socket.get(); }

private:
    std::unique_ptr<QLocalSocket> m_socket;
};

// Looks for the running copy whose main window has this class name.
WindowHandle FindWindowA(const QString& className, const QString& windowName = {});

// Posts message with its two parameters to the copy found; returns whether it
// was handed on. Does not wait for the other copy to act on it.
bool PostMessageA(WindowHandle& window, quint32 message, quint32 wParam = 0, quint32 lParam = 0);

// The running copy's side: receives posted messages on the GUI thread.
class InstanceListener : public QObject {
    Q_OBJECT
public:
    explicit InstanceListener(const QString& className, QObject* parent = nullptr);
    ~InstanceListener() override;
    // Starts listening; false when another copy holds the name already.
    bool listen();
    bool isListening() const;
    // The last listen() failed because another user's process holds the name.
    bool nameHeldByAnotherUser() const { return m_heldByOther; }

signals:
    void messagePosted(quint32 message, quint32 wParam, quint32 lParam);

private:
    void acceptPending();
    void readMessages(QLocalSocket* socket);

    QString m_className;
    QLocalServer* m_server;
    bool m_heldByOther = false;
};
