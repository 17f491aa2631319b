// Numbers, day numbers, property dates and column names as text.
#include "render/value_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace sdchost {
namespace {

TEST(NumberText, IsTheShortestFormThatReadsBackExactly) {
    struct Case {
        double value;
        const char* text;
    };
    // The rows sit on both sides of the limits: 1e20 is written out in full and 1e21 is not; 1e-6
    // is "0.000001" and 1e-7 is "1e-07". The sign of a negative zero is kept.
    const Case cases[] = {
        {0, "0"},       {-0.0, "-0"},          {1.5, "1.5"},         {0.1, "0.1"},
        {1e21, "1e+21"}, {123456789, "123456789"}, {1.0 / 3, "0.3333333333333333"}, {-2.5e-8, "-2.5e-08"},
        {100000, "100000"}, {-2e5, "-200000"}, {1e20, "100000000000000000000"}, {1e-6, "0.000001"},
        {1e-7, "1e-07"}, {1.5e300, "1.5e+300"}, {0.000123, "0.000123"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const Case& c : cases) EXPECT_EQ(NumberText(c.value), c.text);
    // A sum that needs 17 digits, the smallest and the largest finite double, and a time one
    // second before midnight. Reading the text back must give the same double, not merely a close
    // one.
    for (double value : {0.1 + 0.2, 5e-324, 1.7976931348623157e308, 39813.999988425923}) {
        const std::string text = NumberText(value);
        double back = 0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(back, value) << text;
    }
}

// What the number text has always been: the standard library's shortest
// form, fixed from 1e-6 up to 1e21, elsewhere the shorter of fixed and
// scientific.
std::string StandardText(double value) {
    char text[kNumberTextCapacity];
    const double magnitude = std::fabs(value);
    // Zero is named separately because it lies below 1e-6 and would otherwise miss the fixed form.
    const bool plain = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21);
    const auto result = plain ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed)
                              : std::to_chars(text, text + sizeof text, value);
    // to_chars writes no terminating zero, so the string is cut at the returned end.
    return std::string(text, result.ptr);
}

TEST(NumberText, MatchesTheStandardConversionOnRandomDoubles) {
    std::mt19937_64 random(65535);
    std::uniform_real_distribution<double> computed(-1e6, 1e6);
    const auto expectSame = [](double value) {
        // Infinities and NaN are left out because to_chars spells them differently from the
        // "Infinity" and "NaN" of NumberText.
        if (std::isfinite(value)) EXPECT_EQ(NumberText(value), StandardText(value)) << std::hexfloat << value;
    };
    for (int i = 0; i < 25000; ++i) {
        // Any bit pattern; results of computations; the same cut to a few
        // decimals; magnitudes around the limits of the short forms (2^50,
        // 2^53, 1e-6, 1e21).
        const uint64_t bits = random();
        double any = 0;
        // Copying the bytes is the defined way to read an integer's bits as a double.
        std::memcpy(&any, &bits, sizeof any);
        expectSame(any);
        const double result = computed(random);
        expectSame(result);
        expectSame(std::round(result * 100) / 100);
        int exponent = 0;
        // frexp leaves a magnitude from 0.5 up to 1, so the exponent given to ldexp alone sets the
        // size of the number.
        const double fraction = std::frexp(result, &exponent);
        // Exponents 48 to 55 give magnitudes from 2^47 to 2^55, on both sides of 2^50 and 2^53.
        expectSame(std::ldexp(fraction, 48 + static_cast<int>(random() % 8)));
        // From 2^-22 to 2^-18; 1e-6 lies just above 2^-20.
        expectSame(std::ldexp(fraction, -21 + static_cast<int>(random() % 4)));
        // From 2^67 to 2^70; 1e21 lies a little below 2^70.
        expectSame(std::ldexp(fraction, 68 + static_cast<int>(random() % 3)));
        // The largest double below 1e21, then its half, quarter and eighth. Scaling by a power of
        // two keeps all its digits.
        expectSame(std::nextafter(1e21, 0.0) * std::ldexp(1.0, -static_cast<int>(random() % 4)));
    }
}

TEST(NumberText, RunsOfComputedResultsAndOfShortDecimalsReadTheSame) {
    // A run of computed results skips the short-decimal test for a while; the
    // quarters after it, and the results after those, still come out as the
    // standard conversion writes them.
    std::mt19937_64 random(1231);
    std::uniform_real_distribution<double> computed(-1e6, 1e6);
    for (int run = 0; run < 200; ++run) {
        // Even runs hold computed results and odd runs quarters. With lengths from 1 to 300, the
        // change from one kind to the other comes after runs of many different lengths.
        const bool quarters = run % 2 == 1;
        const int length = 1 + static_cast<int>(random() % 300);
        for (int i = 0; i < length; ++i) {
            const double result = computed(random);
            // Rounds to the nearest quarter: 2.3 becomes 9.2, then 9, then 2.25.
            const double value = quarters ? std::round(result * 4) / 4 : result;
            ASSERT_EQ(NumberText(value), StandardText(value)) << std::hexfloat << value << " in run " << run;
        }
    }
}

TEST(DayNumberText, CountsFromTheDateBase) {
    struct Case {
        double days;
        DisplayFormat format;
        const char* text;
    };
    // Times are fractions of a day: 09:05:07 is 32707 of 86400 seconds. A negative number counts
    // down to the day below, so -0.25 is day -1 plus 0.75, or 18:00 on the 29th. 39813.9999999 is
    // less than a hundredth of a second short of midnight, so the rounding must move the date as
    // well as the time.
    const Case cases[] = {
        {39813, DisplayFormat::date, "2008-12-31"},
        {39813.75, DisplayFormat::date, "2008-12-31"},  // the date of a date-time
        {0, DisplayFormat::date, "1899-12-30"},
        {1, DisplayFormat::date, "1899-12-31"},
        {-1, DisplayFormat::date, "1899-12-29"},
        {60, DisplayFormat::date, "1900-02-28"},
        {61, DisplayFormat::date, "1900-03-01"},  // no 29 February 1900
        {2958465, DisplayFormat::date, "9999-12-31"},
        {(9 * 3600 + 5 * 60 + 7) / 86400.0, DisplayFormat::time, "09:05:07"},
        {1.5, DisplayFormat::time, "12:00:00"},  // the time of day only
        {39813 + (9 * 3600 + 5 * 60 + 7) / 86400.0, DisplayFormat::dateTime, "2008-12-31 09:05:07"},
        {39813.9999999, DisplayFormat::dateTime, "2009-01-01 00:00:00"},  // rounding carries into the next day
        {-0.25, DisplayFormat::dateTime, "1899-12-29 18:00:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DayNumberText(c.days, c.format, kDefaultDateBase), c.text) << c.days;
    }
}

TEST(DayNumberText, AnotherDateBaseShiftsTheDays) {
    // Julian day 2440588 is 1970-01-01.
    EXPECT_EQ(DayNumberText(0, DisplayFormat::date, 2440588), "1970-01-01");
    // 1970 has 365 days, so day 365 is the first of January 1971 and day 366 the second.
    EXPECT_EQ(DayNumberText(366, DisplayFormat::date, 2440588), "1971-01-02");
}

TEST(DayNumberText, RefusesWhatIsNoDay) {
    // 2958466 is the day after 9999-12-31, and -693595 falls before the year 1. The result is then
    // empty, which lets a caller fall back to the number itself.
    for (double days : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e12,
                        2958466.0, -693595.0}) {
        EXPECT_FALSE(DayNumberText(days, DisplayFormat::date, kDefaultDateBase)) << days;
    }
    // The day is valid here, but the plain format names neither a date nor a time.
    EXPECT_FALSE(DayNumberText(1, DisplayFormat::plain, kDefaultDateBase));
}

TEST(IsoPropertyDate, ReadsTheFiltersDateText) {
    EXPECT_EQ(IsoPropertyDate("12/31/08"), "2008-12-31");
    // Two-digit years from 69 up belong to the 1900s and those up to 68 to the 2000s; the next two
    // lines stand on either side of that limit.
    EXPECT_EQ(IsoPropertyDate("01/05/99"), "1999-01-05");
    EXPECT_EQ(IsoPropertyDate("06/30/69"), "1969-06-30");
    EXPECT_EQ(IsoPropertyDate("06/30/68"), "2068-06-30");
    EXPECT_EQ(IsoPropertyDate("02/30/08"), "2008-02-30") << "the text is taken as it stands";
    // A text of any other shape comes back unchanged: empty, with a four-digit year, with a letter
    // among the digits, or with other separators.
    for (const char* other : {"", "12/31/2008", "1x/31/08", "12-31-08"}) EXPECT_EQ(IsoPropertyDate(other), other);
}

TEST(ColumnName, CountsLikeASpreadsheet) {
    // Columns count from 0 and the letters have no zero digit: 26 single letters, then 676 pairs,
    // so 701 is the last pair and 702 the first triple.
    EXPECT_EQ(ColumnName(0), "A");
    EXPECT_EQ(ColumnName(25), "Z");
    EXPECT_EQ(ColumnName(26), "AA");
    EXPECT_EQ(ColumnName(51), "AZ");
    EXPECT_EQ(ColumnName(701), "ZZ");
    EXPECT_EQ(ColumnName(702), "AAA");
    // Takes counts of rows and columns, not indexes: three columns end at index 2, which is C, and
    // 256 end at index 255, which is IV.
    EXPECT_EQ(UsedRange(10, 3), "A1:C10");
    EXPECT_EQ(UsedRange(65536, 256), "A1:IV65536");
    EXPECT_EQ(UsedRange(0, 3), "") << "no rows, no range";
}

TEST(CellText, DatesAreIsoUnlessSerialNumbersAreAsked) {
    // The half day shows the difference between the styles: the ISO date drops it, the serial
    // number keeps it.
    Cell date{CellKind::number, DisplayFormat::date, 39813.5, {}};
    EXPECT_EQ(CellText(date, {DateStyle::iso, kDefaultDateBase}), "2008-12-31");
    EXPECT_EQ(CellText(date, {DateStyle::serial, kDefaultDateBase}), "39813.5");
    Cell huge{CellKind::number, DisplayFormat::date, 1e300, {}};
    EXPECT_EQ(CellText(huge, {DateStyle::iso, kDefaultDateBase}), "1e+300") << "no day: the number itself";
    EXPECT_EQ(CellText(Cell{}, {}), "");
}

}  // namespace
}  // namespace sdchost
