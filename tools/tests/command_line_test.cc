// The command line: what each command takes and what it refuses.
#include "archive/batch.h"
#include "command_line.h"
#include "archive/message_text.h"

#include <algorithm>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

namespace sdctool {
namespace {

// Takes the words after the program's name, so the first element is already a command or an
// option.
ParsedCommandLine Parse(std::vector<std::string> arguments) { return ParseCommandLine(arguments); }

TEST(CommandLine, ReadsEachCommandWithItsOptions) {
    auto csv = Parse({"csv", "a.sdc", "--sheet", "Data"});
    // The ASSERT ends the test on a refusal and prints the parser's reason; the options of a
    // refused line are not worth comparing.
    ASSERT_TRUE(csv.ok) << csv.error;
    EXPECT_EQ(csv.options.command, Command::format);
    EXPECT_EQ(csv.options.format, FindOutputFormat("csv"));
    EXPECT_EQ(csv.options.files, (std::vector<std::string>{"a.sdc"}));
    EXPECT_EQ(csv.options.sheet, "Data");

    // An option's value may follow as the next word or after an equals sign: --dates=serial and
    // --encoding ISO-8859-5 are both read here, and --lines stands before the file.
    auto json = Parse({"json", "--lines", "a.sdc", "--dates=serial", "--encoding", "ISO-8859-5"});
    ASSERT_TRUE(json.ok) << json.error;
    EXPECT_TRUE(json.options.lines);
    EXPECT_EQ(json.options.dates, sdchost::DateStyle::serial);
    EXPECT_EQ(json.options.encoding, "ISO-8859-5");

    // The numbers arrive converted: "3" and "4" as unsigned values, and "32" as the enumerator
    // bits32 rather than a number.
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

    // Repeated sheet choices pile up in the order given, across both kinds of option. "2" after -s
    // is not marked as a name, while "7" after --sheet-name is one although it looks like a
    // number. The -n entry comes last with the text "8".
    auto chosen = Parse({"json", "a.sdc", "-s", "2", "--sheet-name", "7", "-n", "8"});
    ASSERT_TRUE(chosen.ok) << chosen.error;
    ASSERT_EQ(chosen.options.sheets.size(), 3u);
    EXPECT_FALSE(chosen.options.sheets[0].byName);
    EXPECT_TRUE(chosen.options.sheets[1].byName);
    EXPECT_EQ(chosen.options.sheets[2].text, "8");

    // The format's name is matched without regard to case, so "CSV" finds the same row as "csv". A
    // batch also takes the csv dialect options and a sheet choice beside its own.
    auto habits = Parse({"convert", "--to", "CSV", "-d", ";", "--output-dir", "o", "--exclude", "tmp", "--dry-run",
                         "--no-progress", "-s", "Data", "a.sdc"});
    ASSERT_TRUE(habits.ok) << habits.error;
    EXPECT_EQ(habits.options.to, FindOutputFormat("csv"));
    EXPECT_EQ(habits.options.csv.delimiter, ';');
    EXPECT_EQ(habits.options.exclude, std::vector<std::string>{"tmp"});
    EXPECT_TRUE(habits.options.dryRun);
    EXPECT_EQ(habits.options.progress, false);
    EXPECT_EQ(habits.options.sheets.size(), 1u);

    // Neither an output directory nor a file is named here. JSON lines can do without the
    // directory, and --files-from supplies the paths, with "-" kept as given.
    auto lines = Parse({"convert", "--to", "json", "--lines", "--files-from", "-"});
    ASSERT_TRUE(lines.ok) << lines.error;
    EXPECT_EQ(lines.options.filesFrom, "-");
}

TEST(CommandLine, HelpAndVersionWinAnywhere) {
    // Help needs no other valid words: "csv" alone is refused for want of a file, yet "csv --help"
    // is taken.
    EXPECT_EQ(Parse({"--help"}).options.command, Command::help);
    EXPECT_EQ(Parse({"csv", "--help"}).options.command, Command::help);
    // The command beside the help, past options and their values.
    EXPECT_EQ(Parse({"csv", "--help"}).options.helpFor, "csv");
    // Here "csv" is the value of --to, so the command found is "convert". In the next line "json"
    // belongs to -s, and the command is "text", although it stands after --help.
    EXPECT_EQ(Parse({"--to", "csv", "convert", "-h"}).options.helpFor, "convert");
    EXPECT_EQ(Parse({"-s", "json", "--help", "text"}).options.helpFor, "text");
    EXPECT_EQ(Parse({"help", "info"}).options.helpFor, "info");
    EXPECT_EQ(Parse({"--help"}).options.helpFor, "");
    // A help topic must be a known command; asking for help does not excuse a wrong one.
    EXPECT_FALSE(Parse({"help", "frobnicate"}).ok);
    EXPECT_EQ(Parse({"convert", "--version"}).options.command, Command::version);
    EXPECT_TRUE(Parse({"--version"}).ok);
}

TEST(CommandLine, AfterADoubleDashEverythingIsAFile) {
    // "--sheet" would otherwise be an option lacking its value; after the double dash it is the
    // one input file of "text".
    auto parsed = Parse({"text", "--", "--sheet"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.options.files, (std::vector<std::string>{"--sheet"}));
    EXPECT_TRUE(Parse({"csv", "-"}).ok) << "a lone dash is a file name";
}

TEST(CommandLine, RefusesWhatMakesNoSense) {
    // Each row breaks one rule or more: a missing command, file or value, a value out of range, or
    // an option that its command does not take. Some differ from an accepted line by little: json
    // takes several sheet choices but csv refuses a second -s, and --dry-run passes with an output
    // directory but not with --lines and no directory. For --jobs both ends are tried, 0 and
    // 100000 around the range 1 to 256.
    const std::vector<std::vector<std::string>> wrong = {
        {},
        {"frobnicate", "a.sdc"},
        {"csv"},
        {"csv", "a.sdc", "b.sdc"},
        {"csv", "a.sdc", "--sheet"},
        {"csv", "a.sdc", "--sheet", ""},
        {"events", "a.sdc", "--sheet", "1"},
        {"csv", "a.sdc", "-s", "1", "-s", "2"},
        {"convert", "--to", "csv", "--output-dir", "o", "--exclude", "", "a.sdc"},
        {"convert", "--to", "json", "--lines", "--dry-run", "a.sdc"},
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
        // The rows share one assertion, so the joined words are what tells which of them failed.
        // The first row has no words and shows as an empty text.
        std::string joined;
        for (const auto& a : arguments) joined += a + " ";
        EXPECT_FALSE(parsed.ok) << joined;
        // A refusal must also carry a reason, or the user would see a failure without an
        // explanation.
        EXPECT_FALSE(parsed.error.empty()) << joined;
    }
}

// The command reads what it asks of the engine with the engine's table, as
// the Python package does: every option of that table is one of the
// command's, written as the table wants it (a value or none), and the others
// are the command's own.
TEST(CommandLine, TakesEveryOptionOfTheEnginesTableAsTheTableDoes) {
    // The options that the engine's table must not contain. An option added to the command has to
    // be either in that table or in this set, and never in both, or the loop below fails.
    const std::set<std::string_view> commandsOwn = {"--output", "--json", "--stop-every", "--files-from", "--null",
                                                    "--help",   "--version"};
    const auto known = KnownOptions();
    for (const OptionName& option : known) {
        // A null result means that the engine does not know the option, which is right only for
        // the command's own.
        const ArchiveOption* engines = FindArchiveOption(option.name);
        if (engines == nullptr) {
            EXPECT_TRUE(commandsOwn.count(option.name)) << option.name << " sets nothing";
            continue;
        }
        EXPECT_FALSE(commandsOwn.count(option.name)) << option.name;
        EXPECT_EQ(engines->takesValue, option.takesValue) << option.name;
    }
    // The opposite direction: an option added to the engine's table fails here until the command
    // lists it too.
    for (const ArchiveOption& option : ArchiveOptions()) {
        const auto named = [&](const OptionName& name) { return name.name == option.name; };
        EXPECT_TRUE(std::any_of(known.begin(), known.end(), named)) << option.name << " is not the command's";
    }
    // The engine's words, as the command shows them, for a short form too.
    EXPECT_EQ(Parse({"convert", "--to", "csv", "--output-dir", "o", "-j", "x", "a.sdc"}).error,
              "--jobs needs a number from 1 to 256, not 'x'");
    // The value of --to is attached with an equals sign and accepted, while the same form on
    // --force is refused, because that option is a plain switch.
    EXPECT_EQ(Parse({"convert", "--to=csv", "--output-dir", "o", "--force=yes", "a.sdc"}).error,
              "--force takes no value");
}

TEST(CommandLine, UsageNamesEveryCommand) {
    const std::string usage = UsageText();
    // Besides the six commands the list holds three options and the heading of the exit codes, so
    // those parts of the help cannot vanish unnoticed.
    for (const char* command : {"csv", "json", "text", "info", "events", "convert", "--encoding", "--dates",
                                "--buffer-kb", "Exit status"}) {
        EXPECT_NE(usage.find(command), std::string::npos) << command;
    }
}

}  // namespace
}  // namespace sdctool

namespace sdctool {
namespace {

TEST(CommandLine, OptionsStandAnywhereAndShortFormsGroup) {
    // Options may come before the command. The parser must know that --dates and -s take values,
    // or it would take "serial" or "2" for the command.
    auto before = ParseCommandLine({"--dates", "serial", "-s", "2", "csv", "a.sdc"});
    ASSERT_TRUE(before.ok) << before.error;
    EXPECT_EQ(before.options.format, FindOutputFormat("csv"));
    EXPECT_EQ(before.options.sheet, "2");
    EXPECT_EQ(before.options.dates, sdchost::DateStyle::serial);
    EXPECT_EQ(before.options.files, (std::vector<std::string>{"a.sdc"}));

    // In a group each letter is read in turn until one takes a value, which gets the rest of the
    // word: -qj4 is -q and then -j with "4".
    auto grouped = ParseCommandLine({"-qj4", "convert", "--to", "csv", "--output-dir", "o", "a.sdc"});
    ASSERT_TRUE(grouped.ok) << grouped.error;
    EXPECT_TRUE(grouped.options.quiet);
    EXPECT_EQ(grouped.options.jobs, 4u);

    // The same rule with a single letter: all that follows -o is its value, here "out.json".
    auto attached = ParseCommandLine({"json", "-oout.json", "a.sdc"});
    ASSERT_TRUE(attached.ok) << attached.error;
    EXPECT_EQ(attached.options.output, "out.json");

    // The delimiter may be the word "tab" as well as a character such as ";", and it is stored as
    // the one character '\t'.
    auto dialect = ParseCommandLine({"csv", "a.sdc", "--delimiter", "tab", "--quote=all", "--eol", "lf", "--bom"});
    ASSERT_TRUE(dialect.ok) << dialect.error;
    EXPECT_EQ(dialect.options.csv.delimiter, '\t');
    EXPECT_TRUE(dialect.options.csv.quoteAll);
    EXPECT_TRUE(dialect.options.csv.lineFeedOnly);
    EXPECT_TRUE(dialect.options.csv.byteOrderMark);

    // Only with --json does info take several inputs, and standard input may be one of them. The
    // refused rows further down hold the limits: two files without --json, and "-" given twice.
    auto infoJson = ParseCommandLine({"info", "--json", "a.sdc", "-", "b.sdc"});
    ASSERT_TRUE(infoJson.ok) << infoJson.error;
    EXPECT_EQ(infoJson.options.files.size(), 3u);

    EXPECT_EQ(ParseCommandLine({"-V", "csv"}).options.command, Command::version);
    EXPECT_EQ(ParseCommandLine({"csv", "-h"}).options.command, Command::help);
}

TEST(CommandLine, RefusesWhatTheNewOptionsCannotMean) {
    // Several rows use a valid option in the wrong place: -j with a single file, -o beside
    // --output-dir, and a delimiter for json. Others contradict themselves, as -q with -v, or give
    // a delimiter that is refused, as two characters or a digit. The last two rows end just where
    // a value is due.
    const std::vector<std::vector<std::string>> wrong = {
        {"-x", "csv", "a.sdc"},
        {"csv", "a.sdc", "-j", "2"},
        {"convert", "--to", "csv", "--output-dir", "o", "-o", "x", "a.sdc"},
        {"convert", "--to", "csv", "--output-dir", "o", "-q", "-v", "a.sdc"},
        {"convert", "--to", "csv", "--output-dir", "o", "-"},
        {"csv", "a.sdc", "--delimiter", ",,"},
        {"csv", "a.sdc", "--delimiter", "7"},
        {"json", "a.sdc", "--delimiter", ";"},
        {"info", "a.sdc", "b.sdc"},
        {"info", "--json", "-", "-"},
        {"info", "--json", "-o", "x", "a.sdc"},
        {"csv", "a.sdc", "-s"},
        {"--sheet"},
    };
    for (const auto& arguments : wrong) {
        const auto parsed = ParseCommandLine(arguments);
        std::string joined;
        for (const auto& a : arguments) joined += a + " ";
        EXPECT_FALSE(parsed.ok) << joined;
        EXPECT_FALSE(parsed.error.empty()) << joined;
    }
}

TEST(PathList, LinesOrNulSeparatedNamesNeverJoinOrSplit) {
    // The list holds a zero byte, so its length comes from sizeof, less one for the terminator
    // that the compiler adds. A string built from the pointer alone would stop after "x".
    const char lineList[] = "a.sdc\r\n\nb c.sdc\nx\0y.sdc\n";
    std::istringstream lines(std::string(lineList, sizeof lineList - 1));
    // By lines, the carriage return before a line feed is dropped and so is the empty line, but
    // the space in "b c.sdc" and the zero byte stay. The last name needs its length, 7, for the
    // same reason as the list.
    EXPECT_EQ(ReadPathList(lines), (std::vector<std::string>{"a.sdc", "b c.sdc", std::string("x\0y.sdc", 7)}));
    const char nulList[] = "a.sdc\0line\nbreak.sdc\0\0c.sdc\r\0";
    std::istringstream nul(std::string(nulList, sizeof nulList - 1));
    // With zero bytes as separators, line feeds and carriage returns belong to the name and are
    // kept. The empty name between two separators is still skipped.
    EXPECT_EQ(ReadPathList(nul, '\0'), (std::vector<std::string>{"a.sdc", "line\nbreak.sdc", "c.sdc\r"}));
}

TEST(MessageText, NamesAreQuotedWhenTheyNeedItAndListsCut) {
    // A plain path stays bare, so ordinary messages carry no quotes. A space, a control character,
    // a quote or an empty name brings them, and control characters are written as escapes so that
    // a message stays on one line.
    EXPECT_EQ(QuotedName("plain/a.sdc"), "plain/a.sdc");
    EXPECT_EQ(QuotedName("my file.sdc"), "\"my file.sdc\"");
    EXPECT_EQ(QuotedName("bell\x07\nend"), "\"bell\\x07\\nend\"");
    EXPECT_EQ(QuotedName("say \"hi\""), "\"say \\\"hi\\\"\"");
    EXPECT_EQ(QuotedName(""), "\"\"");
    EXPECT_EQ(DocumentName("-"), "standard input");
    std::vector<std::string> names;
    EXPECT_EQ(SheetList(names), "none");
    // Five more names than the list shows, so the cut must report "and 5 more" whatever the limit
    // is.
    for (size_t i = 0; i < kMostListedSheets + 5; ++i) names.push_back("S" + std::to_string(i + 1));
    const std::string list = SheetList(names);
    // A search from the end limited to position 0 finds only a match at the start. The number
    // before each name is its position counted from 1.
    EXPECT_EQ(list.rfind("1 \"S1\", 2 \"S2\"", 0), 0u) << list;
    EXPECT_NE(list.find("\"S" + std::to_string(kMostListedSheets) + "\" and 5 more"), std::string::npos) << list;
}

}  // namespace
}  // namespace sdctool
