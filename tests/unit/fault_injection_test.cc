// Whole conversations with the heap or the host failing on purpose: every
// allocation of a conversation failing in turn, and reads, seeks and queries
// that fail, come back short or find the stream moved. Each run ends with the
// status its failure calls for, every sub-stream closed once and no block of
// the filter left.
#include "conversation.h"

#include "interface/process_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sdctest {
namespace {

// More sheets than the table's first block holds, each named, with the
// document's item pool, its information and a version list, so that every
// allocation site of a conversation is reached.
constexpr size_t kSheets = 201;

Document EverySite(bool withVersions = true) {
    Document d;
    d.styles = TextItemStyles({"item text"});
    for (size_t i = 0; i < kSheets; ++i) {
        auto& column = d.sheet("Sheet" + std::to_string(i)).column(0);
        column.number(0, double(i)).text(1, "t");
        if (i == 0) column.edit(2, ParagraphEdit({"para"}, 4022));
    }
    d.info->title = "Title";
    if (withVersions) {
        VersionList versions;
        versions.entries.push_back({"v1", "first", "Someone", StoredDate(2000, 1, 1), 0});
        d.versions = versions;
    }
    return d;
}

// Where in a conversation the heap was asked for memory: the allocation
// count after each entry-point call.
struct Checkpoints {
    uint64_t afterInstance = 0;
    uint64_t afterOpen = 0;
    std::vector<uint64_t> afterSection;  // one per section call that brought a section
    uint64_t duringReads = 0;            // allocations made by chunk reads (none expected)
};

struct Outcome {
    bool instance = false;
    int16_t openStatus = 0;
    int16_t sectionStatus = 0;
    bool documentEnded = false;
    Lines lines;
    uint64_t reads = 0;
    uint64_t seeks = 0;        // 32- and 64-bit
    uint64_t allocations = 0;  // attempted, the failing one included
};

// More than any sheet here needs, even at one cell per chunk.
constexpr uint32_t kMostChunks = 64;

// Open, every section read to its end, close and free, noting the
// allocation count after every call.
Outcome Drive(const Document& document, Checkpoints* checkpoints, uint64_t failAllocation = 0,
              const std::function<void(sdchost::MemoryStorage&)>& faults = {},
              const std::function<void(sdchost::MemoryStorage&)>& betweenChunks = {}) {
    const BuiltDocument built = Build(document);
    sdchost::MemoryStorage storage(built.streams.byName());
    if (faults) faults(storage);
    sdchost::RecordingHost host;
    Outcome outcome;
    sdc::heap_seam::Reset();
    if (failAllocation != 0) sdc::heap_seam::FailAllocationNumber(failAllocation);
    {
        sdchost::FilterSession session(sdchost::LinkedEntryPoints(), host);
        outcome.instance = session.ready();
        if (checkpoints) checkpoints->afterInstance = sdc::heap_seam::AllocationCount();
        if (session.ready()) {
            outcome.openStatus = session.Open(storage);
            if (checkpoints) checkpoints->afterOpen = sdc::heap_seam::AllocationCount();
            bool ended = false;
            bool sheetEnded = false;
            // Chunks end at every cell and at the sheet's end, so that the
            // streams can be moved between them.
            host.answerBreak = [&](uint16_t kind, uint64_t) -> uint16_t {
                if (kind == SDC_BREAK_DOCUMENT_END) ended = true;
                if (kind == SDC_BREAK_SHEET_END) sheetEnded = true;
                return kind == SDC_BREAK_CELL_END || kind == SDC_BREAK_SHEET_END ? 1 : 0;
            };
            for (uint32_t sections = 0; outcome.openStatus == 0 && !ended && sections <= kSheets + 1; ++sections) {
                outcome.sectionStatus = session.Section();
                if (outcome.sectionStatus != 0 || ended) break;
                if (checkpoints) checkpoints->afterSection.push_back(sdc::heap_seam::AllocationCount());
                const uint64_t before = sdc::heap_seam::AllocationCount();
                sheetEnded = false;
                for (uint32_t chunk = 0; !sheetEnded && !ended && chunk < kMostChunks; ++chunk) {
                    (void)session.Read();
                    if (betweenChunks) betweenChunks(storage);
                }
                if (checkpoints) checkpoints->duringReads += sdc::heap_seam::AllocationCount() - before;
            }
            outcome.documentEnded = ended;
        }
    }
    outcome.allocations = sdc::heap_seam::AllocationCount();
    sdc::heap_seam::FailAllocationNumber(0);
    ExpectStreamsClosedOnce(storage);
    EXPECT_EQ(sdc::heap_seam::LiveBlocks(), 0) << "blocks of the filter left after the free";
    EXPECT_EQ(host.wrongUserWords, 0u);
    outcome.lines = host.lines;
    outcome.reads = storage.TotalCounts().reads;
    outcome.seeks = storage.TotalCounts().seeks + storage.TotalCounts().seek64s;
    return outcome;
}

Lines Without(Lines lines, const std::string& line) {
    const auto found = std::find(lines.begin(), lines.end(), line);
    if (found != lines.end()) lines.erase(found);
    return lines;
}

// The allocations of the first section, in the order the section makes them.
enum FirstSectionAllocation : uint64_t {
    kSheetName = 1,
    kInfoReader,
    kInfoBuffer,
    kVersionReader,
    kVersionBuffer
};

TEST(AllocationFailure, EveryAllocationOfAConversationFailingInTurn) {
    Checkpoints clean;
    const Outcome expected = Drive(EverySite(), &clean);
    ASSERT_EQ(expected.openStatus, 0);
    ASSERT_EQ(expected.sectionStatus, 0);
    ASSERT_EQ(clean.afterSection.size(), kSheets);
    EXPECT_EQ(clean.duringReads, 0u) << "the cell reader allocates nothing";
    const Outcome withoutVersions = Drive(EverySite(false), nullptr);

    uint64_t failing = 1;
    for (;; ++failing) {
        SCOPED_TRACE("allocation " + std::to_string(failing));
        const Outcome run = Drive(EverySite(), nullptr, failing);
        if (run.allocations < failing) {
            // Nothing more was allocated: the run is the clean one.
            EXPECT_EQ(run.lines, expected.lines);
            break;
        }
        if (failing <= clean.afterInstance) {
            EXPECT_FALSE(run.instance) << "the instance";
            continue;
        }
        ASSERT_TRUE(run.instance);
        if (failing <= clean.afterOpen) {
            // Readers, buffers, the sheet table's first block and its growth.
            EXPECT_EQ(run.openStatus, -2);
            EXPECT_TRUE(run.lines.empty());
            continue;
        }
        ASSERT_EQ(run.openStatus, 0);
        const auto section = std::upper_bound(clean.afterSection.begin(), clean.afterSection.end(), failing - 1);
        ASSERT_NE(section, clean.afterSection.end()) << "an allocation outside open and sections";
        const uint64_t sectionIndex = section - clean.afterSection.begin();
        const uint64_t sectionStart = sectionIndex == 0 ? clean.afterOpen : clean.afterSection[sectionIndex - 1];
        const uint64_t within = failing - sectionStart;
        const std::string name = "OutSectionName(\"Sheet" + std::to_string(sectionIndex) + "\")";
        if (within == kSheetName) {
            // The name is left out; the section goes on.
            EXPECT_EQ(run.sectionStatus, 0);
            EXPECT_EQ(run.lines, Without(expected.lines, name));
        } else if (sectionIndex == 0 && (within == kInfoReader || within == kInfoBuffer)) {
            // The information stream cannot be read: the section fails and the document is closed.
            EXPECT_EQ(run.sectionStatus, -2);
        } else if (sectionIndex == 0 && (within == kVersionReader || within == kVersionBuffer)) {
            // The optional version list is left out.
            EXPECT_EQ(run.sectionStatus, 0);
            EXPECT_EQ(run.lines, withoutVersions.lines);
        } else {
            ADD_FAILURE() << "allocation " << within << " of section " << sectionIndex << " is no known site";
        }
    }
    // The instance, three readers with their buffers, the table and its
    // growth, a name per sheet and the first section's two readers.
    EXPECT_EQ(failing - 1, 1 + 6 + 2 + kSheets + 4);
    sdc::heap_seam::Reset();
}

// Host faults that must not change what the host receives.
struct HarmlessFault {
    const char* what;
    std::function<void(sdchost::MemoryStorage&)> faults;
    std::function<void(sdchost::MemoryStorage&)> betweenChunks;
};

TEST(HostFaults, ShortReadsWidePositionsAndMovedStreamsChangeNothing) {
    const Outcome expected = Drive(EverySite(), nullptr);
    const std::vector<HarmlessFault> cases{
        {"reads of one byte", [](sdchost::MemoryStorage& s) { s.behaviour.maxReadSize = 1; }, {}},
        {"reads of 7 bytes", [](sdchost::MemoryStorage& s) { s.behaviour.maxReadSize = 7; }, {}},
        {"64-bit positions", [](sdchost::MemoryStorage& s) { s.behaviour.answerQuery24 = 0; }, {}},
        {"moved by another user after every read",
         [](sdchost::MemoryStorage& s) { s.behaviour.moveAfterRead = true; },
         {}},
        {"streams moved between chunks",
         {},
         [](sdchost::MemoryStorage& s) {
             for (const char* name : {"StarCalcDocument", "SfxStyleSheets"}) s.MoveOpenStreams(name, 3);
         }},
        {"moved, 64-bit, short",
         [](sdchost::MemoryStorage& s) {
             s.behaviour.answerQuery24 = 0;
             s.behaviour.maxReadSize = 5;
         },
         [](sdchost::MemoryStorage& s) { s.MoveOpenStreams("StarCalcDocument", 1u << 20); }},
    };
    for (const HarmlessFault& k : cases) {
        SCOPED_TRACE(k.what);
        const Outcome run = Drive(EverySite(), nullptr, 0, k.faults, k.betweenChunks);
        EXPECT_EQ(run.openStatus, 0);
        EXPECT_EQ(run.sectionStatus, 0);
        EXPECT_EQ(run.lines, expected.lines);
    }
}

TEST(HostFaults, TheStorageRefusingGivesMinusTwoWithoutAnyRead) {
    const BuiltDocument built = Build(EverySite());
    sdchost::MemoryStorage storage(built.streams.byName());
    storage.behaviour.answerQuery4 = 1;
    sdchost::RecordingHost host;
    {
        sdchost::FilterSession session(sdchost::LinkedEntryPoints(), host);
        EXPECT_EQ(session.Open(storage), -2);
    }
    EXPECT_EQ(storage.TotalCounts().reads, 0u);
    ExpectStreamsClosedOnce(storage);
}

// Every read of a conversation failing in turn, once alone and once with
// every read after it: the conversation still ends, whatever it sent.
TEST(HostFaults, EachReadFailingEndsTheConversationSoundly) {
    const uint64_t reads = Drive(EverySite(), nullptr).reads;
    ASSERT_GT(reads, 0u);
    for (bool fromThere : {false, true}) {
        for (uint64_t failing = 1; failing <= reads + 1; ++failing) {
            SCOPED_TRACE((fromThere ? "reads from " : "read ") + std::to_string(failing));
            const Outcome run = Drive(EverySite(), nullptr, 0, [&](sdchost::MemoryStorage& s) {
                if (fromThere) {
                    s.behaviour.failReadsFrom = failing;
                } else {
                    s.behaviour.failReadNumber = failing;
                }
            });
            // Read as the end of the data, a failed read leaves the document,
            // its information or its sheet table short.
            EXPECT_TRUE(run.openStatus == 0 || run.openStatus == SDC_STATUS_STREAM_MISSING ||
                        run.openStatus == SDC_STATUS_NO_SHEET || run.openStatus == SDC_STATUS_PROTECTED)
                << run.openStatus;
            EXPECT_TRUE(run.sectionStatus == 0 || run.sectionStatus == -2) << run.sectionStatus;
            // An open document is read to its end, or its first section fails.
            if (run.openStatus == 0 && run.sectionStatus == 0) EXPECT_TRUE(run.documentEnded);
        }
    }
}

TEST(HostFaults, FailingSeeksEndTheConversationSoundly) {
    const Outcome run = Drive(EverySite(), nullptr, 0, [](sdchost::MemoryStorage& s) { s.behaviour.failSeeks = true; });
    EXPECT_EQ(run.openStatus, 0);
    EXPECT_EQ(run.sectionStatus, 0);
    EXPECT_TRUE(run.documentEnded);
}

// Every seek of a conversation failing in turn, alone: a failed seek leaves
// the reader where the host stream is, and the conversation still ends.
TEST(HostFaults, EachSeekFailingEndsTheConversationSoundly) {
    const uint64_t seeks = Drive(EverySite(), nullptr).seeks;
    ASSERT_GT(seeks, 0u);
    for (uint64_t failing = 1; failing <= seeks + 1; ++failing) {
        SCOPED_TRACE("seek " + std::to_string(failing));
        const Outcome run =
            Drive(EverySite(), nullptr, 0, [&](sdchost::MemoryStorage& s) { s.behaviour.failSeekNumber = failing; });
        EXPECT_EQ(run.openStatus, 0);
        EXPECT_EQ(run.sectionStatus, 0);
        EXPECT_TRUE(run.documentEnded);
    }
}

}  // namespace
}  // namespace sdctest
