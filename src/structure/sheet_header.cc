#include "structure/sheet_header.h"

#include "interface/process_heap.h"
#include "interface/routines.h"
#include "structure/records.h"

namespace sdc {
namespace {

// The SheetSettingsRecord's fields between the name and the flag byte.
constexpr uint32_t kSettingsAfterName = 7;
constexpr uint32_t kSettingsBeforeFlag = 3;
constexpr uint8_t kFillPastEnd = 0xFF;
constexpr uint16_t kLowByte = 0xFF;

struct HeaderScan {
    FilterProc* proc;
};

void OnScannedCell(void* walker, StreamReader* reader, uint16_t row, uint8_t kind, uint32_t* formulaSizePosition) {
    SaveData& save = Save(static_cast<HeaderScan*>(walker)->proc);
    if (row > save.rowCount && kind != kEmptyCell) save.rowCount = row;
    // Numbers, the most common payload, are passed over here in line.
    if (kind == kNumberCell) {
        (void)ReaderSkip(reader, kNumberSize);
        return;
    }
    SkipCellPayload(reader, kind, formulaSizePosition);
}

void OnScannedCellList(void* walker, uint16_t column) {
    SaveData& save = Save(static_cast<HeaderScan*>(walker)->proc);
    if (column > save.columnCount) save.columnCount = column;
}

// Fills the name buffer byte by byte; bytes past the end of the data are
// 0xFF, written without asking the host again for each of them.
void ReadName(StreamReader* reader, uint8_t* name, uint32_t length) {
    uint32_t i = 0;
    for (; i < length; ++i) {
        name[i] = static_cast<uint8_t>(ReaderGetByte(reader));
        if (ReaderHitEnd(reader)) break;
    }
    for (; i < length; ++i) name[i] = kFillPastEnd;
    name[length] = 0;
}

void ReadSheetSettings(StreamReader* reader, uint32_t length, const FilterProc* proc) {
    const uint32_t bodyEnd = ReaderTell(reader) + length;
    const uint16_t nameLength = ReaderGetU16(reader);
    auto* name = static_cast<uint8_t*>(HeapAllocate(size_t{nameLength} + 1));
    if (name == nullptr) {
        (void)ReaderSeek(reader, bodyEnd);
        return;
    }
    ReadName(reader, name, nameLength);
    OutSectionName(proc, reinterpret_cast<const char*>(name));
    (void)ReaderSkip(reader, kSettingsAfterName);
    const uint16_t skipped = ReaderGetU16(reader);
    (void)ReaderSkip(reader, skipped);
    (void)ReaderSkip(reader, kSettingsBeforeFlag);
    const uint16_t flag = ReaderGetByte(reader);
    if ((flag & kLowByte) == 0) OutSectionAttr(proc, SDC_SECTION_ATTR, SDC_SECTION_FLAG_CLEAR, 0);
    (void)ReaderSeek(reader, bodyEnd);
    HeapRelease(name);
}

WalkStep OnHeaderRecord(void* walker, StreamReader* reader, RecordHeader header) {
    auto* scan = static_cast<HeaderScan*>(walker);
    switch (header.id) {
    case kColumnDataRecord: {
        const ColumnVisitor visitor{scan, nullptr, OnScannedCell, OnScannedCellList};
        WalkColumnData(reader, header.length, visitor);
        return WalkStep::goOn;
    }
    case kSheetSettingsRecord:
        // Only the first settings record of the stretch names the sheet.
        ReadSheetSettings(reader, header.length, scan->proc);
        return WalkStep::stop;
    default: SkipRecordBody(reader, header.length); return WalkStep::goOn;
    }
}

}  // namespace

void ScanSheetHeader(StreamReader* docReader, FilterProc* proc) {
    SaveData& save = Save(proc);
    const uint32_t start = ReaderTell(docReader);
    save.rowCount = 0;
    save.columnCount = 0;
    HeaderScan scan{proc};
    (void)WalkRecords(docReader, kCalcDocumentContainers, &save.regionEnd, OnHeaderRecord, &scan);
    save.rowCount = static_cast<uint16_t>(save.rowCount + 1);
    save.columnCount = static_cast<uint16_t>(save.columnCount + 1);
    (void)ReaderSeek(docReader, start);
}

}  // namespace sdc
