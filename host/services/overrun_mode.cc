#include "services/host_services.h"

#include <atomic>

namespace {
std::atomic<int32_t> overrunHandlerMode{0};
}

extern "C" {

// Nonzero asks the filter to raise the non-continuable overrun failure rather
// than take the standard report-and-terminate path.
int32_t SDC_CALL QueryOverrunHandlerMode(void) { return overrunHandlerMode.load(); }

void SDC_CALL SdcHostSetOverrunHandlerMode(int32_t mode) { overrunHandlerMode.store(mode); }
}
