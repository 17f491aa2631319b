/*
 * Keeps option values as raw bytes in one table for the whole process, keyed by option number.
 * Setters copy the caller's bytes in and the getter copies them out, so neither side holds the
 * other's memory. Each access to the table is made under its single mutex.
 */
#include "services/host_services.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

struct OptionStore {
    std::mutex lock;
    std::map<uint32_t, std::vector<uint8_t>> values;
};

OptionStore& Store() {
    static OptionStore store;
    return store;
}

}  // namespace

extern "C" {

// Copies as much of the stored value as the caller's buffer holds and reports
// the stored size; an option nobody set answers nonzero.
int32_t SDC_CALL GetGlobalOption(uint32_t option, void* value, uint32_t* size) {
    OptionStore& store = Store();
    std::lock_guard guard(store.lock);
    auto found = store.values.find(option);
    if (found == store.values.end() || value == nullptr || size == nullptr) return 1;
    const auto& bytes = found->second;
    // The size is the buffer's capacity on entry and the stored length on return: with 8 bytes
    // stored and room for 4, 4 are copied, 8 is reported and the result is still 0.
    std::memcpy(value, bytes.data(), std::min<size_t>(*size, bytes.size()));
    *size = static_cast<uint32_t>(bytes.size());
    return 0;
}

void SDC_CALL SdcHostSetGlobalOption(uint32_t option, const void* value, uint32_t size) {
    OptionStore& store = Store();
    std::lock_guard guard(store.lock);
    const auto* bytes = static_cast<const uint8_t*>(value);
    store.values[option].assign(bytes, bytes + size);
}

void SDC_CALL SdcHostSetBufferKilobytes(uint32_t kilobytes) {
    // Takes no lock here: the setter locks the mutex, which is not recursive.
    SdcHostSetGlobalOption(SDC_OPTION_BUFFER_KB, &kilobytes, sizeof kilobytes);
}

void SDC_CALL SdcHostClearGlobalOption(uint32_t option) {
    OptionStore& store = Store();
    std::lock_guard guard(store.lock);
    store.values.erase(option);
}

void SDC_CALL SdcHostClearGlobalOptions(void) {
    OptionStore& store = Store();
    std::lock_guard guard(store.lock);
    store.values.clear();
}
}
