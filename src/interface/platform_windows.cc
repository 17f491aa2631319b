// The process heap of Windows, and the two ways a process ends when a damaged
// stack frame is found.
#include "interface/platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdlib>

namespace sdc::platform {

namespace {
// The status of a failed stack-cookie check, as Windows reports it.
constexpr DWORD kStackBufferOverrun = 0xC0000409;
}  // namespace

void* HeapAllocate(size_t size, bool zeroFill) {
    return HeapAlloc(GetProcessHeap(), zeroFill ? HEAP_ZERO_MEMORY : 0, size);
}

// HeapReAlloc does not take a null block, unlike realloc; a null block is a
// fresh allocation.
void* HeapReallocate(void* block, size_t size) {
    if (block == nullptr) return HeapAllocate(size, false);
    return HeapReAlloc(GetProcessHeap(), 0, block, size);
}

void HeapRelease(void* block) {
    if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

// Raised, not fast-failed: the host asked for an exception, so its vectored
// and unhandled-exception handlers (a crash reporter) still see it. It cannot
// be continued; a handler that tries gets a further, fatal exception.
void RaiseOverrunFailure() {
    RaiseException(kStackBufferOverrun, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    // Only reached if something unwound past the raise without ending us.
    TerminateProcess(GetCurrentProcess(), kStackBufferOverrun);
    __builtin_unreachable();
}

// The message the C libraries' own handlers print, written straight to the
// standard error handle (the stack may be damaged, so no formatting), then
// the C runtime's abort.
void ReportOverrunAndTerminate() {
    static constexpr char kMessage[] = "*** stack smashing detected ***: terminated\n";
    const HANDLE standardError = GetStdHandle(STD_ERROR_HANDLE);
    if (standardError != nullptr && standardError != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(standardError, kMessage, sizeof kMessage - 1, &written, nullptr);
    }
    std::abort();
}

}  // namespace sdc::platform
