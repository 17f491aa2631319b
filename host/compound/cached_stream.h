// A compound file stream read through a few windows of it kept in memory.
// The filter refills a buffer of a few kilobytes at a time and, for every
// formula cell, seeks to a size table far away and back: through the file
// each refill is a seek and a read of the file's own (a system call or two);
// through the windows it is a copy, and the two places a formula cell reads
// stay in two windows.
#pragma once

#include "compound/compound_file.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace sdchost {

class CachedStream final : public CompoundFileStream {
public:
    // Bytes of the stream one window holds, and windows kept.
    static constexpr uint32_t kWindowBytes = uint32_t{1} << 16;
    static constexpr size_t kWindows = 4;

    explicit CachedStream(std::unique_ptr<CompoundFileStream> file);

    [[nodiscard]] uint64_t size() const override { return size_; }
    // The same bytes as the file gives. Where a window cannot be read whole
    // (a damaged block in it) the file is asked for the bytes themselves, so
    // that what can be read still is, exactly as without the windows.
    [[nodiscard]] bool ReadAt(uint64_t position, void* buffer, uint32_t count) override;

private:
    struct Window {
        uint64_t start = 0;
        uint32_t length = 0;  // 0: empty
        uint64_t lastUse = 0;
        std::vector<uint8_t> bytes;
    };
    // The window holding `position`, read now if need be; null when it
    // cannot be read.
    [[nodiscard]] const Window* WindowAt(uint64_t position);

    std::unique_ptr<CompoundFileStream> file_;
    uint64_t size_;
    uint64_t uses_ = 0;
    std::array<Window, kWindows> windows_;
};

}  // namespace sdchost
