#include "command_line.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace sdctool {
namespace {

using sdchost::DateStyle;
using sdchost::PositionMethods;

// The commands that are no output format.
const std::map<std::string, Command> kOtherCommands = {
    {"info", Command::info},       {"events", Command::events}, {"convert", Command::convert},
    {"help", Command::help},       {"--help", Command::help},   {"-h", Command::help},
    {"--version", Command::version}, {"version", Command::version},
};

// Options that only some commands take, and which; the output formats name their own.
const std::map<std::string, std::vector<Command>> kCommandOptions = {
    {"--stop-every", {Command::events}},   {"--to", {Command::convert}},
    {"--output-dir", {Command::convert}},  {"--jobs", {Command::convert}},
    {"--files-from", {Command::convert}},  {"--force", {Command::convert}},
};

template <typename Number>
bool ParseNumber(const std::string& text, Number& value, Number lowest, Number highest) {
    Number parsed{};
    const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
    if (parsed < lowest || parsed > highest) return false;
    value = parsed;
    return true;
}

bool Fail(ParsedCommandLine& parsed, std::string error) {
    parsed.ok = false;
    parsed.error = std::move(error);
    return false;
}

bool IsFormatOption(const std::string& option) {
    const auto formats = OutputFormats();
    return std::any_of(formats.begin(), formats.end(), [&](const OutputFormat& format) {
        return format.TakesOption(option) || format.TakesBatchOption(option);
    });
}

bool AllowedFor(const std::string& option, const Options& options) {
    if (IsFormatOption(option)) {
        if (options.command == Command::format) return options.format->TakesOption(option);
        if (options.command != Command::convert) return false;
        // Whether --to takes it is known once the whole line is read.
        const auto formats = OutputFormats();
        return std::any_of(formats.begin(), formats.end(),
                           [&](const OutputFormat& format) { return format.TakesBatchOption(option); });
    }
    const auto found = kCommandOptions.find(option);
    if (found == kCommandOptions.end()) return true;
    return std::find(found->second.begin(), found->second.end(), options.command) != found->second.end();
}

// "csv, json or text"; "csv|json|text" with a separator given.
std::string FormatNames(const char* separator = nullptr) {
    std::string names;
    const auto formats = OutputFormats();
    for (size_t i = 0; i < formats.size(); ++i) {
        if (i > 0) names += separator ? separator : (i + 1 == formats.size() ? " or " : ", ");
        names += formats[i].name;
    }
    return names;
}

bool TakesValue(const std::string& option) {
    static const std::vector<std::string> kWithValue = {"--sheet", "--stop-every", "--to",     "--output-dir",
                                                        "--jobs",  "--files-from", "--encoding", "--dates",
                                                        "--buffer-kb", "--positions"};
    return std::find(kWithValue.begin(), kWithValue.end(), option) != kWithValue.end();
}

bool ApplyOption(ParsedCommandLine& parsed, const std::string& option, const std::string& value) {
    Options& o = parsed.options;
    if (option == "--sheet") {
        if (value.empty()) return Fail(parsed, "--sheet needs a sheet number or name");
        o.sheet = value;
    } else if (option == "--lines") {
        o.lines = true;
    } else if (option == "--stop-every") {
        if (!ParseNumber<uint64_t>(value, o.stopEvery, 1, UINT64_MAX))
            return Fail(parsed, "--stop-every needs a positive number, not '" + value + "'");
    } else if (option == "--to") {
        o.to = FindOutputFormat(value);
        if (o.to == nullptr) return Fail(parsed, "--to takes " + FormatNames() + ", not '" + value + "'");
    } else if (option == "--output-dir") {
        if (value.empty()) return Fail(parsed, "--output-dir needs a directory");
        o.outputDir = value;
    } else if (option == "--jobs") {
        if (!ParseNumber<unsigned>(value, o.jobs, 1, kMaxJobs))
            return Fail(parsed, "--jobs needs a number from 1 to " + std::to_string(kMaxJobs) + ", not '" + value + "'");
    } else if (option == "--files-from") {
        if (value.empty()) return Fail(parsed, "--files-from needs a file (or - for standard input)");
        o.filesFrom = value;
    } else if (option == "--force") {
        o.force = true;
    } else if (option == "--encoding") {
        if (value.empty()) return Fail(parsed, "--encoding needs a character set name");
        o.encoding = value;
    } else if (option == "--dates") {
        if (value == "iso") {
            o.dates = DateStyle::iso;
        } else if (value == "serial") {
            o.dates = DateStyle::serial;
        } else {
            return Fail(parsed, "--dates takes iso or serial, not '" + value + "'");
        }
    } else if (option == "--buffer-kb") {
        uint32_t kilobytes = 0;
        if (!ParseNumber<uint32_t>(value, kilobytes, 1, kMaxBufferKilobytes))
            return Fail(parsed, "--buffer-kb needs a number from 1 to " + std::to_string(kMaxBufferKilobytes) +
                                    ", not '" + value + "'");
        o.bufferKilobytes = kilobytes;
    } else if (option == "--positions") {
        if (value == "32") {
            o.positions = PositionMethods::bits32;
        } else if (value == "64") {
            o.positions = PositionMethods::bits64;
        } else {
            return Fail(parsed, "--positions takes 32 or 64, not '" + value + "'");
        }
    } else {
        return Fail(parsed, "unknown option " + option);
    }
    return true;
}

// "--to json only", naming the formats whose batch takes the option.
std::string BatchFormatsTaking(const std::string& option) {
    std::string names;
    for (const OutputFormat& format : OutputFormats()) {
        if (!format.TakesBatchOption(option)) continue;
        names += (names.empty() ? "--to " : ", ") + std::string(format.name);
    }
    return names + " only";
}

// "--to json --lines", the forms that may go to standard output.
std::string LinesFormats() {
    std::string forms;
    for (const OutputFormat& format : OutputFormats()) {
        if (!format.HasLines()) continue;
        forms += (forms.empty() ? "--to " : " or --to ") + std::string(format.name) + " --lines";
    }
    return forms;
}

constexpr const char* kNotAvailable = " is not available in this build";

bool CheckFiles(ParsedCommandLine& parsed) {
    Options& o = parsed.options;
    const std::string name = CommandName(o);
    switch (o.command) {
        case Command::help:
        case Command::version: return true;
        case Command::convert:
            if (o.files.empty() && !o.filesFrom) return Fail(parsed, "convert needs at least one FILE or --files-from");
            if (o.to == nullptr) return Fail(parsed, "convert needs --to " + FormatNames());
            if (!o.to->available) return Fail(parsed, "--to " + std::string(o.to->name) + kNotAvailable);
            for (const std::string& option : o.formatOptions) {
                if (!o.to->TakesBatchOption(option)) return Fail(parsed, option + " goes with " + BatchFormatsTaking(option));
            }
            if (o.outputDir.empty() && !(o.to->HasLines() && o.lines))
                return Fail(parsed, "convert needs --output-dir DIR (or " + LinesFormats() + " for standard output)");
            return true;
        default:
            if (o.command == Command::format && !o.format->available) return Fail(parsed, name + kNotAvailable);
            if (o.files.empty()) return Fail(parsed, name + " needs a FILE");
            if (o.files.size() > 1) return Fail(parsed, name + " takes one FILE; use convert for several");
            return true;
    }
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    ParsedCommandLine parsed;
    if (arguments.empty()) {
        Fail(parsed, "no command given");
        return parsed;
    }
    if (const OutputFormat* format = FindOutputFormat(arguments[0])) {
        parsed.options.command = Command::format;
        parsed.options.format = format;
    } else if (const auto command = kOtherCommands.find(arguments[0]); command != kOtherCommands.end()) {
        parsed.options.command = command->second;
    } else {
        Fail(parsed, "unknown command '" + arguments[0] + "'");
        return parsed;
    }
    bool optionsEnded = false;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument.size() < 2 || argument[0] != '-' || argument == "-") {
            parsed.options.files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            parsed.options.command = Command::help;
            parsed.ok = true;
            return parsed;
        }
        if (argument == "--version") {
            parsed.options.command = Command::version;
            parsed.ok = true;
            return parsed;
        }
        std::string option = argument;
        std::string value;
        bool valueGiven = false;
        if (const size_t equals = argument.find('='); equals != std::string::npos && argument.rfind("--", 0) == 0) {
            option = argument.substr(0, equals);
            value = argument.substr(equals + 1);
            valueGiven = true;
        }
        if (!AllowedFor(option, parsed.options)) {
            Fail(parsed, std::string(option) + " does not go with " + CommandName(parsed.options));
            return parsed;
        }
        if (IsFormatOption(option)) parsed.options.formatOptions.push_back(option);
        if (TakesValue(option) && !valueGiven) {
            if (i + 1 >= arguments.size()) {
                Fail(parsed, option + " needs a value");
                return parsed;
            }
            value = arguments[++i];
        } else if (!TakesValue(option) && valueGiven) {
            Fail(parsed, option + " takes no value");
            return parsed;
        }
        if (!ApplyOption(parsed, option, value)) return parsed;
    }
    if (!CheckFiles(parsed)) return parsed;
    parsed.ok = true;
    return parsed;
}

std::string CommandName(const Options& options) {
    switch (options.command) {
        case Command::format: return std::string(options.format->name);
        case Command::info: return "info";
        case Command::events: return "events";
        case Command::convert: return "convert";
        case Command::help: return "help";
        case Command::version: return "version";
    }
    return "";
}

namespace {

constexpr size_t kUsageColumn = 30;

// "  SYNOPSIS   first line of the help", the help's further lines under its first.
void AppendUsageEntry(std::string& usage, const std::string& synopsis, std::string_view help) {
    usage += "  " + synopsis;
    if (synopsis.size() + 2 < kUsageColumn) {
        usage.append(kUsageColumn - 2 - synopsis.size(), ' ');
    } else {
        usage += "\n" + std::string(kUsageColumn, ' ');
    }
    for (size_t start = 0;;) {
        const size_t end = help.find('\n', start);
        usage += help.substr(start, end - start);
        usage += '\n';
        if (end == std::string_view::npos) break;
        usage.append(kUsageColumn, ' ');
        start = end + 1;
    }
}

// "one file per sheet (csv) or per document (json, text)"
std::string FilesPerText() {
    std::string perSheet;
    std::string perDocument;
    for (const OutputFormat& format : OutputFormats()) {
        std::string& names = format.filesPer == FilesPer::sheet ? perSheet : perDocument;
        names += (names.empty() ? "" : ", ") + std::string(format.name);
    }
    std::string text = "one file";
    if (!perSheet.empty()) text += " per sheet (" + perSheet + ")";
    if (!perSheet.empty() && !perDocument.empty()) text += "\nor";
    if (!perDocument.empty()) text += " per document (" + perDocument + ")";
    return text;
}

}  // namespace

std::string UsageText() {
    std::string usage = R"(Usage: sdcfilter COMMAND [OPTIONS] FILE...

Reads StarOffice Calc documents (.sdc compound files).

Commands:
)";
    for (const OutputFormat& format : OutputFormats()) {
        const std::string help =
            std::string(format.help) + (format.available ? "" : "\n(" + std::string(kNotAvailable + 1) + ")");
        AppendUsageEntry(usage, std::string(format.name) + " " + std::string(format.synopsis), help);
    }
    AppendUsageEntry(usage, "info FILE", "file type, properties, versions, and each sheet's name and used range");
    AppendUsageEntry(usage, "events FILE [--stop-every N]",
                     "every output routine call of the filter, one a line; lines\n"
                     "starting with \"-- \" name the entry point that was called;\n"
                     "--stop-every N ends a chunk after every N-th cell");
    AppendUsageEntry(usage,
                     "convert --to " + FormatNames("|") + " (--output-dir DIR | " + LinesFormats() +
                         ") [--jobs N]\n          [--files-from LIST] [--force] FILE...",
                     "many documents at once, N in parallel: " + FilesPerText() +
                         " in DIR; existing files are kept\n"
                         "unless --force; --files-from reads paths one a line (- for\n"
                         "standard input); " + LinesFormats() + " without DIR writes JSON Lines\n"
                         "to standard output, one object per sheet with its document's path");
    usage += R"(
Options for every command:
  --encoding NAME             character set of the documents' texts (default Windows-1252)
  --dates iso|serial          date and time cells as ISO text (default) or as day numbers
  --buffer-kb N               the filter's read buffer in kilobytes
  --positions 32|64           which tell/seek methods the filter is asked to use (default 64)
  --help, --version

Exit status: 0 success, 1 usage, 2 file missing, unreadable or not a compound file,
3 not a StarOffice Calc document, 4 no sheet with cell data, 5 password-protected.
convert exits with the status of the first document that failed.
)";
    return usage;
}

}  // namespace sdctool
