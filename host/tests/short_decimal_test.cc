// The short-decimal path gives exactly what the general shortest-digits
// conversion gives, or leaves the number to it.
#include "render/short_decimal.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace sdchost {
namespace {

std::string General(double value) {
    char text[64];
    return std::string(text, std::to_chars(text, text + sizeof text, value, std::chars_format::fixed).ptr);
}

// "" when the short path leaves the number to the general conversion.
std::string Short(double value) {
    char text[64];
    const char* end = WriteShortDecimal(value, text);
    return end == nullptr ? std::string() : std::string(text, static_cast<size_t>(end - text));
}

// The short path, where it answers, agrees with the general conversion.
void ExpectAgrees(double value) {
    const std::string text = Short(value);
    if (!text.empty()) EXPECT_EQ(text, General(value)) << "value bits " << std::hexfloat << value;
}

TEST(ShortDecimal, WritesCommonNumbersLikeTheGeneralConversion) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"},          {-0.0, "-0"},          {17, "17"},           {0.25, "0.25"},
        {-1234.5, "-1234.5"}, {0.1, "0.1"},        {0.3, "0.3"},         {1.1, "1.1"},
        {0.000001, "0.000001"}, {0.000123, "0.000123"}, {100000, "100000"}, {39813.25, "39813.25"},
        {1125899906842623, "1125899906842623"},   {0.123456789012345, "0.123456789012345"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Short(c.value), c.text) << c.text;
        EXPECT_EQ(General(c.value), c.text) << c.text;
    }
}

TEST(ShortDecimal, LeavesWhatItCannotDecideToTheGeneralConversion) {
    for (double value : {1.0 / 3, 0.1 + 0.2, 0x1p50, 1e20, 5e-324, 2.0 / 3 * 1e-3}) {
        EXPECT_EQ(Short(value), "") << General(value);
    }
}

TEST(ShortDecimal, AgreesOnDecimalsOfEveryPrecision) {
    // Decimals m / 10^d near the limits of the path, and the doubles next to them.
    std::mt19937_64 random(20081231);
    for (int decimals = 0; decimals <= 17; ++decimals) {
        for (int i = 0; i < 3000; ++i) {
            const int digitCount = 1 + static_cast<int>(random() % 17);
            const uint64_t digits = random() % static_cast<uint64_t>(std::pow(10.0, digitCount));
            const double value = std::stod(std::to_string(digits) + "e-" + std::to_string(decimals));
            for (double near : {value, std::nextafter(value, 0.0), std::nextafter(value, 1e300), -value}) {
                ExpectAgrees(near);
            }
        }
    }
}

TEST(ShortDecimal, AgreesOnArbitraryDoubles) {
    std::mt19937_64 random(39813);
    for (int i = 0; i < 40000; ++i) {
        const uint64_t bits = random();
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        // Magnitudes from 2^-20 to 2^52, where the path may answer.
        int exponent = 0;
        value = std::ldexp(std::frexp(value, &exponent), static_cast<int>(random() % 73) - 20);
        if (!std::isfinite(value)) continue;
        ExpectAgrees(value);
        ExpectAgrees(std::round(value * 1000) / 1000);
    }
}

}  // namespace
}  // namespace sdchost
