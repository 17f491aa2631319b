// The output routine slots of an instance: which slot holds which routine
// number, and one typed call per routine the filter sends to the host. Every
// call passes user1 and user2 last; only OutBreak's answer and the identifier
// OutDefineText stores come back.
#pragma once

#include "interface/filter_proc.h"

#include <array>
#include <cstdint>

namespace sdc {

inline constexpr int16_t kNoSlot = -1;
// SDC_ROUTINE_REPLACES_4 also takes over the slot of routine 4.
inline constexpr int kSharedSlot = 3;

// Runs of routine numbers and the slot their first number goes to.
struct SlotRun {
    int firstNumber;
    int lastNumber;
    int firstSlot;
};
inline constexpr std::array<SlotRun, 14> kSlotRuns{{
    {1, 30, 0},
    {113, 113, 30},
    {109, 112, 31},
    {31, 35, 35},
    {104, 104, 40},
    {36, 69, 41},
    {122, 122, 75},
    {70, 75, 76},
    {114, 114, 82},
    {76, 103, 83},
    {105, 108, 111},
    {115, 118, 115},
    {121, 121, 121},
    {123, 123, 122},
}};

constexpr std::array<int16_t, SDC_ROUTINE_LAST + 1> MakeSlotTable() {
    std::array<int16_t, SDC_ROUTINE_LAST + 1> table{};
    for (auto& slot : table) slot = kNoSlot;
    for (const SlotRun& run : kSlotRuns)
        for (int number = run.firstNumber; number <= run.lastNumber; ++number)
            table[static_cast<size_t>(number)] = static_cast<int16_t>(run.firstSlot + (number - run.firstNumber));
    return table;
}
// Slot of each routine number; kNoSlot for 0, 119 and 120.
inline constexpr std::array<int16_t, SDC_ROUTINE_LAST + 1> kSlotOfRoutine = MakeSlotTable();

static_assert(kSlotOfRoutine[119] == kNoSlot && kSlotOfRoutine[120] == kNoSlot);
static_assert(kSlotOfRoutine[113] == 30 && kSlotOfRoutine[104] == 40 && kSlotOfRoutine[122] == 75);
static_assert(kSlotOfRoutine[103] == 110 && kSlotOfRoutine[123] == 122 && kSlotOfRoutine[62] == 67);

// Stands in for every routine the host has not supplied.
extern "C" int32_t SDC_CALL NoOpRoutine(void);
[[nodiscard]] inline SdcRoutine NoOpRoutineAddress() { return reinterpret_cast<SdcRoutine>(&NoOpRoutine); }

// The routine of a number as registered, or null when the slot is empty or
// holds the no-op: the typed calls below then do nothing and answer 0.
template <typename Routine>
[[nodiscard]] inline Routine Registered(const FilterProc* proc, int number) {
    const SdcRoutine routine = proc->routines[kSlotOfRoutine[static_cast<size_t>(number)]];
    if (routine == nullptr || routine == NoOpRoutineAddress()) return nullptr;
    return reinterpret_cast<Routine>(routine);
}

inline void OutChar(const FilterProc* p, uint16_t character) {
    if (auto r = Registered<OutCharRoutine>(p, SDC_OUT_CHAR)) r(character, p->user1, p->user2);
}
inline void OutSpecial(const FilterProc* p, uint16_t code) {
    if (auto r = Registered<OutSpecialRoutine>(p, SDC_OUT_SPECIAL)) r(code, p->user1, p->user2);
}
// Answers the low 16 bits of the host's result.
[[nodiscard]] inline uint16_t OutBreak(const FilterProc* p, uint16_t kind) {
    if (auto r = Registered<OutBreakRoutine>(p, SDC_OUT_BREAK))
        return static_cast<uint16_t>(r(kind, 0, p->user1, p->user2));
    return 0;
}
inline void OutColumnsBegin(const FilterProc* p) {
    if (auto r = Registered<OutColumnsBeginRoutine>(p, SDC_OUT_COLUMNS_BEGIN)) r(p->user1, p->user2);
}
inline void OutColumnsEnd(const FilterProc* p) {
    if (auto r = Registered<OutColumnsEndRoutine>(p, SDC_OUT_COLUMNS_END)) r(p->user1, p->user2);
}
inline void OutSectionAttr(const FilterProc* p, uint32_t a, uint32_t b, uint32_t c) {
    if (auto r = Registered<OutSectionAttrRoutine>(p, SDC_OUT_SECTION_ATTR)) r(a, b, c, p->user1, p->user2);
}
inline void OutSectionName(const FilterProc* p, const char* name) {
    if (auto r = Registered<OutSectionNameRoutine>(p, SDC_OUT_SECTION_NAME)) r(name, p->user1, p->user2);
}
inline void OutSectionInfo(const FilterProc* p, const SectionInfo* info) {
    if (auto r = Registered<OutSectionInfoRoutine>(p, SDC_OUT_SECTION_INFO)) r(info, p->user1, p->user2);
}
inline void OutTagBegin(const FilterProc* p, uint32_t tag, uint32_t value, const uint32_t* valueHolder) {
    if (auto r = Registered<OutTagBeginRoutine>(p, SDC_OUT_TAG_BEGIN)) r(tag, value, valueHolder, p->user1, p->user2);
}
inline void OutTagEnd(const FilterProc* p, uint32_t tag, uint32_t value) {
    if (auto r = Registered<OutTagEndRoutine>(p, SDC_OUT_TAG_END)) r(tag, value, p->user1, p->user2);
}
inline void OutDefineText(const FilterProc* p, const uint16_t* characters, uint32_t kind, uint32_t length,
                          uint32_t* identifier) {
    if (auto r = Registered<OutDefineTextRoutine>(p, SDC_OUT_DEFINE_TEXT))
        r(characters, kind, length, identifier, p->user1, p->user2);
}
inline void OutColumnAttr(const FilterProc* p, uint32_t code, uint32_t identifier, uint32_t two) {
    if (auto r = Registered<OutColumnAttrRoutine>(p, SDC_OUT_COLUMN_ATTR)) r(code, identifier, two, p->user1, p->user2);
}
inline void OutBlankCells(const FilterProc* p, uint32_t count) {
    if (auto r = Registered<OutBlankCellsRoutine>(p, SDC_OUT_BLANK_CELLS)) r(count, 0, 0, 0, p->user1, p->user2);
}
inline void OutTextCell(const FilterProc* p) {
    if (auto r = Registered<OutTextCellRoutine>(p, SDC_OUT_TEXT_CELL)) r(0, 0, 0, p->user1, p->user2);
}
inline void OutCellAttr(const FilterProc* p, uint32_t kind, uint32_t value) {
    if (auto r = Registered<OutCellAttrRoutine>(p, SDC_OUT_CELL_ATTR)) r(kind, 0, value, p->user1, p->user2);
}
inline void OutNumberCell(const FilterProc* p, uint16_t four, const void* block) {
    if (auto r = Registered<OutNumberCellRoutine>(p, SDC_OUT_NUMBER_CELL)) r(four, 0, block, p->user1, p->user2);
}
inline void OutProperty(const FilterProc* p, uint32_t code, uint32_t value) {
    if (auto r = Registered<OutPropertyRoutine>(p, SDC_OUT_PROPERTY)) r(code, value, 0, 0, p->user1, p->user2);
}

}  // namespace sdc
