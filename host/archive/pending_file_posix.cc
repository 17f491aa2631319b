// Output files on POSIX systems: O_TMPFILE and linkat where the file system
// offers them, otherwise random names made with O_CREAT|O_EXCL|O_NOFOLLOW.
#include "archive/file_buffer.h"
#include "archive/leftover_files.h"
#include "archive/pending_file.h"
#include "archive/temporary_names.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sdctool {

struct OutputFolder::Handle {
    int descriptor = -1;
};

namespace {

constexpr mode_t kFileMode = 0666;   // the umask takes away what the user does not want
constexpr mode_t kFolderMode = 0777;
constexpr int kNameAttempts = 16;
constexpr unsigned kRenameNoReplace = 1;  // RENAME_NOREPLACE

std::string Reason(int error) { return std::strerror(error); }

// A name nobody can guess: ".sdcfilter-" and 16 random hexadecimal digits.
std::string RandomName() {
    unsigned char bytes[8] = {};
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) got += static_cast<size_t>(n);
        else if (errno != EINTR) break;
    }
    std::string name = ".sdcfilter-";
    char digits[3];
    for (unsigned char byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        name += digits;
    }
    return name + ".part";
}

// Whether O_TMPFILE's failure says the file system has no unnamed files
// (rather than that the folder cannot be written).
bool NoUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// Whether linkat's failure says the file system has no hard links.
bool NoHardLinks(int error) { return error == EPERM || error == EOPNOTSUPP || error == EXDEV || error == EMLINK; }

int RenameNoReplace(int folder, const char* from, const char* to) {
#ifdef SYS_renameat2
    return static_cast<int>(::syscall(SYS_renameat2, folder, from, folder, to, kRenameNoReplace));
#else
    errno = ENOSYS;
    return -1;
#endif
}

}  // namespace

OutputFolder::OutputFolder(std::filesystem::path path, std::unique_ptr<Handle> handle)
    : path_(std::move(path)), handle_(std::move(handle)) {}

OutputFolder::~OutputFolder() {
    if (handle_ && handle_->descriptor >= 0) ::close(handle_->descriptor);
}

std::unique_ptr<OutputFolder> OutputFolder::Open(const std::filesystem::path& path, std::string& error) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        error = Reason(errno);
        return nullptr;
    }
    return std::unique_ptr<OutputFolder>(new OutputFolder(path, std::make_unique<Handle>(Handle{descriptor})));
}

std::unique_ptr<OutputFolder> OutputFolder::Subfolder(const std::string& name, std::string& error,
                                                      bool* created) const {
    const bool made = ::mkdirat(handle_->descriptor, name.c_str(), kFolderMode) == 0;
    if (!made && errno != EEXIST) {
        error = Reason(errno);
        return nullptr;
    }
    if (created != nullptr) *created = made;
    const int descriptor = ::openat(handle_->descriptor, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        error = errno == ELOOP || errno == ENOTDIR ? "a link or a file stands there" : Reason(errno);
        return nullptr;
    }
    return std::unique_ptr<OutputFolder>(new OutputFolder(path_ / name, std::make_unique<Handle>(Handle{descriptor})));
}

bool OutputFolder::RemoveEmptySubfolder(const std::string& name) const {
    return ::unlinkat(handle_->descriptor, name.c_str(), AT_REMOVEDIR) == 0;
}

bool OutputFolder::Holds(const std::string& name) const {
    struct stat info {};
    return ::fstatat(handle_->descriptor, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

FileIdentity OutputFolder::Identity(const std::string& name) const {
    struct stat info {};
    if (::fstatat(handle_->descriptor, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return {};
    return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino), true};
}

OutputFolder::Kind OutputFolder::KindOf(const std::string& name) const {
    struct stat info {};
    if (::fstatat(handle_->descriptor, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return Kind::missing;
    if (S_ISREG(info.st_mode)) return Kind::file;
    if (S_ISDIR(info.st_mode)) return Kind::directory;
    if (S_ISLNK(info.st_mode)) return Kind::link;
    if (S_ISBLK(info.st_mode)) return Kind::blockDevice;
    if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) return Kind::stream;
    return Kind::other;
}

int OutputFolder::OpenStream(const std::string& name) const {
    return ::openat(handle_->descriptor, name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
}

bool OutputFolder::FileSize(const std::string& name, uint64_t& size) const {
    struct stat info {};
    if (::fstatat(handle_->descriptor, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

bool OutputFolder::ReadFrom(const std::string& name, uint64_t from, std::string& text, std::string& error) const {
    text.clear();
    const int descriptor = ::openat(handle_->descriptor, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ENOENT) return true;
        error = Reason(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        error = "not a regular file";
        return false;
    }
    if (::lseek(descriptor, static_cast<off_t>(from), SEEK_SET) < 0) {
        error = Reason(errno);
        ::close(descriptor);
        return false;
    }
    char chunk[1 << 16];
    for (;;) {
        const ssize_t got = ::read(descriptor, chunk, sizeof chunk);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            error = Reason(errno);
            ::close(descriptor);
            return false;
        }
        text.append(chunk, static_cast<size_t>(got));
    }
    ::close(descriptor);
    return true;
}

bool OutputFolder::Append(const std::string& name, const std::string& text, std::string& error) const {
    const int descriptor = ::openat(handle_->descriptor, name.c_str(),
                                    O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kFileMode);
    if (descriptor < 0) {
        error = Reason(errno);
        return false;
    }
    struct stat info {};
    bool done = ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
    if (!done) error = "not a regular file";
    // One write: lines of runs appending at once never interleave.
    if (done && (::write(descriptor, text.data(), text.size()) != static_cast<ssize_t>(text.size()))) {
        error = Reason(errno);
        done = false;
    }
    if (::close(descriptor) != 0 && done) {
        error = Reason(errno);
        done = false;
    }
    return done;
}

struct PendingFile::Impl {
    int folder = -1;           // the folder's descriptor (owned by the OutputFolder)
    int descriptor = -1;       // the file, while it is held open
    std::string hiddenName;    // its random name, when it has one
    std::string publishedName;
    int hiddenSlot = -1;  // where a second signal finds the names to remove (leftover_files.h)
    int publishedSlot = -1;
    // The file its publishing replaced, kept aside until Settle; a second
    // signal leaves it (it holds what the user had).
    std::string replacedName;
    std::filesystem::path folderPath;
    bool byName = false;       // a library writes under the hidden name: the name, not the descriptor, is the file
    uint64_t fileSize = 0;
    dev_t device = 0;
    ino_t inode = 0;
    std::unique_ptr<FileBuffer> buffer;
    std::unique_ptr<std::ostream> stream;

    ~Impl() {
        stream.reset();
        buffer.reset();
        if (descriptor >= 0) ::close(descriptor);
        if (!hiddenName.empty()) ::unlinkat(folder, hiddenName.c_str(), 0);
        ForgetLeftover(hiddenSlot);
        ForgetLeftover(publishedSlot);
        if (!replacedName.empty()) ::unlinkat(folder, replacedName.c_str(), 0);
    }

    void NameHidden(const std::string& name) {
        hiddenName = name;
        hiddenSlot = RememberLeftover(folder, name);
    }
    void Published(const std::string& name) {
        hiddenName.clear();
        ForgetLeftover(hiddenSlot);
        publishedName = name;
        publishedSlot = RememberLeftover(folder, name, device, inode);
    }

    // The file at `name` kept under a fresh random name as well, before it is
    // replaced. False when it cannot be (it is left alone then).
    bool KeepReplaced(const std::string& name, std::string& error) {
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            const std::string kept = RandomName();
            if (::linkat(folder, name.c_str(), folder, kept.c_str(), 0) == 0) {
                replacedName = kept;
                return true;
            }
            if (errno == ENOENT) return true;  // nothing is replaced
            if (errno != EEXIST) break;
        }
        error = Reason(errno);
        return false;
    }

    std::string WriteAll(const char* data, size_t size) const {
        while (size > 0) {
            const ssize_t written = ::write(descriptor, data, size);
            if (written < 0) {
                if (errno == EINTR) continue;
                return Reason(errno);
            }
            data += written;
            size -= static_cast<size_t>(written);
        }
        return {};
    }

    // Links the open unnamed file under `name`; errno tells why not.
    bool LinkUnnamed(const std::string& name) const {
        const std::string self = "/proc/self/fd/" + std::to_string(descriptor);
        if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
        if (errno != ENOENT) return false;
        // No /proc: AT_EMPTY_PATH does the same for a process that may use it.
        return ::linkat(descriptor, "", folder, name.c_str(), AT_EMPTY_PATH) == 0;
    }

    // The unnamed file under a fresh random name.
    bool LinkHidden(std::string& error) {
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            const std::string name = RandomName();
            if (LinkUnnamed(name)) {
                NameHidden(name);
                return true;
            }
            if (errno != EEXIST) break;
        }
        error = Reason(errno);
        return false;
    }

    bool SameFile(const std::string& name) const {
        struct stat info {};
        return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && info.st_dev == device &&
               info.st_ino == inode;
    }

    // The file's identity and size now, by its descriptor or, where a
    // library writes it, by its name.
    void Note() {
        struct stat info {};
        const bool known = byName ? ::fstatat(folder, hiddenName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
                                  : descriptor >= 0 && ::fstat(descriptor, &info) == 0;
        if (!known) return;
        device = info.st_dev;
        inode = info.st_ino;
        fileSize = static_cast<uint64_t>(info.st_size);
    }
};

PendingFile::PendingFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PendingFile::~PendingFile() = default;

std::unique_ptr<PendingFile> PendingFile::Create(const OutputFolder& folder, std::string& error) {
    auto impl = std::make_unique<Impl>();
    impl->folder = folder.handle().descriptor;
    impl->folderPath = folder.path();
    impl->descriptor = ::openat(impl->folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kFileMode);
    if (impl->descriptor < 0 && !NoUnnamedFiles(errno)) {
        error = Reason(errno);
        return nullptr;
    }
    for (int attempt = 0; impl->descriptor < 0 && attempt < kNameAttempts; ++attempt) {
        const std::string name = RandomName();
        impl->descriptor =
            ::openat(impl->folder, name.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, kFileMode);
        if (impl->descriptor >= 0) {
            impl->NameHidden(name);
        } else if (errno != EEXIST) {
            break;
        }
    }
    if (impl->descriptor < 0) {
        error = Reason(errno);
        return nullptr;
    }
    struct stat info {};
    if (::fstat(impl->descriptor, &info) == 0) {
        impl->device = info.st_dev;
        impl->inode = info.st_ino;
    }
    Impl* raw = impl.get();
    impl->buffer = std::make_unique<FileBuffer>([raw](const char* data, size_t size) { return raw->WriteAll(data, size); });
    impl->stream = std::make_unique<std::ostream>(impl->buffer.get());
    return std::unique_ptr<PendingFile>(new PendingFile(std::move(impl)));
}

std::ostream& PendingFile::stream() { return *impl_->stream; }
void PendingFile::ChargeTo(OutputBudget* budget) { impl_->buffer->ChargeTo(budget); }
uint64_t PendingFile::bytes() const { return impl_->fileSize; }

bool PendingFile::WritablePath(std::string& path, std::string& error) {
    // The open file itself, reached through its descriptor: a folder swapped
    // for another (or for a link) since it was opened cannot take the file
    // elsewhere, and an unnamed file stays unnamed until it is published.
    if (impl_->descriptor >= 0) {
        if (std::string self = DescriptorPath(impl_->descriptor); !self.empty()) {
            path = std::move(self);
            return true;
        }
    }
    if (impl_->hiddenName.empty() && !impl_->LinkHidden(error)) return false;
    impl_->byName = true;
    path = (impl_->folderPath / impl_->hiddenName).string();
    return true;
}

bool PendingFile::Finish(std::string& error) {
    impl_->buffer->Drain();
    if (!impl_->buffer->failure().empty()) {
        error = impl_->buffer->failure();
        return false;
    }
    impl_->Note();
    if (!impl_->buffer->ChargeFileSize(impl_->fileSize)) {
        error = impl_->buffer->failure();
        return false;
    }
    return true;
}

bool PendingFile::Park(std::string& error) {
    if (impl_->descriptor < 0) return true;
    impl_->buffer->Drain();  // a failure stays with the buffer, for Finish to report
    impl_->Note();
    if (impl_->hiddenName.empty() && !impl_->LinkHidden(error)) return false;
    ::close(impl_->descriptor);
    impl_->descriptor = -1;
    return true;
}

PublishResult PendingFile::Publish(const std::string& name, bool replace, std::string& error) {
    Impl& f = *impl_;
    const char* target = name.c_str();
    if (f.hiddenName.empty()) {
        // Unnamed and open: a link puts it in place only if nothing is there.
        if (f.LinkUnnamed(name)) {
            f.Published(name);
            return PublishResult::published;
        }
        if (errno != EEXIST) {
            error = Reason(errno);
            return PublishResult::failed;
        }
        if (!replace) return PublishResult::exists;
        if (!f.LinkHidden(error)) return PublishResult::failed;
    }
    const char* hidden = f.hiddenName.c_str();
    if (replace) {
        // Where the file system has no hard links the old file cannot be kept
        // aside; it is replaced all the same, as --force asks.
        if (std::string reason; !f.KeepReplaced(name, reason) && !NoHardLinks(errno)) {
            error = reason;
            return PublishResult::failed;
        }
        if (::renameat(f.folder, hidden, f.folder, target) != 0) {
            error = Reason(errno);
            return PublishResult::failed;
        }
    } else if (::linkat(f.folder, hidden, f.folder, target, 0) == 0) {
        ::unlinkat(f.folder, hidden, 0);
    } else if (errno == EEXIST) {
        return PublishResult::exists;
    } else if (!NoHardLinks(errno)) {
        error = Reason(errno);
        return PublishResult::failed;
    } else if (RenameNoReplace(f.folder, hidden, target) != 0) {
        if (errno == EEXIST) return PublishResult::exists;
        if (errno != EINVAL && errno != ENOSYS) {
            error = Reason(errno);
            return PublishResult::failed;
        }
        // Neither links nor an exclusive rename: the check and the rename are two steps there.
        struct stat info {};
        if (::fstatat(f.folder, target, &info, AT_SYMLINK_NOFOLLOW) == 0) return PublishResult::exists;
        if (::renameat(f.folder, hidden, f.folder, target) != 0) {
            error = Reason(errno);
            return PublishResult::failed;
        }
    }
    f.Published(name);
    return PublishResult::published;
}

void PendingFile::Unpublish() {
    Impl& f = *impl_;
    if (f.publishedName.empty()) return;
    if (f.SameFile(f.publishedName)) {
        if (f.replacedName.empty() ||
            ::renameat(f.folder, f.replacedName.c_str(), f.folder, f.publishedName.c_str()) != 0) {
            ::unlinkat(f.folder, f.publishedName.c_str(), 0);
        }
        // Put back, or (should that fail) left under its hidden name: never removed.
        f.replacedName.clear();
    }
    f.publishedName.clear();
    ForgetLeftover(f.publishedSlot);
}

void PendingFile::Settle() {
    Impl& f = *impl_;
    if (!f.replacedName.empty()) ::unlinkat(f.folder, f.replacedName.c_str(), 0);
    f.replacedName.clear();
}

}  // namespace sdctool
