// When a workbook writer gives up: the document's time is up (--timeout
// counts the writing as well as the reading), or the run was told to stop.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>

namespace sdchost {

struct WorkbookStop {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    const std::atomic<bool>* stop = nullptr;

    [[nodiscard]] bool Due() const {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) return true;
        return deadline && std::chrono::steady_clock::now() >= *deadline;
    }
};

}  // namespace sdchost
