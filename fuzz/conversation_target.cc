// libFuzzer target: the whole host conversation over a storage whose four
// streams come from the input (framing in fuzz_host.h).
#include "fuzz_host.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sdcfuzz::CheckCase({data, size});
    return 0;
}
