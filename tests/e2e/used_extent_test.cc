// Only the used extent is written: rows and columns past the last value are
// left out by csv and json, info reports the same range, and a sheet's text
// is never held whole, whatever extent the document announces.
#include "e2e_fixture.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <set>

namespace sdce2e {
namespace {

using nlohmann::json;

constexpr uint8_t kLastColumn = 255;  // IV
constexpr uint16_t kLastRow = 65535;
// A value in the very last row wraps the filter's 16-bit row count; one above it does not.
constexpr uint16_t kLastSafeRow = kLastRow - 1;

sdctest::Piece ColumnDataPiece(const sdctest::ColumnData& data) {
    sdctest::ByteWriter out;
    sdctest::ColumnDataLayout layout;
    sdctest::WriteColumnData(out, data, layout);
    return sdctest::RawBytesPiece(out.take());
}

// "Used range A1:C4 (4 rows, ...)" of info's sheet line.
std::string InfoRange(const std::string& info) {
    const size_t at = info.find("used range ");
    if (at == std::string::npos) return {};
    const size_t end = info.find(' ', at + 11);
    return info.substr(at + 11, end - at - 11);
}

size_t FieldsOfFirstRecord(const std::string& csv) {
    const std::string first = csv.substr(0, csv.find("\r\n"));
    return static_cast<size_t>(std::count(first.begin(), first.end(), ',')) + 1;
}

class UsedExtentTest : public CommandTest {};

TEST_F(UsedExtentTest, CellListsReachingTheLastRowAndColumnWriteOneField) {
    sdctest::Document document;
    sdctest::Sheet& sheet = document.sheet("Phantom");
    sheet.column(0).number(0, 42).empty(kLastRow);
    sheet.column(kLastColumn).empty(0).empty(kLastRow);
    const std::string path = Write("phantom.sdc", document);

    const CommandResult csv = RunCommand({"csv", path});
    EXPECT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(csv.out, "42\r\n");
    const CommandResult jsonOut = RunCommand({"json", path});
    ASSERT_EQ(jsonOut.status, 0) << jsonOut.err;
    const json sheetJson = json::parse(jsonOut.out)["sheets"][0];
    EXPECT_EQ(sheetJson["usedRange"], "A1:A1");
    EXPECT_EQ(sheetJson["rows"], json::parse("[[42]]"));
    const CommandResult info = RunCommand({"info", path});
    EXPECT_NE(info.out.find("1: Phantom, used range A1:A1 (1 row, 1 column)"), std::string::npos) << info.out;
}

TEST_F(UsedExtentTest, InfoJsonAndCsvAgreeOnASheetWithTwoCellDataRecords) {
    sdctest::Document document;
    sdctest::Sheet& sheet = document.sheet("Split");
    sheet.column(0).text(0, "a").number(3, 1);
    sheet.column(2).number(1, 2);
    sdctest::ColumnData second;
    second.columns.push_back(sdctest::ColumnEntry{.index = 4});
    second.columns.back().text(2, "from the second record");
    sheet.middle.push_back(ColumnDataPiece(second));
    const std::string path = Write("split.sdc", document);

    const CommandResult csv = RunCommand({"csv", path});
    ASSERT_EQ(csv.status, 0) << csv.err;
    const CommandResult info = RunCommand({"info", path});
    ASSERT_EQ(info.status, 0) << info.err;
    const CommandResult jsonOut = RunCommand({"json", path});
    ASSERT_EQ(jsonOut.status, 0) << jsonOut.err;
    const json sheetJson = json::parse(jsonOut.out)["sheets"][0];

    const size_t records = static_cast<size_t>(std::count(csv.out.begin(), csv.out.end(), '\n'));
    EXPECT_NE(csv.out.find("from the second record"), std::string::npos) << csv.out;
    EXPECT_EQ(InfoRange(info.out), "A1:" + std::string(1, static_cast<char>('A' + FieldsOfFirstRecord(csv.out) - 1)) +
                                       std::to_string(records))
        << info.out << csv.out;
    EXPECT_EQ(sheetJson["usedRange"], InfoRange(info.out));
    EXPECT_EQ(sheetJson["rows"].size(), records);
    EXPECT_EQ(sheetJson["rows"][0].size(), FieldsOfFirstRecord(csv.out));
}

// A few hundred bytes whose two values stand at A1 and IV65535: 84 MB of
// JSON, which must stream out instead of being built whole in memory.
TEST_F(UsedExtentTest, JsonOfTheWidestSheetStreamsUnderAMemoryLimit) {
    if (SanitizerBuild()) GTEST_SKIP() << "a sanitizer's shadow memory takes more address space than the limit";
    constexpr uint64_t kLimitBytes = uint64_t{160} << 20;
    sdctest::Document document;
    sdctest::Sheet& sheet = document.sheet("Corners");
    sheet.column(0).number(0, 1);
    sheet.column(kLastColumn).number(kLastSafeRow, 2);
    const std::string path = Write("corners.sdc", document);
    const uint64_t places = uint64_t{kLastSafeRow + 1} * (kLastColumn + 1);

    // The limit is on address space: one malloc arena for all threads keeps
    // it close to the memory used, instead of 64 MiB reserved per thread.
    ::setenv("MALLOC_ARENA_MAX", "1", 1);
    RunOptions limited;
    limited.addressSpaceBytes = kLimitBytes;
    limited.discardOutput = true;
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"json", path}, std::vector<std::string>{"json", "--lines", path}}) {
        const CommandResult result = RunCommand(arguments, limited);
        EXPECT_EQ(result.status, 0) << arguments[1] << ": " << result.err;
        EXPECT_GT(result.outBytes, places * 4) << arguments[1] << ": every place is written, as null or a value";
    }
    const CommandResult batch =
        RunCommand({"convert", "--to", "json", "--lines", "--jobs", "2", path, path}, limited);
    EXPECT_EQ(batch.status, 0) << batch.err;
    EXPECT_GT(batch.outBytes, 2 * places * 4);
    ::unsetenv("MALLOC_ARENA_MAX");
}

// Lines longer than any buffer, from several documents at once, stay whole
// on the standard output they share.
TEST_F(UsedExtentTest, LongJsonLinesOfABatchNeverMix) {
    std::vector<std::string> arguments{"convert", "--to", "json", "--lines", "--jobs", "4"};
    for (int i = 0; i < 6; ++i) {
        sdctest::Document document;
        sdctest::Sheet& sheet = document.sheet("S" + std::to_string(i));
        sheet.column(0).number(0, i);
        sheet.column(200).text(999, "end of " + std::to_string(i));
        arguments.push_back(Write("long" + std::to_string(i) + ".sdc", document));
    }
    const CommandResult result = RunCommand(arguments);
    ASSERT_EQ(result.status, 0) << result.err;
    std::istringstream lines(result.out);
    std::set<std::string> names;
    for (std::string line; std::getline(lines, line);) {
        const json sheet = json::parse(line);
        EXPECT_EQ(sheet["rows"].size(), 1000u);
        names.insert(sheet["name"].get<std::string>());
    }
    EXPECT_EQ(names.size(), 6u);
}

}  // namespace
}  // namespace sdce2e
