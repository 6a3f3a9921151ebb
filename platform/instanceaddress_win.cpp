#include "platform/instanceaddress.h"

#include <windows.h>

#include <sddl.h>

#include <memory>
#include <vector>

namespace {

struct HandleCloser {
    void operator()(HANDLE h) const {
        if (h) ::CloseHandle(h);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The user a process runs as, as its token's SID; empty when it cannot be read.
std::vector<unsigned char> processUser(HANDLE process) {
    HANDLE rawToken = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &rawToken)) return {};
    Handle token(rawToken);
    DWORD size = 0;
    ::GetTokenInformation(rawToken, TokenUser, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<unsigned char> buffer(size);
    if (!::GetTokenInformation(rawToken, TokenUser, buffer.data(), size, &size)) return {};
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    if (!::IsValidSid(sid)) return {};
    const auto* bytes = static_cast<const unsigned char*>(sid);
    return {bytes, bytes + ::GetLengthSid(sid)};
}

std::vector<unsigned char> ownUser() {
    static const std::vector<unsigned char> user = processUser(::GetCurrentProcess());
    return user;
}

DWORD ownSession() {
    DWORD session = 0;
    ::ProcessIdToSessionId(::GetCurrentProcessId(), &session);
    return session;
}

QString ownUserText() {
    std::vector<unsigned char> user = ownUser();
    if (user.empty()) return QStringLiteral("user");
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<PSID>(user.data()), &text)) {
        return QStringLiteral("user");
    }
    QString result = QString::fromWCharArray(text);
    ::LocalFree(text);
    return result;
}

}  // namespace

InstanceAddress instanceAddress(const QString& className) {
    // A named pipe for this user in this session, as the system's own
    // single-instance objects live in the session's Local\ namespace. Pipe
    // names are machine-wide, so another user could make this one first: the
    // peer check keeps such a one out, and the pipe made here admits this user
    // only.
    InstanceAddress address;
    address.name = className + QLatin1Char('-') + ownUserText() + QLatin1Char('-') +
                   QString::number(ownSession());
    address.serverOptions = QLocalServer::UserAccessOption;
    address.othersCanTake = true;
    return address;
}

bool peerIsOwnCopy(const QLocalSocket& socket) {
    const auto pipe = reinterpret_cast<HANDLE>(socket.socketDescriptor());
    if (!pipe || pipe == INVALID_HANDLE_VALUE) return false;
    DWORD flags = 0;
    if (!::GetNamedPipeInfo(pipe, &flags, nullptr, nullptr, nullptr)) return false;
    ULONG pid = 0;
    const BOOL known = (flags & PIPE_SERVER_END) ? ::GetNamedPipeClientProcessId(pipe, &pid)
                                                 : ::GetNamedPipeServerProcessId(pipe, &pid);
    if (!known || pid == 0) return false;
    DWORD session = 0;
    if (!::ProcessIdToSessionId(pid, &session) || session != ownSession()) return false;
    Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return false;
    const std::vector<unsigned char> user = processUser(process.get());
    return !user.empty() && user == ownUser();
}
