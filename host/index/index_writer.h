// Writing documents into the index so that it only ever holds whole
// documents: each document is a savepoint within a transaction that holds
// whole documents only, committed every few hundred documents or four
// million cells (a commit per small document would cost more than reading
// it). A
// document's sheets are written as they arrive from the reader, and only
// the cells that hold a value take room.
#pragma once

#include "index/sqlite_database.h"
#include "model/document_model.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sdchost {

// A document's file as it was found.
struct DocumentFile {
    std::string path;
    int64_t size = 0;
    int64_t mtimeNs = 0;
    std::string sha256;  // hex
};

// What became of reading it: its status (0 read whole), the status's name
// ("ok", "damaged", "unreadable", ...) and the message.
struct DocumentOutcome {
    int status = 0;
    std::string statusName = "ok";
    std::string message;
    // Damaged documents keep what was read; others that failed keep nothing.
    bool keepContents = true;
};

// What the index holds of a path, for deciding whether to read it again.
struct IndexedStamp {
    int64_t size = 0;
    int64_t mtimeNs = 0;
    std::string sha256;
    std::string toolVersion;
    int status = 0;  // the exit status the document was recorded with
};

class IndexWriter {
public:
    IndexWriter(Database& database, std::string toolVersion);
    ~IndexWriter();
    IndexWriter(const IndexWriter&) = delete;
    IndexWriter& operator=(const IndexWriter&) = delete;

    // Starts the document; what the index held under its path is removed
    // (and comes back if the document is abandoned).
    bool BeginDocument(const DocumentFile& file, std::string& error);
    // Receives the document's header and sheets between Begin and Finish.
    [[nodiscard]] DocumentListener& listener();
    // Records the outcome; the document is committed with its batch.
    bool FinishDocument(const DocumentOutcome& outcome, std::string& error);
    // Rolls the document back: the index is as it was before Begin.
    void AbandonDocument();
    // Commits the documents finished (the one being written, if any, is
    // abandoned first); also done when the writer goes.
    bool Commit(std::string& error);
    // How many batches were committed: what was finished before is lasting.
    [[nodiscard]] uint64_t commits() const { return commits_; }

    // Each whole, in the current batch.
    bool RemoveDocument(const std::string& path, std::string& error);
    // The same bytes under a new time: only the stamp changes.
    bool Restamp(const DocumentFile& file, std::string& error);
    // The same bytes under a new path.
    bool Move(const std::string& from, const DocumentFile& file, std::string& error);
    // Notes when and by which version the index was last updated, and commits.
    bool NoteUpdate(std::string& error);

    [[nodiscard]] std::optional<IndexedStamp> StampOf(const std::string& path);
    [[nodiscard]] std::vector<std::string> PathsWithSha256(const std::string& sha256);
    [[nodiscard]] std::vector<std::string> IndexedPaths();

private:
    class SheetWriter;
    static constexpr uint64_t kBatchDocuments = 256;
    static constexpr uint64_t kBatchCells = uint64_t{1} << 22;

    bool Open(std::string& error);
    // `wordsEntered`: whether the full-text indexes may hold its texts.
    bool ClearContents(int64_t document, bool wordsEntered, std::string& error);
    bool WriteNames(int64_t document, std::string& error);
    bool EnterWords(std::string& error);
    [[nodiscard]] std::optional<int64_t> FreeDocumentId();

    Database& database_;
    StatementCache reuse_;
    std::string toolVersion_;
    std::unique_ptr<Transaction> batch_;
    uint64_t batchDocuments_ = 0;
    uint64_t batchCells_ = 0;
    uint64_t commits_ = 0;
    std::unique_ptr<SheetWriter> sheets_;
    int64_t document_ = 0;  // the one being written
    // Documents of the batch whose texts the full-text indexes do not hold
    // yet: they are entered just before the batch commits.
    std::vector<int64_t> pendingWords_;
    // The document taken off that list by the removal or replacement in
    // progress: put back if it is rolled back.
    int64_t unpended_ = 0;
    void Repend();
    bool inDocument_ = false;
};

// The time now as ISO 8601 in UTC ("2026-12-25T21:30:00Z").
[[nodiscard]] std::string UtcNow();

}  // namespace sdchost
