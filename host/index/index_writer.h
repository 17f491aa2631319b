// Writing documents into the index: each document in a transaction of its
// own, so that the index only ever holds whole documents. A document's
// sheets are written as they arrive from the reader, and only the cells
// that hold a value take room.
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
};

class IndexWriter {
public:
    IndexWriter(Database& database, std::string toolVersion);
    ~IndexWriter();
    IndexWriter(const IndexWriter&) = delete;
    IndexWriter& operator=(const IndexWriter&) = delete;

    // Starts the document's transaction; what the index held under its
    // path is removed within it (and comes back if the document is abandoned).
    bool BeginDocument(const DocumentFile& file, std::string& error);
    // Receives the document's header and sheets between Begin and Finish.
    [[nodiscard]] DocumentListener& listener();
    // Records the outcome and commits the document.
    bool FinishDocument(const DocumentOutcome& outcome, std::string& error);
    // Rolls the document back: the index is as it was before Begin.
    void AbandonDocument();

    // Each in a transaction of its own.
    bool RemoveDocument(const std::string& path, std::string& error);
    // The same bytes under a new time: only the stamp changes.
    bool Restamp(const DocumentFile& file, std::string& error);
    // The same bytes under a new path.
    bool Move(const std::string& from, const DocumentFile& file, std::string& error);
    // Notes when and by which version the index was last updated.
    bool NoteUpdate(std::string& error);

    [[nodiscard]] std::optional<IndexedStamp> StampOf(const std::string& path);
    [[nodiscard]] std::vector<std::string> PathsWithSha256(const std::string& sha256);
    [[nodiscard]] std::vector<std::string> IndexedPaths();

private:
    class SheetWriter;
    bool ClearContents(int64_t document, std::string& error);
    [[nodiscard]] std::optional<int64_t> FreeDocumentId();

    Database& database_;
    std::string toolVersion_;
    std::unique_ptr<Transaction> transaction_;
    std::unique_ptr<SheetWriter> sheets_;
    int64_t document_ = 0;  // the one being written
};

// The time now as ISO 8601 in UTC ("2026-12-25T21:30:00Z").
[[nodiscard]] std::string UtcNow();

}  // namespace sdchost
