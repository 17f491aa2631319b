#include "render/fixed_notation.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace sdchost {
namespace {

// Up to here every integer is a double, so the shortest digits padded with
// zeros are the fixed form's integer digits too.
constexpr double kExactIntegers = 0x1p53;
constexpr int kTextCapacity = 64;
// 17 significant digits at most, and an exponent of at most 3 digits.
constexpr int kMostDigits = 17;

}  // namespace

char* WriteFixedShortest(double value, char* out) {
    if (!(std::fabs(value) < kExactIntegers)) return nullptr;
    // "-d.ddde-XX" or "de+XX": the sign, the digits and the exponent.
    char scientific[kTextCapacity];
    const char* const end = std::to_chars(scientific, scientific + kTextCapacity, value,
                                          std::chars_format::scientific).ptr;
    const char* at = scientific;
    if (*at == '-') *out++ = *at++;
    char digits[kMostDigits + 1];
    int count = 0;
    digits[count++] = *at++;
    if (*at == '.') {
        ++at;
        while (*at != 'e') digits[count++] = *at++;
    }
    ++at;  // 'e'
    const bool negative = *at++ == '-';
    int exponent = 0;
    while (at != end) exponent = exponent * 10 + (*at++ - '0');
    if (negative) exponent = -exponent;
    if (exponent < 0) {
        // 0.000ddd: the digits after -exponent - 1 zeros.
        *out++ = '0';
        *out++ = '.';
        std::memset(out, '0', static_cast<size_t>(-exponent - 1));
        out += -exponent - 1;
        std::memcpy(out, digits, static_cast<size_t>(count));
        return out + count;
    }
    const int whole = exponent + 1;
    if (count <= whole) {
        std::memcpy(out, digits, static_cast<size_t>(count));
        std::memset(out + count, '0', static_cast<size_t>(whole - count));
        return out + whole;
    }
    std::memcpy(out, digits, static_cast<size_t>(whole));
    out += whole;
    *out++ = '.';
    std::memcpy(out, digits + whole, static_cast<size_t>(count - whole));
    return out + (count - whole);
}

}  // namespace sdchost
