/*
 * Counts the processors in the calling thread's affinity mask on Linux, and falls back to the
 * hardware thread count where that fails or does not exist.
 */
#include "archive/processors.h"

#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace sdctool {

unsigned ProcessorsAvailable() {
#if defined(__linux__)
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0) return static_cast<unsigned>(count);
    }
#endif
    const unsigned all = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 for "unknown"; the caller gets at least 1.
    return all > 0 ? all : 1;
}

}  // namespace sdctool
