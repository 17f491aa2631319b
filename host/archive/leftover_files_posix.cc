/*
 * Keeps a fixed table of file names that a signal handler can walk and delete without locks or
 * allocation. RememberLeftover claims a slot and fills it, ForgetLeftover frees it, and
 * RemoveLeftovers deletes what is held. The folder descriptor is stored, not duplicated, so it
 * must stay open until the slot is forgotten.
 */
#include "archive/leftover_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cstring>

namespace sdctool {
namespace {

// Longer names (never ours: at most 100 bytes and an extension) are not remembered.
constexpr size_t kLongestName = 128;

enum SlotState : int {
    kFree = 0,
    // Claimed but half written: other threads pass the slot by, and so does the handler.
    kFilling = 1,
    kHeld = 2
};

struct Slot {
    std::atomic<int> state{kFree};
    int folder = -1;
    dev_t device = 0;
    ino_t inode = 0;
    char name[kLongestName + 1] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

Slot slots[kMostLeftoverFiles];
std::atomic<int> nextFree{0};  // where the search for a free slot starts

}  // namespace

int RememberLeftover(int folder, const std::string& name, dev_t device, ino_t inode) {
    if (name.empty() || name.size() > kLongestName) return -1;
    // Only a hint, so relaxed order is enough: the exchange below decides who owns a slot, and a
    // stale start merely lengthens the search.
    const int start = nextFree.load(std::memory_order_relaxed);
    for (int i = 0; i < kMostLeftoverFiles; ++i) {
        const int at = (start + i) % kMostLeftoverFiles;
        Slot& slot = slots[at];
        int expected = kFree;
        if (!slot.state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) continue;
        slot.folder = folder;
        slot.device = device;
        slot.inode = inode;
        std::memcpy(slot.name, name.c_str(), name.size() + 1);
        // Pairs with the acquire load in RemoveLeftovers: a handler that sees kHeld also sees the
        // whole entry.
        slot.state.store(kHeld, std::memory_order_release);
        nextFree.store((at + 1) % kMostLeftoverFiles, std::memory_order_relaxed);
        return at;
    }
    return -1;
}

void ForgetLeftover(int& slot) {
    // Accepts -1, so a file that was not remembered, or already forgotten, needs no check by the
    // caller.
    if (slot < 0 || slot >= kMostLeftoverFiles) return;
    slots[slot].state.store(kFree, std::memory_order_release);
    slot = -1;
}

void RemoveLeftovers() {
    for (Slot& slot : slots) {
        if (slot.state.load(std::memory_order_acquire) != kHeld) continue;
        // Inode 0 means the caller gave no identity, and the name is removed whatever file it now
        // leads to.
        if (slot.inode != 0) {
            struct stat info {};
            if (::fstatat(slot.folder, slot.name, &info, AT_SYMLINK_NOFOLLOW) != 0 || info.st_dev != slot.device ||
                info.st_ino != slot.inode) {
                continue;  // no longer the file this run put there
            }
        }
        ::unlinkat(slot.folder, slot.name, 0);
    }
}

}  // namespace sdctool
