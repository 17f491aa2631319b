#include "index/index_schema.h"

#include "render/value_text.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>

namespace sdchost {
namespace {

constexpr std::array<std::string_view, 5> kKindNames = {"number", "date", "time", "datetime", "text"};

// The tables. "cells_fts" is the full-text index of cells.text with cells as
// its external content (content="cells", the form generic tools such as
// sqlite-utils look for), so a text is stored once, in cells. Only text
// cells are entered in it: numbers and dates are found by their values.
// Diacritics are folded (remove_diacritics 2): "resume" finds "résumé".
// A number cell keeps its value alone (text NULL; a NaN, which SQLite
// cannot store, no value either): csv's text of it is the value's shortest
// exact form, so storing it again would cost most of the cell's room.
// A cell's kind is not stored but follows from what is (kind, a virtual
// column, computed as it is read): only a number has no text, only a text
// no value, and dates, times and date-times keep csv's ISO text beside
// their value, "2003-01-31", "12:30:00" and "2003-01-31 12:30:00". A stored
// kind took a byte of every number cell's row, a fortieth of its room.
// The view cell_places shows every cell with its place, kind, text and
// value.
// cells_texts lists the text cells in key order: the label of a hit, the
// first text above it in its column, is found there at once rather than by
// reading every number between.
// The full-text index of cells gathers 16 MiB of words in memory (FTS5's
// "hashsize", 1 MiB unless set) before it writes them out as a segment: a
// large batch then makes a few large segments rather than many small ones
// that FTS5 merges again and again; this took a fifth off entering 200,000
// texts. The trigram index keeps FTS5's own: its trigrams recur in every
// segment, and fewer merges left it larger and no faster.
// The full-text index of cells keeps no count of each text's words
// (columnsize=0): writing that count, one row for every text, took nearly
// two fifths of entering 200,000 texts, and ranking by bm25 counts the words
// of a hit's text itself when it has no count stored; ranked answers and
// the time of a query were the same with and without it. Indexes made with
// the counts read the same. The trigram index keeps its counts: without
// them it was no quicker to build.
// "names" holds the words a document is found by besides its cells: each
// sheet's name (field "sheet", sheet its number) and each text property
// (field "property:title", sheet 0), with "names_fts" their full-text
// index in the same external-content form.
constexpr std::string_view kSchema = R"(
CREATE TABLE index_info (key TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID;
CREATE TABLE documents (
  id INTEGER PRIMARY KEY,
  path TEXT NOT NULL UNIQUE,
  size INTEGER NOT NULL,
  mtime_ns INTEGER NOT NULL,
  sha256 TEXT NOT NULL,
  status INTEGER NOT NULL,
  status_name TEXT NOT NULL,
  message TEXT NOT NULL,
  indexed_at TEXT NOT NULL,
  tool_version TEXT NOT NULL,
  file_type TEXT,
  properties TEXT,
  versions TEXT,
  sheet_count INTEGER NOT NULL,
  cell_count INTEGER NOT NULL
);
CREATE INDEX documents_sha256 ON documents (sha256);
CREATE TABLE sheets (
  document_id INTEGER NOT NULL,
  number INTEGER NOT NULL,
  name TEXT NOT NULL,
  rows INTEGER NOT NULL,
  columns INTEGER NOT NULL,
  used_range TEXT,
  PRIMARY KEY (document_id, number)
) WITHOUT ROWID;
CREATE TABLE kinds (id INTEGER PRIMARY KEY, name TEXT NOT NULL);
INSERT INTO kinds VALUES (1, 'number'), (2, 'date'), (3, 'time'), (4, 'datetime'), (5, 'text');
CREATE TABLE cells (id INTEGER PRIMARY KEY, text TEXT, value REAL);
CREATE VIRTUAL TABLE cells_fts USING fts5 (text, content="cells", content_rowid="id",
  tokenize="unicode61 remove_diacritics 2", columnsize=0);
INSERT INTO cells_fts (cells_fts, rank) VALUES ('hashsize', 16777216);
CREATE TABLE names (
  id INTEGER PRIMARY KEY,
  document_id INTEGER NOT NULL,
  sheet INTEGER NOT NULL,
  field TEXT NOT NULL,
  text TEXT NOT NULL
);
CREATE INDEX names_document ON names (document_id);
CREATE VIRTUAL TABLE names_fts USING fts5 (text, content="names", content_rowid="id",
  tokenize="unicode61 remove_diacritics 2");
)";
// The view, and the column kind added to cells, are made apart from the
// rest: an index of the layout that stored kinds gets them when it is
// brought to this one (UpgradeStoredKinds).
constexpr std::string_view kKindColumn =
    "ALTER TABLE cells ADD COLUMN kind INTEGER GENERATED ALWAYS AS (CASE WHEN text IS NULL THEN 1 "
    "WHEN value IS NULL THEN 5 WHEN instr(text, ':') = 0 THEN 2 WHEN instr(text, '-') = 0 THEN 3 ELSE 4 END) VIRTUAL";
constexpr std::string_view kCellPlaces = R"(
CREATE VIEW cell_places AS
  SELECT c.id AS id, d.path AS path, c.id >> 44 AS document_id, (c.id >> 32) & 4095 AS sheet,
         s.name AS sheet_name, (c.id & 65535) + 1 AS row, ((c.id >> 16) & 65535) + 1 AS column,
         k.name AS kind, CASE WHEN c.text IS NOT NULL THEN c.text WHEN c.value IS NULL THEN 'NaN'
           WHEN c.value = 9e999 THEN 'Infinity' WHEN c.value = -9e999 THEN '-Infinity' ELSE c.value END AS text,
         c.value AS value
  FROM cells c
  JOIN documents d ON d.id = c.id >> 44
  JOIN sheets s ON s.document_id = d.id AND s.number = (c.id >> 32) & 4095
  JOIN kinds k ON k.id = c.kind
)";
static_assert(kKeyDocumentShift == 44 && kKeySheetShift == 32 && kKeyColumnShift == 16,
              "the view cell_places spells the key's layout");

// The page size of a new index. With SQLite's 4 KiB every page of a large
// run passed through twice as many reads and writes (into the WAL, out of
// it at the checkpoint); pages of 16 KiB took an eighth off indexing the
// number sheet, the text document and a large archive alike, and a query
// that reads a few pages pays for their size well under a millisecond.
// An index made with smaller pages keeps them: SQLite fixes the size when
// it writes the first page.
constexpr int kPageBytes = 16 * 1024;
// The page cache of a writing connection, in KiB (see PrepareIndex).
constexpr int kCacheKiB = 256 * 1024;
// While the value index is built the cache is this small: SQLite sorts the
// values in runs of this size, each run in a thread of its own, and merges
// them; with the whole cache one run held every value and one thread sorted
// it.
constexpr int kSortRunKiB = 4 * 1024;
// SQLite's own bound on a connection's helper threads.
constexpr int kMostSortThreads = 8;

constexpr std::string_view kTextCells = "CREATE INDEX IF NOT EXISTS cells_texts ON cells (kind) WHERE kind = 5";
constexpr std::string_view kValueIndex =
    "CREATE INDEX IF NOT EXISTS cells_value ON cells (value) WHERE value IS NOT NULL";

// The layout before kinds followed from texts and values; this program
// reads it as it stands (the columns' names and meanings are the same) and
// brings it to its own when it writes to it.
constexpr int64_t kStoredKindsLayout = 2;

// The cells triggers of the trigram index: they name kind.
constexpr std::string_view kCellsTrigramTriggers = R"(
CREATE TRIGGER cells_trigram_insert AFTER INSERT ON cells WHEN new.kind = 5 BEGIN
  INSERT INTO cells_trigram (rowid, text) VALUES (new.id, new.text);
END;
CREATE TRIGGER cells_trigram_delete AFTER DELETE ON cells WHEN old.kind = 5 BEGIN
  INSERT INTO cells_trigram (cells_trigram, rowid, text) VALUES ('delete', old.id, old.text);
END;
)";

bool ReadSchemaVersion(Database& database, std::optional<int64_t>& version, std::string& error) {
    Statement tables(database, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'index_info'");
    if (!tables.Step()) {
        error = "not an index (" + (tables.error().empty() ? database.ErrorText() : tables.error()) + ")";
        return false;
    }
    if (tables.Int(0) == 0) {
        version.reset();
        return true;
    }
    const std::optional<std::string> text = IndexInfo(database, "schema_version");
    version = text ? std::stoll(*text) : -1;
    return true;
}

// Brings an index of the layout that stored kinds to this one, in one
// transaction: numbers lose the texts they kept ("Infinity", "NaN", which
// now follow from the value), the stored kind goes and the computed one
// comes, and what names kind is made again around it. The text cells, and
// so the full-text indexes, are untouched. Dropping the column rewrites
// every row once.
bool UpgradeStoredKinds(Database& database, std::string& error) {
    const bool substring = HasSubstringIndex(database);
    Transaction transaction(database);
    return transaction.Begin(error) &&
           database.Execute(
               "DROP VIEW IF EXISTS cell_places; DROP INDEX IF EXISTS cells_texts; "
               "DROP TRIGGER IF EXISTS cells_trigram_insert; DROP TRIGGER IF EXISTS cells_trigram_delete; "
               "UPDATE cells SET text = NULL WHERE kind = 1 AND text IS NOT NULL; "
               "ALTER TABLE cells DROP COLUMN kind",
               error) &&
           database.Execute(kKindColumn, error) && database.Execute(kCellPlaces, error) &&
           database.Execute(kTextCells, error) && (!substring || database.Execute(kCellsTrigramTriggers, error)) &&
           SetIndexInfo(database, "schema_version", std::to_string(kIndexSchemaVersion), error) &&
           transaction.Commit(error);
}

}  // namespace

std::string_view KindName(IndexedKind kind) {
    const auto at = static_cast<size_t>(kind) - 1;
    return at < kKindNames.size() ? kKindNames[at] : std::string_view("unknown");
}

std::optional<IndexedKind> KindNamed(std::string_view name) {
    for (size_t i = 0; i < kKindNames.size(); ++i) {
        if (kKindNames[i] == name) return static_cast<IndexedKind>(i + 1);
    }
    return std::nullopt;
}

std::string CellTextOfRow(const Statement& row, int textColumn, int valueColumn) {
    // A number's text follows from its value, and a number without one is
    // a NaN, which SQLite cannot keep.
    if (!row.IsNull(textColumn)) return std::string(row.Text(textColumn));
    return NumberText(row.IsNull(valueColumn) ? std::numeric_limits<double>::quiet_NaN() : row.Real(valueColumn));
}

bool PrepareIndex(Database& database, std::string& error) {
    // WAL: readers go on while a document is written, and a crash leaves
    // the last committed documents; NORMAL syncs at checkpoints, which WAL
    // keeps consistent.
    // A batch's pages stay in memory until it commits (256 MiB at most):
    // SQLite's default of 2 MiB would spill a large sheet to the WAL and read
    // it back for every further cell, the value index above all; and once
    // the value index of a large archive outgrows the cache, each commit
    // writes out most of its pages, so fewer, larger batches cost less.
    // The savepoint of each document keeps the pages it changes first in
    // memory rather than in a temporary file.
    const std::string journal = "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA cache_size = -" +
                                std::to_string(kCacheKiB) + "; PRAGMA temp_store = MEMORY";
    std::optional<int64_t> version;
    if (!ReadSchemaVersion(database, version, error)) return false;
    if (version) {
        // An index that stored kinds is brought to this layout once, and
        // one made before the text cells had an index of their own gets it
        // then (searches use it where it is).
        if (*version == kStoredKindsLayout) {
            return database.Execute(journal, error) && UpgradeStoredKinds(database, error);
        }
        if (*version == kIndexSchemaVersion) {
            return database.Execute(journal, error) && database.Execute(kTextCells, error);
        }
        error = "an index of another layout (" + std::to_string(*version) + "; this sdcfilter writes " +
                std::to_string(kIndexSchemaVersion) + ")";
        return false;
    }
    {
        Statement anything(database, "SELECT count(*) FROM sqlite_master");
        if (!anything.Step() || anything.Int(0) != 0) {
            error = "a database that is no index of sdcfilter's; it is left as it is";
            return false;
        }
    }  // its read ends here: the journal mode cannot change inside one
    // The page size is set before the journal mode: a database in WAL mode
    // keeps the size it has.
    if (!database.Execute("PRAGMA page_size = " + std::to_string(kPageBytes), error) ||
        !database.Execute(journal, error)) {
        return false;
    }
    Transaction transaction(database);
    if (!transaction.Begin(error) || !database.Execute(kSchema, error) || !database.Execute(kKindColumn, error) ||
        !database.Execute(kCellPlaces, error) || !database.Execute(kTextCells, error) ||
        !database.Execute(kValueIndex, error) ||
        !SetIndexInfo(database, "schema_version", std::to_string(kIndexSchemaVersion), error)) {
        return false;
    }
    return transaction.Commit(error);
}

bool HoldsEarlierLayout(Database& database) {
    std::optional<int64_t> version;
    std::string ignored;
    return ReadSchemaVersion(database, version, ignored) && version == kStoredKindsLayout;
}

bool CheckIndex(Database& database, std::string& error) {
    std::optional<int64_t> version;
    if (!ReadSchemaVersion(database, version, error)) return false;
    if (!version || (*version != kIndexSchemaVersion && *version != kStoredKindsLayout)) {
        error = version ? "an index of another layout" : "not an index of sdcfilter's";
        return false;
    }
    return true;
}

std::optional<std::string> IndexInfo(Database& database, std::string_view key) {
    Statement select(database, "SELECT value FROM index_info WHERE key = ?");
    select.Bind(1, key);
    if (!select.Step()) return std::nullopt;
    return std::string(select.Text(0));
}

bool SetIndexInfo(Database& database, std::string_view key, std::string_view value, std::string& error) {
    Statement upsert(database,
                     "INSERT INTO index_info (key, value) VALUES (?, ?) "
                     "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    upsert.Bind(1, key).Bind(2, value);
    if (upsert.Run()) return true;
    error = upsert.error();
    return false;
}

bool HasSubstringIndex(Database& database) {
    Statement table(database, "SELECT count(*) FROM sqlite_master WHERE name = 'cells_trigram'");
    return table.Step() && table.Int(0) != 0;
}

bool AddSubstringIndex(Database& database, std::string& error) {
    if (HasSubstringIndex(database)) return true;
    // Triggers keep them in step with every insert and delete of cells and
    // names, whoever makes it; only text cells are entered, as in cells_fts.
    // The trigram tokenizer folds case but not diacritics.
    constexpr std::string_view kSubstring = R"(
CREATE VIRTUAL TABLE cells_trigram USING fts5 (text, content="cells", content_rowid="id", tokenize="trigram");
CREATE VIRTUAL TABLE names_trigram USING fts5 (text, content="names", content_rowid="id", tokenize="trigram");
CREATE TRIGGER names_trigram_insert AFTER INSERT ON names BEGIN
  INSERT INTO names_trigram (rowid, text) VALUES (new.id, new.text);
END;
CREATE TRIGGER names_trigram_delete AFTER DELETE ON names BEGIN
  INSERT INTO names_trigram (names_trigram, rowid, text) VALUES ('delete', old.id, old.text);
END;
INSERT INTO cells_trigram (rowid, text) SELECT id, text FROM cells WHERE kind = 5;
INSERT INTO names_trigram (rowid, text) SELECT id, text FROM names;
)";
    Transaction transaction(database);
    return transaction.Begin(error) && database.Execute(kSubstring, error) &&
           database.Execute(kCellsTrigramTriggers, error) && transaction.Commit(error);
}

bool HasCellsIndex(Database& database, std::string_view name) {
    Statement index(database, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = ?");
    index.Bind(1, name);
    return index.Step() && index.Int(0) != 0;
}

bool HasValueIndex(Database& database) { return HasCellsIndex(database, "cells_value"); }

bool DeferValueIndex(Database& database, bool& deferred, std::string& error) {
    deferred = false;
    Transaction transaction(database);
    if (!transaction.Begin(error)) return false;
    Statement cells(database, "SELECT EXISTS (SELECT 1 FROM cells)");
    if (!cells.Step()) {
        error = cells.error().empty() ? database.ErrorText() : cells.error();
        return false;
    }
    const bool empty = cells.Int(0) == 0;
    cells.Reset();
    if (empty && !database.Execute("DROP INDEX IF EXISTS cells_value", error)) return false;
    // A run killed before it built the index left it missing: this one builds it.
    deferred = !HasValueIndex(database);
    return transaction.Commit(error);
}

bool BuildValueIndex(Database& database, int sortThreads, std::string& error) {
    if (HasValueIndex(database)) return true;
    // The sort's runs go to temporary files, not to memory, and the cache
    // is small while it goes on: the memory a run takes stays bounded
    // however large the archive, and the threads sort runs side by side.
    const std::string sort = "PRAGMA temp_store = FILE; PRAGMA cache_size = -" + std::to_string(kSortRunKiB) +
                             "; PRAGMA threads = " + std::to_string(std::clamp(sortThreads, 0, kMostSortThreads));
    if (!database.Execute(sort, error)) return false;
    Transaction transaction(database);
    const bool built = transaction.Begin(error) && database.Execute(kValueIndex, error) && transaction.Commit(error);
    std::string ignored;
    database.Execute("PRAGMA threads = 0; PRAGMA temp_store = MEMORY; PRAGMA cache_size = -" +
                         std::to_string(kCacheKiB), ignored);
    return built;
}

}  // namespace sdchost
