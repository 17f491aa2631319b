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
    void Put(const CellView& cell) {
        if (cell.kind == CellKind::empty) {
            Advance();  // takes its place, but holds no value
            return;
        }
        const uint64_t column = column_;
        const uint64_t row = Advance();
        if (column >= kMaxColumns ||
            !sheet_.cells.Append(static_cast<uint32_t>(row), static_cast<uint32_t>(column), cell)) [[unlikely]] {
            ++sheet_.droppedCells;
        }
    }
    // Put of a number, inline: it runs once for most cells of a document.
    [[gnu::always_inline]] void PutNumber(double number, DisplayFormat format) {
        const uint64_t column = column_;
        const uint64_t row = Advance();
        if (column >= kMaxColumns ||
            !sheet_.cells.AppendNumber(static_cast<uint32_t>(row), static_cast<uint32_t>(column), number, format))
            [[unlikely]] {
            ++sheet_.droppedCells;
        }
    }

    // The sheet with its rows indexed.
    [[nodiscard]] Sheet Finish();

    // The most columns a sheet can have here; cells beyond are dropped (and
    // counted) instead of growing the sheet without bound.
    static constexpr uint32_t kMaxColumns = SheetCells::kMostColumns;

private:
    // Moves to the next place; answers the row of the place left.
    [[gnu::always_inline]] uint64_t Advance() {
        const uint64_t row = row_;
        if (++row_ == columnHeight_) {
            row_ = 0;
            ++column_;
        }
        return row;
    }

    Sheet sheet_;
    uint64_t columnHeight_;
    // The place the next cell or blank takes.
    uint64_t column_ = 0;
    uint64_t row_ = 0;
};

}  // namespace sdchost
