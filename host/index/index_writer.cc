#include "index/index_writer.h"

#include "index/cell_rows_table.h"
#include "index/index_schema.h"
#include "render/json_renderer.h"
#include "render/value_text.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <deque>

namespace sdchost {
namespace {

// The kind a cell is stored as, and its text as csv writes it.
IndexedKind KindOf(const CellView& cell, uint32_t dateBase) {
    if (cell.kind == CellKind::text) return IndexedKind::text;
    if (cell.format == DisplayFormat::plain || !DayNumberText(cell.number, cell.format, dateBase)) {
        return IndexedKind::number;
    }
    switch (cell.format) {
    case DisplayFormat::date: return IndexedKind::date;
    case DisplayFormat::time: return IndexedKind::time;
    default: return IndexedKind::dateTime;
    }
}

}  // namespace

// Writes each sheet as it arrives, within the document's transaction; the
// first failure stops the reading (no further sheets are wanted).
class IndexWriter::SheetWriter final : public DocumentListener {
public:
    explicit SheetWriter(Database& database)
        : served_(ServeCellRows(database, rows_, serveError_)),
          insertCells_(database, "INSERT INTO cells (id, text, value) SELECT id, text, value FROM pending_cells"),
          insertSheet_(database,
                       "INSERT INTO sheets (document_id, number, name, rows, columns, used_range) "
                       "VALUES (?, ?, ?, ?, ?, ?)") {}

    void Start(int64_t document) {
        document_ = document;
        header_ = {};
        sheetCount_ = 0;
        cellCount_ = 0;
        skippedSheets_ = 0;
        error_.clear();
    }

    void OnHeader(const DocumentHeader& header) override { header_ = header; }
    bool OnSheetStart(const SheetSummary& summary) override {
        (void)summary;
        return error_.empty();
    }
    void OnSheet(Sheet& sheet) override {
        if (!error_.empty()) return;
        const uint32_t number = ++sheetCount_;
        if (number > kMostSheets) {
            ++skippedSheets_;
            return;
        }
        const UsedExtent used = sheet.usedExtent();
        insertSheet_.Reset();
        insertSheet_.Bind(1, document_).Bind(2, int64_t{number}).Bind(3, sheet.summary.name);
        insertSheet_.Bind(4, int64_t{used.rows}).Bind(5, int64_t{used.columns});
        if (used.empty()) {
            insertSheet_.BindNull(6);
        } else {
            insertSheet_.Bind(6, UsedRange(used.rows, used.columns));
        }
        if (!Check(insertSheet_.Run(), insertSheet_)) return;
        PutInKeyOrder(sheet, number);
        insertCells_.Reset();
        const bool entered = Check(insertCells_.Run(), insertCells_);
        if (entered) cellCount_ += rows_.size();
        rows_.clear();
        derivedTexts_.clear();
    }
    [[nodiscard]] bool WantsMoreSheets() const override { return error_.empty(); }

    [[nodiscard]] bool Prepared(std::string& error) const {
        if (!served_) {
            error = serveError_;
            return false;
        }
        for (const Statement* statement : {&insertCells_, &insertSheet_}) {
            if (!statement->ok()) {
                error = statement->error();
                return false;
            }
        }
        return true;
    }

    const DocumentHeader& header() const { return header_; }
    uint32_t sheetCount() const { return sheetCount_; }
    uint32_t skippedSheets() const { return skippedSheets_; }
    uint64_t cellCount() const { return cellCount_; }
    const std::string& error() const { return error_; }

private:
    bool Check(bool ok, const Statement& statement) {
        if (!ok && error_.empty()) error_ = statement.error();
        return ok;
    }

    // The row of the cells table a cell that holds a value makes; the
    // table's kind follows from which of text and value it has.
    CellRow RowOf(int64_t key, const CellView& cell) {
        const IndexedKind kind = KindOf(cell, header_.dateBase);
        CellRow row{key, 0, {}, false, false};
        if (kind == IndexedKind::text) {
            row.hasText = true;
            row.text = cell.text;
        } else if (kind == IndexedKind::number) {
            // The value alone: its text as csv writes it follows from it (the
            // shortest exact form, "Infinity"), so it takes no room. A NaN
            // has no value either, for SQLite keeps none.
            row.hasValue = !std::isnan(cell.number);
            row.value = cell.number;
        } else {
            // Dates and times keep csv's text beside the value. They are
            // stored as day numbers from 1899-12-30 whatever the document
            // counts from, so that they compare across documents.
            row.hasText = true;
            row.text = derivedTexts_.emplace_back(CellText(cell, ValueStyle{DateStyle::iso, header_.dateBase}));
            const double dateShift = static_cast<double>(header_.dateBase) - static_cast<double>(kDefaultDateBase);
            row.hasValue = true;
            row.value = kind == IndexedKind::time ? cell.number : cell.number + dateShift;
        }
        return row;
    }

    // The sheet's cells that hold a value, as rows in key order, column after
    // column: each lands at the end of the table, which then fills its pages
    // whole, and none is looked for among those already written. The sheet
    // yields them row by row, so they are counted by column first and then
    // put in place (within a column they stay in row order).
    void PutInKeyOrder(Sheet& sheet, uint32_t number) {
        const auto holdsValue = [](const CellView& cell) {
            return cell.kind != CellKind::empty && !(cell.kind == CellKind::text && cell.text.empty());
        };
        columnStarts_.clear();
        for (uint32_t row = 0; row < sheet.rowCount(); ++row) {
            for (const PlacedCell& placed : sheet.cells.Row(row)) {
                if (!holdsValue(placed.cell)) continue;
                if (placed.column >= columnStarts_.size()) columnStarts_.resize(placed.column + 1, 0);
                ++columnStarts_[placed.column];
            }
        }
        size_t start = 0;
        for (size_t& count : columnStarts_) {
            const size_t cells = count;
            count = start;
            start += cells;
        }
        rows_.resize(start);
        for (uint32_t row = 0; row < sheet.rowCount(); ++row) {
            for (const PlacedCell& placed : sheet.cells.Row(row)) {
                if (!holdsValue(placed.cell)) continue;
                rows_[columnStarts_[placed.column]++] =
                    RowOf(CellKey({document_, number, row, placed.column}), placed.cell);
            }
        }
    }

    CellRows rows_;  // the sheet's rows in key order, read by insertCells_
    std::vector<size_t> columnStarts_;
    // Texts made for the rows (dates, times), kept until the sheet is
    // entered; a deque moves none of them as it grows.
    std::deque<std::string> derivedTexts_;
    std::string error_;
    // Before served_, which is made with it and with rows_.
    std::string serveError_;
    bool served_;
    Statement insertCells_;
    Statement insertSheet_;
    int64_t document_ = 0;
    DocumentHeader header_;
    uint32_t sheetCount_ = 0;
    uint32_t skippedSheets_ = 0;
    uint64_t cellCount_ = 0;
};

IndexWriter::IndexWriter(Database& database, std::string toolVersion)
    : database_(database),
      reuse_(database),
      toolVersion_(std::move(toolVersion)),
      sheets_(std::make_unique<SheetWriter>(database)) {}

IndexWriter::~IndexWriter() {
    // What is committed here is whole documents: the one being written is
    // rolled back first.
    std::string ignored;
    Commit(ignored);
}

DocumentListener& IndexWriter::listener() { return *sheets_; }

std::optional<int64_t> IndexWriter::FreeDocumentId() {
    auto next = reuse_("SELECT coalesce(max(id), 0) + 1 FROM documents");
    if (next->Step() && next->Int(0) <= kMostDocuments) return next->Int(0);
    // Every number up to the last is taken once: the first gap.
    auto gap = reuse_(
        "SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM documents WHERE id = 1) "
        "UNION ALL SELECT id + 1 FROM documents d WHERE id < ? AND "
        "NOT EXISTS (SELECT 1 FROM documents e WHERE e.id = d.id + 1) LIMIT 1");
    gap->Bind(1, kMostDocuments);
    if (gap->Step()) return gap->Int(0);
    return std::nullopt;
}

bool IndexWriter::ClearContents(int64_t document, bool wordsEntered, std::string& error) {
    // The full-text index of external content is told each text it held;
    // one told of a text it never held takes itself for damaged. A document
    // of this batch whose words wait for its commit held none, nor does the
    // one being written.
    const auto pending = std::find(pendingWords_.begin(), pendingWords_.end(), document);
    const bool entered = wordsEntered && pending == pendingWords_.end();
    if (pending != pendingWords_.end()) {
        pendingWords_.erase(pending);
        unpended_ = document;  // back in the list if this is rolled back
    }
    auto words = reuse_(
        "INSERT INTO cells_fts (cells_fts, rowid, text) "
        "SELECT 'delete', id, text FROM cells WHERE id BETWEEN ? AND ? AND kind = 5");
    auto cells = reuse_("DELETE FROM cells WHERE id BETWEEN ? AND ?");
    auto sheets = reuse_("DELETE FROM sheets WHERE document_id = ?");
    auto nameWords = reuse_(
        "INSERT INTO names_fts (names_fts, rowid, text) "
        "SELECT 'delete', id, text FROM names WHERE document_id = ?");
    auto names = reuse_("DELETE FROM names WHERE document_id = ?");
    words->Bind(1, FirstKeyOf(document)).Bind(2, LastKeyOf(document));
    cells->Bind(1, FirstKeyOf(document)).Bind(2, LastKeyOf(document));
    sheets->Bind(1, document);
    nameWords->Bind(1, document);
    names->Bind(1, document);
    for (Statement* statement : {&*words, &*nameWords, &*cells, &*sheets, &*names}) {
        if (!entered && (statement == &*words || statement == &*nameWords)) continue;
        if (!statement->Run()) {
            error = statement->error();
            return false;
        }
    }
    return true;
}

bool IndexWriter::EnterWords(std::string& error) {
    if (pendingWords_.empty()) return true;
    // All the batch's texts in two statements, read back from the pages the
    // batch wrote: each statement that writes to a full-text index makes it
    // write out what it holds in memory first, so entering them cell by
    // cell, or document by document, would leave a heap of small segments
    // to merge. The documents come as a JSON array of their numbers.
    std::sort(pendingWords_.begin(), pendingWords_.end());
    std::string documents = "[";
    for (const int64_t document : pendingWords_) {
        if (documents.size() > 1) documents += ',';
        documents += std::to_string(document);
    }
    documents += ']';
    static_assert(kKeyDocumentShift == 44, "the statement spells the key's layout");
    auto cells = reuse_(
        "INSERT INTO cells_fts (rowid, text) SELECT c.id, c.text FROM json_each(?) j "
        "CROSS JOIN cells c ON c.id BETWEEN j.value << 44 AND (j.value << 44) | 17592186044415 "
        "WHERE c.kind = 5");
    auto names = reuse_(
        "INSERT INTO names_fts (rowid, text) SELECT n.id, n.text FROM json_each(?) j "
        "CROSS JOIN names n ON n.document_id = j.value");
    cells->Bind(1, documents);
    names->Bind(1, documents);
    for (Statement* statement : {&*cells, &*names}) {
        if (!statement->Run()) {
            error = statement->error();
            return false;
        }
    }
    pendingWords_.clear();
    return true;
}

bool IndexWriter::WriteNames(int64_t document, std::string& error) {
    // The sheets' names, then the properties that are words (not the
    // dates, times and counts), each user field under its own name.
    auto names = reuse_(
        "INSERT INTO names (document_id, sheet, field, text) "
        "SELECT document_id, number, 'sheet', name FROM sheets WHERE document_id = ?1 AND name != '' "
        "UNION ALL SELECT d.id, 0, 'property:' || p.key, p.value FROM documents d, "
        "json_each(d.properties) p WHERE d.id = ?1 AND p.type = 'text' AND p.value != '' AND "
        "p.key IN ('author', 'modifiedBy', 'title', 'subject', 'comment', 'keywords') "
        "UNION ALL SELECT d.id, 0, 'property:' || json_extract(u.value, '$.name'), "
        "json_extract(u.value, '$.value') FROM documents d, json_each(d.properties, '$.userFields') u "
        "WHERE d.id = ?1 AND json_extract(u.value, '$.value') != ''");
    names->Bind(1, document);
    if (names->Run()) return true;
    error = names->error();
    return false;
}

bool IndexWriter::BeginDocument(const DocumentFile& file, std::string& error) {
    if (!sheets_->Prepared(error) || !Open(error)) return false;
    if (!database_.Execute("SAVEPOINT document", error)) return false;
    inDocument_ = true;
    unpended_ = 0;
    auto existing = reuse_("SELECT id FROM documents WHERE path = ?");
    existing->Bind(1, file.path);
    int64_t document = 0;
    if (existing->Step()) {
        document = existing->Int(0);
        if (!ClearContents(document, true, error)) return false;
    } else {
        const std::optional<int64_t> free = FreeDocumentId();
        if (!free) {
            error = "the index holds as many documents as it can (" + std::to_string(kMostDocuments) + ")";
            return false;
        }
        document = *free;
        auto insert = reuse_(
            "INSERT INTO documents (id, path, size, mtime_ns, sha256, status, status_name, message, "
            "indexed_at, tool_version, sheet_count, cell_count) VALUES (?, ?, 0, 0, '', 0, '', '', '', '', 0, 0)");
        insert->Bind(1, document).Bind(2, file.path);
        if (!insert->Run()) {
            error = insert->error();
            return false;
        }
    }
    auto stamp = reuse_("UPDATE documents SET size = ?, mtime_ns = ?, sha256 = ? WHERE id = ?");
    stamp->Bind(1, file.size).Bind(2, file.mtimeNs).Bind(3, file.sha256).Bind(4, document);
    if (!stamp->Run()) {
        error = stamp->error();
        return false;
    }
    sheets_->Start(document);
    document_ = document;
    return true;
}

bool IndexWriter::FinishDocument(const DocumentOutcome& outcome, std::string& error) {
    if (!inDocument_) {
        error = "no document is being written";
        return false;
    }
    if (!sheets_->error().empty()) {
        error = sheets_->error();
        AbandonDocument();
        return false;
    }
    std::string message = outcome.message;
    const bool keep = outcome.keepContents;
    if (keep && sheets_->skippedSheets() > 0) {
        if (!message.empty()) message += "; ";
        message += std::to_string(sheets_->skippedSheets()) + " sheets past the " + std::to_string(kMostSheets) +
                   "th are not indexed";
    }
    // What was written of it before it failed: its earlier contents were
    // cleared when it began, and its words are entered only once it is kept.
    if (!keep && !ClearContents(document_, false, error)) return false;
    std::string header = "{";
    AppendJsonHeaderMembers(header, sheets_->header());
    header += "}";
    auto update = reuse_(
        "UPDATE documents SET status = ?, status_name = ?, message = ?, indexed_at = ?, "
        "tool_version = ?, file_type = ?, properties = json_extract(?, '$.properties'), "
        "versions = json_extract(?, '$.versions'), sheet_count = ?, cell_count = ? WHERE id = ?");
    update->Bind(1, int64_t{outcome.status}).Bind(2, outcome.statusName).Bind(3, message).Bind(4, UtcNow());
    update->Bind(5, toolVersion_);
    if (keep) {
        update->Bind(6, sheets_->header().fileType).Bind(7, header).Bind(8, header);
        update->Bind(9, int64_t{sheets_->sheetCount()}).Bind(10, static_cast<int64_t>(sheets_->cellCount()));
    } else {
        update->BindNull(6).BindNull(7).BindNull(8).Bind(9, int64_t{0}).Bind(10, int64_t{0});
    }
    update->Bind(11, document_);
    if (!update->Run()) {
        error = update->error();
        return false;
    }
    if (keep && !WriteNames(document_, error)) return false;
    if (!database_.Execute("RELEASE document", error)) return false;
    inDocument_ = false;
    if (keep) pendingWords_.push_back(document_);
    ++batchDocuments_;
    batchCells_ += sheets_->cellCount();
    if (batchDocuments_ >= kBatchDocuments || batchCells_ >= kBatchCells) return Commit(error);
    return true;
}

void IndexWriter::AbandonDocument() {
    if (!inDocument_) return;
    std::string ignored;
    database_.Execute("ROLLBACK TO document; RELEASE document", ignored);
    inDocument_ = false;
    Repend();
}

void IndexWriter::Repend() {
    if (unpended_ != 0) pendingWords_.push_back(unpended_);
    unpended_ = 0;
}

bool IndexWriter::Open(std::string& error) {
    if (batch_ && batch_->open()) return true;
    batch_ = std::make_unique<Transaction>(database_);
    batchDocuments_ = 0;
    batchCells_ = 0;
    return batch_->Begin(error);
}

bool IndexWriter::Commit(std::string& error) {
    AbandonDocument();
    if (!batch_) return true;
    const bool committed = EnterWords(error) && batch_->Commit(error);
    // A batch that cannot be committed whole is not committed at all.
    if (!committed) batch_->Rollback();
    if (committed) ++commits_;
    pendingWords_.clear();
    batch_.reset();
    return committed;
}

bool IndexWriter::RemoveDocument(const std::string& path, std::string& error) {
    if (!Open(error) || !database_.Execute("SAVEPOINT removal", error)) return false;
    unpended_ = 0;
    const auto removed = [&] {
        auto find = reuse_("SELECT id FROM documents WHERE path = ?");
        find->Bind(1, path);
        if (!find->Step()) return true;
        const int64_t document = find->Int(0);
        find->Reset();
        if (!ClearContents(document, true, error)) return false;
        auto remove = reuse_("DELETE FROM documents WHERE id = ?");
        remove->Bind(1, document);
        if (remove->Run()) return true;
        error = remove->error();
        return false;
    }();
    std::string ignored;
    database_.Execute(removed ? "RELEASE removal" : "ROLLBACK TO removal; RELEASE removal", ignored);
    if (!removed) Repend();
    unpended_ = 0;
    return removed;
}

bool IndexWriter::Restamp(const DocumentFile& file, std::string& error) {
    if (!Open(error)) return false;
    auto update = reuse_("UPDATE documents SET size = ?, mtime_ns = ? WHERE path = ?");
    update->Bind(1, file.size).Bind(2, file.mtimeNs).Bind(3, file.path);
    if (update->Run()) return true;
    error = update->error();
    return false;
}

bool IndexWriter::Move(const std::string& from, const DocumentFile& file, std::string& error) {
    if (!Open(error)) return false;
    auto update = reuse_("UPDATE documents SET path = ?, size = ?, mtime_ns = ? WHERE path = ?");
    update->Bind(1, file.path).Bind(2, file.size).Bind(3, file.mtimeNs).Bind(4, from);
    if (update->Run()) return true;
    error = update->error();
    return false;
}

bool IndexWriter::NoteUpdate(std::string& error) {
    return Open(error) && SetIndexInfo(database_, "updated_at", UtcNow(), error) &&
           SetIndexInfo(database_, "tool_version", toolVersion_, error) && Commit(error);
}

std::optional<IndexedStamp> IndexWriter::StampOf(const std::string& path) {
    auto select = reuse_("SELECT size, mtime_ns, sha256, tool_version, status FROM documents WHERE path = ?");
    select->Bind(1, path);
    if (!select->Step()) return std::nullopt;
    return IndexedStamp{select->Int(0), select->Int(1), std::string(select->Text(2)), std::string(select->Text(3)),
                        static_cast<int>(select->Int(4))};
}

std::vector<std::string> IndexWriter::PathsWithSha256(const std::string& sha256) {
    auto select = reuse_("SELECT path FROM documents WHERE sha256 = ? ORDER BY path");
    select->Bind(1, sha256);
    std::vector<std::string> paths;
    while (select->Step()) paths.emplace_back(select->Text(0));
    return paths;
}

std::vector<std::string> IndexWriter::IndexedPaths() {
    auto select = reuse_("SELECT path FROM documents ORDER BY path");
    std::vector<std::string> paths;
    while (select->Step()) paths.emplace_back(select->Text(0));
    return paths;
}

std::string UtcNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

}  // namespace sdchost
