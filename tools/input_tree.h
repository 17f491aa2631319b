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
    std::string path;
    std::filesystem::path folder;  // below the output directory; empty for the directory itself
};

// Adds `path`: as it is, or when `recursive` and it is a directory, every
// regular file below it whose name ends in ".sdc" in any case or matches
// one of `include`, in path order. Links are not followed into; other files
// are left alone. False with a message when the directory cannot be walked
// (what was found is added all the same).
[[nodiscard]] bool AddInputs(const std::string& path, bool recursive, const std::vector<std::string>& include,
                             std::vector<InputDocument>& inputs, std::string& error);

// Whether `name` matches the shell pattern `glob` ("*" any run of
// characters, "?" any one character, everything else itself).
[[nodiscard]] bool MatchesGlob(std::string_view name, std::string_view glob);

}  // namespace sdctool
