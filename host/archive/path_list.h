// A --files-from list read within bounds: a file that is no list of paths
// (a device such as /dev/zero, a binary file) is refused, not read forever.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

namespace sdctool {

// No path a system takes comes near; a longer line means the file is no list.
inline constexpr size_t kLongestListedPath = size_t{1} << 16;
// Empty entries are passed over, but not without end.
inline constexpr size_t kMostEmptyEntriesInARow = size_t{1} << 16;

// The paths as ReadPathList (batch.h) gives them; false with the reason when
// the list breaks a bound, the paths read so far left in `paths`.
[[nodiscard]] bool ReadBoundedPathList(std::istream& in, char separator, std::vector<std::string>& paths,
                                       std::string& reason);

}  // namespace sdctool
