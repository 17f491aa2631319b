#include "short_decimal.h"

#include <charconv>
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

}  // namespace

char* WriteShortDecimal(double value, char* out) {
    const double magnitude = std::fabs(value);
    if (!(magnitude < kMostDigits)) return nullptr;
    for (int decimals = 0; decimals <= kMostDecimals; ++decimals) {
        const double scaled = magnitude * kPowersOfTen[decimals];
        if (scaled >= kMostDigits) return nullptr;
        const auto digits = static_cast<uint64_t>(scaled + 0.5);
        // A decimal that reads back as the value lies within a rounding error
        // of the scaled value (at most 1.5 * 2^-52 of it); farther: none of
        // this precision does.
        if (std::fabs(scaled - static_cast<double>(digits)) > scaled * kScalingError) continue;
        if (static_cast<double>(digits) / kPowersOfTen[decimals] != magnitude) continue;
        // A last decimal 0 means a shorter decimal reads back as the value too
        // and the scaling missed it: the general search decides.
        if (decimals > 0 && digits % 10 == 0) return nullptr;
        if (std::signbit(value)) *out++ = '-';
        char text[24];
        const auto length = static_cast<int>(std::to_chars(text, text + sizeof text, digits).ptr - text);
        if (length > decimals) {
            const int whole = length - decimals;
            std::memcpy(out, text, static_cast<size_t>(whole));
            out += whole;
            if (decimals == 0) return out;
            *out++ = '.';
            std::memcpy(out, text + whole, static_cast<size_t>(decimals));
            return out + decimals;
        }
        *out++ = '0';
        *out++ = '.';
        std::memset(out, '0', static_cast<size_t>(decimals - length));
        out += decimals - length;
        std::memcpy(out, text, static_cast<size_t>(length));
        return out + length;
    }
    return nullptr;
}

}  // namespace sdchost
