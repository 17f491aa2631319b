#include "index/index_search.h"

#include "index/index_schema.h"
#include "render/value_text.h"

#include <algorithm>
#include <optional>
#include <variant>

namespace sdchost {
namespace {

// Rows and columns around a hit that --context may ask for at most.
constexpr uint32_t kMostContext = 50;
constexpr int64_t kKeyRowMask = (int64_t{1} << kKeyRowBits) - 1;
constexpr int64_t kKeyColumnMask = (int64_t{1} << kKeyColumnBits) - 1;

using Parameter = std::variant<int64_t, double, std::string>;

// A statement built from the fixed fragments below, with the values the
// query brought as its parameters, in order.
struct BuiltSql {
    std::string sql;
    std::vector<Parameter> parameters;

    void Add(std::string_view fragment) { sql += fragment; }
    void Add(std::string_view fragment, Parameter parameter) {
        sql += fragment;
        parameters.push_back(std::move(parameter));
    }
};

// The tables a query reads: with words the full-text index first.
constexpr std::string_view kFromWords = " FROM cells_fts JOIN cells c ON c.id = cells_fts.rowid";
constexpr std::string_view kFromCells = " FROM cells c";
static_assert(kKeyDocumentShift == 44 && kKeySheetShift == 32, "the joins spell the key's layout");
constexpr std::string_view kJoins =
    " JOIN documents d ON d.id = c.id >> 44 AND c.id BETWEEN d.id << 44 AND (d.id << 44) | 17592186044415"
    " JOIN sheets s ON s.document_id = d.id AND s.number = (c.id >> 32) & 4095";

template <typename T, typename AddBound>
void AddAnyOf(BuiltSql& built, const std::vector<T>& alternatives, AddBound addOne) {
    if (alternatives.empty()) return;
    built.Add(" AND (");
    for (size_t i = 0; i < alternatives.size(); ++i) {
        if (i > 0) built.Add(" OR ");
        built.Add("(");
        addOne(alternatives[i]);
        built.Add(")");
    }
    built.Add(")");
}

// A text for LIKE that matches itself only: % _ and \ escaped.
std::string LikePart(std::string_view text) {
    std::string like = "%";
    for (const char c : text) {
        if (c == '%' || c == '_' || c == '\\') like.push_back('\\');
        like.push_back(c);
    }
    like.push_back('%');
    return like;
}

// The WHERE clause of the query's words and filters. Filters of one name
// are alternatives (sheet:A sheet:B: either sheet); different names must
// all hold.
void AddDocumentConditions(BuiltSql& built, const SearchQuery& query);

void AddConditions(BuiltSql& built, const SearchQuery& query) {
    built.Add(" WHERE 1");
    if (!query.words.empty()) built.Add(" AND cells_fts MATCH ?", query.words);
    AddAnyOf(built, query.values, [&](const Bounds<double>& bounds) {
        static_assert(static_cast<int>(IndexedKind::number) == 1);
        built.Add("c.kind = 1 AND c.value IS NOT NULL");
        if (bounds.low) built.Add(bounds.lowIncluded ? " AND c.value >= ?" : " AND c.value > ?", *bounds.low);
        if (bounds.high) built.Add(bounds.highIncluded ? " AND c.value <= ?" : " AND c.value < ?", *bounds.high);
    });
    AddAnyOf(built, query.dates, [&](const Bounds<std::string>& bounds) {
        // The ISO text compared as text; "~" sorts after every digit, so a
        // year or month as the upper bound takes all its days.
        static_assert(static_cast<int>(IndexedKind::date) == 2 && static_cast<int>(IndexedKind::dateTime) == 4);
        built.Add("c.kind IN (2, 4)");
        if (bounds.low) {
            built.Add(bounds.lowIncluded ? " AND substr(c.text, 1, 10) >= ?" : " AND substr(c.text, 1, 10) > ?",
                      bounds.lowIncluded ? *bounds.low : *bounds.low + "~");
        }
        if (bounds.high) {
            built.Add(bounds.highIncluded ? " AND substr(c.text, 1, 10) <= ?" : " AND substr(c.text, 1, 10) < ?",
                      bounds.highIncluded ? *bounds.high + "~" : *bounds.high);
        }
    });
    AddAnyOf(built, query.kinds, [&](IndexedKind kind) { built.Add("c.kind = ?", static_cast<int64_t>(kind)); });
    AddDocumentConditions(built, query);
}

// The filters a document's names can meet too.
void AddDocumentConditions(BuiltSql& built, const SearchQuery& query) {
    AddAnyOf(built, query.sheets, [&](const std::string& name) { built.Add("s.name = ? COLLATE NOCASE", name); });
    AddAnyOf(built, query.paths, [&](const std::string& glob) { built.Add("d.path GLOB ?", glob); });
    AddAnyOf(built, query.authors, [&](const std::string& part) {
        built.Add("json_extract(d.properties, '$.author') LIKE ? ESCAPE '\\'", LikePart(part));
    });
    AddAnyOf(built, query.titles, [&](const std::string& part) {
        built.Add("json_extract(d.properties, '$.title') LIKE ? ESCAPE '\\'", LikePart(part));
    });
}

// The statement's text, its words matched against the trigram tables for a
// substring query (the same columns, the same external content).
std::string Sql(const BuiltSql& built, const SearchQuery& query) {
    if (!query.substring) return built.sql;
    std::string sql = built.sql;
    for (const auto& [words, parts] : {std::pair<std::string_view, std::string_view>{"cells_fts", "cells_trigram"},
                                       std::pair<std::string_view, std::string_view>{"names_fts", "names_trigram"}}) {
        for (size_t at = sql.find(words); at != std::string::npos; at = sql.find(words, at + parts.size())) {
            sql.replace(at, words.size(), parts);
        }
    }
    return sql;
}

// Sheet names and properties answer a query of words whose filters are
// all about documents and sheets.
bool SearchesNames(const SearchQuery& query) {
    return !query.words.empty() && query.values.empty() && query.dates.empty() && query.kinds.empty();
}

BuiltSql NamesBase(std::string_view columns, const SearchQuery& query) {
    BuiltSql built;
    built.Add("SELECT ");
    built.Add(columns);
    built.Add(
        " FROM names_fts JOIN names n ON n.id = names_fts.rowid JOIN documents d ON d.id = n.document_id"
        " LEFT JOIN sheets s ON s.document_id = n.document_id AND s.number = n.sheet"
        " WHERE names_fts MATCH ?",
        query.words);
    AddDocumentConditions(built, query);
    return built;
}

// How the cells of a query without words are best read when the hits come
// in place order: few values through the value index (then sorted), many
// in key order, the first of them found at once.
enum class CellAccess {
    planned,
    byValue,
    byPlace,
    textsByPlace
};
[[nodiscard]] bool InPlaceOrder(CellAccess access) {
    return access == CellAccess::byPlace || access == CellAccess::textsByPlace;
}
constexpr std::string_view kFromCellsByValue = " FROM cells c INDEXED BY cells_value";
// Documents in path order, each one's sheets in number order, each sheet's
// cells in key order: the hits come in the order asked for (ORDER BY d.path,
// s.number, c.id, which is d.path, c.id), the first page is found without a
// sort, and a document or sheet that a filter rules out is passed over
// without reading its cells. (SQLite's << and | bind alike, left to right:
// hence every parenthesis.)
constexpr std::string_view kFromCellsByPlace =
    " FROM documents d CROSS JOIN sheets s ON s.document_id = d.id CROSS JOIN cells c NOT INDEXED"
    " ON c.id BETWEEN ((d.id << 44) | (s.number << 32)) AND ((d.id << 44) | (s.number << 32) | 4294967295)";
// The same for a query of text cells alone, each sheet's read through the
// index of text cells: the numbers between them cost nothing. (The kind is
// spelled out for SQLite to see that the partial index holds every row the
// query can want.)
static_assert(static_cast<int>(IndexedKind::text) == 5);
constexpr std::string_view kFromTextCellsByPlace =
    " FROM documents d CROSS JOIN sheets s ON s.document_id = d.id CROSS JOIN cells c INDEXED BY cells_texts"
    " ON c.kind = 5 AND c.id BETWEEN ((d.id << 44) | (s.number << 32)) AND ((d.id << 44) | (s.number << 32) | "
    "4294967295)";
constexpr std::string_view kInPlaceOrder = " ORDER BY d.path, s.number, c.id";
// Up to this many values the value index and a sort are quicker.
constexpr int64_t kFewValues = 20000;

// The values the query's value filters take in the value index, counted up
// to most + 1; nullopt when they cannot be counted.
std::optional<int64_t> ValuesUpTo(Database& database, const SearchQuery& query, int64_t most) {
    int64_t values = 0;
    for (const Bounds<double>& bounds : query.values) {
        BuiltSql probe;
        probe.Add("SELECT count(*) FROM (SELECT 1 FROM cells INDEXED BY cells_value WHERE value IS NOT NULL");
        if (bounds.low) probe.Add(bounds.lowIncluded ? " AND value >= ?" : " AND value > ?", *bounds.low);
        if (bounds.high) probe.Add(bounds.highIncluded ? " AND value <= ?" : " AND value < ?", *bounds.high);
        probe.Add(" LIMIT ?)", most + 1 - values);
        Statement count(database, probe.sql);
        int at = 1;
        for (const Parameter& parameter : probe.parameters) {
            std::visit(
                [&](const auto& value) {
                    if constexpr (!std::is_same_v<std::decay_t<decltype(value)>, std::string>) count.Bind(at, value);
                },
                parameter);
            ++at;
        }
        if (!count.Step()) return std::nullopt;
        values += count.Int(0);
        if (values > most) break;
    }
    return values;
}

// Whether every cell the query can find is a text cell, and the index of
// text cells is there to read them by.
bool ReadsTextCellsAlone(Database& database, const SearchQuery& query) {
    return query.words.empty() && !query.kinds.empty() &&
           std::all_of(query.kinds.begin(), query.kinds.end(),
                       [](IndexedKind kind) { return kind == IndexedKind::text; }) &&
           HasCellsIndex(database, "cells_texts");
}

CellAccess AccessFor(Database& database, const SearchQuery& query) {
    if (!query.words.empty()) return CellAccess::planned;
    if (ReadsTextCellsAlone(database, query)) return CellAccess::textsByPlace;
    // Without the value index (a first run still going, or killed) every
    // cell is read in place order.
    if (query.values.empty() || !HasValueIndex(database)) return CellAccess::byPlace;
    const std::optional<int64_t> values = ValuesUpTo(database, query, kFewValues);
    if (!values) return CellAccess::planned;
    return *values <= kFewValues ? CellAccess::byValue : CellAccess::byPlace;
}

// How the cells are read when every hit is counted: with words as SQLite
// plans it; with neither words nor values (filters of kind, sheet and
// document alone) in place order, the documents and sheets that the filters
// rule out passed over. Values are found through the value index unless
// they are more than a tenth of the cells: each of those costs a read of
// its row, some ten times a cell read in place order (a count of ten million
// values took 20 s through the index).
constexpr int64_t kCellsPerValueRead = 10;

CellAccess WholeAccessFor(Database& database, const SearchQuery& query) {
    if (!query.words.empty()) return CellAccess::planned;
    if (ReadsTextCellsAlone(database, query)) return CellAccess::textsByPlace;
    if (query.values.empty() || !HasValueIndex(database)) return CellAccess::byPlace;
    Statement cells(database, "SELECT coalesce(sum(cell_count), 0) FROM documents");
    if (!cells.Step()) return CellAccess::planned;
    const int64_t most = std::max(kFewValues, cells.Int(0) / kCellsPerValueRead);
    const std::optional<int64_t> values = ValuesUpTo(database, query, most);
    if (!values) return CellAccess::planned;
    return *values <= most ? CellAccess::planned : CellAccess::byPlace;
}

BuiltSql Base(std::string_view columns, const SearchQuery& query, CellAccess access = CellAccess::planned) {
    BuiltSql built;
    built.Add("SELECT ");
    built.Add(columns);
    built.Add(!query.words.empty()                 ? kFromWords
              : access == CellAccess::byValue      ? kFromCellsByValue
              : access == CellAccess::byPlace      ? kFromCellsByPlace
              : access == CellAccess::textsByPlace ? kFromTextCellsByPlace
                                                   : kFromCells);
    if (!InPlaceOrder(access)) built.Add(kJoins);
    AddConditions(built, query);
    return built;
}

void BindAll(Statement& statement, const BuiltSql& built) {
    int at = 1;
    for (const Parameter& parameter : built.parameters) {
        std::visit(
            [&](const auto& value) {
                if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) {
                    statement.Bind(at, std::string_view(value));
                } else {
                    statement.Bind(at, value);
                }
            },
            parameter);
        ++at;
    }
}

// What the user reads when SQLite refused the query: for words, what FTS5
// makes of them and how to write them; SQLite's own words follow.
void Fail(SearchFailure& failure, const SearchQuery& query, const std::string& sqliteError) {
    failure.failed = true;
    if (!query.words.empty()) {
        failure.message = "the full-text search does not understand the words of the query (" + sqliteError +
                          "); write AND, OR and NOT in capitals between words, and put words with other "
                          "characters than letters and digits in double quotes (\"12:30\"); filters such as "
                          "value: always hold besides the words, never joined by OR";
    } else {
        failure.message = "the index could not be searched (" + sqliteError + ")";
    }
}

// A row's label is looked for column by column to the left of the hit. Most
// of those places hold numbers or nothing: asked of the index of text
// cells, which is small, each miss reads a page of it that is already in the
// cache, where a look into the cells table read a page of another column.
struct Labels {
    Statement above;
    Statement at;
    Statement column;
    explicit Labels(Database& database)
        : above(database, "SELECT text FROM cells WHERE id >= ? AND id < ? AND kind = 5 ORDER BY id DESC LIMIT 1"),
          at(database, HasCellsIndex(database, "cells_texts")
                           ? "SELECT text FROM cells INDEXED BY cells_texts WHERE kind = 5 AND id = ?"
                           : "SELECT text FROM cells WHERE id = ? AND kind = 5"),
          column(database, "SELECT id, text, value FROM cells WHERE id BETWEEN ? AND ? ORDER BY id") {}
};

void AddLabels(Labels& labels, int64_t key, SearchHit& hit, uint32_t context) {
    const int64_t columnStart = key & ~kKeyRowMask;
    labels.above.Reset();
    labels.above.Bind(1, columnStart).Bind(2, key);
    if (labels.above.Step()) hit.columnLabel = std::string(labels.above.Text(0));
    const int64_t row = key & kKeyRowMask;
    const int64_t sheetStart = key & ~((int64_t{1} << kKeySheetShift) - 1);
    for (int64_t column = ((key >> kKeyColumnShift) & kKeyColumnMask) - 1; column >= 0; --column) {
        labels.at.Reset();
        labels.at.Bind(1, sheetStart | column << kKeyColumnShift | row);
        if (labels.at.Step()) {
            hit.rowLabel = std::string(labels.at.Text(0));
            break;
        }
    }
    if (context == 0) return;
    const int64_t n = std::min(context, kMostContext);
    const int64_t firstColumn = std::max<int64_t>(0, ((key >> kKeyColumnShift) & kKeyColumnMask) - n);
    const int64_t lastColumn = std::min(kKeyColumnMask, ((key >> kKeyColumnShift) & kKeyColumnMask) + n);
    const int64_t firstRow = std::max<int64_t>(0, row - n);
    const int64_t lastRow = std::min(kKeyRowMask, row + n);
    for (int64_t column = firstColumn; column <= lastColumn; ++column) {
        labels.column.Reset();
        const int64_t base = sheetStart | column << kKeyColumnShift;
        labels.column.Bind(1, base | firstRow).Bind(2, base | lastRow);
        while (labels.column.Step()) {
            const int64_t nearby = labels.column.Int(0);
            if (nearby == key) continue;
            const CellPlace place = PlaceOfKey(nearby);
            hit.context.push_back({ColumnName(place.column) + std::to_string(place.row + 1), place.row + 1,
                                   place.column + 1, CellTextOfRow(labels.column, 1, 2)});
        }
    }
    // Row by row, as the sheet reads.
    std::stable_sort(hit.context.begin(), hit.context.end(),
                     [](const NearbyCell& a, const NearbyCell& b) { return a.row < b.row; });
}

}  // namespace

std::string CellAddress(std::string_view sheetName, uint32_t row, uint32_t column) {
    const bool plain = !sheetName.empty() && std::all_of(sheetName.begin(), sheetName.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
    std::string address;
    if (plain) {
        address = sheetName;
    } else {
        address = "'";
        for (const char c : sheetName) {
            if (c == '\'') address.push_back('\'');
            address.push_back(c);
        }
        address += "'";
    }
    return address + "!" + ColumnName(column - 1) + std::to_string(row);
}

std::vector<SearchHit> Search(Database& database, const SearchQuery& query, const SearchPage& page,
                              SearchFailure& failure) {
    const ReadTransaction snapshot(database);
    const CellAccess access = AccessFor(database, query);
    BuiltSql built = Base(query.words.empty() ? "c.id, c.kind, c.text, c.value, d.path, s.name, NULL"
                                              : "c.id, c.kind, c.text, c.value, d.path, s.name, cells_fts.rank",
                          query, access);
    built.Add(!query.words.empty()   ? " ORDER BY cells_fts.rank, d.path, c.id"
              : InPlaceOrder(access) ? kInPlaceOrder
                                     : " ORDER BY d.path, c.id");
    // With names besides the cells, the first offset + limit of each are
    // merged by rank and the page cut from them.
    const bool names = SearchesNames(query);
    const uint64_t pageEnd = std::min<uint64_t>(page.limit, INT64_MAX - std::min<uint64_t>(page.offset, INT64_MAX)) +
                             std::min<uint64_t>(page.offset, INT64_MAX);
    built.Add(" LIMIT ?", static_cast<int64_t>(names ? pageEnd : std::min<uint64_t>(page.limit, INT64_MAX)));
    built.Add(" OFFSET ?", static_cast<int64_t>(names ? 0 : std::min<uint64_t>(page.offset, INT64_MAX)));
    std::vector<SearchHit> hits;
    Statement select(database, Sql(built, query));
    if (!select.ok()) {
        Fail(failure, query, select.error());
        return hits;
    }
    BindAll(select, built);
    std::vector<int64_t> keys;
    while (select.Step()) {
        SearchHit hit;
        const int64_t key = select.Int(0);
        const CellPlace place = PlaceOfKey(key);
        hit.sheetNumber = place.sheet;
        hit.row = place.row + 1;
        hit.column = place.column + 1;
        hit.kind = static_cast<IndexedKind>(select.Int(1));
        if (!select.IsNull(3)) hit.value = select.Real(3);
        hit.text = CellTextOfRow(select, 2, 3);
        hit.path = select.Text(4);
        hit.sheetName = select.Text(5);
        if (!select.IsNull(6)) hit.rank = select.Real(6);
        hit.cell = ColumnName(place.column) + std::to_string(hit.row);
        hit.address = CellAddress(hit.sheetName, hit.row, hit.column);
        hits.push_back(std::move(hit));
        keys.push_back(key);
        // Labels after the hits are all read: the statements then do not
        // interleave with the full-text query's cursor.
    }
    if (select.failed()) {
        Fail(failure, query, select.error());
        return {};
    }
    Labels labels(database);
    for (size_t i = 0; i < hits.size(); ++i) AddLabels(labels, keys[i], hits[i], page.context);
    if (!names) return hits;

    BuiltSql named = NamesBase("n.field, n.sheet, n.text, d.path, s.name, names_fts.rank", query);
    named.Add(" ORDER BY names_fts.rank, d.path, n.id LIMIT ?", static_cast<int64_t>(pageEnd));
    Statement selectNames(database, Sql(named, query));
    if (!selectNames.ok()) {
        Fail(failure, query, selectNames.error());
        return {};
    }
    BindAll(selectNames, named);
    while (selectNames.Step()) {
        SearchHit hit;
        hit.field = selectNames.Text(0);
        hit.sheetNumber = static_cast<uint32_t>(selectNames.Int(1));
        hit.text = selectNames.Text(2);
        hit.path = selectNames.Text(3);
        if (!selectNames.IsNull(4)) hit.sheetName = selectNames.Text(4);
        hit.rank = selectNames.Real(5);
        hit.address = hit.field == "sheet" ? "sheet:" + hit.sheetName : hit.field;
        hits.push_back(std::move(hit));
    }
    if (selectNames.failed()) {
        Fail(failure, query, selectNames.error());
        return {};
    }
    std::stable_sort(hits.begin(), hits.end(), [](const SearchHit& a, const SearchHit& b) {
        if (*a.rank != *b.rank) return *a.rank < *b.rank;
        return a.path < b.path;
    });
    const size_t first = std::min<uint64_t>(page.offset, hits.size());
    const size_t last = std::min<uint64_t>(pageEnd, hits.size());
    return std::vector<SearchHit>(std::make_move_iterator(hits.begin() + first),
                                  std::make_move_iterator(hits.begin() + last));
}

uint64_t CountHits(Database& database, const SearchQuery& query, SearchFailure& failure) {
    const ReadTransaction snapshot(database);
    const BuiltSql built = Base("count(*)", query, WholeAccessFor(database, query));
    Statement select(database, Sql(built, query));
    if (!select.ok()) {
        Fail(failure, query, select.error());
        return 0;
    }
    BindAll(select, built);
    if (!select.Step()) {
        Fail(failure, query, select.error());
        return 0;
    }
    const auto cells = static_cast<uint64_t>(select.Int(0));
    if (!SearchesNames(query)) return cells;
    const BuiltSql named = NamesBase("count(*)", query);
    Statement names(database, Sql(named, query));
    BindAll(names, named);
    if (!names.ok() || !names.Step()) {
        Fail(failure, query, names.error());
        return 0;
    }
    return cells + static_cast<uint64_t>(names.Int(0));
}

std::vector<DocumentHits> HitsPerDocument(Database& database, const SearchQuery& query, const SearchPage& page,
                                          SearchFailure& failure) {
    // With names, every document's count of both is summed before the page.
    const bool names = SearchesNames(query);
    BuiltSql built =
        Base(names ? "d.path AS path, count(*) AS hits" : "d.path, count(*)", query, WholeAccessFor(database, query));
    if (names) {
        BuiltSql named = NamesBase("d.path AS path, count(*) AS hits", query);
        built.sql = "SELECT path, sum(hits) FROM (SELECT * FROM (" + built.sql + " GROUP BY d.id) UNION ALL " +
                    "SELECT * FROM (" + named.sql + " GROUP BY d.id)) GROUP BY path ORDER BY path";
        built.parameters.insert(built.parameters.end(), named.parameters.begin(), named.parameters.end());
    } else {
        built.Add(" GROUP BY d.id ORDER BY d.path");
    }
    built.Add(" LIMIT ?", static_cast<int64_t>(std::min<uint64_t>(page.limit, INT64_MAX)));
    built.Add(" OFFSET ?", static_cast<int64_t>(std::min<uint64_t>(page.offset, INT64_MAX)));
    std::vector<DocumentHits> documents;
    Statement select(database, Sql(built, query));
    if (!select.ok()) {
        Fail(failure, query, select.error());
        return documents;
    }
    BindAll(select, built);
    while (select.Step()) documents.push_back({std::string(select.Text(0)), static_cast<uint64_t>(select.Int(1))});
    if (select.failed()) {
        Fail(failure, query, select.error());
        return {};
    }
    return documents;
}

bool ReadIndexStatus(Database& database, IndexStatus& status, std::string& error) {
    const ReadTransaction snapshot(database);
    Statement totals(database,
                     "SELECT count(*), (SELECT count(*) FROM sheets), (SELECT count(*) FROM cells) FROM documents");
    if (!totals.Step()) {
        error = totals.error();
        return false;
    }
    status.documents = static_cast<uint64_t>(totals.Int(0));
    status.sheets = static_cast<uint64_t>(totals.Int(1));
    status.cells = static_cast<uint64_t>(totals.Int(2));
    Statement failed(database, "SELECT path, status_name, message FROM documents WHERE status != 0 ORDER BY path");
    while (failed.Step()) {
        status.notWhole.push_back(
            {std::string(failed.Text(0)), std::string(failed.Text(1)), std::string(failed.Text(2))});
    }
    if (failed.failed()) {
        error = failed.error();
        return false;
    }
    status.updatedAt = IndexInfo(database, "updated_at").value_or("");
    status.toolVersion = IndexInfo(database, "tool_version").value_or("");
    status.valueIndex = HasValueIndex(database);
    return true;
}

}  // namespace sdchost
