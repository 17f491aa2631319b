// The moment a date or time cell stands for, as milliseconds from
// 1970-01-01: the day number counted from the document's date base. Times
// are kept to the millisecond, finer than the command's whole seconds but
// coarser than the day number's own rounding noise.
#pragma once

#include "model/cell_values.h"

#include <cstdint>
#include <optional>

namespace sdcpython {

inline constexpr int64_t kMillisecondsPerDay = 86400000;

// Nothing for a cell that is not a number with a date or time format, and for
// one that lies outside the years 1 to 9999 (the command writes its number).
[[nodiscard]] std::optional<int64_t> UnixMilliseconds(const sdchost::CellView& cell, uint32_t dateBase);

// Whether the moment fits a 64-bit count of nanoseconds (pandas' timestamps).
[[nodiscard]] bool FitsNanoseconds(int64_t unixMilliseconds);

[[nodiscard]] inline int64_t FloorDivide(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

}  // namespace sdcpython
