#include "docinfo/docinfo.h"

namespace sdc {
namespace {

// A stored date is the decimal number year * 10000 + month * 100 + day.
constexpr uint32_t kDayScale = 1;
constexpr uint32_t kMonthScale = 100;
constexpr uint32_t kYearScale = 10000;
// A stored time is hours * 1000000 + minutes * 10000 + seconds * 100 +
// hundredths; the hundredths are never shown.
constexpr uint32_t kSecondScale = 100;
constexpr uint32_t kMinuteScale = 10000;
constexpr uint32_t kHourScale = 1000000;
// Every part takes two decimal places.
constexpr uint32_t kPartRange = 100;
constexpr uint32_t kDecimalBase = 10;

constexpr uint32_t kFirstMonth = 1;
constexpr uint32_t kLastMonth = 12;
constexpr uint32_t kFirstDay = 1;
constexpr uint32_t kLastDay = 31;
constexpr uint16_t kNoYear = 0;
// Times are shown on a twelve-hour clock.
constexpr uint32_t kLastHour = 12;
constexpr uint32_t kLastMinute = 59;
constexpr uint32_t kLastSecond = 59;

constexpr char kDateSeparator = '/';
constexpr char kTimeSeparator = ':';

uint32_t Part(uint32_t stored, uint32_t scale) { return stored / scale % kPartRange; }

// Writes a value below 100 as two digits and answers the next free place.
char* WriteTwoDigits(char* out, uint32_t value) {
    *out++ = static_cast<char>('0' + value / kDecimalBase);
    *out++ = static_cast<char>('0' + value % kDecimalBase);
    return out;
}

// "AA?BB?CC" and a zero byte: three two-digit parts with a separator between.
void WriteText(char* buffer, uint32_t first, uint32_t second, uint32_t third, char separator) {
    char* out = WriteTwoDigits(buffer, first);
    *out++ = separator;
    out = WriteTwoDigits(out, second);
    *out++ = separator;
    out = WriteTwoDigits(out, third);
    *out = '\0';
}

// The answers of the two readers.
constexpr uint8_t kTextMade = 1;
constexpr uint8_t kNoText = 0;

uint8_t Invalid(char* buffer) {
    buffer[0] = '\0';
    return kNoText;
}

}  // namespace

uint8_t ReadDateText(StreamReader* reader, char* buffer) {
    const uint32_t stored = ReaderGetU32(reader);
    const uint32_t day = Part(stored, kDayScale);
    const uint32_t month = Part(stored, kMonthScale);
    const auto year = static_cast<uint16_t>(stored / kYearScale);
    // Days are not held against the month's length: 30 February is shown.
    if (month < kFirstMonth || month > kLastMonth || day < kFirstDay || day > kLastDay || year == kNoYear)
        return Invalid(buffer);
    WriteText(buffer, month, day, year % kPartRange, kDateSeparator);
    return kTextMade;
}

uint8_t ReadTimeText(StreamReader* reader, char* buffer) {
    const uint32_t stored = ReaderGetU32(reader);
    const auto hours = static_cast<uint8_t>(stored / kHourScale);
    const uint32_t minutes = Part(stored, kMinuteScale);
    const uint32_t seconds = Part(stored, kSecondScale);
    if (hours > kLastHour || minutes > kLastMinute || seconds > kLastSecond) return Invalid(buffer);
    WriteText(buffer, hours, minutes, seconds, kTimeSeparator);
    return kTextMade;
}

}  // namespace sdc
