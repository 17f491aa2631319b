// The instance block, the routine slots, the entry table and the information
// answers, through the exported entry points.
#include "interface/process_heap.h"
#include "interface/routines.h"

#include <sdcfilter/sdcfilter.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

// Distinct addresses to register; never called.
void RoutineA() {}
void RoutineB() {}
// The casts only make the addresses fit a slot; the tests compare these pointer values and never
// call through them.
SdcRoutine A() { return reinterpret_cast<SdcRoutine>(&RoutineA); }
SdcRoutine B() { return reinterpret_cast<SdcRoutine>(&RoutineB); }

// Owns one allocated block for the length of a test and hands it back on scope exit. slots()
// returns a copy of the routine array, so a test can keep a snapshot and compare it after a call.
struct Instance {
    FilterProc* proc = VwAllocProc();
    ~Instance() { VwFreeProc(proc); }
    std::vector<SdcRoutine> slots() const { return {std::begin(proc->routines), std::end(proc->routines)}; }
};

TEST(InstanceBlock, AllocatesZeroFilledAndNamesItself) {
    Instance i;
    ASSERT_NE(i.proc, nullptr);
    EXPECT_EQ(i.proc->selfBlock, i.proc);
    // Compares only the bytes in front of selfBlock, because selfBlock itself holds the block's
    // own address and is not zero.
    std::vector<uint8_t> zero(offsetof(FilterProc, selfBlock), 0);
    EXPECT_EQ(std::memcmp(i.proc, zero.data(), zero.size()), 0);
}

TEST(InstanceBlock, AllocationFailureGivesNull) {
    sdc::heap_seam::Reset();
    sdc::heap_seam::FailAllocationNumber(1);
    EXPECT_EQ(VwAllocProc(), nullptr);
    EXPECT_EQ(sdc::heap_seam::LiveBlocks(), 0);
    // The seam's state outlives this test, so it is put back here. The checks above are EXPECT
    // rather than ASSERT, so this line runs even when one of them fails.
    sdc::heap_seam::Reset();
}

TEST(InstanceBlock, FreeWithoutSelfBlockDoesNothing) {
    // Value initialisation leaves selfBlock null, which is the case under test.
    FilterProc block{};
    VwFreeProc(&block);  // would release a stack block if it looked past selfBlock
    SUCCEED();
}

TEST(InstanceBlock, UserWordsAndLocalCallsStoreValuesBitForBit) {
    Instance i;
    // The two halves of each value differ, and the second has its top bit set, so truncation,
    // swapped words or swapped arguments would show.
    VwSetUser(0x0123456789ABCDEFull, 0xFEDCBA9876543210ull, i.proc);
    EXPECT_EQ(i.proc->user1, 0x0123456789ABCDEFull);
    EXPECT_EQ(i.proc->user2, 0xFEDCBA9876543210ull);
    uint64_t out = 0;
    VwLocalDown(0x8000000000000001ull, &out);
    EXPECT_EQ(out, 0x8000000000000001ull);
    VwLocalUp(0xFFFFFFFFFFFFFFFFull, &out, i.proc);
    EXPECT_EQ(out, 0xFFFFFFFFFFFFFFFFull);
}

TEST(RoutineSlots, NumbersOutsideTheTableChangeNothing) {
    Instance i;
    const auto before = i.slots();
    // Besides 0, 124 and the int16_t extremes, 119 and 120 are refused although higher numbers
    // such as 121 to 123 are accepted.
    for (int16_t number : {0, 124, -1, -32768, 119, 120, 32767}) VwSetSoRtn(number, A(), i.proc);
    EXPECT_EQ(i.slots(), before);
}

TEST(RoutineSlots, EveryNumberReachesItsSlot) {
    struct Case {
        int16_t number;
        size_t slot;
    };
    // Numbers map to slots in shifted runs, and the cases sit mostly at the ends of those runs.
    // For example 31 to 35 land 4 higher, in 35 to 39, while 104 takes slot 40, which pushes 36 to
    // slot 41, 5 higher.
    const Case cases[] = {{1, 0},     {30, 29},   {113, 30},  {109, 31},  {112, 34},  {31, 35},  {35, 39}, {104, 40},
                          {36, 41},   {69, 74},   {122, 75},  {70, 76},   {75, 81},   {114, 82}, {76, 83}, {103, 110},
                          {105, 111}, {108, 114}, {115, 115}, {118, 118}, {123, 122}, {5, 4},    {62, 67}, {99, 106}};
    for (const Case& c : cases) {
        Instance i;
        auto expected = i.slots();
        expected[c.slot] = A();
        VwSetSoRtn(c.number, A(), i.proc);
        // Comparing the whole array also catches a write to a second slot, not just a missing one.
        EXPECT_EQ(i.slots(), expected) << "routine " << c.number;
    }
}

TEST(RoutineSlots, NullRoutineBecomesTheNoOp) {
    Instance i;
    VwSetSoRtn(5, nullptr, i.proc);
    EXPECT_EQ(i.proc->routines[4], sdc::NoOpRoutineAddress());
}

TEST(RoutineSlots, Routine121SharesTheSlotOfRoutine4) {
    Instance i;
    VwSetSoRtn(4, A(), i.proc);
    // Routine 121 is written to both slot 3 and slot 121, whereas routine 4 writes slot 3 only. So
    // slot 3 goes A, B, A as the last writer wins, and slot 121 keeps B.
    VwSetSoRtn(121, B(), i.proc);
    EXPECT_EQ(i.proc->routines[3], B());
    EXPECT_EQ(i.proc->routines[121], B());
    VwSetSoRtn(4, A(), i.proc);
    EXPECT_EQ(i.proc->routines[3], A());
    EXPECT_EQ(i.proc->routines[121], B());
}

TEST(RoutineSlots, LocalUpResetsEveryRoutineSlotButLeaves119And120) {
    Instance i;
    // Filling each slot with A first makes a reset slot differ from one that was left alone.
    for (auto& slot : i.proc->routines) slot = A();
    uint64_t out = 0;
    VwLocalUp(7, &out, i.proc);
    for (size_t slot = 0; slot < SDC_ROUTINE_SLOTS; ++slot) {
        const bool unnumbered = slot == 119 || slot == 120;
        EXPECT_EQ(i.proc->routines[slot], unnumbered ? A() : sdc::NoOpRoutineAddress()) << "slot " << slot;
    }
}

// The entry table as a host fills it: sentinels mark what was left alone.
std::vector<void*> TableFor(uint16_t version) {
    // Forty entries reach past slot 33, the last one the table is expected to fill, so a write to
    // slots 34 to 39 would show up as a lost sentinel.
    std::vector<void*> table(40, reinterpret_cast<void*>(uintptr_t{0xDEAD}));
    VwGetRtns(table.data(), version);
    return table;
}

// Must stay equal to the fill value in TableFor. It is not null, so an entry set to null can be
// told from one never written.
void* Sentinel() { return reinterpret_cast<void*>(uintptr_t{0xDEAD}); }
template <typename F>
void* Address(F f) {
    return reinterpret_cast<void*>(f);
}

TEST(EntryTable, SlotsByTableVersion) {
    // Slots 0 to 17, expected to be the same for each version tested. Slots 15 and 16 are written
    // as null, not skipped.
    const std::vector<void*> first = {Address(&VwStreamOpen),
                                      Address(&VwStreamSection),
                                      Address(&VwStreamRead),
                                      Address(&VwStreamTell),
                                      Address(&VwStreamSeek),
                                      Address(&VwGetInfo),
                                      Address(&VwGetData),
                                      Address(&VwSetData),
                                      Address(&VwLocalUp),
                                      Address(&VwLocalDown),
                                      Address(&VwAllocProc),
                                      Address(&VwFreeProc),
                                      Address(&VwSetUser),
                                      Address(&VwSetSoRtn),
                                      Address(&VwStreamClose),
                                      nullptr,
                                      nullptr,
                                      Address(&VwStreamReadRecord)};
    struct Case {
        uint16_t version;
        bool doSpecial, null19to22, null23to33;
    };
    // The versions sit on both sides of each threshold: 19 adds slot 18, 23 nulls slots 19 to 22,
    // and 30 nulls slots 23 to 33. Version 22, for instance, still leaves slot 19 untouched.
    for (const Case c : {Case{18, false, false, false}, Case{19, true, false, false}, Case{22, true, false, false},
                         Case{23, true, true, false}, Case{29, true, true, false}, Case{30, true, true, true},
                         Case{0xFFFF, true, true, true}}) {
        std::vector<void*> expected = first;
        expected.push_back(c.doSpecial ? Address(&VwDoSpecial) : Sentinel());
        // Entries are appended, so these loops must run in slot order for each index to match its
        // slot.
        for (int slot = 19; slot <= 22; ++slot) expected.push_back(c.null19to22 ? nullptr : Sentinel());
        for (int slot = 23; slot <= 33; ++slot) expected.push_back(c.null23to33 ? nullptr : Sentinel());
        while (expected.size() < 40) expected.push_back(Sentinel());
        EXPECT_EQ(TableFor(c.version), expected) << "version " << c.version;
    }
}

TEST(Information, AnswersCodes1To13AndNothingElse) {
    struct Case {
        uint16_t code;
        std::vector<uint8_t> bytes;
    };
    // Bytes are listed as they lie in memory, low byte first: code 4 gives 0x90, 0x01, which is
    // 0x0190 or 400. Text answers include their terminating zero, and an empty list means the code
    // is refused.
    const std::vector<Case> cases = {
        {1, {20, 0}},
        {2, {88, 0}},
        {3, {0, 0}},
        {4, {0x90, 0x01}},
        {5, {0xB8, 0x01}},
        {6, {1, 0}},
        {7, {0xA9, 0x05}},
        {8, {'A', 'p', 'r', ' ', '2', '7', ' ', '2', '0', '0', '8', 0}},
        {9, {'2', '2', ':', '3', '1', ':', '2', '8', 0}},
        {10, {0, 0}},
        {11, {0, 0}},
        {12, {0x78, 0x56, 0x34, 0x12}},
        {13, {0, 0, 0, 0}},
        {0, {}},
        {14, {}},
        {0xFFFF, {}},
    };
    // This value occurs in none of the answers, so a byte written past the end of an answer is
    // noticed.
    constexpr uint8_t kGuard = 0xCC;
    for (const Case& c : cases) {
        std::array<uint8_t, 32> answer;
        answer.fill(kGuard);
        // The return value is 1 for an answered code and 0 for a refused one, whose buffer must
        // stay all guard bytes.
        EXPECT_EQ(VwGetInfo(answer.data(), c.code), c.bytes.empty() ? 0u : 1u) << "code " << c.code;
        std::array<uint8_t, 32> expected;
        expected.fill(kGuard);
        std::copy(c.bytes.begin(), c.bytes.end(), expected.begin());
        EXPECT_EQ(answer, expected) << "code " << c.code;
    }
}

TEST(SaveDataCopies, RoundTripTouchesOnly20Bytes) {
    Instance i;
    std::array<uint8_t, 24> in;
    // Each byte names its own offset: 0xA0 at offset 0, up to 0xB7 at offset 23.
    for (size_t k = 0; k < in.size(); ++k) in[k] = static_cast<uint8_t>(0xA0 + k);
    VwSetData(in.data(), i.proc);
    EXPECT_EQ(i.proc->state.save.savedPosition, 0xA3A2A1A0u);
    // Offsets 18 and 19 hold 0xB2 and 0xB3, read low byte first as 0xB3B2. These are the last two
    // of the 20 bytes, so a copy that stops short fails here.
    EXPECT_EQ(i.proc->state.save.lastStyle, 0xB3B2);
    EXPECT_EQ(i.proc->state.infoReader, nullptr) << "the 21st byte onwards is not part of SaveData";
    std::array<uint8_t, 24> out;
    // 0x11 lies outside the input range 0xA0 to 0xB7, so the four tail bytes prove untouched only
    // if they still hold it.
    out.fill(0x11);
    VwGetData(out.data(), i.proc);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 20, in.begin()));
    EXPECT_TRUE(std::all_of(out.begin() + 20, out.end(), [](uint8_t b) { return b == 0x11; }));
}

// These calls take no arguments and give nothing to inspect, so coming back from them is the whole
// check.
TEST(DoNothingEntryPoints, ReturnAtOnce) {
    VwStreamReadRecord();
    VwDoSpecial();
    VwGetSectionDataFunc();
    VwSetSectionDataFunc();
    SUCCEED();
}

}  // namespace
