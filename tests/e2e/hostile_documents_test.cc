// The command on documents made to hurt it: streams cut anywhere, lengths,
// counts and sizes at their largest, sheet names full of control characters,
// a sheet of a million cells. Every command ends by itself with the status of
// what it found and at most one line on standard error; nothing a document
// holds reaches the terminal as a control character.
#include "e2e_fixture.h"

#include <algorithm>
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
