// A lean host for fuzzing and fault injection: the test host's in-memory
// storage with its faults, output routines that fold every call into a
// digest, and a driver that holds one whole conversation.
//
// Every routine and stream method here has exactly the type the public header
// gives it, so that a sanitizer that checks calls through function pointers
// reports only real mismatches in the filter.
#pragma once

#include "testing/memory_storage.h"

#include <sdcfilter/sdcfilter.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sdcfuzz {

// The streams a document storage can hold, in the order of the input framing.
enum StreamIndex : uint32_t {
    kCalcDocument,
    kStyleSheets,
    kDocumentInfo,
    kVersionList,
    kStreamCount
};
inline constexpr std::array<const char*, kStreamCount> kStreamNames{"StarCalcDocument", "SfxStyleSheets",
                                                                    "SfxDocumentInfo", "VersionList"};

// An absent stream is a missing one.
using Streams = std::array<std::optional<std::vector<uint8_t>>, kStreamCount>;

// How the host answers breaks and walks the document.
struct ReadingPlan {
    std::vector<uint8_t> stopAnswers;  // the i-th OutBreak gets StopAnswer(stopAnswers, i)
    uint32_t tellAtChunk = 0;          // note the position before this chunk of a section (0: never)
    uint32_t rereadAfter = 0;          // that many chunks later, go back to it (once per conversation)
    uint32_t bufferKilobytes = 0;      // option 111 (0: unset)
};

// Answers cycle through the bytes; a byte with its top bit set answers a
// value whose low 16 bits are 0, which the filter must take as 0.
[[nodiscard]] int32_t StopAnswer(const std::vector<uint8_t>& answers, uint64_t breakNumber);

struct ConversationResult {
    int16_t openStatus = 0;
    bool allocated = true;               // VwAllocProc gave an instance
    std::vector<int16_t> sectionStatus;  // every nonzero section result
    uint64_t digest = 0;                 // every output call with its arguments, in order
    uint64_t outputCalls = 0;
    uint64_t hostCalls = 0;
    uint64_t sections = 0;
    uint64_t chunks = 0;
    bool documentEnded = false;  // an OutBreak(2) was seen
    size_t openStreamsLeft = 0;
    size_t streamsClosedTwice = 0;
    std::vector<std::string> misuses;  // calls the interface forbids
    uint64_t wrongUserWords = 0;
};

// Output calls plus host calls that one conversation driven by
// RunConversation may make for these streams once it has started that many
// sections; fuzz_host.cc derives it from the filter's walks.
[[nodiscard]] uint64_t BoundOfWork(const Streams& streams, uint64_t sections);
// Cells (OutBreak(4) calls) the same conversation may send: linear in the
// document stream per walk, since cells never step back.
[[nodiscard]] uint64_t BoundOfCells(const Streams& streams, uint64_t sections);

// VwAllocProc to VwFreeProc: open, every section read to its end with the
// plan's stop answers and one return to a noted position, then the calls after
// the end, close and free. Aborts with a message when the work passes
// BoundOfWork or a break-less section would never end.
[[nodiscard]] ConversationResult RunConversation(const Streams& streams, const sdchost::StorageBehaviour& faults,
                                                 const ReadingPlan& plan);

// One fuzz input, parsed.
struct FuzzCase {
    Streams streams;
    ReadingPlan plan;
    sdchost::StorageBehaviour clean;
    sdchost::StorageBehaviour perturbed;  // faults that must not change the output
    sdchost::StorageBehaviour failing;    // faults that may change it, but never the soundness
    uint32_t failAllocation = 0;          // the n-th filter allocation of the failing run fails (0: none)
};

// Input layout: 7 control bytes; byte 6 is the number L of stop answers that
// follow; then for each present stream a u32 little-endian length (cut to
// what is left) and its bytes.
//   byte 0: bit 0 no "StarCalcDocument", bit 1 no "SfxStyleSheets", bit 2 no
//           "SfxDocumentInfo", bit 3 a "VersionList", bit 4 the storage
//           refuses (query 4), bits 5-7 the buffer size code
//   byte 1: the failing run's failing read (low nibble) and seek (high nibble)
//   byte 2: the failing run's failing allocation
//   byte 3: the perturbed run's largest read, minus one
//   byte 4: the chunk to note a position at; byte 5: chunks until the return
struct CaseControls {
    std::array<uint8_t, 6> bytes{};
    std::vector<uint8_t> stopAnswers;
};
[[nodiscard]] FuzzCase ParseCase(std::span<const uint8_t> input);
[[nodiscard]] std::vector<uint8_t> EncodeCase(const CaseControls& controls, const Streams& streams);

// The whole check of one input: a clean run; a perturbed run (64-bit
// positions, short reads, moved streams, another buffer size) that must send
// exactly the same; a failing run (failed reads, seeks, an allocation) that
// must still end with every stream closed once and nothing leaked.
void CheckCase(std::span<const uint8_t> input);

}  // namespace sdcfuzz
