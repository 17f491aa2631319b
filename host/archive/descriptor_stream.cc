/*
 * Collects written bytes in a buffer and passes them to the descriptor when it is full, on a flush
 * or in Finish. Finish has to be called before the stream goes, since the destructor writes
 * nothing out.
 */
#include "archive/descriptor_stream.h"

#include "archive/temporary_names.h"

#include <cerrno>
#include <cstring>

namespace sdctool {

DescriptorBuffer::DescriptorBuffer(int descriptor) : descriptor_(descriptor), buffer_(kBufferBytes) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

DescriptorBuffer::~DescriptorBuffer() = default;

bool DescriptorBuffer::WriteOut() {
    const auto used = static_cast<size_t>(pptr() - pbase());
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    // After a failed write later bytes are dropped, so the output has no gap in its middle and
    // error_ keeps the first reason.
    if (used == 0 || error_ != 0) return error_ == 0;
    if (!WriteAllBytes(descriptor_, buffer_.data(), used)) {
        error_ = errno;
        return false;
    }
    return true;
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c) {
    if (!WriteOut()) return traits_type::eof();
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
