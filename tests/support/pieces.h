#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "byte_writer.h"

namespace sdctest {

// A text as the document stores it: a u16 count and 8-bit characters, byte for byte (zero bytes
// and bytes above 127 included). The count is the number of bytes unless the test stores another.
struct TextField {
    std::string bytes;
    std::optional<uint16_t> count;

    TextField() = default;
    TextField(const char* text) : bytes(text) {}
    TextField(std::string text) : bytes(std::move(text)) {}
    TextField(std::string text, uint16_t storedCount) : bytes(std::move(text)), count(storedCount) {}

    [[nodiscard]] uint16_t storedCount() const;
};

// A u16 count a and the run of bytes it announces, which no reader interprets: a + the layout's
// fixed extra bytes (e.g. "u16 a, a + 6 bytes"), all zero, unless the test writes another number.
struct CountedRun {
    uint16_t count = 0;
    std::optional<uint32_t> written;

    CountedRun(uint16_t storedCount = 0) : count(storedCount) {}
    CountedRun(uint16_t storedCount, uint32_t bytesWritten) : count(storedCount), written(bytesWritten) {}
};

// A record with any identifier and body; its length is the body's unless the test stores another.
struct RawRecord {
    uint16_t id = 0;
    Bytes body;
    std::optional<uint32_t> length;
};

// Bytes spliced in as they stand, outside any record framing.
struct RawBytes {
    Bytes bytes;
};

// What a test may place between the described parts of a stream.
using Piece = std::variant<RawRecord, RawBytes>;

[[nodiscard]] Piece Record(uint16_t id, Bytes body = {});
[[nodiscard]] Piece RawBytesPiece(Bytes bytes);
// The SheetStartRecord that may stand after a sheet; its body is never read.
[[nodiscard]] Piece SheetStartRecord(Bytes body = {});

// Damage applied to a finished stream: patches first (growing the stream when one reaches past its
// end), then the cut.
struct Patch {
    size_t offset = 0;
    Bytes bytes;
};
struct Damage {
    std::vector<Patch> patches;
    std::optional<size_t> truncateAt;
};

void WriteCountedText(ByteWriter& out, const TextField& text);
// A fixed text of width W: the count, then W bytes of which the text fills the first. The next field
// stands W bytes after the count whatever the count says; a text longer than W cannot be placed.
void WriteFixedText(ByteWriter& out, const TextField& text, size_t width);
void WriteCountedRun(ByteWriter& out, const CountedRun& run, uint32_t fixedExtra);
// Writes the pieces in order and returns the stream offset of each.
std::vector<uint32_t> WritePieces(ByteWriter& out, const std::vector<Piece>& pieces);
void ApplyDamage(Bytes& stream, const Damage& damage);

}  // namespace sdctest
