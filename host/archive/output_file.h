// The file of -o: written where nothing at a predictable path is followed or
// reused (an unnamed file in the target's folder where the system offers one,
// else a random name created only if nothing is there) and put in place whole
// once complete, replacing a file at the name by a rename, never writing
// through it. Where the system has the calls for it, this is the very file
// a batch writes (pending_file.h), made, named and cleaned up through the
// folder's descriptor. Nothing of it remains when it is not completed. A symbolic link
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

    [[nodiscard]] std::ostream& stream() override;
    [[nodiscard]] bool Seekable(SeekableFile& file, std::string& error) override;

    // Puts the file in place under its name.
    [[nodiscard]] bool Commit(std::string& error);

    // Each platform's half says what it holds.
    struct Impl;

private:
    explicit OutputFileTarget(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace sdctool
