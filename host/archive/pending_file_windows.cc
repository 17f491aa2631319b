// Output files on Windows: a random hidden name created with CREATE_NEW, open
// for deletion until the file is complete, then moved into place with
// MoveFileExW (which refuses an existing name unless asked to replace it).
#define _CRT_RAND_S
#include <stdlib.h>

#include "compound/wide_text_windows.h"
#include "archive/file_buffer.h"
#include "archive/pending_file.h"

#include <windows.h>

#include <cstdio>

namespace sdctool {

// The folder is held as text here, and the methods form an entry's path by plain concatenation.
// Without the separator at the end, "out" and "a.txt" would give "outa.txt".
struct OutputFolder::Handle {
    std::wstring path;  // with a trailing separator
};

namespace {

// Bounds the tries for a random name that is already taken; any other error ends them at once.
constexpr int kNameAttempts = 16;

// The system's English text for an error code, or "error N" when it has none. Line breaks and full
// stops at the end are cut, so "Access is denied.\r\n" becomes "Access is denied" and fits inside
// a longer message.
std::string Reason(DWORD error) {
    wchar_t* text = nullptr;
    // The system allocates the buffer and stores its address in `text`, hence the cast and the
    // LocalFree below. Inserts are ignored because a message may hold placeholders such as %1, and
    // no arguments are passed for them.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
                                        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string reason = length > 0 && text != nullptr ? sdchost::Utf8Text(text) : "error " + std::to_string(error);
    if (text != nullptr) LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) reason.pop_back();
    return reason;
}

// Two 32-bit values, each padded with zeros to eight digits, keep the length fixed: 0x1a2b and
// 0xffffffff give ".sdcfilter-00001a2bffffffff.part". rand_s is declared only if _CRT_RAND_S is
// defined before stdlib.h, so that define must stay first.
std::wstring RandomName() {
    std::wstring name = L".sdcfilter-";
    wchar_t digits[9];
    for (int i = 0; i < 2; ++i) {
        unsigned int value = 0;
        rand_s(&value);
        std::swprintf(digits, 9, L"%08x", value);
        name += digits;
    }
    return name + L".part";
}

// The attributes are those of the entry itself, so a link whose target is gone still counts as
// present.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

OutputFolder::OutputFolder(std::filesystem::path path, std::unique_ptr<Handle> handle)
    : path_(std::move(path)), handle_(std::move(handle)) {}

// Nothing is held open, so nothing is closed. The destructor stands here because unique_ptr needs
// the complete Handle to delete it.
OutputFolder::~OutputFolder() = default;

std::unique_ptr<OutputFolder> OutputFolder::Open(const std::filesystem::path& path, std::string& error) {
    std::wstring wide = sdchost::WideText(path.string(), CP_UTF8);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error = Reason(GetLastError());
        return nullptr;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        error = "not a directory";
        return nullptr;
    }
    // Either separator is accepted, so "C:\" stays as it is and "out" becomes "out\". `path_`
    // keeps the caller's spelling.
    if (!wide.empty() && wide.back() != L'\\' && wide.back() != L'/') wide += L'\\';
    return std::unique_ptr<OutputFolder>(new OutputFolder(path, std::make_unique<Handle>(Handle{wide})));
}

// Creates first and looks afterwards, so a new folder and one that was there pass the same check.
std::unique_ptr<OutputFolder> OutputFolder::Subfolder(const std::string& name, std::string& error,
                                                      bool* created) const {
    const std::wstring wide = handle_->path + sdchost::WideText(name, CP_UTF8);
    const bool made = CreateDirectoryW(wide.c_str(), nullptr) != 0;
    // An existing name is no failure yet: it may be a folder, a file or a link, and the attributes
    // read below decide.
    if (!made && GetLastError() != ERROR_ALREADY_EXISTS) {
        error = Reason(GetLastError());
        return nullptr;
    }
    // Set before the check, so a caller whose name is refused still learns whether this call made
    // the folder. It is left untouched when creation itself fails.
    if (created != nullptr) *created = made;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    // A junction or a link to a folder carries the directory bit too, so that bit alone would let
    // it through; the reparse bit tells them apart.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        error = "a link or a file stands there";
        return nullptr;
    }
    return std::unique_ptr<OutputFolder>(new OutputFolder(path_ / name, std::make_unique<Handle>(Handle{wide + L'\\'})));
}

bool OutputFolder::RemoveEmptySubfolder(const std::string& name) const {
    const std::wstring wide = handle_->path + sdchost::WideText(name, CP_UTF8);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    // Never through a junction or a link: only a folder of ours.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return false;
    // The system refuses to remove a folder that holds anything, so emptiness needs no check of
    // its own.
    return RemoveDirectoryW(wide.c_str()) != 0;
}

bool OutputFolder::Holds(const std::string& name) const {
    return Exists(handle_->path + sdchost::WideText(name, CP_UTF8));
}

namespace {

// The file itself, never what a reparse point leads to.
HANDLE OpenEntry(const std::wstring& path, DWORD access, DWORD disposition) {
    // Backup semantics are what lets a folder be opened at all, which Identity needs. Sharing
    // everything keeps this handle from blocking others who read, write or delete the file
    // meanwhile.
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       disposition, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

FileIdentity OutputFolder::Identity(const std::string& name) const {
    // Access 0 asks for neither reading nor writing, which is enough to query the file's
    // information.
    const HANDLE file = OpenEntry(handle_->path + sdchost::WideText(name, CP_UTF8), 0, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) return {};
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (!known) return {};
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 0x100000005.
    return {info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow, true};
}

bool OutputFolder::FileSize(const std::string& name, uint64_t& size) const {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    const std::wstring path = handle_->path + sdchost::WideText(name, CP_UTF8);
    // A folder or a link gives false and leaves `size` as the caller set it.
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return false;
    }
    size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    return true;
}

bool OutputFolder::ReadFrom(const std::string& name, uint64_t from, std::string& text, std::string& error) const {
    text.clear();
    const std::wstring path = handle_->path + sdchost::WideText(name, CP_UTF8);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        error = "not a regular file";
        return false;
    }
    const HANDLE file = OpenEntry(path, GENERIC_READ, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) {
        error = Reason(GetLastError());
        return false;
    }
    // A start past the end is no error: from byte 100 of a 40-byte file the first read returns
    // nothing, and the result is an empty text and true.
    LARGE_INTEGER start{};
    start.QuadPart = static_cast<LONGLONG>(from);
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
        error = Reason(GetLastError());
        CloseHandle(file);
        return false;
    }
    char chunk[1 << 16];
    // A successful read of zero bytes marks the end. When a read fails midway, `text` keeps what
    // came before, so it counts only if the result is true.
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) {
            error = Reason(GetLastError());
            CloseHandle(file);
            return false;
        }
        if (got == 0) break;
        text.append(chunk, got);
    }
    CloseHandle(file);
    return true;
}

bool OutputFolder::Append(const std::string& name, const std::string& text, std::string& error) const {
    const std::wstring path = handle_->path + sdchost::WideText(name, CP_UTF8);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A missing name passes this test, because the open below creates the file.
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        error = "not a regular file";
        return false;
    }
    // Append access without general write access makes the system put each write at the current
    // end of the file, wherever other writers have moved it.
    const HANDLE file = OpenEntry(path, FILE_APPEND_DATA, OPEN_ALWAYS);
    if (file == INVALID_HANDLE_VALUE) {
        error = Reason(GetLastError());
        return false;
    }
    DWORD written = 0;
    const bool done =
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
    if (!done) error = Reason(GetLastError());
    CloseHandle(file);
    return done;
}

// `hidden` is set from creation until publishing, `published` from then until Unpublish, and
// `replaced` only while an old file waits for Settle or Unpublish. All hold full paths. The
// destructor deletes what `hidden` and `replaced` still name, so clearing one of them is how a
// file is spared.
struct PendingFile::Impl {
    std::wstring folder;
    std::wstring hidden;     // the random name, while the file has it
    std::wstring published;  // the final name, once published
    std::wstring replaced;   // the file publishing replaced, kept aside until Settle
    HANDLE file = INVALID_HANDLE_VALUE;
    // Stays 0 until Finish or Park has measured the file.
    uint64_t fileSize = 0;
    std::unique_ptr<FileBuffer> buffer;
    std::unique_ptr<std::ostream> stream;

    // The stream uses the buffer and the buffer writes through the handle, so they go in that
    // order, and the handle is closed before the file is deleted. A file still kept aside goes as
    // in Settle; to get it back, Unpublish must run first.
    ~Impl() {
        stream.reset();
        buffer.reset();
        Close();
        if (!hidden.empty()) DeleteFileW(hidden.c_str());
        if (!replaced.empty()) DeleteFileW(replaced.c_str());
    }

    // May be called repeatedly, as Finish, Park and Publish do on the same file; the reset value
    // prevents a second close.
    void Close() {
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
    }

    // Measured by name because the handle is closed by then and a library may have done the
    // writing. Once published, or if the query fails, the last size stands.
    void NoteSize() {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!hidden.empty() && GetFileAttributesExW(hidden.c_str(), GetFileExInfoStandard, &data)) {
            fileSize = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
        }
    }

    // The callback behind the buffer: an empty string means success, otherwise it is the reason.
    // WriteFile takes a 32-bit count, so pieces are capped at 1 GiB: 2.5 GiB goes out as 1, 1 and
    // 0.5.
    std::string WriteAll(const char* data, size_t size) const {
        while (size > 0) {
            const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
            DWORD written = 0;
            if (!WriteFile(file, data, chunk, &written, nullptr)) return Reason(GetLastError());
            // Advances by what was really written, so a short write is continued from where it
            // stopped.
            data += written;
            size -= written;
        }
        return {};
    }
};

PendingFile::PendingFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PendingFile::~PendingFile() = default;

std::unique_ptr<PendingFile> PendingFile::Create(const OutputFolder& folder, std::string& error) {
    auto impl = std::make_unique<Impl>();
    impl->folder = folder.handle().path;
    // This starting value lets the loop begin. Success or an error other than a taken name ends
    // it; if every attempt collides, it is still set and becomes the reported reason.
    DWORD failure = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < kNameAttempts && failure == ERROR_FILE_EXISTS; ++attempt) {
        const std::wstring path = impl->folder + RandomName();
        // Shared for deletion: the file can be moved into place or removed while it is open.
        impl->file = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (impl->file != INVALID_HANDLE_VALUE) {
            // Recorded only once the file exists, so the destructor never deletes a file that
            // someone else has under that name.
            impl->hidden = path;
            failure = ERROR_SUCCESS;
        } else {
            failure = GetLastError();
        }
    }
    if (failure != ERROR_SUCCESS) {
        error = Reason(failure);
        return nullptr;
    }
    // The callback keeps a plain pointer. That holds because moving the unique_ptr leaves the Impl
    // where it is, and the Impl owns the buffer that holds the callback.
    Impl* raw = impl.get();
    impl->buffer = std::make_unique<FileBuffer>([raw](const char* data, size_t size) { return raw->WriteAll(data, size); });
    impl->stream = std::make_unique<std::ostream>(impl->buffer.get());
    return std::unique_ptr<PendingFile>(new PendingFile(std::move(impl)));
}

std::ostream& PendingFile::stream() { return *impl_->stream; }
void PendingFile::ChargeTo(OutputBudget* budget) { impl_->buffer->ChargeTo(budget); }
uint64_t PendingFile::bytes() const { return impl_->fileSize; }

bool PendingFile::WritablePath(std::string& path, std::string&) {
    // The library opens the file itself: our handle would stand in its way.
    impl_->Close();
    path = sdchost::Utf8Text(impl_->hidden.c_str());
    return true;
}

// The order matters: draining needs the open handle, and the size is read by name after closing.
// It also works after Park, which has already drained the buffer.
bool PendingFile::Finish(std::string& error) {
    impl_->buffer->Drain();
    if (!impl_->buffer->failure().empty()) {
        error = impl_->buffer->failure();
        return false;
    }
    impl_->Close();
    impl_->NoteSize();
    // Bytes a library wrote under the writable path never went through the stream, so the budget
    // is given the size found on disk.
    if (!impl_->buffer->ChargeFileSize(impl_->fileSize)) {
        error = impl_->buffer->failure();
        return false;
    }
    return true;
}

// The file has had its random name since Create, so letting go of the handle is all that waiting
// takes.
bool PendingFile::Park(std::string&) {
    impl_->buffer->Drain();  // a failure stays with the buffer, for Finish to report
    impl_->Close();
    impl_->NoteSize();
    return true;
}

PublishResult PendingFile::Publish(const std::string& name, bool replace, std::string& error) {
    Impl& f = *impl_;
    f.buffer->Drain();
    f.Close();
    const std::wstring target = f.folder + sdchost::WideText(name, CP_UTF8);
    // The hidden attribute would move along with the file, so it is cleared before the final name
    // is given.
    SetFileAttributesW(f.hidden.c_str(), FILE_ATTRIBUTE_NORMAL);
    // A file replaced is moved aside first, so that a document whose later
    // file fails can have it back.
    // A folder at the name is never moved: replacing it fails below, as it must.
    const DWORD existing = replace ? GetFileAttributesW(target.c_str()) : INVALID_FILE_ATTRIBUTES;
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        const std::wstring kept = f.folder + RandomName();
        if (!MoveFileExW(target.c_str(), kept.c_str(), MOVEFILE_WRITE_THROUGH)) {
            error = Reason(GetLastError());
            return PublishResult::failed;
        }
        f.replaced = kept;
    }
    // Overwriting is allowed only when nothing was moved aside. With an old file kept, a new one
    // appearing at the name in between makes the move fail with `exists` and is not overwritten.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace && f.replaced.empty() ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!MoveFileExW(f.hidden.c_str(), target.c_str(), flags)) {
        // Read before the attribute call, which could change the last error.
        const DWORD failure = GetLastError();
        SetFileAttributesW(f.hidden.c_str(), FILE_ATTRIBUTE_HIDDEN);
        // Put back, or (should that fail) left under its hidden name: never removed.
        if (!f.replaced.empty()) MoveFileExW(f.replaced.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
        f.replaced.clear();
        if (failure == ERROR_ALREADY_EXISTS || failure == ERROR_FILE_EXISTS) return PublishResult::exists;
        error = Reason(failure);
        return PublishResult::failed;
    }
    // From here the destructor leaves the file alone; only Unpublish takes it away.
    f.hidden.clear();
    f.published = target;
    return PublishResult::published;
}

void PendingFile::Unpublish() {
    Impl& f = *impl_;
    // Nothing happens for a file that was never published or was already withdrawn.
    if (f.published.empty()) return;
    // The name must be free first, since the move back does not ask to replace an existing file.
    DeleteFileW(f.published.c_str());
    // Put back, or (should that fail) left under its hidden name: never removed.
    if (!f.replaced.empty()) MoveFileExW(f.replaced.c_str(), f.published.c_str(), MOVEFILE_WRITE_THROUGH);
    f.replaced.clear();
    f.published.clear();
}

// Afterwards Unpublish can still remove the new file, but has no old one to give back.
void PendingFile::Settle() {
    Impl& f = *impl_;
    if (!f.replaced.empty()) DeleteFileW(f.replaced.c_str());
    f.replaced.clear();
}

}  // namespace sdctool
