// Finding the document's item pool in "SfxStyleSheets".
#pragma once

#include "interface/filter_proc.h"

namespace sdc {

// Scans the style stream for the item pool. Leaves styleReader at the pool's
// first item array (stylePosition) when found; otherwise releases it.
void ScanStylePool(FilterProc* proc);

}  // namespace sdc
