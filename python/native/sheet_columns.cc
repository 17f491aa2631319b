#include "sheet_columns.h"

#include "cell_moments.h"

#include <cmath>

namespace sdcpython {
namespace {

constexpr int64_t kNanosecondsPerMillisecond = 1000000;

// What kinds of value a column holds, seen over its chosen cells.
struct ColumnContents {
    bool numbers = false;     // plain numbers, and dates out of any calendar
    bool timestamps = false;  // dates and date-times a timestamp holds
    bool others = false;      // texts, times of day, dates beyond timestamps
};

ColumnKind KindOf(const ColumnContents& contents) {
    if (contents.others || (contents.numbers && contents.timestamps)) return ColumnKind::object;
    return contents.timestamps ? ColumnKind::timestamp : ColumnKind::number;
}

}  // namespace

WholeNumbers WholeNumbersIn(const double* numbers, size_t count, size_t stride) {
    // Whole numbers from 2^63 on, in either direction, are beyond int64.
    constexpr double kInt64Bound = 9223372036854775808.0;
    if (count == 0) return WholeNumbers::no;
    bool beyond = false;
    for (size_t at = 0; at < count; ++at) {
        const double number = numbers[at * stride];
        // False for NaN, true for the infinities (which lie beyond).
        if (number != std::trunc(number)) return WholeNumbers::no;
        beyond = beyond || !(std::fabs(number) < kInt64Bound);
    }
    return beyond ? WholeNumbers::beyondInt64 : WholeNumbers::yes;
}

std::vector<TypedColumn> BuildColumns(const sdchost::Sheet& sheet, uint32_t dateBase, const std::vector<uint32_t>& rows,
                                      const std::vector<uint32_t>& columns) {
    // One pass: each cell goes where its column would keep it, and the
    // column's kind is settled from what it turned out to hold.
    std::vector<ColumnContents> contents(columns.size());
    std::vector<TypedColumn> typed(columns.size());
    for (TypedColumn& column : typed) column.numbers.assign(rows.size(), std::nan(""));
    ForEachChosenCell(sheet, rows, columns, [&](size_t slot, size_t at, const sdchost::CellView& cell) {
        ColumnContents& seen = contents[slot];
        if (seen.others) return;
        if (cell.kind == sdchost::CellKind::text) {
            seen.others = true;
            return;
        }
        const auto moment =
            cell.format == sdchost::DisplayFormat::plain ? std::nullopt : UnixMilliseconds(cell, dateBase);
        if (!moment) {
            seen.numbers = true;
            typed[slot].numbers[at] = cell.number;
        } else if (cell.format == sdchost::DisplayFormat::time || !FitsNanoseconds(*moment)) {
            seen.others = true;
        } else {
            std::vector<int64_t>& nanoseconds = typed[slot].nanoseconds;
            if (!seen.timestamps) nanoseconds.assign(rows.size(), kNotATime);
            seen.timestamps = true;
            nanoseconds[at] = *moment * kNanosecondsPerMillisecond;
        }
    });
    for (size_t slot = 0; slot < columns.size(); ++slot) {
        TypedColumn& column = typed[slot];
        column.kind = KindOf(contents[slot]);
        if (column.kind != ColumnKind::number) std::vector<double>().swap(column.numbers);
        if (column.kind != ColumnKind::timestamp) std::vector<int64_t>().swap(column.nanoseconds);
    }
    return typed;
}

}  // namespace sdcpython
