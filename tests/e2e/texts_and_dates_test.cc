// The documents' 8-bit texts in the character set the user names, and date
// and time numbers as ISO texts or as day numbers.
#include "e2e_fixture.h"

#include <nlohmann/json.hpp>

namespace sdce2e {
namespace {

using nlohmann::json;

// Writes small one-sheet documents and checks how the command turns their raw bytes and numbers
// into output under the --encoding and --dates options. Each document is written once and read
// repeatedly with different options, so differences come from the options alone. CSV shows the
// exact bytes, while JSON also shows the sheet name, the title and whether a value is a text or a
// number.
class TextsAndDatesTest : public CommandTest {};

TEST_F(TextsAndDatesTest, TextsAreReadInTheNamedCharacterSet) {
    sdctest::Document document = OneColumn("\xC4pfel", {"\xE4\xF6\xFC", "\x80 5", "plain"});
    document.info->title = "Caf\xE9";
    const std::string path = Write("texts.sdc", document);
    struct Case {
        std::vector<std::string> options;
        const char* csv;
        const char* sheet;
        const char* title;
    };
    // The same bytes are expected in three readings, the first without options being Windows-1252.
    // Byte 0x80 tells it from ISO-8859-1: the euro sign in one, the control character U+0080 (C2
    // 80 in UTF-8) in the other. Byte 0xE4 is ä in both but the Cyrillic ф in ISO-8859-5.
    const Case cases[] = {
        {{}, "\xC3\xA4\xC3\xB6\xC3\xBC\r\n\xE2\x82\xAC 5\r\nplain\r\n", "\xC3\x84pfel", "Caf\xC3\xA9"},
        {{"--encoding", "ISO-8859-1"}, "\xC3\xA4\xC3\xB6\xC3\xBC\r\n\xC2\x80 5\r\nplain\r\n", "\xC3\x84pfel", "Caf\xC3\xA9"},
        {{"--encoding", "ISO-8859-5"}, "\xD1\x84\xD1\x96\xD1\x9C\r\n\xC2\x80 5\r\nplain\r\n", "\xD0\xA4pfel", "Caf\xD1\x89"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> csv{"csv", path};
        csv.insert(csv.end(), c.options.begin(), c.options.end());
        const CommandResult result = RunCommand(csv);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, c.csv);

        std::vector<std::string> jsonCommand{"json", path};
        jsonCommand.insert(jsonCommand.end(), c.options.begin(), c.options.end());
        const CommandResult jsonResult = RunCommand(jsonCommand);
        ASSERT_EQ(jsonResult.status, 0) << jsonResult.err;
        const json parsed = json::parse(jsonResult.out);
        EXPECT_EQ(parsed["sheets"][0]["name"], c.sheet);
        EXPECT_EQ(parsed["properties"]["title"], c.title);
    }
}

// The byte becomes U+FFFD, EF BF BD in UTF-8, and its neighbours stay. The literals are split
// because a b straight after \x81 would be read as another hex digit.
TEST_F(TextsAndDatesTest, BytesTheCharacterSetLacksAreMarkedNotDropped) {
    // 0x81 is not a Windows-1252 character.
    const CommandResult result = RunCommand({"csv", Write("odd.sdc", OneColumn("S", {"a\x81" "b"}))});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "a\xEF\xBF\xBD" "b\r\n");
}

TEST_F(TextsAndDatesTest, DateAndTimeNumbersFollowTheDatesOption) {
    constexpr double kDay = 39813;                          // 2008-12-31
    constexpr double kTime = (9 * 3600 + 5 * 60 + 7) / 86400.0;  // 09:05:07
    sdctest::Document document;
    sdctest::ColumnEntry& column = document.sheet("Dates").column(0);
    // Formats 2, 4 and 6 give a date, a time and both. Day 0 is 1899-12-30 and -1 the day before;
    // 1e300 falls back to the plain number.
    column.formula(0, sdctest::NumberFormula(kDay, 2))
        .formula(1, sdctest::NumberFormula(kTime, 4))
        .formula(2, sdctest::NumberFormula(kDay + kTime, 6))
        .formula(3, sdctest::NumberFormula(kDay, 1))  // no date format: a plain number
        .number(4, kDay)                              // number cells never carry a format
        .formula(5, sdctest::NumberFormula(0, 2))
        .formula(6, sdctest::NumberFormula(-1, 2))
        .formula(7, sdctest::NumberFormula(1e300, 2));  // no day at all
    const std::string path = Write("dates.sdc", document);

    const CommandResult iso = RunCommand({"csv", path});
    EXPECT_EQ(iso.status, 0) << iso.err;
    EXPECT_EQ(iso.out,
              "2008-12-31\r\n09:05:07\r\n2008-12-31 09:05:07\r\n39813\r\n39813\r\n1899-12-30\r\n1899-12-29\r\n1e+300\r\n");

    // With serial, the format is ignored and each cell prints its stored number.
    const CommandResult serial = RunCommand({"csv", path, "--dates", "serial"});
    EXPECT_EQ(serial.status, 0) << serial.err;
    EXPECT_EQ(serial.out, "39813\r\n" + std::string("0.37855324074074076\r\n") +
                              "39813.37855324074\r\n39813\r\n39813\r\n0\r\n-1\r\n1e+300\r\n");

    // ISO dates are JSON strings, while unformatted and serial values stay numbers. The sum can be
    // compared exactly because the printed digits read back as the same double.
    const json isoJson = json::parse(RunCommand({"json", path}).out);
    EXPECT_EQ(isoJson["sheets"][0]["rows"][0][0], "2008-12-31");
    EXPECT_EQ(isoJson["sheets"][0]["rows"][3][0], 39813);
    const json serialJson = json::parse(RunCommand({"json", path, "--dates", "serial"}).out);
    EXPECT_EQ(serialJson["sheets"][0]["rows"][0][0], 39813);
    EXPECT_EQ(serialJson["sheets"][0]["rows"][2][0], kDay + kTime);
}

}  // namespace
}  // namespace sdce2e
