#include "model/sheet_assembler.h"

#include <algorithm>

namespace sdchost {
namespace {

constexpr uint64_t kRowsWhenCountWrapped = 65536;
// A sheet's row count is 16-bit, so no document announces more rows than
// this; a larger announcement is cut here, so that the rows kept for a
// section never exceed a sheet's.
constexpr uint64_t kMostRows = SheetCells::kMostRows;

uint64_t ColumnHeight(uint32_t announced) {
    if (announced == 0) return kRowsWhenCountWrapped;
    return std::min<uint64_t>(announced, kMostRows);
}

}  // namespace

SheetAssembler::SheetAssembler(SheetSummary summary) : columnHeight_(ColumnHeight(summary.rowCount)) {
    sheet_.summary = std::move(summary);
    sheet_.cells = SheetCells(static_cast<uint32_t>(columnHeight_));
}

void SheetAssembler::Skip(uint64_t blanks) {
    const uint64_t place = row_ + blanks;
    column_ += place / columnHeight_;
    row_ = place % columnHeight_;
}

Sheet SheetAssembler::Finish() {
    sheet_.cells.IndexRows();
    return std::move(sheet_);
}

}  // namespace sdchost
