// Output files created so that nothing at a predictable path is ever followed
// or reused: an unnamed file in the target folder where the file system
// offers one, otherwise a random name created exclusively and never through a
// link; the file gets its final name only once it is complete.
#pragma once

#include "archive/file_identity.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace sdctool {

// A folder output files are created in, held open: a path component swapped
// for a link after it was opened cannot redirect the files.
class OutputFolder {
public:
    // Opens `path`, which must be a directory; false with the system's reason.
    static std::unique_ptr<OutputFolder> Open(const std::filesystem::path& path, std::string& error);
    // The folder `name` (one component) inside this one, created when missing
    // (`created` says whether it was). A link or a file of that name is
    // refused, never followed.
    [[nodiscard]] std::unique_ptr<OutputFolder> Subfolder(const std::string& name, std::string& error,
                                                          bool* created = nullptr) const;
    // Removes the folder `name` inside this one if it is empty; false otherwise.
    bool RemoveEmptySubfolder(const std::string& name) const;
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    // Whether anything of this name is in the folder (a link is not followed).
    [[nodiscard]] bool Holds(const std::string& name) const;
    // The file of that name, a link not followed; unknown when there is none.
    [[nodiscard]] FileIdentity Identity(const std::string& name) const;
    // The size of the regular file of that name; false when there is none.
    [[nodiscard]] bool FileSize(const std::string& name, uint64_t& size) const;
    // A file of our own in the folder (the output record), never through a
    // link: read from byte `from` to its end (empty when missing), or a text
    // appended in one write.
    [[nodiscard]] bool ReadFrom(const std::string& name, uint64_t from, std::string& text, std::string& error) const;
    [[nodiscard]] bool Append(const std::string& name, const std::string& text, std::string& error) const;

    // What stands at `name`, a link not followed, and a device or pipe there
    // opened for writing into (-1 with errno set otherwise); for the file of
    // -o, on the systems whose halves it is made by (POSIX).
    enum class Kind { missing, file, directory, link, blockDevice, stream, other };
    [[nodiscard]] Kind KindOf(const std::string& name) const;
    [[nodiscard]] int OpenStream(const std::string& name) const;

    struct Handle;
    [[nodiscard]] const Handle& handle() const { return *handle_; }

private:
    OutputFolder(std::filesystem::path path, std::unique_ptr<Handle> handle);
    std::filesystem::path path_;
    std::unique_ptr<Handle> handle_;
};

// What all of one document's files may write together; once past it every
// further write fails and `onExceeded` is called once.
struct OutputBudget {
    uint64_t limit = UINT64_MAX;
    uint64_t used = 0;
    bool exceeded = false;
    std::function<void()> onExceeded;
};

enum class PublishResult { published, exists, failed };

class PendingFile {
public:
    // A new file in `folder`, nameless or hidden, or null with the system's reason.
    static std::unique_ptr<PendingFile> Create(const OutputFolder& folder, std::string& error);
    ~PendingFile();  // a file not published is removed
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    [[nodiscard]] std::ostream& stream();
    void ChargeTo(OutputBudget* budget);
    // The bytes the file holds once finished (what the stream wrote, or what
    // a library wrote under the writable path).
    [[nodiscard]] uint64_t bytes() const;

    // A path under which a library can write the whole file itself, as
    // workbook libraries do: the open file's own path through its descriptor
    // where the system has one (/proc/self/fd/N), else the file's hidden
    // random name in its folder. The stream is not used then.
    [[nodiscard]] bool WritablePath(std::string& path, std::string& error);

    // Writes what is buffered; false with the system's reason ("No space left
    // on device") when any write failed.
    [[nodiscard]] bool Finish(std::string& error);
    // Gives a complete file a hidden random name and lets go of its handle, so
    // that many files can wait for their names without holding one each.
    [[nodiscard]] bool Park(std::string& error);
    // Gives the finished file its name in its folder. An existing name is
    // refused (PublishResult::exists) unless `replace`; the check and the
    // naming are one step. A file replaced is kept aside under a hidden name
    // until Settle, so that Unpublish can put it back.
    [[nodiscard]] PublishResult Publish(const std::string& name, bool replace, std::string& error);
    // Takes a published file's name away again, if that name is still this
    // file, and gives it back to the file it replaced.
    void Unpublish();
    // The whole document is in place: the file replaced goes.
    void Settle();

    struct Impl;

private:
    explicit PendingFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace sdctool
