#include "structure/sheet_header.h"

#include "interface/process_heap.h"
#include "structure/column_walk.h"
#include "structure/records.h"

namespace sdc {
namespace {

// The SheetSettingsRecord's fields between the name and the flag byte.
constexpr uint32_t kSettingsAfterName = 7;
constexpr uint32_t kSettingsBeforeFlag = 3;
constexpr uint8_t kFillPastEnd = 0xFF;
constexpr uint16_t kLowByte = 0xFF;

// The highest row and column found so far; the used range is one more.
struct HeaderScan {
    SheetHeader header;
    uint16_t highestRow;
    uint16_t highestColumn;
};

// The column walk's visitor: notes the highest row and column and passes
// over every payload.
struct ScanVisitor {
    HeaderScan* scan;

    void OnColumnIndex(uint16_t) {}
    [[gnu::always_inline]] void OnCell(StreamReader* reader, uint16_t row, uint8_t kind,
                                       uint32_t* formulaSizePosition) {
        if (row > scan->highestRow && kind != kEmptyCell) scan->highestRow = row;
        // Numbers, the most common payload, are passed over here in line.
        if (kind == kNumberCell) [[likely]] {
            (void)ReaderSkip(reader, kNumberSize);
            return;
        }
        SkipCellPayload(reader, kind, formulaSizePosition);
    }
    void OnCellListDone(uint16_t column) {
        if (column > scan->highestColumn) scan->highestColumn = column;
    }
    // A run of number cells, most of a sheet of numbers, in one tight loop
    // over the buffer. With more bytes left than the cell takes, OnCell would
    // take its head and skip its value within the buffer too, so the reader
    // ends where it would have.
    uint32_t PassNumberRun(StreamReader* reader, uint32_t most) {
        const uint8_t* cursor = reader->cursor;
        int32_t left = reader->bytesLeft;
        uint16_t highest = scan->highestRow;
        uint32_t passed = 0;
        while (passed < most && left > static_cast<int32_t>(column_walk::kNumberCellSize) && cursor[2] == kNumberCell) {
            const auto row = static_cast<uint16_t>(cursor[0] | (cursor[1] << 8));
            if (row > highest) highest = row;
            cursor += column_walk::kNumberCellSize;
            left -= static_cast<int32_t>(column_walk::kNumberCellSize);
            ++passed;
        }
        reader->cursor = cursor;
        reader->bytesLeft = left;
        scan->highestRow = highest;
        return passed;
    }
};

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

void ReadSheetSettings(StreamReader* reader, uint32_t length, SheetHeader* header) {
    const uint32_t bodyEnd = ReaderTell(reader) + length;
    const uint16_t nameLength = ReaderGetU16(reader);
    auto* name = static_cast<uint8_t*>(HeapAllocate(size_t{nameLength} + 1));
    if (name == nullptr) {
        (void)ReaderSeek(reader, bodyEnd);
        return;
    }
    ReadName(reader, name, nameLength);
    header->name = name;
    (void)ReaderSkip(reader, kSettingsAfterName);
    const uint16_t skipped = ReaderGetU16(reader);
    (void)ReaderSkip(reader, skipped);
    (void)ReaderSkip(reader, kSettingsBeforeFlag);
    header->flag = static_cast<uint8_t>(ReaderGetByte(reader) & kLowByte);
    (void)ReaderSeek(reader, bodyEnd);
}

WalkStep OnHeaderRecord(void* walker, StreamReader* reader, RecordHeader header) {
    auto* scan = static_cast<HeaderScan*>(walker);
    switch (header.id) {
    case kColumnDataRecord: {
        ScanVisitor visitor{scan};
        WalkColumnData(reader, header.length, visitor);
        return WalkStep::goOn;
    }
    case kSheetSettingsRecord:
        // Only the first settings record of the stretch names the sheet.
        ReadSheetSettings(reader, header.length, &scan->header);
        return WalkStep::stop;
    default: SkipRecordBody(reader, header.length); return WalkStep::goOn;
    }
}

}  // namespace

SheetHeader ScanSheetHeader(StreamReader* docReader, uint32_t* regionEnd) {
    const uint32_t start = ReaderTell(docReader);
    HeaderScan scan{{nullptr, 0, 0, 0}, 0, 0};
    (void)WalkRecords(docReader, kCalcDocumentContainers, regionEnd, OnHeaderRecord, &scan);
    scan.header.rowCount = static_cast<uint16_t>(scan.highestRow + 1);
    scan.header.columnCount = static_cast<uint16_t>(scan.highestColumn + 1);
    (void)ReaderSeek(docReader, start);
    return scan.header;
}

void ReleaseSheetHeader(SheetHeader* header) {
    if (header->name != nullptr) HeapRelease(header->name);
    header->name = nullptr;
}

}  // namespace sdc
