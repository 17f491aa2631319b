// The shortest digits of a double laid out without an exponent: the digits
// std::to_chars finds in scientific form (its quickest shortest search),
// moved around the decimal point, instead of its fixed form, which takes
// nearly twice as long for the same digits.
#pragma once

namespace sdchost {

// For a finite value below 2^53 in magnitude: the text
// std::to_chars(..., std::chars_format::fixed) gives, written at out (which
// has room for 64 bytes); returns its end. nullptr for larger magnitudes,
// whose fixed form holds the exact integer rather than the shortest digits.
char* WriteFixedShortest(double value, char* out);

}  // namespace sdchost
