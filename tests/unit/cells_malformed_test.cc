// Damaged documents: data cut short anywhere, lengths that lead back, item
// pools that loop. Every call returns and the document still ends.
#include "cells_session_fixture.h"

namespace cells_test {
namespace {

using sdchost::NumberCellLines;
using sdchost::TextCellLines;
using sdctest::Document;

constexpr uint16_t kTextItem = sdctest::TextItemId;

// Cells of every kind, with edit cells that read the document's item pool.
Document EveryKind() {
    Document d;
    // There is one string for each kTextItem used below: rows 5 and 6 of sheet A and row 0 of
    // sheet B. Edit cells take the strings in turn, so with fewer of them the last edit cell would
    // have nothing to take.
    d.styles = sdctest::TextItemStyles({"one", "two", "three"});
    sdctest::Sheet& a = d.sheet("A");
    a.column(0)
        .number(0, 1.5)
        .text(1, "text")
        .formula(2, sdctest::NumberFormula(2, sdctest::DateResultFormat))
        .formula(3, sdctest::TextFormula("ft"))
        .empty(4)
        .edit(5, sdctest::ParagraphEdit({"p1", "p2"}, kTextItem))
        .edit(6, sdctest::OwnPoolEdit({3994, kTextItem}));
    a.column(2).text(0, "a\tb\nc", sdctest::SecondTextCellKind).number(3, 4);
    d.sheet("B").column(1).edit(0, sdctest::OwnPoolEdit({kTextItem})).number(1, 5);
    return d;
}

class Malformed : public SessionFixture {
protected:
    // Opens the document with one stream cut short; answers the open's status.
    int16_t openCut(const Document& document, const std::string& stream, size_t cut) {
        // This replaces the layout a test got from its own earlier Build, so tests copy the offset
        // they need out of built before they call openCut.
        built = sdctest::Build(document);
        // Each entry is bound by value, so it can be shortened before it is stored. The cut must
        // not pass the stream's size, or resize would lengthen it with zero bytes.
        for (auto [name, bytes] : built.streams.byName()) {
            if (name == stream) bytes.resize(cut);
            storage.SetStream(name, bytes);
        }
        return session.Open(storage);
    }

    // The first sheet's cells as a host reads them to the document's end.
    Lines CellsToTheEnd() {
        EXPECT_EQ(session.Section(), 0);
        host.lines.clear();
        // Section was called above, so reading begins with a chunk. ReadToEnd leaves its loop only
        // when a section call sends the document's end, which is why the full lists expected below
        // close with OutBreak(2,0) twice: once from the last chunk and once from that section
        // call.
        ReadToEnd(false, 0);
        return host.lines;
    }
};

TEST_F(Malformed, DocumentCutAtEveryByteStillEnds) {
    const size_t size = sdctest::Build(EveryKind()).streams.starCalcDocument->size();
    size_t opened = 0;
    // Cuts run from an empty stream to one byte short of the whole. Storage, host and session are
    // new for each cut, so no state carries over.
    for (size_t cut = 0; cut < size; ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        sdchost::MemoryStorage cutStorage;
        sdchost::RecordingHost cutHost;
        for (auto [name, bytes] : sdctest::Build(EveryKind()).streams.byName()) {
            if (name == sdctest::StarCalcDocumentStream) bytes.resize(cut);
            cutStorage.SetStream(name, bytes);
        }
        sdchost::FilterSession cutSession(sdchost::LinkedEntryPoints(), cutHost);
        // Refusing a cut document is an accepted outcome; only the ones that open must read to
        // their end.
        if (cutSession.Open(cutStorage) != 0) continue;
        ++opened;
        sdchost::ReadingPlan plan;
        // Cuts 0, 1, 2 and 3 give 1, 2, 3 and 1 again, so neighbouring cuts are read with
        // different chunk ends.
        plan.stopEvery = 1 + cut % 3;
        plan.maxChunksPerSection = 1000;
        ASSERT_EQ(cutSession.ReadAll(plan), 0);
        ASSERT_FALSE(cutHost.lines.empty());
        EXPECT_EQ(cutHost.lines.back(), "OutBreak(2,0)");
        EXPECT_EQ(cutHost.wrongUserWords, 0u);
    }
    // Without this the loop would also pass if every cut were refused at the open.
    EXPECT_GT(opened, size / 2);
}

TEST_F(Malformed, StylesCutAtEveryByteStillEnd) {
    const size_t size = sdctest::Build(EveryKind()).streams.styleSheets->size();
    for (size_t cut = 0; cut < size; ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        sdchost::MemoryStorage cutStorage;
        sdchost::RecordingHost cutHost;
        for (auto [name, bytes] : sdctest::Build(EveryKind()).streams.byName()) {
            if (name == sdctest::StyleSheetsStream) bytes.resize(cut);
            cutStorage.SetStream(name, bytes);
        }
        sdchost::FilterSession cutSession(sdchost::LinkedEntryPoints(), cutHost);
        // Unlike a cut in the document stream, a cut in the styles must not make the open fail,
        // even with no byte left.
        ASSERT_EQ(cutSession.Open(cutStorage), 0);
        sdchost::ReadingPlan plan;
        plan.maxChunksPerSection = 1000;
        ASSERT_EQ(cutSession.ReadAll(plan), 0);
        EXPECT_EQ(cutHost.lines.back(), "OutBreak(2,0)");
    }
}

TEST_F(Malformed, TextCutShortSendsTheBytesThatAreThereAsACompleteCell) {
    Document d;
    d.sheet("A").column(0).number(0, 1).text(1, "abcdef");
    built = sdctest::Build(d);
    const uint32_t textCell = built.calc.sheets[0].columnData->columns[0].cells[1];
    // The first 6 bytes kept are the cell's bytes ahead of its characters, the last 3 are "abc"
    // out of "abcdef".
    ASSERT_EQ(openCut(d, sdctest::StarCalcDocumentStream, textCell + 4 + 2 + 3), 0);
    EXPECT_EQ(CellsToTheEnd(), Concat({NumberCellLines(1), TextCellLines("abc"), {"OutBreak(2,0)", "OutBreak(2,0)"}}));
}

TEST_F(Malformed, ColumnEntryCutShortEndsTheColumnData) {
    Document d;
    d.sheet("A").column(0).number(0, 1);
    d.calc->sheets[0].column(2).number(0, 2);
    built = sdctest::Build(d);
    const uint32_t entry = built.calc.sheets[0].columnData->columns[1].entry;
    // Three bytes keep the entry's index but not all that follows it, so the number 2 is never
    // sent. The sheet is one row high: column 0 has 1 - 1 = 0 rows left, still sent as Blank(0),
    // and the skipped column 1 gives Blank(1).
    ASSERT_EQ(openCut(d, sdctest::StarCalcDocumentStream, entry + 3), 0);
    // Column 2's index still finishes columns 0 and 1.
    EXPECT_EQ(CellsToTheEnd(), Concat({NumberCellLines(1), {Blank(0), Blank(1), "OutBreak(2,0)", "OutBreak(2,0)"}}));
}

TEST_F(Malformed, FormulaSizeRecordCutShortStillEndsTheDocument) {
    Document d;
    d.sheet("A").column(0).formula(0, sdctest::NumberFormula(1)).number(1, 2);
    built = sdctest::Build(d);
    const uint32_t sizes = built.calc.sheets[0].columnData->columns[0].formulaSizeRecord;
    ASSERT_EQ(openCut(d, sdctest::StarCalcDocumentStream, sizes + 6 + 2), 0);
    const Lines cells = CellsToTheEnd();
    // Four lines for the first number and one closing break make at least five. What comes between
    // them is left open.
    ASSERT_GE(cells.size(), 5u);
    EXPECT_EQ(Lines(cells.begin(), cells.begin() + 4), NumberCellLines(1));
    EXPECT_EQ(cells.back(), "OutBreak(2,0)");
}

TEST_F(Malformed, EditCellCutShortSendsItsTextsAsFarAsTheyGo) {
    Document d;
    d.sheet("A").column(0).edit(0, sdctest::ParagraphEdit({"ab", "cd"}, kTextItem));
    built = sdctest::Build(d);
    const uint32_t record = built.calc.sheets[0].columnData->columns[0].editCells[0].record;
    // Header, 2 bytes, flag, 2 bytes, count; the first paragraph (text 4, a 2,
    // 6 bytes, identifier 2, 6 bytes); the second one's length and "c".
    ASSERT_EQ(openCut(d, sdctest::StarCalcDocumentStream, record + 6 + 7 + 20 + 3), 0);
    EXPECT_EQ(CellsToTheEnd(),
              (Lines{"OutTextCell(0,0,0)", "OutChar(97)", "OutChar(98)", "OutBreak(1,0)", "OutChar(99)",
                     "OutSpecial(13)", "OutBreak(4,0)", "OutBreak(2,0)", "OutBreak(2,0)"}));
}

// A record header takes 6 bytes and 0xFFFFFFFA is 2^32 - 6, so in 32-bit arithmetic start + 6 +
// 0xFFFFFFFA is start again, and a reader that trusted the length would never get past this
// record.
TEST_F(Malformed, RecordLengthLeadingBackEndsTheDocument) {
    Document d;
    d.sheet("A").column(0).number(0, 1);
    // Passing over this body would land on its own header again.
    d.calc->sheets[0].middle.push_back(sdctest::RawRecord{.id = 0x1111, .body = {}, .length = 0xFFFFFFFA});
    ASSERT_EQ(open(d), 0);
    EXPECT_EQ(CellsToTheEnd(), Concat({NumberCellLines(1), {"OutBreak(2,0)", "OutBreak(2,0)"}}));
}

TEST_F(Malformed, ItemPoolsThatLoopEnd) {
    Document d;
    sdctest::StyleSheets styles;
    styles.pool.arrays = {sdctest::ItemArray{.id = 4010}, sdctest::ItemArray{.id = 4011},
                          sdctest::ItemArray{.id = 4012, .next = 1}};
    d.styles = styles;
    sdctest::EditCell ownLoop = sdctest::OwnPoolEdit({3994, 4000});
    // The second array leads back to the first, so the cell's own pool loops as well as the one in
    // the styles.
    ownLoop.pool.arrays[1].next = 0;
    // Neither edit cell finds a text. Row 0 is left as a gap that the cell in row 1 ends, and row
    // 1 as one that the number ends, hence two runs of 1 and not a single Blank(2).
    d.sheet("A").column(0).edit(0, sdctest::OwnPoolEdit({kTextItem})).edit(1, ownLoop).number(2, 1);
    ASSERT_EQ(open(d), 0);
    // Edit cells that send nothing still end the gap before them.
    EXPECT_EQ(CellsToTheEnd(), Concat({{Blank(1), Blank(1)}, NumberCellLines(1), {"OutBreak(2,0)", "OutBreak(2,0)"}}));
    EXPECT_EQ(session.proc()->state.save.lastStyle, 0);
}

}  // namespace
}  // namespace cells_test
