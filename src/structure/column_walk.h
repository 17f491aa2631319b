// The walk over a ColumnDataRecord's column entries, shared by the sheet
// header scan and the cell reader. It runs once per cell twice over every
// sheet, so it is a template over its visitor: each walker's cell step is
// compiled into the loop instead of being called through a pointer.
//
// A visitor has three members:
//   void OnColumnIndex(uint16_t column);  // the column index just read (0 to 255)
//   // One cell whose row and kind are read and whose unused byte is passed
//   // over; the visitor must consume the payload (SkipCellPayload does).
//   void OnCell(StreamReader* reader, uint16_t row, uint8_t kind, uint32_t* formulaSizePosition);
//   void OnCellListDone(uint16_t column);  // a cell list and its FormulaSizeRecord passed over
// and may have one more, for a visitor that sends nothing to the host:
//   // Passes over as many of the next `most` cells as are number cells lying
//   // in the buffer with a byte to spare, exactly as OnCell would; answers how many.
//   uint32_t PassNumberRun(StreamReader* reader, uint32_t most);
#pragma once

#include "structure/records.h"

#include <cstdint>

namespace sdc {
namespace column_walk {

// How the records of one ColumnBlock ended.
enum class BlockEnd {
    columnEnd,    // the position reached the column end
    dataEnded,    // a header, cell or size read at the end of the data
    steppedBack,  // a step did not move the position forward
};

// Where a walk that stepped back is left: no stream of 32-bit offsets has
// data there, so the next header reads as the end of the data, and so does
// every later one, as after a walk that met the end of the data.
inline constexpr uint32_t kPastTheData = 0xFFFFFFFFu;

// A CellEntry's row (u16) and kind (u8), then the unused byte.
inline constexpr uint32_t kCellHeadSize = 4;
// A number cell's head and its stored value.
inline constexpr uint32_t kNumberCellSize = kCellHeadSize + kNumberSize;

// Reads the row and kind of the next cell and passes over the unused byte;
// false when the data ended before the kind. With a byte left after the four
// the skip stays inside the buffer, so taking them at once is the same as
// fetching them one by one.
[[gnu::always_inline]] inline bool ReadCellHead(StreamReader* reader, uint16_t* row, uint16_t* kind) {
    if (ReaderBuffered(reader) > kCellHeadSize) [[likely]] {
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
template <typename Visitor>
BlockEnd WalkColumnBlock(StreamReader* reader, uint16_t column, uint32_t columnSize, uint32_t* columnEnd,
                         Visitor& visitor) {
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
                if constexpr (requires { visitor.PassNumberRun(reader, count); }) {
                    cell += visitor.PassNumberRun(reader, count - cell);
                    if (cell == count) break;
                }
                const uint32_t cellStart = ReaderTell(reader);
                uint16_t row = 0;
                uint16_t kind = 0;
                if (!ReadCellHead(reader, &row, &kind)) return BlockEnd::dataEnded;
                visitor.OnCell(reader, row, static_cast<uint8_t>(kind), &formulaSizePosition);
                // A formula size or an edit cell's length that leads back to
                // or below the cell's start would have the next cells read the
                // same bytes again, up to the count.
                if (ReaderTell(reader) <= cellStart) [[unlikely]]
                    return BlockEnd::steppedBack;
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
            visitor.OnCellListDone(column);
        }
        if (ReaderTell(reader) <= recordStart) return BlockEnd::steppedBack;
    } while (ReaderTell(reader) < *columnEnd);
    return BlockEnd::columnEnd;
}

}  // namespace column_walk

// Walks the ColumnEntry elements of a ColumnDataRecord body of that length;
// the reader stands at the body. When the data ends before the record's
// stated end, the walk ends as if the record had ended there. A step that
// does not move the position forward (a cell that leads back to or below its
// start, a record or a column entry that does, a record after a cell list
// that starts among its cells) ends the walk as the end of the data does: the
// reader is left where no data is, so that the record walk ends at its next
// header. Every position the walk steps to thus lies past the one before.
template <typename Visitor>
void WalkColumnData(StreamReader* reader, uint32_t length, Visitor& visitor) {
    using column_walk::BlockEnd;
    const uint32_t bodyStart = ReaderTell(reader);
    const uint32_t bodyEnd = bodyStart + length;
    uint32_t columnSizePosition = bodyEnd + kRecordHeaderSize;
    uint32_t columnEnd = 0;
    if (bodyStart >= bodyEnd) return;
    do {
        const uint32_t entryStart = ReaderTell(reader);
        const uint16_t column = ReaderGetByte(reader);
        if (column == kEndOfData16) return;
        visitor.OnColumnIndex(column);
        const uint32_t columnSize = ReaderReadU32At(reader, &columnSizePosition);
        switch (column_walk::WalkColumnBlock(reader, column, columnSize, &columnEnd, visitor)) {
        case BlockEnd::columnEnd: break;
        case BlockEnd::dataEnded: return;
        case BlockEnd::steppedBack: (void)ReaderSeek(reader, column_walk::kPastTheData); return;
        }
        if (ReaderTell(reader) <= entryStart) {
            (void)ReaderSeek(reader, column_walk::kPastTheData);
            return;
        }
    } while (ReaderTell(reader) < bodyEnd);
}

}  // namespace sdc
