// The sheet table: the document's records cut into consecutive stretches, each
// with the offset of its first record and whether it holds cell data.
#pragma once

#include "interface/filter_proc.h"

#include <cstdint>

namespace sdc {

// Kinds of a sheet entry.
inline constexpr uint32_t kSheetWithCells = 1;
inline constexpr uint32_t kSheetWithoutCells = 2;

// The table grows in blocks of this many entries of two u32 words.
inline constexpr uint32_t kSheetTableGrowth = 200;
inline constexpr uint32_t kSheetEntryWords = 2;
inline constexpr uint32_t kSheetEntryBytes = kSheetEntryWords * sizeof(uint32_t);
// The entry index and the count are 16 bits wide: past this many entries the
// rest of the stream belongs to the last one.
inline constexpr uint32_t kMostSheetEntries = 0xFFFF;

[[nodiscard]] inline uint32_t& SheetEntryKind(FilterProc* proc, uint32_t index) {
    return proc->state.sheetTable[index * kSheetEntryWords];
}
[[nodiscard]] inline uint32_t& SheetEntryOffset(FilterProc* proc, uint32_t index) {
    return proc->state.sheetTable[index * kSheetEntryWords + 1];
}

// Walks "StarCalcDocument" from docReader's position once and fills the
// table; docReader ends where it started. ok when an entry holds cell data,
// noSheet when none does, streamMissing when the heap refuses the table.
[[nodiscard]] Status BuildSheetTable(FilterProc* proc);

}  // namespace sdc
