// Files the batch conversion writes into its output directory: names made
// safe from document and sheet names, unique within a run, never outside the
// directory, and published whole: a document's files appear under their
// names together once the whole document converted, or not at all.
#pragma once

#include "archive/output_record.h"
#include "archive/pending_file.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace sdctool {

// A name made safe as one file name component on any common system: no path
// separators or characters Windows refuses, no control characters, no leading
// or trailing dots and spaces (so never "." or ".."), no device names such as
// CON, LPT1 or COM¹, at most kLongestNamePart bytes (cut at a character
// boundary). An empty result becomes `fallback`.
[[nodiscard]] std::string SafeNamePart(std::string_view utf8, std::string_view fallback);

// The form in which two names are the same file on a file system that ignores
// case (NTFS, APFS): every character in its upper case, in all of Unicode.
[[nodiscard]] std::string CaseFolded(std::string_view utf8);

inline constexpr size_t kLongestNamePart = 100;

class OutputDirectory {
public:
    OutputDirectory(std::filesystem::path directory, bool force);

    // Creates the directory when it is missing and makes sure files can be
    // created in it, and reads its record (unless `readRecord` is false: a
    // run of one planned document that skips nothing needs none); false with
    // a message naming the directory otherwise.
    [[nodiscard]] bool Prepare(std::string& error, bool readRecord = true);

    // A name "<base><extension>" in the folder `relative` (a path below the
    // directory, empty for the directory itself), or "<base>-2<extension>"
    // (with `separator` before the number) and so on when the run already
    // handed out that name there (compared as a file system that ignores case
    // would) or `usable` refuses it. Numbers already tried for the same base
    // are not tried again: naming stays linear in the names that collide.
    using NameCheck = std::function<bool(const std::string& name)>;
    [[nodiscard]] std::string Reserve(const std::filesystem::path& relative, const std::string& base,
                                      const std::string& extension, char separator = '-', const NameCheck& usable = {});
    // That very name, when the run has not handed it out yet.
    [[nodiscard]] bool ReserveExact(const std::filesystem::path& relative, const std::string& name);

    // The folder's record (read by Prepare): the latest line of a document,
    // and whether a name of `relative` was last recorded for a document other
    // than `path` (as one of its files, or, with `asTarget`, as its target).
    [[nodiscard]] std::optional<RecordedDocument> Recorded(const std::string& path) const;
    [[nodiscard]] bool RecordedForAnother(const std::filesystem::path& relative, const std::string& name,
                                          const std::string& path, bool asTarget) const;
    // The record of a directory that is there, read without preparing it
    // (for a dry run, which makes nothing).
    void ReadRecordIfThere();
    // A committed document added to the record; false with the system's reason.
    [[nodiscard]] bool Record(RecordedDocument document, std::string& error);
    // The lines other runs (or a cluster's other tasks) added to the record
    // since it was read, taken in too.
    void ReadNewRecords();

    // The folder `relative`, its missing parts created; a link among them is
    // refused. Null with a message otherwise. Each folder handed out is
    // given back with Release once its document is done.
    [[nodiscard]] const OutputFolder* Folder(const std::filesystem::path& relative, std::string& error);
    // A document done with its folder: unless it left files there, the
    // folders this run made for it go again while empty and unused, so that
    // a failed document leaves no empty folder behind.
    void Release(const std::filesystem::path& relative, bool leftFiles);

    [[nodiscard]] const std::filesystem::path& directory() const { return directory_; }
    [[nodiscard]] bool force() const { return force_; }

private:
    std::filesystem::path directory_;
    bool force_;
    std::mutex mutex_;
    std::set<std::string> reserved_;
    std::map<std::string, unsigned> nextNumbers_;
    mutable std::mutex recordsMutex_;
    OutputRecords records_;
    uint64_t recordRead_ = 0;  // bytes of the record taken in
    std::unique_ptr<OutputFolder> root_;
    struct Subfolder {
        std::unique_ptr<OutputFolder> folder;
        bool created = false;  // by this run
        size_t users = 0;      // documents working in it (or below it)
    };
    std::map<std::filesystem::path, Subfolder> folders_;
    void ReleaseLocked(const std::filesystem::path& relative, bool leftFiles);
};

enum class CommitEnd { committed, exists, writeFailed, budgetSpent, isInput };

// One document's files: each written aside as it comes, all of them named at
// the end, or none. Until Commit nothing of the document is visible.
class DocumentFiles {
public:
    // Names among `inputs` are never replaced (the commit fails instead).
    DocumentFiles(const OutputFolder& folder, bool replace, OutputBudget* budget,
                  const InputIdentities* inputs = nullptr);
    ~DocumentFiles();  // files not committed are removed
    DocumentFiles(const DocumentFiles&) = delete;
    DocumentFiles& operator=(const DocumentFiles&) = delete;

    // A new file to be named `name` at the commit; null with a message that
    // names the file that failed (this one, or the one put aside for it).
    [[nodiscard]] PendingFile* Add(const std::string& name, std::string& error);
    // Names every file; when one cannot be (its name exists or is an input,
    // a write failed) the ones already named lose their names again, and the
    // files they replaced are back. `error` names the file.
    [[nodiscard]] CommitEnd Commit(std::string& error);

    [[nodiscard]] std::vector<std::string> names() const;
    // Each file's name and size, once committed.
    [[nodiscard]] std::vector<std::pair<std::string, uint64_t>> sizes() const;
    [[nodiscard]] uint64_t bytes() const;
    [[nodiscard]] const OutputFolder& folder() const { return folder_; }

private:
    struct Entry {
        std::string name;
        std::unique_ptr<PendingFile> file;
    };
    const OutputFolder& folder_;
    bool replace_;
    OutputBudget* budget_;
    const InputIdentities* inputs_;
    std::vector<Entry> files_;
};

}  // namespace sdctool
