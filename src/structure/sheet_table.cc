/*
 * Cuts the document's records into entries in one walk and keeps them in the filter's state.
 * BuildSheetTable opens entry 0 at the reader's position; the record callback then marks the open
 * entry when column data comes by, and closes it at a settings record that the next sheet follows
 * directly. An entry's offset is written when it opens but its kind only when it closes, so the
 * last entry gets its kind after the walk. The block stays in the state, and a later call fills it
 * again.
 */
#include "structure/sheet_table.h"

#include "interface/process_heap.h"
#include "structure/records.h"

namespace sdc {
namespace {

struct SheetTableBuild {
    FilterProc* proc;
    uint32_t index;
    bool cellData;
};

[[nodiscard]] uint32_t KindOf(bool cellData) { return cellData ? kSheetWithCells : kSheetWithoutCells; }

// Closes entry i and opens entry i + 1 at the reader's position, growing the
// table when it is full. False when the heap refuses to grow it.
[[nodiscard]] bool StartNextEntry(SheetTableBuild& build, StreamReader* reader) {
    FilterProc* proc = build.proc;
    DocumentState& state = proc->state;
    // The count, index + 1, must fit 16 bits: at index 65534 no further entry opens, and later
    // cell data still marks that one.
    if (build.index + 1 >= kMostSheetEntries) return true;
    SheetEntryKind(proc, build.index) = KindOf(build.cellData);
    ++build.index;
    build.cellData = false;
    // With room for 200 entries, opening entry 200 grows the table to 400.
    if (build.index == state.sheetCapacity) {
        const uint32_t capacity = state.sheetCapacity + kSheetTableGrowth;
        void* grown = HeapReallocate(state.sheetTableBlock, size_t{capacity} * kSheetEntryBytes);
        if (grown == nullptr) return false;
        state.sheetCapacity = capacity;
        state.sheetTableBlock = grown;
        state.sheetTable = static_cast<uint32_t*>(grown);
    }
    SheetEntryOffset(proc, build.index) = ReaderTell(reader);
    return true;
}

WalkStep OnSheetTableRecord(void* walker, StreamReader* reader, RecordHeader header) {
    auto& build = *static_cast<SheetTableBuild*>(walker);
    switch (header.id) {
    case kColumnDataRecord:
        // An empty column data record does not make a sheet one with cells.
        if (header.length != 0) build.cellData = true;
        SkipRecordBody(reader, header.length);
        return WalkStep::goOn;
    case kSheetSettingsRecord: {
        SkipRecordBody(reader, header.length);
        // A sheet's settings followed directly by the next sheet close its stretch.
        if (NextRecordStartsSheet(reader) && !StartNextEntry(build, reader)) return WalkStep::fail;
        return WalkStep::goOn;
    }
    default: SkipRecordBody(reader, header.length); return WalkStep::goOn;
    }
}

}  // namespace

Status BuildSheetTable(FilterProc* proc) {
    DocumentState& state = proc->state;
    StreamReader* reader = state.docReader;
    const uint32_t start = ReaderTell(reader);
    if (state.sheetCapacity == 0) {
        void* block = HeapAllocateZeroed(size_t{kSheetTableGrowth} * kSheetEntryBytes);
        if (block == nullptr) return Status::streamMissing;
        state.sheetCapacity = kSheetTableGrowth;
        state.sheetTableBlock = block;
        state.sheetTable = static_cast<uint32_t*>(block);
    }
    SheetEntryOffset(proc, 0) = start;
    SheetTableBuild build{proc, 0, false};
    if (WalkRecords(reader, kCalcDocumentContainers, &state.save.regionEnd, OnSheetTableRecord, &build) ==
        WalkEnd::failed)
        return Status::streamMissing;
    // No settings record closed the last entry, so its kind is still unwritten here.
    SheetEntryKind(proc, build.index) = KindOf(build.cellData);
    state.sheetCount = static_cast<uint16_t>(build.index + 1);
    bool anySheet = false;
    for (uint32_t i = 0; i < state.sheetCount; ++i)
        if (SheetEntryKind(proc, i) == kSheetWithCells) anySheet = true;
    (void)ReaderSeek(reader, start);
    return anySheet ? Status::ok : Status::noSheet;
}

}  // namespace sdc
