// The output folder's record of what this command wrote there: a line for
// each document committed, naming the input (its absolute path, size,
// modification time and SHA-256) and every file made from it. A rerun names
// its documents by it (a document keeps the name it had; a name recorded for
// another document is never handed to a new one), and --skip-existing trusts
// a document's files only when the record's latest line for that very
// document, as it is now, names them all as they are now.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sdctool {

// The record's name in the output folder (hidden; never one of our parts).
inline constexpr const char* kRecordName = ".sdcfilter-record";

struct RecordedDocument {
    std::string path;  // absolute, as the command met it
    uint64_t size = 0;
    int64_t modifiedNanoseconds = 0;
    std::string sha256;
    std::string folder;  // below the output folder, with '/' between parts; empty for the folder itself
    std::string target;  // the document's file, or the start of its sheets' files' names
    std::vector<std::pair<std::string, uint64_t>> files;  // names in `folder`, and their sizes
};

// The document as one line of the record, its line feed included.
[[nodiscard]] std::string RecordLine(const RecordedDocument& document);
// False for a line that is not one of the record's (cut short, foreign).
[[nodiscard]] bool ParseRecordLine(std::string_view line, RecordedDocument& document);

class OutputRecords {
public:
    // Every line of a record read back; a later line of a document replaces
    // an earlier one, and a file named by a later line belongs to its document.
    // Returns the bytes taken: up to the end of the last whole line.
    size_t Load(std::string_view text);
    void Note(RecordedDocument document);

    [[nodiscard]] const RecordedDocument* Latest(const std::string& path) const;
    // The document a file (or a document's target) of `folder` was last recorded for; null when none.
    [[nodiscard]] const std::string* OwnerOfFile(const std::string& folder, const std::string& name) const;
    [[nodiscard]] const std::string* OwnerOfTarget(const std::string& folder, const std::string& target) const;

private:
    static std::string Key(const std::string& folder, const std::string& name);
    std::map<std::string, RecordedDocument> latest_;
    std::map<std::string, std::string> fileOwners_;
    std::map<std::string, std::string> targetOwners_;
};

}  // namespace sdctool
