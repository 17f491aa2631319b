// Number cells and formula results.
#include "cells/cell_output.h"
#include "cells/cells.h"
#include "structure/records.h"

#include <array>
#include <cstring>

namespace sdc {
namespace {

// Formula flags: which result is stored; a number wins over a text.
constexpr uint16_t kNumberResultFlag = 0x08;
constexpr uint16_t kTextResultFlag = 0x10;

// Result formats of a formula that name a date and time display format.
constexpr uint16_t kDateResult = 2;
constexpr uint16_t kTimeResult = 4;
constexpr uint16_t kDateTimeResult = 6;

constexpr uint8_t DisplayFormatOf(uint16_t resultFormat) {
    switch (resultFormat) {
    case kDateResult: return SDC_FORMAT_DATE;
    case kTimeResult: return SDC_FORMAT_TIME;
    case kDateTimeResult: return SDC_FORMAT_DATE_TIME;
    default: return SDC_FORMAT_PLAIN;
    }
}

constexpr uint8_t kLowByte = 0xFF;

}  // namespace

uint16_t EmitNumberCell(StreamReader* reader, uint8_t format, const FilterProc* proc) {
    std::array<uint8_t, SDC_NUMBER_BLOCK_SIZE> block{};
    if (format == SDC_FORMAT_PLAIN) {
        OutCellAttr(proc, SDC_CELL_ATTR_PLAIN, 0);
    } else {
        OutCellAttr(proc, SDC_CELL_ATTR_FORMAT, format);
    }
    if (const uint8_t* stored = ReaderTakeBuffered(reader, kNumberSize)) {
        std::memcpy(block.data(), stored, kNumberSize);
    } else {
        // A byte past the end of the data goes in as 0xFF, the low byte of
        // the end-of-data value.
        for (uint32_t i = 0; i < kNumberSize; ++i) block[i] = static_cast<uint8_t>(ReaderGetByte(reader) & kLowByte);
    }
    OutNumberCell(proc, SDC_NUMBER_BLOCK_TAG, block.data());
    OutSpecial(proc, SDC_SPECIAL_PARAGRAPH_END);
    return OutBreak(proc, SDC_BREAK_CELL_END);
}

CellAnswer EmitFormulaCell(StreamReader* reader, uint32_t* formulaSizePosition, FilterProc* proc) {
    // The cell's size counts from the unused byte before the flags.
    const uint32_t cellStart = ReaderTell(reader) - 1;
    const uint32_t cellSize = ReaderReadU32At(reader, formulaSizePosition);
    const uint16_t flags = ReaderGetByte(reader);
    const uint16_t resultFormat = ReaderGetU16(reader);
    CellAnswer result{false, 0};
    if ((flags & kNumberResultFlag) != 0) {
        result = {true, EmitNumberCell(reader, DisplayFormatOf(resultFormat), proc)};
        ++Save(proc).cellRow;
    } else if ((flags & kTextResultFlag) != 0) {
        result = {true, EmitTextCell(reader, &Save(proc).cellRow, proc)};
    }
    // Whatever the result fields held, the next cell starts after this one.
    (void)ReaderSeek(reader, cellStart + cellSize);
    return result;
}

}  // namespace sdc
