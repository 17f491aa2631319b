// The cell reader in whole conversations: the cells of built documents as the
// host receives them, the gaps between them, the ends of sheets and of the
// document, and where chunks end.
#include "cells_session_fixture.h"

#include <functional>
#include <set>

namespace cells_test {
namespace {

using sdchost::NumberCellLines;
using sdchost::TextCellLines;
using sdctest::Document;
using sdctest::FormulaCell;

constexpr uint16_t kTextItem = sdctest::TextItemId;

Lines N(double value, uint32_t format = 0) { return NumberCellLines(value, format); }
Lines T(const std::string& text) { return TextCellLines(text); }
// A list of one line, so that Concat can join a gap with the lines of cells.
Lines B(uint32_t count) { return {Blank(count)}; }

// One row of the table: describe fills an empty document with a single sheet, and cells leaves out
// the closing OutBreak(2,0), which the test adds for every case.
struct SheetCase {
    const char* name;
    std::function<void(Document&)> describe;
    Lines cells;  // what the one sheet's chunks send before the document's end
};

// The formula is taken by value, so the caller's cell stays as it was. The filler makes formula
// cells differ in size, which forces the reader to step over each one by its own size.
FormulaCell WithTrailing(FormulaCell formula, size_t bytes) {
    formula.trailing.assign(bytes, 0x5A);
    return formula;
}

class CellReader : public SessionFixture {};

TEST_F(CellReader, CellsOfOneSheetAsTheHostReceivesThem) {
    const SheetCase cases[] = {
        {"number, then text with tab and line feed",
         [](Document& d) { d.sheet("S").column(0).number(0, 1.5).text(1, "a\tb\nc"); }, Concat({N(1.5), T("a\tb\nc")})},
        {"rows 0 and 3", [](Document& d) { d.sheet("S").column(0).number(0, 1).number(3, 2); },
         Concat({N(1), B(2), N(2)})},
        {"empty cell between rows 2 and 7",
         [](Document& d) { d.sheet("S").column(0).number(2, 1).empty(5).number(7, 2); },
         Concat({B(2), N(1), B(4), N(2)})},
        {"column jump from 0 to 3",
         [](Document& d) {
             // Row 9 in column 3 makes the sheet ten rows high. Column 0 fills four rows and
             // leaves 10 - 4 = 6, columns 1 and 2 are blank runs of 10 each, and rows 1 to 8 of
             // column 3 are the run of 8 between its two numbers.
             sdctest::Sheet& s = d.sheet("S");
             s.column(0).number(0, 1).number(1, 2).number(2, 3).number(3, 4);
             s.column(3).number(0, 5).number(9, 6);
         },
         Concat({N(1), N(2), N(3), N(4), B(10 - 4), B(10), B(10), N(5), B(8), N(6)})},
        {"a column of only empty cells", [](Document& d) { d.sheet("S").column(0).empty(0).empty(3); }, B(1)},
        {"a full column ends with a run of 0",
         [](Document& d) {
             // Both rows of column 0 are filled, so 2 - 2 = 0 rows remain. The run is sent even
             // so, as the mark of the step to the next column.
             sdctest::Sheet& s = d.sheet("S");
             s.column(0).number(0, 1).number(1, 2);
             s.column(1).number(0, 3);
         },
         Concat({N(1), N(2), B(0), N(3)})},
        {"rows out of order send no negative run",
         [](Document& d) {
             // After row 5 the reader is already past row 2, so the gap to it would be negative
             // and is dropped. The step to column 1 sends no run either, not even the Blank(0)
             // that a full column gets.
             sdctest::Sheet& s = d.sheet("S");
             s.column(0).number(5, 1).number(2, 2);
             s.column(1).number(0, 3);
         },
         Concat({B(5), N(1), N(2), N(3)})},
        {"formula results by flags and format",
         [](Document& d) {
             // With flags 0x18 the cell is expected as the number 5 and not as a text.
             FormulaCell both = sdctest::NumberFormula(5, sdctest::DateResultFormat);
             both.flags = 0x18;
             // Result formats 1, 2, 4 and 6 reach the host as cell formats 0, 1, 2 and 3.
             d.sheet("S")
                 .column(0)
                 .formula(0, sdctest::NumberFormula(1, 1))
                 .formula(1, sdctest::NumberFormula(2, 2))
                 .formula(2, sdctest::NumberFormula(3, 4))
                 .formula(3, sdctest::NumberFormula(4, 6))
                 .formula(4, sdctest::TextFormula("t"))
                 .formula(5, both);
         },
         Concat({N(1), N(2, 1), N(3, 2), N(4, 3), T("t"), N(5, 1)})},
        {"formula without result is part of the next gap",
         [](Document& d) {
             // With no flag set the value 9 is not sent. Row 0 stays open as a gap, and the number
             // in row 1 sends it as Blank(1).
             FormulaCell none = sdctest::NumberFormula(9, sdctest::DateResultFormat);
             none.flags = 0x00;
             d.sheet("S").column(0).formula(0, none).number(1, 1);
         },
         Concat({B(1), N(1)})},
        {"two formulas of different sizes around a number",
         [](Document& d) {
             // Trailing parts of 5 and 9 bytes give the two formulas different sizes. Stepping
             // over either by a wrong size would start the next number at the wrong byte, and 7 or
             // 8 would not arrive.
             d.sheet("S")
                 .column(0)
                 .formula(0, WithTrailing(sdctest::NumberFormula(1, 2), 5))
                 .number(1, 7)
                 .formula(2, WithTrailing(sdctest::TextFormula("z"), 9))
                 .number(3, 8);
         },
         Concat({N(1, 1), N(7), T("z"), N(8)})},
        {"text of the lone 255 is part of the next gap",
         [](Document& d) { d.sheet("S").column(0).text(0, "\xff").number(1, 1); }, Concat({B(1), N(1)})},
        {"255 then 65",
         [](Document& d) {
             // The literal is split because a hex escape takes every hex digit after it, so
             // "\xffA" would be read as one escape. A 255 counts as no text only when it stands
             // alone; followed by another character it is sent like any other.
             d.sheet("S").column(0).text(0,
                                         "\xff"
                                         "A");
         },
         {"OutTextCell(0,0,0)", "OutChar(255)", "OutChar(65)", "OutSpecial(13)", "OutBreak(4,0)"}},
        {"empty text is an empty text cell", [](Document& d) { d.sheet("S").column(0).text(0, "").number(1, 1); },
         Concat({T(""), N(1)})},
        {"second text kind", [](Document& d) { d.sheet("S").column(0).text(0, "k", sdctest::SecondTextCellKind); },
         T("k")},
        // Only kind 4 leaves the gap to the next cell; other kinds without
        // content end the gap before them and send nothing.
        {"other kinds send nothing",
         [](Document& d) { d.sheet("S").column(0).otherKind(0, 7).otherKind(1, 0).number(2, 1); },
         Concat({B(1), B(1), N(1)})},
        {"edit cells of paragraphs take one row each",
         [](Document& d) {
             // The break between paragraphs must not count as a row: the cell in row 1 sends two
             // paragraphs, and the number in row 2 still follows without a blank run.
             d.sheet("S")
                 .column(0)
                 .edit(0, sdctest::ParagraphEdit({"Hi"}))
                 .edit(1, sdctest::ParagraphEdit({"a", "b"}))
                 .number(2, 1);
         },
         Concat({T("Hi"), T("a\nb"), N(1)})},
        {"edit cells with own pools read consecutive items",
         [](Document& d) {
             // Only kTextItem takes a string from the styles. The first cell lists three
             // identifiers but uses up just "one", so the second cell gets "two".
             d.styles = sdctest::TextItemStyles({"one", "two"});
             d.sheet("S")
                 .column(0)
                 .edit(0, sdctest::OwnPoolEdit({3994, 4000, kTextItem}))
                 .edit(1, sdctest::OwnPoolEdit({kTextItem}));
         },
         Concat({T("one"), T("two")})},
        {"paragraph and item text in one cell",
         [](Document& d) {
             // The item's text follows the paragraphs as one more paragraph, giving "p", "q" and
             // "one" in a single cell.
             d.styles = sdctest::TextItemStyles({"one"});
             d.sheet("S").column(0).edit(0, sdctest::ParagraphEdit({"p", "q"}, kTextItem)).number(1, 1);
         },
         Concat({T("p\nq\none"), N(1)})},
        {"own pool without text items sends nothing",
         [](Document& d) {
             // Neither identifier is a text item, so "one" is not used and row 0 becomes the gap
             // of 1 before the number.
             d.styles = sdctest::TextItemStyles({"one"});
             d.sheet("S").column(0).edit(0, sdctest::OwnPoolEdit({3994, 3000})).number(1, 1);
         },
         Concat({B(1), N(1)})},
        {"without a style pool only paragraphs",
         [](Document& d) {
             // Without the pool record kTextItem has nothing to refer to. The first cell still
             // sends its own paragraph "P", while the second has no other source and leaves
             // Blank(1).
             d.styles->itemPoolRecord = false;
             d.sheet("S")
                 .column(0)
                 .edit(0, sdctest::ParagraphEdit({"P"}, kTextItem))
                 .edit(1, sdctest::OwnPoolEdit({kTextItem}))
                 .number(2, 1);
         },
         Concat({T("P"), B(1), N(1)})},
    };
    for (const SheetCase& c : cases) {
        SCOPED_TRACE(c.name);
        host.lines.clear();
        sdchost::MemoryStorage caseStorage;
        sdchost::RecordingHost caseHost;
        // Declared after its storage and host, the session is destroyed before them, so both are
        // still there when it goes.
        sdchost::FilterSession caseSession(sdchost::LinkedEntryPoints(), caseHost);
        Document d;
        c.describe(d);
        const sdctest::BuiltDocument doc = sdctest::Build(d);
        for (const auto& [name, bytes] : doc.streams.byName()) caseStorage.SetStream(name, bytes);
        ASSERT_EQ(caseSession.Open(caseStorage), 0);
        ASSERT_EQ(caseSession.Section(), 0);
        // Drops what the open and the section start sent, so that the comparison covers the cells
        // alone.
        caseHost.lines.clear();
        // With a single sheet the section ends with the document's end and not with a sheet end.
        EXPECT_EQ(caseSession.ReadSection(), SDC_BREAK_DOCUMENT_END);
        EXPECT_EQ(caseHost.lines, Concat({c.cells, {"OutBreak(2,0)"}})) << JoinedLines(caseHost.lines);
        EXPECT_EQ(caseHost.wrongUserWords, 0u);
    }
}

// Two sheets: three numbers in the first, one in the second.
Document TwoSheets() {
    // The numbers run on from 1 to 4 across both sheets, so the expected lines show which sheet a
    // cell came from.
    Document d;
    d.sheet("A").column(0).number(0, 1).number(1, 2).number(2, 3);
    d.sheet("B").column(0).number(0, 4);
    return d;
}

TEST_F(CellReader, SheetEndsWithSheetEndBreakWhenAnotherSheetFollows) {
    ASSERT_EQ(open(TwoSheets()), 0);
    EXPECT_EQ(NextSheetCells(), Concat({N(1), N(2), N(3), {"OutBreak(3,0)"}}));
    EXPECT_EQ(NextSheetCells(), Concat({N(4), {"OutBreak(2,0)"}}));
}

TEST_F(CellReader, ColumnOfOnlyEmptyCellsIsOneRunAtTheSheetEnd) {
    Document d;
    // Empty cells in rows 0 and 2 give one run of 1, the same as rows 0 and 3 in the table above.
    // In a column without content the count therefore follows neither the rows nor the number of
    // cells.
    d.sheet("A").column(0).empty(0).empty(2);
    d.sheet("B").column(0).number(0, 4);
    d.calc->sheets[0].after.push_back(sdctest::SheetStartRecord());
    ASSERT_EQ(open(d), 0);
    EXPECT_EQ(NextSheetCells(), Concat({B(1), {"OutBreak(3,0)"}}));
}

TEST_F(CellReader, SheetStartRecordAfterTheSettingsEndsTheSheet) {
    Document d = TwoSheets();
    d.calc->sheets[0].after.push_back(sdctest::SheetStartRecord());
    ASSERT_EQ(open(d), 0);
    // These are the lines expected without the added record too: it ends the sheet but must not
    // bring a second OutBreak(3,0).
    EXPECT_EQ(NextSheetCells(), Concat({N(1), N(2), N(3), {"OutBreak(3,0)"}}));
}

TEST_F(CellReader, SettingsFollowedByAnotherRecordDoNotEndTheSheet) {
    // Both sheets fall into one section; the second one's records are read on.
    Document d = TwoSheets();
    d.calc->sheets[0].after.push_back(sdctest::Record(0x1234, {1, 2, 3}));
    ASSERT_EQ(open(d), 0);
    // No OutBreak(3,0) stands between 3 and 4, since the sheet end is recognised by what follows
    // the settings.
    EXPECT_EQ(NextSheetCells(), Concat({N(1), N(2), N(3), N(4), {"OutBreak(2,0)"}}));
}

// Answers breaks as the table says, by kind and number of the break of that kind.
struct Answers {
    uint16_t cellEnd = 0;  // answer to the cell end with this number (1-based)
    // The count is raised before it is compared, so 0 matches no cell end and every one is
    // answered 0.
    uint64_t stopOnCellEnd = 0;
    uint16_t sheetEnd = 0;
};

class Chunks : public SessionFixture {
protected:
    void Answer(const Answers& a) {
        // The answers are captured by value because the host keeps the function after Answer
        // returns. The counter lives inside the function: it runs on across chunks and starts
        // again only with the next call of Answer.
        host.answerBreak = [a, cellEnds = uint64_t{0}](uint16_t kind, uint64_t) mutable -> uint16_t {
            if (kind == SDC_BREAK_CELL_END) return ++cellEnds == a.stopOnCellEnd ? a.cellEnd : uint16_t{0};
            if (kind == SDC_BREAK_SHEET_END) return a.sheetEnd;
            return 0;
        };
    }
    // Returns the lines of exactly one Read, which makes the place where a chunk ends visible.
    Lines Chunk() {
        host.lines.clear();
        EXPECT_EQ(session.Read(), 0);
        return host.lines;
    }
};

TEST_F(Chunks, OnlyTheLastCellOfARecordDecides) {
    ASSERT_EQ(open(TwoSheets()), 0);
    ASSERT_EQ(session.Section(), 0);
    // The first cell end is answered 1, the second and third 0. The three cells share one column
    // data record, so the last answer stands and the chunk runs on to the sheet end.
    Answer({1, 1, 1});
    EXPECT_EQ(Chunk(), Concat({N(1), N(2), N(3), {"OutBreak(3,0)"}}));
}

TEST_F(Chunks, StopOnTheLastCellEndsTheChunkAfterTheColumnData) {
    ASSERT_EQ(open(TwoSheets()), 0);
    ASSERT_EQ(session.Section(), 0);
    // Now the third and last cell end is answered 1. The chunk stops behind the column data, and
    // the sheet end is left for the next chunk, which sends nothing else.
    Answer({1, 3, 1});
    EXPECT_EQ(Chunk(), Concat({N(1), N(2), N(3)}));
    EXPECT_EQ(Chunk(), Lines{"OutBreak(3,0)"});
}

TEST_F(Chunks, StopOnTheSheetEndBreakEndsTheChunkThere) {
    ASSERT_EQ(open(TwoSheets()), 0);
    ASSERT_EQ(session.Section(), 0);
    Answer({0, 0, 1});
    EXPECT_EQ(Chunk(), Concat({N(1), N(2), N(3), {"OutBreak(3,0)"}}));
    // A host that reads on meets the next sheet's records, with the counts
    // of the ended sheet cleared.
    EXPECT_EQ(Chunk(), Concat({N(4), {"OutBreak(2,0)"}}));
}

TEST_F(Chunks, WithSheetEndAnswered0TheChunkGoesOnIntoTheNextSheet) {
    ASSERT_EQ(open(TwoSheets()), 0);
    ASSERT_EQ(session.Section(), 0);
    // With no answer of 1 a single Read carries both sheets, and no section call comes between
    // them.
    Answer({0, 0, 0});
    EXPECT_EQ(Chunk(), Concat({N(1), N(2), N(3), {"OutBreak(3,0)"}, N(4), {"OutBreak(2,0)"}}));
}

TEST_F(Chunks, EveryChunkEndsOnATopLevelRecordBoundary) {
    Document d = TwoSheets();
    // This record and the one with an empty body below add boundaries before and after the column
    // data, where a chunk may also end.
    d.calc->sheets[0].leading.push_back(sdctest::Record(0x1111, {9, 9}));
    d.calc->sheets[1].middle.push_back(sdctest::Record(0x2222, {}));
    d.sheet("C").column(1).text(0, "x").text(4, "y");
    ASSERT_EQ(open(d), 0);
    // The set holds each position where a top-level record of the built document starts or ends,
    // taken from the builder's layout. Parts that a sheet may lack are added only when present.
    std::set<uint32_t> boundaries{built.calc.documentRecord, built.calc.regionEnd, built.calc.end};
    for (const sdctest::SheetLayout& sheet : built.calc.sheets) {
        boundaries.insert({sheet.sheetRecord, sheet.bodyEnd, sheet.end});
        if (sheet.settingsRecord) boundaries.insert(*sheet.settingsRecord);
        if (sheet.columnData)
            boundaries.insert({sheet.columnData->record, sheet.columnData->sizeRecord, sheet.columnData->end});
        boundaries.insert(sheet.leading.begin(), sheet.leading.end());
        boundaries.insert(sheet.middle.begin(), sheet.middle.end());
    }
    for (uint64_t every = 1; every <= 4; ++every) {
        std::vector<NotedState> notes;
        // States are noted before each chunk, so a note stands where the section call or the chunk
        // before it ended.
        ReadToEnd(true, every, &notes);
        for (const NotedState& note : notes) {
            uint32_t position = 0;
            // The first four bytes of the state are the stream position, lowest byte first: 0x34,
            // 0x12, 0, 0 gives 0x1234.
            for (int i = 0; i < 4; ++i) position |= static_cast<uint32_t>(note.data[static_cast<size_t>(i)]) << (8 * i);
            EXPECT_TRUE(boundaries.count(position)) << "chunk ended at " << position << " (every " << every << ")";
        }
        // Back to the start for the next plan.
        session.Close();
        ASSERT_EQ(session.Open(storage), 0);
    }
}

TEST_F(CellReader, DataEndingBeforeTheRegionEndSendsTheDocumentEndOnEveryCall) {
    Document d = TwoSheets();
    d.calc->length = 100000;  // the region reaches far past the data
    ASSERT_EQ(open(d), 0);
    ASSERT_EQ(session.Section(), 0);
    ASSERT_EQ(readSheet(), SDC_BREAK_SHEET_END);
    ASSERT_EQ(session.Section(), 0);
    host.lines.clear();
    EXPECT_EQ(readSheet(), SDC_BREAK_DOCUMENT_END);
    EXPECT_EQ(host.lines, Concat({N(4), {"OutBreak(2,0)"}}));
    // The region's end is never reached, so every further call meets the end of the data again and
    // sends one break, however often the host asks.
    for (int call = 0; call < 3; ++call) {
        host.lines.clear();
        EXPECT_EQ(session.Read(), 0);
        EXPECT_EQ(host.lines, Lines{"OutBreak(2,0)"});
    }
}

TEST_F(CellReader, DataEndingExactlyAtTheRegionEndSendsTheDocumentEndTwice) {
    // The header read at the end of the data stands one byte past it, which
    // has also reached the region's end.
    Document d = TwoSheets();
    ASSERT_EQ(open(d), 0);
    // The case depends on this equality; with a region reaching past the data, a further call
    // sends one break and not two, as in the test above.
    ASSERT_EQ(built.calc.regionEnd, built.calc.end);
    ASSERT_EQ(session.Section(), 0);
    ASSERT_EQ(readSheet(), SDC_BREAK_SHEET_END);
    ASSERT_EQ(session.Section(), 0);
    ASSERT_EQ(readSheet(), SDC_BREAK_DOCUMENT_END);
    host.lines.clear();
    EXPECT_EQ(session.Read(), 0);
    EXPECT_EQ(host.lines, (Lines{"OutBreak(2,0)", "OutBreak(2,0)"}));
}

}  // namespace
}  // namespace cells_test
