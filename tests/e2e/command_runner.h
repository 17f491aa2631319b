// Runs the built `sdcfilter` command as a user would and collects what it
// printed and how it exited.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace sdce2e {

struct CommandResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

struct RunOptions {
    std::string input;             // standard input
    bool errorsOnTerminal = false;  // standard error is a terminal (a pseudo-terminal)
};

[[nodiscard]] CommandResult RunCommand(const std::vector<std::string>& arguments, const RunOptions& options = {});

}  // namespace sdce2e
