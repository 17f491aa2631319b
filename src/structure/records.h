// Chief header of structure/: record layout and walks, item pool, sheet table, sheet header and
// style scans. Includes io/ and interface/'s instance block and heap; sends nothing to the host.
//
// The record layout of the "StarCalcDocument" stream and the record walk
// that the sheet table, the sheet header scan and the cell reader share (the
// column walk within a sheet's column data is in column_walk.h).
#pragma once

#include "io/stream_reader.h"

#include <cstdint>

namespace sdc {

// Record identifiers.
inline constexpr uint16_t kDocumentRecord = 0x422D;
inline constexpr uint16_t kSheetRecord = 0x4222;
inline constexpr uint16_t kColumnDataRecord = 0x4240;
inline constexpr uint16_t kSheetSettingsRecord = 0x4242;
inline constexpr uint16_t kSheetStartRecord = 0x4243;
inline constexpr uint16_t kCellListRecord = 0x4250;
// What a header read at end of data gives; no record has this identifier.
inline constexpr uint16_t kEndOfDataId = 0xFFFF;

inline constexpr uint32_t kRecordHeaderSize = 6;

// Cell kinds of a cell list.
inline constexpr uint8_t kNumberCell = 1;
inline constexpr uint8_t kTextCell = 2;
inline constexpr uint8_t kFormulaCell = 3;
inline constexpr uint8_t kEmptyCell = 4;
inline constexpr uint8_t kEditCell = 5;
inline constexpr uint8_t kOtherTextCell = 6;
inline constexpr uint32_t kNumberSize = 8;

struct RecordHeader {
    uint16_t id;
    uint32_t length;
};

// Reads id and length; the reader then stands at the body.
[[nodiscard]] inline RecordHeader ReadRecordHeader(StreamReader* reader) {
    const uint16_t id = ReaderGetU16(reader);
    const uint32_t length = ReaderGetU32(reader);
    return {id, length};
}

// Whether the record at the reader's position begins a sheet: what tells, after
// a sheet's settings, that another sheet follows. The reader does not move.
[[nodiscard]] inline bool NextRecordStartsSheet(StreamReader* reader) {
    const uint16_t next = ReaderPeekU16(reader);
    return next == kSheetRecord || next == kSheetStartRecord;
}

// Passes over a body whose header was just read.
inline void SkipRecordBody(StreamReader* reader, uint32_t length) { (void)ReaderSkip(reader, length); }

// The containers of a stream's records: the record whose body is the region
// a walk stays in (its end becomes the walk's region end), and one whose body
// is entered rather than passed over. The two may be the same record.
struct RecordContainers {
    uint16_t region;
    uint16_t entered;
};
// "StarCalcDocument": the DocumentRecord holds everything, each SheetRecord a sheet.
inline constexpr RecordContainers kCalcDocumentContainers{kDocumentRecord, kSheetRecord};

// Why a record walk ended.
enum class WalkEnd {
    regionEnd,  // the position reached the end of the region container
    endOfData,  // a header read as EndOfDataId, or a step did not move forward
    byWalker,   // the walker's own end condition
    failed,     // the walker could not go on (no memory)
};

enum class WalkStep {
    goOn,
    stop,
    fail
};

// A record the walk hands to its walker: neither a container nor the end of
// the data. The reader stands at the body; the walker reads or passes over
// the whole record and says whether the walk goes on.
using RecordHandler = WalkStep (*)(void* walker, StreamReader* reader, RecordHeader header);

// Walks the records from the reader's position. Containers are entered (the
// region container's end becomes *regionEnd); the walk ends at EndOfDataId,
// when the position reaches *regionEnd, or when the walker stops it.
//
// Every step must move the position forward: a stored length whose sum wraps
// back to or below the record's start ends the walk as the end of the data
// does. Positions only grow and the data ends, so one walk makes at most one
// step per byte of the stream, plus the step that finds the end.
[[nodiscard]] WalkEnd WalkRecords(StreamReader* reader, const RecordContainers& containers, uint32_t* regionEnd,
                                  RecordHandler handler, void* walker);

// Passes over a cell's payload by its kind (the reader stands after the
// unused byte); a formula takes its size from *formulaSizePosition.
void SkipCellPayload(StreamReader* reader, uint8_t kind, uint32_t* formulaSizePosition);

}  // namespace sdc
