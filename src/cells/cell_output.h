// The codes the cell reader sends around cell content, and the pieces of a
// text cell that text cells, formula text results and edit cells share.
#pragma once

#include "interface/routines.h"
#include "io/stream_reader.h"

#include <cstdint>

namespace sdc {

// Character codes of a stored text with a meaning of their own.
inline constexpr uint16_t kStoredTab = 9;
inline constexpr uint16_t kStoredLineFeed = 10;
// A text of this one byte stands for no text at all.
inline constexpr uint16_t kNoTextByte = 255;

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
