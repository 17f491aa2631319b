// A file for data on its way elsewhere (a workbook for standard output, a
// document read from standard input): created so that nothing at a
// predictable path is followed or reused, unnamed where the system allows,
// and gone when the object is.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

namespace sdctool {

class ScratchFile {
public:
    // In the folder for temporary files; null with a message when none can be made.
    [[nodiscard]] static std::unique_ptr<ScratchFile> Create(std::string& error);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Open for reading and writing.
    [[nodiscard]] int descriptor() const { return descriptor_; }
    // A path that opens this very file (on Linux its descriptor under /proc).
    [[nodiscard]] const std::string& path() const { return path_; }

    // Done writing, before others read it by path: where a file open for
    // writing cannot be opened by others (Windows), the descriptor is closed.
    void FinishWriting();

    // Everything the file holds, from its start, to `out`.
    [[nodiscard]] bool CopyTo(std::ostream& out, std::string& error) const;

private:
    ScratchFile(int descriptor, std::string path, bool removeAtEnd)
        : descriptor_(descriptor), path_(std::move(path)), removeAtEnd_(removeAtEnd) {}
    int descriptor_;
    std::string path_;
    bool removeAtEnd_;  // a named file, where the system offers no unnamed one
};

}  // namespace sdctool
