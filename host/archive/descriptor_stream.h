// An output stream over an open file descriptor, which it neither opens nor
// closes: what the unnamed files of the command are written through. A failed
// write keeps the system's reason for the message.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace sdctool {

class DescriptorBuffer final : public std::streambuf {
public:
    static constexpr size_t kBufferBytes = size_t{1} << 16;

    explicit DescriptorBuffer(int descriptor);
    ~DescriptorBuffer() override;

    // Writes out what is buffered; false (with the reason) when any write failed.
    [[nodiscard]] bool Finish(std::string& reason);

private:
    int_type overflow(int_type c) override;
    int sync() override;
    bool WriteOut();

    int descriptor_;
    std::vector<char> buffer_;
    int error_ = 0;  // errno of the first failed write
};

class DescriptorStream final : public std::ostream {
public:
    explicit DescriptorStream(int descriptor) : std::ostream(nullptr), buffer_(descriptor) { rdbuf(&buffer_); }
    [[nodiscard]] bool Finish(std::string& reason) {
        flush();
        return buffer_.Finish(reason) && static_cast<bool>(*this);
    }

private:
    DescriptorBuffer buffer_;
};

}  // namespace sdctool
