#include "interface/host_services.h"

#include <cstring>

namespace sdc {

HostStream* OpenSubStream(HostStream* storage, const char* name) {
    SdcSubStreamRequest request{};
    request.storage = storage;
    const size_t length = std::strlen(name);
    if (length >= sizeof request.name) return nullptr;
    std::memcpy(request.name, name, length + 1);
    HostStream* opened = nullptr;
    // The open method belongs to the storage but does not take it as "self":
    // the storage travels at the head of the request instead.
    const uint32_t result = storage->methods->openSubStream(&opened, SDC_SUBSTREAM_KIND, &request, SDC_SUBSTREAM_FLAG);
    return result == 0 ? opened : nullptr;
}

}  // namespace sdc
