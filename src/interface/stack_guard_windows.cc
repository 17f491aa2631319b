// The library's own stack protection on Windows: the guard value the
// compiler's checks compare against, and the handler they call when a frame
// was damaged. Both are defined here, so the checks bind inside the DLL and no
// runtime support library (libssp) is linked; the host decides through
// QueryOverrunHandlerMode how the process ends.
#include "interface/host_services.h"
#include "interface/platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>

namespace {
// The value before the guard is set up; the same one the C runtimes of Windows
// start from, so an unset guard is recognisable.
constexpr uintptr_t kDefaultGuard = 0x00002B992DDFA232ull;
}  // namespace

extern "C" {

uintptr_t __stack_chk_guard = kDefaultGuard;

[[noreturn]] void __stack_chk_fail(void) {
    if (QueryOverrunHandlerMode() != 0) sdc::platform::RaiseOverrunFailure();
    sdc::platform::ReportOverrunAndTerminate();
}

}  // extern "C"

namespace {

// Set once when the DLL's runtime starts, before any of its functions can run,
// from what differs between processes and runs, as the Windows C runtimes make
// their stack cookie. It must not be checked itself: its frame began under the
// old value.
__attribute__((constructor, no_stack_protector)) void SetUpStackGuard() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    uintptr_t guard = (uintptr_t{now.dwHighDateTime} << 32) ^ now.dwLowDateTime;
    guard ^= uintptr_t{GetCurrentThreadId()} << 16;
    guard ^= uintptr_t{GetCurrentProcessId()};
    guard ^= static_cast<uintptr_t>(counter.QuadPart) << 32 ^ static_cast<uintptr_t>(counter.QuadPart);
    guard ^= reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (guard == kDefaultGuard || guard == 0) guard = kDefaultGuard + 1;
    __stack_chk_guard = guard;
}

}  // namespace
