// Number, text and formula cells as the host receives them, one cell at a time.
#include "cells/cells.h"
#include "cells_emitter_fixture.h"

#include <cstring>

namespace cells_test {
namespace {

using sdchost::NumberCellLines;
using sdchost::TextCellLines;
using Lines = std::vector<std::string>;

// Cell ends answer 7 and line breaks 3, so a test sees which answer came back.
constexpr uint16_t kCellEndAnswer = 7;
constexpr uint16_t kLineBreakAnswer = 3;

class CellValues : public EmitterFixture {
protected:
    // Replaces the host's answer to breaks for every test in this fixture. A cell that handed back
    // its last line break's answer instead of the cell end's would show 3 where the tests expect
    // 7.
    CellValues() {
        host.answerBreak = [](uint16_t kind, uint64_t) -> uint16_t {
            return kind == SDC_BREAK_CELL_END ? kCellEndAnswer : kLineBreakAnswer;
        };
    }
};

// Copies the value's bytes as they lie in memory, so it matches the stored little-endian form on a
// little-endian machine: 1.5 becomes six zero bytes, then F8 and 3F.
std::vector<uint8_t> StoredDouble(double value) {
    std::vector<uint8_t> bytes(8);
    std::memcpy(bytes.data(), &value, 8);
    return bytes;
}

TEST_F(CellValues, NumberGoesOutAsItsStoredBytesWithEachDisplayFormat) {
    const std::vector<uint8_t> stored = StoredDouble(1.5);
    // The bound is inclusive, so the last display format is covered too. The same eight bytes go
    // out under each format, because the format changes how the number is shown and not its value.
    for (uint8_t format = 0; format <= SDC_FORMAT_DATE_TIME; ++format) {
        // The host belongs to the fixture and keeps adding lines, so what the last pass recorded
        // has to go before the next comparison.
        host.lines.clear();
        StreamReader* reader = ReaderOver("n" + std::to_string(format), stored);
        EXPECT_EQ(sdc::EmitNumberCell(reader, format, &proc), kCellEndAnswer);
        EXPECT_EQ(host.lines, NumberCellLines(1.5, format)) << "format " << int{format};
        // The reader must end right behind the eight bytes of the double, since the next field is
        // read from there.
        EXPECT_EQ(sdc::ReaderTell(reader), 8u);
    }
}

TEST_F(CellValues, NumberCutOffByTheEndOfTheDataIsFilledWith0xFF) {
    StreamReader* reader = ReaderOver("n", {0x11, 0x22, 0x33});
    EXPECT_EQ(sdc::EmitNumberCell(reader, SDC_FORMAT_PLAIN, &proc), kCellEndAnswer);
    // The twelve recorded bytes are the three stored ones, five of 0xFF for the missing rest of
    // the double, and four zero bytes. A cut number is still sent as a full cell with its end mark
    // and break.
    EXPECT_EQ(host.lines, (Lines{"OutCellAttr(0,0,0)", "OutNumberCell(4,0,112233ffffffffff00000000)", "OutSpecial(13)",
                                 "OutBreak(4,0)"}));
}

// rowsAdvanced is what the call adds to the row it was given, and answer is its return value. When
// nothing is sent both are 0, though the stored bytes are still consumed.
struct TextCase {
    const char* name;
    std::vector<uint8_t> stored;  // the u16 length and what follows
    Lines expected;
    uint16_t rowsAdvanced;
    uint16_t answer;
    uint32_t endPosition;
};

// Puts the u16 length in front of the text, so a text read whole leaves the reader at its size
// plus 2: "ab\nc" ends at 6.
std::vector<uint8_t> Counted(std::string_view text) { return Writer().text(text).bytes; }

TEST_F(CellValues, TextCellsByTheirStoredBytes) {
    // A single 255 byte counts as no text, but 255 followed by "A" is ordinary text and both bytes
    // go out. That literal is written in two pieces because "A" would otherwise be taken as part
    // of the hex escape. For cut texts the end position is the data's size plus 1: length 5 with
    // only "ab" stored is four bytes, so 5.
    const TextCase cases[] = {
        {"line feed inside", Counted("ab\nc"), TextCellLines("ab\nc"), 1, kCellEndAnswer, 6},
        {"tab alone", Counted("\t"), TextCellLines("\t"), 1, kCellEndAnswer, 3},
        {"lone 255 is no text", Counted("\xff"), {}, 0, 0, 3},
        {"255 then A",
         Counted("\xff"
                 "A"),
         {"OutTextCell(0,0,0)", "OutChar(255)", "OutChar(65)", "OutSpecial(13)", "OutBreak(4,0)"},
         1,
         kCellEndAnswer,
         4},
        {"zero byte", Counted(std::string_view("\0", 1)), TextCellLines(std::string(1, '\0')), 1, kCellEndAnswer, 3},
        {"empty text is an empty cell", Counted(""), TextCellLines(""), 1, kCellEndAnswer, 2},
        {"cut off after two bytes", Writer().u16(5).raw("ab").bytes, TextCellLines("ab"), 1, kCellEndAnswer, 5},
        {"only the length's low byte", {0x05}, TextCellLines(""), 1, kCellEndAnswer, 2},
        {"nothing at all", {}, TextCellLines(""), 1, kCellEndAnswer, 1},
        {"a single byte past the end", Writer().u16(1).bytes, TextCellLines(""), 1, kCellEndAnswer, 3},
    };
    for (const TextCase& c : cases) {
        host.lines.clear();
        // Starting at 40 shows that the call adds to the caller's row; with a start of 0, storing
        // a plain 1 would look the same.
        uint16_t row = 40;
        StreamReader* reader = ReaderOver(c.name, c.stored);
        EXPECT_EQ(sdc::EmitTextCell(reader, &row, &proc), c.answer) << c.name;
        EXPECT_EQ(host.lines, c.expected) << c.name << "\n" << Joined(host.lines);
        EXPECT_EQ(row, 40 + c.rowsAdvanced) << c.name;
        // Past the end the position stands one byte beyond the data.
        EXPECT_EQ(sdc::ReaderTell(reader), c.endPosition) << c.name;
    }
}

// Texts longer than what one host read delivers: every byte goes out once and
// in order across the refills, and a text cut off after a refill stops there.
TEST_F(CellValues, TextsAcrossRefillsArriveWholeAndInOrder) {
    std::string text;
    // The literal holds twelve characters and its terminating zero, so i % 13 reaches that zero as
    // well and every thirteenth byte of the text is 0. The text thus mixes tabs, line feeds and
    // zero bytes.
    for (uint32_t i = 0; i < 5000; ++i) text += "abc\tdef\nghij"[i % 13];
    // Reads of 7 bytes do not divide the 13-byte pattern evenly, so refills fall at changing
    // places in it, before and after tabs, line feeds and zeros.
    storage.behaviour.maxReadSize = 7;
    // The whole text ends at 2 + 5000 = 5002. The cut one has 2 + 3001 = 3003 bytes, and its
    // position is one past them, 3004.
    const struct {
        const char* name;
        std::vector<uint8_t> stored;
        std::string sent;
        uint32_t endPosition;
    } cases[] = {
        {"whole", Counted(text), text, 5002},
        {"cut off", Writer().u16(5000).raw(std::string_view(text).substr(0, 3001)).bytes, text.substr(0, 3001), 3004},
    };
    for (const auto& c : cases) {
        host.lines.clear();
        uint16_t row = 0;
        StreamReader* reader = ReaderOver(c.name, c.stored);
        EXPECT_EQ(sdc::EmitTextCell(reader, &row, &proc), kCellEndAnswer) << c.name;
        EXPECT_EQ(host.lines, TextCellLines(c.sent)) << c.name;
        EXPECT_EQ(sdc::ReaderTell(reader), c.endPosition) << c.name;
    }
}

// A formula cell at offset 8 of its stream: the unused byte, flags, result
// format, then the result fields and three bytes no one reads; the formula
// sizes stand at offset 0 and 4.
struct FormulaStream {
    std::vector<uint8_t> bytes;
    uint32_t cellEnd;
};

// The result starts at offset 12. With an 8-byte number it ends at 20, the three unread bytes at
// 23, and the size patched in at offset 0 is 23 - 8 = 15, counted from the unused byte. The text
// behind the cell makes sure a reader that goes too far finds data there and not the stream's end.
FormulaStream MakeFormula(uint8_t flags, uint16_t resultFormat, const std::vector<uint8_t>& result) {
    Writer w;
    w.u32(0).u32(0xDEAD);
    w.u8(0).u8(flags).u16(resultFormat);
    for (uint8_t b : result) w.u8(b);
    w.raw("zzz");
    const uint32_t cellEnd = w.position();
    w.patchU32(0, cellEnd - 8);
    w.raw("after");
    return {w.bytes, cellEnd};
}

struct FormulaCase {
    const char* name;
    uint8_t flags;
    uint16_t resultFormat;
    std::vector<uint8_t> result;
    Lines expected;
    bool sent;
    uint16_t rowsAdvanced;
};

TEST_F(CellValues, FormulaResultsByFlagsAndResultFormat) {
    const std::vector<uint8_t> number = StoredDouble(42.25);
    const std::vector<uint8_t> text = Counted("x");
    // Only 0x08 (number) and 0x10 (text) decide, and 0x67 contains neither. Result formats 2, 4
    // and 6 select display formats 1, 2 and 3, and the others tried here fall back to 0.
    const FormulaCase cases[] = {
        {"no result stored", 0x00, 2, number, {}, false, 0},
        {"other bits only", 0x67, 2, number, {}, false, 0},
        {"number, plain format", 0x08, 1, number, NumberCellLines(42.25, 0), true, 1},
        {"number, date", 0x08, 2, number, NumberCellLines(42.25, 1), true, 1},
        {"number, time", 0x08, 4, number, NumberCellLines(42.25, 2), true, 1},
        {"number, date and time", 0x08, 6, number, NumberCellLines(42.25, 3), true, 1},
        {"number, unknown format", 0x08, 0x10, number, NumberCellLines(42.25, 0), true, 1},
        {"number wins over text", 0x18, 4, number, NumberCellLines(42.25, 2), true, 1},
        {"text result", 0x10, 2, text, TextCellLines("x"), true, 1},
        {"text result 255 sends nothing", 0x10, 0, Counted("\xff"), {}, true, 0},
        {"empty text result", 0x10, 0, Counted(""), TextCellLines(""), true, 1},
    };
    for (const FormulaCase& c : cases) {
        host.lines.clear();
        const FormulaStream formula = MakeFormula(c.flags, c.resultFormat, c.result);
        // The reader starts at offset 9, on the flags, with the unused byte already passed.
        StreamReader* reader = ReaderOver(c.name, formula.bytes, 9);
        // The row lives in the filter's state and outlasts a pass, so each case sets it again.
        proc.state.save.cellRow = 3;
        uint32_t sizePosition = 0;
        const sdc::CellAnswer answer = sdc::EmitFormulaCell(reader, &sizePosition, &proc);
        EXPECT_EQ(host.lines, c.expected) << c.name << "\n" << Joined(host.lines);
        EXPECT_EQ(answer.sent, c.sent) << c.name;
        // A text result of a lone 255 counts as sent although no call goes out, so its answer is 0
        // while sent is true.
        EXPECT_EQ(answer.answer, c.sent && !c.expected.empty() ? kCellEndAnswer : 0) << c.name;
        EXPECT_EQ(proc.state.save.cellRow, 3 + c.rowsAdvanced) << c.name;
        // The end comes from the stored size, whatever the result fields took up, so even a cell
        // without a result is passed over whole.
        EXPECT_EQ(sdc::ReaderTell(reader), formula.cellEnd) << c.name;
        EXPECT_EQ(sizePosition, 4u) << c.name;
    }
}

TEST_F(CellValues, FormulaWhoseSizeLiesPastTheDataLandsOneByteBeforeTheCell) {
    const FormulaStream formula = MakeFormula(0x00, 0, {});
    StreamReader* reader = ReaderOver("f", formula.bytes, 9);
    // The size is looked up right behind the last byte. The position still moves on by 4, as it
    // does for a size that exists.
    uint32_t sizePosition = static_cast<uint32_t>(formula.bytes.size());
    const sdc::CellAnswer answer = sdc::EmitFormulaCell(reader, &sizePosition, &proc);
    EXPECT_FALSE(answer.sent);
    // Missing bytes read as 0xFF, so the size is 0xFFFFFFFF, and 8 + 0xFFFFFFFF wraps to 7 in 32
    // bits.
    EXPECT_EQ(sdc::ReaderTell(reader), 7u);
    EXPECT_EQ(sizePosition, formula.bytes.size() + 4);
}

}  // namespace
}  // namespace cells_test
