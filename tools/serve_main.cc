// sdcfilter-serve: the server of `sdcfilter serve`, a program of its own so
// that only the server loads the HTTP library. That library starts the TLS
// library as it loads, which costs every process a few milliseconds: a
// search, answered in a few more, would pay it on every question.
// `sdcfilter serve` runs this program in its own place, with its arguments.
#include "archive/exit_status.h"
#include "archive/standard_output.h"
#include "serve_command.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    sdctool::UseBinaryStandardOutput();
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!sdctool::IsServeCommand(arguments)) {
        std::cerr << "sdcfilter-serve: the server of 'sdcfilter serve INDEX'; run that\n";
        return sdctool::kExitUsage;
    }
    const int status = sdctool::RunServeCommand(arguments, SDCFILTER_VERSION);
    std::cout.flush();
    return std::cout ? status : sdctool::kExitOutput;
}
