// The command's outputs for one document: CSV, JSON, text, info and events,
// each checked whole against what the document holds.
#include "e2e_fixture.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace sdce2e {
namespace {

using nlohmann::json;

// Builds one two-sheet spreadsheet, writes it to disk for each test and runs the command on it,
// checking exit status and output. Figures() is the single source of the data, so a cell, property
// or version changed there must be followed through the literals of the CSV, JSON, text, info and
// events tests. The tests of --stop-every, --buffer-kb and --positions compare two runs with each
// other instead of with literals. The number test writes a document of its own, and the help test
// reads none.
constexpr uint16_t kDateResult = 2;
constexpr uint16_t kTimeResult = 4;
constexpr uint16_t kDateTimeResult = 6;
// Days count from 1899-12-30 as day 0, which makes 39813 the 2008-12-31 that the tests expect.
constexpr double kNewYearsEve2008 = 39813;
// A time is a fraction of a day: 9 * 3600 + 5 * 60 + 7 = 32707 seconds, over 86400.0, is about
// 0.37855. The divisor must stay floating-point, as the integer division would give 0.
constexpr double kFivePastNine = (9 * 3600 + 5 * 60 + 7) / 86400.0;

// Sheet "Figures" (3 x 3):           Sheet "Words" (2 x 2):
//   A           B          C           A                 B
// 1 Name        Value      When      1 two\nlines        (empty)
// 2 one         1.5        2008-12-31  2 (empty)         say "hi", ok
// 3 (empty)     0.1        09:05:07
// and C4 a date-time, so the range is 4 x 3.
sdctest::Document Figures() {
    sdctest::Document document;
    sdctest::Sheet& figures = document.sheet("Figures");
    figures.column(0).text(0, "Name").text(1, "one");
    figures.column(1).text(0, "Value").number(1, 1.5).number(2, 0.1);
    // Dates and times are entered as formulas because the result format travels with a formula's
    // result; a number cell has none and would print as a plain number. The date-time is the sum
    // of day and fraction, 39813.37855.
    figures.column(2)
        .text(0, "When")
        .formula(1, sdctest::NumberFormula(kNewYearsEve2008, kDateResult))
        .formula(2, sdctest::NumberFormula(kFivePastNine, kTimeResult))
        .formula(3, sdctest::NumberFormula(kNewYearsEve2008 + kFivePastNine, kDateTimeResult));
    sdctest::Sheet& words = document.sheet("Words");
    words.column(0).text(0, "two\nlines");
    words.column(1).text(1, "say \"hi\", ok");

    sdctest::DocumentInfo& info = *document.info;
    // The stored times of creation and change reach no expected output: JSON and info both show
    // the date alone.
    info.creation = {"Ann", sdctest::StoredDate(2008, 12, 31), sdctest::StoredTime(9, 5, 7)};
    info.change = {"Bob", sdctest::StoredDate(2009, 1, 2), 0};
    info.title = "Figures and words";
    info.keywords = "test";
    // Index 0 is reported as field 1 and index 2 as field 3. The field between them stays unset
    // and must not appear, and the one with an empty name must still show its value.
    info.userFields[0] = {"Project", "Apollo"};
    info.userFields[2] = {"", "unnamed"};
    info.editingTime = sdctest::StoredTime(1, 2, 3);
    info.revision = 12;
    sdctest::VersionList versions;
    // The empty comment of v2 makes JSON leave out the "comment" key and info leave out the
    // parentheses. The versions' authors appear in neither output.
    versions.entries.push_back({"v1", "first", "Ann", sdctest::StoredDate(2009, 1, 5), 0});
    versions.entries.push_back({"v2", "", "Bob", sdctest::StoredDate(2009, 2, 6), 0});
    document.versions = versions;
    return document;
}

class OutputsTest : public CommandTest {
protected:
    // The base fixture is set up first, since Write belongs to it. GoogleTest makes a new fixture
    // object for each test, so each one gets its own freshly written document.
    void SetUp() override {
        CommandTest::SetUp();
        path_ = Write("figures.sdc", Figures());
    }
    std::string path_;
};

// Every record has three fields, the width of the used range, so the last row, with a value only
// in C, starts with two commas. Nothing may go to the error output on success.
TEST_F(OutputsTest, CsvOfTheFirstSheetByDefault) {
    const CommandResult result = RunCommand({"csv", path_});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              "Name,Value,When\r\n"
              "one,1.5,2008-12-31\r\n"
              ",0.1,09:05:07\r\n"
              ",,2008-12-31 09:05:07\r\n");
}

// A sheet can be chosen by its number, counted from 1, or by its name. A field holding a line
// break, quote or comma is quoted and its inner quotes are doubled, while the line break inside it
// stays a bare \n, unlike the \r\n that ends a record.
TEST_F(OutputsTest, CsvOfAChosenSheet) {
    const std::string words = "\"two\nlines\",\r\n,\"say \"\"hi\"\", ok\"\r\n";
    for (const char* choice : {"2", "Words"}) {
        const CommandResult result = RunCommand({"csv", path_, "--sheet", choice});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, words) << choice;
    }
    // An unknown name and a number past the last sheet both end with status 1, and no partial CSV
    // is written.
    const CommandResult missing = RunCommand({"csv", path_, "--sheet", "Nothing"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("no sheet Nothing"), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find("\"Figures\""), std::string::npos) << "the message names the sheets there are";
    EXPECT_EQ(RunCommand({"csv", path_, "--sheet", "3"}).status, 1);
}

// Both sides are compared as parsed JSON, so key order and spacing are free to change but an extra
// or missing key fails. Empty cells inside the used range must be null, which keeps the rows
// equally long.
TEST_F(OutputsTest, JsonHoldsTheWholeDocument) {
    const CommandResult result = RunCommand({"json", path_});
    ASSERT_EQ(result.status, 0) << result.err;
    const json document = json::parse(result.out);
    EXPECT_EQ(document["path"], path_);
    EXPECT_EQ(document["fileType"], "StarOffice Calc");
    EXPECT_EQ(document["properties"], json::parse(R"({
        "author": "Ann", "created": "2008-12-31", "modifiedBy": "Bob", "modified": "2009-01-02",
        "title": "Figures and words", "keywords": "test",
        "userFields": [{"field": 1, "name": "Project", "value": "Apollo"},
                       {"field": 3, "name": "", "value": "unnamed"}],
        "editingTime": "01:02:03", "revision": 12})"));
    EXPECT_EQ(document["versions"], json::parse(R"([
        {"name": "v1", "comment": "first", "date": "2009-01-05"},
        {"name": "v2", "date": "2009-02-06"}])"));
    // The size is asserted, not just expected, because the lines below index both sheets.
    ASSERT_EQ(document["sheets"].size(), 2u);
    EXPECT_EQ(document["sheets"][0], json::parse(R"({"index": 1, "name": "Figures", "usedRange": "A1:C4", "rows": [
        ["Name", "Value", "When"],
        ["one", 1.5, "2008-12-31"],
        [null, 0.1, "09:05:07"],
        [null, null, "2008-12-31 09:05:07"]]})"));
    EXPECT_EQ(document["sheets"][1], json::parse(R"({"index": 2, "name": "Words", "usedRange": "A1:B2", "rows": [
        ["two\nlines", null],
        [null, "say \"hi\", ok"]]})"));
}

// Splitting at line ends works only because JSON escapes the line break in "two\nlines"; a raw one
// would cut the Words sheet in two and make the parse throw.
TEST_F(OutputsTest, JsonLinesHaveOneSheetEach) {
    const CommandResult result = RunCommand({"json", "--lines", path_});
    ASSERT_EQ(result.status, 0) << result.err;
    std::istringstream lines(result.out);
    std::vector<json> sheets;
    for (std::string line; std::getline(lines, line);) sheets.push_back(json::parse(line));
    ASSERT_EQ(sheets.size(), 2u);
    for (size_t i = 0; i < sheets.size(); ++i) {
        EXPECT_EQ(sheets[i]["path"], path_);
        EXPECT_EQ(sheets[i]["index"], i + 1) << "sheets count from 1";
    }
    EXPECT_EQ(sheets[1]["name"], "Words");
    EXPECT_EQ(sheets[0]["rows"][1][1], 1.5);
}

// Cells are parted by tabs and sheets by an empty line, without quoting. A line break inside a
// cell therefore becomes a space, and empty cells are kept as tabs before a value but dropped
// after the last one: A1 of Words has no tab behind it.
TEST_F(OutputsTest, TextIsEverySheetUnderItsName) {
    const CommandResult result = RunCommand({"text", path_});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "Figures\n"
              "Name\tValue\tWhen\n"
              "one\t1.5\t2008-12-31\n"
              "\t0.1\t09:05:07\n"
              "\t\t2008-12-31 09:05:07\n"
              "\n"
              "Words\n"
              "two lines\n"
              "\tsay \"hi\", ok\n");
}

// An unnamed user field prints its value without the " = ", as userField3 does.
TEST_F(OutputsTest, InfoSummarisesWithoutTheCells) {
    const CommandResult result = RunCommand({"info", path_});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "File type: StarOffice Calc\n"
              "Properties:\n"
              "  author: Ann\n"
              "  created: 2008-12-31\n"
              "  modifiedBy: Bob\n"
              "  modified: 2009-01-02\n"
              "  title: Figures and words\n"
              "  keywords: test\n"
              "  userField1: Project = Apollo\n"
              "  userField3: unnamed\n"
              "  editingTime: 01:02:03\n"
              "  revision: 12\n"
              "Versions:\n"
              "  1: 2009-01-05 \"v1\" (first)\n"
              "  2: 2009-02-06 \"v2\"\n"
              "Sheets with cells: 2 (sheets without cells are not reported)\n"
              "  1: Figures, used range A1:C4 (4 rows, 3 columns)\n"
              "  2: Words, used range A1:B2 (2 rows, 2 columns)\n");
}

// The line ends are removed, and a final one adds no empty entry, so back() is the last line
// really printed. Empty text gives an empty vector.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Keeps, in order, the lines that don't start with "-- ", which drops the VwStream calls and
// leaves the Out calls. With position 0, rfind tests the start of the line only.
std::vector<std::string> RoutineLines(const std::vector<std::string>& lines) {
    std::vector<std::string> routines;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(routines),
                 [](const std::string& line) { return line.rfind("-- ", 0) != 0; });
    return routines;
}

TEST_F(OutputsTest, EventsShowTheWholeConversation) {
    const CommandResult result = RunCommand({"events", path_});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto lines = Lines(result.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "-- VwStreamOpen = 0");
    EXPECT_EQ(lines.back(), "-- VwStreamClose");
    // Counts whole lines equal to the wanted text, not lines containing it.
    const auto count = [&](const std::string& wanted) { return std::count(lines.begin(), lines.end(), wanted); };
    EXPECT_EQ(count("OutSectionName(\"Figures\")"), 1);
    EXPECT_EQ(count("OutSectionName(\"Words\")"), 1);
    // Figures has 9 filled cells (2 in A, 3 in B, 4 in C) and Words has 2, so 11; empty places in
    // the range send no call.
    EXPECT_EQ(count("OutBreak(4,0)"), 11) << "one end per cell";
    EXPECT_EQ(count("OutBreak(3,0)"), 1);
    EXPECT_EQ(count("OutBreak(1,0)"), 1) << "the line break inside a text";
    EXPECT_EQ(count("OutCellAttr(2,0,1)"), 1);
    EXPECT_EQ(count("OutCellAttr(2,0,2)"), 1);
    EXPECT_EQ(count("OutCellAttr(2,0,3)"), 1);
    EXPECT_EQ(count("OutProperty(84,2415019,0,0)"), 1);
    // Two sections, then the section call that finds no sheet left.
    EXPECT_EQ(count("-- VwStreamSection = 0"), 3);
    EXPECT_EQ(lines[lines.size() - 2], "OutBreak(2,0)");
}

// Stopping after every cell adds VwStreamRead lines, so the two outputs can't be compared
// directly. Only the read count may grow; the Out calls must match in content and order.
TEST_F(OutputsTest, StoppingEveryFewCellsEndsMoreChunksButSendsTheSameCalls) {
    const CommandResult whole = RunCommand({"events", path_});
    const CommandResult chunked = RunCommand({"events", path_, "--stop-every", "1"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_EQ(chunked.status, 0) << chunked.err;
    const auto wholeLines = Lines(whole.out);
    const auto chunkedLines = Lines(chunked.out);
    const auto reads = [](const std::vector<std::string>& lines) {
        return std::count(lines.begin(), lines.end(), "-- VwStreamRead = 0");
    };
    EXPECT_EQ(reads(wholeLines), 2) << "one chunk per sheet when no cell asks to stop";
    EXPECT_GT(reads(chunkedLines), reads(wholeLines));
    EXPECT_EQ(RoutineLines(chunkedLines), RoutineLines(wholeLines));
}

// The run without options is the reference, and each combination must give the same output byte
// for byte.
TEST_F(OutputsTest, SmallReadBuffersAndBothPositionMethodsReadTheSame) {
    const CommandResult plain = RunCommand({"json", path_});
    ASSERT_EQ(plain.status, 0) << plain.err;
    for (const std::vector<std::string>& options : {std::vector<std::string>{"--buffer-kb", "1"},
                                                    std::vector<std::string>{"--positions", "32"},
                                                    std::vector<std::string>{"--positions", "64", "--buffer-kb", "64"}}) {
        std::vector<std::string> arguments{"json", path_};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const CommandResult result = RunCommand(arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, plain.out) << options[0];
    }
}

TEST_F(OutputsTest, NumbersComeInTheirShortestExactForm) {
    sdctest::Document document;
    sdctest::ColumnEntry& column = document.sheet("N").column(0);
    const double values[] = {0.1, 1.0 / 3, 1e21, -0.0, 123456789012, 2.5e-8, 0.1 + 0.2};
    for (size_t i = 0; i < std::size(values); ++i) column.number(static_cast<uint16_t>(i), values[i]);
    const CommandResult result = RunCommand({"csv", Write("n.sdc", document)});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "0.1\r\n0.3333333333333333\r\n1e+21\r\n-0\r\n123456789012\r\n2.5e-08\r\n0.30000000000000004\r\n");
}

// Only the start of the version line is checked, so a new version number doesn't break the test.
TEST_F(OutputsTest, HelpAndVersion) {
    const CommandResult help = RunCommand({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: sdcfilter"), std::string::npos);
    const CommandResult version = RunCommand({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("sdcfilter ", 0), 0u) << version.out;
}

}  // namespace
}  // namespace sdce2e
