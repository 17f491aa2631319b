/*
 * sdcfilter compound storage: a ready-made storage object for hosts that read
 * .sdc documents from compound (structured storage) files. The storage it
 * returns is what VwStreamOpen and VwStreamSection take; it opens the file's
 * named streams for the filter.
 */
#ifndef SDCFILTER_COMPOUND_H
#define SDCFILTER_COMPOUND_H

#include <sdcfilter/sdcfilter.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define SDC_COMPOUND_API
#else
#define SDC_COMPOUND_API __attribute__((visibility("default")))
#endif

typedef struct SdcCompoundFile SdcCompoundFile;

/* Opens a compound file for reading. Returns null when it is missing, cannot
 * be read or is not a compound file; the reason then goes into `message`
 * (zero-terminated, cut to `messageSize` bytes) when `message` is not null. */
SDC_COMPOUND_API SdcCompoundFile* SdcCompoundOpen(const char* path, char* message, size_t messageSize);

/* The storage object to hand to the filter; valid until SdcCompoundClose. */
SDC_COMPOUND_API HostStream* SdcCompoundStorage(SdcCompoundFile* file);

/* Closes the file and every stream of it that is still open. */
SDC_COMPOUND_API void SdcCompoundClose(SdcCompoundFile* file);

#ifdef __cplusplus
}
#endif

#endif /* SDCFILTER_COMPOUND_H */
