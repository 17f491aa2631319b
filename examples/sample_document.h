// The sample document shipped as examples/sample.sdc: several sheets with
// numbers, dates and times, texts with line breaks, formula results, edit
// cells, document properties and a stored version.
#pragma once

#include "compound/compound_writer.h"
#include "doc_builder.h"

#include <vector>

namespace sdcsample {

// Result formats of formula cells: a date, a time, a date and time.
inline constexpr uint16_t kDateResult = 2;
inline constexpr uint16_t kTimeResult = 4;
inline constexpr uint16_t kDateTimeResult = 6;

// Day numbers counted from 1899-12-30.
inline constexpr double kNewYearsEve2008 = 39813;
inline constexpr double kHalfPastNine = (9 * 3600 + 30 * 60) / 86400.0;

[[nodiscard]] sdctest::Document SampleDocument();

// The document's streams, ready for the compound writer.
[[nodiscard]] std::vector<sdchost::NamedStream> StreamsOf(const sdctest::Document& document);

}  // namespace sdcsample
