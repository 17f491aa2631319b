// The table of output formats drives the command line and the help.
#include "archive/output_formats.h"
#include "command_line.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace sdctool {
namespace {

ParsedCommandLine Parse(std::vector<std::string> arguments) { return ParseCommandLine(arguments); }

TEST(OutputFormats, EveryRowIsACommandAConvertTargetAndAHelpEntry) {
    const std::string usage = UsageText();
    std::string targets;
    ASSERT_FALSE(OutputFormats().empty());
    // The rows must be taken by reference, since the checks below compare addresses with the
    // table's own entries.
    for (const OutputFormat& format : OutputFormats()) {
        const std::string name(format.name);
        // Builds the list of targets in table order, as in "csv|json", for the check of the
        // convert line after the loop.
        targets += (targets.empty() ? "" : "|") + name;
        const std::string entry = "\n  " + name + " " + std::string(format.synopsis);
        EXPECT_NE(usage.find(entry), std::string::npos) << name;
        // Without a line feed in the help text, find returns npos and substr takes the whole text.
        const std::string firstHelpLine(format.help.substr(0, format.help.find('\n')));
        EXPECT_NE(usage.find(firstHelpLine), std::string::npos) << name;
        EXPECT_FALSE(format.extension.empty()) << name;
        // A format that is not available must still appear in the help and the list of targets, so
        // this comes after those checks.
        if (!format.available) continue;  // refused as such: WorkbookFormats

        const auto single = Parse({name, "a.sdc"});
        ASSERT_TRUE(single.ok) << name << ": " << single.error;
        EXPECT_EQ(single.options.command, Command::format);
        // The parser must hand out the table's own row, not a copy of it.
        EXPECT_EQ(single.options.format, &format);
        EXPECT_EQ(CommandName(single.options), name);

        const auto batch = Parse({"convert", "--to", name, "--output-dir", "out", "a.sdc"});
        ASSERT_TRUE(batch.ok) << name << ": " << batch.error;
        EXPECT_EQ(batch.options.to, &format);
        EXPECT_EQ(FindOutputFormat(name), &format);
    }
    // The space after the list makes sure that it ends there, with no target that the table lacks.
    EXPECT_NE(usage.find("convert --to " + targets + " "), std::string::npos) << usage;
    const auto unknown = Parse({"convert", "--to", "nothing", "--output-dir", "out", "a.sdc"});
    EXPECT_FALSE(unknown.ok);
    // The refusal of an unknown target has to name every format, those not available included.
    for (const OutputFormat& format : OutputFormats()) {
        EXPECT_NE(unknown.error.find(format.name), std::string::npos) << unknown.error;
    }
}

// The option with a value it accepts, if it takes one.
std::vector<std::string> Given(std::string_view option) {
    // Only options that refuse "1" need an entry here; every other option that takes a value is
    // given "1". A new option with a narrower set of values has to be added, or the tests below
    // would see a refusal for the wrong reason.
    static const std::map<std::string_view, std::string> kValues = {
        {"--delimiter", ";"}, {"--quote", "all"}, {"--eol", "lf"}};
    for (const OptionName& known : KnownOptions()) {
        if (known.name != option || !known.takesValue) continue;
        const auto value = kValues.find(option);
        return {std::string(option), value != kValues.end() ? value->second : "1"};
    }
    // A switch is passed alone, because a word after it would be read as another file.
    return {std::string(option)};
}

std::vector<std::string> Joined(std::vector<std::string> first, const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Tries each option of each format with every format's command. The parser must accept it exactly
// where the table says so, which catches an option taken too widely as well as one refused
// wrongly.
TEST(OutputFormats, AFormatsOptionsGoWithItsCommandsOnly) {
    for (const OutputFormat& format : OutputFormats()) {
        for (const std::string_view option : format.options) {
            for (const OutputFormat& other : OutputFormats()) {
                const auto parsed = Parse(Joined({std::string(other.name), "a.sdc"}, Given(option)));
                EXPECT_EQ(parsed.ok, other.TakesOption(option)) << other.name << " " << option << parsed.error;
            }
            // info is no output format, so it must refuse all of these options.
            EXPECT_FALSE(Parse(Joined({"info", "a.sdc"}, Given(option))).ok) << option;
        }
        // The options for a batch are a separate list and are tried through convert, with an
        // output directory so that its absence is not what gets refused.
        for (const std::string_view option : format.batchOptions) {
            for (const OutputFormat& other : OutputFormats()) {
                const auto parsed = Parse(Joined(
                    {"convert", "--to", std::string(other.name), "--output-dir", "out", "a.sdc"}, Given(option)));
                EXPECT_EQ(parsed.ok, other.TakesBatchOption(option)) << other.name << " " << option << parsed.error;
            }
        }
    }
}

TEST(OutputFormats, OnlyAFormatWithLinesGoesToStandardOutputFromABatch) {
    for (const OutputFormat& format : OutputFormats()) {
        // No output directory is given, so the line is valid only if the result can go to standard
        // output, which takes a format with lines.
        const auto parsed = Parse({"convert", "--to", std::string(format.name), "--lines", "a.sdc"});
        EXPECT_EQ(parsed.ok, format.HasLines()) << format.name << ": " << parsed.error;
        // The two forms need different extensions, or a file of lines could not be told from a
        // plain one by its name.
        if (format.HasLines()) EXPECT_NE(format.Extension(true), format.Extension(false));
    }
}

}  // namespace
}  // namespace sdctool

namespace sdctool {
namespace {

// A file that cannot be opened gives an empty string here, not an error, so callers must check
// that they got something.
std::string ShareFile(const char* name) {
    std::ifstream in(std::string(SDC_TOOL_SHARE_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The manual is written by hand: it must name every command and option there is.
TEST(Manual, NamesEveryCommandAndOption) {
    const std::string manual = ShareFile("sdcfilter.1");
    ASSERT_FALSE(manual.empty());
    for (const std::string& command : CommandNames()) {
        // These two are left out because the synopsis is not required to show them as commands.
        if (command == "help" || command == "version") continue;
        EXPECT_NE(manual.find(".B sdcfilter " + command), std::string::npos) << command << ": in the synopsis";
    }
    for (const OptionName& option : KnownOptions()) {
        std::string roff;  // the manual's hyphens are escaped
        // Turns "--to" into "\-\-to", the spelling to look for in the manual's source.
        for (const char c : option.name) roff += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(manual.find(roff), std::string::npos) << option.name;
        if (option.shortName != 0) {
            EXPECT_NE(manual.find(std::string("\\-") + option.shortName), std::string::npos) << option.shortName;
        }
    }
}

// The completion reads commands and options from --help, but must know which
// options take a value to find the command among the words.
TEST(Completion, KnowsEveryOptionThatTakesAValue) {
    const std::string completion = ShareFile("sdcfilter.bash-completion");
    const size_t start = completion.find("_sdcfilter_with_value='");
    ASSERT_NE(start, std::string::npos);
    // The 23 skips the search text itself, up to and including its opening quote, and the list
    // runs to the closing one. The added blanks let the first and last words be found between
    // spaces like the rest, so "--to" cannot match inside a longer option.
    const std::string list = " " + completion.substr(start + 23, completion.find('\'', start + 23) - start - 23) + " ";
    for (const OptionName& option : KnownOptions()) {
        const bool listed = list.find(" " + std::string(option.name) + " ") != std::string::npos;
        // Works both ways: an option that takes a value must be listed, and a switch must not be,
        // or the completion would skip the word after it.
        EXPECT_EQ(listed, option.takesValue) << option.name;
        if (option.shortName != 0) {
            const bool shortListed = list.find(std::string(" -") + option.shortName + " ") != std::string::npos;
            EXPECT_EQ(shortListed, option.takesValue) << option.shortName;
        }
    }
}

}  // namespace
}  // namespace sdctool
