#pragma once
// One running copy per user and desktop. The running copy listens on a local
// socket named after its main window's class name and the user (in Linux's
// abstract namespace, so a killed copy leaves no stale socket file behind);
// a later copy finds it there, posts it a message and ends.

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;

// The socket name for a window class: className + "-" + the user's name.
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

signals:
    void messagePosted(quint32 message, quint32 wParam, quint32 lParam);

private:
    QString m_name;
    QLocalServer* m_server;
};
