#include "cells/cell_output.h"

#include "cells/cells.h"

namespace sdc {
namespace {

void OpenOrSeparate(TextCellOutput* cell) {
    if (cell->opened) {
        (void)OutBreak(cell->proc, kLineBreak);
        return;
    }
    OutTextCell(cell->proc);
    ++*cell->rowCounter;
    cell->opened = true;
}

void SendCharacter(const FilterProc* proc, uint16_t code) {
    switch (code) {
    case kStoredLineFeed: (void)OutBreak(proc, kLineBreak); break;
    case kStoredTab: OutSpecial(proc, kTabSpecial); break;
    default: OutChar(proc, code); break;
    }
}

}  // namespace

bool AddText(StreamReader* reader, uint16_t length, TextCellOutput* cell) {
    if (length == 1) {
        const uint16_t code = ReaderGetByte(reader);
        if (code == kNoTextByte) return false;
        OpenOrSeparate(cell);
        if (!ReaderHitEnd(reader)) SendCharacter(cell->proc, code);
        return true;
    }
    // An empty text, and one cut off by the end of the data, still makes a
    // complete cell: the host counts one row for every stored cell it gets.
    OpenOrSeparate(cell);
    for (uint32_t sent = 0; sent < length; ++sent) {
        const uint16_t code = ReaderGetByte(reader);
        if (ReaderHitEnd(reader)) break;
        SendCharacter(cell->proc, code);
    }
    return true;
}

bool AddCountedText(StreamReader* reader, TextCellOutput* cell) {
    const uint16_t length = ReaderGetU16(reader);
    return AddText(reader, length, cell);
}

uint16_t FinishTextCell(TextCellOutput* cell) {
    if (!cell->opened) return 0;
    OutSpecial(cell->proc, kCellContentEnd);
    return OutBreak(cell->proc, kCellEndBreak);
}

uint16_t EmitTextCell(StreamReader* reader, uint16_t* rowCounter, const FilterProc* proc) {
    TextCellOutput cell = StartTextCell(proc, rowCounter);
    (void)AddCountedText(reader, &cell);
    return FinishTextCell(&cell);
}

}  // namespace sdc
