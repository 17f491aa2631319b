// Running a program that lives beside this one in this process's place:
// the process that was started stays the one at work, its signals, its
// standard streams and its exit status included.
#pragma once

#include <string>
#include <vector>

namespace sdctool {

// Runs `program` (a file name) from the folder of this process's own program
// with `arguments` after its name. Returns only if it could not be run, with
// the exit status for that after writing why, naming `command`.
[[nodiscard]] int RunSiblingProgram(const char* program, const std::vector<std::string>& arguments,
                                    const std::string& command);

}  // namespace sdctool
