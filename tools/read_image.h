// One document from a compound file image already in memory (bytes handed
// over by a caller, not a file), read through the filter as a file would be.
#pragma once

#include "read_document.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sdctool {

// `name` stands for the document in messages.
[[nodiscard]] DocumentResult ReadDocumentImage(const std::vector<uint8_t>& image, const std::string& name,
                                               const sdchost::FilterEntries& filter,
                                               sdchost::DocumentListener& listener, sdchost::TextDecoder& decoder,
                                               const ReadSettings& settings);

}  // namespace sdctool
