// The C allocator stands in for the process heap, and the stack-overrun paths
// use the nearest POSIX equivalents of the Windows ones.
#include "interface/platform.h"

#include <unistd.h>
#include <cstdlib>

namespace sdc::platform {

void* HeapAllocate(size_t size, bool zeroFill) {
    // A zero-byte request still gets a block of its own, as the process heap gives.
    if (size == 0) size = 1;
    return zeroFill ? std::calloc(1, size) : std::malloc(size);
}

void* HeapReallocate(void* block, size_t size) { return std::realloc(block, size == 0 ? 1 : size); }

void HeapRelease(void* block) { std::free(block); }

// The fast-fail of Windows (exception 0xC0000409) cannot be continued or caught
// by ordinary code; a trap instruction is its nearest equivalent: SIGILL.
void RaiseOverrunFailure() { __builtin_trap(); }

void ReportOverrunAndTerminate() {
    static constexpr char kMessage[] = "*** stack smashing detected ***: terminated\n";
    ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    (void)ignored;
    std::abort();
}

}  // namespace sdc::platform
