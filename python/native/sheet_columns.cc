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

void Classify(ColumnContents& contents, const sdchost::CellView& cell, uint32_t dateBase) {
    if (cell.kind == sdchost::CellKind::text) {
        contents.others = true;
        return;
    }
    const auto moment = UnixMilliseconds(cell, dateBase);
    if (!moment) {
        contents.numbers = true;
    } else if (cell.format == sdchost::DisplayFormat::time || !FitsNanoseconds(*moment)) {
        contents.others = true;
    } else {
        contents.timestamps = true;
    }
}

ColumnKind KindOf(const ColumnContents& contents) {
    if (contents.others || (contents.numbers && contents.timestamps)) return ColumnKind::object;
    return contents.timestamps ? ColumnKind::timestamp : ColumnKind::number;
}

}  // namespace

std::vector<TypedColumn> BuildColumns(const sdchost::Sheet& sheet, uint32_t dateBase, const std::vector<uint32_t>& rows,
                                      const std::vector<uint32_t>& columns) {
    std::vector<ColumnContents> contents(columns.size());
    ForEachChosenCell(sheet, rows, columns, [&](size_t slot, size_t, const sdchost::CellView& cell) {
        Classify(contents[slot], cell, dateBase);
    });
    std::vector<TypedColumn> typed(columns.size());
    for (size_t slot = 0; slot < columns.size(); ++slot) {
        typed[slot].kind = KindOf(contents[slot]);
        if (typed[slot].kind == ColumnKind::number) typed[slot].numbers.assign(rows.size(), std::nan(""));
        if (typed[slot].kind == ColumnKind::timestamp) typed[slot].nanoseconds.assign(rows.size(), kNotATime);
    }
    ForEachChosenCell(sheet, rows, columns, [&](size_t slot, size_t at, const sdchost::CellView& cell) {
        TypedColumn& column = typed[slot];
        if (column.kind == ColumnKind::number) {
            column.numbers[at] = cell.number;
        } else if (column.kind == ColumnKind::timestamp) {
            column.nanoseconds[at] = *UnixMilliseconds(cell, dateBase) * kNanosecondsPerMillisecond;
        }
    });
    return typed;
}

}  // namespace sdcpython
