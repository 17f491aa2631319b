/*
 * Makes a temporary file in TMPDIR or /tmp and leaves no name behind where it can. Create first
 * asks for a file without a name, then falls back to a random name, which it unlinks at once if
 * the descriptor itself yields a path. Only a file that has to keep its name is left for the
 * destructor to remove. CopyTo reads through the descriptor and so needs no name.
 */
#include "archive/scratch_file.h"

#include "archive/temporary_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>

namespace sdctool {
namespace {

constexpr mode_t kOwnerOnly = 0600;
constexpr size_t kCopyBytes = size_t{1} << 16;

std::string TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

}  // namespace

std::unique_ptr<ScratchFile> ScratchFile::Create(std::string& error) {
    const std::string folder = TemporaryFolder();
#ifdef O_TMPFILE
    // O_TMPFILE fails where the kernel or file system lacks it; the named way below then takes
    // over, as it does when no path leads to the descriptor.
    if (const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kOwnerOnly); unnamed >= 0) {
        if (std::string path = DescriptorPath(unnamed); !path.empty()) {
            return std::unique_ptr<ScratchFile>(new ScratchFile(unnamed, std::move(path), false));
        }
        ::close(unnamed);
    }
#endif
    // A random name, never an existing file or a link planted there.
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        const std::string named = folder + "/" + RandomFileName();
        const int descriptor = ::open(named.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, kOwnerOnly);
        if (descriptor < 0) {
            // O_EXCL refused a name already taken, so another is tried; any other error ends the
            // search.
            if (errno == EEXIST) continue;
            error = folder + ": cannot make a temporary file (" + std::strerror(errno) + ")";
            return nullptr;
        }
        // The name can go now: the open descriptor keeps the file alive, and `path` still opens
        // it.
        if (std::string path = DescriptorPath(descriptor); !path.empty()) {
            ::unlink(named.c_str());
            return std::unique_ptr<ScratchFile>(new ScratchFile(descriptor, std::move(path), false));
        }
        return std::unique_ptr<ScratchFile>(new ScratchFile(descriptor, named, true));
    }
    error = folder + ": cannot make a temporary file (every name tried exists)";
    return nullptr;
}

// An unnamed file lives only as long as its descriptor.
void ScratchFile::FinishWriting() {}

ScratchFile::~ScratchFile() {
    if (removeAtEnd_) ::unlink(path_.c_str());
    ::close(descriptor_);
}

bool ScratchFile::CopyTo(std::ostream& out, std::string& error) const {
    // The offset stands wherever the last read or write left it, so the copy rewinds first.
    if (::lseek(descriptor_, 0, SEEK_SET) != 0) {
        error = std::string("the temporary file cannot be read (") + std::strerror(errno) + ")";
        return false;
    }
    std::array<char, kCopyBytes> buffer{};
    for (;;) {
        const ssize_t got = ::read(descriptor_, buffer.data(), buffer.size());
        if (got == 0) return true;
        if (got < 0) {
            // A signal came before any byte was read, so the read is simply repeated.
            if (errno == EINTR) continue;
            error = std::string("the temporary file cannot be read (") + std::strerror(errno) + ")";
            return false;
        }
        out.write(buffer.data(), got);
    }
}

}  // namespace sdctool
