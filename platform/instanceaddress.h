#pragma once
// The per-system half of the single-instance rule: where the running copy
// listens, and whether the process at the other end of a connection is one of
// this user's own. Each system has a file of its own (instanceaddress_*.cpp).
//
// Contract:
// - instanceAddress() gives the same answer for every copy of one user (on
//   Windows: of one user in one session) and a different one for anyone else.
// - peerIsOwnCopy() is true only when the process at the other end of the
//   connected socket runs as this user (on Windows: also in this session); it
//   works on both ends, the listening copy's and the later one's.

#include <QLocalServer>
#include <QLocalSocket>
#include <QString>

struct InstanceAddress {
    QString name;  // as QLocalServer::listen and QLocalSocket::connectToServer take it
    QLocalServer::SocketOptions serverOptions = QLocalServer::NoOptions;
    QLocalSocket::SocketOptions socketOptions = QLocalSocket::NoOptions;
    // A socket file that a killed copy leaves behind: removed before listening
    // when no copy answers on it.
    bool staleFile = false;
    // The name is one that another user could take first.
    bool othersCanTake = false;
};

InstanceAddress instanceAddress(const QString& className);

bool peerIsOwnCopy(const QLocalSocket& socket);
