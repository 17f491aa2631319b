// The sheet header scan: a quick pass over one sheet's records that finds its
// used range and reads its name before any cell is sent.
#pragma once

#include "io/stream_reader.h"

#include <cstdint>

namespace sdc {

// What the scan found of one sheet.
struct SheetHeader {
    // The name from the sheet's first SheetSettingsRecord, zero-terminated, in
    // a block of the process heap; null when the sheet has no settings record
    // before its records end or the heap refused the block.
    uint8_t* name;
    // The settings' flag byte, read only along with the name (its low byte at
    // the end of the data); 0 gives the sheet the attribute (1, 1, 0).
    uint8_t flag;
    // The used range: one more than the highest row holding a cell, and than
    // the highest column with a cell list; at least 1 each.
    uint16_t rowCount;
    uint16_t columnCount;
};

// Scans the sheet's records from docReader's position (reading the
// DocumentRecord on the way sets *regionEnd); the reader ends where it
// started. The caller releases the header.
[[nodiscard]] SheetHeader ScanSheetHeader(StreamReader* docReader, uint32_t* regionEnd);
void ReleaseSheetHeader(SheetHeader* header);

}  // namespace sdc
