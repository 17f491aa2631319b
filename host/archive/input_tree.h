// The documents a batch is given: files as they are named, and with
// --recursive the documents found in directories among them, each with the
// folder its outputs go to (its path below the directory given).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sdctool {

struct InputDocument {
    InputDocument() = default;
    InputDocument(std::string path_, std::filesystem::path folder_ = {})
        : path(std::move(path_)), folder(std::move(folder_)) {}

    std::string path;
    std::filesystem::path folder;  // below the output directory; empty for the directory itself
    // Of a document a walk found: the directory walked (as the user named it)
    // and the path below it, which is opened without following a link, so
    // that a part replaced by a link after the walk is not read through.
    // Empty for a file named by the user.
    std::string root;
    std::filesystem::path relative;
    // A folder the walk could not read: no document, one failure of the run.
    std::string failure;
};

// What a walk says besides the documents: the links it passed by (for --verbose).
struct WalkNotes {
    std::vector<std::string> linksSkipped;  // one line each
};

// Which names and paths a batch leaves out (--exclude): a glob matches a
// document's file name or its whole path, a folder's name or its path.
[[nodiscard]] bool Excluded(const std::filesystem::path& path, const std::vector<std::string>& exclude);

// Adds `path`: as it is, or when `recursive` and it is a directory, every
// regular file below it whose name ends in ".sdc" in any case or matches
// one of `include`, in path order, leaving out what `exclude` matches. Links
// are not followed into; other files are left alone. A folder that cannot
// be read is added as a failure and the walk goes on past it.
void AddInputs(const std::string& path, bool recursive, const std::vector<std::string>& include,
               const std::vector<std::string>& exclude, std::vector<InputDocument>& inputs, WalkNotes& notes);

// Whether `name` matches the shell pattern `glob` ("*" any run of
// characters, "?" any one character, everything else itself).
[[nodiscard]] bool MatchesGlob(std::string_view name, std::string_view glob);

}  // namespace sdctool
