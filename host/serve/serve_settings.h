// What `sdcfilter serve` was told: where it listens, what protects it, the
// index it answers from, and the limits every conversion keeps.
#pragma once

#include "archive/archive_settings.h"
#include "archive/read_document.h"

#include <cstdint>
#include <string>

namespace sdcserve {

inline constexpr uint64_t kDefaultMaxUploadBytes = uint64_t{1} << 30;  // 1 GiB
inline constexpr unsigned kDefaultWorkers = 8;
inline constexpr unsigned kMostWorkers = 256;
inline constexpr unsigned kDefaultRequestTimeoutSeconds = 30;
inline constexpr uint16_t kDefaultPort = 8080;
inline constexpr const char* kLoopbackAddress = "127.0.0.1";

struct ServeSettings {
    std::string indexPath;
    bool noIndex = false;  // the parser endpoints alone
    std::string bind = kLoopbackAddress;
    uint16_t port = kDefaultPort;  // 0: a free port, printed once listening
    std::string token;             // empty: none asked for (loopback only)
    uint64_t maxUploadBytes = kDefaultMaxUploadBytes;
    unsigned workers = kDefaultWorkers;
    // A request's head must arrive within it, and its body within it plus
    // the time the body takes at the slowest rate a client may send.
    unsigned requestTimeoutSeconds = kDefaultRequestTimeoutSeconds;
    // The command's limits and options for every document read or written.
    sdctool::ReadSettings read;
    sdctool::ArchiveSettings writerOptions;
    std::string toolVersion;
};

// Whether an address is one of this machine's loopback addresses, which
// alone may be served without a token.
[[nodiscard]] bool IsLoopbackAddress(const std::string& address);

// Runs until SIGINT or SIGTERM; the exit status. `log` takes a line per
// request; `out` the address once listening.
[[nodiscard]] int RunServer(const ServeSettings& settings, std::ostream& out, std::ostream& log);

}  // namespace sdcserve
