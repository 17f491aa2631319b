// How cell values and property texts read as text: numbers in their shortest
// exact form, date and time numbers as ISO dates and times.
#pragma once

#include "model/document_model.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sdchost {

enum class DateStyle { iso, serial };

// Room WriteNumberText needs at most.
inline constexpr std::size_t kNumberTextCapacity = 64;

// The shortest decimal form that reads back as the same double, without an
// exponent for magnitudes from 1e-6 up to 1e21 (100000, 0.000001, 1e+21,
// 1e-07); NaN and the infinities as "NaN", "Infinity", "-Infinity".
[[nodiscard]] std::string NumberText(double value);
// The same text written at out (kNumberTextCapacity bytes); returns its end.
char* WriteNumberText(double value, char* out);

// A day number counted from the Julian day `dateBase` (day 0), as
// "2008-12-31" (date), "09:05:07" (time of day) or "2008-12-31 09:05:07".
// Nothing when the value is no day between the years 1 and 9999.
[[nodiscard]] std::optional<std::string> DayNumberText(double days, DisplayFormat format, uint32_t dateBase);

// A property date as the filter writes it, "12/31/08", as "2008-12-31"; two-digit
// years 69 to 99 are 1969 to 1999, 00 to 68 are 2000 to 2068. Any other text is
// returned as it is.
[[nodiscard]] std::string IsoPropertyDate(std::string_view text);

// Column k (from 0) as a spreadsheet names it: A, ..., Z, AA, ...
[[nodiscard]] std::string ColumnName(uint32_t column);
// "A1:C10" for a used range of `rows` by `columns`; empty when either is 0.
[[nodiscard]] std::string UsedRange(uint32_t rows, uint32_t columns);

struct ValueStyle {
    DateStyle dates = DateStyle::iso;
    uint32_t dateBase = kDefaultDateBase;
};

// A cell as text: its number or date, its text, or nothing.
[[nodiscard]] std::string CellText(const CellView& cell, const ValueStyle& style);

}  // namespace sdchost
