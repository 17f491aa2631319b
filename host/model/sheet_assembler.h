// Places the cells of one sheet as they arrive: column by column, each column
// from the top row down, empty stretches given as counts. A column is as tall
// as the sheet's used range, so every reported cell or blank moves one place
// down and a full column wraps to the top of the next.
#pragma once

#include "model/document_model.h"

#include <cstdint>

namespace sdchost {

class SheetAssembler {
public:
    // `rowCount` as announced by the section; 0 means the 16-bit count wrapped,
    // that is 65536 rows.
    SheetAssembler(SheetSummary summary);

    void Skip(uint64_t blanks);
    void Put(const CellView& cell);

    // The sheet with its rows indexed.
    [[nodiscard]] Sheet Finish();

    // The most columns a sheet can have here; cells beyond are dropped (and
    // counted) instead of growing the sheet without bound.
    static constexpr uint32_t kMaxColumns = SheetCells::kMostColumns;

private:
    Sheet sheet_;
    uint64_t columnHeight_;
    // The place the next cell or blank takes.
    uint64_t column_ = 0;
    uint64_t row_ = 0;
};

}  // namespace sdchost
