// The options that fill a run's settings by name: each value's check in the
// words every client shows, the fields they set, and the checks of a run's
// options taken together.
#include "archive/archive_options.h"
#include "archive/output_formats.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sdctool {
namespace {

// One option as given and the exact message expected. A value of nullopt means that none was
// given, which differs from an empty one: --force accepts the first and refuses "".
struct Refusal {
    const char* name;
    std::optional<std::string> value;
    std::string message;
};

// ApplyArchiveOption reports by its returned text, where an empty string means success, so
// comparing whole messages also proves that each of these options was refused.
TEST(ArchiveOptions, RefusalsNameTheOptionAndTheValue) {
    const std::string delimiters =
        "takes one character (not a letter, digit, space, quote, '.', '+', '-' or ':') or tab";
    // Numbers are refused in the same words whether they are zero, too large, followed by a space
    // or no number at all. Options with a stated range name both its ends, and 257 and -1 fall
    // just outside or below theirs.
    const std::vector<Refusal> refusals = {
        {"--frobnicate", "1", "unknown option --frobnicate"},
        {"--output", "x.csv", "unknown option --output"},  // the command's own, no setting of a run
        {"--max-cells", std::nullopt, "--max-cells needs a value"},
        {"--force", "yes", "--force takes no value"},
        {"--force", "", "--force takes no value"},
        {"--max-cells", "abc", "--max-cells needs a positive number, not 'abc'"},
        {"--delimiter", "ab", "--delimiter " + delimiters + ", not 'ab'"},
        {"--timeout", "0", "--timeout needs a positive number, not '0'"},
        {"--max-memory", "1099511627777", "--max-memory needs a positive number, not '1099511627777'"},
        {"--max-output", "12 ", "--max-output needs a positive number, not '12 '"},
        {"--delimiter", "\"", "--delimiter " + delimiters + ", not '\"'"},
        {"--jobs", "257", "--jobs needs a number from 1 to 256, not '257'"},
        {"--buffer-kb", "-1", "--buffer-kb needs a number from 1 to 1048576, not '-1'"},
        {"--to", "xml", "--to takes " + FormatNames() + ", not 'xml'"},
        {"--dates", "roman", "--dates takes iso or serial, not 'roman'"},
        {"--positions", "16", "--positions takes 32 or 64, not '16'"},
        {"--quote", "some", "--quote takes minimal or all, not 'some'"},
        {"--eol", "cr", "--eol takes crlf or lf, not 'cr'"},
    };
    for (const Refusal& refusal : refusals) {
        // Fresh settings for each row, so that no option is judged in the light of an earlier one.
        ArchiveSettings settings;
        EXPECT_EQ(ApplyArchiveOption(settings, refusal.name, refusal.value), refusal.message) << refusal.name;
    }
    // The texts that may be anything but nothing.
    const std::map<std::string, std::string> needs = {
        {"--sheet", "a sheet number or name"},    {"--sheet-name", "a sheet name"},
        {"--output-dir", "a directory"},          {"--manifest", "a file"},
        {"--include", "a pattern of file names"}, {"--exclude", "a pattern of names or paths"},
        {"--encoding", "a character set name"},
    };
    // An empty value is given here, not a missing one, and the message says what kind of text
    // belongs there.
    for (const auto& [name, what] : needs) {
        ArchiveSettings settings;
        EXPECT_EQ(ApplyArchiveOption(settings, name, ""), name + " needs " + what);
    }
}

// All options go into one settings object, in the order listed. The order matters for the two
// sheet options and for the recorded format options checked below.
TEST(ArchiveOptions, EachSetsItsField) {
    ArchiveSettings settings;
    const std::vector<std::pair<const char*, std::optional<std::string>>> given = {
        {"--to", "CSV"},       {"--delimiter", "tab"}, {"--quote", "all"},      {"--eol", "lf"},
        {"--bom", {}},         {"--sheet", "2"},       {"--sheet-name", "7"},   {"--max-cells", "1000"},
        {"--timeout", "30"},   {"--jobs", "256"},      {"--buffer-kb", "64"},   {"--dates", "serial"},
        {"--positions", "32"}, {"--include", "*.vor"}, {"--encoding", "CP850"}, {"--skip-existing", {}},
        {"--no-progress", {}}, {"--recursive", {}},    {"--output-dir", "out"},
    };
    for (const auto& [name, value] : given) EXPECT_EQ(ApplyArchiveOption(settings, name, value), "") << name;
    // The value was given as "CSV", so format names are matched without regard to case.
    EXPECT_EQ(settings.to, FindOutputFormat("csv"));
    EXPECT_EQ(settings.csv.delimiter, '\t');
    EXPECT_TRUE(settings.csv.quoteAll && settings.csv.lineFeedOnly && settings.csv.byteOrderMark);
    // Choices of sheets add up: --sheet 2 and --sheet-name 7 are both kept, in the order given.
    ASSERT_EQ(settings.sheets.size(), 2u);
    EXPECT_EQ(settings.sheets[0].text, "2");
    EXPECT_FALSE(settings.sheets[0].byName);
    EXPECT_TRUE(settings.sheets[1].byName) << "a name, though all digits";
    // The single sheet field holds only the last choice, so the 7 of --sheet-name has replaced the
    // 2 of --sheet, and its by-name mark goes with it.
    EXPECT_EQ(settings.sheet, "7");
    EXPECT_TRUE(settings.sheetByName);
    EXPECT_EQ(settings.maxCells, 1000u);
    EXPECT_EQ(settings.timeoutSeconds, 30u);
    // 256 is the top of the range and still accepted; the refusals above begin at 257.
    EXPECT_EQ(settings.jobs, 256u);
    EXPECT_EQ(settings.bufferKilobytes, 64u);
    EXPECT_EQ(settings.dates, sdchost::DateStyle::serial);
    EXPECT_EQ(settings.positions, sdchost::PositionMethods::bits32);
    EXPECT_EQ(settings.include, (std::vector<std::string>{"*.vor"}));
    EXPECT_EQ(settings.encoding, "CP850");
    EXPECT_TRUE(settings.skipExisting && settings.recursive);
    EXPECT_EQ(settings.progress, false);
    EXPECT_EQ(settings.outputDir, "out");
    // Only the options tied to an output format are recorded, by name and in the order given.
    // --dates and --sheet were given as well but do not appear.
    EXPECT_EQ(settings.formatOptions, (std::vector<std::string>{"--delimiter", "--quote", "--eol", "--bom"}));
}

// The same settings are carried through the whole test: --lines stays set while a later --to
// replaces the earlier one, so each check sees all that was applied before it.
TEST(ArchiveOptions, ARunsOptionsAreCheckedTogether) {
    ArchiveSettings settings;
    ASSERT_EQ(ApplyArchiveOption(settings, "--lines", std::nullopt), "");
    EXPECT_EQ(CheckRunFormat(settings), "") << "without a format the client says one is needed";
    ASSERT_EQ(ApplyArchiveOption(settings, "--to", "csv"), "");
    // Each option was accepted by itself; the conflict shows only when the run is checked as a
    // whole, so options may come in any order.
    EXPECT_EQ(CheckRunFormat(settings), "--lines goes with --to json only");
    ASSERT_EQ(ApplyArchiveOption(settings, "--to", "json"), "");
    EXPECT_EQ(CheckRunFormat(settings), "");
    ASSERT_EQ(ApplyArchiveOption(settings, "--delimiter", ";"), "");
    // The format is json by now, which suits --lines but not --delimiter.
    EXPECT_EQ(CheckRunFormat(settings), "--delimiter goes with --to csv only");

    // The reporting check looks at other fields: it passes although the format check has just
    // failed on these same settings.
    EXPECT_EQ(CheckRunReporting(settings), "");
    ASSERT_EQ(ApplyArchiveOption(settings, "--quiet", std::nullopt), "");
    ASSERT_EQ(ApplyArchiveOption(settings, "--verbose", std::nullopt), "");
    EXPECT_EQ(CheckRunReporting(settings), "--quiet and --verbose exclude each other");

    // In a build that has every format this loop checks nothing.
    for (const OutputFormat& format : OutputFormats()) {
        if (format.available) continue;
        ArchiveSettings unavailable;
        // Choosing an unavailable format is no error yet; CheckRunFormat is what refuses it.
        ASSERT_EQ(ApplyArchiveOption(unavailable, "--to", format.name), "");
        EXPECT_EQ(CheckRunFormat(unavailable), "--to " + std::string(format.name) + " is not available in this build");
    }
}

}  // namespace
}  // namespace sdctool
