// The few things the filter asks of the operating system: process heap blocks
// and the end of the process when a damaged stack frame is found. One file per
// platform implements them (*_posix.cc, *_windows.cc).
#pragma once

#include <cstddef>

namespace sdc::platform {

[[nodiscard]] void* HeapAllocate(size_t size, bool zeroFill);
[[nodiscard]] void* HeapReallocate(void* block, size_t size);
void HeapRelease(void* block);

// Never returns: raises the platform's non-continuable stack-overrun failure.
[[noreturn]] void RaiseOverrunFailure();
// Never returns: the platform's standard report-and-terminate path.
[[noreturn]] void ReportOverrunAndTerminate();

}  // namespace sdc::platform
