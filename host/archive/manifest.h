// --manifest FILE: one JSON object per document, a line each, written as the
// document finishes (so an interrupted run's manifest holds what was done).
#pragma once

#include "archive/file_identity.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sdctool {

struct ManifestEntry {
    std::string path;
    std::string status;  // converted, skipped, damaged, failed
    int exitStatus = 0;
    std::string message;
    std::vector<std::string> outputs;  // paths of the files written
    uint32_t sheets = 0;
    uint64_t cells = 0;
    uint64_t bytes = 0;
    double seconds = 0;
    // Provenance: the input as it was read (empty when it could not be), the
    // command's version, and when the document's work began and ended (UTC).
    std::string sha256;
    std::optional<uint64_t> size;
    std::string modified;
    std::string version;
    std::string started;
    std::string ended;
};

// The entry as one JSON object and its line feed.
[[nodiscard]] std::string ManifestLine(const ManifestEntry& entry);

class Manifest {
public:
    // Opened for appending, so that the runs that finish a batch add to it;
    // refused when it is one of `inputs`.
    static std::unique_ptr<Manifest> Open(const std::string& path, std::string& error,
                                          const InputIdentities& inputs = {});
    ~Manifest();
    Manifest(const Manifest&) = delete;
    Manifest& operator=(const Manifest&) = delete;

    // Writes the line at once; false with the system's reason.
    [[nodiscard]] bool Write(const ManifestEntry& entry, std::string& error);

private:
    explicit Manifest(std::FILE* file) : file_(file) {}
    std::FILE* file_;
};

}  // namespace sdctool
