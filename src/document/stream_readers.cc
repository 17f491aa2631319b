#include "document/document.h"

#include "interface/host_services.h"

namespace sdc {

StreamReader* OpenStreamReader(HostStream* storage, const char* name) {
    HostStream* stream = OpenSubStream(storage, name);
    if (stream == nullptr) return nullptr;
    StreamReader* reader = ReaderCreate(stream, ReaderBufferSizeFromHost());
    if (reader == nullptr) (void)HostClose(stream);
    return reader;
}

void ReleaseStreamReader(StreamReader*& reader) {
    if (reader == nullptr) return;
    (void)HostClose(ReaderDestroy(reader));
    reader = nullptr;
}

}  // namespace sdc
