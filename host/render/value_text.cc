#include "render/value_text.h"

#include "render/fixed_notation.h"
#include "render/short_decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace sdchost {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
// Julian day of 1970-01-01, from which the civil calendar below counts.
constexpr int64_t kJulianDayOfCivilEpoch = 2440588;
constexpr int64_t kFirstYear = 1;
constexpr int64_t kLastYear = 9999;
// Beyond this many days from the base no date can lie in years 1 to 9999.
constexpr double kFarthestDay = 4.0e6;
constexpr int kTwoDigitYearPivot = 69;
// Numbers in this range of magnitudes are written without an exponent.
constexpr double kSmallestPlainNumber = 1e-6;
constexpr double kLargestPlainNumber = 1e21;
// The short-decimal test answers quarters and money at once but only costs on
// computed results, which come in runs (a column of them): after this many
// misses in a row on a thread it is tried again only every this many numbers.
// Either path writes the same text, so the choice changes only the time.
constexpr uint32_t kShortMissesBeforeSkipping = 8;
constexpr uint32_t kShortRetryEvery = 64;

// The short-decimal misses in a row on this thread, and the numbers since.
struct ShortDecimalLuck {
    uint32_t misses = 0;
    uint32_t skipped = 0;

    [[nodiscard]] bool WorthTrying() {
        return misses < kShortMissesBeforeSkipping || ++skipped % kShortRetryEvery == 0;
    }
};
thread_local ShortDecimalLuck shortDecimalLuck;

struct CivilDate {
    int64_t year;
    unsigned month;
    unsigned day;
};

// Proleptic Gregorian date of a day counted from 1970-01-01.
CivilDate CivilFromDays(int64_t days) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const unsigned month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const int64_t year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

}  // namespace

char* WriteNumberText(double value, char* out) {
    if (std::isnan(value)) return std::copy_n("NaN", 3, out);
    if (std::isinf(value)) return value < 0 ? std::copy_n("-Infinity", 9, out) : std::copy_n("Infinity", 8, out);
    // Plain decimals where people expect them (100000, 0.000001); the
    // exponent form only for magnitudes that would need long runs of zeros.
    const double magnitude = std::fabs(value);
    const bool plain = magnitude == 0 || (magnitude >= kSmallestPlainNumber && magnitude < kLargestPlainNumber);
    if (plain) {
        ShortDecimalLuck& luck = shortDecimalLuck;
        if (luck.WorthTrying()) {
            if (char* end = WriteShortDecimal(value, out)) {
                luck.misses = 0;
                return end;
            }
            ++luck.misses;
        }
        if (char* end = WriteFixedShortest(value, out)) return end;
    }
    const auto result = plain ? std::to_chars(out, out + kNumberTextCapacity, value, std::chars_format::fixed)
                              : std::to_chars(out, out + kNumberTextCapacity, value);
    return result.ptr;
}

std::string NumberText(double value) {
    char text[kNumberTextCapacity];
    return std::string(text, WriteNumberText(value, text));
}

std::optional<std::string> DayNumberText(double days, DisplayFormat format, uint32_t dateBase) {
    if (!std::isfinite(days) || std::fabs(days) > kFarthestDay) return std::nullopt;
    int64_t day = 0;
    int64_t secondOfDay = 0;
    if (format == DisplayFormat::date) {
        day = static_cast<int64_t>(std::floor(days));
    } else {
        // Times show whole seconds; rounding may carry into the next day.
        const auto seconds = static_cast<int64_t>(std::llround(days * kSecondsPerDay));
        day = FloorDiv(seconds, kSecondsPerDay);
        secondOfDay = seconds - day * kSecondsPerDay;
    }
    const CivilDate date = CivilFromDays(day + static_cast<int64_t>(dateBase) - kJulianDayOfCivilEpoch);
    if (date.year < kFirstYear || date.year > kLastYear) return std::nullopt;
    char text[64];
    const auto hours = static_cast<int>(secondOfDay / 3600);
    const auto minutes = static_cast<int>(secondOfDay / 60 % 60);
    const auto seconds = static_cast<int>(secondOfDay % 60);
    switch (format) {
        case DisplayFormat::date:
            std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year), date.month, date.day);
            break;
        case DisplayFormat::time: std::snprintf(text, sizeof text, "%02d:%02d:%02d", hours, minutes, seconds); break;
        case DisplayFormat::dateTime:
            std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(date.year), date.month,
                          date.day, hours, minutes, seconds);
            break;
        case DisplayFormat::plain: return std::nullopt;
    }
    return std::string(text);
}

std::string IsoPropertyDate(std::string_view text) {
    const auto digit = [&](size_t i) { return text[i] >= '0' && text[i] <= '9'; };
    if (text.size() != 8 || text[2] != '/' || text[5] != '/' || !digit(0) || !digit(1) || !digit(3) || !digit(4) ||
        !digit(6) || !digit(7)) {
        return std::string(text);
    }
    const auto two = [&](size_t i) { return (text[i] - '0') * 10 + (text[i + 1] - '0'); };
    const int shortYear = two(6);
    const int year = shortYear >= kTwoDigitYearPivot ? 1900 + shortYear : 2000 + shortYear;
    char iso[48];
    std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", year, two(0), two(3));
    return iso;
}

std::string ColumnName(uint32_t column) {
    std::string name;
    uint64_t n = uint64_t{column} + 1;
    while (n > 0) {
        const uint64_t letter = (n - 1) % 26;
        name.insert(name.begin(), static_cast<char>('A' + letter));
        n = (n - 1) / 26;
    }
    return name;
}

std::string UsedRange(uint32_t rows, uint32_t columns) {
    if (rows == 0 || columns == 0) return {};
    return "A1:" + ColumnName(columns - 1) + std::to_string(rows);
}

std::string CellText(const CellView& cell, const ValueStyle& style) {
    switch (cell.kind) {
        case CellKind::empty: return {};
        case CellKind::text: return std::string(cell.text);
        case CellKind::number:
            if (style.dates == DateStyle::iso && cell.format != DisplayFormat::plain) {
                if (auto text = DayNumberText(cell.number, cell.format, style.dateBase)) return *text;
            }
            return NumberText(cell.number);
    }
    return {};
}

}  // namespace sdchost
