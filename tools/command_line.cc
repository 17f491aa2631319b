#include "command_line.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace sdctool {
namespace {

using sdchost::DateStyle;
using sdchost::PositionMethods;

const std::map<std::string, Command> kCommands = {
    {"csv", Command::csv},         {"json", Command::json},       {"text", Command::text},
    {"info", Command::info},       {"events", Command::events},   {"convert", Command::convert},
    {"help", Command::help},       {"--help", Command::help},     {"-h", Command::help},
    {"--version", Command::version}, {"version", Command::version},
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

const char* CommandName(Command command) {
    switch (command) {
        case Command::csv: return "csv";
        case Command::json: return "json";
        case Command::text: return "text";
        case Command::info: return "info";
        case Command::events: return "events";
        case Command::convert: return "convert";
        case Command::help: return "help";
        case Command::version: return "version";
    }
    return "";
}

// Options that only some commands take, and which.
bool AllowedFor(const std::string& option, Command command) {
    static const std::map<std::string, std::vector<Command>> kOnly = {
        {"--sheet", {Command::csv}},
        {"--lines", {Command::json, Command::convert}},
        {"--stop-every", {Command::events}},
        {"--to", {Command::convert}},
        {"--output-dir", {Command::convert}},
        {"--jobs", {Command::convert}},
        {"--files-from", {Command::convert}},
        {"--force", {Command::convert}},
    };
    const auto found = kOnly.find(option);
    if (found == kOnly.end()) return true;
    return std::find(found->second.begin(), found->second.end(), command) != found->second.end();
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
        if (value == "csv") {
            o.to = ConvertTarget::csv;
        } else if (value == "json") {
            o.to = ConvertTarget::json;
        } else if (value == "text") {
            o.to = ConvertTarget::text;
        } else {
            return Fail(parsed, "--to takes csv, json or text, not '" + value + "'");
        }
        o.toGiven = true;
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

bool CheckFiles(ParsedCommandLine& parsed) {
    Options& o = parsed.options;
    const std::string name = CommandName(o.command);
    switch (o.command) {
        case Command::help:
        case Command::version: return true;
        case Command::convert:
            if (o.files.empty() && !o.filesFrom) return Fail(parsed, "convert needs at least one FILE or --files-from");
            if (!o.toGiven) return Fail(parsed, "convert needs --to csv, json or text");
            if (o.lines && o.to != ConvertTarget::json) return Fail(parsed, "--lines goes with --to json only");
            if (o.outputDir.empty() && !(o.to == ConvertTarget::json && o.lines))
                return Fail(parsed, "convert needs --output-dir DIR (or --to json --lines for standard output)");
            return true;
        default:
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
    const auto command = kCommands.find(arguments[0]);
    if (command == kCommands.end()) {
        Fail(parsed, "unknown command '" + arguments[0] + "'");
        return parsed;
    }
    parsed.options.command = command->second;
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
        if (!AllowedFor(option, parsed.options.command)) {
            Fail(parsed, std::string(option) + " does not go with " + CommandName(parsed.options.command));
            return parsed;
        }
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

std::string UsageText() {
    return R"(Usage: sdcfilter COMMAND [OPTIONS] FILE...

Reads StarOffice Calc documents (.sdc compound files).

Commands:
  csv FILE [--sheet N|NAME]   one sheet (the first by default) as CSV on standard output;
                              N counts sheets from 1
  json FILE [--lines]         the whole document as one JSON object; with --lines one
                              JSON object per sheet per line
  text FILE                   the text of every sheet, tab-separated, under the sheet names
  info FILE                   file type, properties, versions, and each sheet's name and used range
  events FILE [--stop-every N]
                              every output routine call of the filter, one a line; lines
                              starting with "-- " name the entry point that was called;
                              --stop-every N ends a chunk after every N-th cell
  convert --to csv|json|text (--output-dir DIR | --to json --lines) [--jobs N]
          [--files-from LIST] [--force] FILE...
                              many documents at once, N in parallel: one file per sheet (csv)
                              or per document (json, text) in DIR; existing files are kept
                              unless --force; --files-from reads paths one a line (- for
                              standard input); --to json --lines without DIR writes JSON Lines
                              to standard output, one object per sheet with its document's path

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
}

}  // namespace sdctool
