// Names of documents, files and sheets as messages show them: as they are
// when plain, in double quotes with their control characters escaped when
// they hold a space, a quote or a control character, so that a message stays
// one line and says where a name starts and ends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sdctool {

[[nodiscard]] std::string QuotedName(std::string_view name);

// How messages name the document at `path`: "standard input" for "-".
[[nodiscard]] std::string DocumentName(std::string_view path);

// "1 "Budget", 2 "Notes", ..." numbered from 1, cut after kMostListedSheets
// names with how many more there are.
inline constexpr size_t kMostListedSheets = 30;
[[nodiscard]] std::string SheetList(const std::vector<std::string>& names);

}  // namespace sdctool
