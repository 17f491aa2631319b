// The compound storage for hosts written in C.
#include <sdcfilter/compound.h>

#include "compound/compound_storage.h"

#include <algorithm>
#include <cstring>

// Wraps a CompoundStorage in an opaque handle for C callers: opening gives the handle or a
// message, the storage call lends out its HostStream, and closing frees the storage together with
// sub-streams still open.
struct SdcCompoundFile {
    std::unique_ptr<sdchost::CompoundStorage> storage;
};

extern "C" SdcCompoundFile* SdcCompoundOpen(const char* path, char* message, size_t messageSize) {
    std::string error;
    std::unique_ptr<sdchost::CompoundStorage> storage;
    if (path == nullptr) {
        error = "no file name";
    } else {
        storage = sdchost::CompoundStorage::OpenFile(path, error);
    }
    if (!storage) {
        if (message != nullptr && messageSize > 0) {
            // One byte is kept for the terminator, so a long message is cut: with messageSize 8,
            // "no file name" arrives as "no file".
            const size_t length = std::min(error.size(), messageSize - 1);
            std::memcpy(message, error.data(), length);
            message[length] = '\0';
        }
        return nullptr;
    }
    return new SdcCompoundFile{std::move(storage)};
}

extern "C" HostStream* SdcCompoundStorage(SdcCompoundFile* file) {
    return file != nullptr ? file->storage->storage() : nullptr;
}

extern "C" void SdcCompoundClose(SdcCompoundFile* file) { delete file; }
