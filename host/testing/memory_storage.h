// An in-memory storage of named streams, served through the HostStream
// interface: the one test host of the unit tests, the benchmarks and the fuzz
// targets. Every host call is counted per stream and can be traced; reads and
// seeks can be made to fail or to behave as another user of the stream would;
// streams not closed exactly once and calls the interface forbids are
// reported.
#pragma once

#include <sdcfilter/sdcfilter.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sdchost {

struct HostCallCounts {
    uint64_t reads = 0;
    uint64_t seeks = 0;
    uint64_t tells = 0;
    uint64_t queries = 0;
    uint64_t seek64s = 0;
    uint64_t tell64s = 0;
    uint64_t closes = 0;
    uint64_t bytesRead = 0;

    [[nodiscard]] uint64_t Total() const { return reads + seeks + tells + queries + seek64s + tell64s + closes; }
    HostCallCounts& operator+=(const HostCallCounts& other) {
        reads += other.reads;
        seeks += other.seeks;
        tells += other.tells;
        queries += other.queries;
        seek64s += other.seek64s;
        tell64s += other.tell64s;
        closes += other.closes;
        bytesRead += other.bytesRead;
        return *this;
    }
};

// What the storage answers and which calls fail; tests change it at any time.
struct StorageBehaviour {
    uint32_t answerQuery4 = 0;               // nonzero: the storage refuses to be read
    uint32_t answerQuery24 = 1;              // nonzero: 32-bit tell/seek, zero: 64-bit
    bool failReads = false;                  // every read answers nonzero
    std::optional<uint64_t> failReadNumber;  // only the n-th read (1-based, over all streams) fails
    std::optional<uint64_t> failReadsFrom;   // the n-th read and every one after it fail
    uint32_t maxReadSize = 0;                // nonzero: reads deliver at most this many bytes
    bool moveAfterRead = false;              // another user moves the stream after every read
    bool failSeeks = false;                  // every seek answers nonzero and does not move
    std::optional<uint64_t> failSeekNumber;  // only the n-th seek (1-based, over all streams, 32 and 64 bits) fails
    bool trace = false;                      // record every call in trace()
};

class MemoryStorage {
public:
    MemoryStorage();
    explicit MemoryStorage(std::map<std::string, std::vector<uint8_t>> streams);
    ~MemoryStorage();
    MemoryStorage(const MemoryStorage&) = delete;
    MemoryStorage& operator=(const MemoryStorage&) = delete;

    // The storage object handed to VwStreamOpen and VwStreamSection.
    [[nodiscard]] HostStream* storage();

    void SetStream(const std::string& name, std::vector<uint8_t> bytes);
    void RemoveStream(const std::string& name);
    [[nodiscard]] bool HasStream(const std::string& name) const { return streams_.count(name) != 0; }

    StorageBehaviour behaviour;

    // Calls made to the sub-streams of that name, and to all of them.
    [[nodiscard]] HostCallCounts Counts(const std::string& name) const;
    [[nodiscard]] HostCallCounts TotalCounts() const;
    // Calls made to the storage itself.
    [[nodiscard]] uint64_t storageQueries() const { return storageQueries_; }
    // Every call of a method that answers (opens, reads, seeks, tells,
    // queries, closes), of the storage and of its sub-streams.
    [[nodiscard]] uint64_t hostCalls() const { return hostCalls_; }
    // Called on every one of those calls, so that a runaway filter can be
    // stopped at a bound rather than by a timeout.
    void (*onCall)(void* context) = nullptr;
    void* callContext = nullptr;
    // Calls the interface forbids (stream method 2, closing the storage, a
    // read from a closed stream, a seek origin or query argument other than 0,
    // a request of another kind or flag or with an unterminated name), one
    // line each.
    [[nodiscard]] const std::vector<std::string>& misuses() const { return misuses_; }
    [[nodiscard]] uint64_t OpensOf(const std::string& name) const;
    [[nodiscard]] const std::vector<std::string>& trace() const { return trace_; }
    void ClearTrace() { trace_.clear(); }
    void ResetCounts();

    // Sub-streams opened and not yet closed, and any closed more than once.
    [[nodiscard]] std::vector<std::string> OpenStreams() const;
    [[nodiscard]] std::vector<std::string> StreamsClosedTwice() const;

    // Moves every open sub-stream of that name, as another user of the stream would.
    void MoveOpenStreams(const std::string& name, uint64_t position);

    // One opened sub-stream: its own object, so that the same stream opened
    // twice has two positions.
    struct SubStream;
    // What the filter holds: a plain block whose first member is the stream.
    struct StreamHandle {
        HostStream base;
        SubStream* stream;
    };
    struct SubStream {
        StreamHandle handle;
        MemoryStorage* owner;
        std::string name;
        uint64_t position = 0;
        int closeCount = 0;
        HostCallCounts counts;
    };

    // The method table's handlers.
    uint32_t Open(HostStream** result, const char* name);
    uint32_t Read(SubStream& stream, void* buffer, uint32_t size, uint32_t* bytesRead);
    uint32_t Seek(SubStream& stream, uint64_t offset, bool wide);
    uint32_t Tell(SubStream& stream, uint64_t* position, bool wide);
    uint32_t Query(SubStream* stream, uint32_t code);
    uint32_t Close(SubStream& stream);
    void Misuse(const char* what) { misuses_.emplace_back(what); }

private:
    struct Storage {
        HostStream base;
        MemoryStorage* owner;
    };
    void Note(const std::string& line);
    void Counted();

    Storage storageObject_;
    std::map<std::string, std::vector<uint8_t>> streams_;
    std::vector<std::unique_ptr<SubStream>> opened_;
    std::vector<std::string> trace_;
    uint64_t storageQueries_ = 0;
    uint64_t readsOverall_ = 0;
    uint64_t seeksOverall_ = 0;
    uint64_t hostCalls_ = 0;
    std::vector<std::string> misuses_;
};

}  // namespace sdchost
