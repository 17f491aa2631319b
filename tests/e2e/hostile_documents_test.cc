// The command on documents made to hurt it: streams cut anywhere, lengths,
// counts and sizes at their largest, sheet names full of control characters,
// a sheet of a million cells. Every command ends by itself with the status of
// what it found and at most one line on standard error; nothing a document
// holds reaches the terminal as a control character.
#include "e2e_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace sdce2e {
namespace {

const std::vector<std::string> kCommands{"csv", "json", "text", "info"};

// Exits normally (no signal, no sanitizer's abort) with a known status; an
// error is one line naming the command.
void ExpectOrderlyEnd(const CommandResult& result, const std::string& what) {
    EXPECT_TRUE(result.status == 0 || (result.status >= 2 && result.status <= 5)) << what << ": " << result.status
                                                                                     << " " << result.err;
    if (result.status != 0) {
        EXPECT_EQ(result.err.rfind("sdcfilter: ", 0), 0u) << what << ": " << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << what << ": " << result.err;
    }
}

// Control characters other than the line structure's own.
bool HasStrayControl(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && c != '\n' && c != '\r' && c != '\t') || byte == 0x7F;
    });
}

sdctest::Document Rich() {
    sdctest::Document d = sdcsample::SampleDocument();
    auto& column = d.sheet("Extra").column(3);
    column.number(0, 1.5).text(1, "text").edit(2, sdctest::ParagraphEdit({"a", "b"}, 4022));
    column.formula(3, sdctest::TextFormula("formula"));
    return d;
}

TEST_F(CommandTest, DocumentsCutAnywhereEndInOrder) {
    const sdctest::BuiltDocument built = sdctest::Build(Rich());
    const std::vector<uint8_t>& calc = *built.streams.starCalcDocument;
    // Every 37th cut and the last few bytes: headers, lengths, cells, texts.
    std::vector<size_t> cuts;
    for (size_t at = 0; at < calc.size(); at += 37) cuts.push_back(at);
    for (size_t back = 1; back <= 6 && back < calc.size(); ++back) cuts.push_back(calc.size() - back);
    for (size_t at : cuts) {
        sdctest::Document d = Rich();
        d.calc->damage.truncateAt = at;
        const std::string path = Write("cut.sdc", d);
        for (const std::string& command : kCommands) {
            const std::string what = command + " cut at " + std::to_string(at);
            ExpectOrderlyEnd(RunCommand({command, path}), what);
        }
    }
}

TEST_F(CommandTest, LargestDeclaredSizesEndInOrder) {
    struct Case {
        const char* what;
        std::function<void(sdctest::Document&)> damage;
    };
    const std::vector<Case> cases{
        {"document record length", [](sdctest::Document& d) { d.calc->length = 0xFFFFFFFFu; }},
        {"sheet record length", [](sdctest::Document& d) { d.calc->sheets[0].length = 0xFFFFFFFFu; }},
        {"column data length", [](sdctest::Document& d) { d.calc->sheets[0].columnData->length = 0x80000000u; }},
        {"cell list length", [](sdctest::Document& d) { d.calc->sheets[0].column(0).cellListLength = 0xFFFFFFFAu; }},
        {"cell count", [](sdctest::Document& d) { d.calc->sheets[0].column(0).cellCount = 0xFFFF; }},
        {"column sizes", [](sdctest::Document& d) {
             d.calc->sheets[0].columnData->sizes = std::vector<uint32_t>(8, 0xFFFFFFFFu);
         }},
        {"formula sizes", [](sdctest::Document& d) {
             d.calc->sheets[0].column(0).formulaSizes = std::vector<uint32_t>(64, 0x7FFFFFFFu);
         }},
        {"settings length", [](sdctest::Document& d) { d.calc->sheets[0].settings->length = 0xFFFFFFFFu; }},
    };
    for (const Case& k : cases) {
        sdctest::Document d = Rich();
        k.damage(d);
        const std::string path = Write("large.sdc", d);
        for (const std::string& command : kCommands) ExpectOrderlyEnd(RunCommand({command, path}), command + " " + k.what);
    }
}

TEST_F(CommandTest, ControlCharactersOfANameNeverReachTheTerminal) {
    sdctest::Document d;
    const std::string name = "bell\x07 escape\x1b[31m nul-less\x01\x02 line\nfeed\rdel\x7f";
    d.sheet(name).column(0).text(0, "cell\x1b]0;title\x07");
    d.info->title = "title\x1b[2J";
    const std::string path = Write("names.sdc", d);
    for (const std::string& command : {"text", "info"}) {
        const CommandResult result = RunCommand({command, path});
        EXPECT_EQ(result.status, 0) << command << ": " << result.err;
        EXPECT_FALSE(HasStrayControl(result.out)) << command << ": " << result.out;
        EXPECT_NE(result.out.find("bell"), std::string::npos) << command << ": the name is still shown";
    }
    // CSV and JSON keep the texts as they are, quoted or escaped.
    const CommandResult json = RunCommand({"json", path});
    EXPECT_EQ(json.status, 0);
    EXPECT_FALSE(HasStrayControl(json.out)) << json.out;
}

// A text that a spreadsheet program takes for a formula when it opens the
// CSV: written as it is by default (the archive's text is data), with
// --escape-formulas behind a quote mark that gnumeric reads as "text".
TEST_F(CommandTest, EscapedFormulasOpenAsTextInASpreadsheet) {
    sdctest::Document d;
    auto& sheet = d.sheet("Links");
    const std::vector<std::vector<std::string>> texts{{"Item", "Link", "Amount"},
                                                      {"Rent", "=HYPERLINK(\"http://evil.example/\",\"click\")"},
                                                      {"Fee", "=1+1"}};
    for (uint16_t row = 0; row < texts.size(); ++row) {
        for (uint8_t column = 0; column < texts[row].size(); ++column) sheet.column(column).text(row, texts[row][column]);
        if (row > 0) sheet.column(2).number(row, row * 10.0);
    }
    auto& signs = d.sheet("Signs");
    signs.column(0).number(0, -5).text(1, "-x").text(2, "+49 30").text(3, "@SUM(1,2)").text(4, "a=b");
    const std::string path = Write("links.sdc", d);

    const std::string gnumeric = (dir_ / "gnumeric.csv").string();
    const auto openedInGnumeric = [&](const std::string& csv) {
        const std::string command = "ssconvert " + csv + " " + gnumeric + " >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return Slurp(gnumeric);
    };
    const std::string raw = (dir_ / "raw.csv").string();
    ASSERT_EQ(RunCommand({"csv", path, "-o", raw}).status, 0);
    EXPECT_EQ(openedInGnumeric(raw), "Item,Link,Amount\nRent,click,10\nFee,2,20\n") << "formulas are live";

    const std::string escaped = (dir_ / "escaped.csv").string();
    const CommandResult result = RunCommand({"csv", path, "--escape-formulas", "-o", escaped});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Slurp(escaped),
              "Item,Link,Amount\r\nRent,\"'=HYPERLINK(\"\"http://evil.example/\"\",\"\"click\"\")\",10\r\nFee,'=1+1,20\r\n");
    EXPECT_EQ(openedInGnumeric(escaped),
              "Item,Link,Amount\nRent,\"=HYPERLINK(\"\"http://evil.example/\"\",\"\"click\"\")\",10\nFee,=1+1,20\n")
        << "the texts as the document holds them";
    const CommandResult signsCsv = RunCommand({"csv", path, "--sheet", "Signs", "--escape-formulas"});
    EXPECT_EQ(signsCsv.out, "-5\r\n'-x\r\n'+49 30\r\n\"'@SUM(1,2)\"\r\na=b\r\n") << "numbers stay numbers";

    const CommandResult batch = RunCommand(
        {"convert", "--to", "csv", "--escape-formulas", "--output-dir", (dir_ / "out").string(), path});
    ASSERT_EQ(batch.status, 0) << batch.err;
    EXPECT_EQ(Slurp(dir_ / "out" / "links-Links.csv"), Slurp(escaped));
}

TEST_F(CommandTest, ASheetOfAMillionCellsIsConverted) {
    constexpr uint32_t kRows = 62500;
    constexpr uint8_t kColumns = 16;
    sdctest::Document d;
    auto& sheet = d.sheet("Million");
    for (uint8_t column = 0; column < kColumns; ++column) {
        auto& entry = sheet.column(column);
        for (uint32_t row = 0; row < kRows; ++row) entry.number(static_cast<uint16_t>(row), row * 16.0 + column);
    }
    const std::string path = Write("million.sdc", d);
    const CommandResult result = RunCommand({"csv", path});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), kRows);
    EXPECT_EQ(result.out.substr(0, 12), "0,1,2,3,4,5,");
}

}  // namespace
}  // namespace sdce2e
