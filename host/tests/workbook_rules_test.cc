// The rules workbooks follow that no reader can show wrong by itself: sheet
// names derived the same way every time and unique, day numbers of the 1900
// date system, property dates and texts fit for XML.
#if SDC_HAVE_WORKBOOKS

#include "render/workbook_properties.h"
#include "render/workbook_sheet_names.h"
#include "render/workbook_columns.h"
#include "render/xlsx_texts.h"
#include "render/xlsx_workbook.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace sdchost {
namespace {

TEST(WorkbookSheetNames, XlsxNamesAreValidUniqueAndTheSameEveryTime) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Budget", "Budget"},
        {std::string(40, 'x'), std::string(31, 'x')},
        {std::string(40, 'x'), std::string(27, 'x') + " (2)"},  // cut further to take its number
        {"a[b]c:d*e?f/g\\h", "a_b_c_d_e_f_g_h"},
        {"budget", "budget (2)"},  // equal but for case
        {"", "Sheet6"},
        {"   ", "Sheet7"},
        {"History", "History (2)"},  // reserved by the format
        {"'quoted'", "_quoted_"},
        {std::string(30, 'y') + "'z", std::string(30, 'y') + "_"},  // the cut ends in an apostrophe
        {"tab\there", "tab_here"},
        {"\xC3\x84pfel", "\xC3\x84pfel"},
        {"\xC3\xA4PFEL", "\xC3\xA4PFEL (2)"},  // case beyond ASCII
        // 20 characters outside the basic plane are 40 UTF-16 units: 15 fit.
        {std::string(20 * 4, '\0'), ""},
    };
    WorkbookSheetNames names(SheetNameRules::xlsx);
    uint32_t position = 0;
    for (auto [original, expected] : cases) {
        if (original.size() == 80 && original[0] == '\0') {
            original.clear();
            for (int i = 0; i < 20; ++i) original += "\xF0\x9F\x98\x80";
            for (int i = 0; i < 15; ++i) expected += "\xF0\x9F\x98\x80";
        }
        EXPECT_EQ(names.Assign(original, position++), expected) << original;
    }
    // The same document again: the same names.
    WorkbookSheetNames again(SheetNameRules::xlsx);
    EXPECT_EQ(again.Assign("Budget", 0), "Budget");
    EXPECT_EQ(again.Assign(std::string(40, 'x'), 1), std::string(31, 'x'));
}

TEST(WorkbookSheetNames, OdsKeepsWhatXmlCanHold) {
    WorkbookSheetNames names(SheetNameRules::ods);
    EXPECT_EQ(names.Assign(std::string(40, 'x'), 0), std::string(40, 'x'));
    EXPECT_EQ(names.Assign("a[b]:*?/\\", 1), "a[b]:*?/\\");
    EXPECT_EQ(names.Assign("History", 2), "History");
    EXPECT_EQ(names.Assign("HISTORY", 3), "HISTORY (2)");
    EXPECT_EQ(names.Assign("", 4), "Sheet5");
    EXPECT_EQ(names.Assign("bell\x07", 5), "bell_");
}

TEST(XmlSafeText, ControlCharactersAndBrokenUtf8AreReplaced) {
    EXPECT_EQ(XmlSafeText("a\x01"
                          "b\tc\nd",
                          "?"),
              "a?b\tc\nd");
    EXPECT_EQ(XmlSafeText("caf\xE9!", "?"), "caf\xEF\xBF\xBD!");
    EXPECT_EQ(XmlSafeText("\xEF\xBF\xBE", "?"), "?");  // U+FFFE is no XML character
    EXPECT_EQ(XmlSafeText(std::string("a\0b\x7f", 4), "?"), "a?b?");  // NUL; DEL, which libgsf drops
}

TEST(XlsxText, ControlCharactersAndEscapeFormsAreWrittenInTheEscapeForm) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string("Total\0 owed", 11), "Total_x0000_ owed"},
        {"Budget\x0b" "2009", "Budget_x000B_2009"},
        {"a\rb\tc\nd", "a_x000D_b\tc\nd"},  // a raw carriage return would read back as a line feed
        {"_x0041_", "_x005F_x0041_"},         // or a reader would show "A"
        {"_x00 _xABCG_ _X0041_ snake_case", "_x00 _xABCG_ _X0041_ snake_case"},
        {"\xEF\xBF\xBF caf\xE9", "_xFFFF_ caf\xEF\xBF\xBD"},
        {"del\x7f", "del\x7f"},  // an XML character
    };
    for (const auto& [text, escaped] : cases) EXPECT_EQ(XlsxText(text), escaped) << text;
    // Cut to what the library takes, never inside a form (seven characters).
    EXPECT_EQ(CutXlsxText("ab_x0001_cd", 8), "ab");
    EXPECT_EQ(CutXlsxText("ab_x0001_cd", 9), "ab_x0001_");
    EXPECT_EQ(CutXlsxText("\xC3\xA4\xC3\xA4\xC3\xA4", 2), "\xC3\xA4\xC3\xA4");
}

TEST(WorkbookColumns, TextLinesAtAColumnsWidth) {
    EXPECT_EQ(TextLines("Shopping list:\nbread\nmilk", 20), 3u);
    EXPECT_EQ(TextLines(std::string(25, 'x'), 10), 3u);  // wrapped at the column's width
    EXPECT_EQ(TextLines("a\n\nb", 10), 3u);             // an empty line is a line
    EXPECT_EQ(TextLines(std::string(1000, '\n'), 10), kMostRowLines);
}

TEST(XlsxDateValue, DaysOfThe1900DateSystem) {
    struct Case {
        double days;
        DisplayFormat format;
        std::optional<double> value;
    };
    const Case cases[] = {
        {39813, DisplayFormat::date, 39813},  // 2008-12-31
        {39813.5, DisplayFormat::dateTime, 39813.5},
        {61, DisplayFormat::date, 61},           // 1900-03-01: counted alike from here
        {60, DisplayFormat::date, 59},           // 1900-02-28: the format counts 1900-02-29
        {2, DisplayFormat::date, 1},             // 1900-01-01 is its day 1
        {1, DisplayFormat::date, std::nullopt},  // 1899-12-31: no such day
        {-1, DisplayFormat::dateTime, std::nullopt},
        {0.25, DisplayFormat::time, 0.25},  // a time of day needs no day
        {1.5, DisplayFormat::time, 1.5},
        {-0.25, DisplayFormat::time, std::nullopt},
        {2958465, DisplayFormat::date, 2958465},  // 9999-12-31
        {2958466, DisplayFormat::date, std::nullopt},
        {std::nan(""), DisplayFormat::date, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XlsxDateValue(c.days, c.format, kDefaultDateBase), c.value) << c.days;
    }
    // Counted from another day, the value moves by the difference.
    EXPECT_EQ(XlsxDateValue(100, DisplayFormat::date, kDefaultDateBase + 1), 101);
}

TEST(WorkbookProperties, PlacesAndExtraPropertiesByName) {
    DocumentHeader header;
    header.properties = {{6, "Title", ""},     {38, "Ann", ""},       {23, "12/31/08", ""},
                         {46, "01/15/69", ""}, {48, "12", ""},        {501, "Demo", "Project"},
                         {502, "x", ""},       {503, "y", "Project"}, {6, "Second title", ""}};
    header.versions = {{"Draft", "", "01/10/09"}};
    const WorkbookProperties properties = WorkbookPropertiesOf(header);
    EXPECT_EQ(properties.title, "Title");  // a property sent twice keeps its first value
    EXPECT_EQ(properties.author, "Ann");
    ASSERT_TRUE(properties.created && properties.modified);
    EXPECT_EQ(properties.created->Iso(), "2008-12-31");
    EXPECT_EQ(properties.modified->Iso(), "1969-01-15");
    EXPECT_EQ(properties.revision, 12);
    std::vector<std::string> names;
    for (const ExtraProperty& extra : properties.extra) names.push_back(extra.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Project", "userField2", "userField3", "version1Name", "version1Date"}));
    // A user field named as a property of this program's own (a renamed
    // sheet's original name, a version's part) takes its field's number.
    header.properties = {{501, "forged", "sheet1OriginalName"}, {502, "kept", "sheet0OriginalName"},
                         {503, "forged", "version1Name"}};
    names.clear();
    for (const ExtraProperty& extra : WorkbookPropertiesOf(header).extra) names.push_back(extra.name);
    EXPECT_EQ(names, (std::vector<std::string>{"userField1", "sheet0OriginalName", "userField3", "version1Name",
                                               "version1Date"}));
    EXPECT_EQ(properties.extra.back().kind, ExtraProperty::Kind::date);
    EXPECT_EQ(properties.extra.back().date.Iso(), "2009-01-10");
}

}  // namespace
}  // namespace sdchost

#endif
