/*
 * Turns rows of the documents, sheets and cells tables into plain structs and text lines, and
 * converts between cell names such as "B7" and zero-based positions. Each query function prepares
 * its own Statement on the caller's Database, so nothing is kept here between calls.
 * DocumentIdOfPath gives the id the other readers take, and ParseRange gives the ordered, bounded
 * window that ReadWindow expects. ReadWindow reports failure with an error text, while the others
 * answer a statement that cannot be prepared as they answer no rows, with nullopt or an empty
 * list.
 */
#include "serve/index_reader.h"

#include "render/value_text.h"

#include <algorithm>

namespace sdcserve {

using sdchost::Database;
using sdchost::Statement;

std::optional<IndexedDocument> ReadDocument(Database& database, int64_t id) {
    Statement select(
        database,
        "SELECT id, path, size, sha256, status, status_name, message, indexed_at, coalesce(file_type, ''), "
        "coalesce(properties, ''), coalesce(versions, ''), cell_count FROM documents WHERE id = ?");
    if (!select.ok()) return std::nullopt;
    select.Bind(1, id);
    if (!select.Step()) return std::nullopt;
    IndexedDocument document;
    // Result columns count from 0 in the order of the SELECT list, while bound parameters count
    // from 1, so a change to the list must be matched here.
    document.id = select.Int(0);
    document.path = select.Text(1);
    document.size = static_cast<uint64_t>(select.Int(2));
    document.sha256 = select.Text(3);
    document.status = select.Int(4);
    document.statusName = select.Text(5);
    document.message = select.Text(6);
    document.indexedAt = select.Text(7);
    document.fileType = select.Text(8);
    document.propertiesJson = select.Text(9);
    document.versionsJson = select.Text(10);
    document.cellCount = static_cast<uint64_t>(select.Int(11));
    Statement sheets(database,
                     "SELECT number, name, rows, columns, coalesce(used_range, '') FROM sheets WHERE document_id = ? "
                     "ORDER BY number");
    if (!sheets.ok()) return std::nullopt;
    sheets.Bind(1, id);
    // A document without sheet rows is still returned, with an empty list.
    while (sheets.Step()) {
        document.sheets.push_back({static_cast<uint32_t>(sheets.Int(0)), std::string(sheets.Text(1)),
                                   static_cast<uint32_t>(sheets.Int(2)), static_cast<uint32_t>(sheets.Int(3)),
                                   std::string(sheets.Text(4))});
    }
    return document;
}

std::optional<int64_t> DocumentIdOfPath(Database& database, const std::string& path) {
    Statement select(database, "SELECT id FROM documents WHERE path = ?");
    if (!select.ok()) return std::nullopt;
    select.Bind(1, path);
    if (!select.Step()) return std::nullopt;
    return select.Int(0);
}

std::vector<PropertyLine> PropertyLines(Database& database, int64_t id) {
    std::vector<PropertyLine> lines;
    // json_each gives one row per top-level property, and ordering by its id keeps the order of
    // the stored JSON. Nulls and empty strings are dropped, but a number 0 stays. A document whose
    // properties are null gives no rows.
    Statement select(database,
                     "SELECT p.key, CASE WHEN p.type IN ('object', 'array') THEN json(p.value) ELSE p.value END "
                     "FROM documents d, json_each(d.properties) p WHERE d.id = ? AND p.value IS NOT NULL "
                     "AND p.value != '' ORDER BY p.id");
    if (!select.ok()) return lines;
    select.Bind(1, id);
    while (select.Step()) lines.emplace_back(std::string(select.Text(0)), std::string(select.Text(1)));
    return lines;
}

// The inner query folds one entry's members into one string: {"a":1,"b":""} becomes "a: 1". An
// entry with nothing left to show yields null, which becomes an empty line, so the lines still
// match the entries one to one.
std::vector<std::string> VersionLines(Database& database, int64_t id) {
    std::vector<std::string> lines;
    // An entry's members, "name: value", joined on one line.
    Statement select(database,
                     "SELECT (SELECT group_concat(m.key || ': ' || m.value, '; ') FROM json_each(v.value) m "
                     "WHERE m.value IS NOT NULL AND m.value != '') FROM documents d, json_each(d.versions) v "
                     "WHERE d.id = ? ORDER BY v.id");
    if (!select.ok()) return lines;
    select.Bind(1, id);
    while (select.Step()) lines.emplace_back(select.IsNull(0) ? std::string() : std::string(select.Text(0)));
    return lines;
}

// Found cells are appended to whatever the vector already holds, and those read before a failure
// stay in it. The window's first row and column must not exceed its last ones, or nothing is read.
bool ReadWindow(Database& database, int64_t document, uint32_t sheet, const CellWindow& window,
                std::vector<WindowCell>& cells, std::string& error) {
    Statement select(database, "SELECT id, kind, text, value FROM cells WHERE id BETWEEN ? AND ? ORDER BY id");
    if (!select.ok()) {
        error = select.error();
        return false;
    }
    for (uint32_t column = window.firstColumn; column <= window.lastColumn; ++column) {
        // SQLite refuses new bindings on a statement that has been stepped until it is reset.
        select.Reset();
        // One key range covers one column, which relies on keys of the same document, sheet and
        // column running consecutively by row. "B2:C4" takes two passes: column 1 with rows 1 to
        // 3, then column 2 with the same rows.
        select.Bind(1, sdchost::CellKey({document, sheet, window.firstRow, column}));
        select.Bind(2, sdchost::CellKey({document, sheet, window.lastRow, column}));
        while (select.Step()) {
            WindowCell cell;
            const sdchost::CellPlace place = sdchost::PlaceOfKey(select.Int(0));
            cell.row = place.row;
            cell.column = place.column;
            cell.kind = static_cast<sdchost::IndexedKind>(select.Int(1));
            if (!select.IsNull(3)) cell.value = select.Real(3);
            cell.text = sdchost::CellTextOfRow(select, 2, 3);
            cells.push_back(std::move(cell));
        }
        // Step returns false both at the end of the rows and on an error, so only this check tells
        // a complete column from a broken read.
        if (select.failed()) {
            error = select.error();
            return false;
        }
    }
    return true;
}

namespace {

// Letters then digits: a column from 0 and a row from 0.
bool ParseCellName(std::string_view text, uint32_t& row, uint32_t& column) {
    size_t i = 0;
    uint64_t letters = 0;
    // Letters count in base 26 with A as 1, either case: "AB" gives 1 * 26 + 2 = 28, so column 27.
    // A fifth letter is left for the digit loop, which rejects it.
    while (i < text.size() && i < 4 && ((text[i] >= 'A' && text[i] <= 'Z') || (text[i] >= 'a' && text[i] <= 'z'))) {
        letters = letters * 26 + static_cast<uint64_t>((text[i] | 0x20) - 'a' + 1);
        ++i;
    }
    // Both parts must be present, and seven digits at most keep the number far from overflow.
    if (i == 0 || i == text.size() || text.size() - i > 7) return false;
    uint64_t number = 0;
    for (size_t j = i; j < text.size(); ++j) {
        if (text[j] < '0' || text[j] > '9') return false;
        number = number * 10 + static_cast<uint64_t>(text[j] - '0');
    }
    constexpr uint64_t kMostRows = uint64_t{1} << sdchost::kKeyRowBits;
    constexpr uint64_t kMostColumns = uint64_t{1} << sdchost::kKeyColumnBits;
    // The limits make the zero-based row and column fit their bit fields in a cell key. Row 0 is
    // refused because subtracting 1 would wrap around.
    if (number == 0 || number > kMostRows || letters > kMostColumns) return false;
    row = static_cast<uint32_t>(number - 1);
    column = static_cast<uint32_t>(letters - 1);
    return true;
}

}  // namespace

bool ParseRange(std::string_view text, CellWindow& window) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        if (!ParseCellName(text, window.firstRow, window.firstColumn)) return false;
        window.lastRow = window.firstRow;
        window.lastColumn = window.firstColumn;
        return true;
    }
    // The second part runs to the end of the text, so another colon fails as a non-digit. On
    // failure the window may already hold the first corner.
    if (!ParseCellName(text.substr(0, colon), window.firstRow, window.firstColumn) ||
        !ParseCellName(text.substr(colon + 1), window.lastRow, window.lastColumn)) {
        return false;
    }
    // Rows and columns are ordered separately, so any two opposite corners work: "C1:A5" becomes
    // rows 0 to 4 and columns 0 to 2.
    if (window.lastRow < window.firstRow) std::swap(window.firstRow, window.lastRow);
    if (window.lastColumn < window.firstColumn) std::swap(window.firstColumn, window.lastColumn);
    return true;
}

std::string ColumnLetters(uint32_t column) {
    std::string letters;
    // Widened before adding 1, so the largest 32-bit column does not wrap to 0 and give no
    // letters.
    uint64_t rest = uint64_t{column} + 1;
    while (rest > 0) {
        // There is no zero digit, hence the 1 taken off at each step. Column 27 starts as 28: 27 %
        // 26 gives B, 27 / 26 leaves 1, which gives A in front, so "AB".
        letters.insert(letters.begin(), static_cast<char>('A' + (rest - 1) % 26));
        rest = (rest - 1) / 26;
    }
    return letters;
}

}  // namespace sdcserve
