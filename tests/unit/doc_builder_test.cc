// The document builder checked against layouts worked out by hand, so that the filter's tests
// stand on streams whose bytes are known.
#include "doc_builder.h"

#include <gtest/gtest.h>

#include <vector>

namespace sdctest {
namespace {

// A record header is a u16 identifier followed by a u32 length, and the length does not count
// these six bytes.
constexpr size_t HeaderSize = 6;

uint16_t idAt(const Bytes& stream, size_t header) { return readU16(stream, header); }
uint32_t lengthAt(const Bytes& stream, size_t header) { return readU32(stream, header + 2); }
// A record at 6 with length 70 ends at 6 + 6 + 70 = 82, which is where its next sibling would
// start.
size_t recordEnd(const Bytes& stream, size_t header) { return header + HeaderSize + lengthAt(stream, header); }

// The smallest useful document, compared byte for byte. The tests after it read single fields
// through the helpers above, so this one fixes the byte order and the nesting they rely on.
TEST(DocBuilderCalcDocument, OneSheetWithOneNumberCellHasTheseBytes) {
    Document document;
    document.sheet("Sheet1").column(0).number(0, 1.5);
    const BuiltDocument built = Build(document);

    // The lengths nest. The cell list holds 2 + 4 + 8 = 14 bytes, and the column data 1 + (6 + 14)
    // + 6 = 27. The sheet holds the three records in it, (6 + 27) + (6 + 4) + (6 + 21) = 70, and
    // the document 6 + 70 = 76.
    const Bytes expected = {
        0x2D, 0x42, 76,  0,   0,   0,                // DocumentRecord, up to the stream's end
        0x22, 0x42, 70,  0,   0,   0,                // SheetRecord
        0x40, 0x42, 27,  0,   0,   0,                // ColumnDataRecord
        0,                                           // column index
        0x50, 0x42, 14,  0,   0,   0,                // CellListRecord
        1,    0,                                     // one cell
        0,    0,    1,   0,                          // row 0, kind 1, unused byte
        0,    0,    0,   0,   0,   0,   0xF8, 0x3F,  // 1.5
        0x51, 0x42, 0,   0,   0,   0,                // FormulaSizeRecord: no formula cell
        0x41, 0x42, 4,   0,   0,   0,                // ColumnSizeRecord
        26,   0,    0,   0,                          // the column block: CellListRecord and FormulaSizeRecord
        0x42, 0x42, 21,  0,   0,   0,                // SheetSettingsRecord
        6,    0,    'S', 'h', 'e', 'e', 't',  '1',  0, 0, 0, 0, 0, 0, 0,  // 7 unused bytes
        0,    0,                                                          // m = 0
        0,    0,    0,                                                    // 3 unused bytes
        1,                                                                // flag
    };
    ASSERT_TRUE(built.streams.starCalcDocument);
    EXPECT_EQ(*built.streams.starCalcDocument, expected);

    // The layout reports absolute offsets of record headers. The column data at 12 ends at 12 + 6
    // + 27 = 45, where the size record starts; that one ends at 55, where the settings start.
    EXPECT_EQ(built.calc.documentRecord, 0u);
    EXPECT_EQ(built.calc.regionEnd, 82u);
    ASSERT_EQ(built.calc.sheets.size(), 1u);
    EXPECT_EQ(built.calc.sheets[0].sheetRecord, 6u);
    ASSERT_TRUE(built.calc.sheets[0].columnData);
    EXPECT_EQ(built.calc.sheets[0].columnData->record, 12u);
    EXPECT_EQ(built.calc.sheets[0].columnData->sizeRecord, 45u);
    EXPECT_EQ(built.calc.sheets[0].settingsRecord, 55u);
}

TEST(DocBuilderCalcDocument, SheetBoundariesLandWhereTheSettingsEnd) {
    Document document;
    document.sheet("A").column(0).number(0, 1.0);
    // This sheet gets no column, yet the builder still writes a column data record for it, with
    // length 0.
    document.sheet("B");
    // Trailing records follow the last sheet but still lie inside the document record, so its
    // length has to cover them.
    document.calc->trailing = {SheetStartRecord(), Record(0x1234, {1, 2, 3})};
    const BuiltDocument built = Build(document);
    const Bytes& stream = *built.streams.starCalcDocument;

    const SheetLayout& first = built.calc.sheets[0];
    const SheetLayout& second = built.calc.sheets[1];
    // Nothing may stand between the settings of one sheet and the record of the next, so the end
    // of one is the start of the other.
    EXPECT_EQ(recordEnd(stream, *first.settingsRecord), second.sheetRecord);
    EXPECT_EQ(idAt(stream, second.sheetRecord), SheetRecordId);
    EXPECT_EQ(lengthAt(stream, second.columnData->record), 0u);  // a sheet without cells
    EXPECT_EQ(recordEnd(stream, *second.settingsRecord), built.calc.trailing[0]);
    EXPECT_EQ(idAt(stream, built.calc.trailing[0]), SheetStartRecordId);
    EXPECT_EQ(built.calc.regionEnd, stream.size());
    EXPECT_EQ(recordEnd(stream, 0), stream.size());
}

// Two kinds of size are checked. The column size record has an entry for each column block, and a
// formula size record has one for each cell of kind three, whatever that cell contains. F in the
// notes below is a cell's entry in the formula size record.
TEST(DocBuilderCalcDocument, SizeRecordsHoldEachColumnBlockAndEachKindThreeCell) {
    Document document;
    ColumnEntry& column = document.sheet("S").column(0);
    // F counts from the cell's fourth byte, so it is the cell's size less 3: the 15-byte formula
    // gives 12, the 14-byte one 11 and the 9-byte one 6. The last cell is built from raw bytes but
    // has the formula kind, so it gets an entry too.
    column
        .number(0, 2.0)                                                                            // 12 bytes
        .formula(1, NumberFormula(3.0, DateResultFormat))                                          // 15 bytes, F 12
        .text(2, "ab")                                                                             // 8 bytes
        .formula(3, FormulaCell{.flags = FormulaTextResult, .text = "xy", .trailing = {7, 7, 7}})  // F 11
        .otherKind(4, FormulaCellKind, {1, 2, 3, 4, 5});                                           // 9 bytes, F 6
    // Column index 1 is left out, so the second block has to carry its own index, 2, and cannot be
    // found by counting.
    document.calc->sheets[0].column(2).empty(0);
    const BuiltDocument built = Build(document);
    const Bytes& stream = *built.streams.starCalcDocument;
    const ColumnDataLayout& data = *built.calc.sheets[0].columnData;

    const size_t formulaSizes = data.columns[0].formulaSizeRecord;
    // Two bytes of cell count, then the five cells, 60 in all.
    EXPECT_EQ(lengthAt(stream, data.columns[0].cellListRecord), 2u + 12 + 15 + 8 + 14 + 9);
    // Three entries of four bytes. The number and text cells have none, so a reader must step
    // through this record only at formula cells.
    ASSERT_EQ(lengthAt(stream, formulaSizes), 12u);
    EXPECT_EQ(readU32(stream, formulaSizes + 6), 12u);
    EXPECT_EQ(readU32(stream, formulaSizes + 10), 11u);
    EXPECT_EQ(readU32(stream, formulaSizes + 14), 6u);

    ASSERT_EQ(data.sizeRecord, recordEnd(stream, data.record));
    ASSERT_EQ(lengthAt(stream, data.sizeRecord), 8u);
    const uint32_t firstBlock = readU32(stream, data.sizeRecord + 6);
    // The block is the cell list with its header, 6 + 60, and the formula sizes with theirs, 6 +
    // 12, so 84. The column index byte in front of it is not counted.
    EXPECT_EQ(firstBlock, 6u + 60 + 6 + 12);
    // The second block has a cell count and one empty cell of four bytes, 6 bytes in all, and a
    // formula size record without entries.
    EXPECT_EQ(readU32(stream, data.sizeRecord + 10), 6u + 6 + 6);
    // The first entry's size leads from its CellListRecord to the next column index.
    EXPECT_EQ(stream[data.columns[0].cellListRecord + firstBlock], 2);
}

// Tests of damaged documents need sizes that contradict the data. An override has to reach the
// stream unchanged and leave the neighbouring values computed as usual.
TEST(DocBuilderCalcDocument, OverriddenSizesAndLengthsAreStoredAsGiven) {
    Document document;
    ColumnEntry& column = document.sheet("S").column(0);
    // Only the first formula has its size overridden; the second must still get its computed 12.
    column.formula(0, FormulaCell{.flags = 0, .size = 1}).formula(1, NumberFormula(1.0));
    column.size = 999;
    column.cellCount = 40000;
    document.calc->sheets[0].columnData->length = 5;
    document.calc->length = 0xFFFFFFFC;
    const BuiltDocument built = Build(document);
    const Bytes& stream = *built.streams.starCalcDocument;
    const ColumnDataLayout& data = *built.calc.sheets[0].columnData;

    EXPECT_EQ(lengthAt(stream, data.record), 5u);
    EXPECT_EQ(readU16(stream, data.columns[0].cellListRecord + 6), 40000u);
    EXPECT_EQ(readU32(stream, data.columns[0].formulaSizeRecord + 6), 1u);
    EXPECT_EQ(readU32(stream, data.columns[0].formulaSizeRecord + 10), 12u);
    EXPECT_EQ(readU32(stream, data.sizeRecord + 6), 999u);
    // 0xFFFFFFFC + 6 wraps to 2, so the region's end can lie before the data it should enclose.
    // bodyEnd keeps the place where the written bytes really stop.
    EXPECT_EQ(built.calc.regionEnd, 2u);  // 6 + the stored length, in 32 bits
    EXPECT_EQ(built.calc.bodyEnd, stream.size());
}

// Follows an edit cell's own pool the way the stored positions lead, from the cell's first byte.
std::vector<uint16_t> walkOwnPool(const Bytes& stream, size_t cell, size_t steps) {
    // Skips the cell's four leading bytes and the header of the nested record.
    const size_t body = cell + 4 + HeaderSize;
    const size_t a = readU16(stream, body + 3 + 20);
    // The variable part of a bytes and eight more bytes stand between the count a and the u16 n.
    const size_t nField = body + 3 + 20 + 2 + a + 8;
    // The stored base is not the array itself: the first array lies 4 * n + 14 bytes behind it, so
    // with n = 5 it is 34 bytes on.
    uint32_t target = readU32(stream, nField + 2) + 4u * readU16(stream, nField) + 14u;
    std::vector<uint16_t> ids;
    // The number of steps is what ends the walk, because the last array may point back to the
    // first.
    for (size_t i = 0; i < steps; ++i) {
        ids.push_back(readU16(stream, target + 2));
        // Later links add four bytes for each unit of the array's own count but not the 14, which
        // belong to the first link alone.
        target = readU32(stream, target + 18) + 4u * readU16(stream, target + 16);
    }
    return ids;
}

TEST(DocBuilderCalcDocument, EditCellOwnPoolPositionsAreAbsolute) {
    EditCell edit{.poolFlag = 1};
    // Values other than zero for a and n move the fields behind them, so a builder that ignored
    // either would send the walk to a wrong place.
    edit.pool.a = 4;
    edit.pool.n = 5;
    // The arrays have different counts, and the second has three bytes of gap before it, so
    // assuming that arrays follow each other directly would fail. A next of 0 links the last one
    // to array 0.
    edit.pool.arrays = {ItemArray{.id = 3994, .n = 2}, ItemArray{.gap = {0xEE, 0xEE, 0xEE}, .id = 4000, .n = 3},
                        ItemArray{.id = TextItemId, .n = 1, .next = 0, .items = {TextItem("t")}}};
    Document document;
    // A leading record moves the cell away from any offset that a relative position would hit by luck.
    document.calc->leading = {Record(0x1111, Bytes(37, 0))};
    document.sheet("S").column(0).edit(0, edit).number(1, 4.0);
    const BuiltDocument built = Build(document);
    const Bytes& stream = *built.streams.starCalcDocument;
    const ColumnEntryLayout& column = built.calc.sheets[0].columnData->columns[0];

    EXPECT_EQ(walkOwnPool(stream, column.cells[0], 4),
              (std::vector<uint16_t>{3994, 4000, TextItemId, 3994}));  // the last array loops back
    const ItemPoolLayout& pool = column.editCells.at(0).pool;
    EXPECT_EQ(pool.firstArray, pool.arrays[0].start);
    EXPECT_EQ(pool.arrays[2].next, pool.arrays[0].start);
    // An array's first item begins behind the array's 22 leading bytes.
    EXPECT_EQ(pool.arrays[2].items.at(0), pool.arrays[2].start + 22);
    // The nested record's length leads to the next cell.
    EXPECT_EQ(recordEnd(stream, column.cells[0] + 4), column.cells[1]);
}

TEST(DocBuilderStyleSheets, ItemPoolHeaderLocatesTheFirstArrayWherePlaced) {
    struct Case {
        ArrayPlace place;
        uint32_t itemPoolLength;  // with K = 2
    };
    // With a = 2 the header takes 20 + 2 + 10 + 2 + 4 = 38 bytes. One text item with a
    // three-letter text takes 32.
    const uint32_t header = 20 + 2 + (2 + 8) + 2 + 4;
    const uint32_t textItem = 13 + 2 + (2 + 3) + 4 + 2 + 6;
    // Only an array inside the record adds to its length: 38 + 22 + 2 * 32 = 124. In the other two
    // places the record holds its header alone.
    for (const Case& c : {Case{ArrayPlace::InItemPoolRecord, header + 22 + 2 * textItem},
                          Case{ArrayPlace::AfterItemPoolRecord, header}, Case{ArrayPlace::AfterPoolRecord, header}}) {
        SCOPED_TRACE(static_cast<int>(c.place));
        StyleSheets styles = TextItemStyles({"one", "two"});
        styles.pool.a = 2;
        styles.pool.n = 3;
        styles.place = c.place;
        StyleLayout layout;
        const Bytes stream = BuildStyleSheets(styles, &layout);

        ASSERT_EQ(idAt(stream, 0), PoolRecordId);
        ASSERT_EQ(idAt(stream, 6), ItemPoolRecordId);
        EXPECT_EQ(lengthAt(stream, 6), c.itemPoolLength);
        const uint32_t firstArray =
            readU32(stream, 12 + 20 + 2 + 10 + 2) + 4u * readU16(stream, 12 + 20 + 2 + 10) + 14u;
        EXPECT_EQ(firstArray, layout.pool.firstArray);
        // The two nested headers and the 38 bytes end at 50. The array starts there both when it
        // lies inside the item pool record and when it follows it directly; only behind the outer
        // record does it move.
        EXPECT_EQ(firstArray, c.place == ArrayPlace::AfterPoolRecord ? recordEnd(stream, 0) : 50u);
        EXPECT_EQ(readU16(stream, firstArray + 2), TextItemId);
        // The second item's text count: after the array's 22 bytes, the first item, 13 bytes and a = 0.
        EXPECT_EQ(readU16(stream, firstArray + 22 + textItem + 15), 3u);
        EXPECT_EQ(stream[firstArray + 22 + textItem + 17], 't');
    }
}

// The plain numbers are the offsets for an empty header text. Adding 15 accounts for
// "SfxDocumentInfo", and behind the template texts 2 + 3 more for "ab" and "xyz".
TEST(DocBuilderDocumentInfo, FieldsStandWhereTheHeaderTextPutsThem) {
    DocumentInfo info;  // header text "SfxDocumentInfo", 15 bytes
    info.creation = {.name = "Ann", .date = StoredDate(2008, 12, 31), .time = StoredTime(9, 5, 7)};
    // The count is stored as 100 while the text still takes 63 bytes, so the subject stays at 132
    // + 2 + 63 = 197.
    info.title = TextField("T", 100);  // a count beyond its width of 63
    info.subject = "S";
    info.userFields[0] = {.name = "n", .value = "v"};
    info.templateName = "ab";
    info.templateFile = "xyz";
    info.editingTime = 7;
    info.revision = 65535;
    DocumentInfoLayout layout;
    const Bytes stream = BuildDocumentInfo(info, &layout);

    EXPECT_EQ(readU16(stream, 0), 15u);
    EXPECT_EQ(readU16(stream, 24), 3u);
    EXPECT_EQ(stream[26], 'A');
    EXPECT_EQ(readU32(stream, 42 + 15), 20081231u);
    EXPECT_EQ(readU32(stream, 46 + 15), 9050700u);
    EXPECT_EQ(readU16(stream, 132 + 15), 100u);
    EXPECT_EQ(readU16(stream, 197 + 15), 1u);
    EXPECT_EQ(stream[199 + 15], 'S');
    // The value's count follows the name's count and 19 bytes, 21 bytes into the user field.
    EXPECT_EQ(readU16(stream, 648 + 15 + 21), 1u);
    EXPECT_EQ(stream[648 + 15 + 23], 'v');
    EXPECT_EQ(readU16(stream, 816 + 15), 2u);
    EXPECT_EQ(readU32(stream, 828 + 15 + 2 + 3), 7u);
    EXPECT_EQ(readU16(stream, 832 + 15 + 2 + 3), 65535u);
    EXPECT_EQ(stream.size(), 834u + 15 + 2 + 3);
    EXPECT_EQ(layout.creation.name, 24u);
    EXPECT_EQ(layout.revision, 852u);

    // Truncation is applied to the finished stream, so any cut can be made without changing the
    // fields.
    info.damage.truncateAt = 5;
    EXPECT_EQ(BuildDocumentInfo(info).size(), 5u);
}

TEST(DocBuilderVersionList, EachEntryTakesFortyFiveBytesBesidesItsTexts) {
    // The stored count of 7 does not match the two entries, which lets other tests announce more
    // than is there.
    VersionList list{.count = 7};
    list.entries = {{.first = "abc", .second = "de", .stampName = "x", .date = StoredDate(2008, 1, 5), .time = 1},
                    {.date = 2}};
    VersionListLayout layout;
    const Bytes stream = BuildVersionList(list, &layout);

    // The first entry starts at 4. Its texts put the second count at 9 and the stamp name's at 13;
    // the name's 31 bytes begin at 15, which leaves the date at 46 and the time at 50.
    EXPECT_EQ(readU16(stream, 2), 7u);
    EXPECT_EQ(readU16(stream, 4), 3u);
    EXPECT_EQ(readU16(stream, 9), 2u);
    EXPECT_EQ(readU16(stream, 13), 1u);
    EXPECT_EQ(readU32(stream, 46), 20080105u);
    EXPECT_EQ(readU32(stream, 50), 1u);
    // Without texts the date lies 4 + 33 bytes into the entry: two empty counts, then the stamp
    // name's count and its 31 bytes.
    EXPECT_EQ(readU32(stream, 54 + 4 + 33), 2u);
    EXPECT_EQ(stream.size(), 4u + (45 + 3 + 2) + 45);
    EXPECT_EQ(layout.entries, (std::vector<uint32_t>{4, 54}));
}

TEST(DocBuilderStreams, AbsentDescriptionsAreMissingStreams) {
    Document document;
    document.sheet("S");
    // A description that is dropped leaves its stream out altogether, while a version list without
    // entries still makes one.
    document.styles.reset();
    document.versions = VersionList{};
    const auto named = Build(document).streams.byName();

    std::vector<std::string> names;
    for (const auto& [name, bytes] : named) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"SfxDocumentInfo", "StarCalcDocument", "VersionList"}));
}

}  // namespace
}  // namespace sdctest
