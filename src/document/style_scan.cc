#include "document/style_scan.h"

#include "document/document.h"
#include "structure/records.h"

namespace sdc {
namespace {

constexpr uint16_t kStylePoolRecord = 0x4213;
constexpr uint16_t kItemPoolRecord = 0x4214;
// Fields of the item pool record before the counts that place its first array.
constexpr uint32_t kItemPoolLeadingBytes = 20;
constexpr uint32_t kItemPoolAfterFirstCount = 8;
constexpr uint32_t kItemArrayEntrySize = 4;
constexpr uint32_t kFirstArrayOffset = 14;

// Reads the item pool record's counts and moves to its first item array.
uint32_t SeekFirstItemArray(StreamReader* reader) {
    (void)ReaderSkip(reader, kItemPoolLeadingBytes);
    const uint16_t skipped = ReaderGetU16(reader);
    (void)ReaderSkip(reader, uint32_t{skipped} + kItemPoolAfterFirstCount);
    const uint16_t entries = ReaderGetU16(reader);
    const uint32_t base = ReaderGetU32(reader);
    const uint32_t firstArray = base + kItemArrayEntrySize * entries + kFirstArrayOffset;
    (void)ReaderSeek(reader, firstArray);
    return firstArray;
}

}  // namespace

void ScanStylePool(FilterProc* proc) {
    DocumentState& state = proc->state;
    StreamReader* reader = state.styleReader;
    // The scan looks inside the pool record only; until it is read the limit
    // is 0, so a stream that begins otherwise ends after its first record.
    uint32_t limit = 0;
    bool found = false;
    for (;;) {
        const uint32_t recordStart = ReaderTell(reader);
        const RecordHeader header = ReadRecordHeader(reader);
        if (header.id == kEndOfDataId) break;
        const uint32_t bodyStart = ReaderTell(reader);
        if (header.id == kStylePoolRecord) {
            limit = bodyStart + header.length;
        } else if (header.id == kItemPoolRecord) {
            state.stylePosition = SeekFirstItemArray(reader);
            found = true;
        } else {
            SkipRecordBody(reader, header.length);
        }
        const uint32_t position = ReaderTell(reader);
        if (position >= limit) break;
        if (found) return;
        // A length that leads back to or below the record's start would make
        // the scan read the same records forever; it ends as the data would.
        if (position <= recordStart) break;
    }
    ReleaseStreamReader(state.styleReader);
}

}  // namespace sdc
