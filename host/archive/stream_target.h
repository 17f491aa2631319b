// An output target over a stream the command already has (standard output):
// streaming formats write to it directly; a format that needs a seekable file
// gets a scratch file, copied to the stream once the writer has finished.
#pragma once

#include "archive/output_formats.h"
#include "archive/scratch_file.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <streambuf>

namespace sdctool {

class StreamTarget final : public OutputTarget {
public:
    explicit StreamTarget(std::ostream& out) : out_(out) {}

    [[nodiscard]] std::ostream& stream() override { return out_; }
    [[nodiscard]] bool Seekable(SeekableFile& file, std::string& error) override;

    // After the writer: the scratch file's bytes, if one was made, to the stream.
    [[nodiscard]] bool Complete(std::string& error);

private:
    std::ostream& out_;
    std::unique_ptr<ScratchFile> scratch_;
};

// Another target with a limit on the bytes written to it (--max-output): a
// write that would pass the limit is not passed on, nor any after it, and
// the reading is told to stop. A file a library writes by itself (a
// workbook) is measured once the writer has finished.
class BudgetedTarget final : public OutputTarget, private std::streambuf {
public:
    BudgetedTarget(OutputTarget& inner, uint64_t limitBytes, std::atomic<bool>* stop)
        : inner_(inner), limit_(limitBytes), stop_(stop), stream_(this) {}

    [[nodiscard]] std::ostream& stream() override { return stream_; }
    [[nodiscard]] bool Seekable(SeekableFile& file, std::string& error) override;

    // After the writer: whether the output passed the limit, a workbook's
    // file included.
    [[nodiscard]] bool Exceeded();
    // Bytes passed on to the output.
    [[nodiscard]] uint64_t passed() const { return passed_; }

private:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;
    int sync() override;
    bool Charge(uint64_t bytes);

    OutputTarget& inner_;
    uint64_t limit_;
    std::atomic<bool>* stop_;
    std::ostream stream_;
    uint64_t passed_ = 0;
    bool exceeded_ = false;
    std::string seekablePath_;  // the workbook's file, once handed out
};

}  // namespace sdctool
