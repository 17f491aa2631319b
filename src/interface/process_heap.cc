#include "interface/process_heap.h"

#include "interface/platform.h"

namespace sdc {

#if defined(SDC_HEAP_TEST_SEAM)
namespace {
thread_local uint64_t attempts = 0;
thread_local uint64_t failAt = 0;
thread_local int64_t live = 0;

// True when this attempt is the one the test asked to fail.
bool AttemptFails() {
    ++attempts;
    return failAt != 0 && attempts == failAt;
}
}  // namespace

namespace heap_seam {
void FailAllocationNumber(uint64_t n) { failAt = n == 0 ? 0 : attempts + n; }
uint64_t AllocationCount() { return attempts; }
int64_t LiveBlocks() { return live; }
void Reset() {
    attempts = 0;
    failAt = 0;
    live = 0;
}
}  // namespace heap_seam

#define SDC_SEAM_FAILS() AttemptFails()
#define SDC_SEAM_COUNT(delta) (live += (delta))
#else
namespace heap_seam {
void FailAllocationNumber(uint64_t) {}
uint64_t AllocationCount() { return 0; }
int64_t LiveBlocks() { return 0; }
void Reset() {}
}  // namespace heap_seam
#define SDC_SEAM_FAILS() false
#define SDC_SEAM_COUNT(delta) ((void)0)
#endif

void* HeapAllocate(size_t size) {
    if (SDC_SEAM_FAILS()) return nullptr;
    void* block = platform::HeapAllocate(size, false);
    if (block != nullptr) SDC_SEAM_COUNT(1);
    return block;
}

void* HeapAllocateZeroed(size_t size) {
    if (SDC_SEAM_FAILS()) return nullptr;
    void* block = platform::HeapAllocate(size, true);
    if (block != nullptr) SDC_SEAM_COUNT(1);
    return block;
}

void* HeapReallocate(void* block, size_t size) {
    if (SDC_SEAM_FAILS()) return nullptr;
    return platform::HeapReallocate(block, size);
}

void HeapRelease(void* block) {
    if (block == nullptr) return;
    SDC_SEAM_COUNT(-1);
    platform::HeapRelease(block);
}

}  // namespace sdc
