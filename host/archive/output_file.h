// The file of -o: written where nothing at a predictable path is followed or
// reused (an unnamed file in the target's folder where the system offers one,
// else a random name created only if nothing is there) and put in place whole
// once complete, replacing a file at the name by a rename, never writing
// through it. Nothing of it remains when it is not completed. A symbolic link
// at the name is refused, neither followed nor replaced; a character device
// or pipe there (/dev/null, a FIFO) is written into instead.
#pragma once

#include "archive/descriptor_stream.h"
#include "archive/file_identity.h"
#include "archive/message_text.h"
#include "archive/output_formats.h"

#include <memory>
#include <string>

namespace sdctool {

class OutputFileTarget final : public OutputTarget {
public:
    // Null with a message for the user when the file cannot be made, or
    // when `target` is one of `inputs` (the file would replace its input).
    [[nodiscard]] static std::unique_ptr<OutputFileTarget> Create(const std::string& target, std::string& error,
                                                                  const InputIdentities& inputs = {});
    ~OutputFileTarget() override;
    OutputFileTarget(const OutputFileTarget&) = delete;
    OutputFileTarget& operator=(const OutputFileTarget&) = delete;

    [[nodiscard]] std::ostream& stream() override { return stream_; }
    [[nodiscard]] bool Seekable(SeekableFile& file, std::string& error) override {
        if (descriptorPath_.empty()) {
            error = QuotedName(target_) + ": a device or pipe, where no workbook can be written (give a file)";
            return false;
        }
        file.path = descriptorPath_;
        file.descriptor = descriptor_;
        return true;
    }

    // Puts the file in place under its name.
    [[nodiscard]] bool Commit(std::string& error);

private:
    OutputFileTarget(std::string target, int descriptor, std::string descriptorPath, std::string temporaryName,
                     InputIdentities inputs = {})
        : target_(std::move(target)),
          inputs_(std::move(inputs)),
          descriptor_(descriptor),
          descriptorPath_(std::move(descriptorPath)),
          temporaryName_(std::move(temporaryName)),
          stream_(descriptor) {}

    std::string target_;
    InputIdentities inputs_;
    int descriptor_;
    std::string descriptorPath_;  // opens this very file; empty for a device or pipe written into
    std::string temporaryName_;   // empty while the file is unnamed
    DescriptorStream stream_;
    bool committed_ = false;
};

}  // namespace sdctool
