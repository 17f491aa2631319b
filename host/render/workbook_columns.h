// What a sheet's columns and rows need to show their cells: at the default
// width a spreadsheet program shows a date or time as ########, cuts a text
// at the next cell that holds anything, and shows one line of a wrapped text.
#pragma once

#include "model/document_model.h"

#include <cstdint>
#include <map>
#include <string_view>

namespace sdchost {

// A column is widened to at most this many characters for its texts; a
// longer line wraps (where the text is wrapped) or runs on.
inline constexpr double kWidestTextColumn = 60;
// The width a spreadsheet program gives a column by default, in characters.
inline constexpr double kDefaultColumnWidth = 8.43;
// A row is made tall enough for at most this many lines.
inline constexpr uint32_t kMostRowLines = 50;

// For each column that holds date or time numbers, the widest of their
// display formats (date-time, then date, then time).
[[nodiscard]] std::map<uint32_t, DisplayFormat> DateColumns(const Sheet& sheet);

// Characters that show a display format whole.
[[nodiscard]] double DisplayWidth(DisplayFormat format);

// For each column wider than the default, the characters that show its dates
// and the longest line of its texts (at most kWidestTextColumn), rounded up;
// and whether any text holds a line break (so that rows need measuring).
struct SheetColumns {
    std::map<uint32_t, uint32_t> widths;
    bool lineBreaks = false;
};
[[nodiscard]] SheetColumns ColumnWidths(const Sheet& sheet);

// The lines a text takes in a column `width` characters wide, wrapped.
[[nodiscard]] uint32_t TextLines(std::string_view utf8, uint32_t width);

// The lines the row's tallest text (one that holds a line break: those are
// the wrapped ones) takes at the columns' widths, at most kMostRowLines; 1
// for a row without such a text.
[[nodiscard]] uint32_t RowLines(const Sheet& sheet, uint32_t row, const std::map<uint32_t, uint32_t>& widths);

}  // namespace sdchost
