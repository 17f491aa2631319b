// Finding the document's item pool in "SfxStyleSheets".
#pragma once

#include "io/stream_reader.h"

#include <cstdint>

namespace sdc {

// Where the scan found the pool's first item array.
struct StylePool {
    bool found;
    uint32_t firstArray;
};

// Scans the style stream from the reader's position for the item pool, which
// must lie inside the pool record the stream begins with. When found, the
// reader is left at the pool's first item array. firstArray is set whenever
// an item pool record was read, even one whose array lies past the pool
// record's end (then found is false).
[[nodiscard]] StylePool ScanStylePool(StreamReader* reader);

}  // namespace sdc
