/*
 * Appends integers, text and raw bytes to one growing vector, lowest byte first, and reads or
 * overwrites values already there. Reads and overwrites check their range first and throw instead
 * of growing the stream. A record takes beginRecord, then its body, then endRecord with the
 * position beginRecord returned.
 */
#include "byte_writer.h"

#include <stdexcept>

namespace sdctest {
namespace {

// A two-byte id, then a four-byte length at offset 2.
constexpr size_t RecordHeaderSize = 6;
constexpr size_t LengthFieldOffset = 2;

// Subtracting only after the first test cannot wrap, while at + width could. With 10 bytes, at 8
// and width 4, 2 are left and it throws.
void requireRange(const Bytes& stream, size_t at, size_t width) {
    if (at > stream.size() || stream.size() - at < width) {
        throw std::out_of_range("stream offset beyond the written bytes");
    }
}

}  // namespace

void ByteWriter::u16(uint16_t value) {
    out_.push_back(static_cast<uint8_t>(value));
    out_.push_back(static_cast<uint8_t>(value >> 8));
}

void ByteWriter::u32(uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out_.push_back(static_cast<uint8_t>(value >> shift));
}

void ByteWriter::bytes(std::span<const uint8_t> data) { out_.insert(out_.end(), data.begin(), data.end()); }

void ByteWriter::text(std::string_view data) { out_.insert(out_.end(), data.begin(), data.end()); }

void ByteWriter::zeros(size_t count) { out_.resize(out_.size() + count, 0); }

void ByteWriter::patchU16(size_t at, uint16_t value) { putU16(out_, at, value); }

void ByteWriter::patchU32(size_t at, uint32_t value) { putU32(out_, at, value); }

size_t ByteWriter::beginRecord(uint16_t id) {
    const size_t header = position();
    u16(id);
    u32(0);
    return header;
}

// For a header at 10 and a 5-byte body, position is 21 and 21 - 10 - 6 = 5 goes to offset 12. A
// given storedLength is written as it is, even if it disagrees with the body.
uint32_t ByteWriter::endRecord(size_t header, std::optional<uint32_t> storedLength) {
    const auto bodyLength = static_cast<uint32_t>(position() - header - RecordHeaderSize);
    const uint32_t stored = storedLength.value_or(bodyLength);
    patchU32(header + LengthFieldOffset, stored);
    return stored;
}

Bytes u16Bytes(uint16_t value) { return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)}; }

Bytes u32Bytes(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

Bytes TextBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

uint16_t readU16(const Bytes& stream, size_t at) {
    requireRange(stream, at, 2);
    return static_cast<uint16_t>(stream[at] | stream[at + 1] << 8);
}

uint32_t readU32(const Bytes& stream, size_t at) {
    requireRange(stream, at, 4);
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would run
    // into the sign bit.
    return static_cast<uint32_t>(stream[at]) | static_cast<uint32_t>(stream[at + 1]) << 8 |
           static_cast<uint32_t>(stream[at + 2]) << 16 | static_cast<uint32_t>(stream[at + 3]) << 24;
}

void putU16(Bytes& stream, size_t at, uint16_t value) {
    requireRange(stream, at, 2);
    stream[at] = static_cast<uint8_t>(value);
    stream[at + 1] = static_cast<uint8_t>(value >> 8);
}

void putU32(Bytes& stream, size_t at, uint32_t value) {
    requireRange(stream, at, 4);
    for (size_t i = 0; i < 4; ++i) stream[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace sdctest
