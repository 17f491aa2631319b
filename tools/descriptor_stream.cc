/*
 * Collects stream output in a buffer and passes it to a file descriptor when the buffer fills, on
 * a flush, or in Finish. All three go through WriteOut, which keeps the first errno in error_ and
 * from then on discards output instead of retrying.
 */
#include "descriptor_stream.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace sdctool {
namespace {

// Writes all of it, or returns false with errno set.
bool WriteAll(int descriptor, const char* data, size_t size) {
    while (size > 0) {
#ifdef _WIN32
        const int written = ::_write(descriptor, data, static_cast<unsigned>(size));
#else
        const ssize_t written = ::write(descriptor, data, size);
#endif
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A zero return sets no errno, so EIO gives the caller a reason to report.
        if (written == 0) {
            errno = EIO;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

DescriptorBuffer::DescriptorBuffer(int descriptor) : descriptor_(descriptor), buffer_(kBufferBytes) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

DescriptorBuffer::~DescriptorBuffer() = default;

bool DescriptorBuffer::WriteOut() {
    const auto used = static_cast<size_t>(pptr() - pbase());
    // Resetting the pointers leaves the bytes in place for the write below and frees the room
    // overflow needs.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    if (used == 0 || error_ != 0) return error_ == 0;
    if (!WriteAll(descriptor_, buffer_.data(), used)) {
        error_ = errno;
        return false;
    }
    return true;
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c) {
    if (!WriteOut()) return traits_type::eof();
    // An eof argument asks only for a flush; not_eof keeps success from reading as failure.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

int DescriptorBuffer::sync() { return WriteOut() ? 0 : -1; }

bool DescriptorBuffer::Finish(std::string& reason) {
    if (WriteOut()) return true;
    reason = std::strerror(error_);
    return false;
}

}  // namespace sdctool
