/*
 * Writes the parts that test streams are assembled from and damages a finished stream. The writers
 * append at the ByteWriter's current position, so the order of calls fixes the layout. For texts
 * and records, a count or length stored by the test replaces the derived one without changing the
 * bytes written. Offsets returned by WritePieces describe the stream before ApplyDamage alters it.
 */
#include "pieces.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "record_ids.h"

namespace sdctest {

uint16_t TextField::storedCount() const {
    // A stored count returns before the size check, so it also permits a text over 65535 bytes.
    if (count) return *count;
    if (bytes.size() > std::numeric_limits<uint16_t>::max()) {
        throw std::length_error("a text of more than 65535 bytes needs a stored count");
    }
    return static_cast<uint16_t>(bytes.size());
}

Piece Record(uint16_t id, Bytes body) { return RawRecord{.id = id, .body = std::move(body)}; }

Piece RawBytesPiece(Bytes bytes) { return RawBytes{.bytes = std::move(bytes)}; }

Piece SheetStartRecord(Bytes body) { return Record(SheetStartRecordId, std::move(body)); }

void WriteCountedText(ByteWriter& out, const TextField& text) {
    out.u16(text.storedCount());
    out.text(text.bytes);
}

void WriteFixedText(ByteWriter& out, const TextField& text, size_t width) {
    // Tests the real size, not the stored count, because the unsigned subtraction below would
    // wrap. With width 31, "abc" is followed by 28 zeros.
    if (text.bytes.size() > width) {
        throw std::invalid_argument("fixed text longer than its width; store a larger count instead");
    }
    out.u16(text.storedCount());
    out.text(text.bytes);
    out.zeros(width - text.bytes.size());
}

void WriteCountedRun(ByteWriter& out, const CountedRun& run, uint32_t fixedExtra) {
    out.u16(run.count);
    out.zeros(run.written.value_or(uint32_t{run.count} + fixedExtra));
}

std::vector<uint32_t> WritePieces(ByteWriter& out, const std::vector<Piece>& pieces) {
    std::vector<uint32_t> offsets;
    offsets.reserve(pieces.size());
    for (const Piece& piece : pieces) {
        offsets.push_back(static_cast<uint32_t>(out.position()));
        if (const auto* raw = std::get_if<RawRecord>(&piece)) {
            const size_t header = out.beginRecord(raw->id);
            out.bytes(raw->body);
            out.endRecord(header, raw->length);
        } else {
            out.bytes(std::get<RawBytes>(piece).bytes);
        }
    }
    return offsets;
}

void ApplyDamage(Bytes& stream, const Damage& damage) {
    for (const Patch& patch : damage.patches) {
        // Growth fills a gap with zeros: on a 10-byte stream, a 2-byte patch at offset 12 gives 14
        // bytes.
        if (stream.size() < patch.offset + patch.bytes.size()) stream.resize(patch.offset + patch.bytes.size(), 0);
        std::copy(patch.bytes.begin(), patch.bytes.end(), stream.begin() + static_cast<ptrdiff_t>(patch.offset));
    }
    // A cut at or past the end changes nothing.
    if (damage.truncateAt && *damage.truncateAt < stream.size()) stream.resize(*damage.truncateAt);
}

}  // namespace sdctest
