// A sheet large enough to be written in many blocks (on several threads)
// comes out whole and in row order from csv, json and json --lines.
#include "e2e_fixture.h"

#include <nlohmann/json.hpp>

#include <sstream>

namespace sdce2e {
namespace {

constexpr uint16_t kRows = 30000;

// Row r holds r, r + 0.5 and the text "t<r>": every record says which row it is.
sdctest::Document ThirtyThousandRows() {
    sdctest::Document document;
    sdctest::Sheet& sheet = document.sheet("Rows");
    for (uint16_t r = 0; r < kRows; ++r) {
        sheet.column(0).number(r, r);
        sheet.column(1).number(r, r + 0.5);
        sheet.column(2).text(r, "t" + std::to_string(r));
    }
    return document;
}

class LargeSheetTest : public CommandTest {};

TEST_F(LargeSheetTest, EveryRowComesOnceAndInOrder) {
    const std::string path = Write("rows.sdc", ThirtyThousandRows());
    std::string expectedCsv;
    nlohmann::json expectedRows = nlohmann::json::array();
    for (uint32_t r = 0; r < kRows; ++r) {
        expectedCsv += std::to_string(r) + "," + std::to_string(r) + ".5,t" + std::to_string(r) + "\r\n";
        expectedRows.push_back({r, r + 0.5, "t" + std::to_string(r)});
    }
    const CommandResult csv = RunCommand({"csv", path});
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_TRUE(csv.out == expectedCsv) << "the CSV records differ from the rows";

    const CommandResult document = RunCommand({"json", path});
    ASSERT_EQ(document.status, 0) << document.err;
    EXPECT_EQ(nlohmann::json::parse(document.out)["sheets"][0]["rows"], expectedRows);

    const CommandResult lines = RunCommand({"json", "--lines", path});
    ASSERT_EQ(lines.status, 0) << lines.err;
    std::istringstream in(lines.out);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(nlohmann::json::parse(line)["rows"], expectedRows);
    EXPECT_FALSE(std::getline(in, line)) << "one line per sheet";
}

}  // namespace
}  // namespace sdce2e
