#include "platform/instanceaddress.h"

#include <QByteArray>
#include <QFile>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The account, not $USER: a changed environment must not split one user's copies.
QString userName() {
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name && *pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(::geteuid());
}

// The user's runtime folder, when it is what the session manager makes it:
// a real folder of this user's that nobody else can enter.
QString privateRuntimeFolder() {
    const QByteArray dir = qgetenv("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || dir.front() != '/') return {};
    struct stat st {};
    if (::lstat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return {};
    return QFile::decodeName(dir);
}

}  // namespace

InstanceAddress instanceAddress(const QString& className) {
    InstanceAddress address;
    const QString dir = privateRuntimeFolder();
    const QString path = dir + QLatin1Char('/') + className;
    if (!dir.isEmpty() &&
        QFile::encodeName(path).size() < qsizetype(sizeof(sockaddr_un::sun_path))) {
        // Nobody else can make or reach a socket here, so nobody else can take
        // the name first.
        address.name = path;
        address.serverOptions = QLocalServer::UserAccessOption;
        address.staleFile = true;
        return address;
    }
    // No such folder, or a path too long for a socket: the abstract namespace,
    // where any user can bind the name first; the peer check keeps such a one
    // out.
    address.name = className + QLatin1Char('-') + userName();
    address.serverOptions = QLocalServer::AbstractNamespaceOption;
    address.socketOptions = QLocalSocket::AbstractNamespaceOption;
    address.othersCanTake = true;
    return address;
}

bool peerIsOwnCopy(const QLocalSocket& socket) {
    const auto fd = static_cast<int>(socket.socketDescriptor());
    if (fd < 0) return false;
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
        return false;
    return peer.uid == ::geteuid();
}
