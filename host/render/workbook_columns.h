// What a sheet's columns need to show their dates: at the default width a
// spreadsheet program shows a date or time as ########.
#pragma once

#include "model/document_model.h"

#include <cstdint>
#include <map>

namespace sdchost {

// For each column that holds date or time numbers, the widest of their
// display formats (date-time, then date, then time).
[[nodiscard]] std::map<uint32_t, DisplayFormat> DateColumns(const Sheet& sheet);

// Characters that show a display format whole.
[[nodiscard]] double DisplayWidth(DisplayFormat format);

}  // namespace sdchost
