// Spot lines for logging programs and aggregators, served the way a DX
// cluster node serves them: a client is asked for its call, welcomed, and
// then gets every new spot and a prompt after each command it types
// ("sh/dx [n]" for the latest spots, "bye" or "quit" to leave). A client
// that reads nothing, sends nothing or goes away mid-line holds up no other:
// sockets are non-blocking, each client's backlog is bounded, and a client
// past it, or stalled too long, is dropped.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SpotServer {
public:
    SpotServer() = default;
    ~SpotServer();
    SpotServer(const SpotServer&) = delete;
    SpotServer& operator=(const SpotServer&) = delete;

    // Listens on address (numeric IPv4 or IPv6) and port, greeting clients
    // as own_call. Returns false, with the reason in error, when the
    // address or port cannot be had.
    bool start(const std::string& address, int port, const std::string& own_call, std::string& error);

    // Queues a spot line (without line end) for every logged-in client and
    // keeps it for late clients. Safe from any thread.
    void broadcast(const std::string& line);

    // Gives clients up to a second to take what is queued, then closes all.
    void stop();

private:
    using Clock = std::chrono::steady_clock;
    enum class Telnet { data, command, option };  // where in a telnet command the input is
    struct Client {
        int fd = -1;
        std::string out;
        std::string in;  // the line being typed
        Telnet telnet = Telnet::data;
        bool in_subnegotiation = false;
        bool after_cr = false;
        bool logged_in = false;
        bool leaving = false;  // closes once out is sent
        std::string call;
        Clock::time_point stalled_since{};  // out waiting and nothing taken since
    };

    void run();
    void accept_clients();
    void wake();
    void received(Client& c, const char* bytes, size_t count);
    void line_typed(Client& c, const std::string& line);
    void command(Client& c, const std::string& line);
    std::string prompt(const Client& c) const;

    std::string own_call_;
    int listen_fd_ = -1;
    int wake_read_ = -1;
    int wake_write_ = -1;
    bool accept_paused_ = false;  // out of descriptors: wait for a client to leave
    bool stopping_ = false;       // under mutex_
    std::mutex mutex_;
    std::vector<Client> clients_;    // under mutex_
    std::deque<std::string> history_;  // latest spots, newest last; under mutex_
    std::thread thread_;
};

// Whether a numeric address is this machine only (127.0.0.0/8 or ::1).
bool is_loopback_address(const std::string& address);
