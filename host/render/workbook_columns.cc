/*
 * Measures a sheet's cells in characters, to size columns and then rows. ColumnWidths goes over
 * the used extent once and gives the widths and the line-break flag; RowLines takes those widths
 * back, so it has to run after it. Both count characters in the same way and share one margin,
 * which is added to a text's width and taken off again before its lines are counted.
 */
#include "render/workbook_columns.h"

#include <algorithm>
#include <cmath>

namespace sdchost {
namespace {

// The characters of a UTF-8 line, as a spreadsheet program's font shows them
// about as wide as one another.
size_t Characters(std::string_view utf8) {
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte letter
    // counts once.
    return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(),
                                             [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The characters of the text's longest line.
size_t LongestLine(std::string_view utf8) {
    size_t longest = 0;
    while (true) {
        const size_t end = utf8.find('\n');
        longest = std::max(longest, Characters(utf8.substr(0, end)));
        if (end == std::string_view::npos) return longest;
        utf8.remove_prefix(end + 1);
    }
}

// Some room beside the text, as programs measure a character by their own font.
constexpr double kTextMargin = 1;

}  // namespace

double DisplayWidth(DisplayFormat format) {
    // "2008-12-31", "09:05:07", "2008-12-31 09:05:07" and some room, as
    // programs measure a character by their own font.
    switch (format) {
    case DisplayFormat::date: return 12;
    case DisplayFormat::time: return 10;
    case DisplayFormat::dateTime: return 22;
    case DisplayFormat::plain: break;
    }
    return 0;
}

std::map<uint32_t, DisplayFormat> DateColumns(const Sheet& sheet) {
    std::map<uint32_t, DisplayFormat> columns;
    const UsedExtent used = sheet.usedExtent();
    for (uint32_t row = 0; row < used.rows; ++row) {
        for (const PlacedCell& placed : sheet.cells.Row(row)) {
            if (placed.column >= used.columns) break;  // columns ascend within a row
            if (placed.cell.kind != CellKind::number || placed.cell.format == DisplayFormat::plain) continue;
            DisplayFormat& widest = columns[placed.column];
            // Only a wider format replaces the one held: a time (10) followed by a date-time (22)
            // leaves the date-time.
            if (DisplayWidth(placed.cell.format) > DisplayWidth(widest)) widest = placed.cell.format;
        }
    }
    return columns;
}

SheetColumns ColumnWidths(const Sheet& sheet) {
    SheetColumns columns;
    std::map<uint32_t, double> widest;
    const UsedExtent used = sheet.usedExtent();
    for (uint32_t row = 0; row < used.rows; ++row) {
        for (const PlacedCell& placed : sheet.cells.Row(row)) {
            if (placed.column >= used.columns) break;  // columns ascend within a row
            const CellView& cell = placed.cell;
            double width = 0;
            if (cell.kind == CellKind::number && cell.format != DisplayFormat::plain) {
                width = DisplayWidth(cell.format);
            } else if (cell.kind == CellKind::text && !cell.text.empty()) {
                // A longest line of 20 characters asks for 21; one of 80 is held at 60.
                width = std::min(static_cast<double>(LongestLine(cell.text)) + kTextMargin, kWidestTextColumn);
                // Set even when the column stays at its default width, since a short text with a
                // break still needs a taller row.
                if (cell.text.find('\n') != std::string_view::npos) columns.lineBreaks = true;
            }
            // A text of 7 characters asks for 8 and leaves no entry; one of 8 asks for 9 and does.
            if (width > kDefaultColumnWidth) widest[placed.column] = std::max(widest[placed.column], width);
        }
    }
    for (const auto& [column, width] : widest) {
        columns.widths.emplace_hint(columns.widths.end(), column, static_cast<uint32_t>(std::ceil(width)));
    }
    return columns;
}

uint32_t TextLines(std::string_view utf8, uint32_t width) {
    // At least 1, as the line count below divides by it.
    const size_t room = std::max<uint32_t>(width, 1);
    uint64_t lines = 0;
    // Stops measuring a long text once the limit is reached; one long line can overshoot it, hence
    // the minimum on return.
    while (lines < kMostRowLines) {
        const size_t end = utf8.find('\n');
        const size_t characters = Characters(utf8.substr(0, end));
        // Rounded up: 25 characters in a room of 10 take 3 lines. An empty line still takes one.
        lines += characters == 0 ? 1 : (characters + room - 1) / room;
        if (end == std::string_view::npos) break;
        utf8.remove_prefix(end + 1);
    }
    return static_cast<uint32_t>(std::min<uint64_t>(lines, kMostRowLines));
}

uint32_t RowLines(const Sheet& sheet, uint32_t row, const std::map<uint32_t, uint32_t>& widths) {
    uint32_t lines = 1;
    for (const PlacedCell& placed : sheet.cells.Row(row)) {
        if (placed.column >= sheet.usedExtent().columns) break;
        const CellView& cell = placed.cell;
        if (cell.kind != CellKind::text || cell.text.find('\n') == std::string_view::npos) continue;
        const auto width = widths.find(placed.column);
        // A width of 21 leaves 20 characters for text; a column without an entry has 8, the
        // default cut to a whole number.
        const auto characters = static_cast<uint32_t>(width != widths.end() ? width->second - kTextMargin : kDefaultColumnWidth);
        lines = std::max(lines, TextLines(cell.text, characters));
    }
    return lines;
}

}  // namespace sdchost
