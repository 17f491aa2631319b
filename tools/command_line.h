// The command line of `sdcfilter`: the command, its files and options.
// Options may stand before and after the command; the common ones have short
// forms, which may be grouped (-qj4).
#pragma once

#include "compound/compound_storage.h"
#include "output_formats.h"
#include "render/csv_renderer.h"
#include "render/value_text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sdctool {

// `format`: one of the output formats, named by the command (Options::format).
enum class Command { format, info, events, convert, help, version };

// One --sheet N|NAME (a number counts sheets from 1) or --sheet-name NAME.
struct SheetPick {
    std::string text;
    bool byName = false;
};

struct Options {
    Command command = Command::help;
    std::string helpFor;                   // help: the command whose help is asked for ("csv"), or empty for all
    const OutputFormat* format = nullptr;  // of Command::format
    std::vector<std::string> files;        // "-": standard input
    // The sheets chosen (--sheet, --sheet-name), in the order given; none: every sheet
    // (csv: the first). csv takes one, kept in `sheet` as well.
    std::vector<SheetPick> sheets;
    std::optional<std::string> sheet;
    bool sheetByName = false;  // of `sheet`: a name even when it is all digits
    sdchost::CsvDialect csv;
    // json, convert --to json
    bool lines = false;
    // info
    bool json = false;
    // events
    uint64_t stopEvery = 0;
    // the commands of one document: where the output goes (none or "-": standard output)
    std::optional<std::string> output;
    // convert
    const OutputFormat* to = nullptr;
    std::vector<std::string> formatOptions;  // the formats' own options given, checked against --to
    std::string outputDir;
    unsigned jobs = 0;  // 0: one per processor, at most kDefaultJobsLimit
    std::optional<std::string> filesFrom;
    bool nullSeparated = false;  // the list's paths end in NUL bytes (find -print0)
    bool force = false;
    bool quiet = false;    // no progress and no summary, only the failures
    bool verbose = false;  // a line for every document, whatever became of it
    bool skipExisting = false;
    std::optional<std::string> manifest;
    bool recursive = false;
    std::vector<std::string> include;  // globs of file names --recursive takes besides *.sdc
    std::vector<std::string> exclude;  // globs of names and paths left out of walks and lists
    bool dryRun = false;               // say what would be written where, write nothing
    std::optional<bool> progress;      // --progress / --no-progress; unset: by standard error
    std::optional<uint64_t> timeoutSeconds;
    // limits per document (unset: the defaults of read_document.h)
    std::optional<uint64_t> maxCells;
    std::optional<uint64_t> maxOutputMegabytes;
    std::optional<uint64_t> maxMemoryMegabytes;  // of the whole run, shared by its jobs
    // common
    std::string encoding = "WINDOWS-1252";
    sdchost::DateStyle dates = sdchost::DateStyle::iso;
    std::optional<uint32_t> bufferKilobytes;
    sdchost::PositionMethods positions = sdchost::PositionMethods::bits64;
};

inline constexpr unsigned kDefaultJobsLimit = 8;
inline constexpr unsigned kMaxJobs = 256;
inline constexpr uint32_t kMaxBufferKilobytes = 1u << 20;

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
