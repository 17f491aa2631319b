// The command line of `sdcfilter`: the command, its files and options.
// Options may stand before and after the command; the common ones have short
// forms, which may be grouped (-qj4).
#pragma once

#include "archive/archive_options.h"
#include "archive/archive_settings.h"
#include "archive/output_formats.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sdctool {

// `format`: one of the output formats, named by the command (Options::format).
enum class Command { format, info, events, convert, help, version };

// The command's own choices beside what it asks of the engine: which
// command, its help, and the options only the command itself reads.
struct Options : ArchiveSettings {
    Command command = Command::help;
    std::string helpFor;                   // help: the command whose help is asked for ("csv"), or empty for all
    const OutputFormat* format = nullptr;  // of Command::format
    // info
    bool json = false;
    // events
    uint64_t stopEvery = 0;
    // the commands of one document: where the output goes (none or "-": standard output)
    std::optional<std::string> output;
    // convert
    std::optional<std::string> filesFrom;
    bool nullSeparated = false;  // the list's paths end in NUL bytes (find -print0)
};

struct ParsedCommandLine {
    bool ok = false;
    Options options;
    std::string error;  // for the user, when !ok
};

[[nodiscard]] ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);
[[nodiscard]] std::string UsageText();
// The help of one command (its name as typed): its synopsis, what it does and
// the options it takes.
[[nodiscard]] std::string CommandUsageText(const std::string& command);
// The name of the command as the user types it ("csv", "info", ...).
[[nodiscard]] std::string CommandName(const Options& options);

// Every option the command knows, for the help, the manual and the completion.
struct OptionName {
    std::string_view name;  // "--sheet"
    char shortName;         // 's', or 0
    bool takesValue;
};
[[nodiscard]] std::vector<OptionName> KnownOptions();
// Every command name: the formats', then the others.
[[nodiscard]] std::vector<std::string> CommandNames();

}  // namespace sdctool
