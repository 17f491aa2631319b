// Many instances on many threads, each reading its own document: every
// conversation is exactly the one a serial run of the same document gives.
// Run under ThreadSanitizer by `make check-tsan`.
#include "conversation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace sdctest {
namespace {

constexpr size_t kDocuments = 6;
constexpr size_t kThreads = 8;
constexpr size_t kRoundsPerThread = 4;

// Documents that differ in every part: sheets, cells, texts, edit cells
// with the item pool, information and versions.
Document NumberedDocument(size_t n) {
    Document d;
    d.styles = TextItemStyles({"item " + std::to_string(n), "other"});
    for (size_t s = 0; s <= n % 3; ++s) {
        auto& column = d.sheet("Doc" + std::to_string(n) + "Sheet" + std::to_string(s)).column(static_cast<uint8_t>(s));
        for (uint16_t row = 0; row < 20 + n; ++row) {
            if (row % 3 == 0)
                column.text(row, "t" + std::to_string(n * 100 + row));
            else
                column.number(row, double(n) * 1000 + row);
        }
        column.edit(static_cast<uint16_t>(40 + n), ParagraphEdit({"para " + std::to_string(n)}, 4022));
    }
    d.info->title = "Title " + std::to_string(n);
    VersionList versions;
    versions.entries.push_back({"v" + std::to_string(n), "c", "a", StoredDate(2000, 1, 1 + n), 0});
    d.versions = versions;
    return d;
}

// One whole conversation, chunks ending every few cells.
Lines Read(const BuiltDocument& built, uint64_t stopEvery) {
    sdchost::MemoryStorage storage(built.streams.byName());
    sdchost::RecordingHost host;
    sdchost::FilterSession session(sdchost::LinkedEntryPoints(), host);
    if (!session.ready() || session.Open(storage) != 0) return {"open failed"};
    sdchost::ReadingPlan plan;
    plan.stopEvery = stopEvery;
    plan.markChunks = true;
    if (session.ReadAll(plan) != 0) host.lines.push_back("section failed");
    session.Close();
    return host.lines;
}

TEST(Threads, ManyInstancesAtOnceReadAsASerialRunDoes) {
    std::vector<BuiltDocument> documents;
    std::vector<Lines> serial;
    for (size_t n = 0; n < kDocuments; ++n) {
        documents.push_back(Build(NumberedDocument(n)));
        serial.push_back(Read(documents.back(), 1 + n % 4));
        ASSERT_GT(serial.back().size(), 50u);
    }
    std::atomic<size_t> mismatches{0};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (size_t round = 0; round < kRoundsPerThread; ++round) {
                const size_t n = (t + round) % kDocuments;
                if (Read(documents[n], 1 + n % 4) != serial[n]) ++mismatches;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0u);
}

}  // namespace
}  // namespace sdctest
