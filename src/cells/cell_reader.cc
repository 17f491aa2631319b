// The cell reader's chunk: whole top-level records from docReader's position,
// cells column by column with the empty ones between them as counted runs.
#include "cells/cell_output.h"
#include "cells/cells.h"
#include "structure/column_walk.h"
#include "structure/records.h"

namespace sdc {
namespace {

// What one chunk carries from record to record.
struct CellWalk {
    StreamReader* styleReader;
    FilterProc* proc;
    // The host's answer to the last break that can end the chunk; looked at
    // only after a whole top-level record.
    uint16_t stopWord;
};

// Empty cells from cellRow up to the row; a row at or above cellRow is
// expected, and anything else sends nothing rather than a huge count.
void SendGapTo(const FilterProc* proc, uint32_t row, uint32_t cellRow) {
    if (row >= cellRow) OutBlankCells(proc, row - cellRow);
}

// The column walk's visitor: each cell goes out by its kind, the empty
// places before it as counted runs.
struct CellVisitor {
    CellWalk* walk;

    void OnColumnIndex(uint16_t column) {
        SaveData& save = Save(walk->proc);
        // Finishes the column being reported and sends every column without
        // stored cells as a whole column of empty cells.
        while (save.cellColumn < column) {
            SendGapTo(walk->proc, save.rowCount, save.cellRow);
            ++save.cellColumn;
            save.cellRow = 0;
        }
    }

    [[gnu::always_inline]] void OnCell(StreamReader* reader, uint16_t row, uint8_t kind,
                                       uint32_t* formulaSizePosition) {
        FilterProc* proc = walk->proc;
        SaveData& save = Save(proc);
        // A cell without content is covered by the gap before the next cell.
        // Rows out of order never move cellRow back: it counts what the host has.
        if (row != save.cellRow && kind != kEmptyCell) [[unlikely]] {
            SendGapTo(proc, row, save.cellRow);
            if (row > save.cellRow) save.cellRow = row;
        }
        if (kind == kNumberCell) [[likely]] {
            walk->stopWord = SendNumberCell(reader, SDC_FORMAT_PLAIN, proc);
            ++save.cellRow;
            return;
        }
        OnOtherCell(reader, kind, formulaSizePosition);
    }

    // Every kind but a number, out of line.
    [[gnu::noinline]] void OnOtherCell(StreamReader* reader, uint8_t kind, uint32_t* formulaSizePosition) {
        FilterProc* proc = walk->proc;
        SaveData& save = Save(proc);
        switch (kind) {
        case kTextCell:
        case kOtherTextCell: walk->stopWord = EmitTextCell(reader, &save.cellRow, proc); break;
        case kFormulaCell: {
            const CellAnswer answer = EmitFormulaCell(reader, formulaSizePosition, proc);
            if (answer.sent) walk->stopWord = answer.answer;
            break;
        }
        case kEditCell: {
            const CellAnswer answer = EmitEditCell(reader, walk->styleReader, proc);
            if (answer.sent) walk->stopWord = answer.answer;
            break;
        }
        default: SkipCellPayload(reader, kind, formulaSizePosition); break;
        }
    }

    void OnCellListDone(uint16_t) {}
};

void ReadColumnData(CellWalk* walk, StreamReader* reader, uint32_t length) {
    SaveData& save = Save(walk->proc);
    save.cellRow = 0;
    save.cellColumn = 0;
    CellVisitor visitor{walk};
    WalkColumnData(reader, length, visitor);
}

// The sheet's settings end its cells; the host hears of the sheet's end only
// when another sheet follows.
void EndSheet(CellWalk* walk, StreamReader* reader, uint32_t length) {
    FilterProc* proc = walk->proc;
    SaveData& save = Save(proc);
    // Nothing reported since the column data walk began: the first column
    // goes out as one run of empty cells.
    if (save.cellRow == 0 && save.cellColumn == 0) {
        OutBlankCells(proc, save.rowCount);
        save.cellRow = save.rowCount;
    }
    // The used range was this sheet's: a host that reads on into the next
    // sheet's records without a new section gets their columns padded to no
    // rows rather than to these, and SaveData noted from here on carries no
    // range of a finished sheet.
    save.rowCount = 0;
    save.columnCount = 0;
    SkipRecordBody(reader, length);
    if (NextRecordStartsSheet(reader)) walk->stopWord = OutBreak(proc, SDC_BREAK_SHEET_END);
}

WalkStep OnRecord(void* walker, StreamReader* reader, RecordHeader header) {
    auto* walk = static_cast<CellWalk*>(walker);
    switch (header.id) {
    case kColumnDataRecord: ReadColumnData(walk, reader, header.length); break;
    case kSheetSettingsRecord: EndSheet(walk, reader, header.length); break;
    default: SkipRecordBody(reader, header.length); break;
    }
    return walk->stopWord != 0 ? WalkStep::stop : WalkStep::goOn;
}

}  // namespace

void ReadCellChunk(StreamReader* docReader, StreamReader* styleReader, FilterProc* proc) {
    CellWalk walk{styleReader, proc, 0};
    uint32_t* regionEnd = &Save(proc).regionEnd;
    switch (WalkRecords(docReader, kCalcDocumentContainers, regionEnd, OnRecord, &walk)) {
    case WalkEnd::endOfData:
        (void)OutBreak(proc, SDC_BREAK_DOCUMENT_END);
        // The position one past the data may also have reached the region's end.
        if (ReaderTell(docReader) >= *regionEnd) (void)OutBreak(proc, SDC_BREAK_DOCUMENT_END);
        break;
    case WalkEnd::regionEnd: (void)OutBreak(proc, SDC_BREAK_DOCUMENT_END); break;
    case WalkEnd::byWalker:
    case WalkEnd::failed: break;
    }
}

}  // namespace sdc
