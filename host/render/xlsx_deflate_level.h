// The deflate level of the XLSX package: libxlsxwriter packs its parts at
// zlib's default level and has no setting; this program's definition of the
// minizip function it calls asks for the fastest level (xlsx_deflate_level.cc).
#pragma once

namespace sdchost {

// Whether the packing is at the fastest level: minizip's own function was
// found to hand it on to. A writer calls this, which also keeps the
// definition in the program.
[[nodiscard]] bool FastXlsxDeflate();

}  // namespace sdchost
