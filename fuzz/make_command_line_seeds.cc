// Writes the seeds of the command line target and its dictionary from the
// command's own tables, so that an option added to the command is in both:
// every command with a file, every option with a value it takes, the batch
// forms, grouped short options, --name=value and "--".
//
//   sdc_fuzz_command_line_seeds SEED_DIRECTORY DICTIONARY_FILE
#include "command_line.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using Arguments = std::vector<std::string>;

// A value each option takes; an option not named here gets a number.
const std::map<std::string, std::string, std::less<>> kSampleValues{
    {"--sheet", "Sheet1"},   {"--delimiter", "tab"}, {"--quote", "all"},      {"--eol", "lf"},
    {"--output", "out.csv"}, {"--to", "xlsx"},       {"--output-dir", "out"}, {"--files-from", "-"},
    {"--manifest", "m.tsv"}, {"--include", "*.SDC"}, {"--encoding", "UTF-8"}, {"--dates", "serial"},
    {"--positions", "32"},   {"--jobs", "4"},        {"--buffer-kb", "64"},   {"--timeout", "10"},
};

std::string SampleValue(std::string_view option) {
    const auto found = kSampleValues.find(option);
    return found != kSampleValues.end() ? found->second : "3";
}

std::vector<Arguments> Seeds() {
    std::vector<Arguments> seeds;
    for (const std::string& command : sdctool::CommandNames()) seeds.push_back({command, "a.sdc"});
    seeds.push_back({"convert", "--to", "csv", "--output-dir", "out", "-j", "2", "-r", "in", "b.sdc"});
    seeds.push_back({"convert", "--to", "json", "--lines", "--files-from", "list", "--null", "-q"});
    seeds.push_back({"info", "--json", "a.sdc", "-", "b.sdc"});
    seeds.push_back({"-qj4", "convert", "--to=ods", "--output-dir=out", "--", "-odd.sdc"});
    seeds.push_back({"csv", "-s2", "--delimiter=;", "--bom", "--eol", "crlf", "a.sdc", "-o", "-"});
    // Each option once, with a value where it takes one, before a command it
    // may go with and before one it may not.
    for (const sdctool::OptionName& option : sdctool::KnownOptions()) {
        for (const char* command : {"convert", "csv"}) {
            Arguments arguments{command, std::string(option.name)};
            if (option.takesValue) arguments.push_back(SampleValue(option.name));
            arguments.insert(arguments.end(), {"--to", "json", "--output-dir", "out", "a.sdc"});
            seeds.push_back(arguments);
        }
    }
    return seeds;
}

void WriteSeed(const std::filesystem::path& file, const Arguments& arguments) {
    std::ofstream out(file, std::ios::binary);
    for (const std::string& argument : arguments) out << argument << '\0';
}

// libFuzzer's dictionary: one quoted entry a line, with \\ and \" escaped.
std::string Quoted(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SEED_DIRECTORY DICTIONARY_FILE\n", argv[0]);
        return 2;
    }
    const std::filesystem::path directory = argv[1];
    std::filesystem::create_directories(directory);
    const std::vector<Arguments> seeds = Seeds();
    for (size_t i = 0; i < seeds.size(); ++i) WriteSeed(directory / ("arguments-" + std::to_string(i)), seeds[i]);

    std::ofstream dictionary(argv[2]);
    for (const sdctool::OptionName& option : sdctool::KnownOptions()) {
        dictionary << Quoted(option.name) << "\n";
        if (option.takesValue) dictionary << Quoted(std::string(option.name) + "=") << "\n";
        if (option.shortName != 0) dictionary << Quoted(std::string("-") + option.shortName) << "\n";
    }
    for (const std::string& command : sdctool::CommandNames()) dictionary << Quoted(command) << "\n";
    for (const auto& [option, value] : kSampleValues) dictionary << Quoted(value) << "\n";
    for (const char* value : {"--", "-", "iso", "64", "crlf", "minimal", "0", "256", "1048576", "18446744073709551616"})
        dictionary << Quoted(value) << "\n";
    dictionary << "\"\\x00\"\n";
    std::printf("%zu seeds in %s\n", seeds.size(), directory.c_str());
    return 0;
}
