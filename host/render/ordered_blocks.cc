#include "render/ordered_blocks.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif
#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace sdchost {
namespace {

// Blocks a thread may be ahead of the writer: enough that no thread waits on
// a slow block, few enough that the finished text held stays small.
constexpr unsigned kSlotsPerThread = 2;
constexpr uint64_t kCellsPerBlock = 16384;
constexpr uint64_t kTextBytesPerBlock = uint64_t{1} << 20;
// A sheet's blocks are made by at most this many threads; more cores than
// this gain little against the one writer.
constexpr unsigned kMostThreads = 8;

// Making a block's text needs little stack: the makers' threads get this
// much instead of the system's default (8 MiB of address space on Linux),
// so that a process under an address-space limit can still start them.
constexpr size_t kMakerStackBytes = size_t{1} << 20;

// Threads all the sheets rendered at the same moment may start: a batch
// that converts several documents at once already keeps the processors busy.
// (The thread that writes a sheet's blocks mostly waits for them.)
std::atomic<int>& SpareThreads() {
    static std::atomic<int> spare{static_cast<int>(UsableProcessors())};
    return spare;
}

// Takes up to `wanted` of the spare threads; gives them back when done.
class ThreadShare {
public:
    explicit ThreadShare(unsigned wanted) {
        int spare = SpareThreads().load();
        do {
            taken_ = std::clamp(spare, 0, static_cast<int>(wanted));
        } while (!SpareThreads().compare_exchange_weak(spare, spare - taken_));
    }
    ~ThreadShare() { SpareThreads() += taken_; }
    ThreadShare(const ThreadShare&) = delete;
    ThreadShare& operator=(const ThreadShare&) = delete;
    [[nodiscard]] unsigned taken() const { return static_cast<unsigned>(taken_); }

private:
    int taken_ = 0;
};

// A thread with a small stack; false when the system gives none.
class MakerThread {
public:
    MakerThread() = default;
    MakerThread(const MakerThread&) = delete;
    MakerThread& operator=(const MakerThread&) = delete;

#if defined(_WIN32)
    bool Start(std::function<void()> run) {
        try {
            thread_ = std::thread(std::move(run));
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }
    void Join() { thread_.join(); }

private:
    std::thread thread_;
#else
    bool Start(std::function<void()> run) {
        run_ = std::move(run);
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) != 0) return false;
        pthread_attr_setstacksize(&attributes, kMakerStackBytes);
        const bool started = pthread_create(&thread_, &attributes, &Run, this) == 0;
        pthread_attr_destroy(&attributes);
        return started;
    }
    void Join() { pthread_join(thread_, nullptr); }

private:
    static void* Run(void* self) {
        static_cast<MakerThread*>(self)->run_();
        return nullptr;
    }
    std::function<void()> run_;
    pthread_t thread_{};
#endif
};

struct Slot {
    std::string text;
    uint64_t block = 0;  // the block the slot holds or will hold
    bool ready = false;
};

class Workshop {
public:
    Workshop(const BlockWork& work, unsigned threads)
        : work_(work), slots_(std::min<uint64_t>(work.blocks, uint64_t{threads} * kSlotsPerThread)) {
        for (uint64_t i = 0; i < slots_.size(); ++i) slots_[i].block = i;
    }

    // Makes blocks until none is left or the work stopped. What `make`
    // throws (memory running out, most likely) stops the work and is
    // rethrown on the writing thread, which alone may end the document.
    void Make() {
        try {
            MakeBlocks();
        } catch (...) {
            Stop(std::current_exception());
        }
    }

    // Writes the blocks in order; rethrows what stopped the work.
    void Write() {
        try {
            WriteBlocks();
        } catch (...) {
            Stop(std::current_exception());
        }
        const std::lock_guard lock(mutex_);
        if (failure_) std::rethrow_exception(failure_);
    }

    // No block is started any more and no thread waits for one.
    void Stop(std::exception_ptr failure) {
        {
            const std::lock_guard lock(mutex_);
            if (!failure_) failure_ = std::move(failure);
            stopped_ = true;
        }
        freed_.notify_all();
        filled_.notify_all();
    }

private:
    void MakeBlocks() {
        for (;;) {
            uint64_t block = 0;
            Slot* slot = nullptr;
            std::string text;
            {
                std::unique_lock lock(mutex_);
                if (stopped_ || next_ == work_.blocks) return;
                block = next_++;
                slot = &slots_[block % slots_.size()];
                // The slot is free once the writer has taken the block before.
                freed_.wait(lock, [&] { return stopped_ || slot->block == block; });
                if (stopped_) return;
                text.swap(slot->text);
            }
            text.clear();
            work_.make(block, text);
            {
                const std::lock_guard lock(mutex_);
                slot->text.swap(text);
                slot->ready = true;
            }
            filled_.notify_all();
        }
    }

    void WriteBlocks() {
        for (uint64_t block = 0; block < work_.blocks; ++block) {
            Slot& slot = slots_[block % slots_.size()];
            std::string text;
            {
                std::unique_lock lock(mutex_);
                filled_.wait(lock, [&] { return stopped_ || (slot.ready && slot.block == block); });
                if (stopped_) return;
                text.swap(slot.text);
            }
            work_.write(text);
            {
                const std::lock_guard lock(mutex_);
                slot.text.swap(text);  // the buffer is used again
                slot.ready = false;
                slot.block = block + slots_.size();
            }
            freed_.notify_all();
        }
    }

private:
    const BlockWork& work_;
    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::condition_variable filled_;
    uint64_t next_ = 0;
    bool stopped_ = false;
    std::exception_ptr failure_;
};

}  // namespace

unsigned UsableProcessors() {
    // Asked once: a batch renders thousands of sheets, each asking.
    static const unsigned processors = [] {
#if defined(__linux__)
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
#endif
        return std::max(1u, std::thread::hardware_concurrency());
    }();
    return processors;
}

namespace {

void MakeHere(const BlockWork& work) {
    std::string text;
    for (uint64_t block = 0; block < work.blocks; ++block) {
        text.clear();
        work.make(block, text);
        work.write(text);
    }
}

}  // namespace

void MakeInOrder(const BlockWork& work) {
    unsigned threads = work.threads != 0 ? work.threads : UsableProcessors();
    threads = static_cast<unsigned>(std::min<uint64_t>({threads, kMostThreads, work.blocks}));
    if (threads <= 1) return MakeHere(work);
    const ThreadShare share(threads);
    if (share.taken() <= 1) return MakeHere(work);
    Workshop workshop(work, share.taken());
    std::vector<MakerThread> makers(share.taken());
    // Where the system gives fewer threads (a limit on address space or
    // processes), the ones it gives do the work; with none, this one does.
    size_t started = 0;
    while (started < makers.size() && makers[started].Start([&workshop] { workshop.Make(); })) ++started;
    if (started == 0) return MakeHere(work);
    // The makers use the workshop until they are joined, however the
    // writing ends: they are joined before it goes, a failure rethrown after.
    std::exception_ptr failure;
    try {
        workshop.Write();
    } catch (...) {
        failure = std::current_exception();
    }
    workshop.Stop(nullptr);
    for (size_t i = 0; i < started; ++i) makers[i].Join();
    if (failure) std::rethrow_exception(failure);
}

RowBlocks SplitRows(const Sheet& sheet) {
    const UsedExtent used = sheet.usedExtent();
    const uint64_t columns = std::max(used.columns, 1u);
    const uint32_t rowsPerBlock = static_cast<uint32_t>(std::max<uint64_t>(1, kCellsPerBlock / columns));
    RowBlocks split;
    split.starts.push_back(0);
    if (sheet.cells.textBytes() <= kTextBytesPerBlock) {
        // Few texts: blocks of rows alone, without looking at a cell.
        for (uint64_t row = rowsPerBlock; row < used.rows; row += rowsPerBlock) {
            split.starts.push_back(static_cast<uint32_t>(row));
        }
    } else {
        uint64_t rows = 0;
        uint64_t textBytes = 0;
        for (uint32_t row = 0; row < used.rows; ++row) {
            if (rows == rowsPerBlock || textBytes >= kTextBytesPerBlock) {
                split.starts.push_back(row);
                rows = 0;
                textBytes = 0;
            }
            ++rows;
            for (const PlacedCell& placed : sheet.cells.Row(row)) {
                if (placed.cell.kind == CellKind::text) textBytes += placed.cell.text.size();
            }
        }
    }
    if (used.rows == 0) split.starts.clear();
    split.blocks = split.starts.empty() ? 0 : split.starts.size();
    split.starts.push_back(used.rows);
    return split;
}

}  // namespace sdchost
