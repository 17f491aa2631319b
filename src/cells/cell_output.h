// The codes the cell reader sends around cell content, and the pieces of a
// text cell that text cells, formula text results and edit cells share.
#pragma once

#include "interface/routines.h"
#include "io/stream_reader.h"
#include "structure/records.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace sdc {

// Character codes of a stored text with a meaning of their own.
inline constexpr uint16_t kStoredTab = 9;
inline constexpr uint16_t kStoredLineFeed = 10;
// A text of this one byte stands for no text at all.
inline constexpr uint16_t kNoTextByte = 255;

// A complete number cell from the 8 stored bytes (EmitNumberCell), in line:
// the cell reader's loop runs it for most cells of a document.
[[gnu::always_inline]] inline uint16_t SendNumberCell(StreamReader* reader, uint8_t format, const FilterProc* proc) {
    std::array<uint8_t, SDC_NUMBER_BLOCK_SIZE> block{};
    if (format == SDC_FORMAT_PLAIN) {
        OutCellAttr(proc, SDC_CELL_ATTR_PLAIN, 0);
    } else {
        OutCellAttr(proc, SDC_CELL_ATTR_FORMAT, format);
    }
    if (const uint8_t* stored = ReaderTakeBuffered(reader, kNumberSize)) [[likely]] {
        std::memcpy(block.data(), stored, kNumberSize);
    } else {
        // A byte past the end of the data goes in as 0xFF, the low byte of
        // the end-of-data value.
        for (uint32_t i = 0; i < kNumberSize; ++i) block[i] = static_cast<uint8_t>(ReaderGetByte(reader));
    }
    OutNumberCell(proc, SDC_NUMBER_BLOCK_TAG, block.data());
    OutSpecial(proc, SDC_SPECIAL_PARAGRAPH_END);
    return OutBreak(proc, SDC_BREAK_CELL_END);
}

// One text cell on its way to the host. It opens (OutTextCell, one row) with
// its first text; every further text is set off by a line break; it is
// completed once. Several texts of one edit cell thus stay one cell.
struct TextCellOutput {
    const FilterProc* proc;
    uint16_t* rowCounter;
    bool opened;
};

[[nodiscard]] inline TextCellOutput StartTextCell(const FilterProc* proc, uint16_t* rowCounter) {
    return {proc, rowCounter, false};
}

// Reads one counted text and adds it to the cell. Answers false when the text
// sends nothing (the single byte 255); a text stops at the end of the data.
bool AddCountedText(StreamReader* reader, TextCellOutput* cell);
// The same with the length already read.
bool AddText(StreamReader* reader, uint16_t length, TextCellOutput* cell);

// Completes an opened cell and answers the host's answer to its end break;
// answers 0 and sends nothing when no text opened it.
[[nodiscard]] uint16_t FinishTextCell(TextCellOutput* cell);

}  // namespace sdc
