// Stepping through the sheets: each section's start as the host receives it,
// the document information on the first one, and the document's end.
#include "conversation.h"

#include "io/stream_reader.h"
#include "services/host_services.h"

#include <gtest/gtest.h>

namespace sdctest {
namespace {

using sdchost::Append;

// These tests build documents in memory, open each and step through it, then compare what the host
// was sent with the lines expected. Sheets() makes S0, S1 and so on from its flags; a true puts
// one number into row 0 of column 0, while a false still makes the sheet and uses up its name.
// Open comes first, then Section moves on to the next sheet with cells or tells the host of the
// document's end. The host's lines pile up across calls, so a test either clears them between
// steps or adds up the whole expected sequence.
Document Sheets(std::initializer_list<bool> withCells) {
    Document d;
    int n = 0;
    for (bool cells : withCells) {
        Sheet& sheet = d.sheet("S" + std::to_string(n++));
        if (cells) sheet.column(0).number(0, 1.0);
    }
    return d;
}

TEST(Sections, OneSheetThenTheDocumentsEndAgainAndAgain) {
    Conversation c(Sheets({true}));
    ASSERT_EQ(c.session.Open(c.storage), 0);
    EXPECT_EQ(c.session.Section(), 0);
    EXPECT_EQ(c.host.lines, SectionStartLines("S0", 1, 1, false, EmptyDocumentInformationLines()));
    c.host.lines.clear();
    // The end is told by the OutBreak line alone: Section still returns 0, so a caller can't find
    // the end from the status.
    EXPECT_EQ(c.session.Section(), 0);
    EXPECT_EQ(c.session.Section(), 0);
    EXPECT_EQ(c.host.lines, (Lines{"OutBreak(2,0)", "OutBreak(2,0)"}));
}

TEST(Sections, OnlyEntriesWithCellsAreSections) {
    Conversation c(Sheets({false, true, false, true}));
    ASSERT_EQ(c.session.Open(c.storage), 0);
    // The sheets without cells are counted too, so passing over them is left to Section.
    ASSERT_EQ(c.session.proc()->state.sheetCount, 4);
    Lines expected = SectionStartLines("S1", 1, 1, false, EmptyDocumentInformationLines());
    // The first section's information is not repeated for S3, which passes an empty list in its
    // place.
    Append(expected, SectionStartLines("S3", 1, 1, false, {}, 2));
    expected.push_back("OutBreak(2,0)");
    // Three calls for four sheets: S1, S3, then the end.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c.session.Section(), 0);
    EXPECT_EQ(c.host.lines, expected);
}

TEST(Sections, UsedRangeNameAndFlagFromTheSheetHeader) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*shape)(Sheet&);
        std::string name;
        uint32_t columns, rows;
        bool flagClear;
    };
    // The width is the highest column with a cell list plus one, and the height is the highest row
    // of a cell that isn't empty plus one. A number in row 20 above an empty cell in row 50 thus
    // gives 21 rows, and a lone empty cell in row 7 still gives 1. The height is kept in 16 bits,
    // so row 65535 gives 65536, which wraps to 0.
    const Case cases[] = {
        {"rows 0 to 9 in columns 0 and 2",
         [](Sheet& s) {
             for (uint16_t r = 0; r < 10; ++r) s.column(0).number(r, r);
             // Column 1 has no cells but lies inside the range, so the width is 3.
             s.column(2).text(9, "x");
         },
         "S", 3, 10, false},
        {"only empty cells", [](Sheet& s) { s.column(3).empty(7); }, "S", 4, 1, false},
        {"an empty cell below the last other cell", [](Sheet& s) { s.column(0).number(20, 1).empty(50); }, "S", 1, 21,
         false},
        {"a cell list of no cells in column 5",
         [](Sheet& s) {
             s.column(0).number(2, 1);
             // Asking for the column is what creates its list; without a cell it still widens the
             // range to 6.
             s.column(5);
         },
         "S", 6, 3, false},
        {"a cell in row 65535 wraps the row count", [](Sheet& s) { s.column(0).number(65535, 1); }, "S", 1, 0, false},
        {"28 columns", [](Sheet& s) { s.column(27).number(0, 1); }, "S", 28, 1, false},
        {"flag byte 0",
         [](Sheet& s) {
             s.column(0).number(0, 1);
             s.settings->flag = 0;
         },
         "S", 1, 1, true},
        {"empty name",
         [](Sheet& s) {
             s.column(0).number(0, 1);
             s.settings->name = "";
         },
         "", 1, 1, false},
        {"name with a zero byte",
         [](Sheet& s) {
             s.column(0).number(0, 1);
             // The explicit length keeps the bytes after the zero in the stored name; built from
             // the literal alone, the string would end at "ab" and the case would test nothing.
             s.settings->name = std::string("ab\0cd", 5);
         },
         "ab", 1, 1, false},
        {"name bytes above 127",
         [](Sheet& s) {
             s.column(0).number(0, 1);
             s.settings->name = "\xE4x";
         },
         "\\xE4x", 1, 1, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Document d;
        // The sheet is named "S" before it is shaped, so cases that leave the name alone expect
        // "S".
        k.shape(d.sheet("S"));
        Conversation c(d);
        ASSERT_EQ(c.session.Open(c.storage), 0);
        ASSERT_EQ(c.session.Section(), 0);
        EXPECT_EQ(c.host.lines,
                  SectionStartLines(k.name, k.columns, k.rows, k.flagClear, EmptyDocumentInformationLines()));
        // The cell reader starts where the section left the reader: at the entry.
        EXPECT_EQ(sdc::ReaderTell(c.session.proc()->state.docReader), 0u);
    }
}

TEST(Sections, TheHighestRowOfManyNumbersWhereverTheBufferEnds) {
    // Runs of number cells are passed over many at a time within a buffer
    // and one by one across its end: the highest row, put at each place a
    // 12-byte cell meets the end of a 1 or 2 KiB buffer and between, is found.
    constexpr uint16_t kCells = 600;
    // Above the other rows, which end at 599, so the expected height is 5001 wherever this cell
    // stands.
    constexpr uint16_t kHighest = 5000;
    for (const uint32_t kilobytes : {1u, 2u}) {
        // The 600 cells take 7200 bytes and so cross several buffer ends at either size; steps of
        // 7 cells move the highest row 84 bytes at a time.
        for (uint16_t at = 0; at < kCells; at += 7) {
            SCOPED_TRACE(testing::Message() << kilobytes << " KiB, the highest row in cell " << at);
            SdcHostSetBufferKilobytes(kilobytes);
            Document d;
            Sheet& sheet = d.sheet("S");
            // The row stands out of order, with lower rows after it in most rounds, so taking the
            // last cell's row would give the wrong height.
            for (uint16_t cell = 0; cell < kCells; ++cell) sheet.column(0).number(cell == at ? kHighest : cell, cell);
            // The second column's highest row is 3, which must not replace the maximum found in
            // the first.
            sheet.column(1).number(3, 1.0);
            Conversation c(d);
            ASSERT_EQ(c.session.Open(c.storage), 0);
            ASSERT_EQ(c.session.Section(), 0);
            EXPECT_EQ(c.host.lines, SectionStartLines("S", 2, kHighest + 1, false, EmptyDocumentInformationLines()));
            // The option is global and would otherwise carry over into later tests.
            SdcHostClearGlobalOptions();
        }
    }
}

TEST(Sections, SettingsDamagedByTheEndOfTheData) {
    // The name runs past the end: its missing bytes are 0xFF and the flag
    // reads as the end of the data, so no flag attribute follows.
    Document d;
    Sheet& s = d.sheet("S");
    s.column(0).number(0, 1);
    s.settings->name = TextField("ab", 6);
    // A 0 that was really read would bring the attribute line, so its absence shows that the byte
    // lay past the cut.
    s.settings->flag = 0;
    // An undamaged build gives the record's offset first. The cut then falls right after "ab",
    // leaving four of the six declared name bytes missing, hence four \xFF in the expected name.
    const size_t cut = Build(d).calc.sheets[0].settingsRecord.value() + 6 + 2 + 2;
    d.calc->damage.truncateAt = cut;
    Conversation c(d);
    ASSERT_EQ(c.session.Open(c.storage), 0);
    ASSERT_EQ(c.session.Section(), 0);
    EXPECT_EQ(c.host.lines[1], "OutSectionName(\"ab\\xFF\\xFF\\xFF\\xFF\")");
    EXPECT_EQ(c.host.lines[2], EmptyDocumentInformationLines()[0]);
    EXPECT_LT(c.storage.Counts("StarCalcDocument").reads, 20u) << "no host read per missing byte";
}

TEST(Sections, HeadingsBeyondZ) {
    // One line comes before the headings and each column then takes three, so column n's text is
    // at 1 + 3 * n. Counting from 0, column 26 is AA, 51 is AZ and 52 is BA.
    const Lines lines = ColumnHeadingLines(53);
    EXPECT_EQ(lines[1 + 3 * 26], "OutDefineText(\"AA\",0x30100,2)");
    EXPECT_EQ(lines[1 + 3 * 51], "OutDefineText(\"AZ\",0x30100,2)");
    EXPECT_EQ(lines[1 + 3 * 52], "OutDefineText(\"BA\",0x30100,2)");
    Document d;
    d.sheet("S").column(255).number(0, 1);
    Conversation c(d);
    ASSERT_EQ(c.session.Open(c.storage), 0);
    ASSERT_EQ(c.session.Section(), 0);
    EXPECT_EQ(c.host.lines, SectionStartLines("S", 256, 1, false, EmptyDocumentInformationLines()));
}

TEST(Sections, AHostWhoseDefineTextStoresNothingGetsIdentifierZero) {
    Conversation c(Sheets({true}));
    c.host.storeIdentifier = false;
    ASSERT_EQ(c.session.Open(c.storage), 0);
    ASSERT_EQ(c.session.Section(), 0);
    EXPECT_NE(std::find(c.host.lines.begin(), c.host.lines.end(), "OutColumnAttr(0x505,0,2)"), c.host.lines.end());
}

TEST(Sections, FirstSectionBringsPropertiesThenVersionsThenFormats) {
    // The second sheet is there to show that the information comes once only.
    Document d = Sheets({true, true});
    d.info->title = "T";
    d.versions = VersionList{};
    d.versions->entries.push_back({"v1", "c", "who", StoredDate(2008, 1, 5), 0});
    Conversation c(d);
    ASSERT_EQ(c.session.Open(c.storage), 0);
    ASSERT_EQ(c.session.Section(), 0);
    Lines first = PropertyRunLines(6, "T");
    Append(first, PropertyRunLines(28, "00:00:00"));
    Append(first, PropertyRunLines(48, "0"));
    Append(first, PropertyRunLines(57, "v1"));
    Append(first, PropertyRunLines(58, "c"));
    // The version's date follows its name and comment, and is written month first: 5 January 2008
    // becomes 01/05/08.
    Append(first, PropertyRunLines(56, "01/05/08"));
    Append(first, DateFormatLines());
    Lines expected = SectionStartLines("S0", 1, 1, false, first);
    Append(expected, SectionStartLines("S1", 1, 1, false, {}, 2));
    ASSERT_EQ(c.session.Section(), 0);
    EXPECT_EQ(c.host.lines, expected);
    EXPECT_EQ(c.storage.OpensOf("SfxDocumentInfo"), 2u);
    EXPECT_EQ(c.storage.OpensOf("VersionList"), 1u);
    // The information and version streams must be closed again by now, leaving just the document's
    // own.
    EXPECT_EQ(c.storage.OpenStreams(), std::vector<std::string>{"StarCalcDocument"}) << "no item pool here";
}

TEST(Sections, InformationStreamGoneByTheFirstSection) {
    Conversation c(Sheets({true}));
    ASSERT_EQ(c.session.Open(c.storage), 0);
    // Open has already succeeded, so the failure below shows that the first Section opens this
    // stream again.
    c.storage.RemoveStream("SfxDocumentInfo");
    EXPECT_EQ(c.session.Section(), -2);
    // The failing call closes the document's stream as well, and the next check makes sure that no
    // stream is closed twice.
    EXPECT_TRUE(c.storage.OpenStreams().empty());
    EXPECT_TRUE(c.storage.StreamsClosedTwice().empty());
    c.host.lines.clear();
    // The sheet whose start failed is not tried again: the next call goes straight to the
    // document's end.
    EXPECT_EQ(c.session.Section(), 0);
    EXPECT_EQ(c.host.lines, Lines{"OutBreak(2,0)"});
}

TEST(Sections, AHostThatRegisteredNothingGetsNothing) {
    const BuiltDocument built = Build(Sheets({true, true}));
    sdchost::MemoryStorage storage(built.streams.byName());
    const sdchost::EntryPoints e = sdchost::LinkedEntryPoints();
    // The entry points are called directly here, without the session that the other tests use to
    // connect a recording host.
    FilterProc* proc = e.allocProc();
    uint64_t ignored = 0;
    e.localUp(0, &ignored, proc);
    FileInfo info{};
    ASSERT_EQ(e.streamOpen(storage.storage(), 0, 0, &info, proc), 0);
    // Five rounds for two sheets, with five reads each for a single cell, go past the end of both
    // the cells and the document; the calls must still return 0.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(e.streamSection(storage.storage(), proc), 0);
        for (int j = 0; j < 5; ++j) EXPECT_EQ(e.streamRead(storage.storage(), proc), 0);
    }
    e.streamClose(storage.storage(), proc);
    e.freeProc(proc);
    EXPECT_TRUE(storage.OpenStreams().empty());
}

}  // namespace
}  // namespace sdctest
