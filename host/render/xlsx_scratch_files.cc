#include "render/xlsx_scratch_files.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace sdchost {
namespace {

constexpr mode_t kOwnerOnly = 0600;
// The library writes its XML a few bytes at a time: each stream collects
// this much before a write reaches the file.
constexpr size_t kStreamBuffer = size_t{1} << 16;

thread_local XlsxScratchFiles* tCurrent = nullptr;

std::string TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

bool PwriteAll(int descriptor, const char* data, size_t size, uint64_t at) {
    while (size > 0) {
        const ssize_t written = ::pwrite(descriptor, data, size, static_cast<off_t>(at));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = ENOSPC;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
        at += static_cast<uint64_t>(written);
    }
    return true;
}

}  // namespace

// One of the library's files: its bytes in regions of the shared file, in order.
struct XlsxScratchFiles::Stream {
    struct Region {
        uint64_t start;   // in the stream
        uint64_t placed;  // in the shared file
        uint64_t length;
    };
    XlsxScratchFiles* owner;
    FILE* file = nullptr;
    std::vector<Region> regions;
    uint64_t size = 0;
    uint64_t position = 0;

    // The region holding the stream's byte `at` (< size).
    const Region& RegionAt(uint64_t at) const {
        const auto after = std::upper_bound(regions.begin(), regions.end(), at,
                                            [](uint64_t value, const Region& region) { return value < region.start; });
        return *(after - 1);
    }

    bool Append(const char* data, size_t length) {
        XlsxScratchFiles& files = *owner;
        if (!PwriteAll(files.descriptor_, data, length, files.end_)) return false;
        if (!regions.empty() && regions.back().placed + regions.back().length == files.end_) {
            regions.back().length += length;
        } else {
            regions.push_back({size, files.end_, length});
        }
        files.end_ += length;
        size += length;
        return true;
    }

    static ssize_t Write(void* cookie, const char* data, size_t length) {
        auto& self = *static_cast<Stream*>(cookie);
        if (!self.owner->Going()) return 0;
        const size_t asked = length;
        while (length > 0 && self.position < self.size) {  // over bytes written before
            const Region& region = self.RegionAt(self.position);
            const uint64_t offset = self.position - region.start;
            const size_t part = static_cast<size_t>(std::min<uint64_t>(length, region.length - offset));
            if (!PwriteAll(self.owner->descriptor_, data, part, region.placed + offset)) {
                self.owner->Fail(errno);
                return 0;
            }
            data += part;
            length -= part;
            self.position += part;
        }
        static const char kZeros[4096] = {};
        while (self.position > self.size) {  // a gap left by a seek past the end reads as zeros
            const size_t part = static_cast<size_t>(std::min<uint64_t>(sizeof kZeros, self.position - self.size));
            if (!self.Append(kZeros, part)) {
                self.owner->Fail(errno);
                return 0;
            }
        }
        if (length > 0) {
            if (!self.Append(data, length)) {
                self.owner->Fail(errno);
                return 0;
            }
            self.position += length;
        }
        return static_cast<ssize_t>(asked);
    }

    static ssize_t Read(void* cookie, char* data, size_t length) {
        auto& self = *static_cast<Stream*>(cookie);
        if (!self.owner->Going()) {
            errno = ECANCELED;
            return -1;
        }
        size_t got = 0;
        while (got < length && self.position < self.size) {
            const Region& region = self.RegionAt(self.position);
            const uint64_t offset = self.position - region.start;
            const size_t part = static_cast<size_t>(std::min<uint64_t>(length - got, region.length - offset));
            const ssize_t read = ::pread(self.owner->descriptor_, data + got, part, static_cast<off_t>(region.placed + offset));
            if (read < 0 && errno == EINTR) continue;
            if (read <= 0) {
                if (read == 0) errno = EIO;  // the shared file is shorter than what was written to it
                self.owner->Fail(errno);
                return -1;
            }
            got += static_cast<size_t>(read);
            self.position += static_cast<uint64_t>(read);
        }
        return static_cast<ssize_t>(got);
    }

    static int Seek(void* cookie, off64_t* offset, int whence) {
        auto& self = *static_cast<Stream*>(cookie);
        const int64_t base = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? static_cast<int64_t>(self.position)
                                                  : static_cast<int64_t>(self.size);
        const int64_t target = base + *offset;
        if (target < 0) {
            errno = EINVAL;
            return -1;
        }
        self.position = static_cast<uint64_t>(target);
        *offset = target;
        return 0;
    }

    static int Close(void* cookie) {
        auto* self = static_cast<Stream*>(cookie);
        // The space of a file the library is done with goes back to the system.
        for (const Region& region : self->regions) {
            (void)::fallocate(self->owner->descriptor_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                              static_cast<off_t>(region.placed), static_cast<off_t>(region.length));
        }
        self->owner->open_.erase(self);
        delete self;
        return 0;
    }
};

XlsxScratchFiles::~XlsxScratchFiles() {
    if (failure_.empty()) failure_ = "closed";  // what such a file still holds is not written
    while (!open_.empty()) std::fclose((*open_.begin())->file);  // each close leaves the set
    if (descriptor_ >= 0) ::close(descriptor_);
}

bool XlsxScratchFiles::Open(std::string& error) {
    const std::string folder = TemporaryFolder();
    descriptor_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kOwnerOnly);
    if (descriptor_ < 0) {
        // No unnamed files there: a fresh name, removed at once.
        std::string name = folder + "/.sdcfilter-xlsx-XXXXXX";
        descriptor_ = ::mkostemp(name.data(), O_CLOEXEC);
        if (descriptor_ >= 0) ::unlink(name.c_str());
    }
    if (descriptor_ < 0) {
        error = folder + ": cannot make a temporary file (" + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

FILE* XlsxScratchFiles::NewFile() {
    if (descriptor_ < 0 || !Going()) return nullptr;
    auto* stream = new Stream{this, nullptr, {}, 0, 0};
    const cookie_io_functions_t functions{Stream::Read, Stream::Write, Stream::Seek, Stream::Close};
    FILE* file = fopencookie(stream, "w+", functions);
    if (file == nullptr) {
        Fail(errno);
        delete stream;
        return nullptr;
    }
    (void)std::setvbuf(file, nullptr, _IOFBF, kStreamBuffer);
    stream->file = file;
    open_.insert(stream);
    return file;
}

bool XlsxScratchFiles::Going() {
    if (!failure_.empty()) return false;
    if (stop_.Due()) {
        stopped_ = true;
        failure_ = "stopped";
        return false;
    }
    return true;
}

void XlsxScratchFiles::Fail(int error) {
    if (failure_.empty()) failure_ = std::string("a temporary file cannot be written (") + std::strerror(error) + ")";
}

XlsxScratchScope::XlsxScratchScope(XlsxScratchFiles* files) : previous_(tCurrent) { tCurrent = files; }
XlsxScratchScope::~XlsxScratchScope() { tCurrent = previous_; }

}  // namespace sdchost

// libxlsxwriter makes each of its temporary files through this function of
// its own, called through the dynamic linker: this program's definition is
// the one it gets. On a thread writing a workbook the file is one of the
// workbook's scratch files; elsewhere the library's own.
extern "C" FILE* lxw_tmpfile(char* tmpdir) {
    if (sdchost::tCurrent != nullptr) return sdchost::tCurrent->NewFile();
    using LibraryTemporaryFile = FILE* (*)(char*);
    static const auto library = reinterpret_cast<LibraryTemporaryFile>(dlsym(RTLD_NEXT, "lxw_tmpfile"));
    return library != nullptr ? library(tmpdir) : nullptr;
}

// libxlsxwriter tells of its failures with lines of its own on standard error
// ("[ERROR] workbook_close(): ..."), even when the user asked for quiet; the
// writer reports each failure in this program's words instead. While a
// thread writes a workbook, the library's lines to standard error are left
// out; everything else is printed as it would be.
extern "C" int __vfprintf_chk(FILE* stream, int flag, const char* format, va_list arguments);

extern "C" int __fprintf_chk(FILE* stream, int flag, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int printed = 0;
    if (sdchost::tCurrent != nullptr && stream == stderr) {
        printed = std::vsnprintf(nullptr, 0, format, arguments);
    } else {
        printed = __vfprintf_chk(stream, flag, format, arguments);
    }
    va_end(arguments);
    return printed;
}

// libxlsxwriter stamps core.xml with the C library's gmtime, whose one result
// for the whole process is a data race when workbooks are written on several
// threads at once. This program's gmtime keeps a result for each thread.
extern "C" struct tm* gmtime(const time_t* time) {
    thread_local struct tm parts {};
    return gmtime_r(time, &parts);
}
