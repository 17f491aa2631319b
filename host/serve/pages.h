// The server-made HTML: the search page, the sheet view and the document
// page, and the style sheet they share. Every text from a document or a
// request is escaped where it is written (html_text.h); the pages load
// nothing but the style sheet of this server, and run no script.
#pragma once

#include "index/index_search.h"
#include "serve/index_reader.h"

#include <optional>
#include <string>
#include <vector>

namespace sdcserve {

struct SearchPageData {
    std::string query;
    std::string error;  // the query's fault, for the user
    std::vector<sdchost::SearchHit> hits;
    std::vector<int64_t> documentIds;  // of each hit
    uint64_t total = 0;
    std::vector<sdchost::DocumentHits> documents;
    std::vector<int64_t> documentsIds;  // of each entry of `documents`
    bool documentsComplete = true;      // false: there are more than those listed
    sdchost::SearchPage page;
    bool searched = false;
};

struct SheetPageData {
    const IndexedDocument* document = nullptr;
    const IndexedSheet* sheet = nullptr;
    CellWindow window;
    std::optional<std::pair<uint32_t, uint32_t>> hit;  // row, column from 0
    std::vector<WindowCell> cells;
};

[[nodiscard]] std::string SearchPageHtml(const SearchPageData& data);
[[nodiscard]] std::string SheetPageHtml(const SheetPageData& data);
[[nodiscard]] std::string DocumentPageHtml(const IndexedDocument& document, const std::vector<PropertyLine>& properties,
                                           const std::vector<std::string>& versions);
[[nodiscard]] std::string MessagePageHtml(int status, std::string_view title, std::string_view message);
[[nodiscard]] std::string_view StyleSheet();

// The rows and columns a sheet view shows at once.
inline constexpr uint32_t kViewRows = 40;
inline constexpr uint32_t kViewColumns = 12;

}  // namespace sdcserve
