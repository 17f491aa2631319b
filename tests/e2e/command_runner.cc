/*
 * Runs the command as a child process with its standard streams redirected, mostly to scratch
 * files, then turns the wait status and the captured text into a CommandResult. RunCommand does
 * this in one blocking call. RunningCommand splits it: the constructor forks, Signal acts on the
 * live child, and Wait reaps it and collects the output. In both, the argument pointers are ready
 * before the fork, and a child whose exec fails leaves with status 127.
 */
#include "command_runner.h"

#include <fcntl.h>
#include <csignal>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>

namespace sdce2e {
namespace {

// A file that cannot be opened gives an empty string, as the scratch output does when standard
// output went to a caller's path.
std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::filesystem::path Scratch(const char* what) {
    static std::atomic<unsigned> counter{0};
    return std::filesystem::temp_directory_path() /
           ("sdc-e2e-run-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "." + what);
}

}  // namespace

// GCC says which sanitizer a build runs under by macros, Clang by features.
#if defined(__has_feature)
#define SDC_HAS_FEATURE(name) __has_feature(name)
#else
#define SDC_HAS_FEATURE(name) 0
#endif

bool ThreadSanitizerBuild() {
#if defined(__SANITIZE_THREAD__) || SDC_HAS_FEATURE(thread_sanitizer)
    return true;
#else
    return false;
#endif
}

bool SanitizerBuild() {
#if defined(__SANITIZE_ADDRESS__) || SDC_HAS_FEATURE(address_sanitizer) || SDC_HAS_FEATURE(memory_sanitizer)
    return true;
#else
    return ThreadSanitizerBuild();
#endif
}

CommandResult RunCommand(const std::vector<std::string>& arguments, const RunOptions& options) {
    const auto inPath = Scratch("in");
    const auto outPath = Scratch("out");
    const auto errPath = Scratch("err");
    // The temporary stream closes at the end of this statement, so the input is on disk before the
    // child opens it.
    std::ofstream(inPath, std::ios::binary) << options.input;

    int master = -1;
    int slave = -1;
    if (options.errorsOnTerminal && ::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {};

    // A wrapper {"unshare", "--fork"} with arguments {"csv", "a.sdc"} runs unshare --fork, the
    // command, csv, a.sdc. The wrapper then comes first, and execvp finds it through PATH.
    std::vector<std::string> argv = options.wrapper;
    argv.push_back(SDCFILTER_COMMAND);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // These point into argv's strings, so argv must stay unchanged until exec, which also needs
    // the closing null.
    std::vector<char*> pointers;
    for (std::string& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        const int in = ::open(inPath.c_str(), O_RDONLY);
        const int out = ::open(options.outputPath.empty() ? outPath.c_str() : options.outputPath.c_str(),
                               O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Set after the fork, so the limit binds the command and not the test process.
        if (options.addressSpaceBytes != 0) {
            const rlimit limit{options.addressSpaceBytes, options.addressSpaceBytes};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        const int err = options.errorsOnTerminal ? slave : ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        if (master >= 0) ::close(master);
        ::execvp(pointers[0], pointers.data());
        ::_exit(127);
    }
    CommandResult result;
    // The terminal is drained before waitpid, since a command that fills its buffer would block
    // while the parent waited. The parent's slave goes first: reading ends only when nobody holds
    // that side open.
    if (options.errorsOnTerminal) {
        ::close(slave);
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got > 0) {
                result.err.append(buffer, static_cast<size_t>(got));
            } else if (got < 0 && errno == EINTR) {
                continue;
            } else {
                break;  // EIO once the child has closed its side
            }
        }
        ::close(master);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A command that exits with 5 gives 5, one killed by SIGKILL gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::error_code sizeError;
    result.outBytes = std::filesystem::file_size(outPath, sizeError);
    if (!options.discardOutput) result.out = Slurp(outPath);
    if (!options.errorsOnTerminal) result.err = Slurp(errPath);
    std::error_code ignored;
    for (const auto& path : {inPath, outPath, errPath}) std::filesystem::remove(path, ignored);
    return result;
}

RunningCommand::RunningCommand(const std::vector<std::string>& arguments, const std::string& outputPath)
    : out_(Scratch("out")), err_(Scratch("err")) {
    std::vector<std::string> argv{SDCFILTER_COMMAND};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (std::string& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    child_ = ::fork();
    if (child_ == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out =
            ::open(outputPath.empty() ? out_.c_str() : outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
}

// A test that leaves early still ends its command, reaps it and removes the scratch files.
RunningCommand::~RunningCommand() {
    if (!waited_) {
        Signal(SIGKILL);
        (void)Wait();
    }
}

void RunningCommand::Signal(int number) const {
    if (child_ > 0) ::kill(child_, number);
}

CommandResult RunningCommand::Wait() {
    CommandResult result;
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    // Keeps the destructor from signalling a process id that the system may have given away since.
    waited_ = true;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = Slurp(out_);
    result.err = Slurp(err_);
    std::error_code ignored;
    std::filesystem::remove(out_, ignored);
    std::filesystem::remove(err_, ignored);
    return result;
}

}  // namespace sdce2e
