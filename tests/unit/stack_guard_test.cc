// A damaged stack frame ends the process the way the host's core library
// asks: the non-continuable failure, or the standard report and terminate.
// The test binary carries the filter's handler, so a frame of its own that
// overruns reaches it.
#include "services/host_services.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

// Writes past the end of a local buffer, over the frame's guard value.
__attribute__((noinline)) void OverrunTheFrame(size_t count) {
    volatile char buffer[8];
    for (size_t i = 0; i < count; ++i) buffer[i] = 'x';
}

void OverrunWithMode(int32_t mode) {
    SdcHostSetOverrunHandlerMode(mode);
    OverrunTheFrame(64);
}

#if defined(_WIN32)
// An unhandled exception ends a process with the exception's code; the C
// runtime's abort() exits with 3.
constexpr DWORD kStackBufferOverrun = 0xC0000409;
constexpr int kAbortExitCode = 3;
const auto RaisedFailure = ::testing::ExitedWithCode(static_cast<int>(kStackBufferOverrun));
const auto Aborted = ::testing::ExitedWithCode(kAbortExitCode);

// What a host's crash reporter would do: look at the exception first.
constexpr UINT kHandlerSawTheFailure = 77;
LONG CALLBACK ExitIfStackFailure(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    if (record->ExceptionCode == kStackBufferOverrun && (record->ExceptionFlags & EXCEPTION_NONCONTINUABLE) != 0)
        ExitProcess(kHandlerSawTheFailure);
    return EXCEPTION_CONTINUE_SEARCH;
}

TEST(StackGuardDeathTest, NonzeroModeRaisesAnExceptionTheHostSees) {
    EXPECT_EXIT(
        {
            AddVectoredExceptionHandler(1, ExitIfStackFailure);
            OverrunWithMode(1);
        },
        ::testing::ExitedWithCode(kHandlerSawTheFailure), "");
}
#else
const auto RaisedFailure = ::testing::KilledBySignal(SIGILL);
const auto Aborted = ::testing::KilledBySignal(SIGABRT);
#endif

TEST(StackGuardDeathTest, NonzeroModeRaisesTheNonContinuableFailure) {
    EXPECT_EXIT(OverrunWithMode(1), RaisedFailure, "");
}

TEST(StackGuardDeathTest, ZeroModeReportsAndTerminates) {
    EXPECT_EXIT(OverrunWithMode(0), Aborted, "stack smashing detected");
}

#endif

}  // namespace
