/*
 * Serves reads at any position of a compound file's stream from fixed-size windows kept in memory.
 * ReadAt checks the range and copies piece by piece from the windows that WindowAt finds or loads,
 * a load replacing the least recently used one. If a window cannot be loaded, the rest is read
 * directly from the stream.
 */
#include "compound/cached_stream.h"

#include <algorithm>
#include <cstring>

namespace sdchost {

CachedStream::CachedStream(std::unique_ptr<CompoundFileStream> file) : file_(std::move(file)), size_(file_->size()) {}

const CachedStream::Window* CachedStream::WindowAt(uint64_t position) {
    const uint64_t start = position / kWindowBytes * kWindowBytes;
    Window* oldest = &windows_[0];
    for (Window& window : windows_) {
        if (window.length != 0 && window.start == start) {
            window.lastUse = ++uses_;
            return &window;
        }
        if (window.lastUse < oldest->lastUse) oldest = &window;
    }
    const auto length = static_cast<uint32_t>(std::min<uint64_t>(kWindowBytes, size_ - start));
    oldest->bytes.resize(kWindowBytes);
    // Marks the window as empty first, so that a failed read cannot leave overwritten bytes to be
    // found under the old start.
    oldest->length = 0;
    if (!file_->ReadAt(start, oldest->bytes.data(), length)) return nullptr;
    oldest->start = start;
    oldest->length = length;
    oldest->lastUse = ++uses_;
    return oldest;
}

bool CachedStream::ReadAt(uint64_t position, void* buffer, uint32_t count) {
    // Written as a subtraction because position + count could overflow.
    if (position > size_ || count > size_ - position) return false;
    auto* out = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        const Window* window = WindowAt(position);
        if (window == nullptr) return file_->ReadAt(position, out, count);
        const uint64_t offset = position - window->start;
        const auto now = static_cast<uint32_t>(std::min<uint64_t>(count, window->length - offset));
        std::memcpy(out, window->bytes.data() + offset, now);
        out += now;
        position += now;
        count -= now;
    }
    return true;
}

}  // namespace sdchost
