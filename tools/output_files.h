// Files the batch conversion writes into its output directory: names made
// safe from document and sheet names, unique within a run, never outside the
// directory, and published whole: a document's files appear under their
// names together once the whole document converted, or not at all.
#pragma once

#include "pending_file.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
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
    // created in it; false with a message naming the directory otherwise.
    [[nodiscard]] bool Prepare(std::string& error);

    // A name "<base><extension>" in the folder `relative` (a path below the
    // directory, empty for the directory itself), or "<base>-2<extension>"
    // and so on when the run already handed out that name there (compared as
    // a file system that ignores case would).
    [[nodiscard]] std::string Reserve(const std::filesystem::path& relative, const std::string& base,
                                      const std::string& extension);

    // The folder `relative`, its missing parts created; a link among them is
    // refused. Null with a message otherwise.
    [[nodiscard]] const OutputFolder* Folder(const std::filesystem::path& relative, std::string& error);

    [[nodiscard]] const std::filesystem::path& directory() const { return directory_; }
    [[nodiscard]] bool force() const { return force_; }

private:
    std::filesystem::path directory_;
    bool force_;
    std::mutex mutex_;
    std::set<std::string> reserved_;
    std::unique_ptr<OutputFolder> root_;
    std::map<std::filesystem::path, std::unique_ptr<OutputFolder>> folders_;
};

enum class CommitEnd { committed, exists, writeFailed, budgetSpent };

// One document's files: each written aside as it comes, all of them named at
// the end, or none. Until Commit nothing of the document is visible.
class DocumentFiles {
public:
    DocumentFiles(const OutputFolder& folder, bool replace, OutputBudget* budget);
    ~DocumentFiles();  // files not committed are removed
    DocumentFiles(const DocumentFiles&) = delete;
    DocumentFiles& operator=(const DocumentFiles&) = delete;

    // A new file to be named `name` at the commit; null with the system's reason.
    [[nodiscard]] PendingFile* Add(const std::string& name, std::string& error);
    // Names every file; when one cannot be (its name exists, a write failed)
    // the ones already named lose their names again. `error` names the file.
    [[nodiscard]] CommitEnd Commit(std::string& error);

    [[nodiscard]] std::vector<std::string> names() const;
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
    std::vector<Entry> files_;
};

}  // namespace sdctool
