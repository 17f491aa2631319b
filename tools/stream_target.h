// An output target over a stream the command already has (standard output):
// streaming formats write to it directly; a format that needs a seekable file
// gets a scratch file, copied to the stream once the writer has finished.
#pragma once

#include "output_formats.h"
#include "scratch_file.h"

#include <memory>
#include <ostream>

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

}  // namespace sdctool
