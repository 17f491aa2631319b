/*
 * Identifies files by device and inode, and reads an input's size, time and SHA-256. All three
 * facts come through one descriptor, so a rename during the reading cannot mix two files.
 */
#include "archive/file_identity.h"
#include "archive/sha256.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <vector>

namespace sdctool {
namespace {

constexpr size_t kHashChunkBytes = size_t{1} << 16;

}  // namespace

FileIdentity IdentityOfPath(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino), true};
}

bool ReadInputFacts(const std::string& path, InputFacts& facts, std::string& error) {
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the check for a regular
    // file below then turns it away.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = S_ISREG(info.st_mode) ? std::strerror(errno) : "not a regular file";
        ::close(descriptor);
        return false;
    }
    // Size and time are set before the bytes are read, so after a failed read the facts are partly
    // filled and only the return value tells whether they count.
    facts.size = static_cast<uint64_t>(info.st_size);
    facts.modifiedNanoseconds = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    Sha256 hash;
    std::vector<char> chunk(kHashChunkBytes);
    for (;;) {
        const ssize_t got = ::read(descriptor, chunk.data(), chunk.size());
        if (got == 0) break;
        if (got < 0) {
            // A signal can cut a read short before any byte arrives; that is no failure, and the
            // same read is tried again.
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            ::close(descriptor);
            return false;
        }
        hash.Add(chunk.data(), static_cast<size_t>(got));
    }
    ::close(descriptor);
    facts.sha256 = hash.HexDigest();
    return true;
}

}  // namespace sdctool
