// A host storage over a real compound (structured storage) file: the object
// the filter receives as its storage, handing out the file's named streams as
// host streams of their own.
#pragma once

#include <sdcfilter/sdcfilter.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sdchost {

// How the filter is told to keep its streams positioned (query 24): through
// the 32-bit tell/seek methods or through the 64-bit ones.
enum class PositionMethods {
    bits32,
    bits64
};

struct CompoundStorageOptions {
    CompoundStorageOptions() = default;
    CompoundStorageOptions(PositionMethods positions_) : positions(positions_) {}  // NOLINT: {positions} reads well

    PositionMethods positions = PositionMethods::bits64;
    // Past this time every read fails, so that the filter's walks end as
    // they do at the end of the data: a bound on the work without a thread.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // Once either is set (from anywhere), every read fails in the same way:
    // the document's own stop and the whole run's.
    const std::atomic<bool>* stop = nullptr;
    const std::atomic<bool>* runStop = nullptr;
};

// A stream that gave fewer bytes than its directory entry declares: its
// block chain is broken (a loop, a chain ending early).
struct ShortStream {
    std::string name;
    uint64_t delivered = 0;
    uint64_t declared = 0;
};

class CompoundStorage {
public:
    // Opens the compound file at `path`. On failure returns null and leaves a
    // sentence for the user in `error` ("not a compound file", "No such file").
    static std::unique_ptr<CompoundStorage> OpenFile(const std::string& path, std::string& error,
                                                     CompoundStorageOptions options = {});
    // The same over a compound file image held in memory, read in place: the
    // caller keeps the bytes alive and unchanged until the storage is gone.
    static std::unique_ptr<CompoundStorage> OpenImage(std::span<const uint8_t> image, std::string& error,
                                                      CompoundStorageOptions options = {});

    ~CompoundStorage();
    CompoundStorage(const CompoundStorage&) = delete;
    CompoundStorage& operator=(const CompoundStorage&) = delete;

    // The storage as the filter sees it: slot 6 opens a named stream.
    [[nodiscard]] HostStream* storage();

    [[nodiscard]] std::vector<std::string> StreamNames() const;
    [[nodiscard]] bool HasStream(std::string_view name) const;
    // A whole stream's bytes, or nothing when the storage has no such stream.
    [[nodiscard]] std::optional<std::vector<uint8_t>> ReadStream(std::string_view name) const;

    // Whether reads were refused because the deadline passed, or the stop was set.
    [[nodiscard]] bool timedOut() const;
    [[nodiscard]] bool stopped() const;
    // The streams found short while they were read, in the order found.
    [[nodiscard]] const std::vector<ShortStream>& shortStreams() const;

    // Sub-streams handed out and not yet closed.
    [[nodiscard]] int openStreamCount() const;

    struct Impl;

private:
    explicit CompoundStorage(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The answer a compound storage and its streams give to a query code.
[[nodiscard]] uint32_t AnswerQuery(uint32_t code, PositionMethods positions);

}  // namespace sdchost
