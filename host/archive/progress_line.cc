/*
 * Runs a background thread that calls a callback at a fixed period, and builds the text of a
 * progress line. The constructor starts the thread, which sleeps on a condition variable between
 * calls. The destructor sets a flag under the same mutex, wakes the thread and joins it.
 */
#include "archive/progress_line.h"

#include <cstdio>
#include <exception>

namespace sdctool {

std::string ProgressText(const ProgressCounts& counts, double seconds) {
    char rate[32];
    // At zero seconds the rate is 0.0 instead of a division by zero.
    std::snprintf(rate, sizeof rate, "%.1f", seconds > 0 ? static_cast<double>(counts.done) / seconds : 0.0);
    return "sdcfilter: progress: " + std::to_string(counts.done) + " of " + std::to_string(counts.total) +
           (counts.total == 1 ? " document" : " documents") + " done, " + std::to_string(counts.failed) + " failed, " +
           rate + " per second";
}

// thread_ is declared last, so Run finds the mutex, the condition variable and the flag already
// built.
ProgressLine::ProgressLine(Tick tick, std::chrono::milliseconds period)
    : tick_(std::move(tick)), period_(period), start_(std::chrono::steady_clock::now()), thread_([this] { Run(); }) {}

ProgressLine::~ProgressLine() {
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void ProgressLine::Run() {
    std::unique_lock lock(mutex_);
    for (auto next = start_ + period_;; next += period_) {
        if (wake_.wait_until(lock, next, [this] { return ending_; })) return;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        // The tick runs unlocked so that the destructor can set ending_ meanwhile; the predicate
        // sees it before the next wait.
        lock.unlock();
        tick_(seconds);
        lock.lock();
    }
}

std::unique_ptr<ProgressLine> StartProgressLine(bool wanted, ProgressLine::Tick tick) {
    if (!wanted) return nullptr;
    try {
        return std::make_unique<ProgressLine>(std::move(tick), kProgressSeconds);
    } catch (const std::exception&) {
        return nullptr;  // no thread to spare: the summary still comes
    }
}

}  // namespace sdctool
