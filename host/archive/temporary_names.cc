/*
 * Makes random file names, finds a path back to an open descriptor's file and writes whole buffers
 * to a descriptor. The three functions share no state. Failures show in the return value: an empty
 * path, or false with errno set.
 */
#include "archive/temporary_names.h"

#include <cerrno>
#include <random>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace sdctool {
namespace {

constexpr int kRandomNameDigits = 16;

}  // namespace

std::string RandomFileName() {
    std::random_device random;
    std::uniform_int_distribution<unsigned> digit(0, 15);
    std::string name = ".sdcfilter-";
    for (int i = 0; i < kRandomNameDigits; ++i) name += "0123456789abcdef"[digit(random)];
    return name;
}

std::string DescriptorPath(int descriptor) {
#ifdef _WIN32
    (void)descriptor;
    return {};
#else
    const std::string path = "/proc/self/fd/" + std::to_string(descriptor);
    struct stat byPath {};
    struct stat byDescriptor {};
    if (::stat(path.c_str(), &byPath) != 0 || ::fstat(descriptor, &byDescriptor) != 0) return {};
    // Device and inode together identify a file, so a path leading elsewhere is not returned.
    if (byPath.st_dev != byDescriptor.st_dev || byPath.st_ino != byDescriptor.st_ino) return {};
    return path;
#endif
}

bool WriteAllBytes(int descriptor, const char* data, size_t size) {
    while (size > 0) {
#ifdef _WIN32
        const int written = ::_write(descriptor, data, static_cast<unsigned>(size));
#else
        const ssize_t written = ::write(descriptor, data, size);
#endif
        if (written < 0) {
            // An interrupted write took no bytes, so the same range is tried again.
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) {
            // A write of zero bytes sets no errno, and repeating it could loop forever.
            errno = EIO;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace sdctool
