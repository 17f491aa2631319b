// What the filter calls in the host's libraries, and the host stream methods
// by their slot. The two library functions are bound when the host loads the
// filter.
#pragma once

#include <sdcfilter/sdcfilter.h>

#include <cstdint>

#if defined(_WIN32)
#define SDC_HOST_IMPORT __declspec(dllimport)
#else
#define SDC_HOST_IMPORT
#endif

extern "C" {
SDC_HOST_IMPORT int32_t SDC_CALL GetGlobalOption(uint32_t option, void* value, uint32_t* size);
SDC_HOST_IMPORT int32_t SDC_CALL QueryOverrunHandlerMode(void);
}

namespace sdc {

// The value buffer handed to GetGlobalOption.
inline constexpr uint32_t kOptionValueSize = 16;

// Origin of every seek the filter makes: from the start of the stream.
inline constexpr uint32_t kSeekFromStart = 0;

inline uint32_t HostClose(HostStream* stream) { return stream->methods->close(stream); }
inline uint32_t HostRead(HostStream* stream, void* buffer, uint32_t size, uint32_t* bytesRead) {
    return stream->methods->read(stream, buffer, size, bytesRead);
}
inline uint32_t HostSeek(HostStream* stream, uint32_t offset) {
    return stream->methods->seek(stream, kSeekFromStart, offset);
}
inline uint32_t HostTell(HostStream* stream, uint32_t* position) { return stream->methods->tell(stream, position); }
inline uint32_t HostQuery(HostStream* stream, uint32_t code) { return stream->methods->query(stream, code, 0); }
inline uint32_t HostSeek64(HostStream* stream, uint64_t offset) {
    return stream->methods->seek64(stream, kSeekFromStart, offset);
}
inline uint32_t HostTell64(HostStream* stream, uint64_t* position) { return stream->methods->tell64(stream, position); }

// The reader buffer size in bytes that the host's option 111 asks for, or the
// default of 2 kilobytes when the host has no usable answer.
inline constexpr uint32_t kDefaultBufferKilobytes = 2;
inline constexpr uint32_t kBytesPerKilobyte = 1024;
[[nodiscard]] uint32_t ReaderBufferSizeFromHost();

// Opens a named sub-stream of the storage; null when the storage has none.
[[nodiscard]] HostStream* OpenSubStream(HostStream* storage, const char* name);

}  // namespace sdc
