// A sheet's chosen rows and columns made into typed columns for a data frame:
// a column of plain numbers becomes doubles (NaN where empty), a column of
// dates and date-times nanoseconds from 1970 ("not a time" where empty), and
// any other column is left to be filled with Python values.
#pragma once

#include "model/document_model.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace sdcpython {

enum class ColumnKind {
    number,
    timestamp,
    object
};

inline constexpr int64_t kNotATime = std::numeric_limits<int64_t>::min();

struct TypedColumn {
    ColumnKind kind = ColumnKind::number;
    std::vector<double> numbers;       // kind number
    std::vector<int64_t> nanoseconds;  // kind timestamp
};

// A column of numbers as read_excel types it: int64 when every value is
// whole (no NaN, no gap), unless one of them lies beyond int64, where pandas'
// parser is left to type it.
enum class WholeNumbers {
    no,
    yes,
    beyondInt64
};

// Of `count` numbers `stride` doubles apart. Stops at the first value that is
// not whole: a column of fractions is told after a few of them.
[[nodiscard]] WholeNumbers WholeNumbersIn(const double* numbers, size_t count, size_t stride);

// `rows` (each below the sheet's row count) in the order given, `columns`
// (each below its width). A column with no cell is a column of numbers.
[[nodiscard]] std::vector<TypedColumn> BuildColumns(const sdchost::Sheet& sheet, uint32_t dateBase,
                                                    const std::vector<uint32_t>& rows,
                                                    const std::vector<uint32_t>& columns);

// Calls visit(slot, rowIndex, cell) for each cell that is not empty in the
// chosen rows and columns; slot is the column's place in `columns`, rowIndex
// the row's place in `rows`.
template <typename Visit>
void ForEachChosenCell(const sdchost::Sheet& sheet, const std::vector<uint32_t>& rows,
                       const std::vector<uint32_t>& columns, Visit&& visit) {
    std::vector<int32_t> slotOf(sheet.usedExtent().columns, -1);
    for (size_t slot = 0; slot < columns.size(); ++slot) slotOf[columns[slot]] = static_cast<int32_t>(slot);
    for (size_t at = 0; at < rows.size(); ++at) {
        for (const sdchost::PlacedCell placed : sheet.cells.Row(rows[at])) {
            if (placed.column >= slotOf.size() || placed.cell.kind == sdchost::CellKind::empty) continue;
            const int32_t slot = slotOf[placed.column];
            if (slot >= 0) visit(static_cast<size_t>(slot), at, placed.cell);
        }
    }
}

}  // namespace sdcpython
