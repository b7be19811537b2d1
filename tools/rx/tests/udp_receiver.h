// A UDP socket on 127.0.0.1 with a port the system picks, for checking
// what dahrx sends.
#pragma once

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

// Owns one socket from construction to destruction. A test passes target() to the sender and later
// collects the datagrams with take().
class UdpReceiver {
public:
    UdpReceiver()
    {
        sock_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in addr is still 0, which makes the system choose a free one; getsockname then
        // reads back which.
        bind(sock_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~UdpReceiver() { close(sock_); }
    // A copy would close the same descriptor twice.
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    std::string target() const { return "127.0.0.1:" + std::to_string(port_); }

    // Everything that has arrived, without waiting.
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        char buf[2048];
        // An empty datagram returns 0 and is kept as an empty string; -1, when nothing is waiting,
        // ends the loop. Datagrams over 2048 bytes are cut to that size.
        for (ssize_t n; (n = recv(sock_, buf, sizeof buf, MSG_DONTWAIT)) >= 0;)
            out.emplace_back(buf, static_cast<size_t>(n));
        return out;
    }

private:
    int sock_ = -1;
    int port_ = 0;
};
