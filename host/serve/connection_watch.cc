#include "serve/connection_watch.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>
#include <vector>

namespace sdcserve {
namespace {

constexpr auto kScanInterval = std::chrono::milliseconds(250);

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SDC_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define SDC_THREAD_SANITIZER 1
#endif

#if defined(SDC_THREAD_SANITIZER)
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
#endif

// The scan looks at descriptors the workers own, which they close at any
// moment: the kernel keeps that sound (a descriptor closed meanwhile fails
// the calls, one reused names another peer and is left alone), but
// ThreadSanitizer takes each look for a race with the close, and its
// runtime can fail on reporting one. While a look lasts, it is told to
// leave this thread's accesses out.
class LookAtOthersDescriptors {
public:
#if defined(SDC_THREAD_SANITIZER)
    LookAtOthersDescriptors() { AnnotateIgnoreReadsBegin(__FILE__, __LINE__); }
    ~LookAtOthersDescriptors() { AnnotateIgnoreReadsEnd(__FILE__, __LINE__); }
#else
    LookAtOthersDescriptors() = default;
#endif
    LookAtOthersDescriptors(const LookAtOthersDescriptors&) = delete;
    LookAtOthersDescriptors& operator=(const LookAtOthersDescriptors&) = delete;
};

// "127.0.0.1:53122" as cpp-httplib names a request's peer, and our own port.
bool PeerOf(int descriptor, uint16_t& localPort, std::string& peer) {
    sockaddr_storage local{};
    sockaddr_storage remote{};
    socklen_t localSize = sizeof local;
    socklen_t remoteSize = sizeof remote;
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &localSize) != 0) return false;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&remote), &remoteSize) != 0) return false;
    char text[INET6_ADDRSTRLEN] = {};
    uint16_t remotePort = 0;
    if (remote.ss_family == AF_INET) {
        const auto* address = reinterpret_cast<const sockaddr_in*>(&remote);
        ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
        remotePort = ntohs(address->sin_port);
        localPort = ntohs(reinterpret_cast<const sockaddr_in*>(&local)->sin_port);
    } else if (remote.ss_family == AF_INET6) {
        const auto* address = reinterpret_cast<const sockaddr_in6*>(&remote);
        ::inet_ntop(AF_INET6, &address->sin6_addr, text, sizeof text);
        remotePort = ntohs(address->sin6_port);
        localPort = ntohs(reinterpret_cast<const sockaddr_in6*>(&local)->sin6_port);
    } else {
        return false;
    }
    peer = std::string(text) + ":" + std::to_string(remotePort);
    return true;
}

}  // namespace

ConnectionWatch::ConnectionWatch(uint16_t port, std::chrono::seconds requestTimeout)
    : port_(port), requestTimeout_(requestTimeout), thread_([this] { Watch(); }) {}

ConnectionWatch::~ConnectionWatch() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

ConnectionWatch::Clock::time_point ConnectionWatch::After(uint64_t bytes) const {
    return Clock::now() + requestTimeout_ + std::chrono::seconds(bytes / kSlowestBytesPerSecond);
}

void ConnectionWatch::SetDeadline(const std::string& peer, Clock::time_point deadline) {
    std::lock_guard<std::mutex> lock(mutex_);
    connections_[peer].deadline = deadline;
}

void ConnectionWatch::BodyExpected(const std::string& peer, uint64_t bytes) { SetDeadline(peer, After(bytes)); }
void ConnectionWatch::Handling(const std::string& peer) { SetDeadline(peer, Clock::time_point::max()); }
void ConnectionWatch::Answering(const std::string& peer, uint64_t bytes) { SetDeadline(peer, After(bytes)); }
void ConnectionWatch::Answered(const std::string& peer) { SetDeadline(peer, After(0)); }

uint64_t ConnectionWatch::cut() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cut_;
}

void ConnectionWatch::Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        lock.unlock();
        Scan();
        lock.lock();
        wake_.wait_for(lock, kScanInterval, [this] { return stopping_; });
    }
}

void ConnectionWatch::Scan() {
    // The process's descriptors, those of connections to our port among them.
    std::vector<std::pair<int, std::string>> sockets;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        const LookAtOthersDescriptors look;
        const int own = ::dirfd(folder);
        while (const dirent* entry = ::readdir(folder)) {
            char* end = nullptr;
            const long number = std::strtol(entry->d_name, &end, 10);
            if (end == entry->d_name || *end != '\0' || number == own) continue;
            const int descriptor = static_cast<int>(number);
            struct stat info {};
            if (::fstat(descriptor, &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
            uint16_t localPort = 0;
            std::string peer;
            if (PeerOf(descriptor, localPort, peer) && localPort == port_) sockets.emplace_back(descriptor, peer);
        }
        ::closedir(folder);
    }
    const Clock::time_point now = Clock::now();
    std::vector<std::pair<int, std::string>> late;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [peer, connection] : connections_) connection.seen = false;
        for (const auto& [descriptor, peer] : sockets) {
            auto [at, added] = connections_.try_emplace(peer);
            // A connection newly seen has its request head still to come
            // (or waits for a worker, which counts against it as well).
            if (added) at->second.deadline = now + requestTimeout_;
            at->second.seen = true;
            if (now > at->second.deadline) late.emplace_back(descriptor, peer);
        }
        for (auto at = connections_.begin(); at != connections_.end();) {
            at = at->second.seen ? std::next(at) : connections_.erase(at);
        }
    }
    for (const auto& [descriptor, peer] : late) {
        // The descriptor may have been closed and reused since the scan:
        // only the same connection, by its peer, is shut down. Shutting
        // down (not closing) leaves the descriptor to its worker.
        uint16_t localPort = 0;
        std::string now_peer;
        bool same = false;
        {
            const LookAtOthersDescriptors look;
            same = PeerOf(descriptor, localPort, now_peer) && localPort == port_ && now_peer == peer;
            if (same) ::shutdown(descriptor, SHUT_RDWR);
        }
        if (same) {
            std::lock_guard<std::mutex> lock(mutex_);
            ++cut_;
            connections_.erase(peer);
        }
    }
}

}  // namespace sdcserve
