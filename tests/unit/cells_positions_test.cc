// Positions noted between chunks and restored later: the rest of the
// conversation from a restored position is the one the first reading had.
#include "cells_session_fixture.h"

#include <algorithm>
#include <random>

namespace cells_test {
namespace {

using sdctest::Document;

// A column data record on its own, to stand among a sheet's other records.
sdctest::Piece ColumnDataPiece(const sdctest::ColumnData& data) {
    sdctest::ByteWriter out;
    sdctest::ColumnDataLayout layout;
    sdctest::WriteColumnData(out, data, layout);
    return sdctest::RawBytesPiece(out.take());
}

// Three sheets with cells of every kind that does not read the document's
// item pool (whose cursor is not part of a noted position), gaps, several
// columns and, in the first sheet, a second column data record.
Document ThreeSheets() {
    Document d;
    sdctest::Sheet& a = d.sheet("First");
    a.column(0).number(0, 1).text(1, "ab").formula(3, sdctest::NumberFormula(2, sdctest::DateResultFormat));
    a.column(2).edit(0, sdctest::ParagraphEdit({"p", "q"})).number(4, 3).empty(5).text(6, "\xff");
    sdctest::ColumnData extra;
    extra.columns.push_back(sdctest::ColumnEntry{.index = 1});
    extra.columns.back().text(2, "second record").number(3, 11);
    a.middle.push_back(ColumnDataPiece(extra));

    sdctest::Sheet& b = d.sheet("Second");
    b.leading.push_back(sdctest::Record(0x7777, {1, 2, 3, 4}));
    b.column(1).text(0, "x\ty").empty(1).number(2, 4);
    b.column(3).formula(0, sdctest::TextFormula("f")).formula(1, sdctest::NumberFormula(5, sdctest::TimeResultFormat));

    sdctest::Sheet& c = d.sheet("Third");
    for (uint16_t row = 0; row < 6; ++row) c.column(0).number(row, 100 + row);
    c.column(1).text(7, "end");
    return d;
}

// A cell end answered with 1 every this many cells; large enough never to
// stop when above the number of cells.
constexpr uint64_t kLargestStopEvery = 24;

class Positions : public SessionFixture {
protected:
    void SetUp() override { ASSERT_EQ(open(ThreeSheets()), 0); }
};

TEST_F(Positions, ChunkingDoesNotChangeTheConversation) {
    ReadToEnd(true, 0);
    const Lines whole = host.lines;
    ASSERT_GT(whole.size(), 50u);
    for (uint64_t every = 1; every <= kLargestStopEvery; ++every) {
        session.Close();
        ASSERT_EQ(session.Open(storage), 0);
        host.lines.clear();
        ReadToEnd(true, every);
        EXPECT_EQ(JoinedLines(host.lines), JoinedLines(whole)) << "every " << every;
    }
}

TEST_F(Positions, EveryNotedStateRestoredInAnyOrderReadsOnAsTheFirstReadingDid) {
    for (uint64_t every = 0; every <= kLargestStopEvery; ++every) {
        SCOPED_TRACE("stop every " + std::to_string(every));
        session.Close();
        ASSERT_EQ(session.Open(storage), 0);
        host.lines.clear();
        std::vector<NotedState> notes;
        ReadToEnd(true, every, &notes);
        const Lines first = host.lines;
        ASSERT_GE(notes.size(), 3u);

        std::mt19937 random(static_cast<uint32_t>(every));
        std::shuffle(notes.begin(), notes.end(), random);
        for (const NotedState& note : notes) {
            host.lines.clear();
            session.SetData(note.data);
            EXPECT_EQ(session.Seek(), 0);
            // The rest read with other chunk ends than the first time.
            ReadToEnd(false, every + 1);
            const Lines rest(first.begin() + static_cast<std::ptrdiff_t>(note.line), first.end());
            ASSERT_EQ(host.lines, rest) << "restored the state noted at line " << note.line;
        }
    }
}

TEST_F(Positions, TheFirstSectionsStateRestoredInTheThirdLeadsToTheSecondSheetWithoutTheDocumentInformation) {
    std::vector<NotedState> notes;
    std::vector<size_t> sectionStarts;
    ReadToEnd(true, 1, &notes, &sectionStarts);
    const Lines first = host.lines;
    ASSERT_EQ(sectionStarts.size(), 4u);  // three sheets and the call that ends the document
    // The second section's start runs up to the state noted before its first chunk.
    const auto secondsFirstNote =
        std::find_if(notes.begin(), notes.end(), [&](const NotedState& n) { return n.line > sectionStarts[1]; });
    ASSERT_NE(secondsFirstNote, notes.end());
    const Lines secondStart(first.begin() + static_cast<std::ptrdiff_t>(sectionStarts[1]),
                            first.begin() + static_cast<std::ptrdiff_t>(secondsFirstNote->line));
    ASSERT_EQ(secondStart.front(), "OutSectionAttr(1,0,0)");
    ASSERT_EQ(secondStart[1], "OutSectionName(\"Second\")");
    const auto isProperty = [](const std::string& line) { return line.rfind("OutTagBegin(", 0) == 0; };
    EXPECT_TRUE(std::any_of(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(sectionStarts[1]), isProperty));
    EXPECT_FALSE(std::any_of(secondStart.begin(), secondStart.end(), isProperty));

    // Start again and stand in the third sheet.
    session.Close();
    ASSERT_EQ(session.Open(storage), 0);
    ASSERT_EQ(session.Section(), 0);
    EXPECT_EQ(session.Tell(), 0);
    const std::array<uint8_t, 20> firstSheet = session.GetData();
    ASSERT_NE(readSheet(), 0);
    ASSERT_EQ(session.Section(), 0);
    ASSERT_NE(readSheet(), 0);
    ASSERT_EQ(session.Section(), 0);
    EXPECT_EQ(session.Read(), 0);

    session.SetData(firstSheet);
    EXPECT_EQ(session.Seek(), 0);
    host.lines.clear();
    ASSERT_EQ(session.Section(), 0);
    EXPECT_EQ(host.lines, secondStart) << JoinedLines(host.lines);
}

TEST_F(Positions, TellAtOnceFollowedBySeekStaysInTheBuffer) {
    ASSERT_EQ(session.Section(), 0);
    host.answerBreak = [](uint16_t, uint64_t) -> uint16_t { return 1; };
    EXPECT_EQ(session.Read(), 0);
    storage.ResetCounts();
    EXPECT_EQ(session.Tell(), 0);
    EXPECT_EQ(session.Seek(), 0);
    EXPECT_EQ(storage.Counts(sdctest::StarCalcDocumentStream).Total(), 0u);
}

}  // namespace
}  // namespace cells_test
