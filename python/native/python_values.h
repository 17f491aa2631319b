// Cells as Python values: float for numbers, str for texts, datetime.date,
// datetime.time and datetime.datetime for numbers with a date, time or
// date-time format, None for empty cells. Called with the interpreter's lock held.
#pragma once

#include "model/cell_values.h"

#include <pybind11/pybind11.h>

#include <cstdint>

namespace sdcpython {

// Once, when the module is loaded.
void PrepareDateTimes();

[[nodiscard]] pybind11::object CellValue(const sdchost::CellView& cell, uint32_t dateBase);

// A cell as a workbook reader hands it to pandas: "" when empty, a whole
// number as int (when wholeAsInt), a date as a datetime.datetime at midnight;
// otherwise as CellValue.
[[nodiscard]] pybind11::object WorkbookValue(const sdchost::CellView& cell, uint32_t dateBase, bool wholeAsInt);

}  // namespace sdcpython
