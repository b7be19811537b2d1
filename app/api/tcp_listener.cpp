/*
 * Runs a non-blocking listening socket on the Qt event loop: a socket notifier reports waiting
 * connections, which are accepted in a loop and handed on as bare descriptors through a signal.
 * When descriptors or socket memory run out, the notifier is switched off and a one-second timer
 * switches it on again. The descriptor, notifier, port and shortage flag belong together: a
 * successful listen() sets them up and close() resets them all.
 */
#include "tcp_listener.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int BACKLOG = 128;
constexpr int RETRY_MS = 1000;

bool outOfDescriptorsError(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}
}

TcpListener::TcpListener(QObject* parent) : QObject(parent), retryTimer(new QTimer(this)) {
    retryTimer->setSingleShot(true);
    retryTimer->setInterval(RETRY_MS);
    connect(retryTimer, &QTimer::timeout, this, [this] {
        // A connection still waiting keeps the socket readable, so enabling the notifier is enough
        // to resume accepting.
        if (notifier)
            notifier->setEnabled(true);
    });
}

TcpListener::~TcpListener() { close(); }

bool TcpListener::listen(const QHostAddress& address, quint16 port) {
    // Listening again replaces the old socket, so a failure further down leaves the listener
    // closed, not on its former port.
    close();
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_INET;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        family = AF_INET6;
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, &bytes, sizeof bytes);
        length = sizeof *in6;
    } else if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(port);
        in4->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof *in4;
    } else {
        return false;
    }
    const int s = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    const int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    if (::bind(s, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(s, BACKLOG) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &boundLength) != 0) {
        ::close(s);
        return false;
    }
    boundPort = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                         : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    fd = s;
    notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TcpListener::onReadable);
    return true;
}

void TcpListener::close() {
    retryTimer->stop();
    // The notifier goes before the descriptor is closed, as the system may give the same number to
    // another file.
    delete notifier;
    notifier = nullptr;
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    boundPort = 0;
    starved = false;
}

void TcpListener::onReadable() {
    for (;;) {
        const int descriptor = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor >= 0) {
            // Ends the shortage, so that a later one is reported again.
            starved = false;
            emit accepted(descriptor);
            if (fd < 0)
                return;  // a receiver closed the listener
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;  // that one gave up while waiting; others may be there
        if (outOfDescriptorsError(errno)) {
            // Must be off while the timer runs, or the waiting connection would wake the loop
            // again at once.
            notifier->setEnabled(false);
            retryTimer->start();
            if (!starved) {
                starved = true;
                emit outOfDescriptors();
            }
        }
        return;  // EAGAIN: nothing more waits
    }
}
