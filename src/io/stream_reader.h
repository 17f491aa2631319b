// Chief header of io/: the stream reader. Includes, of the filter, only the host's stream methods
// and the heap layer (interface/host_services.h, interface/process_heap.h).
//
// The buffered little-endian reader every stream of a document is read
// through. The byte fetch is the inner step of every parser: a decrement, a
// test and a load, with the refill as the only out-of-line path.
#pragma once

#include <sdcfilter/sdcfilter.h>

#include <cstdint>

struct StreamReader {
    int32_t bytesLeft;       // bytes of the buffer not yet fetched; -1 after end of data
    uint32_t bytesInBuffer;  // what the last host read delivered
    int64_t bufferStart;     // stream position of the buffer's first byte
    const uint8_t* cursor;   // next byte to fetch while bytesLeft >= 0
    HostStream* stream;      // not owned
    void* selfBlock;         // the reader's own allocation
    uint8_t* buffer;
    uint32_t bufferSize;
};

namespace sdc {

// Result of a 16-bit read at end of data; a byte fetch gives the same value.
inline constexpr uint16_t kEndOfData16 = 0xFFFF;
// Result of a 32-bit read at end of data.
inline constexpr uint32_t kEndOfData32 = 0xFFFFFFFF;

// A new reader over the stream with a buffer of that many bytes, which
// whoever makes the reader chooses (1 to 0x7FFFFFFF, the reach of bytesLeft);
// null when the heap refuses either block.
[[nodiscard]] StreamReader* ReaderCreate(HostStream* stream, uint32_t bufferSize);
// Releases buffer and reader and gives back the stream, which the caller closes.
HostStream* ReaderDestroy(StreamReader* reader);

// Refills the buffer from the host and returns its first byte, or the
// end-of-data value when the host delivers nothing.
[[nodiscard]] uint16_t ReaderRefill(StreamReader* reader);

// The next byte, 0 to 255, or kEndOfData16.
[[nodiscard]] inline uint16_t ReaderGetByte(StreamReader* reader) {
    if (--reader->bytesLeft >= 0) return *reader->cursor++;
    return ReaderRefill(reader);
}

// True when the last fetch found no data: a walk over counted entries stops
// here instead of taking end-of-data values for content.
[[nodiscard]] inline bool ReaderHitEnd(const StreamReader* reader) { return reader->bytesLeft < 0; }

// Little-endian 16-bit value; kEndOfData16 when the high byte lies past the end.
[[nodiscard]] inline uint16_t ReaderGetU16(StreamReader* reader) {
    if (reader->bytesLeft >= 2) {
        const uint16_t value = static_cast<uint16_t>(reader->cursor[0] | (reader->cursor[1] << 8));
        reader->cursor += 2;
        reader->bytesLeft -= 2;
        return value;
    }
    const uint16_t low = ReaderGetByte(reader);
    const uint16_t high = ReaderGetByte(reader);
    if (high == kEndOfData16) return kEndOfData16;
    return static_cast<uint16_t>(low | (high << 8));
}

// A fetched byte widened as a signed 16-bit value, so that end of data turns
// every bit on.
[[nodiscard]] inline uint32_t WidenFetch(uint16_t fetched) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(fetched)));
}

// Little-endian 32-bit value; kEndOfData32 when its last byte lies past the end.
[[nodiscard]] inline uint32_t ReaderGetU32(StreamReader* reader) {
    if (reader->bytesLeft >= 4) {
        const uint8_t* c = reader->cursor;
        const uint32_t value = static_cast<uint32_t>(c[0]) | (static_cast<uint32_t>(c[1]) << 8) |
                               (static_cast<uint32_t>(c[2]) << 16) | (static_cast<uint32_t>(c[3]) << 24);
        reader->cursor += 4;
        reader->bytesLeft -= 4;
        return value;
    }
    uint32_t value = WidenFetch(ReaderGetByte(reader));
    value |= WidenFetch(ReaderGetByte(reader)) << 8;
    value |= WidenFetch(ReaderGetByte(reader)) << 16;
    const uint16_t top = ReaderGetByte(reader);
    if (top == kEndOfData16) return kEndOfData32;
    return value | (static_cast<uint32_t>(top) << 24);
}

// The reading position as an unsigned 32-bit stream offset.
[[nodiscard]] inline uint32_t ReaderTell(const StreamReader* reader) {
    return static_cast<uint32_t>(reader->bufferStart + reader->bytesInBuffer - reader->bytesLeft);
}

// Moves the reader to the position through the host; the next fetch refills.
[[nodiscard]] uint32_t ReaderSeekOutside(StreamReader* reader, uint32_t position);

// Moves to an absolute position: inside the buffer without the host, otherwise
// through the host's seek, whose result is the answer (0 inside the buffer).
inline uint32_t ReaderSeek(StreamReader* reader, uint32_t position) {
    const int64_t target = position;
    if (reader->bufferStart <= target && target < reader->bufferStart + reader->bytesInBuffer) {
        const int64_t offset = target - reader->bufferStart;
        reader->bytesLeft = static_cast<int32_t>(reader->bytesInBuffer - offset);
        reader->cursor = reader->buffer + offset;
        return 0;
    }
    return ReaderSeekOutside(reader, position);
}

// Passes over n bytes: a seek to the position plus n, in 32-bit arithmetic.
// A step that ends before the buffer's last byte is the seek's in-buffer case
// done on the cursor alone; the cell walks take one for every cell.
inline uint32_t ReaderSkip(StreamReader* reader, uint32_t count) {
    if (reader->bytesLeft > 0 && count < static_cast<uint32_t>(reader->bytesLeft)) {
        reader->cursor += count;
        reader->bytesLeft -= static_cast<int32_t>(count);
        return 0;
    }
    return ReaderSeek(reader, ReaderTell(reader) + count);
}

// How many fetched-ahead bytes the buffer still holds.
[[nodiscard]] inline uint32_t ReaderBuffered(const StreamReader* reader) {
    return reader->bytesLeft > 0 ? static_cast<uint32_t>(reader->bytesLeft) : 0;
}

// The next count bytes when the buffer holds all of them, which are then
// fetched; null with nothing fetched otherwise, when the caller fetches them
// one by one.
[[nodiscard]] inline const uint8_t* ReaderTakeBuffered(StreamReader* reader, uint32_t count) {
    if (reader->bytesLeft < 0 || static_cast<uint32_t>(reader->bytesLeft) < count) return nullptr;
    const uint8_t* bytes = reader->cursor;
    reader->cursor += count;
    reader->bytesLeft -= static_cast<int32_t>(count);
    return bytes;
}

// The 32-bit value stored at *position; advances *position by 4 and leaves
// the reader where it was.
[[nodiscard]] uint32_t ReaderReadU32At(StreamReader* reader, uint32_t* position);

// The next 16-bit value without moving the reader.
[[nodiscard]] uint16_t ReaderPeekU16(StreamReader* reader);

}  // namespace sdc
