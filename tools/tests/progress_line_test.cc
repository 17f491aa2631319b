// The batch's periodic progress line and the processors a default run uses.
#include "processors.h"
#include "progress_line.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace sdctool {
namespace {

TEST(ProgressLine, SaysDoneFailedAndTheRate) {
    // The rate is documents done over seconds, 120 / 10.0 = 12.0; adding the 3 failures would give
    // 12.3.
    EXPECT_EQ(ProgressText({120, 3, 5000}, 10.0),
              "sdcfilter: progress: 120 of 5000 documents done, 3 failed, 12.0 per second");
    // Zero elapsed seconds must print a rate of 0.0, and a total of 1 takes the singular
    // "document".
    EXPECT_EQ(ProgressText({0, 0, 1}, 0.0), "sdcfilter: progress: 0 of 1 document done, 0 failed, 0.0 per second");
}

TEST(ProgressLine, TicksEachPeriodUntilItEnds) {
    std::mutex mutex;
    std::condition_variable ticked;
    std::vector<double> seconds;
    {
        ProgressLine line(
            [&](double at) {
                const std::lock_guard lock(mutex);
                seconds.push_back(at);
                ticked.notify_all();
            },
            std::chrono::milliseconds(5));
        // Declared after the line, so it unlocks first on leaving the block, even when the
        // assertion fails; a tick waiting for the mutex can then finish while the line is ending.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(ticked.wait_for(lock, std::chrono::seconds(60), [&] { return seconds.size() >= 2; }));
    }
    const size_t atEnd = seconds.size();
    EXPECT_GE(seconds[1], seconds[0]);
    // Ticks report seconds, so the 5 ms period is 0.005, and the first comes no sooner than one
    // full period.
    EXPECT_GE(seconds[0], 0.005);
    EXPECT_EQ(seconds.size(), atEnd) << "no tick after the line ended";
    EXPECT_EQ(StartProgressLine(false, [](double) {}), nullptr);
}

#if defined(__linux__)
// taskset or a container's cpuset leaves fewer processors than the machine has.
TEST(Processors, CountsThoseOfTheAffinityMask) {
    cpu_set_t before;
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    // Takes the lowest processor already allowed, since one outside the cpuset would be refused.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &before)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned counted = ProcessorsAvailable();
    // The old mask goes back before the count is checked, so a wrong count does not leave this
    // thread pinned.
    ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(counted, 1u);
    EXPECT_EQ(ProcessorsAvailable(), static_cast<unsigned>(CPU_COUNT(&before)));
}
#endif

}  // namespace
}  // namespace sdctool
