#include "cell_moments.h"

#include <cmath>
#include <limits>

namespace sdcpython {
namespace {

// Julian day of 1970-01-01.
constexpr int64_t kJulianDayOfUnixEpoch = 2440588;
// Beyond this many days from the base no date can lie in years 1 to 9999.
constexpr double kFarthestDay = 4.0e6;
// 0001-01-01 and 10000-01-01 from 1970-01-01.
constexpr int64_t kFirstMillisecond = -62135596800000;
constexpr int64_t kEndMillisecond = 253402300800000;
constexpr int64_t kNanosecondsPerMillisecond = 1000000;

}  // namespace

std::optional<int64_t> UnixMilliseconds(const sdchost::CellView& cell, uint32_t dateBase) {
    if (cell.kind != sdchost::CellKind::number || cell.format == sdchost::DisplayFormat::plain) return std::nullopt;
    if (!std::isfinite(cell.number) || std::fabs(cell.number) > kFarthestDay) return std::nullopt;
    const int64_t sinceBase = cell.format == sdchost::DisplayFormat::date
                                  ? static_cast<int64_t>(std::floor(cell.number)) * kMillisecondsPerDay
                                  : static_cast<int64_t>(std::llround(cell.number * kMillisecondsPerDay));
    const int64_t moment = sinceBase + (static_cast<int64_t>(dateBase) - kJulianDayOfUnixEpoch) * kMillisecondsPerDay;
    if (moment < kFirstMillisecond || moment >= kEndMillisecond) return std::nullopt;
    return moment;
}

bool FitsNanoseconds(int64_t unixMilliseconds) {
    // The lowest count is pandas' "not a time".
    constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / kNanosecondsPerMillisecond;
    return unixMilliseconds > -kLimit && unixMilliseconds < kLimit;
}

}  // namespace sdcpython
