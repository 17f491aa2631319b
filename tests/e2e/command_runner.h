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
// Whether it runs under ThreadSanitizer, which holds back a signal until the
// thread it came to leaves the call it is in.
[[nodiscard]] bool ThreadSanitizerBuild();

struct RunOptions {
    std::string input;               // standard input
    bool errorsOnTerminal = false;   // standard error is a terminal (a pseudo-terminal)
    uint64_t addressSpaceBytes = 0;  // a limit of the command's address space (RLIMIT_AS), 0 for none
    bool discardOutput = false;      // standard output to /dev/null, its bytes only counted
    // A program the command is run through, with its arguments ("unshare", "--pid", "--fork").
    std::vector<std::string> wrapper;
    std::string outputPath;  // standard output into this file instead (e.g. /dev/full)
};

[[nodiscard]] CommandResult RunCommand(const std::vector<std::string>& arguments, const RunOptions& options = {});

// The command started and left running, for a test that signals it.
class RunningCommand {
public:
    // Standard output to `outputPath` (a FIFO, say) when given.
    explicit RunningCommand(const std::vector<std::string>& arguments, const std::string& outputPath = {});
    ~RunningCommand();
    RunningCommand(const RunningCommand&) = delete;
    RunningCommand& operator=(const RunningCommand&) = delete;

    void Signal(int number) const;
    [[nodiscard]] int pid() const { return child_; }
    // Where its standard error goes, for watching its progress while it runs.
    [[nodiscard]] const std::filesystem::path& errorPath() const { return err_; }
    // Waits for the end; what it printed and its status (-1 when killed by a signal).
    [[nodiscard]] CommandResult Wait();

private:
    int child_ = -1;
    std::filesystem::path out_, err_;
    bool waited_ = false;
};

}  // namespace sdce2e
