/*
 * Resolves one IPv4 target, gathers characters into a word and sends it as a datagram when a
 * separator arrives. A sock_ of -1 marks the closed state, in which write_char() and finish() do
 * nothing, so open() has to succeed first. The destructor only closes the socket; a word still
 * gathered goes out only through finish().
 */
#include "udp_sender.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

UdpSender::~UdpSender()
{
    if (sock_ >= 0)
        ::close(sock_);
}

bool UdpSender::open(const std::string& target, std::FILE* err)
{
    const size_t colon = target.rfind(':');
    if (colon == std::string::npos) {
        std::fprintf(err, "UDP address must be host:port\n");
        return false;
    }
    const std::string host = target.substr(0, colon);
    // Text without digits converts to 0, so "host:" and "host:abc" both fail the range check
    // below.
    const long port = std::strtol(target.c_str() + colon + 1, nullptr, 10);
    if (port < 1 || port > 65535) {
        std::fprintf(err, "Invalid UDP port\n");
        return false;
    }
    sock_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (sock_ < 0) {
        std::fprintf(err, "socket: %s\n", std::strerror(errno));
        return false;
    }

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) {
        std::fprintf(err, "Cannot resolve host: %s\n", host.c_str());
        ::close(sock_);
        // Back to -1, so that is_open() reports false and the destructor does not close the
        // descriptor again.
        sock_ = -1;
        return false;
    }
    // The AF_INET hint makes the first result a sockaddr_in. It was looked up without a service,
    // so the port is filled in afterwards, in network byte order.
    std::memcpy(&addr_, found->ai_addr, sizeof addr_);
    ::freeaddrinfo(found);
    addr_.sin_port = htons(static_cast<uint16_t>(port));
    std::fprintf(err, "UDP output to: %s\n", target.c_str());
    return true;
}

void UdpSender::write_char(char ch)
{
    if (sock_ < 0)
        return;
    if (ch == ' ' || ch == '\n')
        send_word();
    else
        word_.push_back(ch);
}

void UdpSender::send_word()
{
    // Separators in a row, such as a space and then a line feed, must not send empty datagrams.
    if (word_.empty())
        return;
    // A lost datagram is not worth stopping the decoder for.
    ::sendto(sock_, word_.data(), word_.size(), 0, reinterpret_cast<const sockaddr*>(&addr_),
             sizeof addr_);
    word_.clear();
}

void UdpSender::finish()
{
    if (sock_ < 0)
        return;
    send_word();
    ::close(sock_);
    sock_ = -1;
}
