// Sends every decoded word as one UDP datagram to an IPv4 host.
#pragma once

#include <netinet/in.h>

#include <cstdio>
#include <string>

class UdpSender {
public:
    UdpSender() = default;
    UdpSender(const UdpSender&) = delete;
    UdpSender& operator=(const UdpSender&) = delete;
    ~UdpSender();

    // target: "host:port", split at the last colon. Prints the reason to err
    // and returns false when the address is bad or cannot be resolved.
    bool open(const std::string& target, std::FILE* err);
    bool is_open() const { return sock_ >= 0; }

    // A space or line feed sends the gathered word; any other character joins it.
    void write_char(char ch);

    // Sends a word still gathered and closes the socket.
    void finish();

private:
    void send_word();

    int sock_ = -1;
    sockaddr_in addr_{};
    std::string word_;
};
