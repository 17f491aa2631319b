/*
 * Keeps one buffer of a host stream in step with a 32-bit reading position. The inline fetches in
 * the header take bytes until bytesLeft drops below zero, then the refill moves bufferStart past
 * the old buffer, puts the host stream there and reads again. Seeks outside the buffer only empty
 * it and record the target, so the next fetch loads the data. The position is derived as
 * bufferStart + bytesInBuffer - bytesLeft, so these three fields must change together.
 */
#include "io/stream_reader.h"

#include "interface/host_services.h"
#include "interface/process_heap.h"

namespace sdc {
namespace {

constexpr uint32_t kQueryPositionsIn32Bits = SDC_QUERY_32BIT_POSITIONS;

// Someone else may have moved the host stream since the last read; put it
// back at the buffer's start before reading.
void PlaceHostStream(StreamReader* reader) {
    HostStream* stream = reader->stream;
    if (HostQuery(stream, kQueryPositionsIn32Bits) != 0) {
        uint32_t position = 0;
        (void)HostTell(stream, &position);
        if (static_cast<int64_t>(position) != reader->bufferStart)
            (void)HostSeek(stream, static_cast<uint32_t>(reader->bufferStart));
    } else {
        uint64_t position = 0;
        (void)HostTell64(stream, &position);
        if (position != static_cast<uint64_t>(reader->bufferStart))
            (void)HostSeek64(stream, static_cast<uint64_t>(reader->bufferStart));
    }
}

}  // namespace

StreamReader* ReaderCreate(HostStream* stream, uint32_t bufferSize) {
    auto* reader = static_cast<StreamReader*>(HeapAllocate(sizeof(StreamReader)));
    if (reader == nullptr) return nullptr;
    reader->selfBlock = reader;
    reader->buffer = static_cast<uint8_t*>(HeapAllocate(bufferSize));
    if (reader->buffer == nullptr) {
        HeapRelease(reader->selfBlock);
        return nullptr;
    }
    reader->stream = stream;
    reader->bufferSize = bufferSize;
    // Zero counts make the first fetch drop bytesLeft to -1 and refill, so creation itself reads
    // nothing.
    reader->bytesLeft = 0;
    reader->bytesInBuffer = 0;
    reader->bufferStart = 0;
    reader->cursor = reader->buffer;
    return reader;
}

HostStream* ReaderDestroy(StreamReader* reader) {
    // Taken before the release, since the pointer lives in the reader's own block.
    HostStream* stream = reader->stream;
    HeapRelease(reader->buffer);
    HeapRelease(reader->selfBlock);
    return stream;
}

uint16_t ReaderRefill(StreamReader* reader) {
    // With 512 bytes delivered at 0 the next buffer starts at 512; after an outside seek or end of
    // data this adds 0.
    reader->bufferStart += reader->bytesInBuffer;
    PlaceHostStream(reader);
    uint32_t delivered = 0;
    if (HostRead(reader->stream, reader->buffer, reader->bufferSize, &delivered) != 0) delivered = 0;
    // A host that claims more than it was asked for cannot have written it.
    if (delivered > reader->bufferSize) delivered = reader->bufferSize;
    reader->bytesInBuffer = delivered;
    // The first byte is returned directly, so cursor and bytesLeft already count it as fetched.
    reader->cursor = reader->buffer + 1;
    if (delivered == 0) {
        reader->bytesLeft = -1;
        return kEndOfData16;
    }
    reader->bytesLeft = static_cast<int32_t>(delivered - 1);
    return reader->buffer[0];
}

uint32_t ReaderSeekOutside(StreamReader* reader, uint32_t position) {
    // Without clearing both counts, the next refill would add the old buffer's size to the new
    // position.
    reader->bytesInBuffer = 0;
    reader->bytesLeft = 0;
    const uint32_t result = HostSeek(reader->stream, position);
    reader->bufferStart = position;
    return result;
}

uint32_t ReaderReadU32At(StreamReader* reader, uint32_t* position) {
    // Taken before the seek, because reading the value may replace the buffer.
    const uint32_t resume = ReaderTell(reader);
    (void)ReaderSeek(reader, *position);
    const uint32_t value = ReaderGetU32(reader);
    *position += 4;
    (void)ReaderSeek(reader, resume);
    return value;
}

uint16_t ReaderPeekU16(StreamReader* reader) {
    const uint32_t resume = ReaderTell(reader);
    const uint16_t value = ReaderGetU16(reader);
    (void)ReaderSeek(reader, resume);
    return value;
}

}  // namespace sdc
