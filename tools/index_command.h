// `sdcfilter index INDEX FILE|DIR...` and `sdcfilter search INDEX QUERY`:
// the archive index built from documents, and questions answered from it.
// Each parses its own options (the words after the command's name).
#pragma once

#include <string>
#include <vector>

namespace sdctool {

// Whether this build has the index (SQLite is not in every build).
#if SDC_HAVE_INDEX
inline constexpr bool kIndexAvailable = true;
#else
inline constexpr bool kIndexAvailable = false;
#endif

// Whether `arguments` (after the program's name) run one of the two.
[[nodiscard]] bool IsIndexCommand(const std::vector<std::string>& arguments);
// Runs it and returns the exit status.
[[nodiscard]] int RunIndexCommand(const std::vector<std::string>& arguments, const std::string& toolVersion);
// The two commands' part of --help.
[[nodiscard]] std::string IndexUsageText();

// The commands themselves, in the builds that have the index; `arguments`
// start with the command's name.
[[nodiscard]] int RunIndex(const std::vector<std::string>& arguments, const std::string& toolVersion);
[[nodiscard]] int RunSearch(const std::vector<std::string>& arguments);

}  // namespace sdctool
