// The fixed-notation text of a number with few decimals (0.25, 1234.5, 17),
// found by scaling with powers of ten instead of the general search for the
// shortest digits, which takes several times as long.
#pragma once

namespace sdchost {

// For a finite value: the shortest fixed-notation text that reads back as the
// value, the same as std::to_chars(..., std::chars_format::fixed) gives,
// written at out (which has room for 64 bytes); returns its end. nullptr when the value
// is not a short decimal below 2^50, where the general search has to decide.
char* WriteShortDecimal(double value, char* out);

}  // namespace sdchost
