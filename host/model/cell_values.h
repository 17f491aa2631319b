// What a cell holds: nothing, a number with its display format, or a text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sdchost {

// The display formats a number cell can name (OutCellAttr(2, 0, f)).
enum class DisplayFormat : uint8_t { plain = 0, date = 1, time = 2, dateTime = 3 };

enum class CellKind : uint8_t { empty, number, text };

// A cell that owns its text: the one being received, or one made by hand.
struct Cell {
    CellKind kind = CellKind::empty;
    DisplayFormat format = DisplayFormat::plain;
    double number = 0;
    std::string text;  // UTF-8; line breaks as '\n', tabs as '\t'
};

// A cell as renderers read it; the text lives in the sheet (or in the Cell
// it was made from) and is valid as long as that.
struct CellView {
    CellKind kind = CellKind::empty;
    DisplayFormat format = DisplayFormat::plain;
    double number = 0;
    std::string_view text;

    CellView() = default;
    CellView(CellKind k, DisplayFormat f, double n, std::string_view t) : kind(k), format(f), number(n), text(t) {}
    // Implicit: wherever a view is read, a Cell can stand.
    CellView(const Cell& cell) : kind(cell.kind), format(cell.format), number(cell.number), text(cell.text) {}
};

// A cell with its column, as a row yields them: only the cells that are not
// empty, in column order.
struct PlacedCell {
    uint32_t column = 0;
    CellView cell;
};

}  // namespace sdchost
