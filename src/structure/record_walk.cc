#include "structure/records.h"

namespace sdc {

WalkEnd WalkRecords(StreamReader* reader, const RecordContainers& containers, uint32_t* regionEnd,
                    RecordHandler handler, void* walker) {
    for (;;) {
        const uint32_t recordStart = ReaderTell(reader);
        const RecordHeader header = ReadRecordHeader(reader);
        WalkStep step = WalkStep::goOn;
        if (header.id == kEndOfDataId) return WalkEnd::endOfData;
        if (header.id == containers.region) {
            *regionEnd = ReaderTell(reader) + header.length;
        } else if (header.id != containers.entered) {
            step = handler(walker, reader, header);
        }
        if (step == WalkStep::fail) return WalkEnd::failed;
        const uint32_t position = ReaderTell(reader);
        if (position >= *regionEnd) return WalkEnd::regionEnd;
        if (step == WalkStep::stop) return WalkEnd::byWalker;
        // Going on from a position not past the record's start would read the
        // same records again; the walk ends there as at the end of the data.
        if (position <= recordStart) return WalkEnd::endOfData;
    }
}

namespace {

// How the records of one ColumnBlock ended.
enum class BlockEnd {
    columnEnd,    // the position reached the column end
    dataEnded,    // a header, cell or size read at the end of the data
    steppedBack,  // a step did not move the position forward
};

// Where a walk that stepped back is left: no stream of 32-bit offsets has
// data there, so the next header reads as the end of the data, and so does
// every later one, as after a walk that met the end of the data.
constexpr uint32_t kPastTheData = 0xFFFFFFFFu;

// A CellEntry's row (u16) and kind (u8), then the unused byte.
constexpr uint32_t kCellHeadSize = 4;

// Reads the row and kind of the next cell and passes over the unused byte;
// false when the data ended before the kind. With a byte left after the four
// the skip stays inside the buffer, so taking them at once is the same as
// fetching them one by one.
bool ReadCellHead(StreamReader* reader, uint16_t* row, uint16_t* kind) {
    if (ReaderBuffered(reader) > kCellHeadSize) {
        const uint8_t* c = ReaderTakeBuffered(reader, kCellHeadSize);
        *row = static_cast<uint16_t>(c[0] | (c[1] << 8));
        *kind = c[2];
        return true;
    }
    *row = ReaderGetU16(reader);
    *kind = ReaderGetByte(reader);
    if (ReaderHitEnd(reader)) return false;
    (void)ReaderSkip(reader, 1);
    return true;
}

// The records of one ColumnBlock, from its first header to the column end.
BlockEnd WalkColumnBlock(StreamReader* reader, uint16_t column, uint32_t columnSize, uint32_t* columnEnd,
                         const ColumnVisitor& visitor) {
    do {
        const uint32_t recordStart = ReaderTell(reader);
        const RecordHeader header = ReadRecordHeader(reader);
        if (header.id == kEndOfDataId && ReaderHitEnd(reader)) return BlockEnd::dataEnded;
        if (header.id != kCellListRecord) {
            SkipRecordBody(reader, header.length);
        } else {
            const uint32_t bodyStart = ReaderTell(reader);
            uint32_t formulaSizePosition = bodyStart + header.length + kRecordHeaderSize;
            *columnEnd = bodyStart + columnSize;
            const uint16_t count = ReaderGetU16(reader);
            for (uint32_t cell = 0; cell < count; ++cell) {
                const uint32_t cellStart = ReaderTell(reader);
                uint16_t row = 0;
                uint16_t kind = 0;
                if (!ReadCellHead(reader, &row, &kind)) return BlockEnd::dataEnded;
                visitor.onCell(visitor.walker, reader, row, static_cast<uint8_t>(kind), &formulaSizePosition);
                // A formula size or an edit cell's length that leads back to
                // or below the cell's start would have the next cells read the
                // same bytes again, up to the count.
                if (ReaderTell(reader) <= cellStart) return BlockEnd::steppedBack;
            }
            const uint32_t cellsEnd = ReaderTell(reader);
            // The FormulaSizeRecord: its id and then its length, which the
            // walk reads to pass over its body.
            (void)ReaderSkip(reader, 2);
            const uint32_t sizesLength = ReaderGetU32(reader);
            if (ReaderHitEnd(reader)) return BlockEnd::dataEnded;
            (void)ReaderSkip(reader, sizesLength);
            // Nor may the next record start among the cells already read.
            if (ReaderTell(reader) <= cellsEnd) return BlockEnd::steppedBack;
            *columnEnd -= kRecordHeaderSize;
            if (visitor.onCellListDone != nullptr) visitor.onCellListDone(visitor.walker, column);
        }
        if (ReaderTell(reader) <= recordStart) return BlockEnd::steppedBack;
    } while (ReaderTell(reader) < *columnEnd);
    return BlockEnd::columnEnd;
}

}  // namespace

void WalkColumnData(StreamReader* reader, uint32_t length, const ColumnVisitor& visitor) {
    const uint32_t bodyStart = ReaderTell(reader);
    const uint32_t bodyEnd = bodyStart + length;
    uint32_t columnSizePosition = bodyEnd + kRecordHeaderSize;
    uint32_t columnEnd = 0;
    if (bodyStart >= bodyEnd) return;
    do {
        const uint32_t entryStart = ReaderTell(reader);
        const uint16_t column = ReaderGetByte(reader);
        if (column == kEndOfData16) return;
        if (visitor.onColumnIndex != nullptr) visitor.onColumnIndex(visitor.walker, column);
        const uint32_t columnSize = ReaderReadU32At(reader, &columnSizePosition);
        switch (WalkColumnBlock(reader, column, columnSize, &columnEnd, visitor)) {
        case BlockEnd::columnEnd: break;
        case BlockEnd::dataEnded: return;
        case BlockEnd::steppedBack: (void)ReaderSeek(reader, kPastTheData); return;
        }
        if (ReaderTell(reader) <= entryStart) {
            (void)ReaderSeek(reader, kPastTheData);
            return;
        }
    } while (ReaderTell(reader) < bodyEnd);
}

void SkipCellPayload(StreamReader* reader, uint8_t kind, uint32_t* formulaSizePosition) {
    switch (kind) {
    case kNumberCell: (void)ReaderSkip(reader, kNumberSize); break;
    case kTextCell:
    case kOtherTextCell: (void)ReaderSkip(reader, ReaderGetU16(reader)); break;
    case kFormulaCell: {
        // The size counts the unused byte, which is already passed over.
        const uint32_t size = ReaderReadU32At(reader, formulaSizePosition);
        (void)ReaderSkip(reader, size - 1);
        break;
    }
    case kEditCell: {
        const RecordHeader nested = ReadRecordHeader(reader);
        SkipRecordBody(reader, nested.length);
        break;
    }
    default: break;
    }
}

}  // namespace sdc
