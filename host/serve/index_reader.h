// What the server reads from the index beyond the search itself: a document
// by its id, its sheets, and a window of a sheet's cells. Every value
// reaches SQLite as a bound parameter; a window is read by key ranges, one
// column at a time, so a big sheet is never loaded whole.
#pragma once

#include "index/index_schema.h"
#include "index/sqlite_database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sdcserve {

struct IndexedSheet {
    uint32_t number = 0;  // from 1
    std::string name;
    uint32_t rows = 0;
    uint32_t columns = 0;
    std::string usedRange;  // "A1:H40", or empty
};

struct IndexedDocument {
    int64_t id = 0;
    std::string path;
    uint64_t size = 0;
    std::string sha256;
    int64_t status = 0;
    std::string statusName;
    std::string message;
    std::string indexedAt;
    std::string fileType;
    std::string propertiesJson;  // as the index stores them: a JSON object, or empty
    std::string versionsJson;    // a JSON array, or empty
    uint64_t cellCount = 0;
    std::vector<IndexedSheet> sheets;
};

// A property as shown on the document page: its name and its text (a
// nested object or array as its JSON text).
using PropertyLine = std::pair<std::string, std::string>;

struct WindowCell {
    uint32_t row = 0;     // from 0
    uint32_t column = 0;  // from 0
    sdchost::IndexedKind kind = sdchost::IndexedKind::text;
    std::string text;  // as csv writes it
    std::optional<double> value;
};

// Rows and columns from 0, both ends included.
struct CellWindow {
    uint32_t firstRow = 0;
    uint32_t lastRow = 0;
    uint32_t firstColumn = 0;
    uint32_t lastColumn = 0;
};

// The document of that id with its sheets; nullopt when the index has none.
[[nodiscard]] std::optional<IndexedDocument> ReadDocument(sdchost::Database& database, int64_t id);
// The id of the document at that path (a search hit names its document by path).
[[nodiscard]] std::optional<int64_t> DocumentIdOfPath(sdchost::Database& database, const std::string& path);
[[nodiscard]] std::vector<PropertyLine> PropertyLines(sdchost::Database& database, int64_t id);
// The version list, one line of text for each entry.
[[nodiscard]] std::vector<std::string> VersionLines(sdchost::Database& database, int64_t id);
// The cells of the window that hold a value, in column then row order.
[[nodiscard]] bool ReadWindow(sdchost::Database& database, int64_t document, uint32_t sheet, const CellWindow& window,
                              std::vector<WindowCell>& cells, std::string& error);

// "A1:H40" (letters and row numbers from 1) to a window; false when it is not one.
[[nodiscard]] bool ParseRange(std::string_view text, CellWindow& window);
// "A", "Z", "AA": a column from 0 in letters.
[[nodiscard]] std::string ColumnLetters(uint32_t column);

}  // namespace sdcserve
