/*
 * Makes a temporary file that can be opened again by a path, and copies its bytes to a stream.
 * Create first tries a file without a name; failing that, it makes one with a random name and
 * removes the name at once if /proc offers a path to the descriptor. Where it offers none, the
 * name stays and the destructor unlinks it. The object owns the open descriptor until it is
 * destroyed.
 */
#include "scratch_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>

namespace sdctool {
namespace {

constexpr mode_t kOwnerOnly = 0600;
constexpr int kNameAttempts = 16;
constexpr size_t kCopyBytes = size_t{1} << 16;

std::string TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

// The descriptor's own path where /proc offers one, so that nothing else can
// take the file's place between our check and a library's open.
std::string DescriptorPath(int descriptor) {
    const std::string path = "/proc/self/fd/" + std::to_string(descriptor);
    struct stat byPath {};
    struct stat byDescriptor {};
    if (::stat(path.c_str(), &byPath) != 0 || ::fstat(descriptor, &byDescriptor) != 0) return {};
    // Device and inode together identify a file. If they differ, the path leads elsewhere, and the
    // empty string tells Create to do without it.
    if (byPath.st_dev != byDescriptor.st_dev || byPath.st_ino != byDescriptor.st_ino) return {};
    return path;
}

std::string RandomName() {
    std::random_device random;
    std::uniform_int_distribution<unsigned> digit(0, 15);
    std::string name = ".sdcfilter-";
    // Sixteen digits of four random bits each give 64 bits, so two names are very unlikely to
    // meet.
    for (int i = 0; i < 16; ++i) name += "0123456789abcdef"[digit(random)];
    return name;
}

}  // namespace

std::unique_ptr<ScratchFile> ScratchFile::Create(std::string& error) {
    const std::string folder = TemporaryFolder();
#ifdef O_TMPFILE
    if (const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kOwnerOnly); unnamed >= 0) {
        if (std::string path = DescriptorPath(unnamed); !path.empty()) {
            return std::unique_ptr<ScratchFile>(new ScratchFile(unnamed, std::move(path), false));
        }
        ::close(unnamed);
    }
#endif
    // A random name, never an existing file or a link planted there.
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string named = folder + "/" + RandomName();
        const int descriptor = ::open(named.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, kOwnerOnly);
        if (descriptor < 0) {
            // Only a name already taken is worth another try; a missing folder or a full disk
            // would fail the same way sixteen times.
            if (errno == EEXIST) continue;
            error = folder + ": cannot make a temporary file (" + std::strerror(errno) + ")";
            return nullptr;
        }
        if (std::string path = DescriptorPath(descriptor); !path.empty()) {
            ::unlink(named.c_str());
            return std::unique_ptr<ScratchFile>(new ScratchFile(descriptor, std::move(path), false));
        }
        return std::unique_ptr<ScratchFile>(new ScratchFile(descriptor, named, true));
    }
    error = folder + ": cannot make a temporary file (every name tried exists)";
    return nullptr;
}

ScratchFile::~ScratchFile() {
    if (removeAtEnd_) ::unlink(path_.c_str());
    ::close(descriptor_);
}

bool ScratchFile::CopyTo(std::ostream& out, std::string& error) const {
    // Reading starts at the first byte wherever the descriptor's offset was left, so a second copy
    // gives the same bytes.
    if (::lseek(descriptor_, 0, SEEK_SET) != 0) {
        error = std::string("the temporary file cannot be read (") + std::strerror(errno) + ")";
        return false;
    }
    std::array<char, kCopyBytes> buffer{};
    for (;;) {
        const ssize_t got = ::read(descriptor_, buffer.data(), buffer.size());
        if (got == 0) return true;
        if (got < 0) {
            // A signal interrupted the read before it gave any bytes, so it is simply repeated.
            if (errno == EINTR) continue;
            error = std::string("the temporary file cannot be read (") + std::strerror(errno) + ")";
            return false;
        }
        out.write(buffer.data(), got);
    }
}

}  // namespace sdctool
