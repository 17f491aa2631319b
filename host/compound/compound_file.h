// The file side of a compound storage: an open compound (structured storage)
// file and its top-level streams, read at any position. Each platform gives
// its own (libgsf on POSIX systems, the OS's structured storage on Windows);
// the storage and stream objects the filter sees are built over it once.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace sdchost {

class CompoundFileStream {
public:
    virtual ~CompoundFileStream() = default;
    [[nodiscard]] virtual uint64_t size() const = 0;
    // Exactly `count` bytes from `position`, all inside the stream; false when
    // the file gives fewer.
    [[nodiscard]] virtual bool ReadAt(uint64_t position, void* buffer, uint32_t count) = 0;
};

class CompoundFile {
public:
    virtual ~CompoundFile() = default;
    // Names of the top-level elements, streams and storages alike, as stored.
    [[nodiscard]] virtual std::vector<std::string> ElementNames() const = 0;
    // The top-level stream of this name (the file's own lookup may ignore
    // case); null when there is none or the element is a storage. A stream
    // may be open more than once at a time.
    [[nodiscard]] virtual std::unique_ptr<CompoundFileStream> OpenStream(const std::string& name) const = 0;
};

// Null with a sentence for the user in `error` ("not a compound file (...)",
// or why the file cannot be read).
[[nodiscard]] std::unique_ptr<CompoundFile> OpenCompoundFile(const std::string& path, std::string& error);
// The image is read where it lies (on Windows, copied: its storage API reads
// from a block of its own): the caller keeps it alive and unchanged for as
// long as the file is open.
[[nodiscard]] std::unique_ptr<CompoundFile> OpenCompoundImage(std::span<const uint8_t> image, std::string& error);

}  // namespace sdchost
