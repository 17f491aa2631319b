// Number cells and formula results.
#include "cells/cell_output.h"
#include "cells/cells.h"
#include "structure/records.h"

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

}  // namespace

uint16_t EmitNumberCell(StreamReader* reader, uint8_t format, const FilterProc* proc) {
    return SendNumberCell(reader, format, proc);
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
