#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace sdctest {

using Bytes = std::vector<uint8_t>;

// One stream being written: a single growing byte vector, little-endian throughout. A position is
// the offset from the stream's first byte, which is what every absolute position stored in the
// document counts from, so the writer always knows where a field lands.
class ByteWriter {
public:
    [[nodiscard]] size_t position() const { return out_.size(); }

    void u8(uint8_t value) { out_.push_back(value); }
    void u16(uint16_t value);
    void u32(uint32_t value);
    void bytes(std::span<const uint8_t> data);
    void text(std::string_view data);
    void zeros(size_t count);

    void patchU16(size_t at, uint16_t value);
    void patchU32(size_t at, uint32_t value);

    // A RecordHeader whose length is left open until the body has been written.
    [[nodiscard]] size_t beginRecord(uint16_t id);
    // Stores the body's length (or the test's stored length instead) and returns what was stored.
    uint32_t endRecord(size_t header, std::optional<uint32_t> storedLength);

    [[nodiscard]] Bytes take() { return std::move(out_); }

private:
    Bytes out_;
};

// Little-endian values as bytes, for splicing and for expected streams in tests.
Bytes u16Bytes(uint16_t value);
Bytes u32Bytes(uint32_t value);
Bytes TextBytes(std::string_view text);
Bytes Concat(std::initializer_list<Bytes> parts);

// Reads back and overwrites values of a built stream.
[[nodiscard]] uint16_t readU16(const Bytes& stream, size_t at);
[[nodiscard]] uint32_t readU32(const Bytes& stream, size_t at);
void putU16(Bytes& stream, size_t at, uint16_t value);
void putU32(Bytes& stream, size_t at, uint32_t value);

}  // namespace sdctest
