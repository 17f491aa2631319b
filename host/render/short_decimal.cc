#include "render/short_decimal.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace sdchost {
namespace {

// Powers of ten up to here are exact doubles, so digits / 10^d is the
// correctly rounded value of the decimal, as reading it back gives.
constexpr int kMostDecimals = 15;
constexpr double kPowersOfTen[kMostDecimals + 1] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
// Below this many units of the last decimal, two decimals of the same
// precision lie more than four doubles apart, so at most one of them reads
// back as the value, and the value times 10^d is within a quarter of it.
constexpr int kMostDigitBits = 50;
constexpr double kMostDigits = 0x1p50;
// log10(2) from below: 10^floor(k * this) <= 2^k.
constexpr double kDecimalsPerBit = 0.30102999;
constexpr int kFractionBits = 52;
constexpr int kExponentBias = 1023;
// Precisions below this are tried one at a time.
constexpr int kFewDecimals = 3;
// The scaled value of a decimal that reads back lies within this share of
// it from its digits (rounding to the double, then the product's rounding:
// 2^-53 each).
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

// The most decimals d (at most 15) with magnitude * 10^d below 2^50, for a
// nonzero magnitude below 2^50.
int MostDecimals(double magnitude) {
    uint64_t bits = 0;
    std::memcpy(&bits, &magnitude, sizeof bits);
    // magnitude < 2^(exponent + 1), so 10^d <= 2^(49 - exponent) keeps the
    // product below 2^50; one more decimal may fit as well. (Subnormals read
    // as 2^-1023 and get the most decimals.)
    const int exponent = static_cast<int>(bits >> kFractionBits) - kExponentBias;
    const int decimals = static_cast<int>((kMostDigitBits - 1 - exponent) * kDecimalsPerBit);
    if (decimals >= kMostDecimals) return kMostDecimals;
    return magnitude * kPowersOfTen[decimals + 1] < kMostDigits ? decimals + 1 : decimals;
}

// A decimal that reads back as the value lies within a rounding error of the
// scaled value; when the nearest integer lies farther, none of this
// precision does (decided without the division that reading back takes).
bool FarFromEveryDecimal(double scaled, int64_t nearest) {
    return std::fabs(scaled - static_cast<double>(nearest)) > scaled * kScalingError;
}

// A decimal with these digits and decimals reads back as the magnitude.
bool ReadsBack(int64_t digits, int decimals, double magnitude) {
    return static_cast<double>(digits) / kPowersOfTen[decimals] == magnitude;
}

// Trailing zeros of the digits taken off, fewer decimals for each.
void StripZeros(uint64_t& digits, int& decimals) {
    for (const int step : {8, 4, 2, 1}) {
        const auto power = static_cast<uint64_t>(kPowersOfTen[step]);
        if (decimals >= step && digits % power == 0) {
            digits /= power;
            decimals -= step;
        }
    }
}

}  // namespace

char* WriteShortDecimal(double value, char* out) {
    const double magnitude = std::fabs(value);
    if (!(magnitude < kMostDigits)) return nullptr;
    // Few decimals (counts, quarters, money) are tried one by one, each
    // precision costing a product unless the scaled value is near an integer.
    for (int decimals = 0; decimals < kFewDecimals; ++decimals) {
        const double scaled = magnitude * kPowersOfTen[decimals];
        if (scaled >= kMostDigits) return nullptr;
        // Signed conversions: one instruction each way, where unsigned ones branch.
        const auto digits = static_cast<int64_t>(scaled + 0.5);
        if (FarFromEveryDecimal(scaled, digits)) continue;
        if (!ReadsBack(digits, decimals, magnitude)) continue;
        if (decimals > 0 && digits % 10 == 0) return nullptr;  // a shorter one read back already
        if (std::signbit(value)) *out++ = '-';
        return WriteDigits(static_cast<uint64_t>(digits), decimals, out);
    }
    // Any more decimals are decided at once: a decimal of at most `decimals`
    // decimals that reads back as the value is, padded with zeros to that
    // precision, the integer nearest to the scaled value; without its
    // trailing zeros it is the shortest (any shorter one, padded, would be a
    // second decimal of this precision that reads back, and there is none).
    int decimals = MostDecimals(magnitude);
    if (decimals < kFewDecimals) return nullptr;
    const double scaled = magnitude * kPowersOfTen[decimals];
    const auto digits = static_cast<int64_t>(scaled + 0.5);
    if (FarFromEveryDecimal(scaled, digits)) return nullptr;  // most full-precision doubles
    if (!ReadsBack(digits, decimals, magnitude)) return nullptr;
    auto shortest = static_cast<uint64_t>(digits);
    StripZeros(shortest, decimals);
    if (std::signbit(value)) *out++ = '-';
    return WriteDigits(shortest, decimals, out);
}

}  // namespace sdchost
