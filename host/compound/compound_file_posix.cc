// Compound files through libgsf.
#include "compound/compound_file.h"

#include "compound/gsf_session.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace sdchost {
namespace {

// Opens a compound file with libgsf, from a path or from an image in memory, and gives its
// top-level streams for reading at any position. Both entry points make a GsfInput and pass it to
// OpenInput, which turns it into a GsfFile; GsfFile::OpenStream then hands out a GsfStream for a
// child. Each wrapper owns one GObject reference and drops it in its destructor, so neither can be
// copied. The libgsf part of opening runs under one process-wide lock; reading takes none.
class GsfStream final : public CompoundFileStream {
public:
    explicit GsfStream(GsfInput* input)
        : input_(input), size_(static_cast<uint64_t>(std::max<gsf_off_t>(gsf_input_size(input), 0))) {}
    ~GsfStream() override { g_object_unref(input_); }
    GsfStream(const GsfStream&) = delete;
    GsfStream& operator=(const GsfStream&) = delete;

    uint64_t size() const override { return size_; }

    bool ReadAt(uint64_t position, void* buffer, uint32_t count) override {
        // The seek is skipped when the input already stands there, as in sequential reads.
        // gsf_input_seek returns TRUE on failure, hence the test without a negation.
        if (gsf_input_tell(input_) != static_cast<gsf_off_t>(position) &&
            gsf_input_seek(input_, static_cast<gsf_off_t>(position), G_SEEK_SET)) {
            return false;
        }
        return gsf_input_read(input_, count, static_cast<guint8*>(buffer)) != nullptr;
    }

private:
    GsfInput* input_;
    uint64_t size_;
};

class GsfFile final : public CompoundFile {
public:
    explicit GsfFile(GsfInfile* infile) : infile_(infile) {}
    ~GsfFile() override { g_object_unref(infile_); }
    GsfFile(const GsfFile&) = delete;
    GsfFile& operator=(const GsfFile&) = delete;

    std::vector<std::string> ElementNames() const override {
        std::vector<std::string> names;
        const int count = gsf_infile_num_children(infile_);
        for (int i = 0; i < count; ++i) {
            // The name belongs to libgsf, so it is copied; a child without a name is left out.
            if (const char* name = gsf_infile_name_by_index(infile_, i)) names.emplace_back(name);
        }
        return names;
    }

    std::unique_ptr<CompoundFileStream> OpenStream(const std::string& name) const override {
        GsfInput* input = gsf_infile_child_by_name(infile_, name.c_str());
        if (input == nullptr) return nullptr;
        // libgsf makes an infile of a stream and of a storage alike, so the type alone does not
        // tell them apart. The child count does: -1 for a stream, 0 or more for a storage, an
        // empty one included.
        if (GSF_IS_INFILE(input) && gsf_infile_num_children(GSF_INFILE(input)) >= 0) {
            g_object_unref(input);  // a nested storage, not a stream
            return nullptr;
        }
        return std::make_unique<GsfStream>(input);
    }

private:
    GsfInfile* infile_;
};

// Takes over `input`.
std::unique_ptr<CompoundFile> OpenInput(GsfInput* input, std::string& error) {
    GError* gerror = nullptr;
    GsfInfile* infile = gsf_infile_msole_new(input, &gerror);
    // The infile keeps its own hold on the input, so this reference is dropped on success and
    // failure alike; callers must not use the input afterwards.
    g_object_unref(input);
    if (infile == nullptr) {
        error = "not a compound file (" + TakeGsfError(gerror, "unknown reason") + ")";
        return nullptr;
    }
    return std::make_unique<GsfFile>(infile);
}

// Opening a file touches libgsf's and GLib's shared tables (error domains,
// interned names); files are opened one at a time, then read in parallel.
std::mutex& OpeningLock() {
    static std::mutex lock;
    return lock;
}

std::string NotAFile(mode_t mode) {
    if (S_ISDIR(mode)) return "is a directory, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a file";
    if (S_ISFIFO(mode)) return "is a FIFO, not a file";
    if (S_ISSOCK(mode)) return "is a socket, not a file";
    return "is not a regular file";
}

// The file opened without waiting (a FIFO without a writer would block) and
// checked on the open descriptor itself, so that what is read is what was checked.
FILE* OpenRegularFile(const std::string& path, std::string& error) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    const bool known = ::fstat(descriptor, &info) == 0;
    if (!known || !S_ISREG(info.st_mode)) {
        // The errno text is taken before the close below, which may change errno.
        error = known ? NotAFile(info.st_mode) : std::strerror(errno);
        ::close(descriptor);
        return nullptr;
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    // On success the FILE owns the descriptor and closes it with itself; on failure the descriptor
    // is still ours to close.
    FILE* file = ::fdopen(descriptor, "rb");
    if (file == nullptr) {
        error = std::strerror(errno);
        ::close(descriptor);
    }
    return file;
}

}  // namespace

std::unique_ptr<CompoundFile> OpenCompoundFile(const std::string& path, std::string& error) {
    EnsureGsfReady();
    FILE* file = OpenRegularFile(path, error);
    if (file == nullptr) return nullptr;
    const std::lock_guard lock(OpeningLock());
    // FALSE is keep_open: the input closes the FILE when it goes. The path is just a name here;
    // the bytes come from the descriptor already checked.
    GsfInput* input = gsf_input_stdio_new_FILE(path.c_str(), file, FALSE);
    if (input == nullptr) {
        std::fclose(file);
        error = "cannot be read";
        return nullptr;
    }
    return OpenInput(input, error);
}

std::unique_ptr<CompoundFile> OpenCompoundImage(std::span<const uint8_t> image, std::string& error) {
    // Refused before libgsf is asked, since the data pointer of an empty span may be null.
    if (image.empty()) {
        error = "not a compound file (empty)";
        return nullptr;
    }
    EnsureGsfReady();
    const std::lock_guard lock(OpeningLock());
    // Not owned and not copied: an upload of a gigabyte stays one gigabyte.
    GsfInput* input = gsf_input_memory_new(image.data(), static_cast<gsf_off_t>(image.size()), FALSE);
    if (input == nullptr) {
        error = "not a compound file (empty)";
        return nullptr;
    }
    return OpenInput(input, error);
}

}  // namespace sdchost
