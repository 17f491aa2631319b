// Runs the built `sdcfilter` command as a user would and collects what it
// printed and how it exited.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sdce2e {

struct CommandResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
    uint64_t outBytes = 0;  // of standard output, also when discarded
};

// Whether this build runs under a sanitizer, whose shadow memory no address
// space limit leaves room for.
[[nodiscard]] bool SanitizerBuild();

struct RunOptions {
    std::string input;             // standard input
    bool errorsOnTerminal = false;  // standard error is a terminal (a pseudo-terminal)
    uint64_t addressSpaceBytes = 0;  // a limit of the command's address space (RLIMIT_AS), 0 for none
    bool discardOutput = false;      // standard output to /dev/null, its bytes only counted
};

[[nodiscard]] CommandResult RunCommand(const std::vector<std::string>& arguments, const RunOptions& options = {});

}  // namespace sdce2e
