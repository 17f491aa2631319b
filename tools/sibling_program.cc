/*
 * Replaces this process with a program from the folder of the running executable, whose real path
 * comes from the /proc/self/exe link. A successful execv does not return, so the lines after it
 * run only when it failed and end in kExitUsage.
 */
#include "sibling_program.h"

#include "archive/exit_status.h"
#include "archive/message_text.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <unistd.h>

namespace sdctool {

int RunSiblingProgram(const char* program, const std::vector<std::string>& arguments, const std::string& command) {
    // The program's own file, links resolved: a link to the command elsewhere
    // still finds the programs installed beside it.
    std::error_code failed;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed) {
        std::cerr << "sdcfilter: " << command << " cannot find its program " << program << " (" << failed.message()
                  << ")\n";
        return kExitUsage;
    }
    const std::string path = (self.parent_path() / program).string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // execv discards this process's memory, and with it any text still waiting in the stream
    // buffers.
    std::cout.flush();
    std::cerr.flush();
    ::execv(path.c_str(), argv.data());
    // Saved first, because the stream writes below may change errno.
    const int reason = errno;
    std::cerr << "sdcfilter: " << command << " is not available: " << QuotedName(path) << " cannot be run ("
              << std::strerror(reason) << ")\n";
    return kExitUsage;
}

}  // namespace sdctool
