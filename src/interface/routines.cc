#include "interface/routines.h"

extern "C" int32_t SDC_CALL NoOpRoutine(void) { return 0; }

namespace {

bool BelongsToNumber(size_t slot) {
    for (int number = SDC_ROUTINE_FIRST; number <= SDC_ROUTINE_LAST; ++number)
        if (sdc::kSlotOfRoutine[static_cast<size_t>(number)] == static_cast<int16_t>(slot)) return true;
    return false;
}

}  // namespace

extern "C" SDC_EXPORT void SDC_CALL VwSetSoRtn(int16_t number, SdcRoutine routine, FilterProc* proc) {
    if (routine == nullptr) routine = sdc::NoOpRoutineAddress();
    if (number < SDC_ROUTINE_FIRST || number > SDC_ROUTINE_LAST) return;
    const int16_t slot = sdc::kSlotOfRoutine[static_cast<size_t>(number)];
    if (slot == sdc::kNoSlot) return;
    proc->routines[slot] = routine;
    if (number == SDC_ROUTINE_REPLACES_4) proc->routines[sdc::kSharedSlot] = routine;
}

extern "C" SDC_EXPORT void SDC_CALL VwLocalUp(uint64_t value, uint64_t* location, FilterProc* proc) {
    *location = value;
    // Slots 119 and 120 belong to no routine number and keep what they hold.
    for (size_t slot = 0; slot < SDC_ROUTINE_SLOTS; ++slot)
        if (BelongsToNumber(slot)) proc->routines[slot] = sdc::NoOpRoutineAddress();
}
