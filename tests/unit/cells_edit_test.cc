// Edit cells on their own: paragraph texts, the walk of a cell's own item
// pool, and the items taken in turn from the document's item pool.
#include "cells/cells.h"
#include "cells_emitter_fixture.h"
#include "services/host_services.h"

#include <optional>

namespace cells_test {
namespace {

using sdchost::TextCellLines;
using Lines = std::vector<std::string>;

constexpr uint16_t kTextItem = 4022;

struct Paragraph {
    std::string text;
    uint16_t itemId = 0;
    uint16_t a = 0;  // a + 6 bytes follow it
};

// The edit cell's nested record at offset 0, then bytes of the next cell.
struct EditBytes {
    std::vector<uint8_t> bytes;
    uint32_t cellEnd;
};

EditBytes ParagraphEdit(const std::vector<Paragraph>& paragraphs, std::optional<uint16_t> count = {}) {
    Writer w;
    w.u16(0x1234).u32(0).zeros(2).u8(0).zeros(2);
    w.u16(count.value_or(static_cast<uint16_t>(paragraphs.size())));
    for (const Paragraph& p : paragraphs) {
        w.text(p.text).u16(p.a).zeros(p.a + 6u).u16(p.itemId).zeros(6);
    }
    w.raw("body end");
    const uint32_t cellEnd = w.position();
    w.patchU32(2, cellEnd - 6);
    w.raw("next cell");
    return {w.bytes, cellEnd};
}

// How the last array's m goes on: to the end of the data, or back to an array.
struct Chain {
    std::optional<size_t> backTo;
};

// Item arrays written one after the other, each pointing at the next through
// m + 4n; the last one points as the chain says.
struct ArrayChain {
    struct Array {
        uint16_t id;
        std::vector<std::string> texts;
    };
    std::vector<Array> arrays;
    Chain chain;
};

// Writes the arrays at the writer's position; answers the first one's position.
uint32_t WriteArrays(Writer& w, const ArrayChain& chain) {
    std::vector<uint32_t> starts;
    std::vector<uint32_t> mFields;
    for (const ArrayChain::Array& array : chain.arrays) {
        starts.push_back(w.position());
        // n = 3, so the next array stands at m + 12.
        w.zeros(2).u16(array.id).zeros(12).u16(3);
        mFields.push_back(w.position());
        w.u32(0);
        for (const std::string& text : array.texts) {
            w.zeros(13).u16(2).raw("aa").text(text).zeros(4).u16(1).zeros(7);
        }
    }
    for (size_t i = 0; i < chain.arrays.size(); ++i) {
        uint32_t next = w.position() + 100;  // past the end of the data
        if (i + 1 < chain.arrays.size()) next = starts[i + 1];
        if (i + 1 == chain.arrays.size() && chain.chain.backTo) next = starts[*chain.chain.backTo];
        w.patchU32(mFields[i], next - 12);
    }
    return starts.empty() ? w.position() : starts.front();
}

// An edit cell with an item pool of its own holding these arrays.
EditBytes OwnPoolEdit(const ArrayChain& chain) {
    Writer w;
    w.u16(0x1234).u32(0).zeros(2).u8(1);
    // 20 bytes, a = 3 and a + 8 bytes, n = 2, m: the first array at m + 8 + 14.
    w.zeros(20).u16(3).zeros(11).u16(2);
    const uint32_t mField = w.position();
    w.u32(0);
    w.raw("pool body");
    const uint32_t first = WriteArrays(w, chain);
    w.patchU32(mField, first - 8 - 14);
    const uint32_t cellEnd = w.position();
    w.patchU32(2, cellEnd - 6);
    w.raw("next cell");
    return {w.bytes, cellEnd};
}

class EditCells : public EmitterFixture {
protected:
    EditCells() {
        host.answerBreak = [](uint16_t kind, uint64_t) -> uint16_t { return kind == SDC_BREAK_CELL_END ? 9 : 0; };
    }

    // The document's item pool; stylePosition names its first array.
    StreamReader* StylePool(const ArrayChain& chain) {
        Writer w;
        w.raw("styles");
        proc.state.stylePosition = WriteArrays(w, chain);
        return ReaderOver("styles", w.bytes, 1);
    }

    sdc::CellAnswer Emit(const EditBytes& edit, StreamReader* styleReader) {
        StreamReader* doc = ReaderOver("doc" + std::to_string(readers.size()), edit.bytes);
        const sdc::CellAnswer answer = sdc::EmitEditCell(doc, styleReader, &proc);
        EXPECT_EQ(sdc::ReaderTell(doc), edit.cellEnd);
        return answer;
    }
};

using sdchost::Concat;

const ArrayChain kTextItems{{{kTextItem, {"one", "two", "three"}}}, {}};

TEST_F(EditCells, OneParagraphIsOneTextCellAndLeavesThePoolAlone) {
    StreamReader* styles = StylePool(kTextItems);
    const sdc::CellAnswer answer = Emit(ParagraphEdit({{"Hi", 0}}), styles);
    EXPECT_EQ(host.lines, TextCellLines("Hi"));
    EXPECT_TRUE(answer.sent);
    EXPECT_EQ(answer.answer, 9);
    EXPECT_EQ(proc.state.save.cellRow, 1);
    EXPECT_EQ(sdc::ReaderTell(styles), 1u);
    EXPECT_EQ(proc.state.save.lastStyle, 0);
}

TEST_F(EditCells, NoParagraphSendsNothing) {
    const sdc::CellAnswer answer = Emit(ParagraphEdit({}), StylePool(kTextItems));
    EXPECT_TRUE(host.lines.empty());
    EXPECT_FALSE(answer.sent);
    EXPECT_EQ(proc.state.save.cellRow, 0);
}

TEST_F(EditCells, SeveralTextsAreOneCellWithLineBreaksBetweenThem) {
    // The lone 255 sends nothing and adds no line break; the empty paragraph
    // is an empty line.
    const sdc::CellAnswer answer =
        Emit(ParagraphEdit({{"ab"}, {""}, {"\xff"}, {"c", kTextItem, 4}}), StylePool(kTextItems));
    EXPECT_EQ(host.lines, (Lines{"OutTextCell(0,0,0)", "OutChar(97)", "OutChar(98)", "OutBreak(1,0)", "OutBreak(1,0)",
                                 "OutChar(99)", "OutBreak(1,0)", "OutChar(111)", "OutChar(110)", "OutChar(101)",
                                 "OutSpecial(13)", "OutBreak(4,0)"}))
        << Joined(host.lines);
    EXPECT_EQ(answer.answer, 9);
    EXPECT_EQ(proc.state.save.cellRow, 1);
}

TEST_F(EditCells, ParagraphsThatSendNothingStillCountAsTheCellsText) {
    const sdc::CellAnswer answer = Emit(ParagraphEdit({{"\xff"}}), nullptr);
    EXPECT_TRUE(host.lines.empty());
    // As a text cell of the lone 255: read, nothing sent, answer 0.
    EXPECT_TRUE(answer.sent);
    EXPECT_EQ(answer.answer, 0);
    EXPECT_EQ(proc.state.save.cellRow, 0);
}

TEST_F(EditCells, ConsecutiveLookupsReadConsecutiveItemsWithoutSearchingAgain) {
    StreamReader* styles = StylePool(kTextItems);
    (void)Emit(ParagraphEdit({{"P", kTextItem}}), styles);
    EXPECT_EQ(proc.state.save.lastStyle, kTextItem);
    // A second search would find nothing here.
    proc.state.stylePosition = 0x7FFF0000;
    (void)Emit(ParagraphEdit({{"Q", kTextItem}}), styles);
    (void)Emit(OwnPoolEdit({{{kTextItem, {}}}, {}}), styles);
    EXPECT_EQ(host.lines, Concat({{"OutTextCell(0,0,0)", "OutChar(80)", "OutBreak(1,0)"},
                                  sdchost::CharLines("one"),
                                  {"OutSpecial(13)", "OutBreak(4,0)"},
                                  {"OutTextCell(0,0,0)", "OutChar(81)", "OutBreak(1,0)"},
                                  sdchost::CharLines("two"),
                                  {"OutSpecial(13)", "OutBreak(4,0)"},
                                  TextCellLines("three")}))
        << Joined(host.lines);
    EXPECT_EQ(proc.state.save.cellRow, 3);
}

struct OwnPoolCase {
    const char* name;
    ArrayChain own;
    bool findsTextItem;
};

TEST_F(EditCells, OwnPoolWalkStepsOverArraysUpToTheTextItem) {
    const OwnPoolCase cases[] = {
        {"text item first", {{{kTextItem, {}}}, {}}, true},
        {"stepping over 3994 and 4000", {{{3994, {"x"}}, {4000, {}}, {kTextItem, {}}}, {}}, true},
        {"below the stepped identifiers", {{{3993, {}}, {kTextItem, {}}}, {}}, false},
        {"above the text item", {{{4023, {}}, {kTextItem, {}}}, {}}, false},
        {"zero", {{{0, {}}, {kTextItem, {}}}, {}}, false},
        {"chain runs off the data", {{{3994, {}}, {4021, {}}}, {}}, false},
        {"chain comes back to its first array", {{{3994, {}}, {4010, {}}, {4011, {}}}, {0}}, false},
        {"chain comes back to a later array", {{{3994, {}}, {4010, {}}, {4011, {}}, {4012, {}}}, {1}}, false},
        {"array pointing at itself", {{{4000, {}}}, {0}}, false},
    };
    for (const OwnPoolCase& c : cases) {
        host.lines.clear();
        proc.state.save = {};
        StreamReader* styles = StylePool(kTextItems);
        const sdc::CellAnswer answer = Emit(OwnPoolEdit(c.own), styles);
        EXPECT_EQ(answer.sent, c.findsTextItem) << c.name;
        EXPECT_EQ(host.lines, c.findsTextItem ? TextCellLines("one") : Lines{}) << c.name << "\n" << Joined(host.lines);
        EXPECT_EQ(proc.state.save.cellRow, c.findsTextItem ? 1 : 0) << c.name;
        EXPECT_EQ(proc.state.save.lastStyle, c.findsTextItem ? kTextItem : 0) << c.name;
    }
}

struct PoolSearchCase {
    const char* name;
    ArrayChain pool;
    Lines expected;
    uint16_t lastStyle;
};

TEST_F(EditCells, DocumentPoolSearchFindsTheArrayOrEndsAndClearsLastStyle) {
    const PoolSearchCase cases[] = {
        {"text items second",
         {{{4010, {"a", "b"}}, {3000, {}}, {kTextItem, {"found"}}}, {}},
         TextCellLines("found"),
         kTextItem},
        {"no text items, chain runs off the data", {{{4010, {"a"}}, {4011, {}}}, {}}, {}, 0},
        {"no text items, chain loops", {{{4010, {"a"}}, {4011, {}}, {4012, {}}}, {1}}, {}, 0},
        {"no arrays at all", {{}, {}}, {}, 0},
    };
    for (const PoolSearchCase& c : cases) {
        host.lines.clear();
        proc.state.save = {};
        proc.state.save.lastStyle = 4010 + 100;  // some other array was being read
        StreamReader* styles = StylePool(c.pool);
        (void)Emit(OwnPoolEdit({{{kTextItem, {}}}, {}}), styles);
        EXPECT_EQ(host.lines, c.expected) << c.name << "\n" << Joined(host.lines);
        EXPECT_EQ(proc.state.save.lastStyle, c.lastStyle) << c.name;
    }
}

TEST_F(EditCells, ALookupOfAnotherIdentifierReadsItsItemAndTheTextItemIsSearchedAnew) {
    StreamReader* styles = StylePool({{{4010, {"a", "b"}}, {kTextItem, {"one", "two"}}}, {}});
    (void)Emit(ParagraphEdit({{"P", 4010}}), styles);
    EXPECT_EQ(proc.state.save.lastStyle, 4010);
    (void)Emit(ParagraphEdit({{"Q", kTextItem}}), styles);
    EXPECT_EQ(proc.state.save.lastStyle, kTextItem);
    EXPECT_EQ(host.lines, Concat({TextCellLines("P"),
                                  {"OutTextCell(0,0,0)", "OutChar(81)", "OutBreak(1,0)"},
                                  sdchost::CharLines("one"),
                                  {"OutSpecial(13)", "OutBreak(4,0)"}}))
        << Joined(host.lines);
}

TEST_F(EditCells, WithoutTheDocumentPoolOnlyParagraphsAreSent) {
    proc.state.save.lastStyle = 77;
    (void)Emit(ParagraphEdit({{"P", kTextItem}}), nullptr);
    const sdc::CellAnswer own = Emit(OwnPoolEdit({{{kTextItem, {}}}, {}}), nullptr);
    EXPECT_EQ(host.lines, TextCellLines("P"));
    EXPECT_FALSE(own.sent);
    EXPECT_EQ(proc.state.save.lastStyle, 77);
}

TEST_F(EditCells, ParagraphsStopAtTheEndOfTheData) {
    // The count promises more paragraphs than the data holds: the paragraph
    // that is there goes out, the missing ones send nothing, not even line breaks.
    EditBytes edit = ParagraphEdit({{"ab", kTextItem}}, 0xFFFF);
    edit.bytes.resize(edit.cellEnd - 8);  // cut the record's last bytes
    StreamReader* doc = ReaderOver("cut", edit.bytes);
    const sdc::CellAnswer answer = sdc::EmitEditCell(doc, StylePool(kTextItems), &proc);
    Lines expected{"OutTextCell(0,0,0)", "OutChar(97)", "OutChar(98)", "OutBreak(1,0)"};
    sdchost::Append(expected, sdchost::CharLines("one"));
    sdchost::Append(expected, {"OutSpecial(13)", "OutBreak(4,0)"});
    EXPECT_EQ(host.lines, expected) << Joined(host.lines);
    EXPECT_TRUE(answer.sent);

    host.lines.clear();
    StreamReader* empty = ReaderOver("count only", Writer().u16(1).u32(40).zeros(3).bytes);
    EXPECT_FALSE(sdc::EmitEditCell(empty, nullptr, &proc).sent);
    EXPECT_TRUE(host.lines.empty());
}

TEST_F(EditCells, AnItemIdentifierCutOffByTheEndOfTheDataNamesNoItem) {
    EditBytes edit = ParagraphEdit({{"ab", kTextItem}});
    // Keep the text and a and its bytes, cut inside the identifier.
    edit.bytes.resize(6 + 2 + 1 + 2 + 2 + 4 + 2 + 6 + 1);
    StreamReader* doc = ReaderOver("cut", edit.bytes);
    (void)sdc::EmitEditCell(doc, StylePool(kTextItems), &proc);
    EXPECT_EQ(host.lines, TextCellLines("ab"));
    EXPECT_EQ(proc.state.save.lastStyle, 0);
}

TEST_F(EditCells, AFailedHostSeekEndsTheSearchWithLastStyleUnchanged) {
    // The first array ends where the 2-kilobyte buffer does, so passing over
    // its next 12 bytes goes through the host, whose seek fails. Had it
    // worked, the next array would be the text items.
    SdcHostSetBufferKilobytes(2);
    Writer w;
    w.zeros(2048 - 4);
    proc.state.stylePosition = w.position();
    w.zeros(2).u16(4010).zeros(12).u16(0).u32(2100);
    w.zeros(2100 - w.position());
    w.zeros(2).u16(kTextItem).zeros(12).u16(0).u32(9000);
    w.zeros(13).u16(0).text("found").zeros(4).u16(0).zeros(6);
    StreamReader* styles = ReaderOver("styles", w.bytes);
    (void)sdc::ReaderGetByte(styles);  // the buffer now holds the first 2048 bytes
    const EditBytes edit = OwnPoolEdit({{{kTextItem, {}}}, {}});
    StreamReader* doc = ReaderOver("doc", edit.bytes);
    (void)sdc::ReaderGetByte(doc);
    (void)sdc::ReaderSeek(doc, 0);
    proc.state.save.lastStyle = 4099;
    storage.behaviour.failSeeks = true;

    (void)sdc::EmitEditCell(doc, styles, &proc);
    EXPECT_EQ(proc.state.save.lastStyle, 4099);
    EXPECT_EQ(sdc::ReaderTell(doc), edit.cellEnd);
    for (const std::string& line : host.lines) EXPECT_NE(line, "OutChar(102)") << "the search went on";
    SdcHostClearGlobalOption(SDC_OPTION_BUFFER_KB);
}

}  // namespace
}  // namespace cells_test
