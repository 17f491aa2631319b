// The conversation with a scripted stand-in filter: the order of the entry
// calls, the release on every path, and the guards against a filter that
// does not get anywhere.
#include "conversation/conversation.h"
#include "conversation/routine_sink.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace sdchost {
namespace {

// The stand-in filter: every entry point records itself and plays a script.
struct Script {
    // Any value but 0 makes StreamOpen return it without filling in the file info.
    int16_t openStatus = 0;
    int sheets = 2;
    int chunksPerSheet = 3;
    // Counts from 0 and is compared after the section counter has moved on, so 1 fails the second
    // sheet and -1 never matches.
    int failSectionAt = -1;
    bool readsDoNothing = false;
    bool allocFails = false;

    std::vector<std::string> calls;
    int routinesSet = 0;
    // Indexed directly by routine number, so the slots reach from 0 to 123; a slot left null means
    // the host registered nothing there.
    std::array<SdcRoutine, 124> routines{};
    uint64_t user1 = 0, user2 = 0;
    // Starts before the first sheet, because StreamSection steps forward before it looks: the
    // first call makes it 0.
    int section = -1;
    int chunk = 0;
    FilterProc proc{};
};

// The entry points are plain functions without room for a context of their own, so they find the
// running test's script here. The fixture sets it in SetUp and clears it in TearDown; no entry
// point may be called outside that span.
Script* script = nullptr;

// Calls a registered routine the way the filter does, with the two user words from VwSetUser added
// behind its own arguments. The number and the Routine type must belong together, since the cast
// checks nothing. A routine that was not registered counts as answering 0.
template <typename Routine, typename... Args>
int32_t Call(int number, Args... args) {
    if (script->routines[number] == nullptr) return 0;
    return reinterpret_cast<Routine>(script->routines[number])(args..., script->user1, script->user2);
}

FilterProc* SDC_CALL AllocProc() {
    script->calls.push_back("VwAllocProc");
    // The instance is a member of the script, so FreeProc has nothing to free and only records
    // that it was called.
    return script->allocFails ? nullptr : &script->proc;
}
void SDC_CALL FreeProc(FilterProc*) { script->calls.push_back("VwFreeProc"); }
void SDC_CALL LocalUp(uint64_t value, uint64_t* location, FilterProc*) {
    *location = value;
    script->calls.push_back("VwLocalUp");
}
void SDC_CALL LocalDown(uint64_t value, uint64_t* location) {
    *location = value;
    script->calls.push_back("VwLocalDown");
}
void SDC_CALL SetSoRtn(int16_t number, SdcRoutine routine, FilterProc*) {
    // Counts calls, not distinct numbers. Registrations are left out of the recorded calls, so the
    // expected sequences do not depend on how many routines the host sets.
    ++script->routinesSet;
    script->routines[static_cast<size_t>(number)] = routine;
}
void SDC_CALL SetUser(uint64_t u1, uint64_t u2, FilterProc*) {
    script->user1 = u1;
    script->user2 = u2;
    script->calls.push_back("VwSetUser");
}
int16_t SDC_CALL StreamOpen(HostStream*, uintptr_t, uintptr_t, void* info, FilterProc*) {
    script->calls.push_back("VwStreamOpen");
    if (script->openStatus == 0) {
        auto* fileInfo = static_cast<FileInfo*>(info);
        fileInfo->code = 121;
        std::snprintf(fileInfo->typeName, sizeof fileInfo->typeName, "StarOffice Calc");
    }
    return script->openStatus;
}
int16_t SDC_CALL StreamSection(HostStream*, FilterProc*) {
    script->calls.push_back("VwStreamSection");
    ++script->section;
    script->chunk = 0;
    // Checked before any routine is called, so the host learns of the failure from the status
    // alone and hears nothing of that section.
    if (script->section == script->failSectionAt) return -2;
    // One call past the last sheet announces the document's end and still returns 0: with 2 sheets
    // this is the third call, where section is 2.
    if (script->section >= script->sheets) {
        Call<OutBreakRoutine>(SDC_OUT_BREAK, uint16_t{SDC_BREAK_DOCUMENT_END}, 0u);
        return 0;
    }
    Call<OutSectionAttrRoutine>(SDC_OUT_SECTION_ATTR, 1u, 0u, 0u);
    const std::string name = "Sheet" + std::to_string(script->section + 1);
    Call<OutSectionNameRoutine>(SDC_OUT_SECTION_NAME, name.c_str());
    // The announced row count equals the number of chunks, which fits one cell row per chunk. The
    // sheet's rowCount() follows this announcement even when no cell arrives, as the stalled test
    // shows.
    const SectionInfo info{12, static_cast<uint32_t>(script->chunksPerSheet), 1};
    Call<OutSectionInfoRoutine>(SDC_OUT_SECTION_INFO, &info);
    return 0;
}
int16_t SDC_CALL StreamRead(HostStream*, FilterProc*) {
    script->calls.push_back("VwStreamRead");
    // Returns before the chunk is counted, so the sheet's end below is never reached and the host
    // sees a successful read that brought nothing.
    if (script->readsDoNothing) return 0;
    ++script->chunk;
    Call<OutCellAttrRoutine>(SDC_OUT_CELL_ATTR, 0u, 0u, 0u);
    uint8_t block[12] = {};
    // Makes each cell tell where it came from: the second chunk of the second sheet has section 1
    // and chunk 2, hence 102.
    const double value = script->section * 100 + script->chunk;
    // The number fills the first 8 of the 12 bytes; the rest stays zero.
    std::memcpy(block, &value, 8);
    Call<OutNumberCellRoutine>(SDC_OUT_NUMBER_CELL, uint16_t{4}, 0u, static_cast<const void*>(block));
    Call<OutBreakRoutine>(SDC_OUT_BREAK, uint16_t{SDC_BREAK_CELL_END}, 0u);
    if (script->chunk == script->chunksPerSheet) {
        // The last sheet sends the document's end in place of the sheet's end. With 2 sheets that
        // is section 1, since 1 + 1 == 2.
        const bool last = script->section + 1 == script->sheets;
        Call<OutBreakRoutine>(SDC_OUT_BREAK, static_cast<uint16_t>(last ? SDC_BREAK_DOCUMENT_END : SDC_BREAK_SHEET_END), 0u);
    }
    return 0;
}
void SDC_CALL StreamClose(HostStream*, FilterProc*) { script->calls.push_back("VwStreamClose"); }

// A complete table; the test of the incomplete one takes this and removes a single entry.
FilterEntries StandIn() {
    FilterEntries e;
    e.allocProc = &AllocProc;
    e.freeProc = &FreeProc;
    e.localUp = &LocalUp;
    e.localDown = &LocalDown;
    e.setSoRtn = &SetSoRtn;
    e.setUser = &SetUser;
    e.streamOpen = &StreamOpen;
    e.streamSection = &StreamSection;
    e.streamRead = &StreamRead;
    e.streamClose = &StreamClose;
    return e;
}

struct Sheets final : DocumentListener {
    bool OnSheetStart(const SheetSummary&) override { return true; }
    void OnSheet(Sheet& sheet) override { names.push_back(sheet.summary.name + ":" + std::to_string(sheet.rowCount())); }
    // Turns false once enough sheets were handed over. The default of 100 lies above what the
    // tests deliver, so only a test that lowers it stops early.
    [[nodiscard]] bool WantsMoreSheets() const override { return names.size() < wanted; }
    std::vector<std::string> names;
    size_t wanted = 100;
};

class ConversationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before anything that could reach an entry point, as they all go through this
        // pointer.
        script = &script_;
        std::string error;
        decoder_ = TextDecoder::Create("WINDOWS-1252", error);
        sink_ = std::make_unique<RoutineSink>(sheets_, *decoder_);
    }
    void TearDown() override { script = nullptr; }

    ConversationOutcome Run(ConversationLimits limits = {}) {
        HostStream storage{nullptr};
        return RunConversation(StandIn(), &storage, *sink_, limits);
    }

    static std::vector<std::string> Reads(int n) { return std::vector<std::string>(static_cast<size_t>(n), "VwStreamRead"); }
    static std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    }

    Script script_;
    Sheets sheets_;
    std::unique_ptr<TextDecoder> decoder_;
    // Declared last and so destroyed first, before the listener and the decoder it was built from.
    std::unique_ptr<RoutineSink> sink_;
};

const std::vector<std::string> kStart = {"VwAllocProc", "VwLocalUp", "VwSetUser", "VwStreamOpen"};
// The release undoes the start in reverse, and the tests expect it whole after each conversation
// that got an instance.
const std::vector<std::string> kEnd = {"VwStreamClose", "VwLocalDown", "VwFreeProc"};

TEST_F(ConversationTest, ReadsEverySectionInChunksUntilItsSheetEnds) {
    const ConversationOutcome outcome = Run();
    EXPECT_EQ(outcome.end, ConversationEnd::completed);
    // Two sheets of three chunks give 6 chunks. The third section call finds no sheet and is not
    // counted.
    EXPECT_EQ(outcome.sections, 2u);
    EXPECT_EQ(outcome.chunks, 6u);
    // The last sheet ends with the document's end; one more section call confirms no sheet is left.
    EXPECT_EQ(script_.calls, Joined({kStart, {"VwStreamSection"}, Reads(3), {"VwStreamSection"}, Reads(3),
                                     {"VwStreamSection"}, kEnd}));
    EXPECT_GE(script_.routinesSet, 17);
    EXPECT_EQ(sheets_.names, (std::vector<std::string>{"Sheet1:3", "Sheet2:3"}));
}

TEST_F(ConversationTest, AFailedOpenStillReleasesTheInstance) {
    // The stream is closed even though opening it failed, so the expected calls are the start
    // followed directly by the full release.
    script_.openStatus = -3;
    const ConversationOutcome outcome = Run();
    EXPECT_EQ(outcome.end, ConversationEnd::openFailed);
    EXPECT_EQ(outcome.status, -3);
    EXPECT_EQ(script_.calls, Joined({kStart, kEnd}));
}

TEST_F(ConversationTest, AFailedSectionEndsTheReadingButKeepsWhatCameBefore) {
    // The second sheet fails, so no read follows it; the first was already complete and stays
    // delivered.
    script_.failSectionAt = 1;
    const ConversationOutcome outcome = Run();
    EXPECT_EQ(outcome.end, ConversationEnd::sectionFailed);
    EXPECT_EQ(outcome.status, -2);
    EXPECT_EQ(script_.calls, Joined({kStart, {"VwStreamSection"}, Reads(3), {"VwStreamSection"}, kEnd}));
    EXPECT_EQ(sheets_.names, (std::vector<std::string>{"Sheet1:3"}));
}

TEST_F(ConversationTest, AFilterThatNeverEndsASectionIsStopped) {
    script_.readsDoNothing = true;
    ConversationLimits limits;
    limits.maxEmptyChunks = 5;
    const ConversationOutcome outcome = Run(limits);
    EXPECT_EQ(outcome.end, ConversationEnd::stalled);
    EXPECT_EQ(script_.calls, Joined({kStart, {"VwStreamSection"}, Reads(5), kEnd}));
    EXPECT_EQ(sheets_.names, (std::vector<std::string>{"Sheet1:3"})) << "what was read is still handed on";
}

TEST_F(ConversationTest, AFilterThatSendsCellsForeverIsStoppedByTheChunkBound) {
    // Each read brings a cell, so the bound on empty chunks does not apply, and the sheet's own
    // end is far beyond the 10 reads allowed.
    script_.chunksPerSheet = 1000000;
    ConversationLimits limits;
    limits.maxChunksPerSection = 10;
    const ConversationOutcome outcome = Run(limits);
    EXPECT_EQ(outcome.end, ConversationEnd::stalled);
    EXPECT_EQ(outcome.chunks, 10u);
}

TEST_F(ConversationTest, AFilterWithEndlessSectionsIsStoppedBySectionBound) {
    script_.sheets = 1000;
    // Each sheet ends properly after one read, so neither chunk bound is met and only the number
    // of sections can stop the run.
    script_.chunksPerSheet = 1;
    ConversationLimits limits;
    limits.maxSections = 4;
    const ConversationOutcome outcome = Run(limits);
    EXPECT_EQ(outcome.end, ConversationEnd::stalled);
    EXPECT_EQ(outcome.sections, 4u);
    EXPECT_EQ(script_.calls.back(), "VwFreeProc");
}

TEST_F(ConversationTest, StopsAsSoonAsTheListenerHasWhatItWants) {
    // The first sheet satisfies the listener, so there is no second section call, and stopping
    // this way counts as completed, not as stalled.
    sheets_.wanted = 1;
    const ConversationOutcome outcome = Run();
    EXPECT_EQ(outcome.end, ConversationEnd::completed);
    EXPECT_EQ(script_.calls, Joined({kStart, {"VwStreamSection"}, Reads(3), kEnd}));
}

TEST_F(ConversationTest, NoInstanceNoConversation) {
    script_.allocFails = true;
    const ConversationOutcome outcome = Run();
    EXPECT_EQ(outcome.end, ConversationEnd::noInstance);
    // Without an instance there is nothing to release, so not even VwFreeProc may be called.
    EXPECT_EQ(script_.calls, (std::vector<std::string>{"VwAllocProc"}));
}

TEST_F(ConversationTest, AnIncompleteEntryTableIsRefusedUntouched) {
    FilterEntries entries = StandIn();
    // The table is checked before the first entry is used: one missing entry leaves the recorded
    // calls empty, without even an allocation.
    entries.streamRead = nullptr;
    HostStream storage{nullptr};
    EXPECT_EQ(RunConversation(entries, &storage, *sink_).end, ConversationEnd::incompleteTable);
    EXPECT_TRUE(script_.calls.empty());
}

}  // namespace
}  // namespace sdchost
