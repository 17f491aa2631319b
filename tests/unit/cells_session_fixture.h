// A whole conversation with the filter over a built document: open, sections
// and chunks driven through the entry points as a host drives them.
#pragma once

#include "doc_builder.h"
#include "testing/filter_session.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace cells_test {

using Lines = std::vector<std::string>;

inline std::string Blank(uint32_t count) { return "OutBlankCells(" + std::to_string(count) + ",0,0,0)"; }

using sdchost::Concat;

inline std::string JoinedLines(const Lines& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// The reading state noted before a chunk, and where the conversation stood then.
struct NotedState {
    std::array<uint8_t, 20> data;
    size_t line;
};

class SessionFixture : public ::testing::Test {
protected:
    // One identifier for every column heading, so that a conversation read
    // again repeats itself line for line.
    SessionFixture() {
        host.defineIdentifier = [](uint64_t) -> uint32_t { return kHeadingIdentifier; };
    }
    static constexpr uint32_t kHeadingIdentifier = 5;

    // Builds the document and opens it; answers the open's status.
    int16_t open(const sdctest::Document& document) {
        built = sdctest::Build(document);
        for (const auto& [name, bytes] : built.streams.byName()) storage.SetStream(name, bytes);
        return session.Open(storage);
    }

    // Chunks until the sheet or the document ends; answers the ending break's
    // kind. Cell ends are answered 0, the sheet's end 1, so that the chunk
    // ends with the sheet.
    uint16_t readSheet() {
        uint16_t ended = 0;
        host.answerBreak = [&](uint16_t kind, uint64_t) -> uint16_t {
            if (kind == SDC_BREAK_SHEET_END || kind == SDC_BREAK_DOCUMENT_END) ended = kind;
            return kind == SDC_BREAK_SHEET_END ? 1 : 0;
        };
        for (int calls = 0; ended == 0 && calls < kCallBound; ++calls) EXPECT_EQ(session.Read(), 0);
        host.answerBreak = nullptr;
        return ended;
    }

    // The next sheet's cells: everything after its section start.
    Lines NextSheetCells() {
        EXPECT_EQ(session.Section(), 0);
        host.lines.clear();
        EXPECT_NE(readSheet(), 0) << "the sheet never ended";
        return host.lines;
    }

    // Reads on from wherever the filter stands to the document's end, as a
    // host does: chunks until a sheet or the document ends, then the next
    // section. Every n-th cell end is answered 1 (none with 0), every sheet end 1. Before every
    // chunk the state is noted when notes are asked for; sectionStarts gets
    // the line where each section call began.
    void ReadToEnd(bool sectionFirst, uint64_t stopEvery, std::vector<NotedState>* notes = nullptr,
                   std::vector<size_t>* sectionStarts = nullptr) {
        uint16_t ended = 0;
        uint64_t cellEnds = 0;
        host.answerBreak = [&](uint16_t kind, uint64_t) -> uint16_t {
            if (kind == SDC_BREAK_SHEET_END || kind == SDC_BREAK_DOCUMENT_END) ended = kind;
            if (kind == SDC_BREAK_SHEET_END) return 1;
            if (kind == SDC_BREAK_CELL_END && stopEvery != 0 && ++cellEnds % stopEvery == 0) return 1;
            return 0;
        };
        bool needSection = sectionFirst;
        for (int calls = 0;; ++calls) {
            ASSERT_LT(calls, kCallBound) << "the document never ended";
            if (needSection) {
                if (sectionStarts != nullptr) sectionStarts->push_back(host.lines.size());
                ended = 0;
                ASSERT_EQ(session.Section(), 0);
                if (ended == SDC_BREAK_DOCUMENT_END) break;
            }
            ended = 0;
            while (ended == 0) {
                ASSERT_LT(++calls, kCallBound) << "the sheet never ended";
                if (notes != nullptr) {
                    EXPECT_EQ(session.Tell(), 0);
                    notes->push_back({session.GetData(), host.lines.size()});
                }
                EXPECT_EQ(session.Read(), 0);
            }
            needSection = true;
        }
        host.answerBreak = nullptr;
    }

    static constexpr int kCallBound = 100000;

    sdchost::RecordingHost host;
    sdchost::MemoryStorage storage;
    sdchost::FilterSession session{sdchost::LinkedEntryPoints(), host};
    sdctest::BuiltDocument built;
};

}  // namespace cells_test
