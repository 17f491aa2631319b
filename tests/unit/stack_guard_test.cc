// A damaged stack frame ends the process the way the host's core library
// asks: the non-continuable failure, or the standard report and terminate.
// The test binary carries the filter's handler, so a frame of its own that
// overruns reaches it.
#include "host_services.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>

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

TEST(StackGuardDeathTest, NonzeroModeRaisesTheNonContinuableFailure) {
    EXPECT_EXIT(OverrunWithMode(1), ::testing::KilledBySignal(SIGILL), "");
}

TEST(StackGuardDeathTest, ZeroModeReportsAndTerminates) {
    EXPECT_EXIT(OverrunWithMode(0), ::testing::KilledBySignal(SIGABRT), "stack smashing detected");
}

#endif

}  // namespace
