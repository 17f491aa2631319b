#include "archive/output_file.h"

#include "archive/message_text.h"
#include "archive/temporary_names.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sdctool {
namespace {

// As a shell's redirection would make it; the umask applies.
constexpr mode_t kFileMode = 0666;

std::string FolderOf(const std::string& target) {
    const size_t slash = target.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : target.substr(0, slash);
}

std::string RandomName(const std::string& folder) { return folder + "/" + RandomFileName() + ".part"; }

std::string Reason(const std::string& target) { return QuotedName(target) + ": " + std::strerror(errno); }

// Whether the name leads (not through a link) to one of the inputs.
bool IsInput(const std::string& target, const InputIdentities& inputs) {
    struct stat existing {};
    return ::lstat(target.c_str(), &existing) == 0 &&
           inputs.Holds({static_cast<uint64_t>(existing.st_dev), static_cast<uint64_t>(existing.st_ino), true});
}

}  // namespace

std::unique_ptr<OutputFileTarget> OutputFileTarget::Create(const std::string& target, std::string& error,
                                                           const InputIdentities& inputs) {
    const std::string folder = FolderOf(target);
    if (IsInput(target, inputs)) {
        error = QuotedName(target) + kIsAnInput;
        return nullptr;
    }
    struct stat existing {};
    const bool exists = ::lstat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
        error = QuotedName(target) + ": is a directory";
        return nullptr;
    }
    // A link is neither followed (it may lead anywhere) nor replaced (it may
    // be the system's own, as /dev/stdout is).
    if (exists && S_ISLNK(existing.st_mode)) {
        error = QuotedName(target) + ": is a symbolic link, which -o neither follows nor replaces (-o - is standard output)";
        return nullptr;
    }
    if (exists && S_ISBLK(existing.st_mode)) {
        error = QuotedName(target) + ": is a block device";
        return nullptr;
    }
    // A device or a pipe at that very name (not behind a link) is written
    // into as it is: replacing /dev/null or a FIFO is never what was meant.
    if (exists && (S_ISCHR(existing.st_mode) || S_ISFIFO(existing.st_mode) || S_ISSOCK(existing.st_mode))) {
        const int descriptor = ::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0) {
            error = Reason(target);
            return nullptr;
        }
        return std::unique_ptr<OutputFileTarget>(new OutputFileTarget(target, descriptor, {}, {}, inputs));
    }
#ifdef O_TMPFILE
    if (const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kFileMode); unnamed >= 0) {
        std::string path = DescriptorPath(unnamed);
        if (!path.empty()) {
            return std::unique_ptr<OutputFileTarget>(new OutputFileTarget(target, unnamed, std::move(path), {}, inputs));
        }
        ::close(unnamed);
    }
#endif
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        std::string named = RandomName(folder);
        const int descriptor = ::open(named.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, kFileMode);
        if (descriptor >= 0) {
            std::string path = DescriptorPath(descriptor);
            if (path.empty()) path = named;
            return std::unique_ptr<OutputFileTarget>(
                new OutputFileTarget(target, descriptor, std::move(path), std::move(named), inputs));
        }
        if (errno != EEXIST) {
            error = Reason(target);
            return nullptr;
        }
    }
    error = QuotedName(target) + ": no temporary name was free in its folder";
    return nullptr;
}

OutputFileTarget::~OutputFileTarget() {
    if (!committed_ && !temporaryName_.empty()) ::unlink(temporaryName_.c_str());
    if (descriptor_ >= 0) ::close(descriptor_);
}

bool OutputFileTarget::Commit(std::string& error) {
    if (std::string reason; !stream_.Finish(reason)) {
        error = QuotedName(target_) + ": " + reason;
        return false;
    }
    if (descriptorPath_.empty()) {  // a device or pipe, written into directly
        committed_ = true;
        ::close(descriptor_);
        descriptor_ = -1;
        return true;
    }
    if (temporaryName_.empty()) {
        // An unnamed file gets a random name beside the target first: linking
        // refuses an existing name, and the rename then replaces the target
        // whole.
        for (int attempt = 0; attempt < kTemporaryNameAttempts && temporaryName_.empty(); ++attempt) {
            std::string named = RandomName(FolderOf(target_));
            if (::linkat(AT_FDCWD, descriptorPath_.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                temporaryName_ = std::move(named);
            } else if (errno != EEXIST) {
                error = Reason(target_);
                return false;
            }
        }
        if (temporaryName_.empty()) {
            error = QuotedName(target_) + ": no temporary name was free in its folder";
            return false;
        }
    }
    // Looked at again just before: an input may have been moved to the name meanwhile.
    if (IsInput(target_, inputs_)) {
        error = QuotedName(target_) + kIsAnInput;
        return false;
    }
    if (::rename(temporaryName_.c_str(), target_.c_str()) != 0) {
        error = Reason(target_);
        return false;
    }
    committed_ = true;
    ::close(descriptor_);
    descriptor_ = -1;
    return true;
}

}  // namespace sdctool
