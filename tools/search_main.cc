// sdcfilter, where the build has the index: answers `search` itself and runs
// the program sdcfilter-documents beside it, in its own place, for every
// other command. A search is answered in a few milliseconds, and loading the
// libraries that read documents and write workbooks (some thirty, with the
// character tables of ICU) took longer than that: this program loads SQLite
// alone.
#include "archive/exit_status.h"
#include "flushed_output.h"
#include "index_command.h"
#include "sibling_program.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr const char* kDocumentsProgram = "sdcfilter-documents";

}  // namespace

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments.front() == "search") return sdctool::Flushed(sdctool::RunSearch(arguments));
    return sdctool::RunSiblingProgram(kDocumentsProgram, arguments,
                                      arguments.empty() ? std::string("sdcfilter") : arguments.front());
}
