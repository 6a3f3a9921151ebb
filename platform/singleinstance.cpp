#include "platform/singleinstance.h"

#include <QLocalServer>
#include <QLocalSocket>

QString instanceServerName(const QString& className) { return className; }
WindowHandle::WindowHandle() = default;
WindowHandle::WindowHandle(std::unique_ptr<QLocalSocket> socket) : m_socket(std::move(socket)) {}
WindowHandle::WindowHandle(WindowHandle&&) noexcept = default;
WindowHandle& WindowHandle::operator=(WindowHandle&&) noexcept = default;
WindowHandle::~WindowHandle() = default;
WindowHandle FindWindowA(const QString&, const QString&) { return {}; }
bool PostMessageA(WindowHandle&, quint32, quint32, quint32) { return false; }
InstanceListener::InstanceListener(const QString& className, QObject* parent)
    : QObject(parent), m_name(className), m_server(nullptr) {}
InstanceListener::~InstanceListener() = default;
bool InstanceListener::listen() { return true; }
