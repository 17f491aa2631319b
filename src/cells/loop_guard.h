// Tells a walk along a chain of stream positions that it has come back to a
// position it visited, without remembering every position: one saved
// position is compared at every step and replaced by the current one after
// 1, 2, 4, 8, ... steps. Each position of the chain decides the next, so a
// walk that comes back loops for ever; one that never comes back is never
// stopped, and one that loops is stopped within a few rounds of its loop.
#pragma once

#include <cstdint>

namespace sdc {

struct LoopGuard {
    uint32_t saved;
    uint64_t steps;
    uint64_t nextSave;
};

[[nodiscard]] constexpr LoopGuard StartLoopGuard(uint32_t first) { return {first, 0, 1}; }

// True when the walk, stepping on to this position, has come back.
[[nodiscard]] constexpr bool ComesBack(LoopGuard* guard, uint32_t position) {
    if (position == guard->saved) return true;
    if (++guard->steps == guard->nextSave) {
        guard->saved = position;
        guard->steps = 0;
        guard->nextSave *= 2;
    }
    return false;
}

}  // namespace sdc
