// libFuzzer target: the command line. The input is an argument vector, one
// argument per NUL-terminated run (a last run without its NUL is an argument
// too), handed to the parser as main hands argv. The parser must never crash
// or throw; a refusal must say why; and a command line it accepts must hold
// what the command relies on before it touches a file: a command with what it
// needs (a format, a file, --to and a place for the output of convert),
// numbers within their limits, no value the user did not type.
#include "command_line.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what, const std::vector<std::string>& arguments) {
    std::fprintf(stderr, "command line target: %s; the arguments:\n", what);
    for (const std::string& argument : arguments) std::fprintf(stderr, "  [%s]\n", argument.c_str());
    std::abort();
}

std::vector<std::string> SplitAtNul(const uint8_t* data, size_t size) {
    std::vector<std::string> arguments;
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    if (!current.empty()) arguments.push_back(std::move(current));
    return arguments;
}

// A value the parser kept must have been typed: the whole of an argument, or
// its end (--name=value, -ovalue).
bool Typed(const std::vector<std::string>& arguments, const std::string& value) {
    return std::any_of(arguments.begin(), arguments.end(), [&](const std::string& argument) {
        return argument.size() >= value.size() &&
               argument.compare(argument.size() - value.size(), value.size(), value) == 0;
    });
}

void CheckAccepted(const sdctool::Options& o, const std::vector<std::string>& arguments) {
    using sdctool::Command;
    const auto check = [&](bool holds, const char* what) {
        if (!holds) Fail(what, arguments);
    };
    if (o.command == Command::help || o.command == Command::version) return;
    check(!sdctool::CommandName(o).empty(), "an accepted command has no name");
    check(o.jobs <= sdctool::kMaxJobs, "--jobs beyond its limit");
    check(!o.bufferKilobytes || (*o.bufferKilobytes >= 1 && *o.bufferKilobytes <= sdctool::kMaxBufferKilobytes),
          "--buffer-kb beyond its limits");
    for (const auto& limit : {o.timeoutSeconds, o.maxCells, o.maxOutputMegabytes})
        check(!limit || *limit >= 1, "a limit of 0");
    check(!(o.quiet && o.verbose), "--quiet with --verbose");
    check(!o.encoding.empty(), "no encoding");
    for (const std::string& file : o.files) check(Typed(arguments, file), "a file nobody named");
    for (const auto& value : {o.sheet, o.output, o.filesFrom, o.manifest})
        check(!value || (!value->empty() && Typed(arguments, *value)), "a value nobody typed");
    for (const std::string& pattern : o.include)
        check(!pattern.empty() && Typed(arguments, pattern), "an empty --include");
    switch (o.command) {
    case Command::format:
        check(o.format != nullptr && o.format->available, "a format command without its format");
        check(o.files.size() == 1, "a format command without one file");
        break;
    case Command::events: check(o.files.size() == 1, "events without one file"); break;
    case Command::info:
        check(!o.files.empty(), "info without a file");
        check(o.json || o.files.size() == 1, "info of several files without --json");
        check(std::count(o.files.begin(), o.files.end(), "-") <= 1, "standard input read twice");
        break;
    case Command::convert:
        check(o.to != nullptr && o.to->available, "convert without a format it can write");
        check(!o.files.empty() || o.filesFrom, "convert without documents");
        check(!o.nullSeparated || o.filesFrom, "--null without a list");
        check(std::find(o.files.begin(), o.files.end(), "-") == o.files.end(), "convert of standard input");
        check(!o.outputDir.empty() || (o.to->HasLines() && o.lines), "convert without an output folder");
        check(o.outputDir.empty() || Typed(arguments, o.outputDir), "an output folder nobody typed");
        for (const std::string& option : o.formatOptions)
            check(o.to->TakesBatchOption(option), "an option the format does not take");
        break;
    case Command::help:
    case Command::version: break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The option table itself: names that can be told apart.
    std::set<std::string_view> names;
    std::set<char> shortNames;
    for (const sdctool::OptionName& option : sdctool::KnownOptions()) {
        if (option.name.size() < 3 || option.name.substr(0, 2) != "--" || !names.insert(option.name).second ||
            (option.shortName != 0 && !shortNames.insert(option.shortName).second)) {
            std::fprintf(stderr, "command line target: option %.*s is not unique\n",
                         static_cast<int>(option.name.size()), option.name.data());
            std::abort();
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> arguments = SplitAtNul(data, size);
    const sdctool::ParsedCommandLine parsed = sdctool::ParseCommandLine(arguments);
    if (!parsed.ok) {
        if (parsed.error.empty()) Fail("a refusal without a message", arguments);
        return 0;
    }
    CheckAccepted(parsed.options, arguments);
    // The same arguments are read the same way again.
    const sdctool::ParsedCommandLine again = sdctool::ParseCommandLine(arguments);
    if (!again.ok || again.options.command != parsed.options.command || again.options.files != parsed.options.files)
        Fail("a second reading differs", arguments);
    return 0;
}
