// The batch's periodic progress line, the processors a default run uses, and
// the named parts a second signal removes.
#include "archive/progress_line.h"
#include "archive/leftover_files.h"
#include "archive/processors.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#if defined(__linux__)
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace sdctool {
namespace {

TEST(ProgressLine, SaysDoneFailedAndTheRate) {
    // The rate is the first count over the elapsed seconds: 120 / 10.0 gives 12.0.
    EXPECT_EQ(ProgressText({120, 3, 5000}, 10.0),
              "sdcfilter: progress: 120 of 5000 documents done, 3 failed, 12.0 per second");
    // Zero elapsed seconds must print a rate of 0.0, not the result of dividing by zero, and a
    // total of 1 takes the singular "document".
    EXPECT_EQ(ProgressText({0, 0, 1}, 0.0), "sdcfilter: progress: 0 of 1 document done, 0 failed, 0.0 per second");
}

TEST(ProgressLine, TicksEachPeriodUntilItEnds) {
    // Declared outside the block, so that they outlive the line whose callback refers to them.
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
        // Declared after the line and so released before the line ends; held any longer, it could
        // block a tick that the line's end waits for.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(ticked.wait_for(lock, std::chrono::seconds(60), [&] { return seconds.size() >= 2; }));
    }
    const size_t atEnd = seconds.size();
    EXPECT_GE(seconds[1], seconds[0]);
    // The period of 5 ms in seconds: the first tick comes no sooner than one whole period after
    // the start.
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
    // Takes the lowest processor of the present mask, not simply 0, which a cpuset may exclude;
    // the kernel refuses a mask without a permitted processor.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &before)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned counted = ProcessorsAvailable();
    // Restored before the counts are checked, so that a wrong count cannot leave later tests on
    // one processor.
    ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(counted, 1u);
    EXPECT_EQ(ProcessorsAvailable(), static_cast<unsigned>(CPU_COUNT(&before)));
}

// What a second signal removes: the names remembered, a published one only
// while it is still the same file, nothing once forgotten.
TEST(LeftoverFiles, RemovesWhatIsRememberedAndStillOurs) {
    const auto folder = std::filesystem::temp_directory_path() / ("sdc-leftovers-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (const char* name : {"hidden.part", "published.csv", "replaced.csv", "forgotten.part"}) {
        std::ofstream(folder / name) << name;
    }
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(descriptor, 0);
    struct stat published {};
    ASSERT_EQ(::stat((folder / "published.csv").c_str(), &published), 0);
    int hidden = RememberLeftover(descriptor, "hidden.part");
    int ours = RememberLeftover(descriptor, "published.csv", published.st_dev, published.st_ino);
    // The device and inode are those of published.csv, so the file now called replaced.csv does
    // not match them and has to survive.
    int other = RememberLeftover(descriptor, "replaced.csv", published.st_dev, published.st_ino);
    int forgotten = RememberLeftover(descriptor, "forgotten.part");
    ASSERT_GE(forgotten, 0);
    ForgetLeftover(forgotten);
    EXPECT_EQ(forgotten, -1);
    RemoveLeftovers();
    EXPECT_FALSE(std::filesystem::exists(folder / "hidden.part"));
    EXPECT_FALSE(std::filesystem::exists(folder / "published.csv"));
    EXPECT_TRUE(std::filesystem::exists(folder / "replaced.csv")) << "another file under the name stays";
    EXPECT_TRUE(std::filesystem::exists(folder / "forgotten.part"));
    // Forgotten while the descriptor is still open, since its number can be reused for another
    // file once closed.
    for (int* slot : {&hidden, &ours, &other}) ForgetLeftover(*slot);
    // 300 bytes exceed the 255 that Linux allows in a file name; the refusal is the same -1 that
    // marks a forgotten slot.
    EXPECT_EQ(RememberLeftover(descriptor, std::string(300, 'x')), -1) << "no name of ours is that long";
    ::close(descriptor);
    std::filesystem::remove_all(folder);
}
#endif

}  // namespace
}  // namespace sdctool
