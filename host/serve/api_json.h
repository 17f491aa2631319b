// The JSON answers of the API: the same data as the page. Every text of a
// document goes out as a JSON string (valid UTF-8, escaped). A hit and the
// index's status are written by the index's own writer (index/search_json.h),
// as `search --json` writes them.
#pragma once

#include "index/index_search.h"
#include "serve/index_reader.h"

#include <string>
#include <vector>

namespace sdcserve {

// A hit with the members of `search --json`, and "document": its id.
void AppendHitJson(std::string& out, const sdchost::SearchHit& hit, int64_t documentId);
[[nodiscard]] std::string SearchJson(const std::vector<sdchost::SearchHit>& hits, const std::vector<int64_t>& ids,
                                     uint64_t total, const sdchost::SearchPage& page);
[[nodiscard]] std::string DocumentJson(const IndexedDocument& document);
[[nodiscard]] std::string WindowJson(const IndexedDocument& document, const IndexedSheet& sheet,
                                     const CellWindow& window, const std::vector<WindowCell>& cells);
[[nodiscard]] std::string ErrorJson(std::string_view message);

}  // namespace sdcserve
