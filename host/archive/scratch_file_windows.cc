/*
 * Makes a temporary file under a random name and removes it in the destructor. Data is written
 * through the descriptor, which FinishWriting closes so that others can open the path. From then
 * on the descriptor is -1, so CopyTo has to come before FinishWriting.
 */
#include "archive/scratch_file.h"

#include "archive/temporary_names.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>

namespace sdctool {
namespace {

constexpr unsigned kCopyBytes = 1u << 16;

}  // namespace

// Windows has no unnamed files: a random name created only if nothing is
// there, removed at the end.
std::unique_ptr<ScratchFile> ScratchFile::Create(std::string& error) {
    std::error_code code;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(code);
    if (code) {
        error = "no folder for temporary files (" + code.message() + ")";
        return nullptr;
    }
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        const std::filesystem::path named = folder / (RandomFileName() + ".tmp");
        // _O_EXCL makes an existing name fail with EEXIST, _O_BINARY keeps line ends and Ctrl-Z
        // bytes as they are, and _O_NOINHERIT keeps the descriptor from child processes.
        const int descriptor =
            ::_wopen(named.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
        if (descriptor < 0) {
            if (errno == EEXIST) continue;
            error = folder.string() + ": cannot make a temporary file (" + std::strerror(errno) + ")";
            return nullptr;
        }
        return std::unique_ptr<ScratchFile>(new ScratchFile(descriptor, named.string(), true));
    }
    error = folder.string() + ": cannot make a temporary file (every name tried exists)";
    return nullptr;
}

void ScratchFile::FinishWriting() {
    if (descriptor_ >= 0) ::_close(descriptor_);
    // With -1 a second call and the destructor skip the close; the file itself stays until the
    // destructor removes it.
    descriptor_ = -1;
}

ScratchFile::~ScratchFile() {
    // Closed before the removal, because Windows does not delete a file that this descriptor still
    // holds open.
    if (descriptor_ >= 0) ::_close(descriptor_);
    if (removeAtEnd_) {
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::path(path_), ignored);
    }
}

bool ScratchFile::CopyTo(std::ostream& out, std::string& error) const {
    if (::_lseeki64(descriptor_, 0, SEEK_SET) != 0) {
        error = std::string("the temporary file cannot be read (") + std::strerror(errno) + ")";
        return false;
    }
    std::array<char, kCopyBytes> buffer{};
    for (;;) {
        const int got = ::_read(descriptor_, buffer.data(), kCopyBytes);
        if (got == 0) return true;
        if (got < 0) {
            error = std::string("the temporary file cannot be read (") + std::strerror(errno) + ")";
            return false;
        }
        // The last round can bring less than a full buffer, so only the bytes read are written.
        out.write(buffer.data(), got);
    }
}

}  // namespace sdctool
