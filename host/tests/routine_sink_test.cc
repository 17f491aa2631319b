// The routine sink on hand-made call sequences: where cells land, what texts
// and properties come out, and how the breaks are answered.
#include "conversation/routine_sink.h"

#include "routine_calls.h"
#include "render/value_text.h"

#include <gtest/gtest.h>

namespace sdchost {
namespace {

using testing::RoutineCalls;

// Keeps what the sink delivers, so a test can send its whole call sequence first and look at the
// outcome afterwards. The answer of OnSheetStart is the one thing that flows back into the sink.
struct Collected final : DocumentListener {
    void OnHeader(const DocumentHeader& h) override {
        header = h;
        ++headers;
    }
    bool OnSheetStart(const SheetSummary& summary) override {
        // The summary is recorded before the answer is given, so a refused sheet still counts in
        // starts although it does not reach sheets.
        starts.push_back(summary);
        return summary.name != refuse;
    }
    // The sheet is moved out of the sink's hands, so its cells stay readable here after the sink
    // goes on to the next section.
    void OnSheet(Sheet& sheet) override { sheets.push_back(std::move(sheet)); }

    DocumentHeader header;
    int headers = 0;
    std::vector<SheetSummary> starts;
    std::vector<Sheet> sheets;
    // A name that no test sends, so every sheet is accepted by default. An empty default would
    // refuse the sheet that comes without a name.
    std::string refuse = "\x01";
};

// googletest builds a new fixture for each test, so headers, starts and sheets begin empty and the
// signals of one test cannot reach another.
class RoutineSinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        decoder_ = TextDecoder::Create("WINDOWS-1252", error);
        // A failed assertion here ends SetUp and skips the test body, so the null decoder is not
        // dereferenced below.
        ASSERT_TRUE(decoder_) << error;
        sink_ = std::make_unique<RoutineSink>(collected_, *decoder_);
        calls_ = std::make_unique<RoutineCalls>(*sink_);
    }

    // The text of the cell at (row, column), "" when empty, "#" + number for numbers.
    static std::string At(const Sheet& sheet, uint32_t row, uint32_t column) {
        // A row beyond the sheet gets its own answer, so that a sheet that is too short is not
        // mistaken for one with an empty cell.
        if (row >= sheet.rowCount()) return "<no row>";
        for (const PlacedCell& placed : sheet.cells.Row(row)) {
            if (placed.column != column) continue;
            // The mark keeps the number 1 ("#1") apart from the text "1".
            if (placed.cell.kind == CellKind::number) return "#" + NumberText(placed.cell.number);
            return std::string(placed.cell.text);
        }
        // A row lists only the cells placed in it, so a column that was not found is an empty
        // cell. A text cell holding "" reads the same here.
        return "";
    }

    // Members are destroyed in reverse order: the calls go before the sink they drive, and the
    // sink before the decoder and the listener it was given. Keep this order when adding members.
    Collected collected_;
    std::unique_ptr<TextDecoder> decoder_;
    std::unique_ptr<RoutineSink> sink_;
    std::unique_ptr<RoutineCalls> calls_;
};

TEST_F(RoutineSinkTest, CellsLandColumnByColumnWithBlankRuns) {
    RoutineCalls& f = *calls_;
    // Four rows by three columns. Cells carry no address, so each call moves the position on: 1 +
    // 1 + 1 + 1 fills column A, four blanks pass column B, and two more put "c3" in row 2, column
    // 2, counted from 0.
    f.SectionStart("Data", 4, 3);
    f.NumberCell(1);     // A1
    f.Blanks(1);         // A2
    f.TextCell("a3");    // A3
    f.Blanks(1);         // finishes column A
    f.Blanks(4);         // column B is empty
    f.Blanks(2);         // C1, C2
    f.TextCell("c3");    // C3
    // C4 has not been sent at this point; the break closes the sheet with its last column
    // unfinished.
    EXPECT_NE(f.Break(SDC_BREAK_SHEET_END), 0) << "the chunk must end with the sheet";
    ASSERT_EQ(collected_.sheets.size(), 1u);
    const Sheet& sheet = collected_.sheets[0];
    EXPECT_EQ(sheet.summary.name, "Data");
    EXPECT_EQ(sheet.rowCount(), 4u);
    EXPECT_EQ(sheet.usedExtent(), (UsedExtent{3, 3})) << "the extent ends with the last value, not the section";
    EXPECT_EQ(At(sheet, 0, 0), "#1");
    EXPECT_EQ(At(sheet, 1, 0), "");
    EXPECT_EQ(At(sheet, 2, 0), "a3");
    EXPECT_EQ(At(sheet, 2, 1), "");
    EXPECT_EQ(At(sheet, 2, 2), "c3");
    EXPECT_EQ(At(sheet, 3, 2), "");
    EXPECT_TRUE(sink_->signals.sheetEnded);
}

TEST_F(RoutineSinkTest, AFullColumnWrapsToTheNextWithoutAGap) {
    RoutineCalls& f = *calls_;
    f.SectionStart("S", 2, 1);
    f.NumberCell(1);
    // This fills the second and last row, so the position is already B1. The empty blank run that
    // follows must not move it on by another column.
    f.NumberCell(2);
    f.Blanks(0);  // what the filter sends when a column ended exactly at the range's end
    f.NumberCell(3);
    f.Break(SDC_BREAK_DOCUMENT_END);
    ASSERT_EQ(collected_.sheets.size(), 1u);
    const Sheet& sheet = collected_.sheets[0];
    EXPECT_EQ(At(sheet, 0, 0), "#1");
    EXPECT_EQ(At(sheet, 1, 0), "#2");
    EXPECT_EQ(At(sheet, 0, 1), "#3");
    EXPECT_EQ(sheet.usedExtent(), (UsedExtent{2, 2})) << "a cell right of the announced range widens the sheet";
    EXPECT_TRUE(sink_->signals.documentEnded);
}

TEST_F(RoutineSinkTest, ARowCountOfZeroMeansAllRows) {
    RoutineCalls& f = *calls_;
    // The zero stands for 65536 rows. The 65535 blanks fill rows 0 to 65534, the next number takes
    // row 65535, and the one after it wraps to row 0 of column B.
    f.SectionStart("Tall", 0, 2);
    f.Blanks(65535);
    f.NumberCell(9);  // A65536
    f.NumberCell(8);  // B1
    f.Break(SDC_BREAK_SHEET_END);
    ASSERT_EQ(collected_.sheets.size(), 1u);
    const Sheet& sheet = collected_.sheets[0];
    EXPECT_EQ(sheet.rowCount(), 65536u);
    EXPECT_EQ(At(sheet, 65535, 0), "#9");
    EXPECT_EQ(At(sheet, 0, 1), "#8");
}

TEST_F(RoutineSinkTest, BlanksToTheLastRowAndColumnAddNothingToTheExtent) {
    RoutineCalls& f = *calls_;
    f.SectionStart("Phantom", 0, 256);  // the section announces A1:IV65536
    f.TextCell("only");
    f.Blanks(65535);
    // The text and 65535 blanks make up column A, and each of these 255 runs is one full column.
    // The position passes through the whole sheet, yet only A1 holds a value.
    for (int column = 1; column < 256; ++column) f.Blanks(65536);
    f.Break(SDC_BREAK_SHEET_END);
    ASSERT_EQ(collected_.sheets.size(), 1u);
    EXPECT_EQ(collected_.sheets[0].usedExtent(), (UsedExtent{1, 1}));
}

TEST_F(RoutineSinkTest, ASheetWithoutValuesHasNoExtent) {
    RoutineCalls& f = *calls_;
    f.SectionStart("Empty", 10, 4);
    // 10 rows times 4 columns: the blanks cover the announced range exactly. The sheet is still
    // delivered, with an empty extent.
    f.Blanks(40);
    f.Break(SDC_BREAK_SHEET_END);
    ASSERT_EQ(collected_.sheets.size(), 1u);
    EXPECT_TRUE(collected_.sheets[0].usedExtent().empty());
}

TEST_F(RoutineSinkTest, MoreRowsThanASheetHasAreCutToASheet) {
    // No document announces more than 65536 rows; a larger count must not
    // make the sink allocate rows for it.
    RoutineCalls& f = *calls_;
    f.SectionStart("Huge", 0xFFFFFFFFu, 1);
    // One full column after the cut to 65536 rows. If the announced count were kept, the next
    // number would land below it in column A instead of in B1.
    f.Blanks(65536);
    f.NumberCell(7);  // B1: the column is as tall as a sheet
    f.Break(SDC_BREAK_SHEET_END);
    ASSERT_EQ(collected_.sheets.size(), 1u);
    const Sheet& sheet = collected_.sheets[0];
    EXPECT_EQ(sheet.rowCount(), 65536u);
    EXPECT_EQ(At(sheet, 0, 1), "#7");
}

TEST_F(RoutineSinkTest, TextsKeepLineBreaksAndTabsAndAreDecoded) {
    RoutineCalls& f = *calls_;
    // The sheet name passes through the decoder as the cell texts do: the single byte E4 comes out
    // as the two bytes C3 A4.
    f.SectionStart("S\xE4tze", 3, 1);
    f.TextCell("one\ntwo");
    f.TextCell("a\tb");
    f.TextCell("\xE4\x80");  // a-umlaut and the euro sign in Windows-1252
    f.Break(SDC_BREAK_SHEET_END);
    ASSERT_EQ(collected_.sheets.size(), 1u);
    const Sheet& sheet = collected_.sheets[0];
    EXPECT_EQ(sheet.summary.name, "S\xC3\xA4tze");
    EXPECT_EQ(At(sheet, 0, 0), "one\ntwo");
    EXPECT_EQ(At(sheet, 1, 0), "a\tb");
    EXPECT_EQ(At(sheet, 2, 0), "\xC3\xA4\xE2\x82\xAC");
}

TEST_F(RoutineSinkTest, NumbersCarryTheirDisplayFormat) {
    RoutineCalls& f = *calls_;
    f.SectionStart("S", 5, 1);
    f.NumberCell(39813, 1);
    f.NumberCell(0.5, 2);
    f.NumberCell(39813.25, 3);
    f.NumberCell(7, 0);
    f.NumberCell(8, 9);  // a format number the filter never defines
    f.Break(SDC_BREAK_SHEET_END);
    // at() throws when no sheet was delivered, where an index would read past the end of the
    // vector.
    const Sheet& sheet = collected_.sheets.at(0);
    const DisplayFormat expected[] = {DisplayFormat::date, DisplayFormat::time, DisplayFormat::dateTime,
                                      DisplayFormat::plain, DisplayFormat::plain};
    // Formats 1, 2 and 3 come out as date, time and date-time; 0 and the undefined 9 both come out
    // as plain.
    for (uint32_t row = 0; row < 5; ++row) {
        // The size is checked first because the next line dereferences begin(), which needs a cell
        // in the row.
        ASSERT_EQ(sheet.cells.Row(row).size(), 1u);
        EXPECT_EQ((*sheet.cells.Row(row).begin()).cell.format, expected[row]) << "row " << row;
    }
}

TEST_F(RoutineSinkTest, TheFirstSectionBringsTheDocumentInformation) {
    RoutineCalls& f = *calls_;
    // The section is spelled out call by call instead of through SectionStart, so that the
    // property runs fall between the sheet name and the section info.
    f.SectionAttr(1, 0, 0);
    f.SectionName("First");
    f.SectionAttr(1, 1, 0);
    f.PropertyRun(38, "Ann \xC5ngstr\xF6m");
    f.PropertyRun(23, "12/31/08");
    f.PropertyRun(1, "line one\nline two");
    f.UserField(501, "Project", "Apollo");
    f.UserField(502, "", "value only");
    f.PropertyRun(48, "3");
    // Runs 56, 57 and 58 build version entries and do not appear among the properties. The date
    // completes an entry: v1 with its comment and first date, then v2 with a date and no comment,
    // then a third entry from a date alone.
    f.PropertyRun(57, "v1");
    f.PropertyRun(58, "first draft");
    f.PropertyRun(56, "01/05/08");
    f.PropertyRun(57, "v2");
    f.PropertyRun(56, "02/06/08");
    f.PropertyRun(56, "03/07/08");  // an entry with a date only
    f.DateFormats();
    const SectionInfo info{12, 1, 1};
    // The routine table holds its entries under a common type, so the entry must be cast to the
    // signature that belongs to this slot before it is called.
    reinterpret_cast<OutSectionInfoRoutine>(f.routines[SDC_OUT_SECTION_INFO])(&info, f.user1, f.user2);
    EXPECT_TRUE(sink_->signals.sectionStarted);
    ASSERT_EQ(collected_.headers, 1);

    const DocumentHeader& header = collected_.header;
    // The Julian day number of 1899-12-30, the day that serial number 0 stands for: 2440588
    // (1970-01-01) less 25569 days.
    EXPECT_EQ(header.dateBase, 2415019u);
    // Three property runs, two user fields and run 48 make six, in the order they were sent.
    ASSERT_EQ(header.properties.size(), 6u);
    EXPECT_EQ(header.properties[0].number, 38u);
    EXPECT_EQ(header.properties[0].value, "Ann \xC3\x85ngstr\xC3\xB6m");
    EXPECT_EQ(header.properties[1].value, "12/31/08");
    EXPECT_EQ(header.properties[2].value, "line one\nline two");
    EXPECT_EQ(header.properties[3].fieldName, "Project");
    EXPECT_EQ(header.properties[3].value, "Apollo");
    EXPECT_EQ(header.properties[4].fieldName, "");
    EXPECT_EQ(header.properties[4].value, "value only");
    EXPECT_EQ(header.properties[5].value, "3");
    ASSERT_EQ(header.versions.size(), 3u);
    EXPECT_EQ(header.versions[0].name, "v1");
    EXPECT_EQ(header.versions[0].comment, "first draft");
    EXPECT_EQ(header.versions[0].date, "01/05/08");
    EXPECT_EQ(header.versions[1].name, "v2");
    EXPECT_EQ(header.versions[1].comment, "");
    EXPECT_EQ(header.versions[1].date, "02/06/08");
    EXPECT_EQ(header.versions[2].date, "03/07/08");
    ASSERT_EQ(collected_.starts.size(), 1u);
    EXPECT_EQ(collected_.starts[0].name, "First");
}

TEST_F(RoutineSinkTest, TheHeaderComesOnceAndLaterRunsDoNotChangeIt) {
    RoutineCalls& f = *calls_;
    f.SectionStart("One", 1, 1);
    f.Break(SDC_BREAK_SHEET_END);
    f.SectionStart("Two", 1, 1);
    // The header went out with the first section, so this run has nowhere to go: it must neither
    // alter the header nor cause a second one.
    f.PropertyRun(6, "late title");
    f.Break(SDC_BREAK_DOCUMENT_END);
    EXPECT_EQ(collected_.headers, 1);
    EXPECT_TRUE(collected_.header.properties.empty());
    ASSERT_EQ(collected_.sheets.size(), 2u);
    EXPECT_EQ(collected_.sheets[1].summary.index, 1u);
}

TEST_F(RoutineSinkTest, FormatDefinitionsAndStrayCharactersGoNowhere) {
    RoutineCalls& f = *calls_;
    // No section has started yet, so these characters belong to no cell. The ones sent after the
    // cell has ended must not be added to its text either.
    f.Chars("stray");
    f.DateFormats();
    f.SectionStart("S", 1, 1);
    f.TextCell("kept");
    f.Chars("after the cell");
    f.Break(SDC_BREAK_SHEET_END);
    EXPECT_EQ(At(collected_.sheets.at(0), 0, 0), "kept");
}

TEST_F(RoutineSinkTest, CellEndsAreAnsweredAsTheStopPolicySays) {
    sink_->stopEvery = 3;
    RoutineCalls& f = *calls_;
    f.SectionStart("S", 7, 1);
    std::vector<int32_t> answers;
    for (int i = 0; i < 7; ++i) answers.push_back(f.NumberCell(i));
    // With stopEvery at 3, the third and the sixth cell end are answered with 1, and the seventh
    // begins a new count.
    EXPECT_EQ(answers, (std::vector<int32_t>{0, 0, 1, 0, 0, 1, 0}));
    EXPECT_EQ(f.Break(SDC_BREAK_LINE), 0);
    EXPECT_EQ(f.Break(SDC_BREAK_DOCUMENT_END), 0);
}

TEST_F(RoutineSinkTest, ASheetTheListenerRefusesKeepsNoCells) {
    // Must be set before the section starts, because the listener is asked at that moment.
    collected_.refuse = "Skip";
    RoutineCalls& f = *calls_;
    f.SectionStart("Skip", 2, 1);
    EXPECT_FALSE(sink_->WantsCurrentSection());
    // Cells of a refused sheet may still arrive. They must be passed over without being delivered
    // or leaking into the next sheet.
    f.NumberCell(1);
    f.Break(SDC_BREAK_SHEET_END);
    f.SectionStart("Keep", 1, 1);
    EXPECT_TRUE(sink_->WantsCurrentSection());
    f.NumberCell(2);
    sink_->OnConversationEnd();  // the reading stopped before any break: the sheet is still delivered
    ASSERT_EQ(collected_.sheets.size(), 1u);
    EXPECT_EQ(collected_.sheets[0].summary.name, "Keep");
    EXPECT_EQ(At(collected_.sheets[0], 0, 0), "#2");
    EXPECT_EQ(collected_.starts.size(), 2u);
}

TEST_F(RoutineSinkTest, ASheetWithoutANameCallIsStillASheet) {
    RoutineCalls& f = *calls_;
    // nameSent tells a sheet whose name call did not come from one that was given an empty name;
    // the name is "" in both cases.
    f.SectionStart("", 1, 1, /*withName=*/false);
    f.NumberCell(1);
    f.Break(SDC_BREAK_SHEET_END);
    ASSERT_EQ(collected_.sheets.size(), 1u);
    EXPECT_FALSE(collected_.sheets[0].summary.nameSent);
    EXPECT_EQ(collected_.sheets[0].summary.name, "");
}

TEST_F(RoutineSinkTest, EveryCallIsCountedForTheProgressGuard) {
    RoutineCalls& f = *calls_;
    const uint64_t before = sink_->signals.calls;
    f.Blanks(3);
    f.Char('x');
    // Calls are counted, not cells: a run of three blanks adds one and the character adds one.
    // Both count although no section has started.
    EXPECT_EQ(sink_->signals.calls, before + 2);
}

}  // namespace
}  // namespace sdchost
