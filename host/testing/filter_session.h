// Drives a filter as a host engine does: the entry table from VwGetRtns, one
// instance with every routine registered, and the document calls.
#pragma once

#include "conversation/filter_entries.h"
#include "conversation/recording_host.h"
#include "testing/memory_storage.h"

#include <sdcfilter/sdcfilter.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sdchost {

// The entry points as the table gave them: the same table reading as the
// shipped host's.
using EntryPoints = FilterEntries;

// The filter linked into this program.
[[nodiscard]] inline EntryPoints LinkedEntryPoints() { return FilterEntries::FromTable(&VwGetRtns); }

// How a whole reading answers the end-of-cell breaks.
struct ReadingPlan {
    // Answer 1 to every n-th OutBreak(4) (0: always 0), so chunks end there.
    uint64_t stopEvery = 0;
    // A chunk boundary is marked in the lines as "-- chunk".
    bool markChunks = false;
    // Bound on chunks per section, against a filter that never ends one.
    uint64_t maxChunksPerSection = 1u << 20;
};

class FilterSession {
public:
    FilterSession(const EntryPoints& entries, RecordingHost& host);
    ~FilterSession();
    FilterSession(const FilterSession&) = delete;
    FilterSession& operator=(const FilterSession&) = delete;

    [[nodiscard]] bool ready() const { return proc_ != nullptr; }
    [[nodiscard]] FilterProc* proc() { return proc_; }
    [[nodiscard]] const EntryPoints& entries() const { return entries_; }

    int16_t Open(MemoryStorage& storage, FileInfo* info = nullptr);
    int16_t Section();
    int16_t Read();
    int16_t Tell();
    int16_t Seek();
    void Close();
    [[nodiscard]] std::array<uint8_t, 20> GetData();
    void SetData(const std::array<uint8_t, 20>& data);

    // Opens nothing: sections and chunks until the document ends, with the
    // breaks answered as the plan says. Returns the status of the first
    // failing section, or 0.
    int16_t ReadAll(const ReadingPlan& plan = {});
    // Reads the current section's chunks until its sheet or document ends.
    // Returns the kind of the ending break (2 or 3), or 0 if the bound was hit.
    uint16_t ReadSection(const ReadingPlan& plan = {});

private:
    EntryPoints entries_;
    RecordingHost& host_;
    FilterProc* proc_ = nullptr;
    HostStream* storage_ = nullptr;
};

}  // namespace sdchost
