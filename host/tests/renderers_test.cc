// CSV, JSON, text and info renderings of assembled sheets.
#include "render/csv_renderer.h"
#include "render/info_renderer.h"
#include "render/json_renderer.h"
#include "render/text_renderer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <sstream>

namespace sdchost {
namespace {

// Dates are numbers too: the value stays a day count and only the format makes a renderer show it
// as a date.
Cell Number(double value, DisplayFormat format = DisplayFormat::plain) {
    return Cell{CellKind::number, format, value, {}};
}
Cell Text(std::string text) { return Cell{CellKind::text, DisplayFormat::plain, 0, std::move(text)}; }

struct CellAt {
    uint32_t row;
    uint32_t column;
    Cell cell;
};

// A sheet of `rows` rows with the cells given.
Sheet MakeSheet(const SheetSummary& summary, uint32_t rows, const std::vector<CellAt>& cells) {
    // The row count is fixed before cells are added, and it may exceed the rows that hold values;
    // renderers are expected to cut the empty end off.
    Sheet sheet;
    sheet.summary = summary;
    sheet.cells = SheetCells(rows);
    for (const CellAt& at : cells) sheet.cells.Append(at.row, at.column, at.cell);
    // Has to follow the last Append, since it indexes what is there by then. Cells may be appended
    // out of row order: the text test adds one for row 1 behind those of row 2 and still expects
    // it in its place.
    sheet.cells.IndexRows();
    return sheet;
}

// A 3 x 3 sheet:  1.5 | "a,b"      | (empty)
//                 (empty row)
//                 2008-12-31 | "say ""hi""" | "two\nlines"
std::vector<CellAt> SampleCells() {
    // Nothing is appended for the third column of the first row or for the whole second row, so
    // the renderers have to fill these gaps themselves. 39813 is 2008-12-31 counted in days from
    // 1899-12-30.
    return {{0, 0, Number(1.5)},
            {0, 1, Text("a,b")},
            {2, 0, Number(39813, DisplayFormat::date)},
            {2, 1, Text("say \"hi\"")},
            {2, 2, Text("two\nlines")}};
}
// The index counts from 0 here while the outputs count from 1; then come the name, the announced
// rows and the announced columns.
const SheetSummary kSampleSummary{0, "Data", 3, 3, true};
Sheet SampleSheet() { return MakeSheet(kSampleSummary, 3, SampleCells()); }

TEST(CsvField, QuotesOnlyWhatNeedsIt) {
    struct Case {
        const char* field;
        const char* csv;
    };
    // A comma, a quote mark, a line feed or a carriage return brings quotes, and quote marks
    // inside are doubled. Outer spaces and UTF-8 bytes do not need them.
    const Case cases[] = {
        {"plain", "plain"},       {"", ""},
        {"a,b", "\"a,b\""},       {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""}, {"cr\r", "\"cr\r\""},
        {" spaced ", " spaced "}, {"\xC3\xA4", "\xC3\xA4"},
    };
    for (const Case& c : cases) {
        std::string out;
        WriteCsvField(out, c.field);
        EXPECT_EQ(out, c.csv);
    }
}

// With escaped formulas a text a spreadsheet would evaluate gets a leading
// quote mark, inside the quotes where the field needs them; numbers, and
// texts with such a character further in, stay as they are.
TEST(CsvField, EscapedFormulasStartWithAQuoteMark) {
    struct Case {
        const char* field;
        const char* csv;
        // The same field when the dialect quotes every field as well.
        const char* quotedAll;
    };
    // The escaped first characters are = + - @, tab and carriage return. The mark is added before
    // quoting is decided, so "\r=1" gets both. A text that already starts with the mark gets no
    // second one, and an empty text gets none.
    const Case cases[] = {
        {"=1+1", "'=1+1", "\"'=1+1\""},
        {"+49 30", "'+49 30", "\"'+49 30\""},
        {"-x", "'-x", "\"'-x\""},
        {"@SUM(A1)", "'@SUM(A1)", "\"'@SUM(A1)\""},
        {"\t=1", "'\t=1", "\"'\t=1\""},
        {"\r=1", "\"'\r=1\"", "\"'\r=1\""},
        {"=HYPERLINK(\"http://evil.example/\",\"x\")", "\"'=HYPERLINK(\"\"http://evil.example/\"\",\"\"x\"\")\"",
         "\"'=HYPERLINK(\"\"http://evil.example/\"\",\"\"x\"\")\""},
        {"a=b", "a=b", "\"a=b\""},
        {"", "", "\"\""},
        {"'=1", "'=1", "\"'=1\""},
    };
    CsvDialect escaping;
    escaping.escapeFormulas = true;
    // Copied after escapeFormulas was set, so this dialect both escapes and quotes.
    CsvDialect quotingAll = escaping;
    quotingAll.quoteAll = true;
    for (const Case& c : cases) {
        std::string out;
        WriteCsvField(out, c.field, escaping);
        EXPECT_EQ(out, c.csv) << c.field;
        std::ostringstream sheet;
        // The second cell is the number -5. It starts with a minus sign but must come out as "-5"
        // in quotes without a leading mark, because only texts are escaped.
        WriteCsvSheet(sheet, MakeSheet({0, "S", 1, 2, true}, 1, {{0, 0, Text(c.field)}, {0, 1, Number(-5)}}), {},
                      quotingAll);
        EXPECT_EQ(sheet.str(), std::string(c.quotedAll) + ",\"-5\"\r\n") << c.field;
    }
}

TEST(CsvSheet, EveryRowIsAsWideAsTheSheet) {
    std::ostringstream out;
    WriteCsvSheet(out, SampleSheet(), {});
    // The missing third cell leaves a trailing comma and the empty row becomes two commas, so each
    // record has three fields. Records end in CR LF, while the line feed inside the quoted text
    // stays as it is.
    EXPECT_EQ(out.str(), "1.5,\"a,b\",\r\n,,\r\n2008-12-31,\"say \"\"hi\"\"\",\"two\nlines\"\r\n");
}

TEST(CsvSheet, RowsAndColumnsWithoutValuesAtTheEndAreNotWritten) {
    // The section announces 3 columns and a column height of 6; the values end at B2.
    const Sheet sheet = MakeSheet({0, "Data", 6, 3, true}, 6, {{0, 0, Text("a")}, {1, 1, Number(2)}});
    std::ostringstream csv;
    WriteCsvSheet(csv, sheet, {});
    // The used range is the smallest one from A1 that holds all values, here 2 x 2. Within it rows
    // keep their full width, so the first still ends in a comma; rows 3 to 6 and column C vanish.
    EXPECT_EQ(csv.str(), "a,\r\n,2\r\n");
    std::ostringstream json;
    {
        // The inner block ends the writer's life before the string is read.
        JsonWriter writer(json);
        WriteJsonSheetMembers(writer, sheet, {}, false);
    }
    // The function writes only the members, without an object around them, so the braces are added
    // here to make it parse.
    const auto members = nlohmann::json::parse("{" + json.str() + "}");
    EXPECT_EQ(members["usedRange"], "A1:B2");
    EXPECT_EQ(members["rows"], nlohmann::json::parse(R"([["a",null],[null,2]])"));

    const Sheet empty = MakeSheet({1, "Empty", 6, 3, true}, 6, {});
    std::ostringstream none;
    WriteCsvSheet(none, empty, {});
    // Without values there is not even an empty record, and the JSON below has a null range and an
    // empty list of rows.
    EXPECT_EQ(none.str(), "");
    std::ostringstream emptyJson;
    {
        JsonWriter writer(emptyJson);
        WriteJsonSheetMembers(writer, empty, {}, false);
    }
    EXPECT_EQ(nlohmann::json::parse("{" + emptyJson.str() + "}"),
              nlohmann::json::parse(R"({"index":2,"name":"Empty","usedRange":null,"rows":[]})"));
}

TEST(CsvSheet, SerialDatesStayNumbers) {
    std::ostringstream out;
    WriteCsvSheet(out, SampleSheet(), {DateStyle::serial, kDefaultDateBase});
    // The preceding line end pins the number to the start of a record, so a match elsewhere in the
    // output does not count.
    EXPECT_NE(out.str().find("\r\n39813,"), std::string::npos);
}

TEST(SheetChoice, NumbersCountFromOneAndNamesAreNames) {
    const SheetChoice byNumber = SheetChoice::Parse("2");
    ASSERT_TRUE(byNumber.position);
    EXPECT_EQ(*byNumber.position, 2u);
    // The text is kept as the name even when it reads as a number, because the listener falls back
    // to it when there is no sheet at that position.
    EXPECT_EQ(byNumber.name, "2");
    const SheetChoice byName = SheetChoice::Parse("Sheet 2");
    EXPECT_FALSE(byName.position);
    EXPECT_EQ(byName.name, "Sheet 2");
}

// Feeds sheets through a CSV listener as the sink would.
std::string ChooseCsv(const SheetChoice& choice, const std::vector<std::string>& names, bool* found = nullptr) {
    std::ostringstream out;
    CsvSheetListener listener(out, choice, DateStyle::iso);
    // Follows the listener's answers: the loop ends once it wants no more sheets, and a sheet it
    // declines at its start is not handed over.
    for (uint32_t i = 0; i < names.size() && listener.WantsMoreSheets(); ++i) {
        Sheet sheet = MakeSheet({i, names[i], 1, 1, true}, 1, {{0, 0, Text("sheet " + std::to_string(i + 1))}});
        if (listener.OnSheetStart(sheet.summary)) listener.OnSheet(sheet);
    }
    // Must run before the output is read. A number that is also a sheet's name can be settled only
    // when no more sheets come: for "2" with the names "2" and "x", the first sheet matches by
    // name, yet the second one wins by position.
    const bool any = listener.Finish();
    if (found != nullptr) *found = any;
    return out.str();
}

TEST(CsvSheetListener, PicksTheSheetAsTheUserMeantIt) {
    struct Case {
        const char* choice;
        std::vector<std::string> names;
        const char* csv;
    };
    const Case cases[] = {
        {"1", {"a", "b"}, "sheet 1\r\n"},
        {"2", {"a", "b"}, "sheet 2\r\n"},
        {"b", {"a", "b"}, "sheet 2\r\n"},
        {"2", {"2", "x"}, "sheet 2\r\n"},        // the position wins while there is such a sheet
        {"2008", {"x", "2008"}, "sheet 2\r\n"},  // no 2008th sheet: the name
        {"B", {"a", "b"}, ""},                   // names compare exactly
        {"3", {"a", "b"}, ""},
    };
    for (const Case& c : cases) {
        bool found = false;
        EXPECT_EQ(ChooseCsv(SheetChoice::Parse(c.choice), c.names, &found), c.csv) << c.choice;
        // Finish() reports whether a sheet was found, which in these cases is the same as
        // expecting any output.
        EXPECT_EQ(found, *c.csv != 0) << c.choice;
    }
    EXPECT_EQ(ChooseCsv(SheetChoice::First(), {"a", "b"}), "sheet 1\r\n");
}

TEST(Json, StringsAreEscaped) {
    std::string out;
    // The length is given because the text contains a zero byte, at which a plain C string would
    // end; all 20 bytes must reach the function.
    AppendJsonString(out, std::string("q\" b\\ n\n t\t c\x01 z\0 \xC3\xA4", 20));
    EXPECT_EQ(out, "\"q\\\" b\\\\ n\\n t\\t c\\u0001 z\\u0000 \xC3\xA4\"");
    EXPECT_EQ(nlohmann::json::parse(out).get<std::string>(), std::string("q\" b\\ n\n t\t c\x01 z\0 \xC3\xA4", 20));
}

DocumentHeader SampleHeader() {
    DocumentHeader header;
    header.fileType = "StarOffice Calc";
    // Each entry holds a code, a value and a name. Code 38 comes twice to test repetition, 77 has
    // no name in the outputs, and 501 and 503 are user fields, numbered by what exceeds 500: 1 and
    // 3.
    header.properties = {
        {38, "Ann", ""},       {23, "12/31/08", ""}, {3, "Bob", ""},   {46, "01/02/09", ""},
        {6, "Title", ""},      {501, "Apollo", "Project"}, {503, "x", ""}, {28, "00:05:07", ""},
        {48, "3", ""},         {77, "odd", ""},      {38, "second author", ""},
    };
    header.versions = {{"v1", "first", "01/05/08"}, {"v2", "", ""}};
    return header;
}

TEST(JsonDocument, IsOneValidObjectWithEverything) {
    std::ostringstream out;
    // The byte 0xFF cannot occur in UTF-8, so it has to become the replacement character U+FFFD,
    // whose bytes are EF BF BD.
    JsonDocumentListener listener(out, "dir/a\xFF.sdc", DateStyle::iso);
    listener.OnHeader(SampleHeader());
    Sheet sheet = SampleSheet();
    listener.OnSheet(sheet);
    Sheet second =
        MakeSheet({1, "Second", 1, 1, true}, 1, {{0, 0, Number(std::numeric_limits<double>::infinity())}});
    listener.OnSheet(second);
    // Completes the object, so it has to come before the text is parsed.
    listener.Finish();

    const auto json = nlohmann::json::parse(out.str());
    EXPECT_EQ(json["path"], "dir/a\xEF\xBF\xBD.sdc") << "a path that is no UTF-8 is made so";
    EXPECT_EQ(json["fileType"], "StarOffice Calc");
    const auto& p = json["properties"];
    EXPECT_EQ(p["author"], "Ann") << "the first of a repeated property";
    EXPECT_EQ(p["created"], "2008-12-31");
    EXPECT_EQ(p["modifiedBy"], "Bob");
    // The stored dates put the month first with a two-digit year: 01/02/09 is the second of
    // January 2009.
    EXPECT_EQ(p["modified"], "2009-01-02");
    EXPECT_EQ(p["title"], "Title");
    EXPECT_EQ(p["editingTime"], "00:05:07");
    // Compared with a number, as the stored text "3" is written without quotes.
    EXPECT_EQ(p["revision"], 3);
    EXPECT_EQ(p["property77"], "odd");
    ASSERT_EQ(p["userFields"].size(), 2u);
    EXPECT_EQ(p["userFields"][0], (nlohmann::json{{"field", 1}, {"name", "Project"}, {"value", "Apollo"}}));
    EXPECT_EQ(p["userFields"][1], (nlohmann::json{{"field", 3}, {"name", ""}, {"value", "x"}}));
    // The second version has an empty comment and date, and such members are left out altogether.
    EXPECT_EQ(json["versions"], nlohmann::json::parse(R"([{"name":"v1","comment":"first","date":"2008-01-05"},{"name":"v2"}])"));

    ASSERT_EQ(json["sheets"].size(), 2u);
    const auto& s = json["sheets"][0];
    EXPECT_EQ(s["index"], 1) << "sheets count from 1";
    EXPECT_EQ(s["name"], "Data");
    EXPECT_EQ(s["usedRange"], "A1:C3");
    EXPECT_EQ(s["rows"], nlohmann::json::parse(R"([[1.5,"a,b",null],[null,null,null],
                                                  ["2008-12-31","say \"hi\"","two\nlines"]])"));
    EXPECT_EQ(json["sheets"][1]["rows"], nlohmann::json::parse(R"([["Infinity"]])"));
}

TEST(JsonDocument, WritesNothingForADocumentThatNeverStarted) {
    std::ostringstream out;
    JsonDocumentListener listener(out, "a.sdc", DateStyle::iso);
    // No header was delivered, so there is no object to close and the output stays empty.
    listener.Finish();
    EXPECT_EQ(out.str(), "");
}

TEST(JsonLines, OneObjectPerSheetWithItsPath) {
    std::ostringstream out;
    JsonLinesListener listener(out, "b.sdc", DateStyle::serial);
    listener.OnHeader(SampleHeader());
    Sheet sheet = SampleSheet();
    // No Finish() is called in this test: each sheet's line is complete as soon as it was handed
    // over.
    listener.OnSheet(sheet);
    listener.OnSheet(sheet);
    ASSERT_EQ(out.str().back(), '\n');
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The sample holds a text with a line feed. It must be escaped inside the JSON string, or a
    // sheet would spread over more than one line.
    ASSERT_EQ(lines.size(), 2u) << "one line each";
    for (const std::string& line : lines) {
        const auto json = nlohmann::json::parse(line);
        EXPECT_EQ(json["path"], "b.sdc");
        EXPECT_EQ(json["name"], "Data");
        EXPECT_EQ(json["rows"][2][0], 39813) << "serial dates stay numbers";
    }
}

TEST(TextSheet, RowsAreTabSeparatedLinesWithoutEmptyTails) {
    std::ostringstream out;
    std::vector<CellAt> cells = SampleCells();
    // Gives the middle row a value in its last column only, so its two leading tabs must stay to
    // keep the value in place.
    cells.push_back({1, 2, Text("only C")});
    Sheet sheet = MakeSheet(kSampleSummary, 3, cells);
    WriteTextSheet(out, sheet, {});
    // The first row ends at its last value without a tab for the empty third cell. The line feed
    // in the last text becomes a space, since here it would start a new row.
    EXPECT_EQ(out.str(), "Data\n1.5\ta,b\n\t\tonly C\n2008-12-31\tsay \"hi\"\ttwo lines\n");
}

TEST(TextListener, SeparatesSheetsByABlankLine) {
    std::ostringstream out;
    TextListener listener(out, DateStyle::iso);
    Sheet a = MakeSheet({0, "A", 1, 1, true}, 1, {{0, 0, Text("x")}});
    Sheet b = a;
    b.summary.name = "B\tname";
    listener.OnSheet(a);
    listener.OnSheet(b);
    // The blank line goes before each sheet but the first, so none follows the last. A tab in a
    // sheet name becomes a space, as in a cell.
    EXPECT_EQ(out.str(), "A\nx\n\nB name\nx\n");
}

TEST(Info, ShowsPropertiesVersionsAndSheets) {
    std::ostringstream out;
    // The second pair of each sheet is its used rows and columns, and the range comes from it, not
    // from the announced size: the third sheet announces 0 rows but shows 65536. Column 256 is IV,
    // as 9 * 26 + 22 = 256. Properties keep their stored order and, unlike in JSON, a repeated one
    // is listed again.
    WriteInfo(out, SampleHeader(),
              {{{0, "Data", 10, 3, true}, {10, 3}},
               {{1, "One", 1, 1, true}, {1, 1}},
               {{2, "Tall", 0, 256, true}, {65536, 256}},
               {{3, "Blank", 4, 4, true}, {}}});
    EXPECT_EQ(out.str(),
              "File type: StarOffice Calc\n"
              "Properties:\n"
              "  author: Ann\n"
              "  created: 2008-12-31\n"
              "  modifiedBy: Bob\n"
              "  modified: 2009-01-02\n"
              "  title: Title\n"
              "  userField1: Project = Apollo\n"
              "  userField3: x\n"
              "  editingTime: 00:05:07\n"
              "  revision: 3\n"
              "  property77: odd\n"
              "  author: second author\n"
              "Versions:\n"
              "  1: 2008-01-05 \"v1\" (first)\n"
              "  2: \"v2\"\n"
              "Sheets with cells: 4 (sheets without cells are not reported)\n"
              "  1: Data, used range A1:C10 (10 rows, 3 columns)\n"
              "  2: One, used range A1:A1 (1 row, 1 column)\n"
              "  3: Tall, used range A1:IV65536 (65536 rows, 256 columns)\n"
              "  4: Blank, no values\n");
}

TEST(Info, SaysWhenThereIsNothing) {
    std::ostringstream out;
    DocumentHeader header;
    header.fileType = "StarOffice Calc";
    WriteInfo(out, header, {});
    // Empty lists still get their line, and the remark on unreported sheets stays.
    EXPECT_EQ(out.str(),
              "File type: StarOffice Calc\nProperties: none\nVersions: none\nSheets with cells: 0 (sheets without "
              "cells are not reported)\n");
}

}  // namespace
}  // namespace sdchost
