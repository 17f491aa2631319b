// Opening and closing a document through the exported entry points: the
// statuses, the file type record, the sheet table, the item pool, and every
// stream the filter opened closed exactly once on every path.
#include "conversation.h"

#include "interface/process_heap.h"
#include "io/stream_reader.h"

#include <gtest/gtest.h>

#include <cstring>

namespace sdctest {
namespace {

// One sheet with a cell, and an item pool with one array of text items.
Document OneSheet() {
    // Drives documents built in memory through open and close, and checks the returned status, the
    // state kept in the instance and the streams left open. The tests start from a small valid
    // document or a list of sheets, alter it where needed, and hand it to a Conversation, which
    // holds the built streams, the storage, the host and the session. Expected offsets come from
    // the built document rather than from constants, so they follow its layout. Tests that inject
    // heap failures share one global allocation counter, which they reset before the open and
    // again at the end.
    Document d;
    d.sheet("S").column(0).number(0, 1.0);
    d.styles = TextItemStyles({"x"});
    return d;
}

// Byte written over a whole file type record before an open. A byte that still holds it afterwards
// counts as not written.
constexpr uint8_t kGuard = 0xA5;

FileInfo GuardedFileInfo() {
    FileInfo info;
    std::memset(&info, kGuard, sizeof info);
    return info;
}

// True while the whole record still holds the guard, so one changed byte is enough to count as
// written.
bool Untouched(const FileInfo& info) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&info);
    return std::all_of(bytes, bytes + sizeof info, [](uint8_t b) { return b == kGuard; });
}


TEST(Open, AWellFormedDocumentOpensAndNamesItsFileType) {
    Conversation c(OneSheet());
    FileInfo info = GuardedFileInfo();
    ASSERT_EQ(c.session.Open(c.storage, &info), 0);
    EXPECT_EQ(info.code, 121u);
    EXPECT_EQ(info.version, 0x30100u);
    EXPECT_EQ(std::memcmp(info.reserved, "\xA5\xA5\xA5\xA5", 4), 0) << "bytes 8 to 11 are not written";
    // Sixteen bytes are the fifteen characters of the name and its terminating zero.
    EXPECT_EQ(std::memcmp(info.typeName, "StarOffice Calc", 16), 0);
    const DocumentState& state = c.session.proc()->state;
    // No section has been asked for yet, and the index holds 0xFFFF rather than the number of a
    // sheet.
    EXPECT_EQ(state.save.sheetIndex, 0xFFFF);
    EXPECT_EQ(state.sheetCount, 1);
    EXPECT_EQ(state.sheetCapacity, 200u);
    // The table holds two words per sheet: the kind, 1 for a sheet with cell data, and the stream
    // offset where its entry starts. The first entry starts at 0, not at its sheet record.
    EXPECT_EQ(state.sheetTable[0], 1u);
    EXPECT_EQ(state.sheetTable[1], 0u);
    EXPECT_EQ(state.save.regionEnd, c.built.calc.regionEnd);
    EXPECT_NE(state.styleReader, nullptr);
    EXPECT_EQ(state.stylePosition, c.built.styles.pool.firstArray);
    // The open reads the information stream for itself but keeps no reader for it; the reader and
    // its buffer are allocated again by the first section call.
    EXPECT_EQ(state.infoReader, nullptr);
    // Only the document information stream is closed again during the open.
    EXPECT_EQ(c.storage.OpenStreams(), (std::vector<std::string>{"StarCalcDocument", "SfxStyleSheets"}));
    c.session.Close();
    ExpectStreamsClosedOnce(c.storage);
    // The instance outlives the close, so its state can still be examined here; the table is
    // released and the count is back to 0.
    EXPECT_EQ(c.session.proc()->state.sheetTable, nullptr);
    EXPECT_EQ(c.session.proc()->state.sheetCount, 0);
}

TEST(Open, RefusalsAndTheirStatuses) {
    struct Case {
        const char* what;
        void (*damage)(Document&);
        void (*setUp)(sdchost::MemoryStorage&);
        int16_t status;
        bool fileInfoWritten;
    };
    // damage changes the document before its streams are built, and setUp changes the storage
    // after that. The record is filled in for the missing sheet but not for a protected document,
    // so a host can see a file type together with a failing status.
    const Case cases[] = {
        {"no StarCalcDocument", [](Document& d) { d.calc.reset(); }, nullptr, -2, false},
        {"no SfxStyleSheets", [](Document& d) { d.styles.reset(); }, nullptr, -2, false},
        {"no SfxDocumentInfo", [](Document& d) { d.info.reset(); }, nullptr, -2, false},
        {"storage refuses", nullptr, [](sdchost::MemoryStorage& s) { s.behaviour.answerQuery4 = 1; }, -2, false},
        {"protection 1", [](Document& d) { d.info->protection = 1; }, nullptr, -4, false},
        {"protection 0xFF", [](Document& d) { d.info->protection = 0xFF; }, nullptr, -4, false},
        {"empty information stream", [](Document& d) { d.info->damage.truncateAt = 0; }, nullptr, -4, false},
        {"no sheet with cell data", [](Document& d) { d.calc->sheets[0].columnData->columns.clear(); }, nullptr, -3,
         true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Document d = OneSheet();
        if (k.damage) k.damage(d);
        Conversation c(d);
        if (k.setUp) k.setUp(c.storage);
        // The guard is laid down anew for each case, as the check below depends on the bytes the
        // record held before the open.
        FileInfo info = GuardedFileInfo();
        EXPECT_EQ(c.session.Open(c.storage, &info), k.status);
        EXPECT_EQ(!Untouched(info), k.fileInfoWritten);
        ExpectStreamsClosedOnce(c.storage);
        if (std::string(k.what) == "storage refuses") EXPECT_EQ(c.storage.TotalCounts().reads, 0u);
        // The instance is closed: the document calls are harmless.
        c.host.lines.clear();
        EXPECT_EQ(c.session.Section(), 0);
        EXPECT_EQ(c.session.Read(), 0);
        EXPECT_EQ(c.session.Tell(), 0);
        EXPECT_EQ(c.session.Seek(), 0);
        // The lines were cleared after the open, so these two come from the four calls above,
        // which between them report the document's end twice.
        EXPECT_EQ(c.host.lines, (Lines{"OutBreak(2,0)", "OutBreak(2,0)"}));
    }
}

TEST(Open, EveryAllocationFailingGivesMinusTwoAndLeavesNothing) {
    // Allocations of a one-sheet open: two per reader (reader and buffer) for
    // three readers, then the sheet table.
    for (uint64_t failing = 1;; ++failing) {
        SCOPED_TRACE(failing);
        Conversation c(OneSheet());
        // The reset comes after the Conversation is built, so that the instance's own allocation
        // is not counted and number 1 is the first one of the open.
        sdc::heap_seam::Reset();
        sdc::heap_seam::FailAllocationNumber(failing);
        const int16_t status = c.session.Open(c.storage);
        // The count includes the attempt that failed. With failing at 7 the seventh attempt is
        // reached and fails; at 8 the count stops at 7, nothing has failed, and the loop ends.
        const bool failed = sdc::heap_seam::AllocationCount() >= failing;
        c.session.Close();
        // Disarmed before the next round, which builds a new session before it resets the counter.
        sdc::heap_seam::FailAllocationNumber(0);
        ExpectStreamsClosedOnce(c.storage);
        EXPECT_EQ(sdc::heap_seam::LiveBlocks(), 0);
        if (!failed) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(failing, 8u) << "seven allocations in all";
            break;
        }
        EXPECT_EQ(status, -2);
    }
    sdc::heap_seam::Reset();
}

TEST(Open, SheetTableGrowsInBlocksOf200) {
    for (size_t sheets : {200u, 201u, 401u}) {
        SCOPED_TRACE(sheets);
        Document d;
        for (size_t i = 0; i < sheets; ++i) d.sheet("S").column(0).number(0, double(i));
        Conversation c(d);
        ASSERT_EQ(c.session.Open(c.storage), 0);
        const DocumentState& state = c.session.proc()->state;
        EXPECT_EQ(state.sheetCount, sheets);
        // Integer division rounds up to whole blocks: 200 sheets give 399 / 200 * 200 = 200, 201
        // give 400 and 401 give 600.
        EXPECT_EQ(state.sheetCapacity, (sheets + 199) / 200 * 200);
        // Starts at 1 because the first entry holds offset 0 instead of the offset of its sheet
        // record.
        for (size_t i = 1; i < sheets; ++i) {
            ASSERT_EQ(state.sheetTable[2 * i], 1u) << i;
            ASSERT_EQ(state.sheetTable[2 * i + 1], c.built.calc.sheets[i].sheetRecord) << i;
        }
        // Building the table walks the document's records, yet the reader must stand at the start
        // of the stream again when the open returns.
        EXPECT_EQ(sdc::ReaderTell(state.docReader), 0u);
    }
}

TEST(Open, GrowingTheSheetTableFailingGivesMinusTwo) {
    Document d;
    // One sheet more than the first block holds, which forces a single growth.
    for (size_t i = 0; i < 201; ++i) d.sheet("S").column(0).number(0, 1.0);
    Conversation c(d);
    sdc::heap_seam::Reset();
    sdc::heap_seam::FailAllocationNumber(8);  // the growth, after six reader blocks and the first table
    EXPECT_EQ(c.session.Open(c.storage), -2);
    c.session.Close();
    ExpectStreamsClosedOnce(c.storage);
    EXPECT_EQ(sdc::heap_seam::LiveBlocks(), 0);
    sdc::heap_seam::Reset();
}

TEST(Open, SheetTableEntriesFollowTheSettingsBoundaries) {
    struct Case {
        const char* what;
        void (*shape)(Document&);
        std::vector<std::pair<uint32_t, int>> entries;  // kind, index of the sheet whose record starts it (-1: 0)
        int16_t status;
    };
    // Kind 1 is a sheet with cell data and kind 2 one without. A foreign record after the first
    // sheet's settings keeps the second sheet from getting an entry of its own, and a second
    // column data record within a sheet adds none. Two plain sheets give the four words 1, 0, 1
    // and the offset of the second sheet record.
    const Case cases[] = {
        {"two sheets", [](Document& d) { d.sheet("B").column(0).number(0, 1); }, {{1, -1}, {1, 1}}, 0},
        {"second sheet without cells", [](Document& d) { d.sheet("B"); }, {{1, -1}, {2, 1}}, 0},
        {"another record between settings and the next sheet",
         [](Document& d) {
             d.calc->sheets[0].after.push_back(Record(0x1234, {1}));
             d.sheet("B").column(0).number(0, 1);
         },
         {{1, -1}},
         0},
        {"several column data records in one stretch",
         [](Document& d) { d.calc->sheets[0].middle.push_back(Record(0x4240, {0})); },
         {{1, -1}},
         0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Document d = OneSheet();
        k.shape(d);
        Conversation c(d);
        ASSERT_EQ(c.session.Open(c.storage), k.status);
        const DocumentState& state = c.session.proc()->state;
        ASSERT_EQ(state.sheetCount, k.entries.size());
        for (size_t i = 0; i < k.entries.size(); ++i) {
            EXPECT_EQ(state.sheetTable[2 * i], k.entries[i].first);
            // An index of -1 stands for offset 0, the start of the stream; other indexes are
            // looked up in the offsets noted while building.
            const uint32_t offset =
                k.entries[i].second < 0 ? 0 : c.built.calc.sheets[size_t(k.entries[i].second)].sheetRecord;
            EXPECT_EQ(state.sheetTable[2 * i + 1], offset);
        }
    }
}

TEST(Open, ASheetStartRecordAfterTheLastSheetStartsAnEntryWithoutCells) {
    Document d = OneSheet();
    d.calc->trailing = {SheetStartRecord(), Record(0x1234, {1, 2})};
    Conversation c(d);
    ASSERT_EQ(c.session.Open(c.storage), 0);
    const DocumentState& state = c.session.proc()->state;
    ASSERT_EQ(state.sheetCount, 2);
    // Words 2 and 3 are the second entry: kind 2, as no cell data follows, and the offset of the
    // added sheet start record.
    EXPECT_EQ(state.sheetTable[2], 2u);
    EXPECT_EQ(state.sheetTable[3], c.built.calc.trailing[0]);
}

TEST(Open, AStreamThatDoesNotBeginWithTheDocumentRecordEndsAfterItsFirstRecord) {
    // Only a first record that holds cell data makes a sheet then.
    for (const bool firstIsColumnData : {true, false}) {
        Document d = OneSheet();
        d.calc->documentRecord = false;
        // With the document record gone, leaving out the sheet record as well puts the column data
        // first in the stream.
        d.calc->sheets[0].sheetRecord = !firstIsColumnData;
        Conversation c(d);
        // Without an entry in the table the open answers -3, the status for a document that has no
        // sheet with cell data.
        EXPECT_EQ(c.session.Open(c.storage), firstIsColumnData ? 0 : -3);
        EXPECT_EQ(c.session.proc()->state.sheetCount, firstIsColumnData ? 1 : 0);
    }
}

TEST(StyleScan, FindsTheItemPoolOrLeavesNoStyleReader) {
    struct Case {
        const char* what;
        void (*shape)(StyleSheets&);
        bool styleReader;
    };
    // The open succeeds in all these cases. A pool that can't be used costs the style reader, not
    // the document.
    const Case cases[] = {
        {"pool record with the item pool", [](StyleSheets&) {}, true},
        {"another record first inside the pool",
         [](StyleSheets& s) {
             s.insideBefore.push_back(Record(0x1111, {1, 2, 3}));
         },
         true},
        {"stream begins with another record", [](StyleSheets& s) { s.beforePool.push_back(Record(0x1111, {})); },
         false},
        {"no item pool in the pool record", [](StyleSheets& s) { s.itemPoolRecord = false; }, false},
        {"pool length past the end, no item pool",
         [](StyleSheets& s) {
             s.itemPoolRecord = false;
             s.insideBefore.push_back(Record(0x1111, {1}));
             // The stated length reaches beyond the stream, so the scan has to end at the end of
             // the data.
             s.poolLength = 1000;
         },
         false},
        {"first array at or beyond the pool record's end",
         [](StyleSheets& s) {
             s.pool.arrays.push_back(TextItemArray({"x"}));
             s.place = ArrayPlace::AfterPoolRecord;
         },
         false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Document d = OneSheet();
        k.shape(*d.styles);
        Conversation c(d);
        ASSERT_EQ(c.session.Open(c.storage), 0);
        EXPECT_EQ(c.session.proc()->state.styleReader != nullptr, k.styleReader);
        // Compared with the built offset because the record put ahead of the item pool in the
        // second case moves the first array.
        if (k.styleReader) EXPECT_EQ(c.session.proc()->state.stylePosition, c.built.styles.pool.firstArray);
        c.session.Close();
        ExpectStreamsClosedOnce(c.storage);
    }
}

TEST(Walks, LengthsThatLeadBackwardsEndTheWalks) {
    // A record whose length wraps the position back to its own start, in the
    // document's records and in the style pool; the open ends all the same.
    Document d = OneSheet();
    // Added modulo 2^32, this length takes 6 from the position, since 0xFFFFFFFA is 2^32 - 6. A
    // walk that followed it would meet the same record again and again.
    d.calc->sheets[0].leading.push_back(RawRecord{0x1234, {}, 0xFFFFFFFA});
    // The same in the style pool, where 0xFFFFFFF0 moves the position back by 16.
    d.styles->insideBefore.push_back(RawRecord{0x1111, {}, 0xFFFFFFF0});
    Conversation c(d);
    EXPECT_EQ(c.session.Open(c.storage), -3) << "the walk ends before the column data";
    // The bound on reads shows that the walks stop early instead of circling until some other
    // limit ends them.
    EXPECT_LT(c.storage.TotalCounts().reads, 20u);
    ExpectStreamsClosedOnce(c.storage);
}

TEST(Close, TwiceIsHarmlessAndAReopenReleasesTheOpenDocument) {
    Conversation c(OneSheet());
    ASSERT_EQ(c.session.Open(c.storage), 0);
    // Opened again without a close in between, so the second open has to release the first
    // document's streams and table itself.
    ASSERT_EQ(c.session.Open(c.storage), 0);
    // Two streams stay open per document; four here would mean that the first pair was left
    // behind.
    EXPECT_EQ(c.storage.OpenStreams().size(), 2u) << "the first document's streams are closed";
    c.session.Close();
    c.session.Close();
    // Covers the streams of both opens, and the second close must not have closed any of them
    // again.
    ExpectStreamsClosedOnce(c.storage);
}

}  // namespace
}  // namespace sdctest
