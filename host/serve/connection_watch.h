// Deadlines for the connections of the server. cpp-httplib bounds each read
// and write, not a whole request: a client sending a byte every few seconds
// would hold a worker for ever. The watch looks at the process's connected
// sockets on the server's port a few times a second and shuts down the one
// whose request head, body or answer takes longer than it may; the worker
// then sees the connection end and goes on to the next.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace sdcserve {

// The slowest rate at which a body is read or an answer written (256 KiB a
// second), beyond the request timeout every request has.
inline constexpr uint64_t kSlowestBytesPerSecond = uint64_t{1} << 18;

class ConnectionWatch {
public:
    using Clock = std::chrono::steady_clock;

    ConnectionWatch(uint16_t port, std::chrono::seconds requestTimeout);
    ~ConnectionWatch();
    ConnectionWatch(const ConnectionWatch&) = delete;
    ConnectionWatch& operator=(const ConnectionWatch&) = delete;

    // The request's head has arrived; its body of `bytes` is to come.
    void BodyExpected(const std::string& peer, uint64_t bytes);
    // The handler works (its own limits bound it).
    void Handling(const std::string& peer);
    // The answer of `bytes` is being written.
    void Answering(const std::string& peer, uint64_t bytes);
    // The answer is written: the connection waits for its next request.
    void Answered(const std::string& peer);

    // Connections cut so far.
    [[nodiscard]] uint64_t cut() const;

private:
    struct Connection {
        Clock::time_point deadline;  // max(): none
        bool seen = false;
    };
    void Watch();
    void Scan();
    void SetDeadline(const std::string& peer, Clock::time_point deadline);
    [[nodiscard]] Clock::time_point After(uint64_t bytes) const;

    uint16_t port_;
    std::chrono::seconds requestTimeout_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::map<std::string, Connection> connections_;  // by the peer's "address:port"
    uint64_t cut_ = 0;
    std::thread thread_;
};

}  // namespace sdcserve
