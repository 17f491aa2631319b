/*
 * Recognises the two index commands, passes each to its own function and supplies their help text.
 * SDC_HAVE_INDEX is settled by the preprocessor, so a build without it does not refer to RunIndex
 * or RunSearch here and links without them. Call RunIndexCommand only after IsIndexCommand said
 * yes, because it reads the first argument without checking that there is one.
 */
#include "index_command.h"

#include "archive/exit_status.h"

#include <iostream>

namespace sdctool {

// Both names are recognised in builds without the index too, so that RunIndexCommand can explain
// why they do not work.
bool IsIndexCommand(const std::vector<std::string>& arguments) {
    return !arguments.empty() && (arguments.front() == "index" || arguments.front() == "search");
}

int RunIndexCommand(const std::vector<std::string>& arguments, const std::string& toolVersion) {
#if SDC_HAVE_INDEX
    if (arguments.front() == "index") return RunIndex(arguments, toolVersion);
    // Any word other than "index" lands here, which relies on the check in IsIndexCommand.
    return RunSearch(arguments);
#else
    (void)toolVersion;
    std::cerr << "sdcfilter: " << arguments.front() << " is not available in this build (it has no SQLite)\n";
    return kExitUsage;
#endif
}

std::string IndexUsageText() {
    std::string usage = R"(
The archive index (one SQLite file):
  index INDEX FILE|DIR... [--include GLOB] [--exclude GLOB] [--files-from LIST [--null]]
        [--keep-missing] [--reindex] [--substring] [--jobs N] [--max-cells N] [--timeout SECONDS]
        [--manifest FILE] [--progress|--no-progress]
                              builds or updates INDEX from the documents, DIRs walked
                              for *.sdc; unchanged documents are not read again, and
                              documents gone from the DIRs leave the index unless
                              --keep-missing; --reindex reads again what another
                              version of sdcfilter indexed; --substring adds an index
                              of parts of words
  search INDEX QUERY [--json] [--limit N] [--offset N] [--count] [--documents]
        [--context N] [--substring] | search INDEX --status
                              the cells QUERY finds: words, "phrases", prefix*,
                              AND/OR/NOT, and value:N value:A..B value:>=N
                              date:A..B sheet:NAME path:GLOB author: title:
                              kind:text|number|date|time|datetime; exit status 0
                              with hits, 1 without, 2 on an error
)";
    // The commands stay listed in such a build, with this note below them.
    if (!kIndexAvailable) usage += "                              (not available in this build)\n";
    return usage;
}

}  // namespace sdctool
