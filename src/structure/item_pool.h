// The item pool, as the document's pool in "SfxStyleSheets" and an edit cell's
// own pool store it, and the chain of item arrays it starts. Positions in it
// are absolute stream positions, computed in 32 bits.
#pragma once

#include "io/stream_reader.h"

#include <cstdint>

namespace sdc {

// The pool header: 20 bytes, a counted run (u16 a and a bytes), 8 bytes, then
// the chain fields n (u16) and m (u32).
inline constexpr uint32_t kPoolRunOffset = 20;
inline constexpr uint32_t kPoolChainPastRun = 8;
// The first item array stands this far past m + 4n.
inline constexpr uint32_t kFirstArrayPastChain = 14;

// An item array: 2 bytes, the u16 identifier, 12 bytes, the chain fields n
// (u16) and m (u32), then its items; the next array stands at m + 4n.
inline constexpr uint32_t kArrayIdentifierOffset = 2;
inline constexpr uint32_t kArrayChainOffset = 16;
inline constexpr uint32_t kArrayItemsOffset = 22;
inline constexpr uint32_t kArrayIdentifierEnd = kArrayIdentifierOffset + sizeof(uint16_t);
inline constexpr uint32_t kChainEntrySize = 4;
static_assert(kArrayItemsOffset == kArrayChainOffset + sizeof(uint16_t) + sizeof(uint32_t), "items follow n and m");

// From the pool header's first byte: reads the header and answers where the
// pool's first item array stands. The reader is left after the header.
[[nodiscard]] uint32_t ReadFirstItemArrayPosition(StreamReader* reader);

// From the chain fields of an array: answers m + 4n, where the next array
// stands. The reader is left after m.
[[nodiscard]] uint32_t ReadNextArrayPosition(StreamReader* reader);

// From an array's first byte: answers its identifier. The reader is left
// after the identifier.
[[nodiscard]] inline uint16_t ReadArrayIdentifier(StreamReader* reader) {
    (void)ReaderSkip(reader, kArrayIdentifierOffset);
    return ReaderGetU16(reader);
}

}  // namespace sdc
