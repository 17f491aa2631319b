// The command line: what each command takes and what it refuses.
#include "command_line.h"

#include <gtest/gtest.h>

namespace sdctool {
namespace {

ParsedCommandLine Parse(std::vector<std::string> arguments) { return ParseCommandLine(arguments); }

TEST(CommandLine, ReadsEachCommandWithItsOptions) {
    auto csv = Parse({"csv", "a.sdc", "--sheet", "Data"});
    ASSERT_TRUE(csv.ok) << csv.error;
    EXPECT_EQ(csv.options.command, Command::format);
    EXPECT_EQ(csv.options.format, FindOutputFormat("csv"));
    EXPECT_EQ(csv.options.files, (std::vector<std::string>{"a.sdc"}));
    EXPECT_EQ(csv.options.sheet, "Data");

    auto json = Parse({"json", "--lines", "a.sdc", "--dates=serial", "--encoding", "ISO-8859-5"});
    ASSERT_TRUE(json.ok) << json.error;
    EXPECT_TRUE(json.options.lines);
    EXPECT_EQ(json.options.dates, sdchost::DateStyle::serial);
    EXPECT_EQ(json.options.encoding, "ISO-8859-5");

    auto events = Parse({"events", "a.sdc", "--stop-every", "3", "--buffer-kb", "4", "--positions", "32"});
    ASSERT_TRUE(events.ok) << events.error;
    EXPECT_EQ(events.options.stopEvery, 3u);
    EXPECT_EQ(events.options.bufferKilobytes, 4u);
    EXPECT_EQ(events.options.positions, sdchost::PositionMethods::bits32);

    auto convert = Parse({"convert", "--to", "csv", "--output-dir", "out", "--jobs", "4", "--force", "a.sdc", "b.sdc"});
    ASSERT_TRUE(convert.ok) << convert.error;
    EXPECT_EQ(convert.options.to, FindOutputFormat("csv"));
    EXPECT_EQ(convert.options.outputDir, "out");
    EXPECT_EQ(convert.options.jobs, 4u);
    EXPECT_TRUE(convert.options.force);
    EXPECT_EQ(convert.options.files.size(), 2u);

    auto lines = Parse({"convert", "--to", "json", "--lines", "--files-from", "-"});
    ASSERT_TRUE(lines.ok) << lines.error;
    EXPECT_EQ(lines.options.filesFrom, "-");
}

TEST(CommandLine, HelpAndVersionWinAnywhere) {
    EXPECT_EQ(Parse({"--help"}).options.command, Command::help);
    EXPECT_EQ(Parse({"csv", "--help"}).options.command, Command::help);
    EXPECT_EQ(Parse({"convert", "--version"}).options.command, Command::version);
    EXPECT_TRUE(Parse({"--version"}).ok);
}

TEST(CommandLine, AfterADoubleDashEverythingIsAFile) {
    auto parsed = Parse({"text", "--", "--sheet"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.options.files, (std::vector<std::string>{"--sheet"}));
    EXPECT_TRUE(Parse({"csv", "-"}).ok) << "a lone dash is a file name";
}

TEST(CommandLine, RefusesWhatMakesNoSense) {
    const std::vector<std::vector<std::string>> wrong = {
        {},
        {"frobnicate", "a.sdc"},
        {"csv"},
        {"csv", "a.sdc", "b.sdc"},
        {"csv", "a.sdc", "--sheet"},
        {"csv", "a.sdc", "--sheet", ""},
        {"json", "a.sdc", "--sheet", "1"},
        {"text", "a.sdc", "--lines"},
        {"info", "a.sdc", "--stop-every", "2"},
        {"events", "a.sdc", "--stop-every", "0"},
        {"events", "a.sdc", "--stop-every", "x"},
        {"csv", "a.sdc", "--dates", "roman"},
        {"csv", "a.sdc", "--buffer-kb", "0"},
        {"csv", "a.sdc", "--buffer-kb", "99999999"},
        {"csv", "a.sdc", "--positions", "16"},
        {"csv", "a.sdc", "--bogus"},
        {"csv", "a.sdc", "--force"},
        {"csv", "a.sdc", "--lines=yes"},
        {"convert", "a.sdc", "--output-dir", "out"},
        {"convert", "--to", "csv", "a.sdc"},
        {"convert", "--to", "csv", "--lines", "--output-dir", "o", "a.sdc"},
        {"convert", "--to", "xml", "--output-dir", "o", "a.sdc"},
        {"convert", "--to", "csv", "--output-dir", "o"},
        {"convert", "--to", "csv", "--output-dir", "o", "--jobs", "0", "a.sdc"},
        {"convert", "--to", "csv", "--output-dir", "o", "--jobs", "100000", "a.sdc"},
    };
    for (const auto& arguments : wrong) {
        const auto parsed = Parse(arguments);
        std::string joined;
        for (const auto& a : arguments) joined += a + " ";
        EXPECT_FALSE(parsed.ok) << joined;
        EXPECT_FALSE(parsed.error.empty()) << joined;
    }
}

TEST(CommandLine, UsageNamesEveryCommand) {
    const std::string usage = UsageText();
    for (const char* command : {"csv", "json", "text", "info", "events", "convert", "--encoding", "--dates",
                                "--buffer-kb", "Exit status"}) {
        EXPECT_NE(usage.find(command), std::string::npos) << command;
    }
}

}  // namespace
}  // namespace sdctool
