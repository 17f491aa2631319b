// The progress of a batch whose standard error is no terminal (a log, a
// pipe): a line every kProgressSeconds with the documents done, failed and
// the rate, so that an unattended run shows it is alive before the summary.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace sdctool {

inline constexpr std::chrono::seconds kProgressSeconds{10};

struct ProgressCounts {
    size_t done = 0;
    size_t failed = 0;
    size_t total = 0;
};

// "sdcfilter: progress: 120 of 5000 documents done, 3 failed, 11.9 per second"
[[nodiscard]] std::string ProgressText(const ProgressCounts& counts, double seconds);

// A thread that calls `tick` with the seconds since the start every
// `period` until it is destroyed (the batch writes its line under its lock).
class ProgressLine {
public:
    using Tick = std::function<void(double seconds)>;
    ProgressLine(Tick tick, std::chrono::milliseconds period);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

private:
    void Run();

    Tick tick_;
    std::chrono::milliseconds period_;
    std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool ending_ = false;
    std::thread thread_;
};

// The line of a batch when `wanted`; null when not, or when no thread can be
// started for it (the run goes on without).
[[nodiscard]] std::unique_ptr<ProgressLine> StartProgressLine(bool wanted, ProgressLine::Tick tick);

}  // namespace sdctool
