#include "render/short_decimal.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace sdchost {
namespace {

// Powers of ten up to here are exact doubles, so digits / 10^d is the
// correctly rounded value of the decimal, as reading it back gives.
constexpr int kMostDecimals = 15;
constexpr double kPowersOfTen[kMostDecimals + 1] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
// Below this many units of the last decimal, two decimals of the same
// precision lie several doubles apart, so at most one of them reads back as
// the value, and the value times 10^d is exact to well under one unit.
constexpr double kMostDigits = 0x1p50;
constexpr double kScalingError = 0x1p-51;
// Digits of a number below 2^50 with up to 15 decimals, and the zero before
// the point, fit in this many bytes; they are copied in blocks of this size.
constexpr int kLongestDigits = 32;

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// `digits` with a decimal point before its last `decimals` digits, and a
// zero before the point when nothing else stands there.
char* WriteDigits(uint64_t digits, int decimals, char* out) {
    // Written from the middle backwards, so that a block copy from any
    // starting digit stays inside.
    char text[2 * kLongestDigits] = {};
    char* const last = text + kLongestDigits;
    char* first = last;
    while (digits >= 100) {
        first -= 2;
        std::memcpy(first, kDigitPairs + 2 * (digits % 100), 2);
        digits /= 100;
    }
    if (digits >= 10) {
        first -= 2;
        std::memcpy(first, kDigitPairs + 2 * digits, 2);
    } else {
        *--first = static_cast<char>('0' + digits);
    }
    while (last - first <= decimals) *--first = '0';
    const auto whole = static_cast<int>(last - first) - decimals;
    std::memcpy(out, first, kLongestDigits);
    out += whole;
    if (decimals == 0) return out;
    *out++ = '.';
    std::memcpy(out, first + whole, kLongestDigits);
    return out + decimals;
}

}  // namespace

char* WriteShortDecimal(double value, char* out) {
    const double magnitude = std::fabs(value);
    if (!(magnitude < kMostDigits)) return nullptr;
    for (int decimals = 0; decimals <= kMostDecimals; ++decimals) {
        const double scaled = magnitude * kPowersOfTen[decimals];
        if (scaled >= kMostDigits) return nullptr;
        // Signed conversions: one instruction each way, where unsigned ones branch.
        const auto digits = static_cast<int64_t>(scaled + 0.5);
        // A decimal that reads back as the value lies within a rounding error
        // of the scaled value (at most 1.5 * 2^-52 of it); farther: none of
        // this precision does.
        if (std::fabs(scaled - static_cast<double>(digits)) > scaled * kScalingError) continue;
        if (static_cast<double>(digits) / kPowersOfTen[decimals] != magnitude) continue;
        // A last decimal 0 means a shorter decimal reads back as the value too
        // and the scaling missed it: the general search decides.
        if (decimals > 0 && digits % 10 == 0) return nullptr;
        if (std::signbit(value)) *out++ = '-';
        return WriteDigits(static_cast<uint64_t>(digits), decimals, out);
    }
    return nullptr;
}

}  // namespace sdchost
