#include "render/workbook_columns.h"

namespace sdchost {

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
            if (DisplayWidth(placed.cell.format) > DisplayWidth(widest)) widest = placed.cell.format;
        }
    }
    return columns;
}

}  // namespace sdchost
