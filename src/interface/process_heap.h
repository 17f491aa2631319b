// All memory of the filter comes from the process heap through these three
// calls, so that one place decides where it comes from and tests can make any
// single allocation fail.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sdc {

[[nodiscard]] void* HeapAllocate(size_t size);
[[nodiscard]] void* HeapAllocateZeroed(size_t size);
// Keeps the contents; on failure the old block stays valid and null comes back.
[[nodiscard]] void* HeapReallocate(void* block, size_t size);
void HeapRelease(void* block);

// The failure seam exists only in the test build of the filter. Counters are
// per thread, so that instances on other threads do not disturb a test.
namespace heap_seam {
// Make the n-th allocation or reallocation from now fail (1 = the next one);
// 0 turns failing off.
void FailAllocationNumber(uint64_t n);
// Allocations and reallocations attempted on this thread since the last reset.
[[nodiscard]] uint64_t AllocationCount();
// Blocks allocated and not yet released on this thread.
[[nodiscard]] int64_t LiveBlocks();
void Reset();
}  // namespace heap_seam

}  // namespace sdc
