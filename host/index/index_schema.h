// The index's tables, and how a cell's place is packed into its key.
//
// A cell's key is its document, sheet, column and row in one integer, so
// that the cells of a document, of a sheet and of a column each lie side by
// side in key order, the key is the row's own rowid (nothing stored twice),
// and the full-text table can point at the cell by that same rowid.
#pragma once

#include "index/sqlite_database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sdchost {

// The schema this program writes; an index of the one before is read as it
// stands and brought to this one when it is written, one of any other is
// refused.
inline constexpr int64_t kIndexSchemaVersion = 3;

inline constexpr unsigned kKeyRowBits = 16;
inline constexpr unsigned kKeyColumnBits = 16;
inline constexpr unsigned kKeySheetBits = 12;
inline constexpr unsigned kKeyDocumentBits = 19;
inline constexpr unsigned kKeyColumnShift = kKeyRowBits;
inline constexpr unsigned kKeySheetShift = kKeyColumnShift + kKeyColumnBits;
inline constexpr unsigned kKeyDocumentShift = kKeySheetShift + kKeySheetBits;
static_assert(kKeyDocumentShift + kKeyDocumentBits == 63, "the key is a positive 64-bit integer");
// Sheets are numbered from 1; documents from 1.
inline constexpr uint32_t kMostSheets = (1u << kKeySheetBits) - 1;
inline constexpr int64_t kMostDocuments = (int64_t{1} << kKeyDocumentBits) - 1;

struct CellPlace {
    int64_t document = 0;
    uint32_t sheet = 0;   // from 1
    uint32_t row = 0;     // from 0
    uint32_t column = 0;  // from 0

    bool operator==(const CellPlace&) const = default;
};

[[nodiscard]] constexpr int64_t CellKey(const CellPlace& place) {
    return place.document << kKeyDocumentShift | int64_t{place.sheet} << kKeySheetShift |
           int64_t{place.column} << kKeyColumnShift | int64_t{place.row};
}
[[nodiscard]] constexpr CellPlace PlaceOfKey(int64_t key) {
    return {key >> kKeyDocumentShift, static_cast<uint32_t>(key >> kKeySheetShift) & kMostSheets,
            static_cast<uint32_t>(key) & ((1u << kKeyRowBits) - 1),
            static_cast<uint32_t>(key >> kKeyColumnShift) & ((1u << kKeyColumnBits) - 1)};
}
// The first and last key a document's cells can have.
[[nodiscard]] constexpr int64_t FirstKeyOf(int64_t document) { return document << kKeyDocumentShift; }
[[nodiscard]] constexpr int64_t LastKeyOf(int64_t document) {
    return FirstKeyOf(document) | ((int64_t{1} << kKeyDocumentShift) - 1);
}

// The kinds of a cell as the cells table's column kind has them (the table
// "kinds" names them).
enum class IndexedKind : uint8_t {
    number = 1,
    date = 2,
    time = 3,
    dateTime = 4,
    text = 5
};
[[nodiscard]] std::string_view KindName(IndexedKind kind);
[[nodiscard]] std::optional<IndexedKind> KindNamed(std::string_view name);

// A cell's text as csv writes it, from a row of cells whose text and value
// are the given columns of `row`.
[[nodiscard]] std::string CellTextOfRow(const Statement& row, int textColumn, int valueColumn);

// Makes the tables of a new index, or checks those of an existing one;
// WAL journal. False with a message for the user.
bool PrepareIndex(Database& database, std::string& error);
// Whether the file is an index of the layout before this one, which
// PrepareIndex brings to this one (rewriting every cell).
[[nodiscard]] bool HoldsEarlierLayout(Database& database);
// Checks that the file is an index of this schema (for reading).
bool CheckIndex(Database& database, std::string& error);

// A value of the table "index_info" ("tool_version", "updated_at", ...).
[[nodiscard]] std::optional<std::string> IndexInfo(Database& database, std::string_view key);
bool SetIndexInfo(Database& database, std::string_view key, std::string_view value, std::string& error);

// The trigram index beside the word index (search --substring): made and
// filled once, kept up to date by triggers from then on.
[[nodiscard]] bool HasSubstringIndex(Database& database);
bool AddSubstringIndex(Database& database, std::string& error);

// The value index of the cells ("cells_value", what value: and date: look
// up). A run that starts on an index without cells leaves it out while it
// enters them and builds it once at its end, from the cells sorted at once:
// entering a million values one by one in the order of their places took
// twice as long and left its pages a tenth empty. Until it is there (a run
// still going, or one killed) searches read the cells in place order.
[[nodiscard]] bool HasValueIndex(Database& database);
// Whether the index has the index of cells of that name ("cells_texts").
[[nodiscard]] bool HasCellsIndex(Database& database, std::string_view name);
// Drops the value index if the index holds no cells; `deferred` says
// whether it is now missing, so that the run builds it.
bool DeferValueIndex(Database& database, bool& deferred, std::string& error);
// Builds it if it is missing, in one transaction; its sort takes up to
// `sortThreads` threads besides the caller's.
bool BuildValueIndex(Database& database, int sortThreads, std::string& error);

}  // namespace sdchost
