// The host libraries' own interface: the services the filter imports, and the
// calls through which the host side configures them.
#pragma once

#include <sdcfilter/sdcfilter.h>

#include <cstdint>

#if defined(_WIN32)
#if defined(SDC_HOST_SERVICES_BUILDING)
#define SDC_HOST_API __declspec(dllexport)
#else
#define SDC_HOST_API __declspec(dllimport)
#endif
#else
#define SDC_HOST_API __attribute__((visibility("default")))
#endif

extern "C" {

// Utility library.
SDC_HOST_API int32_t SDC_CALL GetGlobalOption(uint32_t option, void* value, uint32_t* size);
// Stores a value for an option; later queries copy it out. Thread-safe.
SDC_HOST_API void SDC_CALL SdcHostSetGlobalOption(uint32_t option, const void* value, uint32_t size);
// Option 111 as the first 32-bit word of its value.
SDC_HOST_API void SDC_CALL SdcHostSetBufferKilobytes(uint32_t kilobytes);
SDC_HOST_API void SDC_CALL SdcHostClearGlobalOption(uint32_t option);
SDC_HOST_API void SDC_CALL SdcHostClearGlobalOptions(void);

// Core library.
SDC_HOST_API int32_t SDC_CALL QueryOverrunHandlerMode(void);
SDC_HOST_API void SDC_CALL SdcHostSetOverrunHandlerMode(int32_t mode);
}
