// The answers to a query: the cells it finds, each with its document,
// sheet, address and the labels that make it readable; their number; the
// documents they lie in; and what the index holds.
#pragma once

#include "index/search_query.h"
#include "index/sqlite_database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sdchost {

struct NearbyCell {
    std::string address;  // "B6"
    uint32_t row = 0;     // from 1
    uint32_t column = 0;  // from 1
    std::string text;
};

struct SearchHit {
    std::string path;
    std::string sheetName;
    uint32_t sheetNumber = 0;  // from 1
    uint32_t row = 0;          // from 1
    uint32_t column = 0;       // from 1
    std::string cell;          // "B7"
    std::string address;       // "Budget!B7", the sheet's name quoted where it must be
    IndexedKind kind = IndexedKind::text;
    std::string text;  // as csv writes it
    std::optional<double> value;
    // The first text cell above in the column, and to the left in the row.
    std::optional<std::string> columnLabel;
    std::optional<std::string> rowLabel;
    std::optional<double> rank;       // bm25 for word queries (lower is better)
    std::vector<NearbyCell> context;  // the cells up to N rows and columns around it
    // Empty for a cell; for a word of the document's names, where it stands:
    // "sheet" (a sheet's name; row and column 0) or "property:title" (a
    // document property; sheet 0).
    std::string field;
};

struct SearchPage {
    uint64_t limit = 20;
    uint64_t offset = 0;
    uint32_t context = 0;
};

struct DocumentHits {
    std::string path;
    uint64_t hits = 0;
};

struct SearchFailure {
    bool failed = false;
    std::string message;  // for the user
};

// The hits: ranked by bm25 for a query with words, else in the order of
// path, sheet, column and row. A query of words, with no filter that only
// a cell can meet (value:, date:, kind:), also finds them in sheet names
// and document properties.
[[nodiscard]] std::vector<SearchHit> Search(Database& database, const SearchQuery& query, const SearchPage& page,
                                            SearchFailure& failure);
[[nodiscard]] uint64_t CountHits(Database& database, const SearchQuery& query, SearchFailure& failure);
[[nodiscard]] std::vector<DocumentHits> HitsPerDocument(Database& database, const SearchQuery& query,
                                                        const SearchPage& page, SearchFailure& failure);

struct IndexedDocumentState {
    std::string path;
    std::string statusName;
    std::string message;
};

struct IndexStatus {
    uint64_t documents = 0;
    uint64_t sheets = 0;
    uint64_t cells = 0;
    std::vector<IndexedDocumentState> notWhole;  // damaged, failed or unreadable
    std::string updatedAt;
    std::string toolVersion;
    // Whether the value index is there (a first run builds it at its end).
    bool valueIndex = true;
};

[[nodiscard]] bool ReadIndexStatus(Database& database, IndexStatus& status, std::string& error);

// "Budget!B7"; a sheet name other than letters, digits and _ in single
// quotes ('My budget'!B7), a quote in it doubled.
[[nodiscard]] std::string CellAddress(std::string_view sheetName, uint32_t row, uint32_t column);

}  // namespace sdchost
