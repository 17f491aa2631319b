// The document a single-document command reads: the file given, or for "-"
// standard input, copied into a scratch file first (the compound layer seeks)
// up to kMostStandardInputBytes.
#pragma once

#include "archive/read_document.h"
#include "archive/scratch_file.h"

#include <cstdint>
#include <memory>
#include <string>

namespace sdctool {

inline constexpr uint64_t kMostStandardInputBytes = uint64_t{1} << 30;

class DocumentInput {
public:
    // False with the failure (its status and message) when standard input
    // cannot be taken in.
    [[nodiscard]] bool Open(const std::string& given, DocumentResult& failure);

    // Where the document is read from.
    [[nodiscard]] const std::string& readPath() const { return readPath_; }
    // As the user named it: the path, or "-".
    [[nodiscard]] const std::string& givenPath() const { return given_; }
    // A message about the read path names the document as the user knows it.
    void Rename(DocumentResult& result) const;

private:
    std::string given_;
    std::string readPath_;
    std::unique_ptr<ScratchFile> copy_;
};

}  // namespace sdctool
