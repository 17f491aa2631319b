#include "sheet_assembler.h"

#include <algorithm>

namespace sdchost {
namespace {

constexpr uint64_t kRowsWhenCountWrapped = 65536;
// A sheet's row count is 16-bit, so no document announces more rows than
// this; a larger announcement is cut here, so that the rows allocated for a
// section never exceed a sheet's.
constexpr uint64_t kMostRows = 65536;

uint64_t ColumnHeight(uint32_t announced) {
    if (announced == 0) return kRowsWhenCountWrapped;
    return std::min<uint64_t>(announced, kMostRows);
}

}  // namespace

SheetAssembler::SheetAssembler(SheetSummary summary) : columnHeight_(ColumnHeight(summary.rowCount)) {
    sheet_.summary = std::move(summary);
    sheet_.rows.resize(columnHeight_);
    sheet_.width = std::max<uint32_t>(sheet_.summary.columnCount, 1);
}

void SheetAssembler::Skip(uint64_t blanks) { position_ += blanks; }

void SheetAssembler::Put(Cell cell) {
    const uint64_t column = position_ / columnHeight_;
    const uint64_t row = position_ % columnHeight_;
    ++position_;
    if (column >= kMaxColumns) {
        ++sheet_.droppedCells;
        return;
    }
    Row& target = sheet_.rows[row];
    // Columns arrive in order, so each row grows at its end.
    if (!target.empty() && target.back().column >= column) {
        ++sheet_.droppedCells;
        return;
    }
    target.push_back({static_cast<uint32_t>(column), std::move(cell)});
    sheet_.width = std::max(sheet_.width, static_cast<uint32_t>(column + 1));
}

Sheet SheetAssembler::Finish() { return std::move(sheet_); }

}  // namespace sdchost
