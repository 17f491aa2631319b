// The sample document shipped as examples/sample.sdc: several sheets with
// numbers, dates and times, texts with line breaks, formula results, edit
// cells, document properties and a stored version.
#pragma once

#include "compound/compound_writer.h"
#include "doc_builder.h"

#include <vector>

namespace sdcsample {

[[nodiscard]] sdctest::Document SampleDocument();

// The document's streams, ready for the compound writer.
[[nodiscard]] std::vector<sdchost::NamedStream> StreamsOf(const sdctest::Document& document);

}  // namespace sdcsample
