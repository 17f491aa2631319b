// The host's option 111: how large a buffer each stream reader gets.
#include "interface/host_services.h"

namespace sdc {
namespace {

// A zero option, or one whose size does not fit the reader's signed 32-bit
// byte count, would leave a reader that reads nothing: it counts as no answer.
constexpr uint32_t kLargestBufferKilobytes = 0x7FFFFFFFu / kBytesPerKilobyte;
constexpr uint32_t kDefaultBufferSize = kDefaultBufferKilobytes * kBytesPerKilobyte;

}  // namespace

uint32_t ReaderBufferSizeFromHost() {
    uint32_t value[kOptionValueSize / sizeof(uint32_t)] = {};
    uint32_t size = kOptionValueSize;
    if (GetGlobalOption(SDC_OPTION_BUFFER_KB, value, &size) != 0) return kDefaultBufferSize;
    const uint32_t kilobytes = value[0];
    if (kilobytes == 0 || kilobytes > kLargestBufferKilobytes) return kDefaultBufferSize;
    return kilobytes * kBytesPerKilobyte;
}

}  // namespace sdc
