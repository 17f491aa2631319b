// The sheet header scan: a quick pass over one sheet's records that finds its
// used range and reads its name before any cell is sent.
#pragma once

#include "io/stream_reader.h"

namespace sdc {

// Sends the sheet's name (and the attribute of its flag) and sets rowCount and
// columnCount; the reader ends where it started.
void ScanSheetHeader(StreamReader* docReader, FilterProc* proc);

}  // namespace sdc
