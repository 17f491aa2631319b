#include "cells/cell_output.h"

#include "cells/cells.h"

#include <algorithm>

namespace sdc {
namespace {

void OpenOrSeparate(TextCellOutput* cell) {
    if (cell->opened) {
        (void)OutBreak(cell->proc, SDC_BREAK_LINE);
        return;
    }
    OutTextCell(cell->proc);
    ++*cell->rowCounter;
    cell->opened = true;
}

// Where the characters of one text go. OutChar and the user words are
// looked up once per text, not once per character: the host registers no
// routine and sets no user words while the filter reads.
class CharacterSender {
public:
    explicit CharacterSender(const FilterProc* proc)
        : proc_(proc),
          outChar_(Registered<OutCharRoutine>(proc, SDC_OUT_CHAR)),
          user1_(proc->user1),
          user2_(proc->user2) {}

    void send(uint16_t code) const {
        // Line feed and tab are the only codes with a call of their own, and
        // both lie below every printable character.
        if (code > kStoredLineFeed || (code != kStoredLineFeed && code != kStoredTab)) {
            if (outChar_ != nullptr) outChar_(code, user1_, user2_);
        } else if (code == kStoredLineFeed) {
            (void)OutBreak(proc_, SDC_BREAK_LINE);
        } else {
            OutSpecial(proc_, SDC_SPECIAL_TAB);
        }
    }

private:
    const FilterProc* proc_;
    OutCharRoutine outChar_;
    uint64_t user1_;
    uint64_t user2_;
};

// Sends count characters as they are fetched, stopping at the end of the
// data. The bytes already in the buffer are taken as one run; the reader
// stands after the run before its first character goes out.
void SendCharacters(StreamReader* reader, uint32_t count, const CharacterSender& sender) {
    uint32_t left = count;
    while (left > 0) {
        const uint32_t run = std::min(left, ReaderBuffered(reader));
        if (run == 0) {
            const uint16_t code = ReaderGetByte(reader);
            if (ReaderHitEnd(reader)) return;
            sender.send(code);
            --left;
            continue;
        }
        const uint8_t* bytes = ReaderTakeBuffered(reader, run);
        left -= run;
        // One host call per character: unrolled, the loop's own branch is
        // taken once per four calls instead of once per call.
#pragma GCC unroll 4
        for (const uint8_t* end = bytes + run; bytes != end; ++bytes) sender.send(*bytes);
    }
}

}  // namespace

bool AddText(StreamReader* reader, uint16_t length, TextCellOutput* cell) {
    const CharacterSender sender(cell->proc);
    if (length == 1) {
        const uint16_t code = ReaderGetByte(reader);
        if (code == kNoTextByte) return false;
        OpenOrSeparate(cell);
        if (!ReaderHitEnd(reader)) sender.send(code);
        return true;
    }
    // An empty text, and one cut off by the end of the data, still makes a
    // complete cell: the host counts one row for every stored cell it gets.
    OpenOrSeparate(cell);
    SendCharacters(reader, length, sender);
    return true;
}

bool AddCountedText(StreamReader* reader, TextCellOutput* cell) {
    const uint16_t length = ReaderGetU16(reader);
    return AddText(reader, length, cell);
}

uint16_t FinishTextCell(TextCellOutput* cell) {
    if (!cell->opened) return 0;
    OutSpecial(cell->proc, SDC_SPECIAL_PARAGRAPH_END);
    return OutBreak(cell->proc, SDC_BREAK_CELL_END);
}

uint16_t EmitTextCell(StreamReader* reader, uint16_t* rowCounter, const FilterProc* proc) {
    TextCellOutput cell = StartTextCell(proc, rowCounter);
    (void)AddCountedText(reader, &cell);
    return FinishTextCell(&cell);
}

}  // namespace sdc
