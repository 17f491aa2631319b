/*
 * Turns the words of the `index` command into settings and a list of documents, then hands both to
 * UpdateIndex, whose return value becomes the exit status. ParseIndexOptions prints nothing: it
 * fills an IndexOptions or an error text, and RunIndex does the reporting. A list named by
 * --files-from is opened only once the whole command line has been accepted, and it is read in
 * full before UpdateIndex starts, so a bad option or an unreadable list ends the run before the
 * index is updated.
 */
#include "index_command.h"

#include "archive/exit_status.h"
#include "archive/message_text.h"
#include "archive/path_list.h"
#include "command_line.h"
#include "index/index_run.h"

#include <fstream>
#include <iostream>

namespace sdctool {
namespace {

// The inherited part is what UpdateIndex works from. The three fields added here are used up in
// RunIndex, which turns them into one vector of paths first.
struct IndexOptions : sdchost::IndexRunSettings {
    std::vector<std::string> inputs;
    std::optional<std::string> filesFrom;
    bool nullSeparated = false;
};

// Accepts decimal digits alone, so "+5", " 5" and "5k" fail. The limit of 19 digits keeps
// std::stoull from throwing: the largest such number, 9999999999999999999, still fits in 64 bits,
// whose maximum is 18446744073709551615. `value` stays untouched on failure.
bool ParseCount(const std::string& text, uint64_t& value) {
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stoull(text);
    return true;
}

bool ParseIndexOptions(const std::vector<std::string>& arguments, IndexOptions& options, std::string& error) {
    std::vector<std::string> positional;
    // Word 0 is the command's own name.
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Takes the next word whatever it looks like and moves `i` past it, so `--include --quiet`
        // makes "--quiet" the pattern. On failure the error is already set and the caller has only
        // to return.
        const auto value = [&](std::string& out) {
            if (i + 1 >= arguments.size()) {
                error = argument + " needs a value";
                return false;
            }
            out = arguments[++i];
            return true;
        };
        std::string text;
        if (argument == "--include") {
            if (!value(text)) return false;
            options.include.push_back(text);
        } else if (argument == "--exclude") {
            if (!value(text)) return false;
            options.exclude.push_back(text);
        } else if (argument == "--files-from") {
            if (!value(text)) return false;
            options.filesFrom = text;
        } else if (argument == "--null" || argument == "-0") {
            options.nullSeparated = true;
        } else if (argument == "--keep-missing") {
            options.keepMissing = true;
        } else if (argument == "--reindex") {
            options.reindex = true;
        } else if (argument == "--substring") {
            options.substring = true;
        } else if (argument == "--quiet" || argument == "-q") {
            options.quiet = true;
        } else if (argument == "--verbose" || argument == "-v") {
            options.verbose = true;
        } else if (argument == "--manifest") {
            if (!value(text)) return false;
            options.manifest = text;
        } else if (argument == "--progress" || argument == "--no-progress") {
            // When both are given, the later one wins.
            options.progress = argument == "--progress";
        } else if (argument == "--encoding") {
            if (!value(options.encoding)) return false;
        } else if (argument == "--jobs" || argument == "-j") {
            uint64_t jobs = 0;
            if (!value(text)) return false;
            // The range is checked while the number still has 64 bits, so the cast to size_t below
            // cannot change it.
            if (!ParseCount(text, jobs) || jobs == 0 || jobs > kMaxJobs) {
                error = argument + " takes a number of documents read at once from 1 to " + std::to_string(kMaxJobs);
                return false;
            }
            options.jobs = static_cast<size_t>(jobs);
        } else if (argument == "--max-cells" || argument == "--timeout") {
            if (!value(text)) return false;
            // ParseCount writes straight into the chosen setting. A 0 is therefore stored before
            // it is refused, which does not matter because RunIndex gives up on false.
            uint64_t& target = argument == "--max-cells" ? options.maxCells : options.timeoutSeconds;
            if (!ParseCount(text, target) || target == 0) {
                error = argument + " takes a whole number above 0, not " + QuotedName(text);
                return false;
            }
        } else if (argument == "--") {
            // Words after "--" are taken as they are, which is how a document whose name begins
            // with a dash can be given.
            positional.insert(positional.end(), arguments.begin() + static_cast<long>(i) + 1, arguments.end());
            break;
        } else if (argument.size() > 1 && argument[0] == '-') {
            // A lone "-" does not end up here: it is one character long and counts as a positional
            // word.
            error = "index does not know the option " + QuotedName(argument);
            return false;
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.empty()) {
        error = "index needs the index file and the documents: sdcfilter index INDEX FILE|DIR...";
        return false;
    }
    // Options may stand before or between the positional words: `index --quiet A B C` gives the
    // index A and the inputs B and C.
    options.index = positional.front();
    options.inputs.assign(positional.begin() + 1, positional.end());
    // With --files-from the index name alone is enough.
    if (options.inputs.empty() && !options.filesFrom) {
        error = "index needs documents or directories after " + QuotedName(options.index);
        return false;
    }
    return true;
}

}  // namespace

int RunIndex(const std::vector<std::string>& arguments, const std::string& toolVersion) {
    IndexOptions options;
    std::string error;
    if (!ParseIndexOptions(arguments, options, error)) {
        std::cerr << "sdcfilter: " << error << "\nTry 'sdcfilter --help'.\n";
        return kExitUsage;
    }
    std::vector<std::string> inputs = options.inputs;
    if (options.filesFrom) {
        // Read within bounds, as convert reads it: a device or a binary file
        // is refused, not read forever.
        const std::string name = *options.filesFrom == "-" ? "standard input" : QuotedName(*options.filesFrom);
        std::ifstream list;
        // For "-" the stream stays unopened and std::cin is read in its place.
        if (*options.filesFrom != "-") {
            list.open(*options.filesFrom, std::ios::binary);
            if (!list) {
                std::cerr << "sdcfilter: " << name << ": cannot read the list of files\n";
                return kExitUnreadable;
            }
        }
        std::string reason;
        // With --null the names end at NUL bytes, so a name may itself contain a line break.
        if (!ReadBoundedPathList(*options.filesFrom == "-" ? std::cin : list, options.nullSeparated ? '\0' : '\n',
                                 inputs, reason)) {
            std::cerr << "sdcfilter: " << name << ": " << reason << '\n';
            return kExitUnreadable;
        }
    }
    options.toolVersion = toolVersion;
    return sdchost::UpdateIndex(options, inputs, std::cerr);
}

}  // namespace sdctool
