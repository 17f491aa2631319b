// convert --dry-run: a line on standard output for each file a document
// would be written to, and nothing written (no folder made, no manifest).
#pragma once

#include <filesystem>
#include <string>

namespace sdctool {

// "a.sdc" -> "out/a.json", with what becomes of a file already there.
[[nodiscard]] std::string DryRunLine(const std::string& input, const std::filesystem::path& output, bool force,
                                     bool skipExisting);

}  // namespace sdctool
